// The HTTP reply reader (design notes in the header).
#include "HttpReply.h"

#include "Url.h"

namespace npoveq::com {
namespace {

// Limit for a chunk size line, including extensions and line ending. A longer line fails as
// BadChunk.
constexpr std::size_t kMaxChunkLine = 1024;
// More than this many 1xx replies before the final one fail as BadHead.
constexpr int kMaxInterimReplies = 8;

bool IsTokenCharacter(char c) {
  static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         kMarks.find(c) != std::string_view::npos;
}

// Strips only spaces and tabs, the whitespace allowed around a header value.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

/// Decimal digits only, at most 19 of them, so the value fits.
bool ParseDecimal(std::string_view text, std::uint64_t* value) {
  // Example: the largest accepted text, 9999999999999999999, is about 1e19, below 2^64 (about
  // 1.8e19), so result cannot wrap.
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + std::uint64_t(c - '0');
  }
  *value = result;
  return true;
}

}  // namespace

// Only the first failure is kept, so a later failure that follows from it does not hide the cause.
void HttpReplyReader::Fail(Failure why) {
  if (failure == Failure::None) failure = why;
}

// Appends bytes up to and including the next LF to line, which may already hold part of a line
// from an earlier Feed. The limit counts the whole line with its ending. Without an LF, all bytes
// are taken and false is returned, so the line continues in the next Feed. A whole line loses its
// LF and any CR just before it.
bool HttpReplyReader::TakeLine(std::string_view* bytes, std::size_t limit, Failure tooLong) {
  std::size_t newline = bytes->find('\n');
  std::size_t take = newline == std::string_view::npos ? bytes->size() : newline + 1;
  if (line.size() + take > limit) {
    Fail(tooLong);
    return false;
  }
  line.append(bytes->substr(0, take));
  bytes->remove_prefix(take);
  if (newline == std::string_view::npos) return false;
  line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void HttpReplyReader::OnStatusLine() {
  // "HTTP/1.x 200 OK": the version, three digits, then a space or nothing.
  std::string_view text = line;
  // Twelve characters is the shortest valid form, "HTTP/1.1 200". The check of text[7] accepts any
  // single minor version digit.
  if (text.size() < 12 || text.substr(0, 7) != "HTTP/1." || text[7] < '0' || text[7] > '9' || text[8] != ' ')
    return Fail(Failure::NoStatusLine);
  int code = 0;
  for (std::size_t i = 9; i < 12; ++i) {
    if (text[i] < '0' || text[i] > '9') return Fail(Failure::NoStatusLine);
    code = code * 10 + (text[i] - '0');
  }
  // A reason phrase must be set off by a space, so "HTTP/1.1 200OK" fails.
  if (code < 100 || (text.size() > 12 && text[12] != ' ')) return Fail(Failure::NoStatusLine);
  status = code;
  // Headers of an interim reply are dropped when the next status line arrives.
  headers.clear();
  phase = Phase::Headers;
}

void HttpReplyReader::OnHeaderLine() {
  // The count is checked before adding, so at most kMaxHeaderLines headers are kept.
  if (headers.size() >= kMaxHeaderLines) return Fail(Failure::HeadTooLong);
  std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string::npos) return Fail(Failure::BadHead);
  for (std::size_t i = 0; i < colon; ++i)
    if (!IsTokenCharacter(line[i])) return Fail(Failure::BadHead);
  // The name keeps its case as received; Header compares names without case.
  headers.emplace_back(line.substr(0, colon), std::string(Trim(std::string_view(line).substr(colon + 1))));
}

void HttpReplyReader::OnHeadEnd() {
  if (status < 200) {
    // An interim reply: the real one follows.
    if (++interimReplies > kMaxInterimReplies) return Fail(Failure::BadHead);
    phase = Phase::StatusLine;
    return;
  }
  // With no framing header, the body runs until the connection closes. Repeated Content-Length
  // headers with equal values are accepted.
  framing = Framing::ToClose;
  length.reset();
  for (const auto& [name, value] : headers) {
    if (EqualsNoCase(name, "Transfer-Encoding")) {
      if (EqualsNoCase(value, "chunked"))
        framing = Framing::Chunked;
      else if (!EqualsNoCase(value, "identity"))
        return Fail(Failure::UnsupportedCoding);
    } else if (EqualsNoCase(name, "Content-Length")) {
      std::uint64_t value64 = 0;
      if (!ParseDecimal(value, &value64) || (length && *length != value64)) return Fail(Failure::BadLength);
      length = value64;
    }
  }
  // Chunked framing overrides Content-Length, whose value is dropped so Length reports none.
  if (framing == Framing::Chunked) {
    length.reset();
    phase = Phase::ChunkSize;
  } else if (status == 204 || status == 304) {
    length = 0;
    phase = Phase::Done;
  } else if (length) {
    // A declared length above the limit fails before any body byte is read.
    if (*length > bodyLimit) return Fail(Failure::TooLarge);
    framing = Framing::Length;
    remaining = *length;
    phase = remaining == 0 ? Phase::Done : Phase::Body;
  } else {
    phase = Phase::Body;
  }
}

void HttpReplyReader::OnChunkSize() {
  std::string_view text = line;
  // Everything from the first semicolon, space or tab onward is an extension and is ignored.
  std::size_t end = text.find_first_of("; \t");
  std::string_view digits = text.substr(0, end);
  // Fifteen hex digits give at most 2^60 - 1, so size cannot wrap.
  if (digits.empty() || digits.size() > 15) return Fail(Failure::BadChunk);
  std::uint64_t size = 0;
  for (char c : digits) {
    int value = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
    if (value < 0) return Fail(Failure::BadChunk);
    size = size * 16 + std::uint64_t(value);
  }
  // Compares against what is left of the limit. bodyBytes never exceeds bodyLimit, so the
  // subtraction cannot wrap.
  if (size > bodyLimit - bodyBytes) return Fail(Failure::TooLarge);
  remaining = size;
  phase = size == 0 ? Phase::Trailers : Phase::ChunkData;
}

void HttpReplyReader::TakeBody(std::string_view* bytes, std::uint64_t most, std::string* out) {
  std::size_t take = bytes->size() < most ? bytes->size() : std::size_t(most);
  // The whole take is refused rather than trimmed, so body bytes handed out never pass the limit.
  if (take > bodyLimit - bodyBytes) {
    Fail(Failure::TooLarge);
    return;
  }
  out->append(bytes->substr(0, take));
  bytes->remove_prefix(take);
  bodyBytes += take;
}

void HttpReplyReader::Feed(std::string_view bytes, std::string* body) {
  while (!bytes.empty() && !Failed() && phase != Phase::Done) {
    switch (phase) {
      case Phase::StatusLine:
      case Phase::Headers:
      case Phase::Trailers: {
        // before - bytes.size() after the take is the whole line's length, counting bytes from
        // earlier Feeds. Example: a 10-byte line with 4 bytes already held gives (4 + n) - (n - 6)
        // = 10.
        std::size_t before = line.size() + bytes.size();
        if (headBytes + line.size() > kMaxHeadBytes) return Fail(Failure::HeadTooLong);
        bool whole = TakeLine(&bytes, kMaxHeadBytes - headBytes, Failure::HeadTooLong);
        // An incomplete line stays in line. TakeLine consumed all input, so the loop ends until
        // the next Feed.
        if (!whole) break;
        headBytes += before - bytes.size();
        if (phase == Phase::StatusLine) {
          OnStatusLine();
        } else if (line.empty()) {
          // An empty line ends the head or the trailers. Trailer lines themselves are read and
          // dropped.
          if (phase == Phase::Trailers)
            phase = Phase::Done;
          else
            OnHeadEnd();
        } else if (phase == Phase::Headers) {
          // A line starting with a space or tab continues the previous header; such folding fails.
          if (line[0] == ' ' || line[0] == '\t') return Fail(Failure::BadHead);
          OnHeaderLine();
        }
        line.clear();
        break;
      }
      case Phase::Body:
        if (framing == Framing::Length) {
          TakeBody(&bytes, remaining, body);
          // remaining is derived from the announced length and the total taken, and it reaches 0
          // exactly when the body is complete.
          remaining = *length - bodyBytes;
          if (remaining == 0 && !Failed()) phase = Phase::Done;
        } else {
          TakeBody(&bytes, bytes.size(), body);
        }
        break;
      case Phase::ChunkSize:
        if (TakeLine(&bytes, kMaxChunkLine, Failure::BadChunk)) {
          OnChunkSize();
          line.clear();
        }
        break;
      case Phase::ChunkData: {
        std::uint64_t before = bodyBytes;
        TakeBody(&bytes, remaining, body);
        // Subtracts what TakeBody actually took, which is less than remaining when the input ends
        // mid-chunk.
        remaining -= bodyBytes - before;
        if (remaining == 0) phase = Phase::ChunkEnd;
        break;
      }
      case Phase::ChunkEnd:
        // A limit of 2 admits only CR LF or a bare LF after chunk data. Any other byte fails,
        // either on the limit or on the emptiness test.
        if (TakeLine(&bytes, 2, Failure::BadChunk)) {
          if (!line.empty()) return Fail(Failure::BadChunk);
          phase = Phase::ChunkSize;
        }
        break;
      case Phase::Done:
        break;
    }
  }
}

void HttpReplyReader::Finish() {
  // Calls after completion or failure change nothing.
  if (Failed() || phase == Phase::Done) return;
  // Only a body with neither a length nor chunks can end with the connection. A reply cut anywhere
  // else, even in the head, fails.
  if (phase == Phase::Body && framing == Framing::ToClose)
    phase = Phase::Done;
  else
    Fail(Failure::CutShort);
}

// Returns the first match, so a repeated header yields its first value.
std::string HttpReplyReader::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (EqualsNoCase(key, name)) return value;
  return {};
}

std::optional<std::uint64_t> HttpReplyReader::Length() const { return length; }

}  // namespace npoveq::com
