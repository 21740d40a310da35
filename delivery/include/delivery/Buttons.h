// The test window's own buttons: press tracking shared by the palette,
// character and navigation image buttons, and the widget procedures that
// draw and press them.
//
// Press tracking runs a modal loop inside the mouse-down event while the
// button stays down; one tracking at a time, process-wide, which the
// drawing code asks about (a button drawn while another is tracked looks
// raised).
#pragma once

#include <cstdint>

namespace npoveq::toolkit {
class Widget;
}  // namespace npoveq::toolkit

namespace npoveq::delivery {

/// The navigation buttons that may carry images, by index, and the stem
/// of their image names (PButExit shares the score images).
struct NavigationButton {
  const char* button;
  const char* stem;
};
inline constexpr NavigationButton kNavigationButtons[] = {
    {"PButPrevious", "previous"}, {"PButNext", "next"},   {"PButSummary", "summary"}, {"PButMark", "mark"},
    {"PButUnMark", "unmark"},     {"PButScore", "score"}, {"PButDone", "done"},       {"PButPrint", "print"},
    {"PButReview", "review"},     {"PButReturn", "back"}, {"PButHelp", "help"},       {"PButExit", "score"},
    {"PButCheck", "check"},       {"PButRegen", "regen"}, {"PButSave", "save"},
};

/// Tracks a press of the button while the mouse stays down: only for the
/// toolkit's single press on an enabled button. The button captures the
/// mouse and its pressed look follows the pointer in and out of its inner
/// rectangle, each change redrawn. Afterwards the capture is released and
/// the look is plain again; a release inside redraws the button and sends
/// it a click. True when it was released inside.
bool TrackButtonPress(toolkit::Widget* button);
/// The toolkit's release of a button pressed without tracking (a press
/// that was not the single press): the capture and the pressed look go,
/// without a click.
void ReleasePress(toolkit::Widget* button);
/// The button being tracked, or null.
toolkit::Widget* TrackedButton();
/// True while the button is tracked with the pointer inside.
bool IsTrackedInside(const toolkit::Widget* button);

// Widget procedures of the buttons.
/// Template buttons of PanelPalette: a click inserts the button's key into
/// the answer of PanelTest.
std::intptr_t PaletteButtonProc(toolkit::Widget* widget, int event, std::intptr_t data);
/// Character buttons of PanelLanguage: a click inserts the character.
std::intptr_t CharButtonProc(toolkit::Widget* widget, int event, std::intptr_t data);
/// Navigation buttons with images (their image list is the owner object).
std::intptr_t ImageButtonProc(toolkit::Widget* widget, int event, std::intptr_t data);
/// Navigation buttons without images: the toolkit's look, labelled in the
/// page's button colour.
std::intptr_t PlainButtonProc(toolkit::Widget* widget, int event, std::intptr_t data);

}  // namespace npoveq::delivery
