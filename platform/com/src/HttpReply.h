// The reader of an HTTP/1.x reply to a GET, fed the bytes as they arrive.
//
// Design notes:
//  1. The head is a status line "HTTP/1.<d> <3 digits>[ <reason>]" and
//     header lines "<token>:<value>", each ending in CR LF (a bare LF is
//     taken too), then an empty line. A head of more than kMaxHeadBytes or
//     kMaxHeaderLines fails (HeadTooLong); anything else not of that form
//     fails as NoStatusLine or BadHead. Interim replies (1xx) are skipped.
//  2. The body runs by "Transfer-Encoding: chunked" (hexadecimal sizes,
//     extensions ignored, trailers read and dropped), else by
//     "Content-Length" (digits only; two different lengths fail), else to
//     the end of the connection. 204 and 304 have none. Any other transfer
//     coding fails (UnsupportedCoding).
//  3. A body that would pass the limit fails (TooLarge) as soon as the
//     length or the bytes say so; the body bytes handed out never pass it.
//  4. Finish (the connection ended) completes a body that runs to the end;
//     any other unfinished reply fails as CutShort. A failure is final:
//     later bytes are ignored.
// Fed by HttpGet; tested in HttpReplyTest and by the fuzz target
// com_http_reply_fuzz.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace npoveq::com {

class HttpReplyReader {
 public:
  static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
  static constexpr std::size_t kMaxHeaderLines = 200;

  enum class Failure {
    None,
    NoStatusLine,
    BadHead,
    HeadTooLong,
    BadLength,
    UnsupportedCoding,
    BadChunk,
    TooLarge,
    CutShort
  };

  explicit HttpReplyReader(std::uint64_t bodyLimit) : bodyLimit(bodyLimit) {}

  /// Reads bytes; body bytes are appended to *body.
  void Feed(std::string_view bytes, std::string* body);
  /// The connection has ended.
  void Finish();

  bool HeadDone() const { return phase > Phase::Headers; }
  bool Done() const { return phase == Phase::Done; }
  bool Failed() const { return failure != Failure::None; }
  Failure GetFailure() const { return failure; }

  int Status() const { return status; }
  /// The first value of the named header (any case), trimmed; empty when
  /// there is none.
  std::string Header(std::string_view name) const;
  /// The announced body length, when the body runs by one.
  std::optional<std::uint64_t> Length() const;
  std::uint64_t BodyBytes() const { return bodyBytes; }

 private:
  enum class Phase { StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };
  enum class Framing { Length, Chunked, ToClose };

  void Fail(Failure why);
  /// Takes one line from bytes into line; true when it is whole.
  bool TakeLine(std::string_view* bytes, std::size_t limit, Failure tooLong);
  void OnStatusLine();
  void OnHeaderLine();
  void OnHeadEnd();
  void OnChunkSize();
  void TakeBody(std::string_view* bytes, std::uint64_t most, std::string* out);

  std::uint64_t bodyLimit;
  Phase phase = Phase::StatusLine;
  Failure failure = Failure::None;
  Framing framing = Framing::ToClose;
  std::string line;
  std::size_t headBytes = 0;
  int status = 0;
  int interimReplies = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::uint64_t> length;
  std::uint64_t remaining = 0;  ///< of the body or the current chunk
  std::uint64_t bodyBytes = 0;
};

}  // namespace npoveq::com
