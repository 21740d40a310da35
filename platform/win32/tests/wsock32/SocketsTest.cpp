// wsock32 over real loopback TCP: an exchange, the error codes, and the
// timeouts that keep every blocking call from hanging.
#include "common/LayerFixture.h"

#include "win32/WinSock.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace npoveq::win32 {
namespace {

// Each test runs between WSAStartup asking for version 1.1 and a WSACleanup in TearDown.
class SocketsTest : public LayerFixture {
 protected:
  void SetUp() override {
    LayerFixture::SetUp();
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
  }
  void TearDown() override {
    WSACleanup();
    // The timeout goes back to 0 after each test, so a test that sets it does not affect the next
    // one.
    testing::SetSocketTimeout(0);
    LayerFixture::TearDown();
  }

  /// A listening loopback socket; its port (network order) in *port.
  SOCKET Listener(int backlog, u_short* port) {
    SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions that return
    // void.
    EXPECT_NE(server, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    // Port 0 lets bind choose a free port, and getsockname then reads back the chosen one.
    address.sin_port = 0;
    EXPECT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(server, backlog), 0);
    int length = sizeof address;
    EXPECT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    *port = address.sin_port;
    return server;
  }

  // The port is taken in network order as it comes from Listener. If the name lookup fails, a
  // fixed loopback address is used instead. When connect fails, the socket is closed and
  // INVALID_SOCKET is returned.
  static SOCKET Connect(u_short port) {
    SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    hostent* host = gethostbyname("localhost");
    EXPECT_NE(host, nullptr);
    std::memcpy(&address.sin_addr, host ? host->h_addr : "\x7f\0\0\1", 4);
    address.sin_port = port;
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      closesocket(client);
      return INVALID_SOCKET;
    }
    return client;
  }
};

TEST_F(SocketsTest, LoopbackExchange) {
  u_short port;
  SOCKET server = Listener(5, &port);
  SOCKET client = Connect(port);
  ASSERT_NE(client, INVALID_SOCKET);
  sockaddr_in peer{};
  int peerLength = sizeof peer;
  SOCKET accepted = accept(server, reinterpret_cast<sockaddr*>(&peer), &peerLength);
  ASSERT_NE(accepted, INVALID_SOCKET);
  EXPECT_EQ(peer.sin_addr.s_addr, inet_addr("127.0.0.1"));

  std::string request = "POST /results HTTP/1.0\r\n\r\n";
  std::string big(200000, 'x');  // more than one socket buffer: send must finish it all
  EXPECT_EQ(send(client, request.data(), int(request.size()), 0), int(request.size()));
  char buffer[512];
  int got = recv(accepted, buffer, sizeof buffer, 0);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(buffer, std::size_t(got)), request);

  std::string received;
  // The client drains on another thread so that the 200000-byte send can finish. Without a reader,
  // send could block once the buffers fill.
  std::thread reader([&] {
    char chunk[8192];
    int n;
    while ((n = recv(client, chunk, sizeof chunk, 0)) > 0) received.append(chunk, std::size_t(n));
  });
  EXPECT_EQ(send(accepted, big.data(), int(big.size()), 0), int(big.size()));
  // Closing the accepted side ends the stream, so the reader's recv returns 0 and its loop exits.
  EXPECT_EQ(closesocket(accepted), 0);
  reader.join();
  EXPECT_EQ(received, big) << "everything arrives, then recv answers 0 at the close";

  // A second close of the same handle reports WSAENOTSOCK, and so does any later call on it.
  EXPECT_EQ(closesocket(accepted), SOCKET_ERROR) << "a closed socket is refused";
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(send(accepted, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  closesocket(client);
  closesocket(server);
  // Every socket the test opened has been closed again.
  EXPECT_EQ(testing::OpenSocketCount(), 0u);
}

TEST_F(SocketsTest, ErrorsAreTheWindowsCodes) {
  u_short port;
  SOCKET server = Listener(1, &port);
  closesocket(server);  // nothing listens there now
  SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // This is the loopback address built with htonl instead of inet_addr. The port is already in
  // network order.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = port;
  EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  closesocket(client);

  // A datagram socket is refused.
  EXPECT_EQ(socket(AF_INET, 2 /* datagram */, 0), INVALID_SOCKET);
  // The 2000 ms limit keeps the name lookup below from hanging.
  testing::SetSocketTimeout(2000);
  EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
  // Without a reachable name server the answer is "try again" or a timeout.
  EXPECT_THAT(WSAGetLastError(), ::testing::AnyOf(WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSAETIMEDOUT));

  // After cleanup, calls fail with WSANOTINITIALISED.
  ASSERT_EQ(WSACleanup(), 0);
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  WSADATA data;
  // A new startup gives TearDown's WSACleanup a startup to end.
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
}

// The last error is kept per thread, so a new thread sees 0 even after this thread's failure.
TEST_F(SocketsTest, EachThreadStartsWithoutAnError) {
  EXPECT_EQ(socket(AF_INET, 2 /* datagram */, 0), INVALID_SOCKET);
  EXPECT_NE(WSAGetLastError(), 0);
  int seen = -1;
  std::thread([&] { seen = WSAGetLastError(); }).join();
  EXPECT_EQ(seen, 0) << "another thread's error is not this one's";
}

TEST_F(SocketsTest, AConnectThatCannotCompleteTimesOut) {
  // With 300 ms per blocking call, a connect that cannot complete fails instead of waiting.
  testing::SetSocketTimeout(300);
  u_short port;
  SOCKET server = Listener(0, &port);
  // The listener never accepts: once its queue is full, new connections wait.
  std::vector<SOCKET> waiting;
  int timeouts = 0;
  auto start = std::chrono::steady_clock::now();
  // Connects that succeed stay open and fill the backlog-0 queue. The loop stops at the first
  // timeout or after 8 tries, so at most one timeout can be counted.
  for (int i = 0; i < 8 && timeouts == 0; ++i) {
    SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    address.sin_port = port;
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
      EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
      ++timeouts;
    }
    waiting.push_back(client);
  }
  EXPECT_EQ(timeouts, 1);
  // Eight tries at 300 ms each stay well under 5 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  for (SOCKET s : waiting) closesocket(s);
  closesocket(server);
}

TEST_F(SocketsTest, ReceiveAndAcceptTimeOut) {
  u_short port;
  SOCKET server = Listener(5, &port);
  DWORD ms = 150;
  // SO_RCVTIMEO is a DWORD in milliseconds and also limits accept.
  ASSERT_EQ(setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms), 0);
  EXPECT_EQ(accept(server, nullptr, nullptr), INVALID_SOCKET) << "nobody connects";
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  SOCKET client = Connect(port);
  ASSERT_NE(client, INVALID_SOCKET);
  ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms), 0);
  char byte;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(recv(client, &byte, 1, 0), SOCKET_ERROR) << "nothing is sent";
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  // 140 ms leaves 10 ms of slack below the 150 ms timeout.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));
  closesocket(client);
  closesocket(server);
}

TEST_F(SocketsTest, AddressesAndByteOrder) {
  struct Case {
    const char* text;
    unsigned long expected;
  };
  // inet_addr accepts only four dotted decimal parts, each at most 255, with nothing after them,
  // and returns the address in network order.
  const Case cases[] = {{"127.0.0.1", htonl(0x7F000001)},
                        {"10.1.2.3", htonl(0x0A010203)},
                        {"255.255.255.254", htonl(0xFFFFFFFE)},
                        {"256.0.0.1", INADDR_NONE},
                        {"1.2.3", INADDR_NONE},
                        {"1.2.3.4.5", INADDR_NONE},
                        {"a.b.c.d", INADDR_NONE},
                        {"", INADDR_NONE},
                        {"1.2.3.4 ", INADDR_NONE}};
  for (const Case& c : cases) EXPECT_EQ(inet_addr(c.text), c.expected) << c.text;
  // htons stores the high byte first, so 80 becomes the bytes 0 and 80.
  u_short port = htons(80);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&port)[0], 0);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&port)[1], 80);
  EXPECT_EQ(ntohs(port), 80);
}

}  // namespace
}  // namespace npoveq::win32
