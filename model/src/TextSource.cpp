// Line readers over files and toolkit resource strings.
#include "model/TextSource.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/PluginDirectories.h"
#include "toolkit/Resources.h"
#include "toolkit/Streams.h"
#include "win32/LayerConfig.h"
#include "win32/Windows.h"

namespace npoveq::model {
namespace {

// Bytes read from the file per refill.
constexpr std::uint32_t kReadAhead = 4096;
constexpr char16_t kByteOrderMark = 0xFEFF;

// Both CR and LF end a line; ReadLine skips runs of them, so CRLF pairs and blank lines never give
// an empty line.
bool IsLineEnd(int character) { return character == '\r' || character == '\n'; }

// Copies exactly Length units, not relying on a terminator.
std::u16string UnitsOf(const shell::UnicodeString& text) {
  return std::u16string(text.Chars(), static_cast<std::size_t>(text.Length()));
}

// One character per byte, through the system code page.
shell::UnicodeString FromSystemBytes(const std::string& bytes) {
  if (bytes.empty()) return shell::UnicodeString();
  auto count = static_cast<int>(bytes.size());
  std::vector<char16_t> units(bytes.size());
  // The conversion must give one unit per byte; any other count, a multibyte sequence or a
  // failure, gives an empty text.
  if (MultiByteToWideChar(CP_ACP, 0, bytes.data(), count, units.data(), count) != count) {
    return shell::UnicodeString();
  }
  return shell::UnicodeString(units.data(), count);
}

}  // namespace

// ---- Files.

FileTextSource::FileTextSource(const shell::PathString& path) : TextSource(path) {}

FileTextSource::~FileTextSource() { Close(); }

bool FileTextSource::Exists() { return toolkit::FileObject::Exists(win32::ToUtf8(UnitsOf(name_))); }

bool FileTextSource::Open() {
  // Opening an open file is a no-op that keeps the read position.
  if (file_) return true;
  if (!Exists()) return false;
  file_.emplace(win32::ToUtf8(UnitsOf(name_)));
  if (!file_->OpenRead()) {
    file_.reset();
    return false;
  }
  // The buffer is made once and survives Close; each open starts it empty.
  if (!buffer_) buffer_ = std::make_unique<std::uint8_t[]>(kReadAhead);
  buffered_ = position_ = 0;
  return true;
}

bool FileTextSource::Close() {
  if (!file_) return false;
  file_.reset();
  buffered_ = position_ = 0;
  return true;
}

int FileTextSource::PeekByte() {
  // Refills once all buffered bytes are consumed; a read of 0 bytes means the end, answered as -1.
  if (position_ == buffered_) {
    position_ = 0;
    buffered_ = static_cast<std::uint32_t>(file_->Read(buffer_.get(), kReadAhead));
    if (buffered_ == 0) return -1;
  }
  return buffer_[position_];
}

int FileTextSource::NextByte() {
  int byte = PeekByte();
  // The position moves only past a byte that was there.
  if (byte >= 0) ++position_;
  return byte;
}

shell::UnicodeString FileTextSource::ReadLine() {
  if (!Open()) return shell::UnicodeString();
  while (IsLineEnd(PeekByte())) NextByte();
  std::string bytes;
  // Reads up to the first line end and consumes it.
  for (int byte = NextByte(); byte >= 0 && !IsLineEnd(byte); byte = NextByte()) {
    bytes.push_back(static_cast<char>(byte));
  }
  return FromSystemBytes(bytes);
}

bool FileTextSource::ReadAll(shell::UnicodeString& target) {
  if (!Open()) return false;
  for (;;) {
    while (IsLineEnd(PeekByte())) NextByte();
    // End is checked only after trailing line ends, so the result ends with the last line's '\r'.
    if (PeekByte() < 0) return true;
    target.Append(ReadLine());
    // Every line gets a single '\r' whatever its ending: "a\r\n\r\nb" appends "a\rb\r".
    target.Append(shell::UnicodeString(u'\r'));
  }
}

// ---- Resource strings.

StringTextSource::StringTextSource(const shell::UnicodeString& group, const shell::PathString& name)
    : TextSource(name), group_(group) {
  // Dots become underscores, so group "eqdata" and name "x.dat" give ResourceName "eqdata.x_dat".
  name_.Replace(".", "_", /*all=*/true);
}

std::string StringTextSource::ResourceName() const {
  return win32::ToUtf8(UnitsOf(group_)) + "." + win32::ToUtf8(UnitsOf(name_));
}

bool StringTextSource::Exists() {
  // Once opened, the text itself answers without a lookup.
  if (!text_.IsEmpty()) return true;
  const std::string* text = toolkit::FindResourceString(ResourceName());
  if (!text) return false;
  // Length in UTF-16 units, known before Open fetches the text.
  length_ = static_cast<std::int32_t>(win32::FromUtf8(*text).size());
  return true;
}

bool StringTextSource::Open() {
  // The resource is fetched only the first time; later opens keep the position.
  if (text_.IsEmpty()) {
    bool found = false;
    std::u16string text = toolkit::ResourceText(ResourceName(), &found);
    if (!found) return false;
    // A text file behind the resource may begin with a byte-order mark.
    std::u16string_view units(text);
    // A leading byte-order mark is dropped so the first line does not begin with it.
    if (!units.empty() && units.front() == kByteOrderMark) units.remove_prefix(1);
    text_ = shell::UnicodeString(units.data(), static_cast<std::int32_t>(units.size()));
    length_ = text_.Length();
    position_ = 0;
  }
  // An empty resource counts as not open: ReadLine gives an empty text and ReadAll false.
  return !text_.IsEmpty();
}

shell::UnicodeString StringTextSource::ReadLine() {
  if (!Open()) return shell::UnicodeString();
  const char16_t* units = text_.Chars();
  while (position_ < length_ && IsLineEnd(units[position_])) ++position_;
  std::int32_t start = position_;
  while (position_ < length_ && !IsLineEnd(units[position_])) ++position_;
  shell::UnicodeString line = text_.Substring(start, position_ - start);
  // Consumes one line end; the next call skips any others.
  if (position_ < length_) ++position_;  // the line end
  return line;
}

bool StringTextSource::ReadAll(shell::UnicodeString& target) {
  if (!Open()) return false;
  const char16_t* units = text_.Chars();
  for (;;) {
    while (position_ < length_ && IsLineEnd(units[position_])) ++position_;
    // ReadAll continues from the current position, so lines already taken by ReadLine are not
    // repeated.
    if (position_ >= length_) return true;
    target.Append(ReadLine());
    target.Append(shell::UnicodeString(u'\r'));
  }
}

// ---- The equation engine's data files.

std::unique_ptr<TextSource> OpenEqDataFile(const char* name) {
  // A file in the plugin directory is preferred over a resource of the same name.
  const shell::PathString path = shell::MakeFilePath(shell::PluginDirectory(), name);
  auto file = std::make_unique<FileTextSource>(path);
  if (file->Exists()) return file;
  // Looked for quietly: a missing resource is the caller's failure to tell.
  std::string resourceName(name);
  // Resource names carry underscores for dots, as StringTextSource builds them.
  std::replace(resourceName.begin(), resourceName.end(), '.', '_');
  const toolkit::Module* group = toolkit::FindModule("eqdata");
  // Either a string or a string table of that name will do; with neither, null.
  if (!group || (!group->FindString(resourceName) && !group->FindStringTable(resourceName))) return nullptr;
  // The name keeps its dots; the constructor turns them into underscores.
  return std::make_unique<StringTextSource>(shell::UnicodeString("eqdata"), shell::PathString(name));
}

}  // namespace npoveq::model
