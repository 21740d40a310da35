// Reading the page parameters of a test start.
#include "delivery/StartParameters.h"

#include <strings.h>

#include "base/PathString.h"

namespace npoveq::delivery {

// A missing or empty value keeps current. Any other value is true only for "yes" in any case, so
// "no", "true" and "1" all give false.
bool ReadYesNo(const char* value, bool current) {
  if (value == nullptr || value[0] == '\0') return current;
  return strcasecmp(value, "yes") == 0;
}

// A missing or empty value falls back to builtIn. Every '#' is then removed, so "#FF0000" becomes
// "FF0000".
std::string ReadColorText(const char* value, const char* builtIn) {
  std::string text = value != nullptr && value[0] != '\0' ? value : builtIn;
  std::erase(text, '#');
  return text;
}

// Unlike ReadYesNo, the hidden parameter is read as the word "true" in any case. A null value
// gives false.
bool IsHiddenStart(const char* value) { return value != nullptr && strcasecmp(value, "true") == 0; }

// The fields passed in act as defaults. A parameter that is absent or empty leaves its field
// unchanged, so the caller's current settings survive.
StartParameters ReadStartParameters(const ParameterLookup& lookup, StartParameters start) {
  struct Flag {
    const char* name;
    bool StartParameters::*field;
  };
  static constexpr Flag kFlags[] = {
      {"displayscores", &StartParameters::displayScores}, {"review", &StartParameters::review},
      {"printtest", &StartParameters::printTest},         {"instprint", &StartParameters::instPrint},
      {"correctanswer", &StartParameters::correctAnswer}, {"studentanswer", &StartParameters::studentAnswer},
      {"originalorder", &StartParameters::originalOrder}, {"explanations", &StartParameters::explanations}};
  // Each table entry pairs a page parameter name with a pointer to the bool member it sets.
  for (const Flag& flag : kFlags) start.*flag.field = ReadYesNo(lookup(flag.name), start.*flag.field);
  start.answerColor = ReadColorText(lookup("answercolor"), start.answerColor.c_str());
  start.buttonColor = ReadColorText(lookup("buttoncolor"), start.buttonColor.c_str());
  const char* root = lookup("rooturl");
  // The root address is replaced only by a non-empty value and is otherwise kept as given.
  if (root != nullptr && root[0] != '\0') start.rootUrl = root;
  return start;
}

// An explicit test title wins. Otherwise the title is the base name of the src path, and it is
// empty when neither is given.
shell::UnicodeString ReadTestTitle(const char* testTitle, const char* src) {
  if (testTitle != nullptr && testTitle[0] != '\0') return shell::UnicodeString(testTitle);
  if (src == nullptr || src[0] == '\0') return shell::UnicodeString();
  return shell::PathString(src).BaseName();
}

}  // namespace npoveq::delivery
