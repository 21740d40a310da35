// The POSIX side of wsock32, kept apart because the C library's socket
// names are the same as the Windows ones. Every call returns -1 (or false)
// with the errno value in *error; addresses and ports are in network order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace npoveq::win32::posix {

int OpenTcpSocket(int* error);
void Close(int fd);
/// Waits at most timeoutMs for the connection to be made.
int Connect(int fd, std::uint32_t address, std::uint16_t port, int timeoutMs, int* error);
int Bind(int fd, std::uint32_t address, std::uint16_t port, bool reuse, int* error);
int Listen(int fd, int backlog, int* error);
int Accept(int fd, int timeoutMs, std::uint32_t* address, std::uint16_t* port, int* error);
int LocalName(int fd, std::uint32_t* address, std::uint16_t* port, int* error);
/// Sends everything within timeoutMs; what was sent when time ran out.
long SendAll(int fd, const void* data, std::size_t length, int timeoutMs, int* error);
long Receive(int fd, void* buffer, std::size_t length, int timeoutMs, int* error);
int Shutdown(int fd, int how, int* error);
enum class ResolveResult { Found, NotFound, TryAgain, TimedOut, Failed };

/// IPv4 addresses (and the canonical name) of a host within timeoutMs.
ResolveResult Resolve(const std::string& name, int timeoutMs, std::vector<std::uint32_t>* addresses,
                      std::string* canonical);

}  // namespace npoveq::win32::posix
