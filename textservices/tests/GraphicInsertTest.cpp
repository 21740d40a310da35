// Tests of putting pictures into texts: the 16-bit metafile made from an
// enhanced one draws the same picture into the object's frame; a text
// outside any test file gets it as a metafile object; a text of a test
// file gets a named background picture and counts the use.
#include "textservices/GraphicInsert.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FieldTestSupport.h"
#include "algo/VariableTable.h"
#include "model/MCalcVariant.h"
#include "model/MGraphicResource.h"
#include "model/MResourceManager.h"
#include "plot/GraphList.h"
#include "plot/Plot.h"
#include "plot/PlotAxis.h"
#include "plot/PlotFrame.h"
#include "textservices/SmartFields.h"
#include "textservices/VariableContext.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/MemoryCanvas.h"

namespace npoveq::equation {
namespace {

using model::CArxCountedRef;
using model::MFormattedText;
using model::MGraphicResource;
using model::MTextLock;
using model::testing::kGreen;
using model::testing::kWhite;
using win32::testing::MemoryCanvas;

constexpr UINT kGetObjectMessage = 0x3003;

/// Plays the 16-bit metafile as the text control plays a metafile object
/// whose frame is the rectangle.
void PlayIntoFrame(HDC dc, HMETAFILE metafile, const RECT& frame) {
  // SaveDC and RestoreDC around the mapping change hand the canvas back in its own mode, so later
  // counts and the next frame work in plain pixels.
  int saved = SaveDC(dc);
  // With anisotropic mapping, the viewport extent set to the frame's size and the origin set to
  // its corner stretch whatever window the metafile sets onto the frame, scaling x and y
  // separately.
  SetMapMode(dc, MM_ANISOTROPIC);
  SetViewportExtEx(dc, frame.right - frame.left, frame.bottom - frame.top, nullptr);
  SetViewportOrgEx(dc, frame.left, frame.top, nullptr);
  EXPECT_TRUE(PlayMetaFile(dc, metafile));
  RestoreDC(dc, saved);
}

/// Green only in the frame's top-left quarter.
void ExpectQuarterIn(HDC dc, const RECT& frame) {
  // The end coordinates act as exclusive: a 40 by 20 frame gives halves of 20 and 10, and the
  // quarter count skips a one-pixel border, expecting 18 * 8 = 144 green pixels, so rounding at
  // the edges cannot fail it.
  int halfWidth = (frame.right - frame.left) / 2;
  int halfHeight = (frame.bottom - frame.top) / 2;
  int inside = model::testing::CountColour(dc, kGreen, frame.left + 1, frame.top + 1,
                                           frame.left + halfWidth - 1, frame.top + halfHeight - 1);
  EXPECT_EQ(inside, (halfWidth - 2) * (halfHeight - 2)) << "the quarter is filled";
  // The right half is checked from one column past the middle so that the quarter's edge column is
  // not counted against it.
  EXPECT_EQ(model::testing::CountColour(dc, kGreen, frame.left + halfWidth + 1, frame.top, frame.right,
                                        frame.bottom),
            0)
      << "the right half stays white";
  EXPECT_EQ(model::testing::CountColour(dc, kGreen, frame.left, frame.top + halfHeight + 1, frame.right,
                                        frame.bottom),
            0)
      << "the lower half stays white";
  // Only the band left of the frame, down to its bottom, is checked for stray green.
  EXPECT_EQ(model::testing::CountColour(dc, kGreen, 0, 0, frame.left, frame.bottom), 0) << "nothing outside";
}

// One conversion is played into three frames at different places and scales (40 by 20, 80 by 40
// and 20 by 10), and each must show the quarter scaled to fit.
TEST(MetafileConversionTest, TheOldMetafileDrawsThePictureIntoAnyFrame) {
  HENHMETAFILE enhanced = model::testing::QuarterMetafile(40, 20);
  ASSERT_NE(enhanced, nullptr);
  HMETAFILE converted = ConvertToWindowsMetafile(enhanced);
  ASSERT_NE(converted, nullptr);
  for (RECT frame : {RECT{10, 10, 50, 30}, RECT{30, 20, 110, 60}, RECT{5, 50, 25, 60}}) {
    SCOPED_TRACE(::testing::Message() << frame.left << "," << frame.top << " " << frame.right - frame.left
                                      << "x" << frame.bottom - frame.top);
    MemoryCanvas canvas(160, 100);
    PlayIntoFrame(canvas.dc, converted, frame);
    ExpectQuarterIn(canvas.dc, frame);
  }
  // The caller owns both metafiles and deletes both.
  DeleteMetaFile(converted);
  DeleteEnhMetaFile(enhanced);
}

TEST(MetafileConversionTest, NothingIsMadeWithoutAPlayablePicture) {
  HENHMETAFILE enhanced = model::testing::QuarterMetafile(40, 20);
  // The count is taken after the source metafile exists, so only objects the conversions make
  // could change it.
  size_t before = win32::testing::LiveGdiObjects();
  EXPECT_EQ(ConvertToWindowsMetafile(nullptr), nullptr);
  // A picture from elsewhere that cannot be played leaves nothing behind.
  std::vector<uint8_t> foreign = model::testing::ForeignMetafileBytes();
  // The foreign bytes load into a handle but cannot be played; the conversion must answer null
  // without leaving a GDI object behind.
  HENHMETAFILE unplayable = SetEnhMetaFileBits(static_cast<UINT>(foreign.size()), foreign.data());
  ASSERT_NE(unplayable, nullptr);
  EXPECT_EQ(ConvertToWindowsMetafile(unplayable), nullptr);
  DeleteEnhMetaFile(unplayable);
  EXPECT_EQ(win32::testing::LiveGdiObjects(), before);
  DeleteEnhMetaFile(enhanced);
}

using GraphicInsertTest = testing::FieldDocumentTest;

TEST_F(GraphicInsertTest, ATextOutsideATestGetsAMetafileObjectThatDraws) {
  // Made directly rather than through the test's manager, so no file counts its use.
  CArxCountedRef<MGraphicResource> picture(new MGraphicResource(
      model::MResourceName(shell::UnicodeString("GR1")), shell::UnicodeString(model::kWindowsMetaFileKind)));
  picture->RemoveReference();
  // Stored at twice the size it was recorded at: the object takes the
  // stored size and the picture fills it.
  HENHMETAFILE enhanced = model::testing::QuarterMetafile(40, 20);
  // Recorded at 40 by 20 but stored at 80 by 40; the embedded object must take the stored size.
  ASSERT_TRUE(picture->SetFromMetafile(enhanced, 80, 40));
  DeleteEnhMetaFile(enhanced);
  CArxCountedRef<MFormattedText> text = model::testing::NewText(u"ab");
  // An insertion point between "a" and "b" is where the object's text offset of 1 comes from.
  text->SetSelection(1, 1, 0);

  InsertGraphicIntoText(text, picture, 2);

  // A use count of 0 shows that no resource manager recorded the insertion.
  EXPECT_EQ(picture->GetUseCount(), 0) << "no file counts the use";
  MTextLock lock(text);
  lm_ref document = lock.GetDocument();
  ASSERT_EQ(lmNumEmbeds(document, nullptr), 1);
  eq_object_rec record{};
  // Asks the text for object 1, the only embed, filling the record with its kind, size, offset and
  // data.
  text->SendMessage(kGetObjectMessage, 1, reinterpret_cast<LPARAM>(&record));
  EXPECT_EQ(record.embed.kind, LM_EMBED_METAFILE);
  EXPECT_EQ(record.embed.width, 80);
  EXPECT_EQ(record.embed.height, 40);
  EXPECT_EQ(record.embed.text_offset, 1) << "at the insertion point";
  ASSERT_NE(record.embed.data, 0);
  MemoryCanvas canvas(160, 100);
  RECT frame{20, 30, 100, 70};
  // The embed's data is the 16-bit metafile handle; played into an 80 by 40 frame it must show the
  // 40 by 20 green quarter.
  PlayIntoFrame(canvas.dc, reinterpret_cast<HMETAFILE>(record.embed.data), frame);
  ExpectQuarterIn(canvas.dc, frame);
}

// A null picture and a picture whose metafile was never set must both leave the text's characters
// and embeds untouched.
TEST_F(GraphicInsertTest, AnEmptyPictureOrAPictureWithoutMetafileChangesNothing) {
  CArxCountedRef<MFormattedText> text = model::testing::NewText(u"ab");
  InsertGraphicIntoText(text, CArxCountedRef<MGraphicResource>(), 2);
  CArxCountedRef<MGraphicResource> empty(new MGraphicResource(
      model::MResourceName(shell::UnicodeString("GR2")), shell::UnicodeString(model::kWindowsMetaFileKind)));
  empty->RemoveReference();
  // The GDI count starts after the null call, so it measures only the attempt with the empty
  // picture.
  size_t before = win32::testing::LiveGdiObjects();
  InsertGraphicIntoText(text, empty, 2);
  EXPECT_EQ(win32::testing::LiveGdiObjects(), before);
  MTextLock lock(text);
  EXPECT_EQ(lmNumEmbeds(lock.GetDocument(), nullptr), 0);
  EXPECT_EQ(model::testing::CharactersOf(lock.GetDocument()), u"ab");
}

TEST_F(GraphicInsertTest, ATextOfATestGetsANamedPictureAndCountsTheUse) {
  CArxCountedRef<MGraphicResource> picture = NewPicture(40, 20);
  ASSERT_TRUE(picture.IsSet());
  CArxCountedRef<MFormattedText> text = Document().NewFormattedText();
  text->SetText(shell::UnicodeString("ab"));
  // The use count is read first because each insertion must add exactly one to whatever it already
  // was.
  int32_t uses = picture->GetUseCount();

  InsertGraphicIntoText(text, picture, 2);
  // Modes 2 and 0 both give a named background in a test file's text, so two backgrounds carry the
  // same name and no embed is made.
  InsertGraphicIntoText(text, picture, 0);

  EXPECT_EQ(picture->GetUseCount(), uses + 2);
  MTextLock lock(text);
  std::string name = picture->GetName().SystemText();
  EXPECT_EQ(model::testing::BackgroundNames(lock.GetDocument()), (std::vector<std::string>{name, name}));
  EXPECT_EQ(lmNumEmbeds(lock.GetDocument(), nullptr), 0) << "no object in the text itself";
}

// The name is "GR:" plus 40 letters, 43 characters in all; the background keeps only its first 31.
TEST_F(GraphicInsertTest, ALongNameIsCutToWhatTheNameBlockHolds) {
  CArxCountedRef<MGraphicResource> picture = NewPicture(40, 20);
  ASSERT_TRUE(picture.IsSet());
  const std::string longName = "GR:" + std::string(40, 'n');
  // The qualified call runs MResource's SetName itself, with no virtual dispatch to an override.
  picture->model::MResource::SetName(model::MResourceName(shell::UnicodeString(longName.c_str())));
  CArxCountedRef<MFormattedText> text = Document().NewFormattedText();
  InsertGraphicIntoText(text, picture, 2);
  MTextLock lock(text);
  EXPECT_EQ(model::testing::BackgroundNames(lock.GetDocument()),
            (std::vector<std::string>{longName.substr(0, 31)}));
}

// In template mode one template is pasted, the use count rises by one, and the one graphic field
// found reports itself a template that names the resource.
TEST_F(GraphicInsertTest, ModeOnePastesAPictureTemplateNamingTheResource) {
  CArxCountedRef<MGraphicResource> picture = NewPicture(40, 20);
  ASSERT_TRUE(picture.IsSet());
  const int32_t uses = picture->GetUseCount();
  CArxCountedRef<MFormattedText> text = Document().NewFormattedText();
  text->SetText(shell::UnicodeString("ab"));
  text->SetSelection(1, 1, 0);
  InsertGraphicIntoText(text, picture, kInsertAsTemplate);
  EXPECT_EQ(picture->GetUseCount(), uses + 1);
  GraphicFieldList fields;
  CollectGraphicFields(text, fields);
  ASSERT_EQ(fields.Count(), 1);
  EXPECT_TRUE(fields.At(0)->IsTemplate());
  shell::UnicodeString shown;
  fields.At(0)->GetResourceName(shown);
  EXPECT_TRUE(shown.Equals(picture->GetName()));
  const std::u16string characters = model::testing::CharactersOf(text);
  // "a" first and "b" last show that the template went in at offset 1 rather than after the text.
  EXPECT_EQ(characters.front(), u'a');
  EXPECT_EQ(characters.back(), u'b') << "pasted at the selection, inside the text";
}

// A plot of an empty cartesian frame laid out at the size.
std::unique_ptr<plot::Plot> EmptyPlot(int width, int height) {
  // The frame is laid out at the given size before the plot takes it; the graph list gets the raw
  // pointer first, because after std::move the unique_ptr is null.
  auto frame = std::make_unique<plot::CartesianFrame>();
  frame->Layout({0, 0, width, height});
  auto plot = std::make_unique<plot::Plot>();
  plot->SetGraphList(std::make_unique<plot::GraphList>());
  plot->GetGraphList()->SetFrame(frame.get());
  plot->SetFrame(std::move(frame));
  return plot;
}

TEST_F(GraphicInsertTest, APlotBecomesANewResourceShownByATemplateOrANamedPicture) {
  CArxCountedRef<model::MResourceManager> manager = exam->GetResourceManager();
  // Runs once in template mode and once in mode 2, each with a fresh plot and text.
  for (int32_t mode : {kInsertAsTemplate, 2}) {
    SCOPED_TRACE(mode);
    std::unique_ptr<plot::Plot> plot = EmptyPlot(120, 80);
    CArxCountedRef<MFormattedText> text = Document().NewFormattedText();
    text->SetText(shell::UnicodeString("ab"));
    shell::UnicodeString name;
    // The name is an out parameter: a new resource whose name starts with "FP" and that the test's
    // manager can find.
    InsertFunctionPlot(name, text, *plot, mode);
    ASSERT_FALSE(name.IsEmpty());
    EXPECT_TRUE(name.StartsWith(shell::UnicodeString("FP")));
    EXPECT_TRUE(manager->FindByName(model::MResourceName(name)).IsSet());
    FunctionPlotFieldList fields;
    CollectFunctionPlotFields(text, fields);
    ASSERT_EQ(fields.Count(), 1);
    // Only template mode yields a field that is a template; mode 2 yields a named background.
    EXPECT_EQ(fields.At(0)->IsTemplate(), mode == kInsertAsTemplate);
    shell::UnicodeString shown;
    fields.At(0)->GetResourceName(shown);
    if (mode == kInsertAsTemplate) {
      EXPECT_TRUE(shown.Equals(name));
      std::unique_ptr<plot::Plot> loaded = fields.At(0)->LoadPlot();
      ASSERT_NE(loaded, nullptr) << "the field reads its plot back";
    } else {
      // Named pictures carry the first 31 characters, at the plot's size.
      EXPECT_TRUE(shown.Equals(name.Substring(0, 31)));
      MTextLock lock(text);
      memory_ref list = 0;
      // LM_GETBACKGROUNDS fills a memory list; exactly one record is expected.
      SendDirectMessage(lock.GetDocument(), LM_GETBACKGROUNDS, 0, reinterpret_cast<LPARAM>(&list));
      ASSERT_TRUE(list && GetMemorySize(list) == 1);
      lm_background_rec placed;
      GetMemoryRecord(list, 0, &placed);
      EXPECT_EQ(placed.bounds.right - placed.bounds.left, 120);
      EXPECT_EQ(placed.bounds.bottom - placed.bounds.top, 80);
    }
  }
}

// Installed as the plot text hook so that plot texts such as "\v1" are replaced through
// SubstituteCurrentVariables.
void SubstituteForPlots(shell::UnicodeString& text) { SubstituteCurrentVariables(text); }

TEST_F(GraphicInsertTest, RecomputingPlotFieldsTakesTheVariablesAndStoresThePlotBack) {
  // Clears the current calc variant and the variable table so that values from earlier tests
  // cannot feed the plot.
  model::MCalcVariant::ForgetCurrent();
  algo::CurrentVariableTable().Clear();
  // The previous hook is kept so that it can be put back at the end.
  const algo::ConvertHookProc before = plot::SetPlotTextHook(SubstituteForPlots);
  // The test file's resource manager is made on first asking.
  ASSERT_TRUE(exam->GetResourceManager().IsSet());
  {
    std::unique_ptr<plot::Plot> drawn = EmptyPlot(120, 80);
    auto* frame = dynamic_cast<plot::AxisFrame*>(drawn->GetFrame());
    ASSERT_NE(frame, nullptr);
    // The X minimum is stored as "\v1", so its number comes only from the variable when the field
    // is recomputed.
    frame->SetXMinimumText(shell::UnicodeString(u"\\v1"));
    CArxCountedRef<MFormattedText> text = Document().NewFormattedText();
    shell::UnicodeString name;
    InsertFunctionPlot(name, text, *drawn, kInsertAsTemplate);
    ASSERT_FALSE(name.IsEmpty());

    auto* made = new model::MCalcVariant();
    CArxCountedRef<model::MCalcVariant> variant(made);
    made->RemoveReference();
    variant->SetDefinitions(shell::UnicodeString(u"\\v1(6,6)"), shell::UnicodeString(u""));
    int32_t count = -1;
    // The count starts at -1 so that a call that never writes it fails the check of 1.
    RecomputeFunctionPlotFields(text, VariableContext(variant.Get()), &count);
    EXPECT_EQ(count, 1);
    // The variable context is current only while recomputing and must be null again afterwards.
    EXPECT_EQ(CurrentVariableContext(), nullptr) << "emptied again";

    FunctionPlotFieldList fields;
    CollectFunctionPlotFields(text, fields);
    ASSERT_EQ(fields.Count(), 1);
    std::unique_ptr<plot::Plot> stored = fields.At(0)->LoadPlot();
    ASSERT_NE(stored, nullptr);
    auto* storedFrame = dynamic_cast<plot::AxisFrame*>(stored->GetFrame());
    ASSERT_NE(storedFrame, nullptr);
    // With "\v1(6,6)" as the definitions, the plot stored back in the resource has an X minimum of
    // 6.
    EXPECT_FLOAT_EQ(storedFrame->XMinimum(), 6.0f) << "computed with the variable's value";

    // A field whose plot is missing recomputes nothing.
    FunctionPlotField missing(text, 0, 0);
    missing.Recompute(VariableContext(variant.Get()));
    EXPECT_EQ(CurrentVariableContext(), nullptr);
  }
  plot::SetPlotTextHook(before);
}

// A text from NewText belongs to no test file, so nothing is inserted, the characters stay "ab",
// and the name passed in as "stale" comes back empty.
TEST_F(GraphicInsertTest, APlotOutsideATestIsNotInserted) {
  std::unique_ptr<plot::Plot> plot = EmptyPlot(120, 80);
  CArxCountedRef<MFormattedText> text = model::testing::NewText(u"ab");
  shell::UnicodeString name("stale");
  InsertFunctionPlot(name, text, *plot, kInsertAsTemplate);
  EXPECT_TRUE(name.IsEmpty());
  EXPECT_EQ(model::testing::CharactersOf(text), u"ab");
}

}  // namespace
}  // namespace npoveq::equation
