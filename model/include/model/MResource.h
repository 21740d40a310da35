// Resources (class id 37): the named objects that several texts and
// questions of a test share (pictures, plots, formatted texts, instruction,
// note and outline texts, descriptor strings). The base is abstract: a
// resource is stored only as one of its kinds. Its name and kind text are
// the keys of the two string indexes of class 37, so a change of either is
// made while the resource is out of its database's indexes.
//
// Record, after the persistent header (big-endian; a text is its string
// handle, mark then length, with the UTF-16 characters stored apart; the
// same for every format):
//
//   OFFSET  SIZE  FIELD              MEANING
//        0   2/6  persistent header
//      2/6     8  kind text          index key 0x37000004
//     10/14    8  name               index key 0x37000002
//     18/22   32  four texts         created and modified dates (ctime
//                                    form), creator and modifier systems
//     50/54    4  use count          signed; taken as read
//
// So 54 bytes in files whose records carry the version long. Example: a
// new resource before it is stored: C0 00 00 00 00 01, six handle entries,
// 00 00 00 00. Written and read by MResource; tested in ResourceTest.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/MObject.h"
#include "model/MResourceName.h"
#include "store/CArxPersist.h"

namespace npoveq::model {

class MResourceManager;

inline constexpr int32_t kResourceClass = 37;
inline constexpr int32_t kStringResourceClass = 38;
inline constexpr int32_t kGraphicResourceClass = 39;
inline constexpr int32_t kInstructionResourceClass = 40;
inline constexpr int32_t kFunctionPlotResourceClass = 45;
inline constexpr int32_t kNoteResourceClass = 47;
inline constexpr int32_t kFormattedTextResourceClass = 48;
inline constexpr int32_t kOutlineResourceClass = 49;

/// Field ids of class 37.
inline constexpr int32_t kResourceUseCountField = 0x37000001;
inline constexpr int32_t kResourceNameField = 0x37000002;
inline constexpr int32_t kResourceKindField = 0x37000004;

/// The system a resource made or changed here names.
inline constexpr const char* kResourceSystem = "DOS";

class MResource : public store::CArxPersist, public MOwnerObject {
 public:
  /// Use count 0, every text empty (for reading).
  MResource();
  /// A new resource: use count 0, created now by "DOS".
  MResource(const MResourceName& name, const shell::UnicodeString& kindText);
  /// The source's kind text, dates and systems under the name (the
  /// source's own when the name is empty); use count 0.
  MResource(const MResourceName& name, MResource& source);
  ~MResource() override;

  /// The object as a resource, of whichever kind; null for anything else.
  static MResource* From(store::CArxPersist* object);

  // Stored object.
  int32_t GetClassID() const override { return kResourceClass; }
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  /// The use count (0x37000001), the name (0x37000002) and the kind text
  /// (0x37000004), each converted to the asked type: "strp" points at the
  /// system-code-page text (valid until it changes), the text types copy at
  /// most capacity - 1 characters. Other ids go to the base.
  bool GetField(int32_t tag, int32_t type, void* value, int32_t capacity = store::kArxTextSize) override;
  bool Commit(store::CArxStream& stream, bool force, bool relocate, bool children) override;
  void ReadObject(store::CArxStream& stream, int32_t tag) override;
  void WriteObject(store::CArxStream& stream, int32_t tag) override;
  void AddToDatabase(store::ArxStoreSpace* database) override;
  void RemoveFromFile() override;
  bool ReleaseIfUnused() override;
  /// Every member, the use count included.
  void CopyFrom(store::CArxPersist& other) override;
  int32_t ConvertFormat(const store::CArxFormat* oldFormat, const store::CArxFormat* newFormat) override;
  bool CanPurge(int32_t* request) override;
  bool Purge(int32_t* request) override;

  // Model object.
  void AddReference() override { CArxPersist::AddReference(); }
  void RemoveReference() override { CArxPersist::RemoveReference(); }
  /// The manager of the resource's database.
  CArxCountedRef<MObject> GetOuterObject() override { return GetManagerObject(); }
  /// A copy of what the resource shows as text.
  virtual shell::UnicodeString GetDisplayText() = 0;
  /// The size of the resource, as its kind measures it.
  virtual int32_t GetResourceSize() = 0;
  /// Same name prefix and equal kind texts; kinds may compare more.
  virtual bool SameAs(MResource& other);
  /// The resource manager of the resource's database, as a model object;
  /// empty in none.
  CArxCountedRef<MObject> GetManagerObject();
  /// A new resource of the same kind copied from this one under the name
  /// (this one's when empty), not yet in a database; the creation reference
  /// dropped. The owner is the object the copy will belong to.
  virtual CArxCountedRef<MResource> CloneFor(const CArxCountedRef<MObject>& owner,
                                             const MResourceName& name) = 0;

  shell::UnicodeString GetName() const { return name_; }
  shell::UnicodeString GetKindText() const { return kindText_; }
  /// The name itself, borrowed.
  const MResourceName& Name() const { return name_; }
  int32_t GetUseCount() const { return useCount_; }
  /// One use more or less; the new count.
  int32_t AddUse();
  int32_t RemoveUse();
  /// Renamed while out of the indexes.
  void SetName(const MResourceName& name);
  /// Changed while out of the indexes; touched.
  void SetKindText(const shell::UnicodeString& text);
  /// Modified now by "DOS".
  void Touch();
  shell::UnicodeString GetCreatedDate() const { return created_; }
  shell::UnicodeString GetModifiedDate() const { return modified_; }
  shell::UnicodeString GetCreatorSystem() const { return creator_; }
  shell::UnicodeString GetModifierSystem() const { return modifier_; }

 protected:
  void MarkChanged() { SetDirty(store::kArxChanged); }

 private:
  static constexpr int kTextCount = 6;
  /// The six texts in stored order.
  std::array<shell::UnicodeString*, kTextCount> StoredTexts();

  shell::UnicodeString kindText_;
  MResourceName name_;
  int32_t useCount_ = 0;
  shell::UnicodeString created_;
  shell::UnicodeString modified_;
  shell::UnicodeString creator_;
  shell::UnicodeString modifier_;
};

/// The C run-time's ctime text of now ("Www Mmm dd hh:mm:ss yyyy" and a
/// line feed), on the resources' clock.
shell::UnicodeString CurrentCtimeText();
/// Now on the resources' clock: the real time unless a test set another.
std::time_t ResourceClockNow();

}  // namespace npoveq::model
