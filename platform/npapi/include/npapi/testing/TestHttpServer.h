// A small HTTP server on the loopback interface, for the network tests and
// as the browser stand-in's result server. It takes one connection at a
// time, records each request (head and the body its "Content-length"
// announces) and answers from a script: each scripted reply serves one
// connection, and can wait first, stop after a number of bytes and close
// early, or stay silent until the client gives up. Once the script runs
// out, a fallback reply serves every further connection when one is set;
// without one such a connection is closed unanswered.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace npoveq::npapi::testing {

struct ScriptedReply {
  /// The bytes answered after the request has been read.
  std::string bytes;
  /// Wait this long before answering.
  int delayMilliseconds = 0;
  /// Answer only this many bytes of bytes, then close.
  std::size_t closeAfter = std::string::npos;
  /// Answer nothing and keep the connection open until the client closes
  /// it or the server stops.
  bool silent = false;
  /// Answer at once, without reading the request.
  bool skipRequest = false;
  /// Pause this long after the first pauseAt bytes, so the client gets the
  /// reply in two pieces.
  std::size_t pauseAt = std::string::npos;
  int pauseMilliseconds = 0;
};

class TestHttpServer {
 public:
  /// Listens on an ephemeral loopback port, or on port when it is given;
  /// Port() is 0 when that port cannot be had.
  explicit TestHttpServer(std::vector<ScriptedReply> script, std::uint16_t port = 0);
  /// Stops the server and joins its thread.
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  /// The loopback port the server listens on.
  std::uint16_t Port() const { return port; }

  /// Adds replies at the end of the script; safe while the server runs.
  void AddReplies(std::vector<ScriptedReply> replies);
  /// The reply for every connection once the script has run out.
  void SetFallbackReply(ScriptedReply reply);

  /// The requests read so far, in order of arrival.
  std::vector<std::string> Requests() const;

  /// One request read and what it was answered.
  struct Exchange {
    std::string request;
    /// The first line of the reply sent ("HTTP/1.0 200 OK"); empty when
    /// nothing was sent.
    std::string replyLine;
  };
  /// The requests read so far with their answers, in order of arrival.
  std::vector<Exchange> Exchanges() const;

  /// Connections accepted so far.
  int Connections() const { return connections.load(); }

  /// A loopback port on which nothing listens.
  static std::uint16_t ClosedPort();

  /// A full reply with status line, "Content-length:" and body.
  static std::string Reply(int status, const std::string& body, const std::string& reason = "OK");
  /// The usual reason phrase of a status ("Internal Server Error"), or
  /// "Status" for one without a common phrase.
  static std::string ReasonPhrase(int status);

 private:
  void Serve();
  /// The reply for the next connection, if any (under the lock).
  std::optional<ScriptedReply> NextReply();
  void Answer(int client, const ScriptedReply& reply);
  std::string ReadRequest(int client);

  std::vector<ScriptedReply> script;
  std::size_t next = 0;
  std::optional<ScriptedReply> fallback;
  int listener = -1;
  std::uint16_t port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<int> connections{0};
  mutable std::mutex lock;
  std::vector<Exchange> exchanges;
  std::thread thread;
};

}  // namespace npoveq::npapi::testing
