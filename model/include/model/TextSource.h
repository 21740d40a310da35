// Text sources: line readers over a file or over a toolkit resource string,
// through which the equation engine reads its data and definition texts.
//
// Lines end at CR or LF. A line reader first skips any CR and LF, so empty
// lines are passed over, then collects the line and consumes the one CR or
// LF that ended it. ReadAll joins the lines, each followed by one CR.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/PathString.h"
#include "base/UnicodeString.h"
#include "toolkit/Streams.h"

namespace npoveq::model {

class TextSource {
 public:
  explicit TextSource(const shell::PathString& name) : name_(name) {}
  virtual ~TextSource() = default;
  TextSource(const TextSource&) = delete;
  TextSource& operator=(const TextSource&) = delete;

  virtual bool Exists() = 0;
  /// True when the source can be read (opening it when needed).
  virtual bool Open() = 0;
  virtual bool Close() = 0;
  /// The next line without its line end; an empty text at the end or when
  /// the source cannot be opened.
  virtual shell::UnicodeString ReadLine() = 0;
  /// Appends every remaining line, each followed by CR, to the target;
  /// false when the source cannot be opened.
  virtual bool ReadAll(shell::UnicodeString& target) = 0;

  const shell::PathString& GetName() const { return name_; }

 protected:
  shell::PathString name_;
};

/// The lines of a file, one byte a character in the system code page. Every
/// byte value is a character, 0xFF (ÿ) included: only the real end of the
/// file ends the text.
class FileTextSource : public TextSource {
 public:
  /// No file is opened yet.
  explicit FileTextSource(const shell::PathString& path);
  /// Closes the file.
  ~FileTextSource() override;

  bool Exists() override;
  /// False when the file is missing or cannot be read; true when open.
  bool Open() override;
  /// False when not open.
  bool Close() override;
  shell::UnicodeString ReadLine() override;
  bool ReadAll(shell::UnicodeString& target) override;

 private:
  // The next byte, or -1 at the end of the file or on a read error.
  int NextByte();
  // The next byte without taking it.
  int PeekByte();

  // Held in place: the plug-in library has its own allocator, and the
  // toolkit's deleting destructor would free a plug-in block with another.
  std::optional<toolkit::FileObject> file_;
  // Bytes read ahead from the file.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint32_t buffered_ = 0;
  std::uint32_t position_ = 0;
};

/// The lines of the toolkit resource string group.name. Every "." of the
/// name becomes "_" (the resource for "text.exp" is "text_exp").
class StringTextSource : public TextSource {
 public:
  StringTextSource(const shell::UnicodeString& group, const shell::PathString& name);

  /// The toolkit knows the string (the toolkit reports an unknown one).
  bool Exists() override;
  /// Loads the string on first use; true when it is not empty.
  bool Open() override;
  /// Nothing to close: true.
  bool Close() override { return true; }
  shell::UnicodeString ReadLine() override;
  /// False only when the string cannot be opened.
  bool ReadAll(shell::UnicodeString& target) override;

 private:
  // "group.name" as the toolkit looks it up.
  std::string ResourceName() const;

  shell::UnicodeString group_;
  shell::UnicodeString text_;
  std::int32_t position_ = 0;
  std::int32_t length_ = 0;
};

/// A data file of the equation engine by its name ("eqfonts.win",
/// "text.exp", "eval.exp"): the file in the plug-in's directory, else the
/// toolkit resource of that name in the group "eqdata"; null for neither.
std::unique_ptr<TextSource> OpenEqDataFile(const char* name);

}  // namespace npoveq::model
