// The floor of the LAN server's one-connection lines: the least an HTTP server that sleeps between
// requests can do here. One thread, one epoll set, a blocking wait; each request is answered with
// bytes prepared before the start (status line, headers and body in one file), chosen by its path
// alone. It reads no database, builds no header and compresses nothing, so whatever time a
// request takes through it is the kernel's, the loopback's and the client's: no server that waits
// for its requests the ordinary way can answer faster on this machine.
//
// Usage: trivial_server PATH=FILE [PATH=FILE ...]
// Binds 127.0.0.1 on a port the system picks and prints that port on its first line. A request
// whose path names no file gets 404. Requests sent together on a connection are answered in
// order; a reply the socket cannot take at once is sent as the socket drains.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#define MAX_ROUTES 16
#define MAX_CONNECTIONS 4096
#define BUFFER_BYTES (64 * 1024)

struct route {
  const char *path;
  char *reply;
  size_t length;
};

struct connection {
  int fd;
  char in[BUFFER_BYTES];
  size_t have;
  // The reply being sent: bytes of a route's reply not yet taken by the socket.
  const char *out;
  size_t left;
  // What the connection is watched for: room to send while a reply waits, else a request.
  unsigned watched;
};

static struct route routes[MAX_ROUTES];
static int route_count;
static const char not_found[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
static struct connection *connections[MAX_CONNECTIONS];

static void fail(const char *what) {
  perror(what);
  exit(1);
}

static char *read_file(const char *name, size_t *length) {
  FILE *file = fopen(name, "rb");
  if (!file) fail(name);
  struct stat info;
  if (fstat(fileno(file), &info) != 0) fail(name);
  char *bytes = malloc((size_t)info.st_size);
  if (!bytes || fread(bytes, 1, (size_t)info.st_size, file) != (size_t)info.st_size) fail(name);
  fclose(file);
  *length = (size_t)info.st_size;
  return bytes;
}

static const struct route *route_for(const char *path, size_t length) {
  for (int i = 0; i < route_count; i++) {
    if (strlen(routes[i].path) == length && memcmp(routes[i].path, path, length) == 0) return &routes[i];
  }
  return NULL;
}

// The length of the body announced by a request's headers (0 when none).
static size_t content_length(const char *headers, size_t length) {
  static const char name[] = "\r\ncontent-length:";
  for (size_t i = 0; i + sizeof name - 1 < length; i++) {
    if (strncasecmp(headers + i, name, sizeof name - 1) == 0) return strtoul(headers + i + sizeof name - 1, NULL, 10);
  }
  return 0;
}

static void close_connection(int epoll, struct connection *c) {
  epoll_ctl(epoll, EPOLL_CTL_DEL, c->fd, NULL);
  close(c->fd);
  connections[c->fd] = NULL;
  free(c);
}

// Sends what is left of the reply under way; false when the connection is gone.
static int flush(struct connection *c) {
  while (c->left > 0) {
    ssize_t sent = send(c->fd, c->out, c->left, MSG_NOSIGNAL);
    if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    c->out += sent;
    c->left -= (size_t)sent;
  }
  return 1;
}

// Answers every whole request in the buffer, in order, while the socket takes the replies.
static int serve(struct connection *c) {
  while (c->left == 0) {
    char *end = memmem(c->in, c->have, "\r\n\r\n", 4);
    if (!end) return c->have < sizeof c->in;
    size_t head = (size_t)(end - c->in) + 4;
    size_t whole = head + content_length(c->in, head);
    if (whole > sizeof c->in) return 0;
    if (c->have < whole) return 1;
    char *path = memchr(c->in, ' ', head);
    char *path_end = path ? memchr(path + 1, ' ', head - (size_t)(path + 1 - c->in)) : NULL;
    const struct route *r = path_end ? route_for(path + 1, (size_t)(path_end - path - 1)) : NULL;
    c->out = r ? r->reply : not_found;
    c->left = r ? r->length : sizeof not_found - 1;
    memmove(c->in, c->in + whole, c->have - whole);
    c->have -= whole;
    if (!flush(c)) return 0;
  }
  return 1;
}

int main(int argc, char **argv) {
  if (argc < 2 || argc - 1 > MAX_ROUTES) {
    fprintf(stderr, "usage: %s PATH=FILE [PATH=FILE ...]\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; i++) {
    char *equals = strchr(argv[i], '=');
    if (!equals) {
      fprintf(stderr, "not PATH=FILE: %s\n", argv[i]);
      return 2;
    }
    *equals = '\0';
    routes[route_count].path = argv[i];
    routes[route_count].reply = read_file(equals + 1, &routes[route_count].length);
    route_count++;
  }
  signal(SIGPIPE, SIG_IGN);

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (listener < 0) fail("socket");
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = 0};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, (struct sockaddr *)&address, sizeof address) != 0) fail("bind");
  if (listen(listener, 1024) != 0) fail("listen");
  socklen_t size = sizeof address;
  if (getsockname(listener, (struct sockaddr *)&address, &size) != 0) fail("getsockname");
  printf("%d\n", ntohs(address.sin_port));
  fflush(stdout);

  int epoll = epoll_create1(0);
  if (epoll < 0) fail("epoll_create1");
  struct epoll_event event = {.events = EPOLLIN, .data.fd = listener};
  if (epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event) != 0) fail("epoll_ctl");

  struct epoll_event ready[64];
  for (;;) {
    // Sleeps until something comes: no spinning, as a server that shares a shop's computer must.
    int n = epoll_wait(epoll, ready, 64, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("epoll_wait");
    }
    for (int i = 0; i < n; i++) {
      int fd = ready[i].data.fd;
      if (fd == listener) {
        int client;
        while ((client = accept4(listener, NULL, NULL, SOCK_NONBLOCK)) >= 0) {
          if (client >= MAX_CONNECTIONS) {
            close(client);
            continue;
          }
          int on = 1;
          setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          struct connection *c = calloc(1, sizeof *c);
          if (!c) fail("calloc");
          c->fd = client;
          c->watched = EPOLLIN;
          connections[client] = c;
          struct epoll_event watch = {.events = EPOLLIN, .data.fd = client};
          epoll_ctl(epoll, EPOLL_CTL_ADD, client, &watch);
        }
        continue;
      }
      struct connection *c = connections[fd];
      if (!c) continue;
      int alive = 1;
      if (ready[i].events & EPOLLOUT) alive = flush(c) && serve(c);
      if (alive && c->left == 0 && (ready[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
        ssize_t got = recv(fd, c->in + c->have, sizeof c->in - c->have, 0);
        if (got > 0) {
          c->have += (size_t)got;
          alive = serve(c);
        } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
          alive = 0;
        }
      }
      if (!alive) {
        close_connection(epoll, c);
        continue;
      }
      // Room in the socket is watched for only while a reply waits for it, and the next request
      // is read only once the reply before it is gone; the set changes only when that does.
      unsigned wanted = c->left > 0 ? EPOLLOUT : EPOLLIN;
      if (wanted != c->watched) {
        c->watched = wanted;
        struct epoll_event watch = {.events = wanted, .data.fd = fd};
        epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &watch);
      }
    }
  }
}
