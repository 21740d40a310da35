// Fuzz target: the bytes a server sends back, as the HTTP layer reads them.
// The first byte chooses where the reply is cut into two arrivals; the rest
// is the reply. Looks for crashes, out-of-bounds reads and hangs in the
// head judging of a GET, the interim-reply filter of a post, the status-line
// readers and the local-path decoding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "NetRequestText.h"
#include "shell/HttpConnection.h"

using namespace npoveq::shell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::size_t cut = data[0];
  std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
  if (cut > reply.size()) cut = reply.size();

  // A GET reply arriving in two pieces; an accepted head must point inside
  // what arrived.
  std::string received = reply.substr(0, cut);
  std::size_t bodyStart = 0;
  std::int64_t announced = 0;
  ReplyHead verdict = JudgeGetReplyHead(received, &bodyStart, &announced);
  if (verdict == ReplyHead::NeedMore) {
    received += reply.substr(cut);
    verdict = JudgeGetReplyHead(received, &bodyStart, &announced);
  }
  if (verdict == ReplyHead::Accepted && (bodyStart > received.size() || announced < 0)) __builtin_trap();

  // A post's response through the interim filter: never more bytes out than
  // in.
  InterimReplyFilter filter;
  std::string passed = filter.Take(reply.data(), cut);
  passed += filter.Take(reply.data() + cut, reply.size() - cut);
  passed += filter.Finish();
  if (passed.size() > reply.size()) __builtin_trap();

  std::string text = reply.c_str();  // as the response copy: up to the first zero
  HttpStatusCode(text.c_str());
  HttpIsOk(text.c_str());
  std::vector<char> line(text.begin(), text.end());
  line.push_back('\0');
  HttpStatusLine(line.data());
  FindTextNoCase(text.c_str(), "\r\nContent-length:", static_cast<std::int32_t>(cut));

  UrlToLocalPath("http://file:///C|/tests/", text.c_str());
  DecodeLocalPathText(reply);
  PercentEncodeRequestTarget(reply);
  return 0;
}
