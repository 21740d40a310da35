// An adornment (class id 28): a stored link to one formatted text, the
// smallest stored model class. The problem set keeps its results text in
// one.
//
// Record, after the persistent header (big-endian):
//
//   OFFSET  SIZE  FIELD
//        0   2/6  persistent header
//      2/6     4  object id of the text; 0 when the adornment has none
//
// So 10 bytes in files whose records carry the version long, else 6. A
// reader takes any id: a text that is missing, or an object of another
// class, reads as no text. Example: C0 00 00 00 00 01 00 00 00 07 is an
// adornment of text 7. Written and read by MAdornment; tested in
// ModelObjectTest.
#pragma once

#include <cstdint>

#include "model/CArxCountedRef.h"
#include "model/MObject.h"
#include "store/CArxObjectRef.h"
#include "store/CArxPersist.h"

namespace npoveq::model {

class MFormattedText;

inline constexpr int32_t kAdornmentClass = 28;

class MAdornment : public store::CArxPersist, public MObject {
 public:
  MAdornment();
  static store::CArxPersist* Create() { return new MAdornment(); }

  int32_t GetClassID() const override { return kAdornmentClass; }
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  void ReadObject(store::CArxStream& stream, int32_t tag) override;
  void WriteObject(store::CArxStream& stream, int32_t tag) override;
  void CopyFrom(store::CArxPersist& other) override;
  bool Purge(int32_t* request) override;

  void AddReference() override { CArxPersist::AddReference(); }
  void RemoveReference() override { CArxPersist::RemoveReference(); }

  /// The text, loaded through the link and held only by the answer: the
  /// link keeps just the id. Empty without a text, or when the id names no
  /// formatted text.
  CArxCountedRef<MFormattedText> GetText();
  /// Links the text (empty: none) and marks the adornment changed.
  void SetText(const CArxCountedRef<MFormattedText>& text);
  /// The linked text's object id; 0 for none.
  int32_t GetTextID() const { return text_.GetID(); }

 private:
  store::CArxObjectRef text_;
};

}  // namespace npoveq::model
