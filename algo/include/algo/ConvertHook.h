// The process-wide conversion hook through which plots and answer checking
// substitute the current algorithmic values into texts, and the clean-up of
// texts before they are converted.
#pragma once

#include <string>

#include "base/UnicodeString.h"

namespace npoveq::algo {

/// Rewrites a text in place (normally: variable references to their values).
using ConvertHookProc = void (*)(shell::UnicodeString& text);

/// Installs `hook` (or none); returns the previous hook.
ConvertHookProc SetConvertHook(ConvertHookProc hook);

/// Calls the hook on `text` when one is installed.
void CallConvertHook(shell::UnicodeString& text);

/// Lower-cases ASCII A to Z, then removes every space (U+0020).
void CleanEvalText(shell::UnicodeString& text);
void CleanEvalText(std::u16string& text);

}  // namespace npoveq::algo
