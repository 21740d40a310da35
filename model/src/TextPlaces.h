// The places where a stored object refers to a formatted text: handing the
// text out and storing another in its place.
#pragma once

#include "model/CArxCountedRef.h"
#include "model/MFormattedText.h"
#include "store/CArxObjectRef.h"
#include "store/CArxPersist.h"

namespace npoveq::store {
class CArxDatabase;
}

namespace npoveq::model::texts {

/// The database that holds the object, or null.
store::CArxDatabase* DatabaseOf(const store::CArxPersist& object);

/// The place's text; the place keeps only the id afterwards.
CArxCountedRef<MFormattedText> Load(store::CArxObjectRef& place);

/// A new empty text in the owner's database, referred to by the place.
/// Fails with 12 when the owner is in no database, as nodes do.
CArxCountedRef<MFormattedText> MakeIn(store::CArxPersist& owner, store::CArxObjectRef& place);

/// A stored text (it has an id) is shared; a text in memory only is copied
/// into the place's text, made first when there is none; an empty pointer
/// takes the place's text out of the database and clears the place.
void Store(store::CArxPersist& owner, store::CArxObjectRef& place,
           const CArxCountedRef<MFormattedText>& text);

/// Answers a "ptr " field with the place's text, made first when missing;
/// the pointer carries a reference for the caller. Other types fail as the
/// store's conversions do.
void AnswerField(const CArxCountedRef<MFormattedText>& text, int32_t type, void* value, int32_t capacity);

}  // namespace npoveq::model::texts
