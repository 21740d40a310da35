// The button pictures of the plug-in's resource file, as built: every key
// of the palette's template table has its face and pressed face in the
// module of its kind, the command button faces fit the buttons that show
// them, the language and character button pictures fit theirs, and the
// test button-image file opens as a downloaded file would.
#include "toolkit/testing/ToolkitFixture.h"

#include "toolkit/Image.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace npoveq::toolkit {
namespace {

// The palette's template table, row by row.
const std::vector<std::vector<std::string>> kTemplateTable = {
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
};

// The keys that are templates (the rest of rows 0 to 9 are the n-ary
// intersection and the union, symbols) and the Greek letters.
const std::set<std::string> kTemplates = {
    "~fraction_templ",
    "~mixed_number",
    "~superscript",
    "~subscript",
    "~square_root_templ",
    "~nth_root_templ",
    "~prime",
    "~double_prime",
    "~triple_prime",
    "~plain_integral",
    "~super_sub_integral",
    "~plain_summation",
    "~super_sub_summation",
    "~iterated_product",
    "~coproduct",
    "~overbar",
    "~right_ray",
    "~left_ray",
    "~combining_arc",
    "~sinking_fund",
    "~amortization",
    "~stackedtext",
    "~super_subscript",
    "~permutation",
    "~combining_hat",
    "~combining_tilde",
    "~combining_accent",
    "~combining_umlaut",
};
const std::set<std::string> kGreek = {"~theta_l", "~mu_l", "~pi_l",  "~sigma_l", "~phi_l", "~omega_l",
                                      "~Mu",      "~Pi",   "~Sigma", "~Phi",     "~Omega"};

const char* const kStems[] = {"previous", "next",   "summary", "mark", "unmark", "score", "done",
                              "print",    "review", "back",    "help", "check",  "regen", "save"};

// The navigation buttons by stem (PButExit shows the score faces).
const std::multimap<std::string, std::string> kButtonsOfStem = {
    {"previous", "PButPrevious"}, {"next", "PButNext"},     {"summary", "PButSummary"}, {"mark", "PButMark"},
    {"unmark", "PButUnMark"},     {"score", "PButScore"},   {"score", "PButExit"},      {"done", "PButDone"},
    {"print", "PButPrint"},       {"review", "PButReview"}, {"back", "PButReturn"},     {"help", "PButHelp"},
    {"check", "PButCheck"},       {"regen", "PButRegen"},   {"save", "PButSave"},
};

std::string IconName(const std::string& key) {
  std::string name = "Icon";
  for (char c : key) {
    if (c != '~') name += c;
  }
  return name;
}

double Luminance(const Image& image) {
  double sum = 0;
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) {
      const std::uint32_t p = image.Argb(x, y);
      const double a = (p >> 24) / 255.0;
      sum += a * (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3.0;
    }
  }
  return sum / (image.Width() * image.Height());
}

// Pixels of the middle that differ from the body at the left of the
// middle row: what the face shows on its bare body.
int InkedPixels(const Image& image) {
  const std::uint32_t body = image.Argb(2, image.Height() / 2);
  int inked = 0;
  for (int y = 3; y < image.Height() - 3; ++y) {
    for (int x = 3; x < image.Width() - 3; ++x) {
      const std::uint32_t p = image.Argb(x, y);
      int diff = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        diff = std::max(
            diff, std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((body >> shift) & 0xFF)));
      }
      inked += diff > 60;
    }
  }
  return inked;
}

class ButtonPicturesTest : public ToolkitFixture {
 protected:
  void SetUp() override {
    ToolkitFixture::SetUp();
    // Alone in a folder and read as a downloaded file: every picture
    // must be inside it.
    const std::string folder = root + "/alone";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(TOOLKIT_BUILT_RESOURCE_FILE, folder + "/npoveqplugin.dat");
    ASSERT_TRUE(OpenResourceLibrary("PluginLib", folder + "/npoveqplugin.dat", ResourceReadOptions{false}))
        << LastResourceError();
  }
};

TEST_F(ButtonPicturesTest, EveryTemplateTableKeyHasItsFaceAndPressedFaceInTheModuleOfItsKind) {
  const char* const kModules[] = {"templateicons", "symbolicons", "greekicons"};
  std::set<std::string> seen;
  for (const auto& row : kTemplateTable) {
    for (const std::string& key : row) {
      if (!seen.insert(key).second) continue;
      SCOPED_TRACE(key);
      const std::string expected = kTemplates.count(key) ? "templateicons"
                                   : kGreek.count(key)   ? "greekicons"
                                                         : "symbolicons";
      const std::string name = IconName(key);
      // The face is looked for in the three modules in order: it must be
      // in its own and in no other, or an earlier one would shadow it.
      for (const char* module : kModules) {
        EXPECT_EQ(ModuleImage(module, name) != nullptr, module == expected) << module;
        EXPECT_EQ(ModuleImage(std::string(module) + "_dwn", name + "_Dwn") != nullptr, module == expected)
            << module;
      }
      Image* face = ModuleImage(expected, name);
      Image* pressed = ModuleImage(expected + "_dwn", name + "_Dwn");
      ASSERT_TRUE(face && pressed);
      EXPECT_EQ(face->Width(), 28);
      EXPECT_EQ(face->Height(), 28);
      EXPECT_EQ(pressed->Width(), 28);
      EXPECT_EQ(pressed->Height(), 28);
      // Something is drawn on the face, and the pressed face is darker.
      EXPECT_GT(InkedPixels(*face), 6);
      EXPECT_LT(Luminance(*pressed), Luminance(*face) - 10);
    }
  }
  EXPECT_EQ(seen.size(), 85u);
}

TEST_F(ButtonPicturesTest, KeysThatLookAlikeHaveDifferentPictures) {
  // Neighbours of a row are offered side by side: a copied drawing would
  // show two equal buttons.
  for (const auto& row : kTemplateTable) {
    for (size_t i = 0; i < row.size(); ++i) {
      for (size_t j = i + 1; j < row.size(); ++j) {
        if (row[i] == row[j]) continue;
        SCOPED_TRACE(row[i] + " " + row[j]);
        auto find = [](const std::string& key) -> Image* {
          for (const char* module : {"templateicons", "symbolicons", "greekicons"}) {
            if (Image* image = ModuleImage(module, IconName(key))) return image;
          }
          return nullptr;
        };
        Image* a = find(row[i]);
        Image* b = find(row[j]);
        ASSERT_TRUE(a && b);
        EXPECT_NE(a->Serialize(), b->Serialize());
      }
    }
  }
}

TEST_F(ButtonPicturesTest, ThemeFacesFitEveryButtonThatShowsThem) {
  const Module* theme = FindModule("themeicons");
  ASSERT_TRUE(theme);
  EXPECT_TRUE(theme->FindColour("ColorWinBackGrd"));
  const Module* window = FindModule("RMod1");
  ASSERT_TRUE(window);
  int buttons = 0;
  for (const char* stem : kStems) {
    SCOPED_TRACE(stem);
    Image* face = ModuleImage("themeicons", std::string(stem) + "_but_active");
    Image* pressed = ModuleImage("themeicons", std::string(stem) + "_but_depressed");
    ASSERT_TRUE(face && pressed);
    EXPECT_EQ(face->Width(), pressed->Width());
    EXPECT_EQ(face->Height(), pressed->Height());
    EXPECT_GE(face->Width(), 40);
    EXPECT_GT(InkedPixels(*face), 20);  // the label
    EXPECT_LT(Luminance(*pressed), Luminance(*face) - 10);
    // Centred in a smaller button a face would lose its rim and label.
    auto [from, to] = kButtonsOfStem.equal_range(stem);
    for (auto it = from; it != to; ++it) {
      for (const WidgetSpec& widget : window->Widgets()) {
        if (!SameName(widget.name, it->second)) continue;
        SCOPED_TRACE(widget.name + " of " + widget.parent);
        EXPECT_LE(face->Width(), widget.rect.width - 2 * widget.border);
        EXPECT_LE(face->Height(), widget.rect.height - 2 * widget.border);
        ++buttons;
      }
    }
  }
  EXPECT_GE(buttons, 20);
}

TEST_F(ButtonPicturesTest, FacesLetTheDimmingPatternShowThrough) {
  // A disabled image button is drawn on the grey pattern behind its face:
  // the body of a face is not opaque, its rim and marks are.
  struct Case {
    const char* module;
    const char* name;
  } cases[] = {{"themeicons", "done_but_active"},
               {"themeicons", "next_but_depressed"},
               {"templateicons", "Iconfraction_templ"},
               {"symbolicons_dwn", "Iconlt_Dwn"},
               {"npIcons", "IconCharBut"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image* image = ModuleImage(c.module, c.name);
    ASSERT_TRUE(image);
    const std::uint32_t body = image->Argb(2, image->Height() / 2);
    EXPECT_GT(body >> 24, 0x80u);
    EXPECT_LT(body >> 24, 0xF0u);
    EXPECT_EQ(image->Argb(0, image->Height() / 2) >> 24, 0xFFu);  // the rim
  }
}

TEST_F(ButtonPicturesTest, LanguageAndCharacterButtonPicturesFitTheirButtons) {
  const Module* window = FindModule("RMod1");
  ASSERT_TRUE(window);
  auto rectOf = [&](const char* name) {
    const WidgetSpec* widget = window->FindWidget(name);
    return widget ? widget->rect : Rect{};
  };
  struct Case {
    const char* image;
    const char* button;
  } cases[] = {{"IconLanguage", "IButLanguage"},      {"IconSpanishButton", "IButLanguage"},
               {"IconFrenchButton", "IButLanguage"},  {"IconGermanButton", "IButLanguage"},
               {"IconItalianButton", "IButLanguage"}, {"IconCharBut", "IButIntChar1"},
               {"IconCharButRoll", "IButIntChar24"}};
  std::vector<std::vector<std::uint8_t>> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    Image* image = ModuleImage("npIcons", c.image);
    ASSERT_TRUE(image);
    const Rect rect = rectOf(c.button);
    EXPECT_EQ(image->Width(), rect.width);
    EXPECT_EQ(image->Height(), rect.height);
    seen.push_back(image->Serialize());
  }
  // Each language shows its own icon.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

TEST_F(ButtonPicturesTest, TheTestButtonImageFileOpensAsADownloadedFile) {
  const std::string copy = root + "/npextra.dat";
  std::filesystem::copy_file(TOOLKIT_TEST_NPEXTRA_FILE, copy);
  ASSERT_TRUE(OpenResourceLibrary("npextra", copy, ResourceReadOptions{false})) << LastResourceError();
  ASSERT_TRUE(FindModule("npGIFS"));
  // Previous and next with both faces, score with its face alone, the
  // rest for the theme; none equal to the theme's.
  struct Case {
    const char* name;
    bool present;
  } cases[] = {{"previous_but_active", true}, {"previous_but_depressed", true},
               {"next_but_active", true},     {"next_but_depressed", true},
               {"score_but_active", true},    {"score_but_depressed", false},
               {"help_but_active", false},    {"done_but_active", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image* image = ModuleImage("npGIFS", c.name);
    ASSERT_EQ(image != nullptr, c.present);
    if (!image) continue;
    Image* theme = ModuleImage("themeicons", c.name);
    ASSERT_TRUE(theme);
    EXPECT_EQ(image->Width(), theme->Width());
    EXPECT_EQ(image->Height(), theme->Height());
    EXPECT_NE(image->Serialize(), theme->Serialize());
  }
}

}  // namespace
}  // namespace npoveq::toolkit
