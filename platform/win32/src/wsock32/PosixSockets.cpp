// POSIX sockets with timeouts: descriptors are non-blocking and every wait
// is a poll with a deadline.
#include "wsock32/PosixSockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace npoveq::win32::posix {
namespace {

using Clock = std::chrono::steady_clock;

// Converts the deadline to whole milliseconds left for poll, truncated and clamped at zero, so a
// deadline already passed makes poll return at once rather than receive a negative (infinite)
// timeout; a deadline 1.7 ms away gives 1.
int Remaining(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

/// Waits for events until the deadline: 1 ready, 0 timed out, -1 error.
int WaitFor(int fd, short events, Clock::time_point deadline, int* error) {
  // Only EINTR loops; each retry recomputes the time left from the same deadline, so interruptions
  // never lengthen the total wait.
  while (true) {
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, Remaining(deadline));
    // Any nonzero revents counts as ready, including POLLERR or POLLHUP; the caller's next socket
    // call reports the actual failure.
    if (ready > 0) return 1;
    if (ready == 0) {
      *error = ETIMEDOUT;
      return 0;
    }
    if (errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
}

// Address and port are stored unconverted, so callers pass them in network byte order, the same
// order Accept and LocalName hand back.
sockaddr_in Address(std::uint32_t address, std::uint16_t port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = port;
  in.sin_addr.s_addr = address;
  return in;
}

}  // namespace

int OpenTcpSocket(int* error) {
  // The socket is non-blocking from creation, which is why every later call retries through
  // WaitFor instead of blocking.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) *error = errno;
  return fd;
}

void Close(int fd) { ::close(fd); }

int Connect(int fd, std::uint32_t address, std::uint16_t port, int timeoutMs, int* error) {
  sockaddr_in in = Address(address, port);
  // Connect can succeed immediately; otherwise EINPROGRESS means it is pending, writability marks
  // completion, and SO_ERROR then gives the real outcome.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0) return 0;
  if (errno != EINPROGRESS) {
    *error = errno;
    return -1;
  }
  // On timeout WaitFor has already set the error to ETIMEDOUT.
  if (WaitFor(fd, POLLOUT, Clock::now() + std::chrono::milliseconds(timeoutMs), error) <= 0) return -1;
  int result = 0;
  socklen_t length = sizeof result;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length);
  if (result != 0) {
    *error = result;
    return -1;
  }
  return 0;
}

int Bind(int fd, std::uint32_t address, std::uint16_t port, bool reuse, int* error) {
  // Passing false explicitly clears SO_REUSEADDR; the setsockopt result is ignored.
  int on = reuse ? 1 : 0;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in in = Address(address, port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) {
    *error = errno;
    return -1;
  }
  return 0;
}

int Listen(int fd, int backlog, int* error) {
  if (::listen(fd, backlog) != 0) {
    *error = errno;
    return -1;
  }
  return 0;
}

int Accept(int fd, int timeoutMs, std::uint32_t* address, std::uint16_t* port, int* error) {
  // One deadline covers the whole call, so wakeups that find no pending connection do not extend
  // it.
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    sockaddr_in in{};
    socklen_t length = sizeof in;
    // Accepted sockets are made non-blocking and close-on-exec like those from OpenTcpSocket.
    int client = ::accept4(fd, reinterpret_cast<sockaddr*>(&in), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client >= 0) {
      *address = in.sin_addr.s_addr;
      *port = in.sin_port;
      return client;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      *error = errno;
      return -1;
    }
    if (WaitFor(fd, POLLIN, deadline, error) <= 0) return -1;
  }
}

int LocalName(int fd, std::uint32_t* address, std::uint16_t* port, int* error) {
  sockaddr_in in{};
  socklen_t length = sizeof in;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length) != 0) {
    *error = errno;
    return -1;
  }
  *address = in.sin_addr.s_addr;
  *port = in.sin_port;
  return 0;
}

// Partial progress wins over failure: with 100 of 300 bytes sent before a timeout it returns 100
// with error set to ETIMEDOUT, and returns -1 only when nothing was sent.
long SendAll(int fd, const void* data, std::size_t length, int timeoutMs, int* error) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t done = 0;
  while (done < length) {
    ssize_t sent =
        ::send(fd, static_cast<const char*>(data) + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) {
      done += std::size_t(sent);
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      *error = errno;
      return done ? long(done) : -1;
    }
    if (WaitFor(fd, POLLOUT, deadline, error) <= 0) return done ? long(done) : -1;
  }
  return long(done);
}

long Receive(int fd, void* buffer, std::size_t length, int timeoutMs, int* error) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    // A single recv result is returned as is: possibly fewer bytes than asked, and 0 when the peer
    // has closed.
    ssize_t got = ::recv(fd, buffer, length, MSG_DONTWAIT);
    if (got >= 0) return long(got);
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      *error = errno;
      return -1;
    }
    if (WaitFor(fd, POLLIN, deadline, error) <= 0) return -1;
  }
}

int Shutdown(int fd, int how, int* error) {
  // 0 shuts reading, 1 writing, and any other value both directions.
  int mode = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  if (::shutdown(fd, mode) != 0) {
    *error = errno;
    return -1;
  }
  return 0;
}

// Only IPv4 results are kept; addresses are appended to the vector, and the canonical name is
// taken from the first entry carrying one, only if the string is still empty.
ResolveResult Resolve(const std::string& name, int timeoutMs, std::vector<std::uint32_t>* addresses,
                      std::string* canonical) {
  // The request lives on the heap: a lookup the resolver cannot cancel in
  // time is left to finish on its own, and keeps its memory.
  auto* request = new gaicb{};
  auto* hints = new addrinfo{};
  auto* host = new std::string(name);
  hints->ai_family = AF_INET;
  hints->ai_socktype = SOCK_STREAM;
  hints->ai_flags = AI_CANONNAME;
  request->ar_name = host->c_str();
  request->ar_request = hints;
  gaicb* list[] = {request};
  auto release = [&] {
    if (request->ar_result) ::freeaddrinfo(request->ar_result);
    delete request;
    delete hints;
    delete host;
  };
  if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
    release();
    return ResolveResult::Failed;
  }
  const gaicb* waiting[] = {request};
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // gai_suspend may return early on a signal or completion, so status and deadline are rechecked
  // each pass.
  while (::gai_error(request) == EAI_INPROGRESS && Clock::now() < deadline) {
    int left = Remaining(deadline);
    // Splits the milliseconds for timespec: 2500 becomes 2 seconds and 500000000 nanoseconds.
    timespec wait{left / 1000, long(left % 1000) * 1000000L};
    ::gai_suspend(waiting, 1, &wait);
  }
  int status = ::gai_error(request);
  if (status == EAI_INPROGRESS) {
    // Only a cancel reporting EAI_CANCELED lets the request be freed here; any other answer leaves
    // it allocated.
    if (::gai_cancel(request) != EAI_CANCELED)
      return ResolveResult::TimedOut;  // still running: it keeps its memory
    release();
    return ResolveResult::TimedOut;
  }
  // Error codes not matched below stay Failed.
  ResolveResult result = ResolveResult::Failed;
  if (status == 0) {
    for (addrinfo* info = request->ar_result; info; info = info->ai_next) {
      if (info->ai_family != AF_INET) continue;
      if (canonical->empty() && info->ai_canonname) *canonical = info->ai_canonname;
      addresses->push_back(reinterpret_cast<sockaddr_in*>(info->ai_addr)->sin_addr.s_addr);
    }
    // A successful lookup with no IPv4 entries counts as NotFound.
    result = addresses->empty() ? ResolveResult::NotFound : ResolveResult::Found;
  } else if (status == EAI_NONAME || status == EAI_NODATA || status == EAI_ADDRFAMILY) {
    result = ResolveResult::NotFound;
  } else if (status == EAI_AGAIN) {
    result = ResolveResult::TryAgain;
  }
  release();
  return result;
}

}  // namespace npoveq::win32::posix
