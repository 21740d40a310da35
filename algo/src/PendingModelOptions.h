// The test's options that the formatter reads from the model: the developer
// option and the separator text.
//
// TODO([ANSWER-CHECK]): the model's title configuration (GetDeveloperOption,
// GetNumberFormatTexts through the variant's problem set) is not available
// yet; until it lands the developer option is 0 (no size warnings) and
// every test uses the default separators ",.10". This is the one branch
// that stands in for it.
#pragma once

namespace npoveq::algo {

/// The developer option; 0 until the model's preferences are available
/// (tests may set it through testing::SetDeveloperOptionForTesting).
int DeveloperOption();

/// The separator text every test uses until the model's is available.
inline constexpr char16_t kDefaultSeparatorText[] = u",.10";

}  // namespace npoveq::algo
