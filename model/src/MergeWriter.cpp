// The merge writer's records, their spill store, indentation and output.
#include "model/MergeWriter.h"

#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "base/MessageBoxes.h"
#include "model/MDocumentFile.h"
#include "model/MMemoryHolder.h"
#include "model/ZipArchive.h"
#include "store/ArxFailure.h"

namespace npoveq::model {
namespace {

// The number of text pieces AddText and AddLine accept.
constexpr std::int32_t kTextCount = 8;

// The search resumes after the inserted text, so a replacement is never searched again. For
// example, "a\r\nb" with "\r\n" becoming "\r" gives "a\rb".
void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
  for (std::size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Tabs before the record at the depth; the depth moves on past the record
// (design note 3).
std::int32_t IndentOf(const shell::UnicodeString& record, std::int32_t& depth) {
  // A closing tag lowers the depth before its own tabs are counted. A plain opening tag that is
  // not also closed on the same line raises it afterwards. For example, "<a>" at depth 0 gets 0
  // tabs and leaves depth 1, "<b>x</b>" gets 1 tab and keeps depth 1, and "</a>" returns to depth
  // 0 with 0 tabs. A negative depth gives no tabs.
  if (record.StartsWith("</")) --depth;
  std::int32_t tabs = depth > 0 ? depth : 0;
  if (record.StartsWith("<") && !record.StartsWith("<?") && !record.StartsWith("<!") &&
      !record.Contains("</") && !record.Contains("/>")) {
    ++depth;
  }
  return tabs;
}

// The line ends are plain ASCII, so widening each byte yields the UTF-16 units.
std::u16string LineEndUnits(std::int32_t kind) {
  const char* text = LineEndText(kind);
  return std::u16string(text, text + std::strlen(text));
}

}  // namespace

// Kinds 1 to 3 pick CR, CRLF or LF; any other kind gives an empty line end, so records run
// together.
const char* LineEndText(std::int32_t kind) {
  switch (kind) {
    case 1:
      return "\r";
    case 2:
      return "\r\n";
    case 3:
      return "\n";
    default:
      return "";
  }
}

MergeWriter::MergeWriter(const shell::PathString& name, std::int32_t lineEndKind, bool indent)
    : name_(name), indent_(indent), lineEndKind_(lineEndKind) {}

// Only a named writer flushes. A flush failure is logged instead of leaving the destructor, and
// the spill store is released on every path.
MergeWriter::~MergeWriter() {
  if (!name_.IsEmpty()) {
    try {
      Flush();
    } catch (const std::exception& failure) {
      shell::LogMessage("merge writer %s: records not flushed: %s\n", name_.SystemText(), failure.what());
    }
  }
  spill_.Release();
}

// ---- Adding records.

std::int32_t MergeWriter::AddLine(const char16_t* t0, const char16_t* t1, const char16_t* t2,
                                  const char16_t* t3, const char16_t* t4, const char16_t* t5,
                                  const char16_t* t6, const char16_t* t7) {
  // Count() as the index appends the line after the last record.
  return AddText(Count(), t0, t1, t2, t3, t4, t5, t6, t7);
}

// The non-null pieces are joined in order, then every line break becomes "\r". "\r\n" is replaced
// before "\n", since the reverse would turn "a\r\nb" into "a\r\rb" with an empty line between.
// Text with no break becomes one record at index. Otherwise a closing "\r" makes sure the last
// line is taken, and the lines go in at index, index+1, and so on, or are all appended. The return
// value counts the records stored.
std::int32_t MergeWriter::AddText(std::int32_t index, const char16_t* t0, const char16_t* t1,
                                  const char16_t* t2, const char16_t* t3, const char16_t* t4,
                                  const char16_t* t5, const char16_t* t6, const char16_t* t7) {
  const char16_t* texts[kTextCount] = {t0, t1, t2, t3, t4, t5, t6, t7};
  std::u16string text;
  for (const char16_t* part : texts) {
    if (part) text += part;
  }
  ReplaceAll(text, u"\r\n", u"\r");
  ReplaceAll(text, u"\n\r", u"\r");
  ReplaceAll(text, u"\n", u"\r");
  if (text.find(u'\r') == std::u16string::npos) {
    return AddRecord(index, shell::UnicodeString(text.data(), static_cast<std::int32_t>(text.size())));
  }
  if (text.back() != u'\r') text += u'\r';
  // Lines given an index out of range are appended one after the other.
  bool appending = index < 0 || index >= Count();
  std::int32_t added = 0;
  std::size_t start = 0;
  for (std::size_t end = text.find(u'\r'); end != std::u16string::npos; end = text.find(u'\r', start)) {
    shell::UnicodeString line(text.data() + start, static_cast<std::int32_t>(end - start));
    added += AddRecord(appending ? -1 : index + added, line);
    start = end + 1;
  }
  return added;
}

// Returns 1 when the record was kept and 0 when it was lost.
std::int32_t MergeWriter::AddRecord(std::int32_t index, const shell::UnicodeString& text) {
  return StoreRecord(text, index) ? 1 : 0;
}

// A null result from InsertAt means the list could not take the record; it is dropped and only
// logged.
bool MergeWriter::StoreInMemory(const shell::UnicodeString& text, std::int32_t index) {
  if (records_.InsertAt(text, index) != nullptr) return true;
  shell::LogMessage("merge writer %s: a record was lost: %d records fill the list\n", name_.SystemText(),
                    records_.Count());
  return false;
}

// Records stay in memory until kMemoryRecords are held; the next one triggers a spill store. Once
// spillFailed_ is set, records stay in memory for good. An out-of-range index appends. Every
// kMemoryRecords-th spilled record saves the store. If that save fails, the records come back into
// memory, yet this record still counts as stored because Unspill brings it back with the others.
bool MergeWriter::StoreRecord(const shell::UnicodeString& text, std::int32_t index) {
  if (spill_.IsNull()) {
    if (spillFailed_ || records_.Count() < kMemoryRecords) return StoreInMemory(text, index);
    if (!MakeSpillStore()) return StoreInMemory(text, index);
  }
  std::int32_t id = 0;
  int16_t code = store::ArxCatch([&] { id = spill_->AddText(text); });
  if (code != 0) {
    Unspill("a record could not be stored");
    return StoreInMemory(text, index);
  }
  try {
    if (index < 0 || index > spilledIds_.Count()) index = spilledIds_.Count();
    spilledIds_.Insert(index, id);
  } catch (const toolkit::ToolkitError&) {
    Unspill("the record list cannot grow");
    return StoreInMemory(text, index);
  }
  if (spilledIds_.Count() % kMemoryRecords == 0 && !spill_->SaveDocument()) Unspill("its commit failed");
  return true;
}

// Every memory record is copied to the new store in order. Only when all succeed do the ids
// replace the memory list. On failure the memory list is untouched, and spillFailed_ stops later
// attempts.
bool MergeWriter::MakeSpillStore() {
  CArxCountedRef<MTempDocumentFile> store;
  bool created = false;
  int16_t code = store::ArxCatch([&] {
    store.Attach(new MTempDocumentFile());
    created = store->IsCreated();
  });
  if (code != 0 || !created) {
    shell::LogMessage("merge writer %s: no spill store could be made; the records stay in memory\n",
                      name_.SystemText());
    spillFailed_ = true;
    return false;
  }
  toolkit::LongArray ids;
  code = store::ArxCatch([&] {
    for (std::int32_t i = 0; i < records_.Count(); ++i) ids.Append(store->AddText(records_.At(i)));
  });
  if (code != 0) {
    // The store and its file go with the counted pointer.
    shell::LogMessage("merge writer %s: the records could not be spilled (code %d); they stay in memory\n",
                      name_.SystemText(), code);
    spillFailed_ = true;
    return false;
  }
  spilledIds_ = ids;
  records_.Clear();
  spill_ = store;
  return true;
}

// Spilled texts are read back in their order and appended to memory. spillFailed_ then keeps the
// writer from spilling again.
void MergeWriter::Unspill(const char* why) {
  shell::LogMessage("merge writer %s: spill store given up (%s); %d records come back into memory\n",
                    name_.SystemText(), why, spilledIds_.Count());
  for (std::int32_t i = 0; i < spilledIds_.Count(); ++i) {
    StoreInMemory(spill_->GetPreferenceText(spilledIds_.Get(i)), -1);
  }
  spilledIds_.Clear();
  spill_.Release();
  spillFailed_ = true;
}

// ---- Reading records.

std::int32_t MergeWriter::Count() const {
  // Records live either in memory or in the spill store, never in both, so whichever list is
  // non-empty gives the count.
  return records_.Count() > 0 ? records_.Count() : spilledIds_.Count();
}

// A spilled record is copied into scratch_, so the returned reference holds only until the next
// RecordAt call. An out-of-range spilled index gives an empty text.
const shell::UnicodeString& MergeWriter::RecordAt(std::int32_t i) {
  if (spill_.IsNull()) return records_.At(i);
  scratch_ = shell::UnicodeString();
  if (i >= 0 && i < spilledIds_.Count()) scratch_ = spill_->GetPreferenceText(spilledIds_.Get(i));
  return scratch_;
}

// The depth starts at 0 for each call, and every record, the last included, is followed by the
// line end.
shell::UnicodeString MergeWriter::GetText() {
  std::u16string text;
  std::u16string lineEnd = LineEndUnits(lineEndKind_);
  std::int32_t depth = 0;
  for (std::int32_t i = 0; i < Count(); ++i) {
    const shell::UnicodeString& record = RecordAt(i);
    if (indent_) text.append(static_cast<std::size_t>(IndentOf(record, depth)), u'\t');
    text.append(record.Chars(), static_cast<std::size_t>(record.Length()));
    text += lineEnd;
  }
  return shell::UnicodeString(text.data(), static_cast<std::int32_t>(text.size()));
}

// Unlike GetText, the depth lives in depth_ across calls and is reset only at record 0. Records
// must therefore be fetched in order from 0 for the indentation to be right. The length comes from
// strlen over the system text.
void MergeWriter::GetRecordBytes(std::int32_t i, MMemoryHolder& holder) {
  if (i == 0) depth_ = 0;
  const shell::UnicodeString& record = RecordAt(i);
  std::u16string line;
  if (indent_) line.append(static_cast<std::size_t>(IndentOf(record, depth_)), u'\t');
  line.append(record.Chars(), static_cast<std::size_t>(record.Length()));
  line += LineEndUnits(lineEndKind_);
  shell::UnicodeString out(line.data(), static_cast<std::int32_t>(line.size()));
  const char* bytes = out.SystemText();
  holder.SetData(bytes, static_cast<std::int32_t>(std::strlen(bytes)));
}

// Without a sink nothing is written and the result is false.
bool MergeWriter::Flush() { return sink_ != nullptr && sink_->AddRecords(*this, name_); }

}  // namespace npoveq::model
