// The conversion hook and text clean-up.
#include "algo/ConvertHook.h"

#include <algorithm>

namespace npoveq::algo {
namespace {

ConvertHookProc convertHook = nullptr;

}  // namespace

// Returns the hook it replaces, so a caller can put it back later; passing nullptr removes the
// hook, and CallConvertHook then leaves text unchanged.
ConvertHookProc SetConvertHook(ConvertHookProc hook) {
  ConvertHookProc previous = convertHook;
  convertHook = hook;
  return previous;
}

void CallConvertHook(shell::UnicodeString& text) {
  if (convertHook != nullptr) convertHook(text);
}

void CleanEvalText(shell::UnicodeString& text) {
  std::u16string units(text.Chars(), text.Length());
  CleanEvalText(units);
  text.SetUtf16(units.c_str(), static_cast<int32_t>(units.size()));
}

// Lowercases only ASCII A to Z and removes every U+0020 space; tabs and all other units pass
// through as they are.
void CleanEvalText(std::u16string& text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  std::erase(text, u' ');
}

}  // namespace npoveq::algo
