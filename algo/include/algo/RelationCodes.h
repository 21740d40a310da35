// Relation codes (0 "<>" .. 5 ">=") and connective codes (0 "&", 1 "|",
// 2 "!") shared by the expression parser and the graphs.
#pragma once

#include <string_view>

namespace npoveq::algo {

/// U+2260, '=', '<', U+2264, '>', U+2265; '?' for any other code.
char16_t RelationChar(int code);
/// "<>", "=", "<", "<=", ">", ">="; "?" for any other code.
std::u16string_view RelationText(int code);
/// '&', '|', '!'; '?' for any other code.
char16_t ConnectiveChar(int code);

}  // namespace npoveq::algo
