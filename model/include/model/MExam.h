// The exam (class id 29): the concrete problem set of a test file. It adds
// the names of the seven question kinds, the order in which the kinds are
// shown, the ordering mode of the questions with its code string, the first
// question number, a serial counter, and the link to the test's quiz
// options; and it answers the problem set's outline operations.
//
// Record, after the problem set's (model/MProblemSet.h), same encodings:
//
//   ITEM  SIZE  FIELD                                           FORMAT
//      1    40  type names of kinds 1, 3, 0, 2, 4
//      2     8  text F (kept)
//      3     6  first question number, option 2004, option 1501
//      4     2  ordering mode (sign-extended)
//      5     8  ordering codes
//      6    12  type order of kinds 0..5 (display positions)
//      7     2  value 7 (kept)                                  0x4F560003
//      8     4  serial counter                                  0x4F560003
//      9    16  type names of kinds 5, 6                        0x4F560003
//     10     4  values H, I (kept shorts)                       0x4F560009
//     11     8  values J, K (kept longs)                        0x4F560009
//     12    16  texts G, H (kept)                               0x4F560009
//     13     4  reference L (kept)                              0x4F56000A
//
// So 76 bytes after the problem set's, 98 from 0x4F560003, 126 from
// 0x4F560009 and 130 from 0x4F56000A. Written and read by MExam; tested in
// ProblemSetTest.
#pragma once

#include <array>
#include <cstdint>

#include "model/MProblemSet.h"
#include "model/MQuizOptions.h"
#include "model/QuestionOrder.h"

namespace npoveq::model {

/// Question kinds by number, and the count of kinds with a name.
enum QuestionKind : int32_t {
  kMultipleChoice = 0,  // "MC"
  kEssay = 1,           // "ES"
  kShortAnswer = 2,     // "SA"
  kMatching = 3,        // "MA"
  kTrueFalse = 4,       // "TF"
  kBimodal = 5,         // "BI"
  kVoice = 6,           // "VO"
};
inline constexpr int32_t kNamedKinds = 7;

class MExam : public MProblemSet {
 public:
  /// Ordering modes of the questions.
  enum OrderMode : int32_t { kOrderByName = 0, kOrderByQID = 1, kOrderByCodes = 2, kNoOrder = 3 };

  /// Defaults of a new exam: first question number 1, option 2004 1,
  /// option 1501 0, no ordering, type order MC 1, TF 2, MA 3, SA 4, ES 5,
  /// BI 6, value 7 7, serial 0, every text empty.
  MExam();
  ~MExam() override;
  /// The registry's factory.
  static store::CArxPersist* Create() { return new MExam(); }

  int32_t GetClassID() const override { return kExamClass; }
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  bool Commit(store::CArxStream& stream, bool force, bool relocate, bool children) override;
  void ReadObject(store::CArxStream& stream, int32_t tag) override;
  void WriteObject(store::CArxStream& stream, int32_t tag) override;
  void AddToDatabase(store::ArxStoreSpace* database) override;
  void RemoveFromFile() override;
  bool ReleaseIfUnused() override;
  /// The problem set's part, the type names, text F, the ordering codes,
  /// the serial counter, texts G and H and reference L; not the 16-bit
  /// settings, the ordering mode or the type order.
  void CopyFrom(store::CArxPersist& other) override;
  int32_t ConvertFormat(const store::CArxFormat* oldFormat, const store::CArxFormat* newFormat) override;
  bool CanPurge(int32_t* request) override;
  bool Purge(int32_t* request) override;

  /// The first question number plus, for a node with a parent, its
  /// position among the parent's children less one.
  shell::UnicodeString GetNodeLocation(MNode* node) override;
  shell::UnicodeString GetNodeName(MNode* node) override;
  CArxCountedRef<MNode> NewSectionNode() override;
  /// A question node for an empty template or one holding a question,
  /// else a node of the template's own kind.
  CArxCountedRef<MNode> NewQuestionNode(MNode* templateNode) override;
  bool HoldsQuestions() override { return true; }
  /// Children of the current node; 0 without one.
  int CountCurrentChildren() override;
  /// The name of kind 0 to 6; "Unknown" for any other kind.
  shell::UnicodeString GetTypeName(int32_t kind) override;
  /// Nothing for a kind outside 0 to 6.
  void SetTypeName(int32_t kind, const shell::UnicodeString& text) override;
  /// The document file's name.
  shell::UnicodeString GetFileName() override;
  /// The document file's name up to its last "."; the whole name without.
  shell::UnicodeString GetBaseName() override;
  int16_t GetOption1501() override { return option1501_; }
  void SetOption1501(int16_t value) override;
  /// The serial counter plus one, kept and returned.
  int32_t NextSerialNumber() override;
  shell::UnicodeString GetOrderCodes() override { return orderCodes_; }
  void SetOrderCodes(const shell::UnicodeString& codes) override;
  void SetTypeOrder(int16_t mc, int16_t tf, int16_t ma, int16_t sa, int16_t es, int16_t bi) override;
  /// Kind 6: the position of kind 5 plus one. Kinds 0 to 5: their
  /// position, one more when shift is set and it is after kind 5's. 0 for
  /// any other kind.
  int16_t GetTypeOrder(int32_t kind, bool shift) override;
  /// Pictures and texts of a test are stored unpacked.
  int GetPackMethod() override { return 0; }
  /// Adds the first question number (2003) and option 2004.
  bool GetOptionValue(int32_t id, int32_t* out) override;
  bool SetOptionValue(int32_t id, int32_t value) override;

  int32_t GetOrderMode() const { return orderMode_; }
  void SetOrderMode(int32_t mode);

  /// Orders the current node's children by the ordering mode; true when
  /// their order changed.
  bool OrderQuestions(ProgressSteps* progress);
  /// By the names, numbers by value; equal names keep their order.
  bool OrderByText(ProgressSteps* progress);
  /// By the position of the type, then the instruction and the difficulty.
  bool OrderByQID(ProgressSteps* progress);
  /// Anchored (not movable) questions are seated first in their order;
  /// each other child then goes before the first entry it compares first
  /// or equal to, after all of them when none.
  bool OrderByField(ProgressSteps* progress, const shell::UnicodeString& codes);
  /// Steps the progress once per child; false.
  bool CountQuestions(ProgressSteps* progress);

  /// Finds the document's quiz options once and keeps them; true when kept.
  bool FindQuizOptions();
  /// The kept or found quiz options; new ones, added to the exam's
  /// database, when the document has none.
  CArxCountedRef<MQuizOptions> GetQuizOptions();

 private:
  static constexpr int kTypeOrderCount = 6;
  /// The texts of the record apart from the type names, in stored order.
  std::array<shell::UnicodeString*, 4> OtherTexts();
  /// Every text the exam adds.
  std::array<shell::UnicodeString*, kNamedKinds + 4> AllTexts();

  shell::UnicodeString typeNames_[kNamedKinds];
  shell::UnicodeString textF_;
  int16_t firstQuestionNumber_ = 1;
  int16_t option2004_ = 1;
  int16_t option1501_ = 0;
  int32_t orderMode_ = kNoOrder;
  shell::UnicodeString orderCodes_;
  int16_t typeOrder_[kTypeOrderCount] = {1, 5, 4, 3, 2, 6};
  int16_t value7_ = 7;
  int32_t serial_ = 0;
  int16_t valueH_ = 0;
  int16_t valueI_ = 0;
  int32_t valueJ_ = 0;
  int32_t valueK_ = 0;
  shell::UnicodeString textG_;
  shell::UnicodeString textH_;
  store::CArxObjectRef referenceL_;
  CArxCountedRef<MQuizOptions> quizOptions_;
};

}  // namespace npoveq::model
