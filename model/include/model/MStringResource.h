// String resources (class id 38): one plain text under an "SR" name. The
// descriptor values of questions name them (their kind text is the
// descriptor category's name), and the descriptor lists keep their labels
// in them under kind texts beginning "Class_".
//
// Record: the resource's (model/MResource.h), then the text as one more
// string handle; the same for every format.
#pragma once

#include <cstdint>

#include "model/MResource.h"

namespace npoveq::model {

/// Field ids of class 38.
inline constexpr int32_t kStringResourceTextField = 0x37000000;
inline constexpr int32_t kStringResourceLengthField = 0x38000000;

class MStringResource : public MResource {
 public:
  /// An empty resource, for reading.
  MStringResource();
  /// A new resource with an empty text.
  MStringResource(const MResourceName& name, const shell::UnicodeString& kindText);
  /// A copy of the source, text included, under the name (the source's own
  /// when empty); use count 0.
  MStringResource(const MResourceName& name, MStringResource& source);
  /// The registry's factory.
  static store::CArxPersist* Create() { return new MStringResource(); }
  /// The object as a string resource; null for anything else.
  static MStringResource* From(store::CArxPersist* object);

  int32_t GetClassID() const override { return kStringResourceClass; }
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  /// The text (0x37000000, converted as the name is) and its length in
  /// characters (0x38000000); other ids go to the resource.
  bool GetField(int32_t tag, int32_t type, void* value, int32_t capacity = store::kArxTextSize) override;
  bool Commit(store::CArxStream& stream, bool force, bool relocate, bool children) override;
  void ReadObject(store::CArxStream& stream, int32_t tag) override;
  void WriteObject(store::CArxStream& stream, int32_t tag) override;
  void AddToDatabase(store::ArxStoreSpace* database) override;
  void RemoveFromFile() override;
  bool ReleaseIfUnused() override;
  void CopyFrom(store::CArxPersist& other) override;
  int32_t ConvertFormat(const store::CArxFormat* oldFormat, const store::CArxFormat* newFormat) override;
  bool CanPurge(int32_t* request) override;
  bool Purge(int32_t* request) override;

  /// A copy of the text.
  shell::UnicodeString GetDisplayText() override { return text_; }
  /// The text's length in characters.
  int32_t GetResourceSize() override { return text_.Length(); }
  /// The resource's comparison and equal texts, letter case counting.
  bool SameAs(MResource& other) override;
  CArxCountedRef<MResource> CloneFor(const CArxCountedRef<MObject>& owner,
                                     const MResourceName& name) override;

  shell::UnicodeString GetText() const { return text_; }
  int32_t GetTextLength() const { return text_.Length(); }
  /// Replaces the text (while out of the indexes when stored), marks the
  /// resource changed and touches it.
  void SetText(const shell::UnicodeString& text);

 private:
  shell::UnicodeString text_;
};

}  // namespace npoveq::model
