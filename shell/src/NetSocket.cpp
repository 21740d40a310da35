// Blocking TCP calls over the Win32 layer's Windows sockets, with the
// network timeout on every send and receive (the layer bounds connects and
// name lookups itself), and the network settings they read.
#include "NetSocket.h"

#include <cstdlib>

#include "shell/NetSettings.h"
#include "win32/WinSock.h"

namespace npoveq::shell {
namespace {

// Keeps the process's network settings in one function-local static that SetNetSettings replaces
// and every later call reads, and wraps the Win32 layer's sockets calls in a plain integer API. A
// caller resolves a host to a network-order IPv4 address, opens a socket that takes the current
// timeout as its send and receive timeout, connects it, makes single sends and receives, and
// closes it. Resolving and opening start the sockets library first, once per process. Failures
// come back as Windows sockets error codes.
NetSettings& Settings() {
  static NetSettings settings;
  return settings;
}

// Values below 1 are raised to 1 millisecond; for example, 0 or -5 both give 1.
DWORD TimeoutMilliseconds() {
  std::int32_t timeout = Settings().timeoutMilliseconds;
  return timeout < 1 ? 1 : static_cast<DWORD>(timeout);
}

// Start-up starts the sockets library; a connection made without it (a
// tool, a test) starts it here once for the process.
bool EnsureSocketsStarted() {
  // The lambda runs only on the first call; if start-up fails, started stays false for the process
  // and no later call retries.
  static bool started = [] {
    WSADATA data{};
    return WSAStartup(0x0101, &data) == 0;
  }();
  return started;
}

SOCKET ToSocket(NetSocketHandle handle) { return static_cast<SOCKET>(handle); }

}  // namespace

void SetNetSettings(const NetSettings& settings) { Settings() = settings; }

const NetSettings& GetNetSettings() { return Settings(); }

// The configured directory wins; otherwise XDG_DATA_HOME is used only when it is absolute, and
// with HOME unset as well the result is "/.local/share/npoveq/results".
std::string ResultDirectory() {
  const NetSettings& settings = Settings();
  if (!settings.resultDirectory.empty()) return settings.resultDirectory;
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && *data == '/') return std::string(data) + "/npoveq/results";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/share/npoveq/results";
}

bool NetResolveHost(const char* host, std::uint32_t* networkAddress, bool nameLookupFirst) {
  // An empty host fails here, before the sockets library is started.
  if (host == nullptr || *host == '\0' || !EnsureSocketsStarted()) return false;
  auto dotted = [&] {
    unsigned long address = inet_addr(host);
    if (address == INADDR_NONE) return false;
    *networkAddress = static_cast<std::uint32_t>(address);
    return true;
  };
  auto named = [&] {
    hostent* entry = gethostbyname(host);
    // A lookup that yields no first address counts as a failure, so the other method still gets
    // its turn.
    if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr == nullptr) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(entry->h_addr);
    // The address bytes are in network order; keep them so.
    *networkAddress = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return true;
  };
  // The second method is tried only when the first fails.
  return nameLookupFirst ? (named() || dotted()) : (dotted() || named());
}

NetSocketHandle NetOpenSocket(std::int32_t* error) {
  if (!EnsureSocketsStarted()) {
    *error = WSAGetLastError();
    return kNoSocket;
  }
  SOCKET opened = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (opened == INVALID_SOCKET) {
    *error = WSAGetLastError();
    return kNoSocket;
  }
  // The timeout is read once, at open; a later SetNetSettings leaves sockets already open
  // unchanged.
  DWORD timeout = TimeoutMilliseconds();
  setsockopt(opened, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  setsockopt(opened, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  return static_cast<NetSocketHandle>(opened);
}

std::int32_t NetConnect(NetSocketHandle socket, std::uint32_t networkAddress, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = networkAddress;
  if (connect(ToSocket(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  return WSAGetLastError();
}

std::int32_t NetSend(NetSocketHandle socket, const char* bytes, std::int32_t length, std::int32_t* error) {
  int sent = send(ToSocket(socket), bytes, length, 0);
  // A zero-length send returns 0 without an error; a send of 0 bytes for a nonzero length is
  // reported as a reset connection.
  if (sent > 0 || length == 0) return sent;
  *error = sent == 0 ? kWsaConnectionReset : WSAGetLastError();
  return -1;
}

std::int32_t NetReceive(NetSocketHandle socket, char* bytes, std::int32_t length, std::int32_t* error) {
  int received = recv(ToSocket(socket), bytes, length, 0);
  if (received >= 0) return received;
  *error = WSAGetLastError();
  return -1;
}

std::uint16_t NetPortToNetworkOrder(std::uint16_t port) { return htons(port); }
std::uint16_t NetPortFromNetworkOrder(std::uint16_t port) { return ntohs(port); }

std::int32_t NetCloseSocket(NetSocketHandle socket) {
  // kNoSocket is never passed to closesocket; it answers kWsaNotSocket at once.
  if (socket == kNoSocket) return kWsaNotSocket;
  return closesocket(ToSocket(socket)) == 0 ? 0 : WSAGetLastError();
}

}  // namespace npoveq::shell
