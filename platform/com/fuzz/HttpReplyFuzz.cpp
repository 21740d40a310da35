// Fuzz target: the HTTP reply reader fed arbitrary bytes in pieces. The
// first byte chooses the piece size; the rest is the reply. The body handed
// out never passes the limit, and a reader that says it is done has not
// failed.
#include "HttpReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::uint64_t kLimit = 4096;
  std::size_t piece = std::size_t(data[0] % 64) + 1;
  std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);
  npoveq::com::HttpReplyReader reader(kLimit);
  std::string body;
  for (std::size_t at = 0; at < reply.size(); at += piece) reader.Feed(reply.substr(at, piece), &body);
  reader.Finish();
  if (body.size() > kLimit || reader.BodyBytes() != body.size()) std::abort();
  if (reader.Done() && reader.Failed()) std::abort();
  if (reader.Done() && reader.Length() && *reader.Length() != body.size() && reader.Status() != 204 &&
      reader.Status() != 304)
    std::abort();
  (void)reader.Header("Location");
  return 0;
}
