// The problem set's record, links and accessors.
#include "model/MProblemSet.h"

#include <memory>

#include "StoredFields.h"
#include "model/MAdornment.h"
#include "model/MAnswer.h"
#include "model/MDescriptorList.h"
#include "model/MDocumentFile.h"
#include "model/MFormattedText.h"
#include "model/MLorim.h"
#include "model/MNode.h"
#include "model/MNodeArray.h"
#include "model/MQuestion.h"
#include "model/MResourceManager.h"
#include "model/PreferenceTable.h"
#include "store/ArxFailure.h"
#include "store/CArxClassIterator.h"
#include "store/CArxDatabase.h"
#include "store/CArxStream.h"

namespace npoveq::model {
namespace {

// Format ids from which the record carries more.
constexpr int32_t kOptionByteFormat = 0x4F560003;
constexpr int32_t kPageSetupFormat = 0x4F560004;
constexpr int32_t kOption1502Format = 0x4F560005;
// ReadObject, WriteObject and GetFileLength stop at the first of these ids the format has not
// reached, so the ids must stay in rising order.
constexpr int32_t kDatesFormat = 0x4F560009;
// Conversions from formats before these mend what older files held.
constexpr int32_t kLastSmallFontFormat = 0x4F560002;
// Files older than this get the page defaults in ConvertFormat.
constexpr int32_t kPageDefaultsFormat = 0x4F560007;

// References stored in item 1, in stored order; reference 5 follows late,
// reference 6 is never stored.
constexpr int kFirstStoredReferences[] = {0, 1, 2, 3, 4, 7, 8, 9};
// Read and written after the two 1502 and FLGX booleans, in formats from kOption1502Format on.
constexpr int kLateReference = 5;
// Descriptors whose sizes older files kept larger.
constexpr int kScaledFonts[] = {1, 3, 6};
// Stored only from kPageSetupFormat on; Commit skips it for older formats.
constexpr int kLateFont = 7;
// Stored texts after the first three come from kDatesFormat on.
constexpr size_t kAlwaysStoredTexts = 3;

// Every font descriptor is read and written under this one tag.
constexpr int32_t kFontTag = store::ArxTag("FONT");

// Wraps the owning record so that each stored text knows which object it belongs to.
shell::UnicodeString::OwnedBy By(store::ArxStoredObject* owner) {
  return shell::UnicodeString::OwnedBy{owner};
}

// The format a commit writes in: the stream's, else the database's.
int32_t CommitFormat(const store::CArxStream& stream, const store::CArxFormat* current) {
  // Uses the stream's write format when it has one, else the database's current format.
  return fields::FormatID(stream.GetWriteFormat() ? stream.GetWriteFormat() : current);
}

// Shrinks a size to 90 percent with integer division: 12 becomes 10 and 24 becomes 21.
int16_t ScaledSize(int16_t size) { return static_cast<int16_t>(size * 90 / 100); }

}  // namespace

// Every link, font descriptor and stored text is made with this record as its owner.
MProblemSet::MProblemSet()
    : references_{store::CArxObjectRef(this), store::CArxObjectRef(this), store::CArxObjectRef(this),
                  store::CArxObjectRef(this), store::CArxObjectRef(this), store::CArxObjectRef(this),
                  store::CArxObjectRef(this), store::CArxObjectRef(this), store::CArxObjectRef(this),
                  store::CArxObjectRef(this)},
      fonts_{MFontSpec(this), MFontSpec(this), MFontSpec(this), MFontSpec(this),
             MFontSpec(this), MFontSpec(this), MFontSpec(this), MFontSpec(this)},
      textA_(By(this)),
      textB_(By(this)),
      startNode_(this),
      description_(By(this)),
      reference10_(this),
      creationDate_(By(this)),
      modificationDate_(By(this)),
      textC_(By(this)),
      textD_(By(this)),
      textE_(By(this)) {}

MProblemSet::~MProblemSet() = default;

// The order is part of the record: the first three texts are always stored, the last five only
// from kDatesFormat on, and ReadObject, WriteObject and Commit all take the texts from this array
// by index.
std::array<shell::UnicodeString*, 8> MProblemSet::StoredTexts() {
  return {&textA_, &textB_, &description_, &creationDate_, &modificationDate_, &textC_, &textD_, &textE_};
}

// ---- The record.

int32_t MProblemSet::GetFileLength(const store::CArxFormat* format) const {
  // Every descriptor is counted at fonts_[0]'s length, and each optional group added below is the
  // same group ReadObject reads past the same format check.
  constexpr int32_t kReference = 4;
  constexpr int32_t kText = shell::UnicodeString::GetFileLength();
  const int32_t font = fonts_[0].GetFileLength();
  int32_t id = fields::FormatID(format);
  // Items 5 to 9 and 12 to 16 of the record.
  constexpr int32_t kPageAndOptions = 33;
  int32_t length = CArxPersist::GetFileLength(format) + 8 * kReference + font + 2 * kText + kReference +
                   kPageAndOptions + 6 * font + kText;
  if (id >= kOptionByteFormat) length += 1;
  if (id >= kPageSetupFormat) length += font + kReference + 4 + sizeof block_ + 3 * 2;
  if (id >= kOption1502Format) length += 2 + kReference;
  if (id >= kDatesFormat) length += 5 * kText;
  return length;
}

// Reads the fixed part, then stops at the first format threshold the file does not reach, leaving
// the later fields at their current values.
void MProblemSet::ReadObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::ReadObject(stream, tag);
  int32_t format = fields::ReadFormatID(stream);
  for (int reference : kFirstStoredReferences) references_[reference].ReadRef(stream);
  fonts_[0].ReadFrom(stream, kFontTag);
  fields::ReadText(textA_, stream);
  fields::ReadText(textB_, stream);
  startNode_.ReadRef(stream);
  shortValueA_ = stream.ReadShort(store::ArxTag("SHTA"));
  for (int flag = kPageFlag1; flag <= kPageFlag3; ++flag)
    page_.flags[flag] = stream.ReadBoolean(store::ArxTag("PGFL"));
  // Page flag 4 is never taken from a file; older files carry page values
  // that their readers did not know, so the defaults stand.
  (void)stream.ReadBoolean(store::ArxTag("PGFL"));
  // Page values are always read, so the stream stays in step, but they are only taken from
  // kPageSetupFormat on; older files keep the current page setup.
  int16_t width = stream.ReadShort(store::ArxTag("PGWD"));
  int16_t height = stream.ReadShort(store::ArxTag("PGHT"));
  int16_t value3 = stream.ReadShort(store::ArxTag("PGV3"));
  int16_t value4 = stream.ReadShort(store::ArxTag("PGV4"));
  bool flag5 = stream.ReadBoolean(store::ArxTag("PGFL"));
  bool flagY = stream.ReadBoolean(store::ArxTag("FLGY"));
  if (format >= kPageSetupFormat) {
    page_.width = width;
    page_.height = height;
    page_.value3 = value3;
    page_.value4 = value4;
    page_.flags[kPageFlag5] = flag5;
    flagY_ = flagY;
  }
  for (int font = 1; font <= 6; ++font) fonts_[font].ReadFrom(stream, kFontTag);
  fields::ReadText(description_, stream);
  option2001_ = stream.ReadBoolean(store::ArxTag("2001"));
  // Stored as 16 bits but kept as 8: a stored 300 reads back as 44.
  option2010_ = static_cast<uint8_t>(stream.ReadShort(store::ArxTag("2010")));
  option2009_ = stream.ReadShort(store::ArxTag("2009"));
  option2011_ = stream.ReadLong(store::ArxTag("2011"));
  for (int16_t& margin : page_.margins) margin = stream.ReadShort(store::ArxTag("MRGN"));
  if (format < kOptionByteFormat) return;
  optionByte_ = static_cast<uint8_t>(stream.ReadChar(store::ArxTag("OPTB")));
  if (format < kPageSetupFormat) return;
  fonts_[kLateFont].ReadFrom(stream, kFontTag);
  reference10_.ReadRef(stream);
  for (bool& option : options2005_) option = stream.ReadBoolean(store::ArxTag("2005"));
  stream.ReadBytes(block_, sizeof block_, store::ArxTag("BLCK"));
  shortValueB_ = stream.ReadShort(store::ArxTag("SHTB"));
  option1504_ = stream.ReadShort(store::ArxTag("1504"));
  option1503_ = stream.ReadShort(store::ArxTag("1503"));
  if (format < kOption1502Format) return;
  option1502_ = stream.ReadBoolean(store::ArxTag("1502"));
  flagX_ = stream.ReadBoolean(store::ArxTag("FLGX"));
  references_[kLateReference].ReadRef(stream);
  if (format < kDatesFormat) return;
  // Indices 3 to 7 of StoredTexts: the two dates and the three later texts.
  std::array<shell::UnicodeString*, 8> texts = StoredTexts();
  for (size_t i = kAlwaysStoredTexts; i < texts.size(); ++i) fields::ReadText(*texts[i], stream);
}

// Mirrors ReadObject field for field, so a record written in a format reads back through the same
// thresholds.
void MProblemSet::WriteObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::WriteObject(stream, tag);
  int32_t format = fields::WriteFormatID(stream);
  for (int reference : kFirstStoredReferences) references_[reference].WriteRef(stream);
  fonts_[0].WriteTo(stream, kFontTag);
  textA_.Write(stream);
  textB_.Write(stream);
  startNode_.WriteRef(stream);
  stream.WriteShort(static_cast<int16_t>(shortValueA_), store::ArxTag("SHTA"));
  for (int flag = kPageFlag1; flag <= kPageFlag3; ++flag)
    stream.WriteBoolean(page_.flags[flag], store::ArxTag("PGFL"));
  // A placeholder false holds the place of the page flag ReadObject throws away.
  stream.WriteBoolean(false, store::ArxTag("PGFL"));
  stream.WriteShort(page_.width, store::ArxTag("PGWD"));
  stream.WriteShort(page_.height, store::ArxTag("PGHT"));
  stream.WriteShort(page_.value3, store::ArxTag("PGV3"));
  stream.WriteShort(page_.value4, store::ArxTag("PGV4"));
  stream.WriteBoolean(page_.flags[kPageFlag5], store::ArxTag("PGFL"));
  stream.WriteBoolean(flagY_, store::ArxTag("FLGY"));
  for (int font = 1; font <= 6; ++font) fonts_[font].WriteTo(stream, kFontTag);
  description_.Write(stream);
  stream.WriteBoolean(option2001_, store::ArxTag("2001"));
  stream.WriteShort(option2010_, store::ArxTag("2010"));
  stream.WriteShort(static_cast<int16_t>(option2009_), store::ArxTag("2009"));
  stream.WriteLong(option2011_, store::ArxTag("2011"));
  for (int16_t margin : page_.margins) stream.WriteShort(margin, store::ArxTag("MRGN"));
  if (format < kOptionByteFormat) return;
  stream.WriteChar(static_cast<char>(optionByte_), store::ArxTag("OPTB"));
  if (format < kPageSetupFormat) return;
  fonts_[kLateFont].WriteTo(stream, kFontTag);
  reference10_.WriteRef(stream);
  for (bool option : options2005_) stream.WriteBoolean(option, store::ArxTag("2005"));
  stream.WriteBytes(block_, sizeof block_, store::ArxTag("BLCK"));
  stream.WriteShort(shortValueB_, store::ArxTag("SHTB"));
  stream.WriteShort(option1504_, store::ArxTag("1504"));
  stream.WriteShort(option1503_, store::ArxTag("1503"));
  if (format < kOption1502Format) return;
  stream.WriteBoolean(option1502_, store::ArxTag("1502"));
  stream.WriteBoolean(flagX_, store::ArxTag("FLGX"));
  references_[kLateReference].WriteRef(stream);
  if (format < kDatesFormat) return;
  std::array<shell::UnicodeString*, 8> texts = StoredTexts();
  for (size_t i = kAlwaysStoredTexts; i < texts.size(); ++i) texts[i]->Write(stream);
}

// The font descriptors and texts are committed before the record, because a descriptor or text
// that moved forces the record to be written again.
bool MProblemSet::Commit(store::CArxStream& stream, bool force, bool relocate, bool children) {
  int32_t format = CommitFormat(stream, CurrentFormat());
  bool moved = false;
  for (int font = 0; font < kFontSpecCount; ++font) {
    if (font == kLateFont && format < kPageSetupFormat) continue;
    // The call stands before the || so every descriptor is committed even after one has moved.
    moved = fonts_[font].Commit(stream, force, relocate) || moved;
  }
  std::array<shell::UnicodeString*, 8> texts = StoredTexts();
  // Older formats commit only the three texts they store.
  size_t storedTexts = format >= kDatesFormat ? texts.size() : kAlwaysStoredTexts;
  moved = fields::CommitTexts(fields::Texts(texts.data(), storedTexts), stream, force, relocate) || moved;
  // A text that moved changes its entry in the record, which is written
  // again.
  bool recordMoved = CArxPersist::Commit(stream, force || moved, relocate, children);
  return moved || recordMoved;
}

// The record joins the database first; then its texts and descriptors get space of their own.
void MProblemSet::AddToDatabase(store::ArxStoreSpace* database) {
  CArxPersist::AddToDatabase(database);
  fields::AllocateTextSpace(StoredTexts());
  for (MFontSpec& font : fonts_) font.AllocateSpace();
}

// Space for the texts and descriptors is given back before the record leaves the file.
void MProblemSet::RemoveFromFile() {
  fields::ReleaseTextSpace(StoredTexts());
  for (MFontSpec& font : fonts_) font.ReleaseFileSpace();
  CArxPersist::RemoveFromFile();
}

// Drops every loaded link, then the texts' and descriptors' loaded data, before the base decides.
bool MProblemSet::ReleaseIfUnused() {
  for (store::CArxObjectRef& reference : references_) reference.Release();
  startNode_.Release();
  reference10_.Release();
  fields::ForgetTexts(StoredTexts());
  for (MFontSpec& font : fonts_) font.Forget();
  return CArxPersist::ReleaseIfUnused();
}

// Only the resource manager and root node links are copied from another exam; other classes and
// the record itself leave the links alone.
void MProblemSet::CopyFrom(store::CArxPersist& other) {
  CArxPersist::CopyFrom(other);
  // Only exams are problem sets in memory.
  if (&other == this || other.GetClassID() != kExamClass) return;
  auto& problemSet = static_cast<MProblemSet&>(other);
  references_[kResourceManagerReference].CopyFrom(problemSet.references_[kResourceManagerReference]);
  references_[kRootNodeReference].CopyFrom(problemSet.references_[kRootNodeReference]);
  MarkChanged();
}

// Converts the texts and descriptors, lets the base convert the record, then adjusts values older
// files held: font sizes, page defaults and page flags 2 and 3.
int32_t MProblemSet::ConvertFormat(const store::CArxFormat* oldFormat, const store::CArxFormat* newFormat) {
  int32_t from = fields::FormatID(oldFormat);
  for (MFontSpec& font : fonts_) font.ConvertFormat();
  for (shell::UnicodeString* text : StoredTexts()) text->ConvertFormat();
  // The last descriptor was not stored before: its names need their place.
  if (from < kPageSetupFormat) fonts_[kLateFont].AllocateSpace();
  int32_t moved = CArxPersist::ConvertFormat(oldFormat, newFormat);
  // Descriptors 1, 3 and 6 of files up to kLastSmallFontFormat are shrunk to 90 percent.
  if (from <= kLastSmallFontFormat) {
    for (int font : kScaledFonts) fonts_[font].SetSize(ScaledSize(fonts_[font].GetSize()));
  }
  if (from < kPageDefaultsFormat) {
    PageSetup defaults;
    page_.flags[kPageFlag5] = true;
    page_.value4 = defaults.value4;
    page_.value3 = defaults.value3;
    page_.width = defaults.width;
    page_.height = defaults.height;
    page_.flags[kPageFlag1] = false;
    page_.flags[kPageFlag4] = false;
  }
  // Every file older than the current format gets page flag 2 set and flag 3 cleared.
  if (from < kCurrentFormatID) {
    page_.flags[kPageFlag2] = true;
    page_.flags[kPageFlag3] = false;
  }
  // Marked changed only when the format really differs.
  if (from != fields::FormatID(newFormat)) MarkChanged();
  return moved;
}

// A missing request counts as an amount of 0.
bool MProblemSet::CanPurge(int32_t* request) {
  int32_t amount = request ? *request : 0;
  fields::PurgeTexts(StoredTexts(), amount);
  for (MFontSpec& font : fonts_) font.PurgeData(amount);
  return CArxPersist::CanPurge(request);
}

// Drops every loaded link, then purges text and descriptor data with the requested amount before
// the base purge.
bool MProblemSet::Purge(int32_t* request) {
  for (store::CArxObjectRef& reference : references_) reference.Release();
  startNode_.Release();
  reference10_.Release();
  int32_t amount = request ? *request : 0;
  fields::PurgeTexts(StoredTexts(), amount);
  for (MFontSpec& font : fonts_) font.PurgeData(amount);
  if (request && amount == 0) *request = 0;
  return CArxPersist::Purge(request);
}

// ---- Class operations.

shell::UnicodeString MProblemSet::FormatNodeNumber(int level, int32_t n) { return shell::UnicodeString(n); }

// The document file, as a model object; empty when there is none.
CArxCountedRef<MObject> MProblemSet::GetDocumentObject() {
  CArxCountedRef<MDocumentFile> file = GetDocumentFile();
  return CArxCountedRef<MObject>(file.Get());
}

// ---- Links.

store::CArxDatabase* MProblemSet::GetStoreDatabase() const {
  return dynamic_cast<store::CArxDatabase*>(GetDatabase());
}

// Takes its own hold before the link lets go; anything that is not a node gives an empty handle.
CArxCountedRef<MNode> MProblemSet::LoadNode(store::CArxObjectRef& reference) {
  CArxCountedRef<MNode> node(MNode::From(reference.GetObject()));
  reference.Release();
  return node;
}

CArxCountedRef<MNode> MProblemSet::GetRootNode() { return LoadNode(references_[kRootNodeReference]); }

void MProblemSet::SetRootNode(MNode* node) {
  references_[kRootNodeReference].SetID(node ? node->GetID() : 0);
  MarkChanged();
}

CArxCountedRef<MNode> MProblemSet::GetStartNode() {
  // Ids 0 and 1 stand for no start node.
  if (startNode_.GetID() == 0 || startNode_.GetID() == 1) return CArxCountedRef<MNode>();
  return LoadNode(startNode_);
}

// A null node stores id 0, which GetStartNode reads as no start node.
void MProblemSet::SetStartNode(MNode* node) {
  startNode_.SetID(node ? node->GetID() : 0);
  MarkChanged();
}

// Falls back to the root node when no current node is set, and fills in its depth; a node at depth
// 0 is asked again on each call, since 0 also means not yet known.
CArxCountedRef<MNode> MProblemSet::GetCurrentNode() {
  if (currentNode_.IsNull()) SetCurrentNode(GetRootNode().Get());
  if (currentNode_.IsSet() && currentDepth_ == 0) currentDepth_ = currentNode_->GetDepth();
  return currentNode_;
}

void MProblemSet::SetCurrentNode(MNode* node) {
  currentNode_ = CArxCountedRef<MNode>(node);
  // A cleared node takes its depth with it, so the next one is asked.
  currentDepth_ = node ? node->GetDepth() : 0;
}

// Objects of any other class give an empty handle; the link lets go of its loaded object either
// way.
CArxCountedRef<MAdornment> MProblemSet::GetAdornment() {
  store::CArxObjectRef& reference = references_[kAdornmentReference];
  CArxCountedRef<MAdornment> adornment;
  store::CArxPersist* object = reference.GetObject();
  if (object && object->GetClassID() == kAdornmentClass) adornment.Attach(static_cast<MAdornment*>(object));
  reference.Release();
  return adornment;
}

void MProblemSet::SetAdornment(MAdornment* adornment) {
  references_[kAdornmentReference].SetID(adornment ? adornment->GetID() : 0);
  MarkChanged();
}

// Both formatted text and style-run objects are accepted as the linked text.
CArxCountedRef<MLorim> MProblemSet::GetFormattedTextRef() {
  store::CArxObjectRef& reference = references_[kLinkedTextReference];
  CArxCountedRef<MLorim> text;
  store::CArxPersist* object = reference.GetObject();
  if (object &&
      (object->GetClassID() == kFormattedTextClass || object->GetClassID() == kStyleRunStructureClass))
    text.Attach(static_cast<MLorim*>(object));
  reference.Release();
  return text;
}

void MProblemSet::SetDescription(const shell::UnicodeString& text) {
  description_.Assign(text);
  MarkChanged();
}

// ---- Options, page setup and dates.

bool MProblemSet::GetOptionValue(int32_t id, int32_t* out) {
  int32_t value = 0;
  switch (id) {
    case 1500:
      value = (optionByte_ & 0xF0) != 0;
      break;
    case 1501:
      value = GetOption1501();
      break;
    case 1502:
      value = option1502_;
      break;
    case 1503:
      value = option1503_;
      break;
    case 1504:
      value = option1504_;
      break;
    case 2001:
      value = option2001_;
      break;
    case 2002:
      value = (optionByte_ & 0x0F) != 0;
      break;
    case 2005:
    case 2006:
    case 2007:
    case 2008:
      value = options2005_[id - 2005];
      break;
    case 2009:
      value = option2009_;
      break;
    case 2010:
      value = option2010_;
      break;
    case 2011:
      value = option2011_;
      break;
    default:
      return false;
  }
  if (out) *out = value;
  return true;
}

// Unknown ids return false without marking the record changed.
bool MProblemSet::SetOptionValue(int32_t id, int32_t value) {
  bool on = value != 0;
  switch (id) {
    case 1500:
      // Sets or clears all four high bits and keeps the low four: 0x05 with 1500 on becomes 0xF5.
      optionByte_ = static_cast<uint8_t>((optionByte_ & 0x0F) | (on ? 0xF0 : 0));
      break;
    case 1501:
      SetOption1501(static_cast<int16_t>(value));
      break;
    case 1502:
      option1502_ = on;
      break;
    case 1503:
      option1503_ = static_cast<int16_t>(value);
      break;
    case 1504:
      option1504_ = static_cast<int16_t>(value);
      break;
    case 2001:
      option2001_ = on;
      break;
    case 2002:
      optionByte_ = static_cast<uint8_t>((optionByte_ & 0xF0) | (on ? 0x0F : 0));
      break;
    case 2005:
    case 2006:
    case 2007:
    case 2008:
      options2005_[id - 2005] = on;
      break;
    case 2009:
      // Stored as 16 bits: kept as a file would give it back.
      option2009_ = static_cast<int16_t>(value);
      break;
    case 2010:
      // Kept as 8 bits, as the record stores it: 300 is held as 44.
      option2010_ = static_cast<uint8_t>(value);
      break;
    case 2011:
      option2011_ = value;
      break;
    default:
      return false;
  }
  MarkChanged();
  return true;
}

// Returns a copy; changes take effect only through SetPageSetup.
PageSetup MProblemSet::GetPageSetup() const { return page_; }

void MProblemSet::SetPageSetup(const PageSetup& setup) {
  page_ = setup;
  MarkChanged();
}

shell::UnicodeString MProblemSet::GetCreationDate() const { return fields::WithoutLineFeeds(creationDate_); }

// An empty modification date falls back to the creation date.
shell::UnicodeString MProblemSet::GetModificationDate() const {
  return fields::WithoutLineFeeds(modificationDate_.IsEmpty() ? creationDate_ : modificationDate_);
}

void MProblemSet::SetCreationDate(const shell::UnicodeString& text) {
  creationDate_.Assign(text);
  MarkChanged();
}

void MProblemSet::SetModificationDate(const shell::UnicodeString& text) {
  modificationDate_.Assign(text);
  MarkChanged();
}

// ---- The document.

CArxCountedRef<MDocumentFile> MProblemSet::GetDocumentFile() { return GetDocumentFileOf(this); }

// The new answer's text takes descriptor 0's font, size, style and colour at position 0; without a
// document file, an answer or its text, the method returns early, so an answer may come back
// without that styling.
CArxCountedRef<MAnswer> MProblemSet::NewAnswer(MQuestion* question) {
  CArxCountedRef<MDocumentFile> file = GetDocumentFile();
  if (file.IsNull()) return CArxCountedRef<MAnswer>();
  CArxCountedRef<MAnswer> answer = file->NewAnswer(question);
  if (answer.IsNull()) return answer;
  CArxCountedRef<MFormattedText> text = answer->GetText();
  if (text.IsNull()) return answer;
  const MFontSpec& font = GetFontSpec0();
  shell::UnicodeString name;
  font.GetFontName(name);
  text->SetFontName(name, 0);
  text->SetFontSize(font.GetSize(), 0);
  text->SetStyle(font.GetStyle(), 0, /*toggle=*/true);
  text->SetTextColor(static_cast<int32_t>(font.GetTextColor()), 0);
  return answer;
}

// Only the root's direct children are compared, by display name; the node itself is skipped by id
// and database, and nodes already in the array are not added again.
void MProblemSet::FindSameNamedNodes(MNode* node, MNodeArray& nodes) {
  if (!node || !IsExam() || CountCurrentChildren() < 1) return;
  if (node->GetContentClassID() != kQuestionClass) return;
  CArxCountedRef<MNode> root = GetRootNode();
  if (root.IsNull()) return;
  shell::UnicodeString name = node->GetDisplayName();
  int count = root->CountChildren();
  for (int i = 1; i <= count; ++i) {
    CArxCountedRef<MNode> child = root->GetChild(i);
    if (child.IsNull()) continue;
    if (child->GetID() == node->GetID() && child->GetDatabase() == node->GetDatabase()) continue;
    if (!(child->GetDisplayName() == name)) continue;
    if (!nodes.Contains(child.Get())) nodes.Append(child.Get());
  }
}

bool MProblemSet::SaveDocument() { return SaveDocumentOf(this); }

// ---- Resources and descriptors.

CArxCountedRef<MResourceManager> MProblemSet::GetResourceManager() {
  // A linked manager is used as it is. Otherwise the database's manager is taken, or a new one
  // made when the database can be written; the link is then set and the record marked changed.
  // Whichever manager results is pointed back at this problem set.
  store::CArxObjectRef& reference = references_[kResourceManagerReference];
  CArxCountedRef<MResourceManager> manager(MResourceManager::From(reference.GetObject()));
  reference.Release();
  if (manager.IsNull()) {
    store::CArxDatabase* database = GetStoreDatabase();
    // A document has one manager: one that is there but not linked is
    // taken; a document opened for reading gets none made.
    manager = GetResourceManagerOf(database);
    CArxCountedRef<MDocumentFile> file = GetDocumentFile();
    if (manager.IsNull() && database && !database->IsReadOnly()) {
      if (file.IsSet()) {
        manager = file->NewResourceManager(GetBaseName());
      } else {
        // The handle holds its own reference, so the one the manager was made with is dropped
        // before it joins the database.
        auto* made = new MResourceManager(database, GetBaseName());
        manager = CArxCountedRef<MResourceManager>(made);
        made->CArxPersist::RemoveReference();
        database->AddObject(*made);
      }
    }
    if (manager.IsNull()) return manager;
    reference.SetID(manager->GetID());
    MarkChanged();
  }
  manager->SetProblemSet(CArxCountedRef<MProblemSet>(this));
  return manager;
}

// Looks for a list of exactly the descriptor list class; when none is found, a new one is made and
// given the default category names, taken from the array at index n-1.
CArxCountedRef<MDescriptorList> MProblemSet::GetDescriptorList() {
  CArxCountedRef<MDescriptorList> list;
  store::CArxDatabase* database = GetStoreDatabase();
  if (!database || !database->IsOpen()) return list;
  store::CArxPersist* found = database->FindObject(kDescriptorListClass, nullptr, /*subclasses=*/false);
  list.Attach(MDescriptorList::From(found));
  if (found) found->RemoveReference();
  if (list.IsSet()) return list;
  auto* made = new MDescriptorList();
  list = CArxCountedRef<MDescriptorList>(made);
  made->CArxPersist::RemoveReference();
  // A document opened for reading is not changed: its list lives in memory.
  if (!database->IsReadOnly()) database->AddObject(*made);
  const char* const names[] = {"Topic", "Skill", "Objective", "User1", "User2"};
  for (int n = 1; n <= MDescriptorList::kCategoryCount; ++n)
    made->SetName(n, shell::UnicodeString(names[n - 1]));
  return list;
}

// Empty text when the database is missing or closed and no list can be had.
shell::UnicodeString MProblemSet::GetDescriptorText(int n) {
  CArxCountedRef<MDescriptorList> list = GetDescriptorList();
  return list.IsSet() ? list->GetText(n) : shell::UnicodeString();
}

shell::UnicodeString MProblemSet::GetDescriptorCategory(int n) {
  CArxCountedRef<MDescriptorList> list = GetDescriptorList();
  return list.IsSet() ? list->GetName(n) : shell::UnicodeString();
}

// ---- Free functions.

CArxCountedRef<MProblemSet> GetProblemSetOf(store::CArxDatabase* database) {
  // Walks the problem-set class and its subclasses and takes the first object whose class is the
  // exam class; a closed or missing database gives an empty handle.
  CArxCountedRef<MProblemSet> found;
  if (!database || !database->IsOpen()) return found;
  // A damaged file has no problem set to give: whatever the walk failed on
  // stays behind.
  (void)store::ArxCatch([&] {
    std::unique_ptr<store::CArxClassIterator> objects(
        database->MakeIterator(kProblemSetClass, nullptr, /*subclasses=*/true));
    // The class comes from the file: only the exam's factory makes
    // problem sets.
    for (store::CArxPersist* object = objects->Current(); object; object = objects->Next()) {
      if (object->GetClassID() != kExamClass) continue;
      found.Attach(static_cast<MProblemSet*>(object));
      return;
    }
  });
  return found;
}

// 1 when there is no object or its database has no problem set.
int GetPackMethodOf(store::CArxPersist* object) {
  constexpr int kWithoutProblemSet = 1;
  if (!object) return kWithoutProblemSet;
  CArxCountedRef<MProblemSet> problemSet =
      GetProblemSetOf(dynamic_cast<store::CArxDatabase*>(object->GetDatabase()));
  return problemSet.IsSet() ? problemSet->GetPackMethod() : kWithoutProblemSet;
}

// Builds four 8-bit codes: the two separators, then the two grouping counts as digits, so a
// grouping value of 3 gives '3'. The values start at 0.
shell::UnicodeString GetNumberFormatTexts() {
  PreferenceTable& table = GetPreferenceTable();
  int32_t values[4] = {};
  const int32_t ids[4] = {kThousandsSeparatorOption, kDecimalSeparatorOption, kThousandsGroupingOption,
                          kDecimalGroupingOption};
  for (int i = 0; i < 4; ++i) table.Lookup(ids[i], &values[i]);
  // Each option is one 8-bit code; the grouping digits count from "0".
  const char codes[4] = {static_cast<char>(values[0] & 0xFF), static_cast<char>(values[1] & 0xFF),
                         static_cast<char>(('0' + values[2]) & 0xFF),
                         static_cast<char>(('0' + values[3]) & 0xFF)};
  return shell::UnicodeString(codes, 4);
}

}  // namespace npoveq::model
