// Blocking TCP calls with a timeout each, over POSIX sockets, and the
// network settings they read.
#include "NetSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shell/NetSettings.h"

namespace npoveq::shell {
namespace {

NetSettings& Settings() {
  static NetSettings settings;
  return settings;
}

int TimeoutMilliseconds() {
  std::int32_t timeout = Settings().timeoutMilliseconds;
  return timeout < 1 ? 1 : timeout;
}

std::int32_t WsaCodeOf(int error) {
  switch (error) {
    case EINTR: return kWsaInterrupted;
    case EINVAL: return kWsaInvalidArgument;
    case EMFILE:
    case ENFILE: return kWsaTooManySockets;
    case EBADF:
    case ENOTSOCK: return kWsaNotSocket;
    case ENETDOWN: return kWsaNetworkDown;
    case ENETUNREACH: return kWsaNetworkUnreachable;
    case ECONNABORTED: return kWsaConnectionAborted;
    case ECONNRESET:
    case EPIPE: return kWsaConnectionReset;
    case ENOBUFS:
    case ENOMEM: return kWsaNoBuffers;
    case ENOTCONN: return kWsaNotConnected;
    case ETIMEDOUT: return kWsaTimedOut;
    case ECONNREFUSED: return kWsaConnectionRefused;
    case EHOSTUNREACH: return kWsaHostUnreachable;
    default: return kWsaNetworkDown;
  }
}

// Waits until the socket is ready for events: 0, or the error code.
std::int32_t WaitFor(int fd, short events) {
  pollfd entry{fd, events, 0};
  for (;;) {
    int ready = ::poll(&entry, 1, TimeoutMilliseconds());
    if (ready > 0) return 0;
    if (ready == 0) return kWsaTimedOut;
    if (errno != EINTR) return WsaCodeOf(errno);
  }
}

bool ParseDotted(const char* host, std::uint32_t* networkAddress) {
  in_addr address{};
  if (::inet_pton(AF_INET, host, &address) != 1) return false;
  *networkAddress = address.s_addr;
  return true;
}

bool LookUpName(const char* host, std::uint32_t* networkAddress) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *networkAddress = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return true;
}

}  // namespace

void SetNetSettings(const NetSettings& settings) { Settings() = settings; }

const NetSettings& GetNetSettings() { return Settings(); }

std::string ResultDirectory() {
  const NetSettings& settings = Settings();
  if (!settings.resultDirectory.empty()) return settings.resultDirectory;
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && *data == '/') return std::string(data) + "/npoveq/results";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/share/npoveq/results";
}

bool NetResolveHost(const char* host, std::uint32_t* networkAddress, bool nameLookupFirst) {
  if (host == nullptr || *host == '\0') return false;
  if (nameLookupFirst) return LookUpName(host, networkAddress) || ParseDotted(host, networkAddress);
  return ParseDotted(host, networkAddress) || LookUpName(host, networkAddress);
}

NetSocketHandle NetOpenSocket(std::int32_t* error) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = WsaCodeOf(errno);
    return kNoSocket;
  }
  // Non-blocking underneath, so every call can be bounded by poll; the
  // callers still see blocking semantics.
  int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return fd;
}

std::int32_t NetConnect(NetSocketHandle socket, std::uint32_t networkAddress, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = networkAddress;
  int fd = static_cast<int>(socket);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  if (errno != EINPROGRESS && errno != EINTR) return WsaCodeOf(errno);
  if (std::int32_t waited = WaitFor(fd, POLLOUT); waited != 0) return waited;
  int status = 0;
  socklen_t size = sizeof status;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &size) != 0) return WsaCodeOf(errno);
  return status == 0 ? 0 : WsaCodeOf(status);
}

std::int32_t NetSend(NetSocketHandle socket, const char* bytes, std::int32_t length, std::int32_t* error) {
  int fd = static_cast<int>(socket);
  for (;;) {
    if (std::int32_t waited = WaitFor(fd, POLLOUT); waited != 0) {
      *error = waited;
      return -1;
    }
    ssize_t sent = ::send(fd, bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (sent > 0) return static_cast<std::int32_t>(sent);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    *error = sent == 0 ? kWsaConnectionReset : WsaCodeOf(errno);
    return -1;
  }
}

std::int32_t NetReceive(NetSocketHandle socket, char* bytes, std::int32_t length, std::int32_t* error) {
  int fd = static_cast<int>(socket);
  for (;;) {
    if (std::int32_t waited = WaitFor(fd, POLLIN); waited != 0) {
      *error = waited;
      return -1;
    }
    ssize_t received = ::recv(fd, bytes, static_cast<std::size_t>(length), 0);
    if (received >= 0) return static_cast<std::int32_t>(received);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
    *error = WsaCodeOf(errno);
    return -1;
  }
}

std::int32_t NetCloseSocket(NetSocketHandle socket) {
  if (socket == kNoSocket) return kWsaNotSocket;
  return ::close(static_cast<int>(socket)) == 0 ? 0 : WsaCodeOf(errno);
}

}  // namespace npoveq::shell
