// The HTTP reply reader: framings, pieces of any size, and every way a
// reply can be refused.
#include "HttpReply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace npoveq::com {
namespace {

using Failure = HttpReplyReader::Failure;

// A snapshot of the reader after feeding. The body collects every piece the reader hands out.
struct Outcome {
  bool done = false;
  Failure failure = Failure::None;
  int status = 0;
  std::string body;
};

/// Feeds reply in pieces of the given size, then ends the connection when
/// asked.
Outcome Read(const std::string& reply, std::size_t piece, bool finish = true, std::uint64_t limit = 1000) {
  HttpReplyReader reader(limit);
  Outcome outcome;
  // The last piece may be shorter than the rest, since substr stops at the end of the reply.
  for (std::size_t at = 0; at < reply.size(); at += piece)
    reader.Feed(std::string_view(reply).substr(at, piece), &outcome.body);
  // Finish tells the reader the connection closed. That ends a body read to the close and exposes
  // replies that were cut short.
  if (finish) reader.Finish();
  outcome.done = reader.Done();
  outcome.failure = reader.GetFailure();
  outcome.status = reader.Status();
  return outcome;
}

// Each interim reply is a complete 100 Continue head with no body. The reader must skip them
// before the real reply.
std::string Interim(int count) {
  std::string replies;
  for (int i = 0; i < count; ++i) replies += "HTTP/1.1 100 Continue\r\n\r\n";
  return replies;
}

TEST(HttpReplyTest, FramingsGiveTheBodyInPiecesOfAnySize) {
  struct Case {
    const char* what;
    std::string reply;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"by length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello and more", 200, "hello"},
      {"to the close", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nall of it", 200, "all of it"},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
       "chunked\r\n\r\n5;ext=1\r\nhello\r\nA\r\n0123456789\r\n0\r\n\r\n",
       200, "hello0123456789"},
      {"chunked with trailers",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\nContent-Length: 99\r\n\r\n3\r\nabc\r\n0\r\nX-T: "
       "1\r\n\r\n",
       200, "abc"},
      {"bare line feeds", "HTTP/1.1 404 Not Found\nContent-Length: 3\n\nnot", 404, "not"},
      {"no reason", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", 200, "ok"},
      {"an interim reply first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200, "ok"},
      {"eight interim replies first", Interim(8) + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200,
       "ok"},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
      {"empty by length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200, ""},
  };
  for (const Case& c : cases) {
    // Every reply is fed one byte at a time, three at a time, and whole. The result must not
    // depend on where the pieces split.
    for (std::size_t piece : {std::size_t(1), std::size_t(3), c.reply.size()}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      Outcome outcome = Read(c.reply, piece);
      EXPECT_EQ(outcome.failure, Failure::None);
      EXPECT_TRUE(outcome.done);
      EXPECT_EQ(outcome.status, c.status);
      EXPECT_EQ(outcome.body, c.body);
    }
  }
}

// The length is known, so the reply is done without Finish. Header names match without regard to
// case, values lose their surrounding blanks, and a missing header reads as empty.
TEST(HttpReplyTest, HeadersAndLengthAreTold) {
  HttpReplyReader reader(100);
  std::string body;
  reader.Feed("HTTP/1.1 302 Found\r\nLOCATION:  /moved.tst \r\nContent-Length: 0\r\n\r\n", &body);
  EXPECT_TRUE(reader.Done());
  EXPECT_EQ(reader.Header("location"), "/moved.tst");
  EXPECT_EQ(reader.Header("X-None"), "");
  ASSERT_TRUE(reader.Length().has_value());
  EXPECT_EQ(*reader.Length(), 0u);
}

TEST(HttpReplyTest, RefusedReplies) {
  struct Case {
    const char* what;
    std::string reply;
    Failure failure;
  };
  // A single header line of 70 KiB makes the head too long. So do 300 short headers, by their
  // count.
  std::string longHeader = "HTTP/1.1 200 OK\r\nX-Long: " + std::string(70 * 1024, 'x') + "\r\n\r\n";
  std::string manyHeaders = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 300; ++i) manyHeaders += "X-" + std::to_string(i) + ": 1\r\n";
  // Each case must end in its failure with the reader not done, whether fed 7 bytes at a time or
  // all at once. Nine interim replies are refused where eight were accepted, and a chunk size of
  // hex 3E9, that is 1001, is over the limit of 1000.
  const Case cases[] = {
      {"no status line", "hello world\r\n\r\n", Failure::NoStatusLine},
      {"another protocol", "HTTP/2 200 OK\r\n\r\n", Failure::NoStatusLine},
      {"a short status", "HTTP/1.1 20 OK\r\n\r\n", Failure::NoStatusLine},
      {"a status run on", "HTTP/1.1 2000 OK\r\n\r\n", Failure::NoStatusLine},
      {"an empty first line", "\r\nHTTP/1.1 200 OK\r\n\r\n", Failure::NoStatusLine},
      {"nine interim replies", Interim(9) + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       Failure::BadHead},
      {"a header without colon", "HTTP/1.1 200 OK\r\nBroken\r\n\r\n", Failure::BadHead},
      {"a folded header", "HTTP/1.1 200 OK\r\nA: 1\r\n  more\r\n\r\n", Failure::BadHead},
      {"a space in a name", "HTTP/1.1 200 OK\r\nBad Name: 1\r\n\r\n", Failure::BadHead},
      {"a head too long", longHeader, Failure::HeadTooLong},
      {"too many headers", manyHeaders + "\r\n", Failure::HeadTooLong},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       Failure::BadLength},
      {"a signed length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", Failure::BadLength},
      {"a huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
       Failure::BadLength},
      {"a coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", Failure::UnsupportedCoding},
      {"a bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", Failure::BadChunk},
      {"a chunk without its end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\naXY\r\n",
       Failure::BadChunk},
      {"a length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n", Failure::TooLarge},
      {"a chunk over the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3E9\r\n",
       Failure::TooLarge},
      {"a body to the close over the limit", "HTTP/1.1 200 OK\r\n\r\n" + std::string(1001, 'b'),
       Failure::TooLarge},
      {"cut short by length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", Failure::CutShort},
      {"cut short in the head", "HTTP/1.1 200 OK\r\nContent-Len", Failure::CutShort},
      {"no last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
       Failure::CutShort},
      {"nothing at all", "", Failure::CutShort},
  };
  for (const Case& c : cases) {
    // The larger piece size is at least 1, so the step of the feeding loop is never zero.
    for (std::size_t piece : {std::size_t(7), std::max<std::size_t>(c.reply.size(), 1)}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      Outcome outcome = Read(c.reply, piece);
      EXPECT_EQ(outcome.failure, c.failure);
      EXPECT_FALSE(outcome.done);
      // Even when a failure comes partway through, the body must never grow past the limit.
      EXPECT_LE(outcome.body.size(), 1000u) << "the body never passes the limit";
    }
  }
}

// Once the first line fails, later data and Finish change nothing. The failure stays and no body
// is given out.
TEST(HttpReplyTest, AFailureIsFinal) {
  HttpReplyReader reader(100);
  std::string body;
  reader.Feed("garbage\r\n", &body);
  reader.Feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", &body);
  reader.Finish();
  EXPECT_EQ(reader.GetFailure(), Failure::NoStatusLine);
  EXPECT_EQ(body, "");
}

}  // namespace
}  // namespace npoveq::com
