// The developer option the formatter reads: the model's title
// configuration, installed by the model when it loads. Without one the
// option is 0 (no size warnings).
#pragma once

namespace npoveq::algo {

/// Answers the developer option.
using DeveloperOptionProc = int (*)();

/// Installs `proc` (or none); returns the previous one.
DeveloperOptionProc SetDeveloperOptionProc(DeveloperOptionProc proc);

/// The installed proc's answer; 0 without one.
int DeveloperOption();

}  // namespace npoveq::algo
