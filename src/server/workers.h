#pragma once

// A fixed set of threads taking jobs from one bounded queue: the server's pools for database work,
// large bodies, invoice emission and file reads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qelo::server {

// The processors this process may run on (its CPU affinity, as taskset or a container's CPU set
// leaves it), at least 1: the server sizes its thread pools by it.
unsigned processors();

class Workers {
 public:
  // A job learns which thread runs it (0 to threads - 1), so that a thread can keep state of its
  // own, such as a database connection.
  using Job = std::function<void(std::size_t thread)>;

  // At most `capacity` jobs wait for a thread while every thread is busy.
  Workers(std::size_t threads, std::size_t capacity);
  // Runs the jobs still queued, then joins the threads.
  ~Workers();
  // The same, ahead of destruction: the owner calls it from its own thread, so that no pool
  // thread can end up releasing the last reference to the owner and joining itself.
  void stop();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // False when the queue is full: the caller answers "busy" instead of waiting.
  bool post(Job job);

  std::size_t threads() const { return threads_.size(); }
  // Jobs running or waiting.
  std::size_t load() const;

 private:
  void run(std::size_t index);

  mutable std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Job> queue_;
  std::size_t capacity_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace qelo::server
