// The merge writer: a list of text records, made by splitting texts into
// lines, that can be joined with a chosen line end and indented as XML, or
// handed to an archive as one entry. The XML summary of a test is built in
// one, and an archive's writers end in one.
//
// Design notes.
//  1. Up to 1000 records live in memory. From the 1001st on every record
//     lives in a spill store: a temporary store of its own, with an
//     unpredictable name in the system's temporary directory, committed
//     after every 1000th record and deleted with the writer (also after a
//     failure).
//  2. Nothing is lost when the spill store fails. When it cannot be made,
//     or a record cannot be stored or committed in it, the failure is
//     logged, the records spilled so far come back into memory and every
//     later record stays there.
//  3. Indentation: a record that begins with "</" closes a level before it
//     is written; one that begins with "<" (but not "<?" or "<!") and holds
//     neither "</" nor "/>" opens a level after it. Each level is one tab.
#pragma once

#include <cstdint>

#include "base/PathString.h"
#include "base/StringList.h"
#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "toolkit/Containers.h"

namespace npoveq::model {

class Archive;
class MMemoryHolder;
class MTempDocumentFile;

/// The line end of a kind: 1 CR, 2 CR LF, 3 LF, any other nothing.
const char* LineEndText(std::int32_t kind);

class MergeWriter {
 public:
  /// Records kept in memory before they spill (design note 1).
  static constexpr std::int32_t kMemoryRecords = 1000;

  /// An empty name means the writer serves only for its text and is never
  /// flushed.
  MergeWriter(const shell::PathString& name, std::int32_t lineEndKind, bool indent);
  /// Flushes when the name is not empty, then deletes the spill store.
  ~MergeWriter();
  MergeWriter(const MergeWriter&) = delete;
  MergeWriter& operator=(const MergeWriter&) = delete;

  /// The archive that receives the records on Flush; borrowed: it must
  /// outlive the writer.
  void SetSink(Archive* archive) { sink_ = archive; }
  void SetIndent(bool indent) { indent_ = indent; }

  /// AddText at the end.
  std::int32_t AddLine(const char16_t* t0 = nullptr, const char16_t* t1 = nullptr,
                       const char16_t* t2 = nullptr, const char16_t* t3 = nullptr,
                       const char16_t* t4 = nullptr, const char16_t* t5 = nullptr,
                       const char16_t* t6 = nullptr, const char16_t* t7 = nullptr);
  /// Joins the texts (null ones are empty), turns CR LF, LF CR and LF into
  /// CR and adds each line as a record at index, index + 1, ... (appended
  /// when out of range); empty lines become empty records, and a final
  /// line end adds none. The number of records stored.
  std::int32_t AddText(std::int32_t index, const char16_t* t0 = nullptr, const char16_t* t1 = nullptr,
                       const char16_t* t2 = nullptr, const char16_t* t3 = nullptr,
                       const char16_t* t4 = nullptr, const char16_t* t5 = nullptr,
                       const char16_t* t6 = nullptr, const char16_t* t7 = nullptr);
  /// Stores the text as one record at the index (appended when out of
  /// range): 1, or 0 when it could not be kept anywhere (logged).
  std::int32_t AddRecord(std::int32_t index, const shell::UnicodeString& text);

  /// The records in memory, or when none are, the spilled ones.
  std::int32_t Count() const;
  /// Record i; an empty text out of range. Borrowed: valid until the next
  /// call on the writer.
  const shell::UnicodeString& RecordAt(std::int32_t i);
  /// Every record with its indentation and line end.
  shell::UnicodeString GetText();
  /// Fills the holder with record i as it goes out, in the system code
  /// page: indentation (the depth carried on from record i - 1; record 0
  /// starts at 0), the record and the line end. Engine memory failures
  /// pass on.
  void GetRecordBytes(std::int32_t i, MMemoryHolder& holder);
  /// Hands the records to the sink under the writer's name; false without
  /// a sink or when the sink fails.
  bool Flush();

  const shell::PathString& GetName() const { return name_; }
  /// The records live in the spill store.
  bool IsSpilled() const { return spill_.IsSet(); }

 private:
  bool StoreRecord(const shell::UnicodeString& text, std::int32_t index);
  bool StoreInMemory(const shell::UnicodeString& text, std::int32_t index);
  bool MakeSpillStore();
  // Brings the spilled records back into memory and gives up spilling
  // (design note 2).
  void Unspill(const char* why);

  Archive* sink_ = nullptr;
  shell::PathString name_;
  bool indent_;
  std::int32_t lineEndKind_;
  std::int32_t depth_ = 0;
  shell::StringList records_;
  toolkit::LongArray spilledIds_;
  CArxCountedRef<MTempDocumentFile> spill_;
  shell::UnicodeString scratch_;
  // The spill store failed once: records stay in memory from then on.
  bool spillFailed_ = false;
};

}  // namespace npoveq::model
