// The palette of template and symbol buttons chosen for each question, and
// the character buttons of the language the student picks from the
// language menu.
#include <algorithm>
#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "base/SortedLists.h"
#include "delivery/ExamSession.h"
#include "delivery/TestWindow.h"
#include "model/MQuizOptions.h"
#include "toolkit/Image.h"
#include "toolkit/Resources.h"
#include "window/TestWindowWidgets.h"

namespace npoveq::delivery {

using shell::UnicodeString;

namespace {

// FillPalette shows at most this many keys, on buttons numbered from 1; buttons past the last key
// are hidden.
constexpr int kPaletteButtons = 20;
// A language table with more items than this shows only its first 24.
constexpr int kCharButtons = 24;
// The character buttons of the first row: the close button follows the
// last of them that is used.
constexpr int kFirstRowButtons = 16;
// A palette of fewer keys is completed from the template table.
constexpr std::size_t kFullPalette = 8;
// Places are packed as row * kRowStride + column: "~lt" (row 12, column 0) is 120 and "~gt" is
// 122.
constexpr int kTableColumns = 8;
constexpr int kRowStride = 10;

// Rows of related templates and symbols; a key's neighbours are the other
// keys of its row. Row 6 holds "~left_ray" twice, and keeps both.
const std::array<std::array<const char*, kTableColumns>, 26> kTemplateTable = {{
    {"~fraction_templ", "~mixed_number"},
    {"~superscript", "~subscript"},
    {"~square_root_templ", "~nth_root_templ"},
    {"~prime", "~double_prime", "~triple_prime"},
    {"~plain_integral", "~super_sub_integral", "~plain_summation", "~super_sub_summation"},
    {"~iterated_product", "~coproduct", "~intersection", "~union"},
    {"~overbar", "~right_ray", "~left_ray", "~left_ray", "~combining_arc"},
    {"~sinking_fund", "~amortization"},
    {"~stackedtext", "~super_subscript", "~permutation"},
    {"~combining_hat", "~combining_tilde", "~combining_accent", "~combining_umlaut"},
    {"~plusminus", "~minusplus"},
    {"~divide", "~dotmath"},
    {"~lt", "~lessoreq", "~gt", "~gretoreq"},
    {"~equal", "~notequal", "~equiv", "~nequiv"},
    {"~theta_l", "~mu_l", "~pi_l", "~sigma_l", "~phi_l", "~omega_l"},
    {"~Mu", "~Pi", "~Sigma", "~Phi", "~Omega"},
    {"~infinity", "~derivative", "~nabla"},
    {"~circle", "~square", "~rectang", "~paragram", "~trapezoid", "~triangle"},
    {"~perpndto", "~parallel"},
    {"~congruent", "~tilde"},
    {"~union", "~intersect"},
    {"~element", "~noteleme"},
    {"~reflexsub", "~propersub", "~nsupe", "~notsubse", "~supe", "~sup", "~nsupet", "~nsup"},
    {"~arrowdbri", "~arrowdbbo"},
    {"~compfunc", "~circleplus", "~circletimes", "~circledivide"},
    {"~raised_plus", "~raised_minus"},
}};

// These are seven keys, each first in its row, so CompletePalette adds one neighbour,
// "~mixed_number", and sorts them by place.
const char* const kEditPalette[] = {"~fraction_templ", "~superscript", "~plain_integral", "~plusminus",
                                    "~divide",         "~lt",          "~equal"};

// The string tables of the languages 1 to 4, and the icons of the
// language button for no language and each language.
const char* const kLanguageTables[] = {nullptr, "StrLSpanishTabData", "StrLFrenchTabData",
                                       "StrLGermanTabData", "StrLItalianTabData"};
// Index 0 is no language; SetLanguageIcon uses it for values outside 0 to 4.
const char* const kLanguageIcons[] = {"IconLanguage", "IconSpanishButton", "IconFrenchButton",
                                      "IconGermanButton", "IconItalianButton"};
const char* const kLanguageChoices[] = {nullptr, "IButSpanish", "IButFrench", "IButGerman", "IButItalian"};

// Gives null for a negative place, a row past the table, column 8 or 9, or a cell past a row's
// last key, such as 125 (row 12 holds four keys).
const char* TableKey(int index) {
  const int row = index / kRowStride;
  const int column = index % kRowStride;
  if (index < 0 || row >= static_cast<int>(kTemplateTable.size()) || column >= kTableColumns) return nullptr;
  return kTemplateTable[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

// The first place of a key in the table; -1 when the table lacks it.
int TableIndexOf(const UnicodeString& key) {
  // The scan goes row by row, so a key in two rows gets its earlier place: "~union" gives 53, not
  // 200.
  for (std::size_t row = 0; row < kTemplateTable.size(); ++row) {
    for (std::size_t column = 0; column < kTableColumns; ++column) {
      const char* entry = kTemplateTable[row][column];
      if (entry != nullptr && entry == key)
        return static_cast<int>(row) * kRowStride + static_cast<int>(column);
    }
  }
  return -1;
}

// The image is asked for only once the module is found and holds it, so an absent one gives null.
toolkit::Image* ImageIfPresent(const std::string& module, const std::string& name) {
  const toolkit::Module* found = toolkit::FindModule(module);
  return found != nullptr && found->FindImage(name) != nullptr ? toolkit::ModuleImage(module, name) : nullptr;
}

// The owner is cast to a TestWindow without a check; the procs below only test the result for
// null.
TestWindow* OwnerOf(toolkit::Widget* widget) { return static_cast<TestWindow*>(widget->Owner()); }

}  // namespace

// Below eight keys, the keys found in the table become a set of places, and same-row neighbours
// are added nearest first until there are eight or none are left. The keys are then rebuilt in
// table order, with unknown keys after them as given; a key given twice keeps one place. Returns
// true only when a neighbour was added.
bool TestWindow::CompletePalette(std::vector<UnicodeString>& keys) {
  if (keys.size() >= kFullPalette) return false;
  std::set<int> places;
  std::vector<UnicodeString> unknown;
  for (const UnicodeString& key : keys) {
    const int index = TableIndexOf(key);
    if (index >= 0) {
      places.insert(index);
    } else {
      unknown.push_back(key);
    }
  }
  const std::vector<int> found(places.begin(), places.end());
  std::vector<int> candidates;
  // At each distance the left neighbours of all places come before the right ones; distance 7
  // reaches across a row of eight.
  for (int distance = 1; distance < kTableColumns; ++distance) {
    for (const int offset : {-distance, distance}) {
      for (const int index : found) {
        // The column is checked because a place plus an offset can run into the next row: "~nsup"
        // at 227 plus 3 is 230, which is "~arrowdbri".
        const int column = index % kRowStride + offset;
        const int candidate = index + offset;
        if (column < 0 || column >= kTableColumns || TableKey(candidate) == nullptr) continue;
        if (std::find(candidates.begin(), candidates.end(), candidate) == candidates.end()) {
          candidates.push_back(candidate);
        }
      }
    }
  }
  const std::size_t wanted = kFullPalette - keys.size();
  std::size_t added = 0;
  for (const int candidate : candidates) {
    if (added == wanted) break;
    if (places.insert(candidate).second) ++added;
  }
  keys.clear();
  for (const int index : places) keys.emplace_back(TableKey(index));
  keys.insert(keys.end(), unknown.begin(), unknown.end());
  return added > 0;
}

// Both outputs start null, so a key with no icon leaves both null. "~plusminus" looks for
// "Iconplusminus". The first module holding it supplies the image, and that module's "_dwn"
// counterpart supplies the pressed image, named with "_Dwn" added.
void TestWindow::LoadPaletteIcons(const UnicodeString& key, toolkit::Image*& image,
                                  toolkit::Image*& pressedImage) {
  image = nullptr;
  pressedImage = nullptr;
  std::string name = "Icon";
  for (const char c : std::string(key.SystemText())) {
    if (c != '~') name += c;
  }
  for (const char* module : {"templateicons", "symbolicons", "greekicons"}) {
    image = ImageIfPresent(module, name);
    if (image == nullptr) continue;
    pressedImage = ImageIfPresent(std::string(module) + "_dwn", name + "_Dwn");
    return;
  }
}

// Edit mode takes the fixed edit keys, otherwise the exam's keys for question `number`. These are
// completed from the table, then from the exam's arithmetic keys if there are still fewer than
// eight. With no key at all it returns false and leaves the buttons as they were; otherwise hidden
// buttons keep their old name and images.
bool TestWindow::FillPalette(int number) {
  std::vector<UnicodeString> keys;
  if (IsEditMode()) {
    for (const char* key : kEditPalette) keys.emplace_back(key);
  } else if (examSession != nullptr) {
    shell::SortedStringList listed;
    examSession->GetPaletteKeys(number, listed);
    for (int i = 0; i < listed.Count(); ++i) keys.push_back(listed.List().At(i));
  }
  if (!keys.empty()) CompletePalette(keys);
  if (keys.size() < kFullPalette && examSession != nullptr) {
    // The exam adds to a list of its own kind; what it adds follows the
    // keys in the order it gives them.
    shell::SortedStringList defaults;
    for (const UnicodeString& key : keys) defaults.Insert(key);
    examSession->AddArithmeticKeys(number, defaults);
    for (int i = 0; i < defaults.Count(); ++i) {
      const UnicodeString& key = defaults.List().At(i);
      // Keys already shown are skipped, so earlier keys keep their buttons.
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
  }
  if (keys.empty()) return false;
  const std::size_t shown = std::min<std::size_t>(keys.size(), kPaletteButtons);
  for (std::size_t i = 1; i <= kPaletteButtons; ++i) {
    PaletteButton& button = paletteButtons[i];
    if (i <= shown) {
      button.name = keys[i - 1];
      LoadPaletteIcons(button.name, button.image, button.pressedImage);
      if (button.widget != nullptr) button.widget->Show();
    } else if (button.widget != nullptr) {
      button.widget->Hide();
    }
  }
  return true;
}

// Only languages 1 to 4 have a table, read from "RMod1". Any other language, or a missing module
// or table, gives a count of 0, which hides every character button and the close button.
void TestWindow::FillCharButtons() {
  const toolkit::StringTableSpec* table = nullptr;
  if (language >= 1 && language <= 4) {
    const toolkit::Module* module = toolkit::FindModule("RMod1");
    if (module != nullptr) table = module->FindStringTable(kLanguageTables[language]);
  }
  const int count =
      table != nullptr ? static_cast<int>(std::min<std::size_t>(table->items.size(), kCharButtons)) : 0;
  for (int i = 1; i <= kCharButtons; ++i) {
    PaletteButton& button = charButtons[static_cast<std::size_t>(i)];
    if (i <= count) {
      button.name = UnicodeString(table->items[static_cast<std::size_t>(i - 1)].c_str());
      if (button.widget != nullptr) button.widget->Show();
    } else {
      button.name = UnicodeString();
      if (button.widget != nullptr) button.widget->Hide();
    }
  }
  toolkit::Widget* panel =
      FindIn(toolkitWindow != nullptr ? toolkitWindow->Find("PanelTest") : nullptr, "PanelLanguage");
  if (toolkit::Widget* close = FindIn(panel, "IButIntCharClose")) {
    if (count > 0) {
      // The close button goes 2 units right of the last used first-row button: button 10 for 10
      // characters, button 16 for 20. A button ending at 320 puts the close button's left edge at
      // 322.
      toolkit::Widget* last = charButtons[static_cast<std::size_t>(std::min(count, kFirstRowButtons))].widget;
      if (last != nullptr) {
        toolkit::Rect bounds = close->Bounds();
        bounds.left = last->Bounds().left + last->Bounds().width + 2;
        close->SetBounds(bounds);
      }
      close->Show();
    } else {
      close->Hide();
    }
  }
  if (panel != nullptr) panel->Invalidate();
}

// Out-of-range languages show the no-language icon, and a missing image leaves the button an empty
// list. The character buttons are refilled even when the button is not found.
void TestWindow::SetLanguageIcon() {
  toolkit::Widget* button =
      FindIn(toolkitWindow != nullptr ? toolkitWindow->Find("PanelTest") : nullptr, "IButLanguage");
  if (button != nullptr) {
    auto icons = std::make_unique<toolkit::ImageList>();
    const int which = language >= 0 && language <= 4 ? language : 0;
    if (toolkit::Image* icon = ImageIfPresent("npIcons", kLanguageIcons[which])) icons->Add(icon);
    // The button lets go of the old list before it is freed.
    button->SetImages(icons.get());
    languageIcon = std::move(icons);
  }
  FillCharButtons();
}

// The menu is looked up among the button's siblings and opens only when hidden. Answer input stays
// suspended until the menu's leave or a choice resumes it, and every event still gets default
// handling.
std::intptr_t TestWindow::LanguageButtonProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  TestWindow* self = OwnerOf(widget);
  if (event == toolkit::kEventMouseDown && self != nullptr) {
    toolkit::Widget* menu = FindIn(widget->Parent(), "PanelLangMenu");
    if (menu != nullptr && !menu->IsVisible()) {
      self->languageMenuEntered = false;
      self->languageMenuOpen = true;
      self->SuspendAnswerInput();
      menu->Show();
    }
  }
  return widget->DefaultProc(event, data);
}

// Enter and leave return 1 without default handling. A leave closes the menu and resumes input
// only while languageMenuOpen is set, so a leave after a choice has closed the menu resumes
// nothing.
std::intptr_t TestWindow::LanguageMenuProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  TestWindow* self = OwnerOf(widget);
  if (self == nullptr) return widget->DefaultProc(event, data);
  switch (event) {
    case toolkit::kEventMouseEnter:
      self->languageMenuEntered = true;
      return 1;
    case toolkit::kEventMouseLeave:
      if (self->languageMenuOpen) {
        widget->Hide();
        self->languageMenuOpen = false;
        self->ResumeAnswerInput();
      }
      return 1;
    default:
      return widget->DefaultProc(event, data);
  }
}

// A widget matching no choice name keeps the current language but still refreshes the icon and
// closes the menu. Clearing languageMenuOpen keeps the menu's later leave from resuming input
// again.
std::intptr_t TestWindow::LanguageChoiceProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  TestWindow* self = OwnerOf(widget);
  if (event == toolkit::kEventMouseDown && self != nullptr) {
    for (int which = 1; which <= 4; ++which) {
      if (toolkit::SameName(widget->Name(), kLanguageChoices[which])) self->language = which;
    }
    self->SetLanguageIcon();
    if (widget->Parent() != nullptr) widget->Parent()->Hide();
    self->languageMenuOpen = false;
    self->ResumeAnswerInput();
  }
  return widget->DefaultProc(event, data);
}

// Language 0 brings back the no-language icon and hides every character button along with this
// close button.
std::intptr_t TestWindow::CharPanelCloseProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  TestWindow* self = OwnerOf(widget);
  if (event == toolkit::kEventMouseDown && self != nullptr) {
    self->language = 0;
    self->SetLanguageIcon();
  }
  return widget->DefaultProc(event, data);
}

}  // namespace npoveq::delivery
