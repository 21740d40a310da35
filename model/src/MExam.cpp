// The exam's record and its outline operations.
#include "model/MExam.h"

#include <memory>

#include "StoredFields.h"
#include "model/MDocumentFile.h"
#include "model/MNode.h"
#include "store/CArxClassIterator.h"
#include "store/CArxDatabase.h"
#include "store/CArxStream.h"

namespace npoveq::model {
namespace {

// Format ids from which the record carries more.
constexpr int32_t kSerialFormat = 0x4F560003;
// From this format id on, the record also carries values H to K and texts G and H after the serial
// number.
constexpr int32_t kLateValuesFormat = 0x4F560009;
// From this format id on, the record ends with reference L.
constexpr int32_t kReferenceLFormat = 0x4F56000A;

// The kinds whose names every format stores, in stored order; the two
// others follow from kSerialFormat on.
constexpr int32_t kFirstStoredKinds[] = {kEssay, kMatching, kMultipleChoice, kShortAnswer, kTrueFalse};
// These names are read and written after the serial number, so a record older than kSerialFormat
// leaves them untouched.
constexpr int32_t kLateStoredKinds[] = {kBimodal, kVoice};

// Builds the ownership tag each stored text takes, so that the text belongs to the given stored
// object.
shell::UnicodeString::OwnedBy By(store::ArxStoredObject* owner) {
  return shell::UnicodeString::OwnedBy{owner};
}

}  // namespace

// Seven type-name texts, one for each kind in the two stored lists, then the four other texts;
// each is tied to this exam as its owner.
MExam::MExam()
    : typeNames_{shell::UnicodeString(By(this)), shell::UnicodeString(By(this)),
                 shell::UnicodeString(By(this)), shell::UnicodeString(By(this)),
                 shell::UnicodeString(By(this)), shell::UnicodeString(By(this)),
                 shell::UnicodeString(By(this))},
      textF_(By(this)),
      orderCodes_(By(this)),
      textG_(By(this)),
      textH_(By(this)),
      referenceL_(this) {}

MExam::~MExam() = default;

// G and H come last, so that Commit can leave them out by cutting the last two entries of
// AllTexts.
std::array<shell::UnicodeString*, 4> MExam::OtherTexts() { return {&textF_, &orderCodes_, &textG_, &textH_}; }

// The type names sit at their kind index, followed by the four texts from OtherTexts in the same
// order. Commit relies on this order to trim G and H from the end.
std::array<shell::UnicodeString*, kNamedKinds + 4> MExam::AllTexts() {
  std::array<shell::UnicodeString*, kNamedKinds + 4> texts{};
  for (int kind = 0; kind < kNamedKinds; ++kind) texts[kind] = &typeNames_[kind];
  std::array<shell::UnicodeString*, 4> others = OtherTexts();
  for (size_t i = 0; i < others.size(); ++i) texts[kNamedKinds + i] = others[i];
  return texts;
}

// ---- The record.

int32_t MExam::GetFileLength(const store::CArxFormat* format) const {
  // Must match ReadObject and WriteObject byte for byte for every format, or a record's space in
  // the file would be wrong.
  constexpr int32_t kText = shell::UnicodeString::GetFileLength();
  int32_t id = fields::FormatID(format);
  int32_t length = MProblemSet::GetFileLength(format) + 7 * kText + 10 * 2;
  // The two late type names, VAL7 as a short and SERL as a long. For example, a format at
  // kSerialFormat but below kLateValuesFormat comes to the base, plus 9 texts, plus 20 + 2 + 4
  // bytes.
  if (id >= kSerialFormat) length += 2 * kText + 2 + 4;
  // Texts G and H, the shorts VALH and VALI, and the longs VALJ and VALK.
  if (id >= kLateValuesFormat) length += 2 * kText + 2 * 2 + 2 * 4;
  if (id >= kReferenceLFormat) length += referenceL_.GetFileLength(format);
  return length;
}

// The base record comes first, then the format id, then the fields in stored order. Each later
// group is gated by the format it first appeared in, and an early return leaves the fields after
// it with the values they already had.
void MExam::ReadObject(store::CArxStream& stream, int32_t tag) {
  MProblemSet::ReadObject(stream, tag);
  int32_t format = fields::ReadFormatID(stream);
  // Names are stored in the order of kFirstStoredKinds, not by kind index.
  for (int32_t kind : kFirstStoredKinds) fields::ReadText(typeNames_[kind], stream);
  fields::ReadText(textF_, stream);
  firstQuestionNumber_ = stream.ReadShort(store::ArxTag("2003"));
  option2004_ = stream.ReadShort(store::ArxTag("2004"));
  option1501_ = stream.ReadShort(store::ArxTag("1501"));
  orderMode_ = stream.ReadShort(store::ArxTag("ORDM"));
  fields::ReadText(orderCodes_, stream);
  // One short for each typeOrder_ entry, in array order.
  for (int16_t& position : typeOrder_) position = stream.ReadShort(store::ArxTag("TORD"));
  if (format < kSerialFormat) return;
  value7_ = stream.ReadShort(store::ArxTag("VAL7"));
  serial_ = stream.ReadLong(store::ArxTag("SERL"));
  for (int32_t kind : kLateStoredKinds) fields::ReadText(typeNames_[kind], stream);
  if (format < kLateValuesFormat) return;
  valueH_ = stream.ReadShort(store::ArxTag("VALH"));
  valueI_ = stream.ReadShort(store::ArxTag("VALI"));
  valueJ_ = stream.ReadLong(store::ArxTag("VALJ"));
  valueK_ = stream.ReadLong(store::ArxTag("VALK"));
  fields::ReadText(textG_, stream);
  fields::ReadText(textH_, stream);
  if (format < kReferenceLFormat) return;
  referenceL_.ReadRef(stream);
}

// Must keep exactly ReadObject's order and format gates. The id returned by WriteFormatID decides
// which groups are written.
void MExam::WriteObject(store::CArxStream& stream, int32_t tag) {
  MProblemSet::WriteObject(stream, tag);
  int32_t format = fields::WriteFormatID(stream);
  for (int32_t kind : kFirstStoredKinds) typeNames_[kind].Write(stream);
  textF_.Write(stream);
  stream.WriteShort(firstQuestionNumber_, store::ArxTag("2003"));
  stream.WriteShort(option2004_, store::ArxTag("2004"));
  stream.WriteShort(option1501_, store::ArxTag("1501"));
  // orderMode_ is held as 32 bits but stored in two bytes.
  stream.WriteShort(static_cast<int16_t>(orderMode_), store::ArxTag("ORDM"));
  orderCodes_.Write(stream);
  for (int16_t position : typeOrder_) stream.WriteShort(position, store::ArxTag("TORD"));
  if (format < kSerialFormat) return;
  stream.WriteShort(value7_, store::ArxTag("VAL7"));
  stream.WriteLong(serial_, store::ArxTag("SERL"));
  for (int32_t kind : kLateStoredKinds) typeNames_[kind].Write(stream);
  if (format < kLateValuesFormat) return;
  stream.WriteShort(valueH_, store::ArxTag("VALH"));
  stream.WriteShort(valueI_, store::ArxTag("VALI"));
  stream.WriteLong(valueJ_, store::ArxTag("VALJ"));
  stream.WriteLong(valueK_, store::ArxTag("VALK"));
  textG_.Write(stream);
  textH_.Write(stream);
  if (format < kReferenceLFormat) return;
  referenceL_.WriteRef(stream);
}

bool MExam::Commit(store::CArxStream& stream, bool force, bool relocate, bool children) {
  // The stream's write format, when it has one, decides which texts exist in the written record;
  // otherwise the current format does.
  const store::CArxFormat* written = stream.GetWriteFormat() ? stream.GetWriteFormat() : CurrentFormat();
  // The type names, text F and the ordering codes; texts G and H only
  // where the record carries them.
  std::array<shell::UnicodeString*, kNamedKinds + 4> texts = AllTexts();
  // texts.size() is kNamedKinds + 4. Below kLateValuesFormat the last two entries, G and H, are
  // dropped because the record has no place for them.
  size_t committed = fields::FormatID(written) >= kLateValuesFormat ? texts.size() : texts.size() - 2;
  bool moved = fields::CommitTexts(fields::Texts(texts.data(), committed), stream, force, relocate);
  // A text that moved changes the record, so the problem set is forced to write it again.
  bool problemSetMoved = MProblemSet::Commit(stream, force || moved, relocate, children);
  return moved || problemSetMoved;
}

// The base class goes first, so the object is in the database before its texts are given space.
void MExam::AddToDatabase(store::ArxStoreSpace* database) {
  MProblemSet::AddToDatabase(database);
  fields::AllocateTextSpace(AllTexts());
}

// Texts give up their file space before the base class removes the object.
void MExam::RemoveFromFile() {
  fields::ReleaseTextSpace(AllTexts());
  MProblemSet::RemoveFromFile();
}

// Loaded texts and reference L are dropped first; the base class decides the result.
bool MExam::ReleaseIfUnused() {
  fields::ForgetTexts(AllTexts());
  referenceL_.Release();
  return MProblemSet::ReleaseIfUnused();
}

// The base copy always runs. This exam's own fields are copied only from another exam. Of the
// scalar fields, only serial_ is copied here.
void MExam::CopyFrom(store::CArxPersist& other) {
  MProblemSet::CopyFrom(other);
  // The class-id check guards the static_cast below.
  if (&other == this || other.GetClassID() != kExamClass) return;
  auto& exam = static_cast<MExam&>(other);
  for (int kind = 0; kind < kNamedKinds; ++kind) typeNames_[kind].Assign(exam.typeNames_[kind]);
  textF_.Assign(exam.textF_);
  orderCodes_.Assign(exam.orderCodes_);
  serial_ = exam.serial_;
  textG_.Assign(exam.textG_);
  textH_.Assign(exam.textH_);
  referenceL_.CopyFrom(exam.referenceL_);
  SetDirty(store::kArxChanged);
}

int32_t MExam::ConvertFormat(const store::CArxFormat* oldFormat, const store::CArxFormat* newFormat) {
  for (shell::UnicodeString* text : AllTexts()) text->ConvertFormat();
  int32_t moved = MProblemSet::ConvertFormat(oldFormat, newFormat);
  // Marked dirty only when the format id actually changes.
  if (fields::FormatID(oldFormat) != fields::FormatID(newFormat)) SetDirty(store::kArxChanged);
  return moved;
}

bool MExam::CanPurge(int32_t* request) {
  // The texts add what they can free to the request; the base class gives the answer.
  fields::CanPurgeTexts(AllTexts(), request);
  return MProblemSet::CanPurge(request);
}

bool MExam::Purge(int32_t* request) {
  // Reference L is released before the texts and the base class purge.
  referenceL_.Release();
  fields::PurgeTexts(AllTexts(), request);
  return MProblemSet::Purge(request);
}

// ---- The outline.

shell::UnicodeString MExam::GetNodeLocation(MNode* node) {
  // The number is firstQuestionNumber_ plus the node's index under its parent, minus one. For
  // example, with a first number of 1, the child at index 3 shows "3". A null node or a node
  // without a parent shows the first number itself.
  int32_t number = firstQuestionNumber_;
  if (node) {
    CArxCountedRef<MNode> parent = node->GetParent();
    if (parent.IsSet()) number += parent->IndexOfChild(node) - 1;
  }
  return shell::UnicodeString(number);
}

shell::UnicodeString MExam::GetNodeName(MNode* node) {
  return node ? node->GetName() : shell::UnicodeString();
}

namespace {

// Puts a node made for the exam into its database and binds it to the exam.
CArxCountedRef<MNode> Bound(CArxCountedRef<MNode> node, store::CArxDatabase* database, MProblemSet* exam) {
  // A null node passes through unchanged. Without a database the node is still bound to the exam.
  if (node.IsNull()) return node;
  if (database) database->AddObject(*node);
  node->SetProblemSet(exam);
  return node;
}

}  // namespace

CArxCountedRef<MNode> MExam::NewSectionNode() { return Bound(MNode::NewSection(), GetStoreDatabase(), this); }

CArxCountedRef<MNode> MExam::NewQuestionNode(MNode* templateNode) {
  // With no template, or with a question template, a plain question node is made; any other
  // template yields a node like itself.
  if (!templateNode || templateNode->GetContentClassID() == kQuestionClass)
    return Bound(MNode::NewQuestionNode(), GetStoreDatabase(), this);
  return Bound(templateNode->NewLikeNode(), GetStoreDatabase(), this);
}

int MExam::CountCurrentChildren() {
  CArxCountedRef<MNode> current = GetCurrentNode();
  // Returns 0 when there is no current node.
  return current.IsSet() ? current->CountChildren() : 0;
}

// ---- Kinds, names and ordering.

shell::UnicodeString MExam::GetTypeName(int32_t kind) {
  // A kind outside 0..kNamedKinds-1 yields the text "Unknown" rather than reading past typeNames_.
  if (kind < 0 || kind >= kNamedKinds) return shell::UnicodeString("Unknown");
  return shell::UnicodeString(typeNames_[kind]);
}

void MExam::SetTypeName(int32_t kind, const shell::UnicodeString& text) {
  if (kind >= 0 && kind < kNamedKinds) typeNames_[kind].Assign(text);
  SetDirty(store::kArxChanged);
}

shell::UnicodeString MExam::GetFileName() {
  CArxCountedRef<MDocumentFile> file = GetDocumentFile();
  // Returns an empty text when the exam has no document file.
  if (file.IsNull()) return shell::UnicodeString();
  return file->GetDisplayName();
}

shell::UnicodeString MExam::GetBaseName() {
  shell::UnicodeString name = GetFileName();
  const char16_t* characters = name.Chars();
  // Scans backward for the last '.', so "quiz.final.txt" gives "quiz.final". A name without a dot
  // comes back whole, and a dot at index 0 gives an empty name.
  for (int32_t at = name.Length() - 1; at >= 0; --at) {
    if (characters[at] == u'.') return name.Substring(0, at);
  }
  return name;
}

void MExam::SetOption1501(int16_t value) {
  option1501_ = value;
  SetDirty(store::kArxChanged);
}

// Increments before returning, so a serial of 0 hands out 1 on the first call.
int32_t MExam::NextSerialNumber() {
  ++serial_;
  SetDirty(store::kArxChanged);
  return serial_;
}

void MExam::SetOrderCodes(const shell::UnicodeString& codes) {
  orderCodes_.Assign(codes);
  SetDirty(store::kArxChanged);
}

void MExam::SetOrderMode(int32_t mode) {
  orderMode_ = mode;
  SetDirty(store::kArxChanged);
}

// Sets six entries; kVoice has none of its own and is placed by GetTypeOrder.
void MExam::SetTypeOrder(int16_t mc, int16_t tf, int16_t ma, int16_t sa, int16_t es, int16_t bi) {
  typeOrder_[kMultipleChoice] = mc;
  typeOrder_[kTrueFalse] = tf;
  typeOrder_[kMatching] = ma;
  typeOrder_[kShortAnswer] = sa;
  typeOrder_[kEssay] = es;
  typeOrder_[kBimodal] = bi;
  SetDirty(store::kArxChanged);
}

// Example: with bimodal at 3, kVoice gives 4. A kind at 5 with shift gives 6, while bimodal's own
// 3 is not shifted. Out-of-range kinds give 0.
int16_t MExam::GetTypeOrder(int32_t kind, bool shift) {
  // Kind 6 stands right after kind 5, pushing the kinds after it back.
  int16_t bimodal = typeOrder_[kBimodal];
  // Checked before the range test, so kVoice never reads typeOrder_.
  if (kind == kVoice) return static_cast<int16_t>(bimodal + 1);
  if (kind < 0 || kind >= kTypeOrderCount) return 0;
  int16_t position = typeOrder_[kind];
  if (shift && position > bimodal) ++position;
  return position;
}

bool MExam::GetOptionValue(int32_t id, int32_t* out) {
  // Ids 2003 and 2004 are answered here; out may be null when only support is asked.
  if (id == 2003 || id == 2004) {
    if (out) *out = id == 2003 ? firstQuestionNumber_ : option2004_;
    return true;
  }
  return MProblemSet::GetOptionValue(id, out);
}

bool MExam::SetOptionValue(int32_t id, int32_t value) {
  // The stored value is cut to int16.
  if (id != 2003 && id != 2004) return MProblemSet::SetOptionValue(id, value);
  (id == 2003 ? firstQuestionNumber_ : option2004_) = static_cast<int16_t>(value);
  SetDirty(store::kArxChanged);
  return true;
}

// ---- Quiz options.

bool MExam::FindQuizOptions() {
  // Once found or made, the cached reference is reused.
  if (quizOptions_.IsSet()) return true;
  store::CArxDatabase* database = GetStoreDatabase();
  // Without an open database nothing is cached and false is returned.
  if (!database || !database->IsOpen()) return false;
  std::unique_ptr<store::CArxClassIterator> objects(
      database->MakeIterator(kQuizOptionsClass, nullptr, /*subclasses=*/false));
  // The class comes from the file: only its factory makes quiz options.
  for (store::CArxPersist* object = objects->Current(); object; object = objects->Next()) {
    // Objects are checked again by exact class, and the first match is cached.
    if (object->GetClassID() != kQuizOptionsClass) continue;
    quizOptions_ = CArxCountedRef<MQuizOptions>(static_cast<MQuizOptions*>(object));
    return true;
  }
  return false;
}

CArxCountedRef<MQuizOptions> MExam::GetQuizOptions() {
  if (FindQuizOptions()) return quizOptions_;
  // Made when the database holds none, or when there is no open database.
  auto* options = new MQuizOptions();
  quizOptions_ = CArxCountedRef<MQuizOptions>(options);
  // Balances the count after the counted reference took its own, so quizOptions_ holds the new
  // object.
  options->RemoveReference();
  store::CArxDatabase* database = GetStoreDatabase();
  // Only an open database receives the object; otherwise it lives only in the cache.
  if (database && database->IsOpen()) database->AddObject(*options);
  return quizOptions_;
}

}  // namespace npoveq::model
