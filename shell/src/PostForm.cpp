// The post form: fields, attachments, the page-parameter chain and the two
// media that carry a result post.
#include "shell/PostForm.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "NetRequestText.h"
#include "base/MessageBoxes.h"
#include "shell/BrowserFunctions.h"
#include "shell/DataBuffer.h"
#include "shell/HttpConnection.h"
#include "shell/NetSettings.h"
#include "shell/PageParameters.h"
#include "shell/PluginHostWindow.h"
#include "shell/PluginInstance.h"

namespace npoveq::shell {
namespace {

// Bytes moved per read-and-write round: 8192 for the file medium and 128 for the socket, so a
// 1000-byte attachment takes eight socket sends.
constexpr std::int32_t kFilePieceSize = 8192;
constexpr std::int32_t kSocketPieceSize = 128;
constexpr char kNoTargetMachine[] = "(No TARGET_MACHINE tag provided)";
constexpr char kOpenFailedFormat[] = "Unable to open file for output:\r\n%s";

// Returns an empty string when there is no instance or no parameter set; otherwise returns
// whatever Get returns for the name.
const char* Parameter(const PluginInstance* instance, const char* name) {
  if (instance == nullptr || instance->Parameters() == nullptr) return "";
  return instance->Parameters()->Get(name);
}

// Present, even with an empty value; Get cannot tell that from absent.
const PageParameter* FindParameter(const PluginInstance* instance, const char* lowerName) {
  // Returns null when any link from the instance to the parameter tree's root is missing; Find is
  // given the name already in lower case.
  if (instance == nullptr || instance->Parameters() == nullptr || instance->Parameters()->Root() == nullptr)
    return nullptr;
  return instance->Parameters()->Root()->Find(lowerName);
}

bool EndsWith(const std::string& text, const char* suffix) {
  std::size_t length = std::strlen(suffix);
  // The size test comes first so the subtraction cannot wrap: "a.txt" compares from offset 1,
  // while "txt" is rejected outright.
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// A "target" of the file medium names a file directly in the result
// directory: no directory part, no drive, no "." or "..", no control bytes.
bool IsPlainResultFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    // Rejects both platforms' separators and the drive colon, as well as C0 control bytes and DEL;
    // bytes of 0x80 and above pass.
    if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

bool WriteAll(std::FILE* file, const char* bytes, std::size_t length) {
  // True only when fwrite took every byte; a short count counts as a failed write.
  return std::fwrite(bytes, 1, length, file) == length;
}

// A new result file of this name in the result directory (made private
// first), or null. An old file of the name is removed, not followed, and
// the new one is created exclusively, so a link planted under the name
// cannot redirect the write.
std::FILE* CreateResultFile(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path directory = ResultDirectory();
  // Errors from these filesystem calls go into error and are not checked; a failure shows up later
  // when fopen returns null.
  fs::create_directories(directory, error);
  // The directory gets owner-only access, replacing whatever mode it had.
  fs::permissions(directory, fs::perms::owner_all, fs::perm_options::replace, error);
  fs::path path = directory / name;
  // symlink_status does not follow links, so only a real directory under the name ends the call
  // with null instead of being removed.
  if (fs::is_directory(fs::symlink_status(path, error))) return nullptr;
  fs::remove(path, error);
  // The "x" makes fopen fail if something has taken the name again since the remove, rather than
  // opening it.
  std::FILE* file = std::fopen(path.c_str(), "wbx");
  if (file != nullptr)
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
  return file;
}

// Frees a block of browser memory on every way out.
class BrowserBlock {
 public:
  // The block is null when the browser refuses the allocation, so every caller checks Get before
  // using it.
  explicit BrowserBlock(std::int32_t size)
      : block(static_cast<char*>(NPN_MemAlloc(static_cast<uint32>(size)))) {}
  ~BrowserBlock() { NPN_MemFree(block); }
  BrowserBlock(const BrowserBlock&) = delete;
  BrowserBlock& operator=(const BrowserBlock&) = delete;
  char* Get() const { return block; }

 private:
  char* block;
};

// The host the submission connected to.
std::string ResultHost(const PluginInstance* instance) {
  return ResultServerHost(instance != nullptr ? instance->Parameters() : nullptr);
}

}  // namespace

std::string ResultServerHost(const PageParameters* parameters) {
  if (parameters == nullptr) return {};
  // The underscored spelling wins; "targetmachine" is read only when "target_machine" is empty or
  // absent.
  std::string host = parameters->Get("target_machine");
  return host.empty() ? parameters->Get("targetmachine") : host;
}

PostField::PostField(char* name, char* value)
    : name(name), value(value), length(static_cast<std::uint32_t>(std::strlen(name) + std::strlen(value))) {}

PostField::~PostField() {
  NPN_MemFree(name);
  NPN_MemFree(value);
  NPN_MemFree(headerLine);
}

// The header line is rebuilt on every call and the previous one freed, so a returned pointer lasts
// only until the next call or the field's destruction.
const char* PostField::HeaderLine() {
  NPN_MemFree(headerLine);
  headerLine = nullptr;
  if (name == nullptr || *name == '\0') return nullptr;
  // Name CORRECT with value 7 gives "x-CORRECT: 7"; line breaks are stripped so a name or value
  // cannot start a header of its own.
  std::string line = "x-" + StripLineBreaks(name) + ": " + StripLineBreaks(value);
  headerLine = CopyToBrowserMemory(line.c_str(), line.size());
  return headerLine;
}

// A case-sensitive linear search from this node forward along next; nodes before this one are not
// visited.
PostField* PostField::Find(const char* fieldName) {
  for (PostField* field = this; field != nullptr; field = field->next) {
    if (std::strcmp(field->name, fieldName) == 0) return field;
  }
  return nullptr;
}

PostAttachment::PostAttachment(char* name, DataBuffer* data) : name(name), data(data) {}

// Only the name is owned; the data buffer is left to whoever created it.
PostAttachment::~PostAttachment() { NPN_MemFree(name); }

PostAttachment* PostAttachment::Find(const char* attachmentName) {
  for (PostAttachment* attachment = this; attachment != nullptr; attachment = attachment->next) {
    if (std::strcmp(attachment->name, attachmentName) == 0) return attachment;
  }
  return nullptr;
}

PostParameter::PostParameter(char* name, char* value) : name(name), value(value) {}

// Deleting any one node of a chain frees the whole chain in both directions, so a chain must be
// deleted through exactly one of its nodes.
PostParameter::~PostParameter() {
  NPN_MemFree(name);
  NPN_MemFree(value);
  // The neighbours go with their links to us cut first, so each of them
  // frees only itself and a long chain needs no deep recursion.
  for (PostParameter* node = next; node != nullptr;) {
    PostParameter* after = node->next;
    node->next = node->previous = nullptr;
    delete node;
    node = after;
  }
  for (PostParameter* node = previous; node != nullptr;) {
    PostParameter* before = node->previous;
    node->next = node->previous = nullptr;
    delete node;
    node = before;
  }
}

// Walks to this chain's tail and to the other chain's head first, so either argument may be any
// node of its chain.
void PostParameter::Append(PostParameter* chain) {
  if (chain == nullptr) return;
  PostParameter* last = this;
  while (last->next != nullptr) last = last->next;
  while (chain->previous != nullptr) chain = chain->previous;
  last->next = chain;
  chain->previous = last;
}

PostForm::PostForm(PluginInstance* instance, HttpConnection* connection)
    : connection(connection), instance(instance) {}

// The form owns its fields, attachment records and parameter chain, but not the connection or the
// attachments' data.
PostForm::~PostForm() {
  for (PostField* field = fields; field != nullptr;) {
    PostField* next = field->next;
    delete field;
    field = next;
  }
  for (PostAttachment* attachment = attachments; attachment != nullptr;) {
    PostAttachment* next = attachment->next;
    delete attachment;
    attachment = next;
  }
  delete parameterChain;
}

PostField* PostForm::SetField(const char* name, const char* value) {
  if (name == nullptr) return nullptr;
  // The first value wins: if the name is already present, the existing field is returned unchanged
  // and the new value is ignored.
  if (fields != nullptr) {
    if (PostField* existing = fields->Find(name)) return existing;
  }
  char* nameCopy = CopyToBrowserMemory(name);
  char* valueCopy = CopyToBrowserMemory(value != nullptr ? value : "");
  // If either copy fails, neither is kept and the caller gets null.
  if (nameCopy == nullptr || valueCopy == nullptr) {
    NPN_MemFree(nameCopy);
    NPN_MemFree(valueCopy);
    return nullptr;
  }
  auto* field = new PostField(nameCopy, valueCopy);
  // New fields go to the front, so the list runs in reverse order of setting.
  field->next = fields;
  if (fields != nullptr) fields->previous = field;
  fields = field;
  return field;
}

void PostForm::AddAttachment(const char* name, DataBuffer* data) {
  if (name == nullptr) return;
  // A duplicate attachment name is dropped silently, so the first data given under a name stays.
  if (attachments != nullptr && attachments->Find(name) != nullptr) return;
  char* nameCopy = CopyToBrowserMemory(name);
  if (nameCopy == nullptr) return;
  auto* attachment = new PostAttachment(nameCopy, data);
  attachment->next = attachments;
  if (attachments != nullptr) attachments->previous = attachment;
  attachments = attachment;
}

PostParameter* PostForm::ParameterList(PageParameter* node) {
  // A node, then all of its right subtree, then all of its left subtree:
  // a walk with an explicit stack, so a degenerate tree cannot exhaust the
  // call stack.
  PostParameter* front = nullptr;
  PostParameter* last = nullptr;
  std::vector<PageParameter*> pending;
  if (node != nullptr) pending.push_back(node);
  while (!pending.empty()) {
    PageParameter* current = pending.back();
    pending.pop_back();
    char* name = CopyToBrowserMemory(current->Name());
    char* value = CopyToBrowserMemory(current->Value());
    // A node whose name or value cannot be copied is left out of the chain, but its children are
    // still walked.
    if (name != nullptr && value != nullptr) {
      auto* copy = new PostParameter(name, value);
      // last is always the chain's tail, so Append links the new node directly after it.
      if (last != nullptr)
        last->Append(copy);
      else
        front = copy;
      last = copy;
    } else {
      NPN_MemFree(name);
      NPN_MemFree(value);
    }
    // Left is pushed before right so that right pops first: a root R with children L and Q yields
    // R, Q, L.
    if (current->Left() != nullptr) pending.push_back(current->Left());
    if (current->Right() != nullptr) pending.push_back(current->Right());
  }
  return front;
}

void PostForm::AddPageParameters(PageParameter* root) {
  // Any earlier chain is freed first; because SetField keeps first values, a page parameter named
  // like a field already set does not change that field.
  delete parameterChain;
  parameterChain = ParameterList(root);
  for (PostParameter* node = parameterChain; node != nullptr; node = node->Next())
    SetField(node->Name(), node->Value());
}

// Builds an HTTP/1.0 head with a request line, Host, User-Agent, Content-Type, the summed
// attachment length, one x- header per field, and a closing blank line.
std::string PostForm::RequestHead(Medium medium) const {
  std::string target = Parameter(instance, "target");
  std::string hostText = ResultHost(instance);
  std::string requestTarget;
  if (medium == Medium::File) {
    // For a file, an absent target_machine is marked in the Host line, but one that is present and
    // empty leaves Host empty.
    if (hostText.empty() && FindParameter(instance, "target_machine") == nullptr) hostText = kNoTargetMachine;
    requestTarget = target;
  } else {
    // Without a host the socket medium gets no head at all, so an empty string is returned.
    if (hostText.empty()) return {};
    std::string portText;
    // An explicit target_port, even an empty one, overrides the default of 80 that applies when a
    // proxy is on; an empty one adds no port.
    if (const PageParameter* port = FindParameter(instance, "target_port"))
      portText = port->Value();
    else if (ProxyEnabled())
      portText = "80";
    if (!portText.empty()) {
      std::size_t slash = hostText.find('/');
      // The port goes between the host and any path: "host/cgi" with port 8080 becomes
      // "host:8080/cgi".
      hostText.insert(slash == std::string::npos ? hostText.size() : slash, ":" + portText);
    }
    requestTarget = "http://" + hostText + (target.starts_with('/') ? "" : "/") + target;
  }
  std::int64_t contentLength = 0;
  for (PostAttachment* attachment = attachments; attachment != nullptr; attachment = attachment->next) {
    // The length counts attachment bytes only, since the fields travel as headers and not in the
    // body.
    if (attachment->data != nullptr) contentLength += attachment->data->Size();
  }
  std::string head = "POST " + PercentEncodeRequestTarget(StripLineBreaks(requestTarget)) + " HTTP/1.0\r\n";
  head += "Host: " + StripLineBreaks(hostText) + "\r\n";
  head += std::string("User-Agent: ") + UserAgentText() + "\r\n";
  head += "Content-Type: application/x-tst-file\r\n";
  head += "Content-length: " + std::to_string(contentLength) + "\r\n";
  for (PostField* field = fields; field != nullptr; field = field->next) {
    if (const char* line = field->HeaderLine()) head += std::string(line) + "\r\n";
  }
  head += "\r\n";
  return head;
}

// Each piece adds its share to the running percent, so 128 of 1000 bytes adds 12.8; the value
// shown is capped at 100, and progress keeps its truncated integer.
void PostForm::AdvanceProgress(std::int64_t bytes, std::int64_t total, double& percent) {
  if (total <= 0) return;
  percent += 100.0 * static_cast<double>(bytes) / static_cast<double>(total);
  double shown = percent > 100.0 ? 100.0 : percent;
  progress = static_cast<std::int32_t>(shown);
  if (instance != nullptr && instance->Window() != nullptr) instance->Window()->SetSendingProgress(shown);
}

// Sending nothing when "src" or "target" is missing still returns true, with lastMedium left as
// Nothing so the caller can tell.
bool PostForm::Send() {
  progress = 0;
  lastMedium = SentBy::Nothing;
  std::string source = Parameter(instance, "src");
  std::string medium = Parameter(instance, "mediumtype");
  std::string target = Parameter(instance, "target");
  if (source.empty() || target.empty()) return true;
  // An explicit mediumtype picks the socket only for "cgi"; any other value writes a file.
  if (!medium.empty()) return medium == "cgi" ? PostOverSocket() : WriteToFile();
  // With no medium type, a target shorter than four characters cannot end in ".txt" and fails.
  if (target.size() < 4) return false;
  return EndsWith(target, ".txt") ? WriteToFile() : PostOverSocket();
}

bool PostForm::WriteToFile() {
  BrowserBlock area(kFilePieceSize);
  if (area.Get() == nullptr) return false;
  std::string target = Parameter(instance, "target");
  // Only a bare file name is tried; anything else produces the same error box as a failed create.
  std::FILE* file = IsPlainResultFileName(target) ? CreateResultFile(target) : nullptr;
  if (file == nullptr) {
    // The instance's window owns the box when there is one.
    if (instance != nullptr && instance->Window() != nullptr)
      instance->Window()->ReportError(kOpenFailedFormat, target.c_str());
    else
      ReportError(kOpenFailedFormat, target.c_str());
    return false;
  }
  // Set before any byte is written, so a later failure still reports the file medium.
  lastMedium = SentBy::File;
  std::string head = RequestHead(Medium::File);
  bool intact = WriteAll(file, head.data(), head.size());
  std::int64_t total = 0;
  for (PostAttachment* attachment = attachments; attachment != nullptr; attachment = attachment->next) {
    if (attachment->data != nullptr) total += attachment->data->Size();
  }
  double percent = 0;
  // Writing stops at the first failed read or write, but the file is still closed below.
  for (PostAttachment* attachment = attachments; intact && attachment != nullptr;
       attachment = attachment->next) {
    DataBuffer* data = attachment->data;
    if (data == nullptr) continue;
    for (std::int32_t offset = 0; intact && offset < data->Size();) {
      // The last piece is the remainder, so 20000 bytes go as 8192, 8192 and 3616.
      std::int32_t piece = std::min(kFilePieceSize, data->Size() - offset);
      intact = data->Read(area.Get(), piece, offset) == piece &&
               WriteAll(file, area.Get(), static_cast<std::size_t>(piece));
      offset += piece;
      AdvanceProgress(piece, total, percent);
    }
  }
  // A short or failed write must not pass for a written result.
  if (std::fclose(file) != 0) intact = false;
  return intact;
}

bool PostForm::PostOverSocket() {
  if (connection == nullptr) return false;
  BrowserBlock area(kSocketPieceSize);
  if (area.Get() == nullptr) return false;
  // A nonzero result from Connect ends the post before anything is sent and leaves lastMedium as
  // Nothing.
  if (connection->Connect() != 0) return false;
  // A missing host or target is checked only after connecting, so the connection is closed before
  // returning.
  if (ResultHost(instance).empty() || *Parameter(instance, "target") == '\0') {
    connection->Close();
    return false;
  }
  lastMedium = SentBy::Socket;
  std::string head = RequestHead(Medium::Socket);
  // A send that reports zero or fewer bytes aborts the post; every exit after Connect closes the
  // connection.
  if (connection->Send(head.data(), static_cast<std::int32_t>(head.size())) <= 0) {
    connection->Close();
    return false;
  }
  std::int64_t total = 0;
  for (PostAttachment* attachment = attachments; attachment != nullptr; attachment = attachment->next) {
    if (attachment->data != nullptr) total += attachment->data->Size();
  }
  double percent = 0;
  for (PostAttachment* attachment = attachments; attachment != nullptr; attachment = attachment->next) {
    DataBuffer* data = attachment->data;
    if (data == nullptr) continue;
    for (std::int32_t offset = 0; offset < data->Size();) {
      std::int32_t piece = std::min(kSocketPieceSize, data->Size() - offset);
      if (data->Read(area.Get(), piece, offset) != piece || connection->Send(area.Get(), piece) <= 0) {
        connection->Close();
        return false;
      }
      offset += piece;
      AdvanceProgress(piece, total, percent);
    }
  }
  // The server's verdict lands in the connection's response buffer; the
  // caller judges it.
  connection->ReceiveResponse();
  connection->Close();
  return true;
}

}  // namespace npoveq::shell
