// Text resources: a named formatted text that several questions share.
// The general kind (class 48, "FT" names) and its three uses: instructions
// (class 40, "IR"), notes (class 47, "NT") and outline texts (class 49,
// "OT", registered under 48), which add two values of their own.
//
// Record, after the resource's (model/MResource.h), big-endian, the same
// for every format:
//
//   OFFSET  SIZE  FIELD     MEANING
//        0     8  title     string handle (mark and length; the characters
//                           are stored apart); answered for 0x37000000
//        8     4  text      object id of the MFormattedText; 0 for none; an
//                           id that names anything else reads as none
//   outline resources only:
//       12     4  value 1   answered for 0x39000001; 0 in a new resource
//       16     4  value 2   answered for 0x39000002
//
// Written and read by MFormattedTextResource and MOutlineResource; tested
// in TextResourceTest.
#pragma once

#include <cstdint>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/MResource.h"
#include "store/CArxObjectRef.h"

namespace npoveq::model {

class MFormattedText;

/// Field ids of the text resources.
inline constexpr int32_t kTextResourceTitleField = 0x37000000;
inline constexpr int32_t kTextResourceSizeField = 0x38000000;
inline constexpr int32_t kOutlineValue1Field = 0x39000001;
inline constexpr int32_t kOutlineValue2Field = 0x39000002;

class MFormattedTextResource : public MResource {
 public:
  /// An empty resource, for reading.
  MFormattedTextResource();
  /// A new resource without a text.
  MFormattedTextResource(const MResourceName& name, const shell::UnicodeString& kindText);
  /// A copy of the source for the owner's document (the target manager's
  /// document file): the source's text copied into a new text of that
  /// file, resources its fields name included; the title copied.
  MFormattedTextResource(const MResourceName& name, MFormattedTextResource& source,
                         const CArxCountedRef<MObject>& owner);
  ~MFormattedTextResource() override;
  static store::CArxPersist* Create() { return new MFormattedTextResource(); }
  /// The object as a text resource of any of the four kinds; null for
  /// anything else.
  static MFormattedTextResource* From(store::CArxPersist* object);

  int32_t GetClassID() const override { return kFormattedTextResourceClass; }
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  /// The title (0x37000000; its 'text' form cut to 31 characters) and the
  /// text's stored size (0x38000000); other ids go to the resource.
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

  /// A copy of the title.
  shell::UnicodeString GetDisplayText() override { return GetTitle(); }
  /// The stored size of the text in bytes; 0 without one.
  int32_t GetResourceSize() override { return GetTextDataSize(); }
  /// The resource's comparison, equal titles (letter case counting), and
  /// texts that both exist and write out to the same plain text.
  bool SameAs(MResource& other) override;
  CArxCountedRef<MResource> CloneFor(const CArxCountedRef<MObject>& owner,
                                     const MResourceName& name) override;

  shell::UnicodeString GetTitle() const { return title_; }
  /// Replaced while out of the indexes; marked changed and touched.
  void SetTitle(const shell::UnicodeString& title);
  /// The text, held by the answer alone; empty for none.
  CArxCountedRef<MFormattedText> GetText();
  /// The text the resource names from now on (its id; empty: none).
  void SetText(const CArxCountedRef<MFormattedText>& text);
  int32_t GetTextDataSize();

 protected:
  /// The copy behind CloneFor, of the concrete kind.
  virtual MFormattedTextResource* MakeCopy(const MResourceName& name, const CArxCountedRef<MObject>& owner);

 private:
  shell::UnicodeString title_;
  store::CArxObjectRef text_;
};

class MInstructionResource : public MFormattedTextResource {
 public:
  using MFormattedTextResource::MFormattedTextResource;
  static store::CArxPersist* Create() { return new MInstructionResource(); }
  int32_t GetClassID() const override { return kInstructionResourceClass; }

 protected:
  MFormattedTextResource* MakeCopy(const MResourceName& name, const CArxCountedRef<MObject>& owner) override;
};

class MNoteResource : public MFormattedTextResource {
 public:
  using MFormattedTextResource::MFormattedTextResource;
  static store::CArxPersist* Create() { return new MNoteResource(); }
  int32_t GetClassID() const override { return kNoteResourceClass; }

 protected:
  MFormattedTextResource* MakeCopy(const MResourceName& name, const CArxCountedRef<MObject>& owner) override;
};

class MOutlineResource : public MFormattedTextResource {
 public:
  MOutlineResource() = default;
  MOutlineResource(const MResourceName& name, const shell::UnicodeString& kindText)
      : MFormattedTextResource(name, kindText) {}
  /// The text resource's copy, and both values.
  MOutlineResource(const MResourceName& name, MOutlineResource& source, const CArxCountedRef<MObject>& owner);
  static store::CArxPersist* Create() { return new MOutlineResource(); }
  int32_t GetClassID() const override { return kOutlineResourceClass; }
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  /// The two values (0x39000001, 0x39000002), then the text resource's.
  bool GetField(int32_t tag, int32_t type, void* value, int32_t capacity = store::kArxTextSize) override;
  void ReadObject(store::CArxStream& stream, int32_t tag) override;
  void WriteObject(store::CArxStream& stream, int32_t tag) override;
  void CopyFrom(store::CArxPersist& other) override;

  int32_t GetValue1() const { return value1_; }
  int32_t GetValue2() const { return value2_; }
  /// Marked changed.
  void SetValues(int32_t value1, int32_t value2);

 protected:
  MFormattedTextResource* MakeCopy(const MResourceName& name, const CArxCountedRef<MObject>& owner) override;

 private:
  int32_t value1_ = 0;
  int32_t value2_ = 0;
};

}  // namespace npoveq::model
