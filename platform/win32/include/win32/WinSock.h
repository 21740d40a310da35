// wsock32: Windows sockets 1.1 over POSIX TCP sockets.
//
// SOCKET values are 32-bit ids in a typed table, so a socket used after
// closesocket fails with WSAENOTSOCK instead of reaching a reused
// descriptor. Every blocking call has a timeout: connect uses the layer's
// socket timeout (30 seconds unless a test sets another); send and recv use
// SO_SNDTIMEO/SO_RCVTIMEO when set on the socket, else the same default; a
// name lookup is given the same time. A call that runs out of time fails
// with WSAETIMEDOUT. Errors are the Windows codes, mapped from errno.
//
// The calls and records live in an inline namespace with C++ linkage rather
// than extern "C": their names (connect, send, sockaddr_in...) are also the C
// library's, and the two must not meet in one symbol table. Code calls them
// as usual (connect(...), struct sockaddr_in); never include the system's
// socket headers in the same file.
#pragma once

#include "win32/WinTypes.h"

#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)
#define AF_INET 2
#define PF_INET AF_INET
#define SOCK_STREAM 1
#define IPPROTO_TCP 6
#define INADDR_ANY ((u_long)0x00000000)
#define INADDR_LOOPBACK 0x7f000001
#define INADDR_NONE 0xffffffff
#define SOL_SOCKET 0xffff
#define SO_REUSEADDR 0x0004
#define SO_SNDTIMEO 0x1005
#define SO_RCVTIMEO 0x1006
#define SOMAXCONN 0x7fffffff
#define SD_RECEIVE 0x00
#define SD_SEND 0x01
#define SD_BOTH 0x02

#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

#define s_addr S_un.S_addr
#define h_addr h_addr_list[0]

inline namespace winsock {

typedef unsigned char u_char;
typedef unsigned short u_short;
typedef unsigned int u_int;
typedef std::uint32_t u_long;

struct in_addr {
  union {
    struct {
      u_char s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    struct {
      u_short s_w1, s_w2;
    } S_un_w;
    u_long S_addr;
  } S_un;
};

struct sockaddr {
  u_short sa_family;
  char sa_data[14];
};

struct sockaddr_in {
  short sin_family;
  u_short sin_port;         ///< network byte order
  struct in_addr sin_addr;  ///< network byte order
  char sin_zero[8];
};

/// Filled per thread by gethostbyname; valid until that thread's next call.
struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};
typedef WSAData WSADATA;
typedef WSADATA* LPWSADATA;

/// Versions 1.0 to 2.2 are accepted and reported as 1.1 or as asked below it.
int WSAStartup(WORD versionRequested, LPWSADATA data);
/// Closes every socket left open when the last start-up is undone.
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

/// AF_INET stream sockets only.
SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
int connect(SOCKET s, const struct sockaddr* name, int nameLength);
int bind(SOCKET s, const struct sockaddr* name, int nameLength);
int listen(SOCKET s, int backlog);
/// Waits for a connection within the socket's receive timeout.
SOCKET accept(SOCKET s, struct sockaddr* address, int* addressLength);
int getsockname(SOCKET s, struct sockaddr* name, int* nameLength);
/// Sends all bytes; flags must be 0.
int send(SOCKET s, const char* buffer, int length, int flags);
/// 0 when the peer has closed; flags must be 0.
int recv(SOCKET s, char* buffer, int length, int flags);
int shutdown(SOCKET s, int how);
/// SO_RCVTIMEO and SO_SNDTIMEO (a DWORD of milliseconds, 0 = the layer's
/// default) and SO_REUSEADDR at SOL_SOCKET.
int setsockopt(SOCKET s, int level, int name, const char* value, int length);
struct hostent* gethostbyname(const char* name);
/// INADDR_NONE for anything but a dotted IPv4 address.
unsigned long inet_addr(const char* text);
u_short htons(u_short value);
u_short ntohs(u_short value);
u_long htonl(u_long value);
u_long ntohl(u_long value);

}  // namespace winsock
