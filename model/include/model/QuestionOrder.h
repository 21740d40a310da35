// Comparing questions for a fixed order: names with numbers compared by
// value, and the attribute comparisons behind the ordering codes. Results
// of the attribute comparisons: 0 undetermined, 1 the own question first,
// 2 equal, 3 the other question first; each writes the running result.
#pragma once

#include <cstdint>
#include <vector>

#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/MResourceName.h"

namespace npoveq::model {

class MResourceManager;

inline constexpr int kUndetermined = 0;
inline constexpr int kOwnFirst = 1;
inline constexpr int kEqual = 2;
inline constexpr int kOtherFirst = 3;

/// The progress of a long ordering: the delivery's busy window answers it.
class ProgressSteps {
 public:
  virtual ~ProgressSteps() = default;
  virtual void SetStepCount(int32_t count) = 0;
  virtual void Show() = 0;
  virtual void Step() = 0;
};

/// Negative, 0 or positive. Runs of digits compare by value (Q007 equals
/// Q7); other runs compare without regard to case first, and their case
/// decides only when the numbers after them are equal.
int CompareNatural(const shell::UnicodeString& a, const shell::UnicodeString& b);

/// a < b gives 1, a > b 3; equal leaves the result.
void CompareNumbers(int32_t a, int32_t b, int& result);
/// Descriptor values by the texts of their string resources; none before
/// a value.
void CompareDescriptorValues(MResourceManager* manager, const MResourceName& own, const MResourceName& other,
                             int& result);
/// Instructions by their texts; none before an instruction; 0 when either
/// cannot be found or neither is set.
void CompareInstructions(MResourceManager* manager, const MResourceName& own, const MResourceName& other,
                         int& result);
/// Page texts by their numbers (12-3 before 12-10, 12 before 12-1); a text
/// before none. A result that is not 0 stays for two texts.
void ComparePageTexts(const shell::UnicodeString& own, const shell::UnicodeString& other, int& result);
/// The numbers of the text: each run of digits (an empty one at the start
/// reads 0) cut to 16 bits; at most 10, each read from at most 11 digits.
int SplitNumbers(const shell::UnicodeString& text, std::vector<uint16_t>& numbers);

}  // namespace npoveq::model
