// Helpers of the stored model classes: the document format id a record is
// read or written in, and the persistent operations applied to the texts
// an object owns (each an owned string whose characters the store keeps
// apart from the record).
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/MEnvironment.h"
#include "store/CArxDatabase.h"
#include "store/CArxFormat.h"
#include "store/CArxObjectRef.h"
#include "store/CArxPersist.h"
#include "store/CArxStream.h"

namespace npoveq::model::fields {

/// The document format id of a format: its file type; the current one when
/// there is no format (a record not bound to a file).
inline int32_t FormatID(const store::CArxFormat* format) {
  return format ? format->GetFileType() : kCurrentFormatID;
}
inline int32_t ReadFormatID(const store::CArxStream& stream) { return FormatID(stream.GetReadFormat()); }
inline int32_t WriteFormatID(const store::CArxStream& stream) { return FormatID(stream.GetWriteFormat()); }

/// The texts of one object, in stored order.
using Texts = std::span<shell::UnicodeString* const>;

/// Drops what a text holds in memory, then reads its handle entry.
void ReadText(shell::UnicodeString& text, store::CArxStream& stream);
/// Commits each text's data; true when any of them moved.
bool CommitTexts(Texts texts, store::CArxStream& stream, bool force, bool relocate);
/// File space for every text that has data and none yet.
void AllocateTextSpace(Texts texts);
/// Loads every text, then gives its file space back.
void ReleaseTextSpace(Texts texts);
/// Every text forgets what it has not written, so a record read again
/// brings the file's text back.
void ForgetTexts(Texts texts);
/// Every text gives back what the store can read again; the amount drops
/// to 0 once the request is met.
void PurgeTexts(Texts texts, int32_t& amount);
/// The texts' part of an object's purge hooks: CanPurge offers the texts'
/// memory and leaves the request as it is; Purge also ends the request
/// (sets it to 0) once the texts met it. Either takes a null request.
void CanPurgeTexts(Texts texts, const int32_t* request);
void PurgeTexts(Texts texts, int32_t* request);

/// The referenced object when it is of the class (an id from a file may
/// name any object), held by the answer alone: the reference lets go of
/// its cached pointer and keeps the id.
template <class T>
CArxCountedRef<T> LoadReference(store::CArxObjectRef& reference, int32_t classID) {
  CArxCountedRef<T> loaded;
  store::CArxPersist* object = reference.GetObject();
  if (object && object->GetClassID() == classID) loaded.Attach(static_cast<T*>(object));
  reference.Release();
  return loaded;
}

/// Makes a change of an indexed member between taking the object out of
/// its database's indexes and putting it back, so they hold the new key;
/// an object in no database just changes. The object is held meanwhile
/// (taking it out lets go of the indexes' hold), and it goes back in also
/// when the change fails.
template <class Change>
void ReIndex(store::CArxPersist& object, Change&& change) {
  auto* database = dynamic_cast<store::CArxDatabase*>(object.GetDatabase());
  if (!database || object.GetMark() == 0) {
    std::forward<Change>(change)();
    return;
  }
  object.AddReference();
  struct Held {
    store::CArxPersist& object;
    ~Held() { object.RemoveReference(); }
  } held{object};
  database->RemoveObject(object);
  try {
    std::forward<Change>(change)();
  } catch (...) {
    database->AddObject(object);
    throw;
  }
  database->AddObject(object);
}

/// The text without its line feeds (the dates keep ctime's).
shell::UnicodeString WithoutLineFeeds(const shell::UnicodeString& text);

}  // namespace npoveq::model::fields
