/*
 * Runs posted jobs on a fixed set of threads. post queues a job under `lock_` and wakes one
 * thread; run takes it, counts it in `running_` and calls it with the lock released, so that other
 * threads can post and take jobs meanwhile.
 */
#include "server/workers.h"

#include <sched.h>

#include <algorithm>

namespace qelo::server {

unsigned processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

Workers::Workers(std::size_t threads, std::size_t capacity) : capacity_(capacity) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this, i] { run(i); });
}

Workers::~Workers() {
  stop();
}

void Workers::stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) {
    // joinable() lets the destructor call stop again after the owner has.
    if (t.joinable()) t.join();
  }
}

bool Workers::post(Job job) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Jobs that an idle thread is about to take do not count against the queue.
    const std::size_t idle = threads_.size() - running_;
    // With 4 threads, 3 of them running, and a capacity of 10, up to 11 jobs may be queued.
    if (stopping_ || queue_.size() >= capacity_ + idle) return false;
    queue_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

std::size_t Workers::load() const {
  std::lock_guard<std::mutex> hold(lock_);
  return queue_.size() + running_;
}

void Workers::run(std::size_t index) {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      ready_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
      // Checking the queue, not `stopping_`, is what lets jobs already queued still run.
      if (queue_.empty()) return;  // stopping, nothing left
      job = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    job(index);
    std::lock_guard<std::mutex> hold(lock_);
    --running_;
  }
}

}  // namespace qelo::server
