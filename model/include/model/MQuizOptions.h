// The quiz options (class id 50): how one test is delivered and how far the
// student has got. The embedding page's options (regeneration, scrambling,
// shuffling, times, ids, pool, mode, question points) and the running
// results (counts and points, started and scored). A test file holds at
// most one; the exam finds or makes it.
//
// Record, after the persistent header (big-endian; a text is its string
// handle, mark then length, with the UTF-16 characters stored apart):
//
//   OFFSET  SIZE  FIELD              MEANING
//        0   2/6  persistent header
//      2/6    64  eight texts        text 1, test time, warning time, text 4,
//                                    user id, text 6, student id, text 8
//     66/70    3  three bytes        regenerate, scramble questions, shuffle
//                                    answers (non-zero is set)
//     69/73   16  four longs         correct, incorrect and skipped counts,
//                                    flag word (0x10 started, 0x100 scored)
//     85/89    4  two shorts         question pool, mode
//     89/93    4  object reference   an object id, kept
//     93/97    2  two bytes          question points, value B (kept)
//     95/99    2  short              value S, kept
//    97/101   24  six longs          from format 0x4F560009 on: points total
//                                    (0 = not computed), points correct,
//                                    incorrect, skipped; values L5, L6 (kept)
//
// So the record is 24 bytes shorter in files before 0x4F560009; reading one
// leaves the six longs at 0. Every value is taken as read: the running
// exam decides what counts mean. Example (format 0x4F56000B, version long,
// nothing set): C0 00 00 00 00 01, 64 zero bytes, 01 01 01, 16 zero bytes,
// 00 00 00 00, 00 00 00 00, 01 00, 00 00, then 24 zero bytes. Written and
// read by MQuizOptions; tested in QuizOptionsTest.
#pragma once

#include <array>
#include <cstdint>

#include "base/UnicodeString.h"
#include "model/MObject.h"
#include "store/CArxObjectRef.h"
#include "store/CArxPersist.h"

namespace npoveq::model {

inline constexpr int32_t kQuizOptionsClass = 50;

class MQuizOptions : public MObject, public store::CArxPersist {
 public:
  /// Bits of the flag word.
  static constexpr int32_t kStartedFlag = 0x10;
  static constexpr int32_t kScoredFlag = 0x100;
  /// Delivery modes.
  static constexpr int16_t kTutorialMode = 1;
  static constexpr int16_t kPreviewMode = 16;
  static constexpr int16_t kEditMode = 256;
  static constexpr int16_t kPrintMode = 4096;

  /// Regenerate, scramble, shuffle and question points set; everything
  /// else 0 or empty.
  MQuizOptions();
  /// The registry's factory: a new record, answered as its stored part.
  static store::CArxPersist* Create() { return new MQuizOptions(); }

  int32_t GetClassID() const override { return kQuizOptionsClass; }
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

  /// The scored bit of the flag word.
  bool IsScored() const { return (flags_ & kScoredFlag) != 0; }

  // The fields the running exam reads and writes; every setter marks the
  // record changed.
  bool GetRegenerate() const { return regenerate_ != 0; }
  void SetRegenerate(bool on);
  bool GetScrambleQuestions() const { return scrambleQuestions_ != 0; }
  void SetScrambleQuestions(bool on);
  bool GetShuffleAnswers() const { return shuffleAnswers_ != 0; }
  void SetShuffleAnswers(bool on);
  bool GetQuestionPoints() const { return questionPoints_ != 0; }
  void SetQuestionPoints(bool on);
  /// The time limit as "HH:MM"; empty for none.
  const shell::UnicodeString& GetTestTime() const { return testTime_; }
  void SetTestTime(const shell::UnicodeString& text);
  /// The time left at which the student is warned, as "HH:MM".
  const shell::UnicodeString& GetWarnTime() const { return warnTime_; }
  void SetWarnTime(const shell::UnicodeString& text);
  const shell::UnicodeString& GetUserId() const { return userId_; }
  void SetUserId(const shell::UnicodeString& text);
  const shell::UnicodeString& GetStudentId() const { return studentId_; }
  void SetStudentId(const shell::UnicodeString& text);
  int32_t GetCorrectCount() const { return correctCount_; }
  void SetCorrectCount(int32_t count);
  int32_t GetIncorrectCount() const { return incorrectCount_; }
  void SetIncorrectCount(int32_t count);
  int32_t GetSkippedCount() const { return skippedCount_; }
  void SetSkippedCount(int32_t count);
  int32_t GetFlags() const { return flags_; }
  void SetFlags(int32_t flags);
  /// Questions to draw; 0 for all.
  int16_t GetQuestionPool() const { return questionPool_; }
  void SetQuestionPool(int16_t count);
  int16_t GetMode() const { return mode_; }
  void SetMode(int16_t mode);
  /// The sum of the question points; 0 until computed.
  int32_t GetPointsTotal() const { return points_[kPointsTotal]; }
  void SetPointsTotal(int32_t points);
  int32_t GetPointsCorrect() const { return points_[kPointsCorrect]; }
  void SetPointsCorrect(int32_t points);
  int32_t GetPointsIncorrect() const { return points_[kPointsIncorrect]; }
  void SetPointsIncorrect(int32_t points);
  int32_t GetPointsSkipped() const { return points_[kPointsSkipped]; }
  void SetPointsSkipped(int32_t points);

 private:
  // The six longs of newer files, in stored order.
  enum PointsSlot {
    kPointsTotal,
    kPointsCorrect,
    kPointsIncorrect,
    kPointsSkipped,
    kValueL5,
    kValueL6,
    kPointsSlots
  };
  static constexpr int kTextCount = 8;

  void SetByte(uint8_t& field, bool on);
  void SetLong(int32_t& field, int32_t value);
  void SetText(shell::UnicodeString& field, const shell::UnicodeString& text);
  /// The eight texts in stored order.
  std::array<shell::UnicodeString*, kTextCount> StoredTexts();

  uint8_t regenerate_ = 1;
  uint8_t scrambleQuestions_ = 1;
  uint8_t shuffleAnswers_ = 1;
  shell::UnicodeString text1_;
  shell::UnicodeString testTime_;
  shell::UnicodeString warnTime_;
  shell::UnicodeString text4_;
  shell::UnicodeString userId_;
  shell::UnicodeString text6_;
  shell::UnicodeString studentId_;
  shell::UnicodeString text8_;
  int32_t correctCount_ = 0;
  int32_t incorrectCount_ = 0;
  int32_t skippedCount_ = 0;
  int32_t flags_ = 0;
  int16_t questionPool_ = 0;
  int16_t mode_ = 0;
  store::CArxObjectRef reference_;
  uint8_t questionPoints_ = 1;
  uint8_t valueB_ = 0;
  int16_t valueS_ = 0;
  int32_t points_[kPointsSlots] = {};
};

}  // namespace npoveq::model
