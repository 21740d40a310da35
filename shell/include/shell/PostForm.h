// What one result post carries: named text fields, named attachments whose
// bytes form the body, and (on request) every page parameter as a field.
// Send chooses the medium from the page parameters and either posts the
// request over an HttpConnection or writes the very same request bytes into
// a result file.
//
// The request head, each line ending in CR LF:
//   POST <request target> HTTP/1.0
//   Host: <host text>
//   User-Agent: OVEQ Plugin Win 7.4
//   Content-Type: application/x-tst-file
//   Content-length: <sum of the attachment sizes>
//   x-<name>: <value>        one per field, the field added last first
//   <empty line>
// then the bytes of every attachment, the one added last first.
//
// Every text of the head has its CR and LF bytes removed, so no value can
// end its line or add one; the request target is percent-encoded where a
// byte cannot stand in a request line.
#pragma once

#include <cstdint>
#include <string>

#include "shell/BrowserMemory.h"

namespace npoveq::shell {

class DataBuffer;
class HttpConnection;
class PageParameter;
class PageParameters;
class PluginInstance;

/// One text field; owns copies of its texts (browser memory).
class PostField {
 public:
  PostField(char* name, char* value);
  ~PostField();
  PostField(const PostField&) = delete;
  PostField& operator=(const PostField&) = delete;

  const char* Name() const { return name; }
  const char* Value() const { return value; }
  /// Length of the name plus length of the value.
  std::uint32_t Length() const { return length; }
  /// The field as a request line, "x-%s: %s" without its line end and with
  /// CR and LF removed; kept until the next call or the field's end. Null
  /// for a field without a name, or without memory.
  const char* HeaderLine();
  /// The field of exactly this name from here along the next links.
  PostField* Find(const char* fieldName);
  PostField* Next() const { return next; }

 private:
  friend class PostForm;
  char* name;
  char* value;
  std::uint32_t length;
  char* headerLine = nullptr;
  PostField* next = nullptr;      ///< toward the field added before
  PostField* previous = nullptr;  ///< toward the field added after
};

/// One body part: a name and a buffer it does not own.
class PostAttachment {
 public:
  PostAttachment(char* name, DataBuffer* data);
  ~PostAttachment();
  PostAttachment(const PostAttachment&) = delete;
  PostAttachment& operator=(const PostAttachment&) = delete;

  const char* Name() const { return name; }
  DataBuffer* Data() const { return data; }
  PostAttachment* Find(const char* attachmentName);
  PostAttachment* Next() const { return next; }

 private:
  friend class PostForm;
  char* name;
  DataBuffer* data;
  PostAttachment* next = nullptr;
  PostAttachment* previous = nullptr;
};

/// One page parameter copied out of the parameter tree. Deleting any node
/// deletes the whole chain it belongs to, in both directions.
class PostParameter {
 public:
  PostParameter(char* name, char* value);
  ~PostParameter();
  PostParameter(const PostParameter&) = delete;
  PostParameter& operator=(const PostParameter&) = delete;

  const char* Name() const { return name; }
  const char* Value() const { return value; }
  PostParameter* Next() const { return next; }
  PostParameter* Previous() const { return previous; }
  /// Adds chain at the end of this node's chain.
  void Append(PostParameter* chain);

 private:
  char* name;
  char* value;
  PostParameter* next = nullptr;
  PostParameter* previous = nullptr;
};

/// The result server a submission connects to and its post names:
/// "target_machine", else "targetmachine" when the first is empty.
std::string ResultServerHost(const PageParameters* parameters);

class PostForm {
 public:
  /// An empty form; connection may be null (then only the file medium
  /// works). Neither is owned.
  PostForm(PluginInstance* instance, HttpConnection* connection);
  /// Deletes every field, attachment record and the parameter chain, but
  /// neither the connection nor the attached buffers.
  ~PostForm();
  PostForm(const PostForm&) = delete;
  PostForm& operator=(const PostForm&) = delete;

  /// The field of that exact name, unchanged when it exists (the first value
  /// set stays); else a new field with copies of both texts at the front.
  /// Null when the copies cannot be allocated.
  PostField* SetField(const char* name, const char* value);
  /// Puts a new attachment at the front unless one of that name exists.
  void AddAttachment(const char* name, DataBuffer* data);
  /// Replaces the connection; the old one is not deleted.
  void SetConnection(HttpConnection* newConnection) { connection = newConnection; }
  /// Replaces the parameter chain by ParameterList(root) and sets a field
  /// for each of its nodes, front to end.
  void AddPageParameters(PageParameter* root);
  /// The chain of a node: a copy of the node, then the chain of its right
  /// subtree, then that of its left subtree. Null for a null node.
  static PostParameter* ParameterList(PageParameter* node);

  /// Chooses the medium by the page parameters "src", "mediumtype" and
  /// "target": without "src" or "target" nothing is sent (true); a
  /// "mediumtype" of "cgi" posts over the socket, any other writes a file;
  /// without "mediumtype" a "target" ending in ".txt" writes a file, one of
  /// fewer than 4 characters fails, any other posts over the socket.
  bool Send();
  /// Writes the request into a new file of the "target" name in the result
  /// directory (private to the user; an old file or link of the name is
  /// replaced, never followed). A "target" that names any other place (a
  /// directory part, a drive, "..") is refused like a file that cannot be
  /// opened: the box "Unable to open file for output:\r\n%s" and false.
  /// False too when a write fails.
  bool WriteToFile();
  /// Connects, sends the head and the body in 128-byte pieces, receives the
  /// response into the connection's buffer and closes. False without a
  /// connection, a result server ("target_machine", else "targetmachine")
  /// or "target", or when a send fails.
  bool PostOverSocket();

  PluginInstance* Instance() const { return instance; }
  HttpConnection* Connection() const { return connection; }
  PostField* Fields() const { return fields; }
  PostAttachment* Attachments() const { return attachments; }
  PostParameter* Parameters() const { return parameterChain; }

  /// The percentage of the body written or sent by the last Send (0 to
  /// 100), as the instance window's sending progress is told after every
  /// piece.
  std::int32_t Progress() const { return progress; }

  /// What the last Send used: nothing (no "src" or "target"), a result
  /// file that could be opened, or a connection.
  enum class SentBy { Nothing, File, Socket };
  SentBy LastMedium() const { return lastMedium; }

  enum class Medium { File, Socket };
  /// The request head (up to and including the empty line) as the medium
  /// writes it; empty when the socket medium has no result server. The host
  /// text is "target_machine", else "targetmachine", as the submission
  /// connects to it.
  std::string RequestHead(Medium medium) const;

 private:
  void AdvanceProgress(std::int64_t bytes, std::int64_t total, double& percent);

  PostField* fields = nullptr;
  PostAttachment* attachments = nullptr;
  PostParameter* parameterChain = nullptr;
  HttpConnection* connection;
  PluginInstance* instance;
  std::int32_t progress = 0;
  SentBy lastMedium = SentBy::Nothing;
};

}  // namespace npoveq::shell
