// Adornments.
#include "model/MAdornment.h"

#include "StoredFields.h"
#include "model/MFormattedText.h"
#include "store/CArxStream.h"

namespace npoveq::model {

// text_ is bound to this adornment as its owner.
MAdornment::MAdornment() : text_(this) {}

int32_t MAdornment::GetFileLength(const store::CArxFormat* format) const {
  // The record is the base record followed by the one text reference.
  return CArxPersist::GetFileLength(format) + text_.GetFileLength(format);
}

void MAdornment::ReadObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::ReadObject(stream, tag);
  // The read order must match WriteObject below.
  text_.ReadRef(stream);
}

void MAdornment::WriteObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::WriteObject(stream, tag);
  text_.WriteRef(stream);
}

void MAdornment::CopyFrom(store::CArxPersist& other) {
  CArxPersist::CopyFrom(other);
  // The base part is copied even from another class or from itself; the text reference only from a
  // different adornment.
  if (&other == this || other.GetClassID() != kAdornmentClass) return;
  text_.CopyFrom(static_cast<MAdornment&>(other).text_);
}

bool MAdornment::Purge(int32_t* request) {
  // A text the link still holds goes back to the store first.
  text_.Release();
  return CArxPersist::Purge(request);
}

CArxCountedRef<MFormattedText> MAdornment::GetText() {
  return fields::LoadReference<MFormattedText>(text_, kFormattedTextClass);
}

void MAdornment::SetText(const CArxCountedRef<MFormattedText>& text) {
  // An unset text stores ID 0.
  text_.SetID(text.IsSet() ? text->GetID() : 0);
  SetDirty(store::kArxChanged);
}

}  // namespace npoveq::model
