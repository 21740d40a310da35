// Fuzz target: outside UTF-16 texts (low byte first) through answer
// checking. The units up to the first zero unit are the student's answer,
// the rest the correct answer with its markers and options. Any input must
// end in a verdict, never a crash, a hang or an over-read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "delivery/AnswerCheck.h"
#include "model/MEnvironment.h"

using namespace npoveq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static model::MEnvironment* environment = new model::MEnvironment();
  (void)environment;
  // Each student position may evaluate both sides: long texts add time,
  // not paths.
  if (size > 1024) return 0;
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  size_t split = units.find(u'\0');
  std::u16string student = units.substr(0, split);
  std::u16string correct = split == std::u16string::npos ? std::u16string() : units.substr(split + 1);
  (void)delivery::AnswerMatches(student, correct);
  int32_t result = 0;
  delivery::CompareAnswer(shell::UnicodeString(student.c_str(), static_cast<int32_t>(student.size())),
                          shell::UnicodeString(correct.c_str(), static_cast<int32_t>(correct.size())), result,
                          false);
  return 0;
}
