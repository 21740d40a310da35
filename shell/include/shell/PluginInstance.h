// The system's plug-in instance: one per embedded file, from NPP_New to
// NPP_Destroy. It owns the page parameters, the browser peer, the stream
// router and the named data buffers that receive the file, the status of
// its network transfers, the base URL and the window object, and decides
// when the document may be opened: once the file has arrived and the
// window has been shown.
#pragma once

#include <cstdint>

#include "shell/PluginInstanceBase.h"

namespace npoveq::shell {

class DataBuffer;
class DataBufferSet;
class NetStatus;
class PluginHostWindow;
class StreamRouter;
struct ResultValues;
class UnicodeString;

class PluginInstance : public PluginInstanceBase {
 public:
  /// Builds the base part, then a stream router, a data-buffer set with an
  /// empty root and a network status of code 0; any of them is left null
  /// when it cannot be allocated.
  PluginInstance(NPP instance, uint16 mode, PageParameters* parameters);

  /// Deletes, in order, the stream router, the data-buffer set with every
  /// buffer, the status, the base URL, then the base part.
  ~PluginInstance() override;

  NPError Destroy(NPSavedData** save) override;

  /// Lowers the outstanding notifying requests; at zero, StartDocument.
  void URLNotify(const char* url, NPReason reason, void* notifyData) override;

  /// A PluginStream bound to this instance and its router, or null.
  PluginStreamBase* NewStream(NPMIMEType type, NPStream* stream, NPBool seekable, uint16 streamType) override;

  /// The delivery's test window (through its factory hook), or a plain
  /// PluginHostWindow without one; kept also as the instance's window.
  PluginWindow* CreateWindowObject() override;

  /// The window draws itself scaled into the record's printer context.
  void PrintEmbedded(NPEmbedPrint* print) override;

  shell::StreamRouter* StreamRouter() const { return router; }

  /// The root buffer of the instance's buffer set, or null.
  DataBuffer* DataBuffers() const;

  /// The window object; null before the first SetWindow.
  PluginHostWindow* Window() const { return window; }

  NetStatus* Status() const { return status; }

  void SetDocumentReceived(bool flag) { documentReceived = flag ? 1 : 0; }
  bool IsDocumentReceived() const { return documentReceived != 0; }
  void SetShown(bool flag) { shown = flag ? 1 : 0; }
  bool IsShown() const { return shown != 0; }

  /// Asks the window object to open the document; false without one.
  bool StartDocument();

  /// Base URL = text, with "http://" put in front when the text does not
  /// contain it (in any case). Left without a base URL when out of memory.
  void SetServerUrl(const char* text);

  /// Base URL = path up to and including its last "/" or "\"; the empty
  /// text when it has neither.
  void SetBaseFromPath(const char* path);

  /// The base URL (browser memory, owned), or null.
  const char* BaseUrl() const { return baseUrl; }

  /// One test post for this instance; the process-wide status text (see
  /// TestPost.h).
  const char* TestPost();

  /// Posts the results of a finished test (ResultFields.h) with a packed
  /// copy of "test_data" as the attachment "TEST", signed unless the page
  /// parameter "secure" is empty or "no" in any case. The server's answer
  /// is judged by its status line: only a 200 response or a written result
  /// file count as sent ("Results sent successfully."); any other outcome
  /// offers a retry after 5 seconds, up to "serverretry" times (default 3,
  /// at most 99; 0 or less: one attempt and a plain error box), and then
  /// offers to print the test summary. False, with nothing shown or sent,
  /// without "test_data", without "target_machine" and "targetmachine",
  /// or while another submission of this instance is running (its retry
  /// wait dispatches events); else true, sent or not.
  bool SendResults(const ResultValues& values);
  bool IsSendingResults() const { return sendingResults; }

  /// Fills host with the proxy host and gives it back (see HttpConnection.h).
  UnicodeString& ProxyHost(UnicodeString& host) const;

  /// Fills text with the user-agent text and gives it back.
  UnicodeString& UserAgentText(UnicodeString& text) const;

  /// Raised and lowered by the window procedure around each message.
  std::int32_t MessageDepth() const { return messageDepth; }
  void EnterMessage() { ++messageDepth; }
  void LeaveMessage() { --messageDepth; }

  /// Notifying requests issued and not yet completed.
  std::int32_t OutstandingNotifies() const { return outstandingNotifies; }
  void NoteNotifyingRequest() { ++outstandingNotifies; }

 private:
  void ReplaceBaseUrl(char* text);

  std::int32_t messageDepth = 0;
  char* baseUrl = nullptr;
  std::int32_t outstandingNotifies = 0;
  shell::StreamRouter* router = nullptr;
  DataBufferSet* dataBuffers = nullptr;
  NetStatus* status = nullptr;
  PluginHostWindow* window = nullptr;
  std::uint8_t documentReceived = 0;
  std::uint8_t shown = 0;
  bool sendingResults = false;
};

/// A new instance in browser memory for the record (which then holds it in
/// pdata), owning parameters; null when browser memory is exhausted (the
/// caller keeps parameters then). Saved data is ignored.
PluginInstance* CreatePluginInstance(NPP instance, uint16 mode, PageParameters* parameters,
                                     NPSavedData* saved);

}  // namespace npoveq::shell
