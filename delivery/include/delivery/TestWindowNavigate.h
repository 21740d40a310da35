// What the go-to panel's note says, kept apart from the window so that it
// can be checked without one.
#pragma once

#include <string>
#include <string_view>

namespace npoveq::delivery {

/// The note of the go-to panel from its pattern: every "#total" becomes the
/// question count, every "#points" "(" + the total points + " points)"
/// when question points are in use and nothing otherwise, and every
/// "#answered" the count of answered questions.
std::string GoToNoteText(std::string_view pattern, int questionCount, int unanswered, bool questionPoints,
                         int totalPoints);

}  // namespace npoveq::delivery
