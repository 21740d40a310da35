// The evaluator code parser: postfix code text to EvalNode trees, plus the
// parenthesised if-then-else form with relations and connectives.
#pragma once

#include <memory>

#include "algo/EvalNode.h"
#include "base/UnicodeString.h"

namespace npoveq::algo {

/// Parses zero-terminated code text up to its first stop code (end, '&',
/// ')', ':', '<', '=', '>'). Null on any error (unknown code, stack of more
/// than 10 nodes, underflow, leftover nodes, a token of more than 99 units,
/// a tree nested deeper than kMaxEvalDepth); nothing made survives a failure.
std::unique_ptr<EvalNode> ParseExpression(const char16_t* text);

/// Relations joined by '&', '|' and '!', combined strictly left to right;
/// null when any relation is incomplete or a piece is empty.
std::unique_ptr<EvalConditionNode> ParseCondition(const shell::UnicodeString& text);

/// One relation: left side, one of "<>", "<=", ">=", "<", ">", "=" at a
/// position above 0, right side; null when incomplete.
std::unique_ptr<EvalRelationNode> ParseRelation(const shell::UnicodeString& text);

/// Ends the parse in progress with an error (the message goes nowhere).
void ReportParseError(const char* message);

/// Trees nest at most this deep, so evaluation and destruction recursion
/// stays bounded whatever the input.
inline constexpr int kMaxEvalDepth = 200;

}  // namespace npoveq::algo
