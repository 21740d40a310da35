// The test's root object. Problem sets are stored only as exams (class 29).
// TODO [MODEL-PROBLEMSET]: the problem set and the exam with their records;
// until then an exam loads as a plain object of class 29 that the document
// files can find and hand out.
#pragma once

#include <cstdint>

#include "model/MPlainObject.h"

namespace npoveq::model {

inline constexpr int32_t kProblemSetClass = 30;
inline constexpr int32_t kExamClass = 29;

class MProblemSet : public MPlainObject {
 public:
  explicit MProblemSet(int32_t classID = kExamClass) : MPlainObject(classID) {}
  static store::CArxPersist* CreateExam() { return new MProblemSet(kExamClass); }
};

}  // namespace npoveq::model
