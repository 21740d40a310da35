// Result submission: the scores of a finished test turned into a post with
// a packed copy of the test, optionally signed, sent with retries that the
// student confirms.
#include <strings.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/MessageBoxes.h"
#include "shell/BrowserFunctions.h"
#include "shell/DataBuffer.h"
#include "shell/DeliveryHooks.h"
#include "shell/HttpConnection.h"
#include "shell/PageParameters.h"
#include "shell/PluginHostWindow.h"
#include "shell/PluginInstance.h"
#include "shell/PostForm.h"
#include "shell/ResultFields.h"
#include "shell/ResultSigner.h"
#include "toolkit/Widget.h"

namespace npoveq::shell {
namespace {

constexpr char kResponseBufferName[] = "pushbutton_data";
constexpr std::int32_t kDefaultRetries = 3;
constexpr std::int32_t kMostRetries = 99;
// A budget of "no retry": one attempt and the plain error box.
constexpr std::int32_t kNoRetry = -2;
constexpr std::uint32_t kRetryWaitMilliseconds = 5000;

constexpr char kSentText[] = "Results sent successfully.";
constexpr char kFailedHeading[] = "Warning!  Sending of results failed.";
constexpr char kRetryText[] =
    "An error occurred when trying to send your results.  Click Retry to submit your results again.  If "
    "the problem persists, notify the system administrator at your location.";
constexpr char kRetryStatusText[] =
    "An error occurred when trying to send your results.  Click Retry to submit your results again.  If "
    "the problem persists, notify the system administrator at your location.\n\n%s";
constexpr char kTooManyHeading[] = "Warning!  Sending of results failed too many times.";
constexpr char kTooManyText[] =
    "An error occurred when trying to send your results.\n\nDo you want to print the test summary?";
constexpr char kFailedText[] =
    "An error occurred when trying to send your results.  If the problem persists, notify the system "
    "administrator at your location.";
constexpr char kFailedStatusText[] =
    "An error occurred when trying to send your results.  If the problem persists, notify the system "
    "administrator at your location.\n\n%s";

// How one attempt ended.
enum class Attempt { Sent, Failed, FailedWithStatus, NoMemory };

// Only the host part names the machine to connect to; a path after it
// ("host/dir") belongs to the request.
std::string HostPart(const std::string& machine) { return machine.substr(0, machine.find('/')); }

// A new connection by the address and port rule, the proxy settings read
// afresh.
std::unique_ptr<HttpConnection> Connect(PluginInstance* instance, const std::string& machine,
                                        const char* portText) {
  std::string proxyHost = ProxyHost();
  std::string host = proxyHost.empty() ? HostPart(machine) : proxyHost;
  std::int32_t port =
      (*portText == '\0' || ProxyEnabled()) ? ProxyPort() : instance->Parameters()->GetInt("target_port", 0);
  return std::make_unique<HttpConnection>(instance->StreamRouter(), instance, kResponseBufferName,
                                          host.c_str(), port);
}

// The server's verdict on a socket post, from the response buffer; the
// status line is left in statusLine when there is one.
Attempt JudgeResponse(PluginInstance* instance, std::string& statusLine) {
  DataBuffer* response =
      instance->DataBuffers() != nullptr ? instance->DataBuffers()->Find(kResponseBufferName) : nullptr;
  // No response at all (the server closed without answering) is no proof
  // that the results arrived.
  if (response == nullptr || response->Size() <= 0) return Attempt::Failed;
  auto* copy = static_cast<char*>(NPN_MemAlloc(static_cast<uint32>(response->Size()) + 1));
  if (copy == nullptr) return Attempt::NoMemory;
  std::int32_t read = response->Read(copy, response->Size(), 0);
  copy[read > 0 ? read : 0] = '\0';
  Attempt verdict = Attempt::Sent;
  if (copy[0] == '\0') {
    verdict = Attempt::Failed;
  } else if (!HttpIsOk(copy) || std::strchr(copy, '\n') == nullptr) {
    // A status line cut off by an early close is no answer either.
    statusLine = HttpStatusLine(copy);
    verdict = Attempt::FailedWithStatus;
  }
  NPN_MemFree(copy);
  return verdict;
}

// The scores page printed after a post that failed for good.
void PrintSummary(PluginInstance* instance) {
  PrintTestSummaryHook print = GetPrintTestSummaryHook();
  // Only the delivery's window has a scores page to print.
  if (print == nullptr) return;
  print(instance->Window() != nullptr ? instance->Window()->ToolkitWindow() : nullptr);
}

void ShowSent(PluginInstance* instance) {
  if (instance->Window() != nullptr)
    instance->Window()->ReportError("%s", kSentText);
  else
    ReportError("%s", kSentText);
}

}  // namespace

bool PluginInstance::SendResults(const ResultValues& values) {
  // The retry wait keeps dispatching events; a second submission started
  // from one of them would post the results twice.
  if (sendingResults) return false;
  PageParameters* parameters = Parameters();
  if (parameters == nullptr) return false;
  std::int32_t budget = parameters->GetInt("serverretry", kDefaultRetries);
  if (budget > kMostRetries) budget = kMostRetries;
  if (budget <= 0) budget = kNoRetry;
  DataBuffer* test = DataBuffers() != nullptr ? DataBuffers()->Find("test_data") : nullptr;
  if (test == nullptr) return false;
  std::string machine = ResultServerHost(parameters);
  if (machine.empty()) return false;
  std::string portText = parameters->Get("target_port");
  std::string secure = parameters->Get("secure");
  bool plain = secure.empty() || strcasecmp(secure.c_str(), "no") == 0;

  sendingResults = true;
  std::vector<std::unique_ptr<HttpConnection>> connections;
  connections.push_back(Connect(this, machine, portText.c_str()));
  PostForm form(this, connections.back().get());

  std::unique_ptr<DataBuffer> packed(new DataBuffer(*test));
  packed->Compress();
  if (plain) {
    SetPlainResultFields(form, values, parameters->Root());
  } else {
    std::unique_ptr<PostParameter> chain(PostForm::ParameterList(parameters->Root()));
    std::string message = SignedResultMessage(values, chain.get());
    chain.reset();
    const char* signature = SignResultText(message.c_str(), 0);
    std::string messageSignature = signature != nullptr ? signature : "";
    // The signature covers the file exactly as it is sent.
    packed->CloseFile();
    signature = packed->FilePath() != nullptr ? SignResultText(packed->FilePath(), 1) : nullptr;
    std::string testSignature = signature != nullptr ? signature : "";
    packed->ReopenFile();
    SetSignedResultFields(form, message, messageSignature.empty() ? nullptr : messageSignature.c_str(),
                          testSignature.empty() ? nullptr : testSignature.c_str());
  }
  form.AddAttachment("TEST", packed.get());

  for (;;) {
    std::string statusLine;
    Attempt attempt = Attempt::Failed;
    if (form.Send()) {
      switch (form.LastMedium()) {
        case PostForm::SentBy::File:
          attempt = Attempt::Sent;
          break;
        case PostForm::SentBy::Socket:
          attempt = JudgeResponse(this, statusLine);
          break;
        case PostForm::SentBy::Nothing:
          // No "src" or "target": the results went nowhere.
          attempt = Attempt::Failed;
          break;
      }
    }
    if (attempt == Attempt::Sent) {
      ShowSent(this);
      break;
    }
    if (attempt != Attempt::NoMemory) {
      bool withStatus = attempt == Attempt::FailedWithStatus;
      if (budget > 0) {
        bool retry = withStatus ? AskRetry(true, kFailedHeading, kRetryStatusText, statusLine.c_str())
                                : AskRetry(true, kFailedHeading, "%s", kRetryText);
        if (!retry) break;
        toolkit::WaitModal(kRetryWaitMilliseconds);
        connections.push_back(Connect(this, machine, portText.c_str()));
        form.SetConnection(connections.back().get());
      } else if (budget == 0) {
        if (AskRetry(false, kTooManyHeading, "%s", kTooManyText)) PrintSummary(this);
        break;
      } else if (withStatus) {
        ReportErrorWithHeading(kFailedHeading, kFailedStatusText, statusLine.c_str());
      } else {
        ReportErrorWithHeading(kFailedHeading, "%s", kFailedText);
      }
    }
    if (--budget < 0) break;
  }
  packed->Discard();
  sendingResults = false;
  return true;
}

}  // namespace npoveq::shell
