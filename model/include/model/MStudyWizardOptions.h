// The study-wizard options (class id 51): settings of a study wizard that a
// test file may hold. This system loads and stores them with the file and
// reads none of them. Also the one-time claim of a cancel record, which
// the busy window makes on its cancel target.
//
// Record, after the persistent header (big-endian; a text is its string
// handle, mark then length, with the UTF-16 characters stored apart; the
// same for every format):
//
//   OFFSET  SIZE  FIELD       MEANING
//        0   2/6  persistent header
//      2/6     2  value V     16 bits, sign-extended when read
//      4/8     3  flags 1-3   one byte each, kept as read
//      7/11   24  texts 1-3
//     31/35    3  flags 4-6
//     34/38   12  values 1-3  longs
//
// So 50 bytes in files whose records carry the version long. Written and
// read by MStudyWizardOptions; tested in DescriptorListTest.
#pragma once

#include <array>
#include <cstdint>

#include "base/UnicodeString.h"
#include "model/MObject.h"
#include "store/CArxPersist.h"

namespace npoveq::model {

inline constexpr int32_t kStudyWizardOptionsClass = 51;

class MStudyWizardOptions : public MObject, public store::CArxPersist {
 public:
  static constexpr int kFlagCount = 6;
  static constexpr int kTextCount = 3;
  static constexpr int kValueCount = 3;

  /// Every value 0, every text empty.
  MStudyWizardOptions();
  /// The registry's factory: a new record, answered as its stored part.
  static store::CArxPersist* Create() { return new MStudyWizardOptions(); }

  int32_t GetClassID() const override { return kStudyWizardOptionsClass; }
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  void ReadObject(store::CArxStream& stream, int32_t tag) override;
  void WriteObject(store::CArxStream& stream, int32_t tag) override;
  bool Commit(store::CArxStream& stream, bool force, bool relocate, bool children) override;
  void AddToDatabase(store::ArxStoreSpace* database) override;
  void RemoveFromFile() override;
  bool ReleaseIfUnused() override;
  void CopyFrom(store::CArxPersist& other) override;
  int32_t ConvertFormat(const store::CArxFormat* oldFormat, const store::CArxFormat* newFormat) override;
  bool CanPurge(int32_t* request) override;
  bool Purge(int32_t* request) override;

  void AddReference() override { CArxPersist::AddReference(); }
  void RemoveReference() override { CArxPersist::RemoveReference(); }

  int32_t GetValueV() const { return valueV_; }
  /// Flag n (1 to 6), value n (1 to 3); 0 for any other n.
  uint8_t GetFlag(int n) const { return n >= 1 && n <= kFlagCount ? flags_[n - 1] : 0; }
  int32_t GetValue(int n) const { return n >= 1 && n <= kValueCount ? values_[n - 1] : 0; }
  /// Text n (1 to 3); empty for any other n.
  shell::UnicodeString GetText(int n) const;

 private:
  std::array<shell::UnicodeString*, kTextCount> StoredTexts();

  int32_t valueV_ = 0;
  uint8_t flags_[kFlagCount] = {};
  shell::UnicodeString texts_[kTextCount];
  int32_t values_[kValueCount] = {};
};

/// The cancel target of a busy window: whether cancelling is enabled and
/// whether it was claimed.
struct CancelRecord {
  uint8_t enabled = 0;
  uint8_t claimed = 0;
};

/// True, with the record claimed, for the first claim of an enabled record;
/// false, changing nothing, for every other (and for null).
bool ClaimOnce(CancelRecord* record);

}  // namespace npoveq::model
