// The page parameters that decide how a test starts, read apart from the
// window so that any value a page may carry can be tried on them alone.
//
// Page parameters arrive as texts in the system code page; an absent one
// reads as the empty text. A yes/no parameter is applied only when it is
// present and not empty, and is then true exactly when it equals "yes" in
// any case: "no", "true" and "1" all turn a flag off.
#pragma once

#include <functional>
#include <string>

#include "base/UnicodeString.h"

namespace npoveq::delivery {

/// The value of a named page parameter; absent gives the empty text. Never
/// null.
using ParameterLookup = std::function<const char*(const char*)>;

/// current when value is null or empty; otherwise whether it is "yes" in
/// any case.
bool ReadYesNo(const char* value, bool current);

/// The colour text of a parameter: value in place of builtIn when value is
/// not empty, then with every "#" removed (wherever it stands).
std::string ReadColorText(const char* value, const char* builtIn);

/// "hidden": true only for "true" in any case.
bool IsHiddenStart(const char* value);

/// What the test window keeps of the page before the exam exists.
struct StartParameters {
  bool displayScores = true;
  bool review = false;
  bool printTest = false;
  bool instPrint = false;
  bool correctAnswer = true;
  bool studentAnswer = true;
  bool originalOrder = false;
  bool explanations = false;
  /// The colour texts; the built-in ones until the page gives others.
  std::string answerColor = "00FF00";
  std::string buttonColor = "4272A2";
  /// "rooturl"; empty leaves the instance's server address as it is.
  std::string rootUrl;
};

/// The display flags, the two colour texts and "rooturl", each read over
/// the value it has in start (the window's current flags).
StartParameters ReadStartParameters(const ParameterLookup& lookup, StartParameters start = {});

/// The test's title: "testtitle" when not empty, else the base name of
/// "src" (its last path part without the part from its last "."; "/"
/// separates an "http://" address, "\" any other text). Empty when neither
/// gives one.
shell::UnicodeString ReadTestTitle(const char* testTitle, const char* src);

}  // namespace npoveq::delivery
