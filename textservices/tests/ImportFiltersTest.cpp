// Tests of the application's import filters: RTF and HTML written here are
// imported into texts of a test built in memory, and a metafile pasted from
// the clipboard while a text is imported; the test's picture resources and
// the ~graphic and ~variable fields of the text are checked, and what goes
// to the engine's own treatment.
#include "textservices/ImportFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FieldTestSupport.h"
#include "equation/EquationDraw.h"
#include "model/GraphicObject.h"
#include "model/MGraphicResource.h"
#include "model/MResourceManager.h"
#include "richtext/core/LorimDisplay.h"
#include "richtext/objects/LorimClipboard.h"
#include "richtext/objects/LorimEmbed.h"
#include "richtext/objects/LorimImportFilter.h"
#include "richtext/objects/LorimSubrefs.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimScrap.h"
#include "textservices/FieldDrawing.h"
#include "textservices/FieldHooks.h"
#include "textservices/GraphicInsert.h"
#include "textservices/SmartFields.h"
#include "textservices/VariableFields.h"
#include "toolkit/Display.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/MemoryCanvas.h"

namespace npoveq::equation {
namespace {

using model::CArxCountedRef;
using model::MFormattedText;
using model::MGraphicResource;
using model::MTextLock;
using model::testing::kGreen;
using win32::testing::MemoryCanvas;
namespace gdt = win32::testing;

// Import kind passed to MFormattedText::Import with every RTF document below, while kHtmlKind goes
// with every HTML string.
constexpr int16_t kRtfKind = 2;
constexpr int16_t kHtmlKind = 4;
// Counted in the imported characters to tell how many template fields an import left in a text.
constexpr char16_t kPlaceholder = LM_SUBREF_CHAR;

/// Windows metafile bits of a picture that fills its top-left quarter with
/// green in a frame of width by height.
std::vector<uint8_t> QuarterMetafileBits(int width, int height) {
  // The enhanced metafile is used only to convert to the old format, so it is deleted at once; the
  // old handle is deleted after its bits are copied out.
  HENHMETAFILE enhanced = model::testing::QuarterMetafile(width, height);
  HMETAFILE old = ConvertToWindowsMetafile(enhanced);
  DeleteEnhMetaFile(enhanced);
  // GetMetaFileBitsEx with a null buffer returns the size it needs, so the vector is sized by the
  // first call and filled by the second; if conversion failed the vector stays empty, which the
  // first test asserts against.
  std::vector<uint8_t> bytes(old ? GetMetaFileBitsEx(old, 0, nullptr) : 0);
  if (old) {
    GetMetaFileBitsEx(old, static_cast<UINT>(bytes.size()), bytes.data());
    DeleteMetaFile(old);
  }
  return bytes;
}

// Lower-case hex with two digits per byte and a CRLF after every 32 bytes (64 digits), so long
// picture data is split into lines; the bytes 0x01, 0xAB, 0xFF give "01abff" with no break.
std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char pair[3];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    out += pair;
    if (i % 32 == 31) out += "\r\n";
  }
  return out;
}

/// An RTF document "before ", the group, " after".
std::string Rtf(const std::string& group) {
  // The group sits between "before " and " after", so tests can check that the text starts with
  // "before " and that " after" still follows wherever the picture went.
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 before " + group + " after\\par}";
}

/// A picture group of the kind word (wmetafile8, macpict, ...) at 40 by 20
/// pixels (600 by 300 twips).
std::string PictureGroup(const std::string& kindWord, const std::vector<uint8_t>& bytes) {
  // The space after the last control word ends it, so the hex digits are read as the picture's
  // data.
  return "{\\pict\\" + kindWord + "\\picw40\\pich20\\picwgoal600\\pichgoal300 " + Hex(bytes) + "}";
}

/// The imported texts' fields and resources.
class ImportFiltersTest : public testing::FieldDocumentTest {
 protected:
  // The filters are installed only after the base has built the document, so every import in these
  // tests goes through them unless a test removes them; PictureNames and Picture both query the
  // manager fetched here.
  void SetUp() override {
    FieldDocumentTest::SetUp();
    InstallImportFilters();
    manager = exam->GetResourceManager();
    ASSERT_TRUE(manager.IsSet());
  }
  // Steps run in the reverse of SetUp: the filters go first, and the manager reference is dropped
  // before the base tear-down runs.
  void TearDown() override {
    RemoveImportFilters();
    manager.Release();
    FieldDocumentTest::TearDown();
  }

  /// The text of a new question of the test with the bytes imported as
  /// the kind.
  CArxCountedRef<MFormattedText> ImportedQuestionText(const std::string& bytes, int16_t kind) {
    // The text is made a new question's text before importing, so it is saved with the test, which
    // the reopen check in the first test relies on.
    CArxCountedRef<MFormattedText> text = Document().NewFormattedText();
    NewQuestion()->SetQuestionText(text);
    text->Import(bytes.data(), static_cast<int32_t>(bytes.size()), kind);
    return text;
  }
  /// The names of the test's pictures.
  std::vector<std::string> PictureNames() {
    std::vector<std::string> names;
    // A null selection yields an empty list; otherwise names come in the selection's order, and
    // the tests take the last entries as the ones an import just added.
    std::unique_ptr<model::MResourceSelection> pictures(manager->SelectGraphics());
    if (!pictures) return names;
    for (model::MResource* picture = pictures->CurrentResource(); picture;
         picture = pictures->NextResource()) {
      names.push_back(picture->GetName().SystemText());
    }
    return names;
  }
  CArxCountedRef<MGraphicResource> Picture(const std::string& name) {
    CArxCountedRef<model::MResource> found =
        manager->FindByName(model::MResourceName(shell::UnicodeString(name.c_str())));
    // Callers check IsSet on the result before using the picture.
    return CArxCountedRef<MGraphicResource>(MGraphicResource::From(found.Get()));
  }
  /// The resource names the text's ~graphic fields show.
  static std::vector<std::string> GraphicFieldNames(const CArxCountedRef<MFormattedText>& text) {
    // Each ~graphic field an import makes is expected to be a template; a field that is not fails
    // the test here, but its name is still collected.
    GraphicFieldList fields;
    CollectGraphicFields(text, fields);
    std::vector<std::string> names;
    for (int32_t i = 0; i < fields.Count(); ++i) {
      EXPECT_TRUE(fields.At(i)->IsTemplate());
      shell::UnicodeString name;
      fields.At(i)->GetResourceName(name);
      names.push_back(name.SystemText());
    }
    return names;
  }
  // Counts the engine's embedded objects in the locked document: a picture the filters turn into a
  // field adds none, while one left to the engine adds one.
  static int32_t EmbedCount(const CArxCountedRef<MFormattedText>& text) {
    MTextLock lock(text);
    return lmNumEmbeds(lock.GetDocument(), nullptr);
  }
  /// Green pixels the picture draws at its size.
  static int GreenOf(model::GraphicObject& picture, int width, int height) {
    // The canvas leaves 10 pixels of margin on every side and all of it is counted, so green drawn
    // outside the picture's box still shows; 40 by 20 gives a 60 by 40 canvas with the box
    // starting at (10, 10).
    MemoryCanvas canvas(width + 20, height + 20);
    // Played into the canvas, with no display.
    shell::SetHighResolutionOutput(true);
    picture.Draw(canvas.dc, 10, 10, static_cast<int16_t>(width), static_cast<int16_t>(height));
    // High-resolution output is switched off again so that later drawing in the same process is
    // not affected.
    shell::SetHighResolutionOutput(false);
    return model::testing::CountColour(canvas.dc, kGreen, 0, 0, width + 20, height + 20);
  }

  // Resource manager of the test's document, set in SetUp; a test that reopens the document
  // releases it and fetches it again.
  CArxCountedRef<model::MResourceManager> manager;
};

TEST_F(ImportFiltersTest, AnRtfMetafileBecomesAPictureOfTheTestShownByAField) {
  const std::vector<uint8_t> bits = QuarterMetafileBits(40, 20);
  // An empty vector means the metafile could not be converted, so there is nothing worth
  // importing.
  ASSERT_FALSE(bits.empty());
  const std::vector<std::string> before = PictureNames();
  CArxCountedRef<MFormattedText> text = ImportedQuestionText(Rtf(PictureGroup("wmetafile8", bits)), kRtfKind);

  const std::vector<std::string> after = PictureNames();
  // Comparing the names before and after the import picks out the one picture this import added
  // from any that the fixture already holds.
  ASSERT_EQ(after.size(), before.size() + 1) << "one new picture";
  const std::string name = after.back();
  // More than three characters, because the file name is checked below to be the name without its
  // first three.
  ASSERT_GT(name.size(), 3u);
  EXPECT_EQ(GraphicFieldNames(text), std::vector<std::string>{name});
  // No embeds shows that the filter replaced the picture with a field rather than leaving a
  // metafile object to the engine.
  EXPECT_EQ(EmbedCount(text), 0) << "no metafile object of the engine's";
  const std::u16string characters = model::testing::CharactersOf(text);
  // Eight characters: the seven of "before " followed by the one the field takes.
  EXPECT_EQ(characters.substr(0, 8), u"before \x0007") << "the field stands where the picture was";
  EXPECT_NE(characters.find(u" after"), std::u16string::npos);

  CArxCountedRef<MGraphicResource> picture = Picture(name);
  ASSERT_TRUE(picture.IsSet());
  EXPECT_EQ(std::string(picture->GetPictureName().SystemText()), "Miscellaneous");
  shell::UnicodeString fileName;
  picture->GetFileName(fileName);
  EXPECT_EQ(std::string(fileName.SystemText()), name.substr(3)) << "the name after its kind prefix";
  int32_t width = 0;
  int32_t height = 0;
  // 40 by 20 matches the \picw and \pich of the picture group.
  picture->GetPixelSize(width, height, false);
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, 20);
  model::GraphicObject shown(manager, model::MResourceName(shell::UnicodeString(name.c_str())));
  const int green = GreenOf(shown, 40, 20);
  // At least half of the 20 by 10 quarter (100 pixels) must be green, and at most a 21 by 11
  // block, allowing one extra row and column from rounding at the edges.
  EXPECT_GT(green, 20 * 10 / 2) << "the picture's quarter is drawn";
  EXPECT_LE(green, 21 * 11) << "and only the quarter";

  // The field is the text's: it comes back with the saved test.
  text->MarkChanged();
  // Every reference into the document is released before Reopen, so the question text is read back
  // from what was saved.
  text.Release();
  picture.Release();
  manager.Release();
  Reopen();
  CArxCountedRef<model::MQuestion> again =
      model::testing::FindFirst(Database(), model::kQuestionClass, &model::MQuestion::From);
  ASSERT_TRUE(again.IsSet());
  CArxCountedRef<MFormattedText> loaded = again->GetQuestionText();
  ASSERT_TRUE(loaded.IsSet());
  EXPECT_EQ(GraphicFieldNames(loaded), std::vector<std::string>{name});
  // TearDown releases manager, so it must hold the reopened document's manager again.
  manager = exam->GetResourceManager();
}

TEST_F(ImportFiltersTest, TwoPicturesBecomeTwoResourcesEachWithItsField) {
  const std::vector<uint8_t> bits = QuarterMetafileBits(40, 20);
  const std::vector<std::string> before = PictureNames();
  CArxCountedRef<MFormattedText> text = ImportedQuestionText(
      Rtf(PictureGroup("wmetafile8", bits) + " and " + PictureGroup("wmetafile8", bits)), kRtfKind);
  const std::vector<std::string> after = PictureNames();
  ASSERT_EQ(after.size(), before.size() + 2);
  // The last two names are the new pictures, and the fields must name them in the order the
  // pictures stand in the RTF.
  const std::vector<std::string> made(after.end() - 2, after.end());
  EXPECT_EQ(GraphicFieldNames(text), made) << "in document order";
  const std::u16string characters = model::testing::CharactersOf(text);
  // One placeholder for each field, with " and " between the two.
  EXPECT_EQ(std::count(characters.begin(), characters.end(), kPlaceholder), 2);
}

TEST_F(ImportFiltersTest, WhatGoesToTheEnginesOwnPictureTreatment) {
  const std::vector<uint8_t> bits = QuarterMetafileBits(40, 20);
  // An embedded object whose \result group holds a metafile picture: the filter must leave the
  // object and its result to the engine rather than make a field from the result.
  const std::string object =
      "{\\object\\objemb\\objw600\\objh300{\\*\\objclass Sketch}{\\*\\objdata 0102030405}"
      "{\\result " +
      PictureGroup("wmetafile8", bits) + "}}";
  // why labels the trace, inTest picks a text of the test's document over a free-standing one, and
  // embeds is how many engine objects the import must leave.
  struct Case {
    const char* why;
    std::string rtf;
    bool inTest;
    int32_t embeds;
  } cases[] = {
      {"a picture that is not a metafile", Rtf(PictureGroup("jpegblip", {0xFF, 0xD8, 0xFF, 0xD9})), true, 1},
      {"an object's data and its result picture", Rtf(object), true, 1},
      {"bytes that make no metafile", Rtf(PictureGroup("wmetafile8", {1, 2, 3, 4, 5, 6})), true, 0},
      {"a metafile with no test at hand", Rtf(PictureGroup("wmetafile8", bits)), false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const size_t before = PictureNames().size();
    CArxCountedRef<MFormattedText> text =
        c.inTest ? Document().NewFormattedText() : model::testing::NewText();
    text->Import(c.rtf.data(), static_cast<int32_t>(c.rtf.size()), kRtfKind);
    EXPECT_EQ(PictureNames().size(), before) << "no picture of the test";
    EXPECT_TRUE(GraphicFieldNames(text).empty());
    // The case of bytes that are not a metafile expects zero embeds: neither the engine nor the
    // filter makes anything from them.
    EXPECT_EQ(EmbedCount(text), c.embeds);
    const std::u16string characters = model::testing::CharactersOf(text);
    // No case may leave a placeholder, since none of them makes a field.
    EXPECT_EQ(characters.find(kPlaceholder), std::u16string::npos);
    EXPECT_EQ(characters.substr(0, 7), u"before ");
  }
}

TEST_F(ImportFiltersTest, WithoutTheFiltersInstalledTheEnginesFiltersRead) {
  // With the filters removed, RTF and HTML are read by the engine alone; they are installed again
  // at the end, restoring the state SetUp left.
  RemoveImportFilters();
  const size_t before = PictureNames().size();
  CArxCountedRef<MFormattedText> text =
      ImportedQuestionText(Rtf(PictureGroup("wmetafile8", QuarterMetafileBits(40, 20))), kRtfKind);
  EXPECT_EQ(PictureNames().size(), before);
  EXPECT_EQ(EmbedCount(text), 1) << "the engine's metafile object";
  // The variable tag makes no variable field here, although it does with the filters installed
  // (see the variable test below).
  CArxCountedRef<MFormattedText> page = ImportedQuestionText("<p>x<variable name=\"v1\">y</p>", kHtmlKind);
  VariableFieldList variables;
  CollectVariableFields(page, variables);
  EXPECT_EQ(variables.Count(), 0);
  InstallImportFilters();
}

TEST_F(ImportFiltersTest, AnImgShowsTheTestsPictureOfItsFileName) {
  // Two pictures with different names; the img cases must find only the one named Miscellaneous
  // and filed as Quarter.wmf.
  CArxCountedRef<MGraphicResource> picture = NewPicture(40, 20);
  ASSERT_TRUE(picture.IsSet());
  picture->SetName(shell::UnicodeString("Miscellaneous"));
  picture->SetFileName(shell::UnicodeString("Quarter.wmf"));
  CArxCountedRef<MGraphicResource> other = NewPicture(40, 20);
  other->SetName(shell::UnicodeString("Plots"));
  other->SetFileName(shell::UnicodeString("other.wmf"));
  // A ~graphic field shows this resource name, not the picture's file name.
  const std::string name = picture->GetName().SystemText();
  const size_t before = PictureNames().size();
  struct Case {
    const char* why;
    std::string html;
    std::vector<std::string> fields;
    std::u16string characters;
  } cases[] = {
      {"a relative path",
       "<p>a<img src=\"pictures/sub/quarter.WMF\">b</p>",
       {name},
       u"a\x0007"
       u"b"},
      {"a backslash path",
       "<p>a<img src=\"..\\pics\\quarter.wmf\">b</p>",
       {name},
       u"a\x0007"
       u"b"},
      {"an address: only its file name counts",
       "<p>a<img src=\"http://example.invalid/x/quarter.wmf\">b</p>",
       {name},
       u"a\x0007"
       u"b"},
      {"a picture filed under another name", "<p>a<img src=\"other.wmf\">b</p>", {}, u"ab"},
      {"no such picture", "<p>a<img src=\"missing.wmf\">b</p>", {}, u"ab"},
      {"no src", "<p>a<img alt=\"q\">b</p>", {}, u"ab"},
      {"an end tag",
       "<p>a<img src=\"quarter.wmf\"></img>b</p>",
       {name},
       u"a\x0007"
       u"b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CArxCountedRef<MFormattedText> text = ImportedQuestionText(c.html, kHtmlKind);
    EXPECT_EQ(GraphicFieldNames(text), c.fields);
    EXPECT_EQ(EmbedCount(text), 0) << "no picture object of the engine's";
    std::u16string characters = model::testing::CharactersOf(text);
    std::erase(characters, u'\r');  // the paragraph's
    EXPECT_EQ(characters, c.characters);
    // Finding a picture only makes a field, so the test's picture count never grows.
    EXPECT_EQ(PictureNames().size(), before) << "nothing is added to the test";
  }
}

TEST_F(ImportFiltersTest, AnImgWithNoTestAtHandBecomesItsSrcText) {
  // A free-standing text has no test to look pictures up in, so the img's src is written into the
  // text as plain characters.
  CArxCountedRef<MFormattedText> text = model::testing::NewText();
  const std::string html = "<p>see <img src=\"pics/quarter.wmf\"> here</p>";
  text->Import(html.data(), static_cast<int32_t>(html.size()), kHtmlKind);
  std::u16string characters = model::testing::CharactersOf(text);
  EXPECT_NE(characters.find(u"see pics/quarter.wmf"), std::u16string::npos) << "the src as it was written";
  EXPECT_EQ(EmbedCount(text), 0);
}

// Each name attribute becomes one variable field whose formula is the name; a tag without a name
// makes nothing, and a free-standing text works too, since a variable needs no resource of the
// test.
TEST_F(ImportFiltersTest, AVariableTagBecomesAVariableFieldWithItsNameAsFormula) {
  struct Case {
    const char* why;
    std::string html;
    std::vector<std::u16string> formulas;
    bool inTest;
  } cases[] = {
      {"a name", "<p>x = <variable name=\"v1\">;</p>", {u"v1"}, true},
      {"two names", "<p><variable name=\"a\"> and <variable name=\"b_2\"></p>", {u"a", u"b_2"}, true},
      {"no name makes nothing", "<p>x = <variable>;</p>", {}, true},
      {"no test is needed", "<p>x = <variable name=\"v1\">;</p>", {u"v1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CArxCountedRef<MFormattedText> text =
        c.inTest ? Document().NewFormattedText() : model::testing::NewText();
    text->Import(c.html.data(), static_cast<int32_t>(c.html.size()), kHtmlKind);
    VariableFieldList fields;
    CollectVariableFields(text, fields);
    std::vector<std::u16string> formulas;
    for (int32_t i = 0; i < fields.Count(); ++i) {
      // Alternative text 1 of the field's subref holds the formula the field was made with.
      formulas.push_back(testing::AlternativeText(fields.At(i)->GetSubref(), 1));
    }
    EXPECT_EQ(formulas, c.formulas);
    const std::u16string characters = model::testing::CharactersOf(text);
    // The placeholder count must equal the field count, so a nameless tag leaves no stray
    // character.
    EXPECT_EQ(static_cast<size_t>(std::count(characters.begin(), characters.end(), kPlaceholder)),
              c.formulas.size());
  }
}

TEST_F(ImportFiltersTest, TheHtmlFilterTakesOnlyImgStartTags) {
  // HandleTag is called directly, with no import running, so the translator never has anything to
  // write.
  OVEQHTMLImportFilter filter;
  // A name attribute one character long, holding v.
  lm_html_attribute name{LM_HTML_ATTR_NAME, 1, {u'v'}};
  // answer is what HandleTag returns: 1 only for an img start tag of the objects group, even one
  // without src; an end tag comes with the negated code and gets 0, as do the variable tag, an
  // anchor and a tag of another group.
  struct Case {
    const char* why;
    int16_t group;
    int16_t code;
    const lm_html_attribute* attributes;
    int32_t count;
    int16_t answer;
  } cases[] = {
      {"an img start tag without src", LM_HTML_GROUP_OBJECTS, LM_HTML_TAG_IMG, nullptr, 0, 1},
      {"an img end tag", LM_HTML_GROUP_OBJECTS, -LM_HTML_TAG_IMG, nullptr, 0, 0},
      {"a variable tag is left to the filter", LM_HTML_GROUP_OBJECTS, LM_HTML_TAG_VARIABLE, &name, 1, 0},
      {"an anchor", LM_HTML_GROUP_OBJECTS, 1, nullptr, 0, 0},
      {"a tag of another group with img's code", 1, LM_HTML_TAG_IMG, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(filter.HandleTag(c.group, c.code, c.attributes, c.count), c.answer);
  }
  EXPECT_EQ(filter.translator.text_count, 0) << "no import runs: nothing is written";
}

TEST(ScrapImageExtentTest, ExtentsConvertAsTheClipboardConvertsThem) {
  // The expected pixels come from the screen's horizontal resolution, so the cases hold at any
  // DPI.
  HDC screen = GetDC(nullptr);
  const int perInch = GetDeviceCaps(screen, LOGPIXELSX);
  ASSERT_GT(perInch, 0);
  // Twips convert at 1440 per inch and both kinds of 0.01 mm at 2540 per inch, a negative extent
  // counts by its size, MM_TEXT extents are already pixels, and results are capped at INT16_MAX;
  // at 96 per inch, 720 twips give 48.
  struct Case {
    const char* why;
    int32_t mode;
    int32_t extent;
    int32_t pixels;
  } cases[] = {
      {"twips", MM_TWIPS, 1440, perInch},
      {"twips, half an inch", MM_TWIPS, 720, perInch / 2},
      {"0.01 mm, anisotropic", MM_ANISOTROPIC, 2540, perInch},
      {"0.01 mm, isotropic, negative", MM_ISOTROPIC, -5080, 2 * perInch},
      {"pixels", MM_TEXT, 57, 57},
      {"nothing", MM_TWIPS, 0, 0},
      {"too large for a size", MM_TEXT, 1 << 20, INT16_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ScrapImageExtentToPixels(screen, c.mode, c.extent), c.pixels);
  }
  ReleaseDC(nullptr, screen);
}

// ---- A picture of a question text with an imported picture field.

toolkit::Display* gDisplay = nullptr;

/// Measures and draws templates as the plug-in's callback does: picture
/// fields from the text's resources, other templates by the engine.
intptr_t DrawFields(lm_ref doc, int16_t message, uint16_t, intptr_t value) {
  // value carries the object record of the message; with a null record nothing is done and 0 is
  // returned.
  auto* record = reinterpret_cast<eq_object_rec*>(value);
  if (!record) return 0;
  // Every template is measured by the field code; drawing a ~graphic template needs the text's
  // resources, so the text is found through the document's global refcon, and any other nonzero
  // template code is drawn by the engine.
  if (message == LMN_SUBSETMEASURE) {
    MeasureFieldTemplate(record, gDisplay, eqGetGlobalRefCon(doc));
  } else if (message == LMN_SUBSETDRAW && record->subref.template_code == kGraphicTemplate) {
    CArxCountedRef<MFormattedText> text(model::FormattedTextFromRefCon(eqGetGlobalRefCon(doc)));
    DrawFieldTemplate(record, gDisplay, text);
  } else if (message == LMN_SUBSETDRAW && record->subref.template_code) {
    // The record's style_sheet_key is passed as the rectangle the engine draws in.
    eqDrawTemplate(record, reinterpret_cast<const rectangle*>(record->subref.style_sheet_key));
  }
  return 0;
}

// The PNG is written where NPOVEQ_IMPORT_PNG names; the green of the
// picture is counted either way.
TEST_F(ImportFiltersTest, AQuestionTextWithAnImportedPictureDrawsIt) {
  // The width leaves room for the words ahead of the picture, which must begin more than 100
  // pixels in.
  constexpr int kWidth = 360;
  constexpr int kHeight = 100;
  toolkit::Display display{nullptr};
  gDisplay = &display;
  // The callback and field hooks are set before the import, so layout measures the field through
  // DrawFields; they are cleared again after drawing.
  SetGlobalCallback(DrawFields);
  InstallFieldHooks();
  shell::SetHighResolutionOutput(true);
  MemoryCanvas canvas(kWidth, kHeight);
  CArxCountedRef<MFormattedText> text = ImportedQuestionText(
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 Which part is green? " +
          PictureGroup("wmetafile8", QuarterMetafileBits(40, 20)) + " Answer below.\\par}",
      kRtfKind);
  ASSERT_EQ(GraphicFieldNames(text).size(), 1u);
  {
    MTextLock lock(text);
    const lm_ref document = lock.GetDocument();
    // Lays the text out on the memory canvas, inside a margin from the canvas edges.
    model::testing::PutOnDevice(document, canvas.dc, rectangle{40, 10, kHeight - 10, kWidth - 10});
    // Paginating first gives the text its layout, and with it the field's measured size, before it
    // is displayed.
    lmPaginateNow(document, -1, 0);
    lmDisplay(document, nullptr, 0, 0, nullptr, 2);
  }
  shell::SetHighResolutionOutput(false);
  // Resets the measure hooks with a default-constructed FieldMeasureHooks.
  SetFieldMeasureHooks(FieldMeasureHooks());
  SetGlobalCallback(nullptr);
  gDisplay = nullptr;
  if (const char* png = std::getenv("NPOVEQ_IMPORT_PNG")) {
    EXPECT_TRUE(gdt::SavePng(canvas.dc, png));
  }
  // The picture's green quarter, 20 by 10, after the question's words.
  int green = 0;
  int firstGreen = kWidth;
  // Scans the whole canvas for the picture's green, masking off the top byte of each pixel, and
  // notes the leftmost green column.
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if ((canvas.Pixel(x, y) & 0xFFFFFF) == kGreen) {
        ++green;
        firstGreen = std::min(firstGreen, x);
      }
    }
  }
  // Any pixel that is not white to the left of the first green column counts as ink of the
  // question's words.
  int wordInk = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < firstGreen; ++x) {
      if ((canvas.Pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) ++wordInk;
    }
  }
  // The quarter is 20 by 10 pixels; one pixel either way allows from 19 by 9 up to 21 by 11.
  EXPECT_GE(green, 19 * 9) << "the quarter of a 40 by 20 picture";
  EXPECT_LE(green, 21 * 11);
  EXPECT_GT(firstGreen, 100) << "after the question's words";
  EXPECT_GT(wordInk, 100) << "the words are drawn";
}

// ---- A metafile pasted while a text is imported.

/// Gets the clipboard's scrap from inside an import, as a paste into a text
/// being imported does, and imports nothing itself.
class ScrapGettingFilter : public richtext::objects::LorimImportFilter {
 public:
  // Called as each import begins: it fetches the clipboard's scrap in the format registered as
  // LORIM, so the paste's handling runs inside an import; the kind it writes is not used.
  int32_t PrepareImport() override {
    int16_t kind = 0;
    scrap = lmGetScrap(globals, RegisterClipboardFormatW(u"LORIM"), nullptr, &kind);
    return 1;
  }
  // Scrap got by the last import; the fixture disposes of it and sets it back to 0 around each
  // test.
  static inline lm_ref scrap = 0;
};

// The argument is ignored, and each call makes a new filter.
std::unique_ptr<richtext::objects::LorimImportFilter> MakeScrapGettingFilter(int32_t) {
  return std::make_unique<ScrapGettingFilter>();
}
const richtext::objects::ImportFilterFactory kScrapGetting{MakeScrapGettingFilter};

class ScrapImageTest : public ImportFiltersTest {
 protected:
  // The clipboard is opened for the whole test and emptied first, so it holds only what PutPicture
  // sets.
  void SetUp() override {
    ImportFiltersTest::SetUp();
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    ScrapGettingFilter::scrap = 0;
  }
  // Any scrap a test did not dispose of is freed here, and the clipboard is emptied before it is
  // closed.
  void TearDown() override {
    if (ScrapGettingFilter::scrap) lmDispose(ScrapGettingFilter::scrap);
    ScrapGettingFilter::scrap = 0;
    EmptyClipboard();
    CloseClipboard();
    ImportFiltersTest::TearDown();
  }
  /// Puts a quarter picture of the mapping mode and extents on the
  /// clipboard.
  static void PutPicture(LONG mode, LONG x, LONG y) {
    HENHMETAFILE enhanced = model::testing::QuarterMetafile(40, 20);
    // The mapping mode and extents go into a METAFILEPICT with the converted old-format handle;
    // once SetClipboardData succeeds the clipboard owns the block, so neither the block nor the
    // handle is freed here.
    METAFILEPICT picture{mode, x, y, ConvertToWindowsMetafile(enhanced)};
    DeleteEnhMetaFile(enhanced);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof picture);
    std::memcpy(GlobalLock(block), &picture, sizeof picture);
    GlobalUnlock(block);
    ASSERT_NE(SetClipboardData(CF_METAFILEPICT, block), nullptr);
  }
  /// The scrap got while the text imports (the text stays empty).
  lm_ref ScrapGotWhileImporting(const CArxCountedRef<MFormattedText>& text) {
    // The scrap-getting factory is set only around this one import, and the previous one is put
    // back right after, so later imports use the real filters again.
    const richtext::objects::ImportFilterFactory* previous =
        richtext::objects::SetImportFilterFactory(&kScrapGetting);
    // One byte is enough to start an import; the filter imports nothing, so the text stays empty.
    text->Import("x", 1, kRtfKind);
    richtext::objects::SetImportFilterFactory(previous);
    return ScrapGettingFilter::scrap;
  }
};

TEST_F(ScrapImageTest, APastedMetafileBecomesAPictureOfTheTestAndAFieldInTheScrap) {
  // Live metafiles before the paste, so that the end of the test can check the clipboard's copy
  // was freed and none was left over.
  const size_t metafilesBefore = gdt::LiveGdiObjects(OBJ_METAFILE);
  PutPicture(MM_TWIPS, 600, 300);
  const std::vector<std::string> before = PictureNames();
  lm_ref scrap = ScrapGotWhileImporting(Document().NewFormattedText());
  ASSERT_NE(scrap, 0u);

  const std::vector<std::string> after = PictureNames();
  ASSERT_EQ(after.size(), before.size() + 1);
  const std::string name = after.back();
  // The scrap holds a single placeholder: the pasted metafile became a field, not an object.
  EXPECT_EQ(model::testing::CharactersOf(scrap), std::u16string(1, kPlaceholder)) << "one field, no object";
  EXPECT_EQ(lmNumEmbeds(scrap, nullptr), 0);
  CArxCountedRef<MGraphicResource> picture = Picture(name);
  ASSERT_TRUE(picture.IsSet());
  EXPECT_EQ(std::string(picture->GetPictureName().SystemText()), "Miscellaneous");
  HDC screen = GetDC(nullptr);
  const int perInch = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  int32_t width = 0;
  int32_t height = 0;
  picture->GetPixelSize(width, height, false);
  // The extents are twips at the screen's resolution: at 96 per inch, 600 twips give 40 pixels and
  // 300 give 20.
  EXPECT_EQ(width, 600 * perInch / 1440) << "twips at the screen's resolution";
  EXPECT_EQ(height, 300 * perInch / 1440);

  // Pasted into a question text, the field shows the new picture.
  CArxCountedRef<MFormattedText> text = Document().NewFormattedText();
  text->SetText(shell::UnicodeString("ab"));
  {
    MTextLock lock(text);
    // Pasting the scrap into a text of the test carries the field, and with it the picture's name,
    // into that text.
    lmPaste(lock.GetDocument(), scrap, 1, 0, 0);
  }
  EXPECT_EQ(GraphicFieldNames(text), std::vector<std::string>{name});

  // The clipboard's copy of the metafile was freed once, after the
  // callback.
  lmDispose(scrap);
  ScrapGettingFilter::scrap = 0;
  EmptyClipboard();
  EXPECT_EQ(gdt::LiveGdiObjects(OBJ_METAFILE), metafilesBefore);
}

TEST_F(ScrapImageTest, WithNoTestAtHandTheClipboardMakesItsMetafileObject) {
  PutPicture(MM_ANISOTROPIC, 2540, 1270);
  const size_t before = PictureNames().size();
  // A free-standing text has no test, so the clipboard makes its own metafile object and no
  // picture is added.
  lm_ref scrap = ScrapGotWhileImporting(model::testing::NewText());
  ASSERT_NE(scrap, 0u);
  EXPECT_EQ(PictureNames().size(), before);
  EXPECT_EQ(lmNumEmbeds(scrap, nullptr), 1) << "the clipboard's own object";

  // Nor outside an import, and not for another kind of picture.
  EXPECT_EQ(OVEQImportFilter::handleScrapImage(scrap, nullptr, LM_EMBED_METAFILE), 0);
  EXPECT_EQ(OVEQImportFilter::handleScrapImage(0, nullptr, LM_EMBED_METAFILE), 0);
}

}  // namespace
}  // namespace npoveq::equation
