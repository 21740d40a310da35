// The loopback HTTP server of the network tests and the stand-in.
#include "npapi/testing/TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iterator>

namespace npoveq::npapi::testing {
namespace {

// Each socket wait lasts at most 20 ms, so every loop below sees `stopping` within about that
// long. The same step sets the grain of reply delays.
constexpr int kPollMilliseconds = 20;
// ReadRequest returns whatever has arrived once 5000 ms have passed, even if the request is not
// complete.
constexpr int kReadGiveUpMilliseconds = 5000;

// Gives true when poll reports any event before the timeout, and that includes hangup or error.
// The recv that follows then sees these as 0 or -1. A timeout or a poll failure gives false.
bool WaitReadable(int fd, int milliseconds) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, milliseconds) > 0;
}

std::string Lower(std::string text) {
  // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

TestHttpServer::TestHttpServer(std::vector<ScriptedReply> script, std::uint16_t wantedPort)
    : script(std::move(script)) {
  // The socket is bound to loopback only. A wantedPort of 0 lets the system choose, and the port
  // is read back after listen.
  listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(wantedPort);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // When bind fails, an empty thread is started so the destructor's join still has a joinable
    // thread. Serve never runs and `port` keeps its default.
    thread = std::thread([] {});
    return;
  }
  ::listen(listener, 8);
  socklen_t size = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  // Reading the port back turns a wantedPort of 0 into the real port that tests connect to.
  port = ntohs(address.sin_port);
  // The thread starts last because Serve uses `listener` and the script through `this`.
  thread = std::thread([this] { Serve(); });
}

TestHttpServer::~TestHttpServer() {
  // Set before join so the Serve loop and the read, silent and delay loops stop at their next 20
  // ms check. The listener is closed only after join, so Serve never polls a closed descriptor.
  stopping = true;
  thread.join();
  ::close(listener);
}

void TestHttpServer::AddReplies(std::vector<ScriptedReply> replies) {
  // The lock is needed because the Serve thread reads `script` through NextReply. Appended replies
  // are used after the ones already queued, in order.
  std::lock_guard<std::mutex> guard(lock);
  script.insert(script.end(), std::make_move_iterator(replies.begin()),
                std::make_move_iterator(replies.end()));
}

void TestHttpServer::SetFallbackReply(ScriptedReply reply) {
  std::lock_guard<std::mutex> guard(lock);
  // Used for every connection that arrives once the script is used up.
  fallback = std::move(reply);
}

std::vector<std::string> TestHttpServer::Requests() const {
  std::lock_guard<std::mutex> guard(lock);
  std::vector<std::string> requests;
  requests.reserve(exchanges.size());
  // Copies only the request text of each exchange, in the order the connections were served.
  for (const Exchange& exchange : exchanges) requests.push_back(exchange.request);
  return requests;
}

std::vector<TestHttpServer::Exchange> TestHttpServer::Exchanges() const {
  std::lock_guard<std::mutex> guard(lock);
  return exchanges;
}

// Binds port 0 to get a port from the system, then closes the socket without listening. The port
// is therefore held by no socket when it is returned.
std::uint16_t TestHttpServer::ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

std::string TestHttpServer::Reply(int status, const std::string& body, const std::string& reason) {
  // Example: Reply(404, "no", "Not Found") gives "HTTP/1.0 404 Not Found\r\nContent-length:
  // 2\r\n\r\nno".
  return "HTTP/1.0 " + std::to_string(status) + " " + reason +
         "\r\nContent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string TestHttpServer::ReasonPhrase(int status) {
  static constexpr struct {
    int status;
    const char* phrase;
  } kPhrases[] = {{200, "OK"},
                  {201, "Created"},
                  {204, "No Content"},
                  {301, "Moved Permanently"},
                  {302, "Found"},
                  {400, "Bad Request"},
                  {401, "Unauthorized"},
                  {403, "Forbidden"},
                  {404, "Not Found"},
                  {408, "Request Timeout"},
                  {500, "Internal Server Error"},
                  {502, "Bad Gateway"},
                  {503, "Service Unavailable"},
                  {504, "Gateway Timeout"}};
  for (const auto& entry : kPhrases) {
    if (entry.status == status) return entry.phrase;
  }
  // A status missing from the table still gets a reason phrase, so the status line keeps three
  // parts.
  return "Status";
}

std::optional<ScriptedReply> TestHttpServer::NextReply() {
  std::lock_guard<std::mutex> guard(lock);
  // Each scripted reply is used once, in order, and `next` advances past it. After that the
  // fallback serves every connection. If there is no fallback, Serve closes the connection without
  // reading or answering.
  if (next < script.size()) return script[next++];
  return fallback;
}

void TestHttpServer::Serve() {
  while (!stopping) {
    // Polling before accept lets the loop check `stopping` every 20 ms instead of blocking in
    // accept.
    if (!WaitReadable(listener, kPollMilliseconds)) continue;
    int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Counts every accepted connection, including those closed without any answer.
    ++connections;
    // Connections are served one at a time, so a delayed or silent reply holds up the next accept.
    if (std::optional<ScriptedReply> reply = NextReply()) Answer(client, *reply);
    ::close(client);
  }
}

std::string TestHttpServer::ReadRequest(int client) {
  std::string request;
  std::size_t wanted = std::string::npos;
  char piece[4096];
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadGiveUpMilliseconds);
  while (!stopping && std::chrono::steady_clock::now() < giveUp) {
    // `wanted` is known only once the blank line ending the head has arrived. Until then the read
    // goes on until the peer closes, an error occurs, the server stops or the time runs out.
    if (wanted != std::string::npos && request.size() >= wanted) break;
    if (!WaitReadable(client, kPollMilliseconds)) continue;
    ssize_t got = ::recv(client, piece, sizeof piece, 0);
    if (got <= 0) break;
    request.append(piece, static_cast<std::size_t>(got));
    std::size_t headEnd = request.find("\r\n\r\n");
    if (wanted == std::string::npos && headEnd != std::string::npos) {
      // The head keeps the CRLF of its last line, so every header, even the last one, is preceded
      // by "\r\n". The request line can never match.
      std::string head = Lower(request.substr(0, headEnd + 2));
      std::size_t at = head.find("\r\ncontent-length:");
      // 17 is the length of "\r\ncontent-length:", and strtoul skips the spaces after it. Example:
      // "POST / HTTP/1.0\r\nContent-Length: 5\r\n\r\nhello" has headEnd 34, so wanted = 34 + 4 + 5
      // = 43, which is the full length.
      std::size_t body = at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
      wanted = headEnd + 4 + body;
    }
  }
  return request;
}

void TestHttpServer::Answer(int client, const ScriptedReply& reply) {
  if (!reply.skipRequest) {
    // The request is read before anything is sent, so the recorded exchange holds the whole
    // request.
    std::string request = ReadRequest(client);
    std::string sent = reply.silent ? std::string() : reply.bytes.substr(0, reply.closeAfter);
    std::lock_guard<std::mutex> guard(lock);
    // Stores only the first line of what will be sent, usually the status line. A silent reply
    // stores an empty string. When no CRLF is present, the whole truncated reply is stored.
    exchanges.push_back({std::move(request), sent.substr(0, sent.find("\r\n"))});
  }
  // A silent reply sends nothing and holds the connection open until the client closes it, errors
  // or the server stops.
  if (reply.silent) {
    char piece[256];
    while (!stopping) {
      if (WaitReadable(client, kPollMilliseconds) && ::recv(client, piece, sizeof piece, 0) <= 0) break;
    }
    return;
  }
  // The delay advances in 20 ms steps, so it rounds up to a multiple of 20 and ends early on stop.
  for (int waited = 0; waited < reply.delayMilliseconds && !stopping; waited += kPollMilliseconds)
    ::usleep(kPollMilliseconds * 1000);
  // closeAfter cuts the reply short, so the client sees the connection close mid-reply.
  std::size_t length = std::min(reply.bytes.size(), reply.closeAfter);
  for (std::size_t sent = 0; sent < length;) {
    std::size_t end = length;
    // Sending stops at pauseAt only when it lies inside the reply. Example: length 100 and pauseAt
    // 40 send bytes 0 to 40, sleep, then send 40 to 100. A pauseAt equal to the length sends
    // everything and then sleeps before the close.
    if (sent < reply.pauseAt && reply.pauseAt < length) end = reply.pauseAt;
    ssize_t put = ::send(client, reply.bytes.data() + sent, end - sent, MSG_NOSIGNAL);
    // A failed or zero send ends the reply. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    if (put <= 0) break;
    sent += static_cast<std::size_t>(put);
    // Because `end` is capped at pauseAt, partial sends still land exactly on it, so the pause
    // happens once.
    if (sent == reply.pauseAt) ::usleep(static_cast<useconds_t>(reply.pauseMilliseconds) * 1000);
  }
}

}  // namespace npoveq::npapi::testing
