// The test post and its status texts.
#include "shell/TestPost.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

#include "NetRequestText.h"
#include "shell/BrowserPeer.h"
#include "shell/DataBuffer.h"
#include "shell/HttpConnection.h"
#include "shell/PageParameters.h"
#include "shell/PluginInstance.h"

namespace npoveq::shell {
namespace {

constexpr std::size_t kStatusSize = 512;
constexpr char kResponseBufferName[] = "pushbutton_data";
constexpr char kNoTarget[] = "POST: No Target Specified for test.";
constexpr char kHidden[] = "POST: Not valid using Hidden Tag.";

// The area is static, so the pointer TestPost returns stays valid after the call, but each
// SetStatus overwrites the text of the previous one.
char* StatusArea() {
  static char area[kStatusSize];
  return area;
}

// vsnprintf cuts a text too long for the area, a long proxy host included.
__attribute__((format(printf, 1, 2))) void SetStatus(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(StatusArea(), kStatusSize, format, arguments);
  va_end(arguments);
}

// "/" between host and target unless the target brings its own.
std::string HostAndTarget(const std::string& machine, const std::string& target) {
  // With machine "host", both target "t.cgi" and "/t.cgi" give "host/t.cgi"; an empty target gives
  // "host/".
  return machine + (target.starts_with('/') ? "" : "/") + target;
}

}  // namespace

const char* TestPost(PluginInstance* instance) {
  // Without an instance or parameters nothing is set, so the area keeps the previous status text,
  // or is empty before any call.
  if (instance == nullptr || instance->Parameters() == nullptr) return StatusArea();
  const PageParameters& parameters = *instance->Parameters();
  std::string target = parameters.Get("target");
  std::string machine = parameters.Get("target_machine");
  const char* portText = parameters.Get("target_port");

  if (strcasecmp(parameters.Get("hidden"), "true") == 0) {
    if (machine.empty()) {
      SetStatus("%s", kNoTarget);
      return StatusArea();
    }
    std::string url = "http://" + HostAndTarget(machine, target) + "?" + kTestPostBody;
    if (BrowserPeer* peer = instance->Peer())
      peer->GetURL(PercentEncodeRequestTarget(StripLineBreaks(url)).c_str(), nullptr, nullptr);
    SetStatus("%s", kHidden);
    return StatusArea();
  }

  if (machine.empty()) {
    SetStatus("%s", kNoTarget);
    return StatusArea();
  }
  // A non-empty proxy host means the connection goes to the proxy, not to target_machine.
  std::string proxyHost = ProxyHost();
  bool viaProxy = !proxyHost.empty();
  // Through a proxy the request names the whole address; "/" is put between
  // host and target as in a result post, so the test reaches what the post
  // would.
  std::string requestTarget = viaProxy ? "http://" + HostAndTarget(machine, target) : target;
  // The proxy port is used when target_port is empty or a proxy is enabled; otherwise target_port
  // is read as a number, with 0 if it cannot be read.
  std::int32_t port =
      (*portText == '\0' || ProxyEnabled()) ? ProxyPort() : parameters.GetInt("target_port", 0);
  // Kept only for the status texts below.
  long proxyPort = ProxyPort();

  // The reply is routed through the instance's stream router into the buffer named
  // pushbutton_data, which is where the result is looked up below; the unique_ptr frees the
  // connection on every return.
  auto connection = std::make_unique<HttpConnection>(instance->StreamRouter(), instance, kResponseBufferName,
                                                     viaProxy ? proxyHost.c_str() : machine.c_str(), port);
  bool sent = false;
  // Connect returns 0 on success; on any other value nothing is sent and sent stays false.
  if (connection->Connect() == 0) {
    std::string body = kTestPostBody;
    // Line breaks are stripped from the target and the machine so each value stays within its own
    // request or header line; Content-length counts the body's bytes.
    std::string request = "POST " + PercentEncodeRequestTarget(StripLineBreaks(requestTarget)) +
                          " HTTP/1.0\r\n" + "Host: " + StripLineBreaks(machine) + "\r\n" +
                          "User-Agent: " + UserAgentText() + "\r\n" +
                          "Content-Type: application/x-www-form-urlencoded\r\n" +
                          "Content-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // The post counts as sent only when Send reports more than zero bytes.
    sent = connection->Send(request.data(), static_cast<std::int32_t>(request.size())) > 0;
  }
  // The code of the step that failed; the closing calls below would
  // replace it with "not connected".
  std::int32_t failure = connection->LastError();
  // The response is received and the connection closed whether or not the post was sent, before
  // the status is chosen.
  connection->ReceiveResponse();
  connection->Close();

  // The saved code from the failed step is reported, with the proxy host and port when the post
  // went through a proxy.
  if (!sent) {
    if (viaProxy)
      SetStatus("Failed: %d Proxy: %s Port: %ld", failure, proxyHost.c_str(), proxyPort);
    else
      SetStatus("Failed: %d", failure);
    return StatusArea();
  }
  DataBuffer* response =
      instance->DataBuffers() != nullptr ? instance->DataBuffers()->Find(kResponseBufferName) : nullptr;
  // No buffer under that name means no reply arrived.
  if (response == nullptr) {
    SetStatus("Successful no response. Proxy: %s, Port: %ld", proxyHost.c_str(), proxyPort);
    return StatusArea();
  }
  // An empty response, or one that cannot be read whole, leaves the area holding its previous
  // text.
  if (response->Size() <= 0) return StatusArea();
  std::string text(static_cast<std::size_t>(response->Size()), '\0');
  if (response->Read(text.data(), response->Size(), 0) != response->Size()) return StatusArea();
  // The text is cut at its first NUL, so its length matches what the C-string checks below see.
  text.resize(std::char_traits<char>::length(text.c_str()));
  // HttpIsOk decides success; any other reply reports the status code parsed from the response.
  if (HttpIsOk(text.c_str())) {
    if (viaProxy)
      SetStatus("Successful. Proxy: %s, Port: %ld", proxyHost.c_str(), proxyPort);
    else
      SetStatus("Successful.");
    return StatusArea();
  }
  if (viaProxy)
    SetStatus("Failed. Response Code: %d Proxy: %s, Port: %ld", HttpStatusCode(text.c_str()),
              proxyHost.c_str(), proxyPort);
  else
    SetStatus("Failed. Response Code: %d", HttpStatusCode(text.c_str()));
  return StatusArea();
}

}  // namespace npoveq::shell
