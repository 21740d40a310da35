// wsock32 calls: the socket table, start-up counting, timeouts and the
// mapping of errno to the Windows error codes.
#include "win32/WinSock.h"

#include "common/HandleTable.h"
#include "common/LayerInternals.h"
#include "win32/WinError.h"
#include "win32/testing/LayerTesting.h"
#include "wsock32/PosixSockets.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace npoveq::win32 {
namespace {

// Each open SOCKET owns one of these in the table, and the fd belongs to it alone. The destructor
// closes the descriptor when the object goes.
struct SocketObject {
  int fd = -1;
  int receiveTimeoutMs = 0;  ///< 0: the layer's default
  // Follows the same rule as receiveTimeoutMs: 0 falls back to defaultTimeoutMs.
  int sendTimeoutMs = 0;
  // Set through SO_REUSEADDR and read only by bind, so it must be set before bind to have any
  // effect.
  bool reuse = false;
  ~SocketObject() {
    if (fd >= 0) posix::Close(fd);
  }
};

// Built on first use, so the table exists whatever order static objects start in. The SOCKET
// values handed out are its 32-bit ids.
HandleTable<SocketObject>& Sockets() {
  static HandleTable<SocketObject> table(HandleTag::Socket);
  return table;
}

std::mutex startupMutex;
// Counts WSAStartup calls not yet matched by WSACleanup. It is read and written only under
// startupMutex.
int startups = 0;
// Milliseconds. It is atomic because testing::SetSocketTimeout may change it while other threads
// read it. connect and gethostbyname always wait this long, and a socket whose own timeout is 0
// falls back to it.
std::atomic<int> defaultTimeoutMs{30000};
// Kept per thread, so WSAGetLastError reports only the calling thread's last failure.
thread_local int lastError = 0;

int FromErrno(int error) {
  switch (error) {
    case EINTR:
      return WSAEINTR;
    case EBADF:
      return WSAENOTSOCK;
    case EACCES:
    case EPERM:
      return WSAEACCES;
    case EFAULT:
      return WSAEFAULT;
    case EINVAL:
      return WSAEINVAL;
    case EMFILE:
    case ENFILE:
      return WSAEMFILE;
    case EAGAIN:
      return WSAEWOULDBLOCK;
    case EINPROGRESS:
      return WSAEINPROGRESS;
    case EALREADY:
      return WSAEALREADY;
    case ENOTSOCK:
      return WSAENOTSOCK;
    case EMSGSIZE:
      return WSAEMSGSIZE;
    case EPROTONOSUPPORT:
      return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP:
      return WSAEOPNOTSUPP;
    case EAFNOSUPPORT:
      return WSAEAFNOSUPPORT;
    case EADDRINUSE:
      return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
      return WSAEADDRNOTAVAIL;
    case ENETDOWN:
      return WSAENETDOWN;
    case ENETUNREACH:
      return WSAENETUNREACH;
    case ENETRESET:
      return WSAENETRESET;
    case ECONNABORTED:
      return WSAECONNABORTED;
    case ECONNRESET:
    // A write to a peer that has gone (EPIPE) is reported the same as a reset.
    case EPIPE:
      return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
      return WSAENOBUFS;
    case EISCONN:
      return WSAEISCONN;
    case ENOTCONN:
      return WSAENOTCONN;
    case ESHUTDOWN:
      return WSAESHUTDOWN;
    case ETIMEDOUT:
      return WSAETIMEDOUT;
    case ECONNREFUSED:
      return WSAECONNREFUSED;
    case EHOSTDOWN:
      return WSAEHOSTDOWN;
    case EHOSTUNREACH:
      return WSAEHOSTUNREACH;
    // Any errno without its own case comes back as WSAEINVAL.
    default:
      return WSAEINVAL;
  }
}

// Sets the thread's error and yields SOCKET_ERROR, so a caller can fail in one statement.
int Fail(int wsaError) {
  lastError = wsaError;
  return SOCKET_ERROR;
}

bool Started() {
  std::lock_guard<std::mutex> lock(startupMutex);
  return startups > 0;
}

/// The socket behind s, or null with the error set.
SocketObject* Find(SOCKET s) {
  // Every per-socket call goes through here, so none of them works before WSAStartup or after the
  // last WSACleanup.
  if (!Started()) {
    lastError = WSANOTINITIALISED;
    return nullptr;
  }
  // SOCKET can be wider than the table's 32-bit ids, so larger values are refused before the cast.
  // Without this check, 0x100000005 would be truncated and find id 5.
  SocketObject* object = s > 0xFFFFFFFFu ? nullptr : Sockets().Lookup(std::uint32_t(s));
  if (!object) lastError = WSAENOTSOCK;
  return object;
}

// A per-socket value of 0 means the layer default. So SO_RCVTIMEO set to 0 brings back 30000 ms,
// unless the test hook has changed the default.
int ReceiveTimeout(const SocketObject& s) {
  return s.receiveTimeoutMs ? s.receiveTimeoutMs : defaultTimeoutMs.load();
}
int SendTimeout(const SocketObject& s) { return s.sendTimeoutMs ? s.sendTimeoutMs : defaultTimeoutMs.load(); }

// Accepts only AF_INET names at least sizeof(sockaddr_in) long. The address and port stay in
// network order, as the POSIX side expects them.
bool ReadInet(const struct sockaddr* name, int length, std::uint32_t* address, std::uint16_t* port) {
  if (!name || length < int(sizeof(sockaddr_in))) {
    lastError = WSAEFAULT;
    return false;
  }
  sockaddr_in in;
  // Copying out means the read does not depend on how the caller's bytes are aligned.
  std::memcpy(&in, name, sizeof in);
  if (in.sin_family != AF_INET) {
    lastError = WSAEAFNOSUPPORT;
    return false;
  }
  *address = in.sin_addr.S_un.S_addr;
  *port = in.sin_port;
  return true;
}

// *length is in and out: first the room the caller gave, then the bytes written. With too little
// room, name is left untouched and the error is WSAEFAULT.
bool WriteInet(struct sockaddr* name, int* length, std::uint32_t address, std::uint16_t port) {
  if (!name || !length || *length < int(sizeof(sockaddr_in))) {
    lastError = WSAEFAULT;
    return false;
  }
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = port;
  in.sin_addr.S_un.S_addr = address;
  std::memcpy(name, &in, sizeof in);
  *length = int(sizeof in);
  return true;
}

/// Per-thread storage behind the hostent that gethostbyname hands out.
struct HostStorage {
  std::string name;
  std::vector<std::uint32_t> addresses;
  // These point into addresses, so addresses must not grow after they are taken. The list ends
  // with a null, as h_addr_list requires.
  std::vector<char*> addressPointers;
  // An empty alias list, holding only its terminating null.
  char* aliases[1] = {nullptr};
  hostent entry{};
};

/// A new socket for a descriptor (fd < 0: the call that made it failed
/// with error).
SOCKET Adopt(int fd, int error) {
  // On success the table takes ownership of fd. An Insert that answers 0 means no id was free, and
  // that is reported as WSAEMFILE.
  if (fd < 0) {
    lastError = FromErrno(error);
    return INVALID_SOCKET;
  }
  auto object = std::make_unique<SocketObject>();
  object->fd = fd;
  std::uint32_t id = Sockets().Insert(std::move(object));
  if (!id) {
    lastError = WSAEMFILE;
    return INVALID_SOCKET;
  }
  return SOCKET(id);
}

/// What send and recv share: the socket and argument checks and the error
/// mapping; `move` does the transfer and answers a count or -1.
template <typename Move>
int Transfer(SOCKET s, const void* buffer, int length, int flags, Move move) {
  // The checks run in order: start-up and handle first, then flags, then buffer and length. A null
  // buffer passes only when length is 0.
  SocketObject* object = Find(s);
  if (!object) return SOCKET_ERROR;
  if (flags != 0 || length < 0 || (!buffer && length)) {
    // Debug builds stop on nonzero flags; release builds answer WSAEOPNOTSUPP.
    assert(flags == 0 && "send, recv: flags are not handled");
    return Fail(flags ? WSAEOPNOTSUPP : WSAEFAULT);
  }
  int error = 0;
  long done = move(*object, &error);
  // A negative answer is mapped from errno. Otherwise the count is returned, and for send it may
  // be short when the send timeout ran out.
  return done < 0 ? Fail(FromErrno(error)) : int(done);
}

}  // namespace

// Clears every socket and zeroes the start-up count however many WSAStartup calls are still open.
// Any later use needs a new WSAStartup.
void CloseAllSockets() {
  Sockets().Clear();
  std::lock_guard<std::mutex> lock(startupMutex);
  startups = 0;
}

namespace testing {
// Zero or negative values bring back 30000 ms.
void SetSocketTimeout(int ms) { defaultTimeoutMs = ms > 0 ? ms : 30000; }
std::size_t OpenSocketCount() { return Sockets().Size(); }
}  // namespace testing

}  // namespace npoveq::win32

using namespace npoveq::win32;

inline namespace winsock {

int WSAStartup(WORD versionRequested, LPWSADATA data) {
  // The low byte is the major version. For example, MAKEWORD(2,5) gives major 2 and minor 5 and is
  // answered as 2.2, while major 0 or 3 gets WSAVERNOTSUPPORTED.
  BYTE major = LOBYTE(versionRequested), minor = HIBYTE(versionRequested);
  // Errors here are returned directly, not through WSAGetLastError, and the count is not raised.
  if (major < 1 || major > 2) return WSAVERNOTSUPPORTED;
  if (!data) return WSAEFAULT;
  std::memset(data, 0, sizeof *data);
  data->wVersion = major == 2 && minor > 2 ? MAKEWORD(2, 2) : versionRequested;
  data->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(data->szDescription, "npoveq sockets over POSIX TCP");
  std::strcpy(data->szSystemStatus, "Running");
  data->iMaxSockets = 0xFFFF;
  std::lock_guard<std::mutex> lock(startupMutex);
  // The count goes up only after every check has passed.
  ++startups;
  return 0;
}

int WSACleanup() {
  {
    std::lock_guard<std::mutex> lock(startupMutex);
    if (startups == 0) return Fail(WSANOTINITIALISED);
    // Only the call that matches the last open WSAStartup clears the sockets; earlier calls just
    // decrement the count.
    if (--startups > 0) return 0;
  }
  // Runs after the lock is released.
  Sockets().Clear();
  return 0;
}

int WSAGetLastError() { return lastError; }
void WSASetLastError(int error) { lastError = error; }

SOCKET socket(int af, int type, int protocol) {
  if (!Started()) {
    lastError = WSANOTINITIALISED;
    return INVALID_SOCKET;
  }
  // Only IPv4 TCP streams are made. A wrong family reports WSAEAFNOSUPPORT, and any other mismatch
  // reports WSAESOCKTNOSUPPORT.
  if (af != AF_INET || type != SOCK_STREAM || (protocol != 0 && protocol != IPPROTO_TCP)) {
    lastError = af != AF_INET ? WSAEAFNOSUPPORT : WSAESOCKTNOSUPPORT;
    return INVALID_SOCKET;
  }
  int error = 0;
  int fd = posix::OpenTcpSocket(&error);
  return Adopt(fd, error);
}

int closesocket(SOCKET s) {
  if (!Find(s)) return SOCKET_ERROR;
  // Find runs first, so a bad handle or a missing WSAStartup sets its own error before anything is
  // removed.
  Sockets().Remove(std::uint32_t(s));
  return 0;
}

int connect(SOCKET s, const struct sockaddr* name, int nameLength) {
  SocketObject* object = Find(s);
  std::uint32_t address;
  std::uint16_t port;
  if (!object || !ReadInet(name, nameLength, &address, &port)) return SOCKET_ERROR;
  int error = 0;
  // Waits for the layer default, not for the socket's send or receive timeout.
  if (posix::Connect(object->fd, address, port, defaultTimeoutMs, &error) != 0) return Fail(FromErrno(error));
  return 0;
}

int bind(SOCKET s, const struct sockaddr* name, int nameLength) {
  SocketObject* object = Find(s);
  std::uint32_t address;
  std::uint16_t port;
  if (!object || !ReadInet(name, nameLength, &address, &port)) return SOCKET_ERROR;
  int error = 0;
  // Uses the reuse flag as setsockopt left it at this moment.
  if (posix::Bind(object->fd, address, port, object->reuse, &error) != 0) return Fail(FromErrno(error));
  return 0;
}

int listen(SOCKET s, int backlog) {
  SocketObject* object = Find(s);
  if (!object) return SOCKET_ERROR;
  int error = 0;
  // SOMAXCONN becomes a backlog of 128; any other value passes through unchanged.
  if (posix::Listen(object->fd, backlog == SOMAXCONN ? 128 : backlog, &error) != 0)
    return Fail(FromErrno(error));
  return 0;
}

SOCKET accept(SOCKET s, struct sockaddr* address, int* addressLength) {
  SocketObject* object = Find(s);
  if (!object) return INVALID_SOCKET;
  int error = 0;
  std::uint32_t peer = 0;
  std::uint16_t port = 0;
  // The wait for a client is bounded by the listening socket's receive timeout.
  int fd = posix::Accept(object->fd, ReceiveTimeout(*object), &peer, &port, &error);
  SOCKET client = Adopt(fd, error);
  if (client != INVALID_SOCKET && address && addressLength &&
      !WriteInet(address, addressLength, peer, port)) {
    // The new socket leaves the table again when the caller's buffer is too small. WriteInet has
    // already set WSAEFAULT.
    Sockets().Remove(std::uint32_t(client));
    return INVALID_SOCKET;
  }
  return client;
}

int getsockname(SOCKET s, struct sockaddr* name, int* nameLength) {
  SocketObject* object = Find(s);
  if (!object) return SOCKET_ERROR;
  int error = 0;
  std::uint32_t address;
  std::uint16_t port;
  if (posix::LocalName(object->fd, &address, &port, &error) != 0) return Fail(FromErrno(error));
  // The name is fetched before the buffer is checked, so a buffer that is too small fails with
  // WSAEFAULT only after LocalName has succeeded.
  return WriteInet(name, nameLength, address, port) ? 0 : SOCKET_ERROR;
}

int send(SOCKET s, const char* buffer, int length, int flags) {
  return Transfer(s, buffer, length, flags, [&](const SocketObject& object, int* error) {
    // SendAll keeps going until all length bytes are out or the send timeout ends, so send can
    // return a short count.
    return posix::SendAll(object.fd, buffer, std::size_t(length), SendTimeout(object), error);
  });
}

int recv(SOCKET s, char* buffer, int length, int flags) {
  return Transfer(s, buffer, length, flags, [&](const SocketObject& object, int* error) {
    // A single receive, bounded by the receive timeout.
    return posix::Receive(object.fd, buffer, std::size_t(length), ReceiveTimeout(object), error);
  });
}

int shutdown(SOCKET s, int how) {
  SocketObject* object = Find(s);
  if (!object) return SOCKET_ERROR;
  // SD_RECEIVE, SD_SEND and SD_BOTH pass to the POSIX side unchanged.
  if (how < SD_RECEIVE || how > SD_BOTH) return Fail(WSAEINVAL);
  int error = 0;
  if (posix::Shutdown(object->fd, how, &error) != 0) return Fail(FromErrno(error));
  return 0;
}

int setsockopt(SOCKET s, int level, int name, const char* value, int length) {
  SocketObject* object = Find(s);
  if (!object) return SOCKET_ERROR;
  if (level != SOL_SOCKET || (name != SO_RCVTIMEO && name != SO_SNDTIMEO && name != SO_REUSEADDR)) {
    // Debug builds stop on any other option; release builds answer WSAENOPROTOOPT.
    assert(!"setsockopt: unhandled option");
    return Fail(WSAENOPROTOOPT);
  }
  if (!value || length < int(sizeof(DWORD))) return Fail(WSAEFAULT);
  DWORD v;
  std::memcpy(&v, value, sizeof v);
  // The DWORD is clamped to the int range, so 0xFFFFFFFF becomes 0x7FFFFFFF ms. For the timeouts,
  // 0 means the layer default.
  int ms = v > 0x7FFFFFFFu ? 0x7FFFFFFF : int(v);
  if (name == SO_RCVTIMEO)
    object->receiveTimeoutMs = ms;
  else if (name == SO_SNDTIMEO)
    object->sendTimeoutMs = ms;
  else
    object->reuse = v != 0;
  return 0;
}

struct hostent* gethostbyname(const char* name) {
  if (!Started()) {
    lastError = WSANOTINITIALISED;
    return nullptr;
  }
  if (!name) {
    lastError = WSAEFAULT;
    return nullptr;
  }
  // One block per thread, so the returned pointer stays valid until the same thread calls
  // gethostbyname again.
  thread_local HostStorage storage;
  // Cleared before the lookup, so a hostent from this thread's earlier call is emptied even when
  // this call fails.
  storage = HostStorage{};
  std::vector<std::uint32_t> addresses;
  std::string canonical;
  switch (posix::Resolve(name, defaultTimeoutMs, &addresses, &canonical)) {
    case posix::ResolveResult::Found:
      break;
    case posix::ResolveResult::NotFound:
      lastError = WSAHOST_NOT_FOUND;
      return nullptr;
    case posix::ResolveResult::TryAgain:
      lastError = WSATRY_AGAIN;
      return nullptr;
    case posix::ResolveResult::TimedOut:
      lastError = WSAETIMEDOUT;
      return nullptr;
    case posix::ResolveResult::Failed:
      lastError = WSANO_RECOVERY;
      return nullptr;
  }
  // Without a canonical name, the name as asked is reported.
  storage.name = canonical.empty() ? std::string(name) : canonical;
  storage.addresses = addresses;
  for (std::uint32_t& address : storage.addresses)
    storage.addressPointers.push_back(reinterpret_cast<char*>(&address));
  // h_addr_list must end with a null pointer.
  storage.addressPointers.push_back(nullptr);
  storage.entry.h_name = storage.name.data();
  storage.entry.h_aliases = storage.aliases;
  storage.entry.h_addrtype = AF_INET;
  storage.entry.h_length = 4;
  // Taken only after the vector is complete, because a push_back could move its storage.
  storage.entry.h_addr_list = storage.addressPointers.data();
  return &storage.entry;
}

unsigned long inet_addr(const char* text) {
  // Dotted decimal a.b.c.d only (each 0..255); anything else is INADDR_NONE.
  if (!text) return INADDR_NONE;
  std::uint32_t parts[4];
  int count = 0;
  const char* p = text;
  while (count < 4) {
    if (*p < '0' || *p > '9') return INADDR_NONE;
    std::uint32_t value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 4) {
      value = value * 10 + std::uint32_t(*p++ - '0');
      ++digits;
    }
    if (digits > 3 || value > 255) return INADDR_NONE;
    parts[count++] = value;
    // A dot must follow each of the first three parts, and the fourth part must end the string.
    if (count < 4 && *p++ != '.') return INADDR_NONE;
  }
  if (*p != 0) return INADDR_NONE;
  std::uint8_t bytes[4] = {std::uint8_t(parts[0]), std::uint8_t(parts[1]), std::uint8_t(parts[2]),
                           std::uint8_t(parts[3])};
  std::uint32_t network;
  std::memcpy(&network, bytes, 4);  // network order is the byte order of the text
  return network;
}

// Builds the big-endian bytes and copies them into the host value, so the result is right on any
// byte order: 0x1F90 is stored as the bytes 1F 90.
u_short htons(u_short value) {
  std::uint8_t bytes[2] = {std::uint8_t(value >> 8), std::uint8_t(value)};
  u_short out;
  std::memcpy(&out, bytes, 2);
  return out;
}

// The swap undoes itself, so one routine serves both directions.
u_short ntohs(u_short value) { return htons(value); }

// The same scheme with four bytes: 0x0A000001 is stored as the bytes 0A 00 00 01.
u_long htonl(u_long value) {
  std::uint8_t bytes[4] = {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8),
                           std::uint8_t(value)};
  u_long out;
  std::memcpy(&out, bytes, 4);
  return out;
}

u_long ntohl(u_long value) { return htonl(value); }

}  // namespace winsock
