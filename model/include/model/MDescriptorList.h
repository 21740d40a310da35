// The descriptor list (class id 52): the names of the five categories by
// which questions are classified ("Topic", "Skill", "Objective", "User1",
// "User2"), and the display label of each, kept in a string resource of the
// document whose kind text is "Class_" and the category's name.
//
// Record, after the persistent header: ten string handles (80 bytes), the
// category names 1 to 5 and five texts that are stored and copied only; the
// same for every format. Written and read by MDescriptorList; tested in
// DescriptorListTest.
#pragma once

#include <array>
#include <cstdint>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/MObject.h"
#include "store/CArxPersist.h"

namespace npoveq::model {

class MStringResource;

inline constexpr int32_t kDescriptorListClass = 52;
/// What a name asked for outside 1 to 5 reads.
inline constexpr const char* kIndexOutOfRange = "Index out of range.";

class MDescriptorList : public MObject, public store::CArxPersist {
 public:
  static constexpr int kCategoryCount = 5;
  static constexpr int kTextCount = 10;

  /// Every text empty.
  MDescriptorList();
  /// The registry's factory: a new list, answered as its stored part.
  static store::CArxPersist* Create() { return new MDescriptorList(); }
  /// The object as a descriptor list; null for anything else.
  static MDescriptorList* From(store::CArxPersist* object);

  int32_t GetClassID() const override { return kDescriptorListClass; }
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

  /// A copy of category name n (1 to 5); "Index out of range." otherwise.
  shell::UnicodeString GetName(int n) const;
  /// Sets name n (1 to 5; nothing otherwise); the list is marked changed
  /// either way.
  void SetName(int n, const shell::UnicodeString& text);
  /// The string resource of the document whose kind text is "Class_" and
  /// name n; with create, one is made when there is none, its text the
  /// name. Empty for n outside 1 to 5, or when the list is in no database
  /// with a resource manager.
  CArxCountedRef<MStringResource> GetResource(int n, bool create);
  /// The label of category n: its resource's text, else its name.
  shell::UnicodeString GetText(int n);

 private:
  std::array<shell::UnicodeString*, kTextCount> StoredTexts();

  shell::UnicodeString texts_[kTextCount];
};

}  // namespace npoveq::model
