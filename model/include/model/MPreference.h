// A stored named text with a number (class id 46): the record of a
// preference store, one per option, and of the temporary stores. Its text
// data is kept as a blob keeps its bytes, so the blob's handling of the
// data's extent serves it whole.
//
// Record, after the persistent header (big-endian):
//
//   OFFSET  SIZE  FIELD
//        0   2/6  persistent header
//      2/6     4  text data mark: 8-aligned, past the header; 0 without data
//     6/10     4  text data length in bytes
//    10/14     4  value, signed
//
// The text data lies in its own extent; its bytes are what SetText built:
// 8-bit units or 16-bit units low byte first, ending with a zero unit. A
// reader refuses a negative mark or length, a length without a mark, and a
// block outside the file. Example:
// C0 00 00 00 00 01 00 00 01 10 00 00 00 06 00 00 00 2A holds the 6 bytes at
// offset 272 ("ab" as 16-bit units) and the value 42. Tested in
// ModelObjectTest.
#pragma once

#include <cstdint>

#include "base/UnicodeString.h"
#include "model/MObject.h"
#include "store/CArxBlob.h"

namespace npoveq::model {

inline constexpr int32_t kPreferenceClass = 46;

class MPreference : public store::CArxBlob, public MOwnerObject {
 public:
  MPreference() = default;
  static store::CArxPersist* Create() { return new MPreference(); }

  int32_t GetClassID() const override { return kPreferenceClass; }
  /// The blob's record and the value.
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  void ReadObject(store::CArxStream& stream, int32_t tag) override;
  void WriteObject(store::CArxStream& stream, int32_t tag) override;
  void CopyFrom(store::CArxPersist& other) override;

  void AddReference() override { CArxPersist::AddReference(); }
  void RemoveReference() override { CArxPersist::RemoveReference(); }
  CArxCountedRef<MObject> GetOuterObject() override { return CArxCountedRef<MObject>(); }

  /// Stores the text and a terminating zero, length + 1 units of 2 bytes
  /// when wide, else 1. Per character: each character as a 16-bit unit
  /// (wide) or its low 8 bits; otherwise the text's system-code-page bytes.
  /// Marks the record changed.
  void SetText(const shell::UnicodeString& text, bool perCharacter, bool wide);
  /// Unicode and wide: the data as UTF-16 units; otherwise as a
  /// system-code-page C string. Either stops at the first zero unit and
  /// never reads past the data, terminated or not.
  shell::UnicodeString GetText(bool unicode, bool wide);
  int32_t GetValue() const { return value_; }
  /// Sets the value and marks the record changed.
  void SetValue(int32_t value);
  /// The stored text data (its bytes load on demand).
  store::CArxHandle& GetData() { return GetHandle(); }

 private:
  int32_t value_ = 0;
};

}  // namespace npoveq::model
