// Answers (class id 27): one choice of a multiple-choice question, or a
// correct answer of a short-answer question with its accepted alternatives.
// A question keeps its answers as an ordered part list; an answer refers to
// its texts, which stay separate stored objects.
//
// Record, after the persistent header (big-endian; ref = object id as a
// long; bool = one byte, written FF or 00, read as set when not 0):
//
//   ITEM  SIZE  FIELD                                  FORMAT
//      1     4  ref answer text
//      2     2  bools locked position, correct
//      3     2  value W1 (short)
//      4     4  values W2, W3 (shorts)                 not 0x4F560001
//      5     4  ref feedback text                      0x4F560003
//      6    20  alternatives (part list: count, root   0x4F560009
//               mark, leaf class, key type, part
//               class 26)
//
// Written and read by MAnswer; tested in AnswerTest.
#pragma once

#include <cstdint>

#include "model/CArxCountedRef.h"
#include "model/MObject.h"
#include "store/CArxObjectRef.h"
#include "store/CArxPartList.h"
#include "store/CArxPersist.h"

namespace npoveq::model {

class MDocumentFile;
class MFormattedText;
class MNode;

/// The answer's feedback text, made on demand.
inline constexpr int32_t kAnswerFeedbackField = 0x2400000C;

class MAnswer : public store::CArxPersist, public MOwnerObject {
 public:
  MAnswer();
  /// An answer whose answer text is the given one (by its id).
  explicit MAnswer(const CArxCountedRef<MFormattedText>& text);
  ~MAnswer() override;
  static store::CArxPersist* Create() { return new MAnswer(); }
  /// The object as an answer; null for anything else.
  static MAnswer* From(store::CArxPersist* object);

  // Stored object.
  int32_t GetClassID() const override;
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  /// The feedback text ("ptr " only), made when missing, with a reference
  /// for the caller. Other ids go to the base.
  bool GetField(int32_t tag, int32_t type, void* value, int32_t capacity = store::kArxTextSize) override;
  bool Commit(store::CArxStream& stream, bool force, bool relocate, bool children) override;
  void ReadObject(store::CArxStream& stream, int32_t tag) override;
  void WriteObject(store::CArxStream& stream, int32_t tag) override;
  void AddToDatabase(store::ArxStoreSpace* database) override;
  void RemoveFromFile() override;
  bool ReleaseIfUnused() override;
  void SetID(int32_t id) override;
  /// Both references, both flags, the three values and the alternatives.
  void CopyFrom(store::CArxPersist& other) override;
  int32_t ConvertFormat(const store::CArxFormat* oldFormat, const store::CArxFormat* newFormat) override;
  bool CanPurge(int32_t* request) override;
  bool Purge(int32_t* request) override;

  // Model object: an answer has no outer object.
  void AddReference() override { CArxPersist::AddReference(); }
  void RemoveReference() override { CArxPersist::RemoveReference(); }
  CArxCountedRef<MObject> GetOuterObject() override { return CArxCountedRef<MObject>(); }

  CArxCountedRef<MFormattedText> GetText();
  CArxCountedRef<MFormattedText> GetSecondText();
  /// The answer text exists and holds a character.
  bool HasText();
  /// Locked in its position when answers are shuffled.
  bool GetFlag1() const { return locked_; }
  /// A correct answer.
  bool GetFlag2() const { return correct_; }
  void SetFlag1(bool locked);
  void SetFlag2(bool correct);
  int16_t GetValue(int i) const { return i >= 0 && i < 3 ? values_[i] : 0; }
  void SetValue(int i, int16_t value);
  /// Shares a stored text, copies one in memory only into the answer's own
  /// (made first when missing), removes the old one for an empty pointer.
  void SetSecondText(const CArxCountedRef<MFormattedText>& text);
  void SetText(const CArxCountedRef<MFormattedText>& text);

  int32_t GetPartCount() const { return alternatives_.GetCount(); }
  /// The n-th alternative (1-based); empty past the count.
  CArxCountedRef<MFormattedText> GetPartText(int32_t n);
  void AddPartText(const CArxCountedRef<MFormattedText>& text);

  /// Makes this answer (in the target document) a copy of the source (in
  /// the source document): its flags, its texts when they hold something,
  /// its alternatives as new texts; values W1 to W3 become 0.
  void CopyFrom(const CArxCountedRef<MAnswer>& source, MDocumentFile* sourceFile, MDocumentFile* targetFile);

  /// The run-time node that stands for the answer; never stored.
  CArxCountedRef<MNode> GetNode() const;
  void SetNode(const CArxCountedRef<MNode>& node);

 private:
  void MarkChanged() { SetDirty(store::kArxChanged); }
  void StoreText(store::CArxObjectRef& place, const CArxCountedRef<MFormattedText>& text);
  /// Empties the place's text and copies the source's into it, making the
  /// text in the target document first.
  void CopyText(store::CArxObjectRef& place, MFormattedText& source, MDocumentFile* sourceFile,
                MDocumentFile* targetFile);

  store::CArxObjectRef text_;
  store::CArxObjectRef feedback_;
  bool locked_ = false;
  bool correct_ = false;
  int16_t values_[3] = {0, 0, 0};
  store::CArxPartList alternatives_;
  CArxCountedRef<MNode> node_;
};

}  // namespace npoveq::model
