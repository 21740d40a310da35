// The problem set (class id 30): the root object of a test document, with
// the document-wide settings (eight font descriptors, page setup, options,
// dates) and the links to the outline, the adornment and the linked text
// document. It is abstract: problem sets are made and stored only as exams
// (class 29, model/MExam.h).
//
// Record, after the persistent header (big-endian; ref = an object id as a
// long; text = the string's handle entry, mark then length, 8 bytes, with
// its characters stored apart; font = a font descriptor, 36 bytes,
// model/MFontSpec.h; bool = one byte, written FF or 00, read as set when
// not 0). Items marked with a format id are present from that document
// format id on:
//
//   ITEM  SIZE  FIELD                                           FORMAT
//      1    32  refs 0 (adornment), 1..4 (spare), 7 (resource
//               manager), 8 (linked text), 9 (root node)
//      2    36  font descriptor 0
//      3    16  text A, text B (kept)
//      4     4  ref start node
//      5     2  short value A (kept)
//      6     3  page flags 1, 2, 3
//      7     1  page flag 4: written 00, never taken when read
//      8     8  page width, height, page values 3, 4 (shorts)   read from
//      9     2  page flag 5, flag Y                             0x4F560004
//     10   216  font descriptors 1..6
//     11     8  description
//     12     1  option 2001
//     13     2  option 2010 (a short kept in 8 bits)
//     14     2  option 2009 (a short, sign-extended)
//     15     4  option 2011
//     16     8  margins 1..4 (shorts)
//     17     1  option byte: low nibble option 2002, high 1500     0x4F560003
//     18    36  font descriptor 7                               0x4F560004
//     19     4  ref 10 (kept)                                   0x4F560004
//     20     4  options 2005..2008                              0x4F560004
//     21    22  a block of bytes (kept)                         0x4F560004
//     22     6  short value B (kept), options 1504, 1503        0x4F560004
//     23     2  option 1502, flag X (kept)                      0x4F560005
//     24     4  ref 5 (spare)                                   0x4F560005
//     25    40  creation date, modification date, texts C, D, E 0x4F560009
//
// Items 7 to 9 are always written; a reader of an older file reads and
// drops them, so the object keeps its defaults. The record is 345 bytes
// after the header from 0x4F560001, 346 from 0x4F560003, 418 from
// 0x4F560004, 424 from 0x4F560005 and 464 from 0x4F560009. Converting an
// older file mends the page setup and the font sizes (ConvertFormat).
// Written and read by MProblemSet and MExam; tested in ProblemSetTest.
#pragma once

#include <array>
#include <cstdint>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/MFontSpec.h"
#include "model/MObject.h"
#include "store/CArxObjectRef.h"
#include "store/CArxPersist.h"

namespace npoveq::store {
class CArxDatabase;
}

namespace npoveq::model {

class MAdornment;
class MAnswer;
class MNodeArray;
class MQuestion;
class MDescriptorList;
class MDocumentFile;
class MFormattedText;
class MLorim;
class MNode;
class MResourceManager;

inline constexpr int32_t kProblemSetClass = 30;
inline constexpr int32_t kExamClass = 29;

/// The slots of PageSetup::flags: page flags 1 to 5.
enum PageFlag { kPageFlag1 = 0, kPageFlag2 = 1, kPageFlag3 = 2, kPageFlag4 = 3, kPageFlag5 = 4 };

/// The page setup of a test, kept for the printing and layout code.
struct PageSetup {
  /// Page flags 1 to 5 (PageFlag names the slots); flag 4 is never stored
  /// set.
  bool flags[5] = {false, true, false, false, true};
  /// Points.
  int16_t width = 612;
  int16_t height = 792;
  int16_t value3 = 100;
  int16_t value4 = 1;
  /// Margins 1 to 4 in stored order, points.
  int16_t margins[4] = {36, 36, 36, 43};
};

class MProblemSet : public store::CArxPersist, public MOwnerObject {
 public:
  /// References 0..9 of the record.
  enum Reference {
    kAdornmentReference = 0,
    kResourceManagerReference = 7,
    kLinkedTextReference = 8,
    kRootNodeReference = 9,
    kReferenceCount = 10,
  };
  static constexpr int kFontSpecCount = 8;

  /// Defaults of a new problem set: options 2001 and 1502 set, option byte
  /// FF, the page setup of PageSetup, everything else 0, false or empty.
  MProblemSet();
  ~MProblemSet() override;

  // Stored object.
  int32_t GetClassID() const override { return kProblemSetClass; }
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  /// Commits the texts and descriptors the record carries, then the record
  /// (written again when one of them moved); true when anything moved.
  bool Commit(store::CArxStream& stream, bool force, bool relocate, bool children) override;
  void ReadObject(store::CArxStream& stream, int32_t tag) override;
  void WriteObject(store::CArxStream& stream, int32_t tag) override;
  /// File space for every text, the descriptors' included.
  void AddToDatabase(store::ArxStoreSpace* database) override;
  void RemoveFromFile() override;
  bool ReleaseIfUnused() override;
  /// The stored state and the references to the resource manager and the
  /// root node; nothing else.
  void CopyFrom(store::CArxPersist& other) override;
  /// From an older format: descriptor 7 gets file space (below
  /// 0x4F560004), the record moves when its length changes, the sizes of
  /// descriptors 1, 3 and 6 become 90 % (0x4F560002 and below), the page
  /// setup its defaults (below 0x4F560007), page flag 2 set and 3 clear
  /// (below 0x4F56000B); marked changed when the formats differ.
  int32_t ConvertFormat(const store::CArxFormat* oldFormat, const store::CArxFormat* newFormat) override;
  bool CanPurge(int32_t* request) override;
  bool Purge(int32_t* request) override;

  // Interface.
  void AddReference() override { CArxPersist::AddReference(); }
  void RemoveReference() override { CArxPersist::RemoveReference(); }
  CArxCountedRef<MObject> GetOuterObject() override { return GetDocumentObject(); }

  // Class operations.
  /// The location text of a node (an exam: its question number).
  virtual shell::UnicodeString GetNodeLocation(MNode* node) = 0;
  virtual shell::UnicodeString GetNodeName(MNode* node) = 0;
  /// Decimal text of n.
  virtual shell::UnicodeString FormatNodeNumber(int level, int32_t n);
  /// A new section in this problem set's database, bound to it; the
  /// creation reference dropped.
  virtual CArxCountedRef<MNode> NewSectionNode() = 0;
  virtual CArxCountedRef<MNode> NewQuestionNode(MNode* templateNode) = 0;
  virtual bool HoldsQuestions() = 0;
  virtual int CountCurrentChildren() = 0;
  virtual shell::UnicodeString GetTypeName(int32_t kind) { return shell::UnicodeString(); }
  virtual void SetTypeName(int32_t kind, const shell::UnicodeString& text) {}
  virtual shell::UnicodeString GetFileName() { return shell::UnicodeString(); }
  virtual shell::UnicodeString GetBlankText() { return shell::UnicodeString(); }
  virtual shell::UnicodeString GetBaseName() { return shell::UnicodeString(); }
  virtual int16_t GetOption1501() { return 0; }
  virtual void SetOption1501(int16_t value) {}
  virtual int32_t NextSerialNumber() { return 0; }
  virtual shell::UnicodeString GetOrderCodes() = 0;
  virtual void SetOrderCodes(const shell::UnicodeString& codes) = 0;
  /// Display positions of the kinds, in the argument order MC, TF, MA, SA,
  /// ES, BI.
  virtual void SetTypeOrder(int16_t mc, int16_t tf, int16_t ma, int16_t sa, int16_t es, int16_t bi) = 0;
  virtual int16_t GetTypeOrder(int32_t kind, bool shift) = 0;
  /// The attached object (memory only).
  virtual CArxCountedRef<MObject> GetAttachedObject() { return attached_; }
  /// Lets go of the old attached object and holds the new one.
  virtual void SetAttachedObject(const CArxCountedRef<MObject>& object) { attached_ = object; }
  /// How the pictures and texts of the document are packed (1, RDC1).
  virtual int GetPackMethod() { return 1; }
  /// The document file that holds the problem set, as a model object.
  virtual CArxCountedRef<MObject> GetDocumentObject();

  // Accessors. Setters of stored fields mark the problem set changed.
  CArxCountedRef<MNode> GetRootNode();
  void SetRootNode(MNode* node);
  /// Empty when the start node's id is 0 or 1.
  CArxCountedRef<MNode> GetStartNode();
  void SetStartNode(MNode* node);
  /// The current node, the root node made current first when none is; its
  /// depth asked again while the cached one is 0.
  CArxCountedRef<MNode> GetCurrentNode();
  /// Memory only: the node and its depth; nothing marked changed.
  void SetCurrentNode(MNode* node);
  int32_t GetCurrentDepth() const { return currentDepth_; }
  CArxCountedRef<MAdornment> GetAdornment();
  void SetAdornment(MAdornment* adornment);
  /// The linked text document: an engine document (a formatted text or a
  /// style-run structure); empty when the link names anything else.
  CArxCountedRef<MLorim> GetFormattedTextRef();
  const shell::UnicodeString& GetDescription() const { return description_; }
  void SetDescription(const shell::UnicodeString& text);
  bool IsExam() const { return GetClassID() == kExamClass; }

  /// The font descriptors by use: 0 new answers, 1 text style 1, 3 text
  /// style 2, 5 text style 3, 6 text styles 0 and 4, 7 text style 5.
  /// Borrowed, for change in place (the caller marks the change).
  MFontSpec& GetFontSpec0() { return fonts_[0]; }
  MFontSpec& GetFontSpec1() { return fonts_[1]; }
  MFontSpec& GetFontSpec3() { return fonts_[3]; }
  MFontSpec& GetFontSpec5() { return fonts_[5]; }
  MFontSpec& GetFontSpec6() { return fonts_[6]; }
  MFontSpec& GetFontSpec6Alt() { return fonts_[6]; }
  MFontSpec& GetFontSpec7() { return fonts_[7]; }

  bool GetOption2001() const { return option2001_; }
  /// The option of the id as the problem set keeps it: 1500 and 2002 the
  /// two nibbles of the option byte, 1501 GetOption1501, 1502 to 1504,
  /// 2001, 2005 to 2011 their fields (the exam adds 2003 and 2004). False,
  /// out untouched, for any other id.
  virtual bool GetOptionValue(int32_t id, int32_t* out);
  /// Sets the option's field (a nibble of the option byte all set or clear,
  /// a flag set when the value is not 0, shorter fields cut); false for an
  /// id without a field.
  virtual bool SetOptionValue(int32_t id, int32_t value);
  PageSetup GetPageSetup() const;
  /// Page flag 4 is kept in memory, never stored.
  void SetPageSetup(const PageSetup& setup);

  /// The dates without their line feeds; the modification date is the
  /// creation date while it is empty.
  shell::UnicodeString GetCreationDate() const;
  shell::UnicodeString GetModificationDate() const;
  void SetCreationDate(const shell::UnicodeString& text);
  void SetModificationDate(const shell::UnicodeString& text);

  /// The document file of the database that holds this object; empty when
  /// it is in none.
  CArxCountedRef<MDocumentFile> GetDocumentFile();
  /// Saves that document file; false, telling "Unable to save changes.",
  /// when it fails or there is none.
  bool SaveDocument();
  /// The document's resource manager (reference 7), told this problem
  /// set. When the reference holds none, the database's own manager, or in
  /// a document that may change a new one named by the base name, is
  /// linked; empty in a document opened for reading that has none.
  CArxCountedRef<MResourceManager> GetResourceManager();
  /// The database's descriptor list; made with the categories "Topic",
  /// "Skill", "Objective", "User1" and "User2" when there is none (kept in
  /// memory only in a document opened for reading). Empty outside an open
  /// database.
  CArxCountedRef<MDescriptorList> GetDescriptorList();
  /// The label of descriptor category n.
  shell::UnicodeString GetDescriptorText(int n);
  /// The name of descriptor category n (1 to 5).
  shell::UnicodeString GetDescriptorCategory(int n);
  /// A new answer through the document file, appended to the question
  /// when one is given; its text takes descriptor 0's font name, size,
  /// style and text colour.
  CArxCountedRef<MAnswer> NewAnswer(MQuestion* question);
  /// Appends to the array every child of the root node other than the node
  /// whose display name equals the node's, when this is an exam whose
  /// current node has children and the node holds a question.
  void FindSameNamedNodes(MNode* node, MNodeArray& nodes);

 protected:
  /// The loaded node of a reference, the reference's cached pointer let
  /// go; empty when the id names no node.
  CArxCountedRef<MNode> LoadNode(store::CArxObjectRef& reference);
  /// The database that holds the problem set, or null.
  store::CArxDatabase* GetStoreDatabase() const;

 private:
  void MarkChanged() { SetDirty(store::kArxChanged); }
  /// Every text of the record in stored order, the descriptors' apart;
  /// the last five are stored from 0x4F560009 on.
  std::array<shell::UnicodeString*, 8> StoredTexts();

  bool flagX_ = false;
  bool flagY_ = false;
  int32_t shortValueA_ = 0;
  bool option2001_ = true;
  uint8_t optionByte_ = 0xFF;
  store::CArxObjectRef references_[kReferenceCount];
  MFontSpec fonts_[kFontSpecCount];
  shell::UnicodeString textA_;
  shell::UnicodeString textB_;
  store::CArxObjectRef startNode_;
  PageSetup page_;
  int32_t option2009_ = 0;
  uint8_t option2010_ = 0;
  int32_t option2011_ = 0;
  shell::UnicodeString description_;
  store::CArxObjectRef reference10_;
  bool options2005_[4] = {false, false, false, false};
  uint8_t block_[22] = {};
  int16_t shortValueB_ = 0;
  int16_t option1504_ = 0;
  int16_t option1503_ = 0;
  bool option1502_ = true;
  shell::UnicodeString creationDate_;
  shell::UnicodeString modificationDate_;
  shell::UnicodeString textC_;
  shell::UnicodeString textD_;
  shell::UnicodeString textE_;
  CArxCountedRef<MNode> currentNode_;
  int32_t currentDepth_ = 0;
  CArxCountedRef<MObject> attached_;
};

/// The database's problem set: its first object of class 30 or below that
/// is an exam; empty for no database, none, or a damaged file.
CArxCountedRef<MProblemSet> GetProblemSetOf(store::CArxDatabase* database);
/// The pack method of the object's document: its problem set's (0 for a
/// test); 1 when the object is in no database or it has no problem set.
int GetPackMethodOf(store::CArxPersist* object);
/// The four characters of number formatting: the thousands separator
/// (option 1400), the decimal separator (1401), then "0" plus option 1402
/// and "0" plus option 1403, each option taken as one 8-bit code; ",.10"
/// with the built-in values. Needs no open test.
shell::UnicodeString GetNumberFormatTexts();

}  // namespace npoveq::model
