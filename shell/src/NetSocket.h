// The plug-in's blocking TCP calls over the Windows sockets of the Win32
// layer, each bounded by a timeout so a silent or slow server can never hold
// the browser's thread for good. Failures are Windows sockets error codes,
// as the HTTP layer reports them. Only this file includes the sockets
// header, whose names are also the C library's.
#pragma once

#include <cstdint>

namespace npoveq::shell {

/// Windows sockets error codes that the network layer reports.
inline constexpr std::int32_t kWsaInterrupted = 10004;
inline constexpr std::int32_t kWsaInvalidArgument = 10022;
inline constexpr std::int32_t kWsaTooManySockets = 10024;
inline constexpr std::int32_t kWsaNotSocket = 10038;
inline constexpr std::int32_t kWsaNetworkDown = 10050;
inline constexpr std::int32_t kWsaNetworkUnreachable = 10051;
inline constexpr std::int32_t kWsaConnectionAborted = 10053;
inline constexpr std::int32_t kWsaConnectionReset = 10054;
inline constexpr std::int32_t kWsaNoBuffers = 10055;
inline constexpr std::int32_t kWsaNotConnected = 10057;
inline constexpr std::int32_t kWsaTimedOut = 10060;
inline constexpr std::int32_t kWsaConnectionRefused = 10061;
inline constexpr std::int32_t kWsaHostUnreachable = 10065;
inline constexpr std::int32_t kWsaHostNotFound = 11001;

/// An open socket, or kNoSocket.
using NetSocketHandle = std::uint64_t;
inline constexpr NetSocketHandle kNoSocket = ~NetSocketHandle{0};

/// The IPv4 address of host in network byte order: a dotted address and a
/// name lookup (first address), the lookup first when nameLookupFirst is
/// set. False when neither works.
bool NetResolveHost(const char* host, std::uint32_t* networkAddress, bool nameLookupFirst);

/// A TCP stream socket, or kNoSocket with the error in *error.
NetSocketHandle NetOpenSocket(std::int32_t* error);

/// Connects within the timeout: 0, or the error code.
std::int32_t NetConnect(NetSocketHandle socket, std::uint32_t networkAddress, std::uint16_t port);

/// One send of up to length bytes within the timeout: bytes sent (at least
/// 1), or -1 with the error in *error.
std::int32_t NetSend(NetSocketHandle socket, const char* bytes, std::int32_t length, std::int32_t* error);

/// One receive of up to length bytes within the timeout: bytes received, 0
/// when the peer closed, or -1 with the error in *error (a timeout is
/// kWsaTimedOut).
std::int32_t NetReceive(NetSocketHandle socket, char* bytes, std::int32_t length, std::int32_t* error);

/// A port in network byte order, and back.
std::uint16_t NetPortToNetworkOrder(std::uint16_t port);
std::uint16_t NetPortFromNetworkOrder(std::uint16_t port);

/// Closes: 0, or the error code.
std::int32_t NetCloseSocket(NetSocketHandle socket);

}  // namespace npoveq::shell
