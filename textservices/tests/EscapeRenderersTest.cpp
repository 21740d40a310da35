// Tests of the escape renderers into formatted texts: the structure each
// code builds (templates with their parts, symbols, pictures, plots and
// variable fields, read back from the engine), the styles they leave, the
// symbolic form, unterminated groups, and a question text drawn whole.
#include "textservices/EscapeRenderers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "FieldTestSupport.h"
#include "equation/EquationDraw.h"
#include "model/MCalcVariant.h"
#include "richtext/core/LorimDisplay.h"
#include "richtext/core/LorimQueries.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimSelection.h"
#include "richtext/windows/LorimWindows.h"
#include "textservices/FieldDrawing.h"
#include "textservices/FieldHooks.h"
#include "textservices/SmartFields.h"
#include "textservices/VariableFields.h"
#include "toolkit/Resources.h"
#include "toolkit/Widget.h"
#include "win32/testing/GdiTesting.h"
#include "win32/testing/MemoryCanvas.h"

namespace npoveq::equation {
namespace {

using model::CArxCountedRef;
using model::MFormattedText;
using model::MTextLock;
using testing::AlternativeText;
using TextRef = CArxCountedRef<MFormattedText>;

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c == u'\r') {
      out += '|';
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += "<" + std::to_string(static_cast<int>(c)) + ">";
    }
  }
  return out;
}

std::vector<memory_ref> Children(lm_ref doc, memory_ref subref) {
  std::vector<memory_ref> children;
  const memory_ref list = eqGetChildSubrefs(doc, subref);
  if (!list) return children;
  children.resize(static_cast<size_t>(GetMemorySize(list)));
  for (size_t i = 0; i < children.size(); ++i) GetMemoryRecord(list, static_cast<int32_t>(i), &children[i]);
  DisposeMemory(list);
  return children;
}

// The current text of the subref (the main text for 0) written out: each
// template as "{code:its text}", line breaks as "|".
std::string Dump(lm_ref doc, memory_ref subref) {
  if (subref) eqEnterSubref(doc, subref);
  const std::u16string characters = model::testing::CharactersOf(doc);
  std::map<int32_t, memory_ref> at;
  for (memory_ref child : Children(doc, subref)) at[eqSubrefHomePosition(doc, child)] = child;
  if (subref) eqLeaveSubref(doc, subref);
  std::string out;
  for (int32_t n = 0; n < static_cast<int32_t>(characters.size()); ++n) {
    auto found = at.find(n);
    if (found == at.end()) {
      out += Narrow(std::u16string(1, characters[static_cast<size_t>(n)]));
      continue;
    }
    const memory_ref child = found->second;
    out += "{" + std::to_string(eqGetTemplateCode(child)) + ":";
    out += Dump(doc, child) + "}";
  }
  return out;
}

class EscapeRenderersTest : public testing::FieldDocumentTest {
 protected:
  void TearDown() override {
    model::SetTextFieldHooks(model::TextFieldHooks());
    FieldDocumentTest::TearDown();
  }

  static std::string Render(const TextRef& text, const std::u16string& source) {
    {
      MTextLock lock(text);
      testing::LeaveAll(lock.GetDocument());
    }
    RenderEscapeTextInto(source, text, 1);
    MTextLock lock(text);
    return Dump(lock.GetDocument(), 0);
  }
};

// The style word of the character at the offset of the main text.
struct CharStyle {
  bool bold, italic, raised, lowered;
};
CharStyle StyleAt(const TextRef& text, int32_t offset) {
  MTextLock lock(text);
  const select_pair one{offset, offset + 1};
  style_info style{};
  style_info same{};
  lmGetStyleInfo(lock.GetDocument(), &one, 0, &style, &same);
  return {style.styles[0] != 0, style.styles[1] != 0, style.styles[12] != 0, style.styles[13] != 0};
}

TEST_F(EscapeRenderersTest, EachCodeBuildsItsTemplateWithItsPartsRendered) {
  struct Case {
    const char16_t* source;
    const char* built;
  } cases[] = {
      {u"a\\f\\o1\\x2\\x\\fb", "a{-2:{-1:1}|{-1:2}}b"},
      {u"\\s\\ox\\sy", "{-4:x}y"},
      {u"\\s\\o3\\o8\\sy", "{-5:{-1:3}{-127:8}}y"},
      // A nested group before the separator does not decide the kind.
      {u"\\s\\o\\v1\\f\\oa\\xb\\x\\f\\s", "{-4:\\v1{-2:{-1:a}|{-1:b}}}"},
      {u"\\s\\oa\\db\\d\\s", "{-4:ab}"},
      // A nested group ends where it closes: the index separator after it
      // counts, and the text after the group stays outside.
      {u"\\s\\o\\f\\oa\\xb\\x\\f2\\o3\\sy", "{-5:{-1:{-2:{-1:a}|{-1:b}}2}{-127:3}}y"},
      {u"\\~\\o^\\xb\\x\\f\\o1\\x2\\x\\f\\~c", "{-11:{-1:b}{-115:{-2:{-1:1}|{-1:2}}}}c"},
      {u"\\q\\o12\\qr", "{-6:{-1:}{-110:12}}r"},
      {u"\\~\\o^\\xb\\x2\\~c", "{-11:{-1:b}{-115:2}}c"},
      {u"\\~\\o_\\xb\\xi\\~c", "{-12:{-1:b}{-116:i}}c"},
      {u"\\i\\oa\\xb\\xx dx\\ie", "{-31:{-111:{-1:a}|{-1:b}}{-1:x dx}}e"},
      {u"\\i\\oD\\o0\\x1\\xt\\i", "{-31:{-111:{-1:0}|{-1:1}}{-1:t}}"},
      {u"\\i\\of\\i", "{-30:f}"},
      {u"\\k\\on\\xm\\xa\\kz", "{-33:{-111:{-1:n}|{-1:m}}{-1:a}}z"},
      {u"\\k\\oc\\k", "{-32:c}"},
      // Parts holding parts.
      {u"\\f\\o\\s\\ox\\s\\x\\~\\o^\\x2\\x3\\~\\x\\f", "{-2:{-1:{-4:x}}|{-1:{-11:{-1:2}{-115:3}}}}"},
      // Codes without a handler of their own.
      {u"a\\ab\\w\\oc\\wd\\z", "abd"},
      {u"x\\e\\t\\oz\\ty", "xy"},
      {u"p\\{q\\}", "p\\{q\\}"},
      {u"m\\n", "m"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(Narrow(row.source));
    EXPECT_EQ(Render(Document().NewFormattedText(), row.source), row.built);
  }
}

TEST_F(EscapeRenderersTest, NumericFractionsAndRootsAreWorkedOut) {
  struct Case {
    const char16_t* source;
    const char* built;
  } cases[] = {
      {u"\\f\\oR\\o6\\x8\\x\\f", "{-2:{-1:3}|{-1:4}}"},
      {u"\\f\\oM\\o7\\x2\\x\\f", "3{-2:{-1:1}|{-1:2}}"},
      {u"\\f\\or\\o7\\x2\\x\\f", "{-2:{-1:7}|{-1:2}}"},
      {u"\\f\\oR\\o4\\x2\\x\\f", "2"},
      {u"\\f\\oR\\o-1\\x2\\x\\f", "- {-2:{-1:1}|{-1:2}}"},
      {u"\\f\\oR\\o1\\x-2\\x\\f", "- {-2:{-1:1}|{-1:2}}"},
      {u"\\f\\oR\\o0\\x5\\x\\f", "0"},
      {u"\\f\\oR\\o3\\x0\\x\\f", "{-2:{-1:3}|{-1:0}}"},
      {u"\\f\\oR\\o6\\x8\\x\\fe", "{-2:{-1:3}|{-1:4}}e"},
      {u"\\s\\oR\\o12\\s", "2{-4:3}"},
      {u"\\s\\or\\o3\\o-8\\s", "-2"},
      {u"\\s\\oR\\o-4\\s", "2i"},
      {u"\\s\\oR\\o-12\\s", "2i{-4:3}"},
      {u"\\s\\oR\\o-1\\s", "i"},
      {u"\\s\\oR\\o16\\s", "4"},
      {u"\\s\\oR\\o1\\s", "1"},
      {u"\\s\\oR\\o0\\s", "0"},
      {u"\\s\\oR\\o7\\s", "{-4:7}"},
      {u"\\s\\oR\\o3\\o16\\sz", "2{-5:{-1:3}{-127:2}}z"},
      // The largest root whose factor is still searched for.
      {u"\\s\\oR\\o999998000001\\s", "999999"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(Narrow(row.source));
    EXPECT_EQ(Render(Document().NewFormattedText(), row.source), row.built);
  }
}

TEST_F(EscapeRenderersTest, BoldAndItalicToggleAndRaiseAndLowerStepOnce) {
  TextRef text = Document().NewFormattedText();
  EXPECT_EQ(Render(text, u"a\\db\\dc\\ud\\ue\\rf\\lg\\lh\\ri"), "abcdefghi");
  struct Expected {
    int32_t offset;
    CharStyle style;
  } rows[] = {
      {0, {false, false, false, false}}, {1, {true, false, false, false}},  {2, {false, false, false, false}},
      {3, {false, true, false, false}},  {4, {false, false, false, false}}, {5, {false, false, true, false}},
      {6, {false, false, false, false}}, {7, {false, false, false, true}},  {8, {false, false, false, false}},
  };
  for (const Expected& row : rows) {
    SCOPED_TRACE(row.offset);
    const CharStyle got = StyleAt(text, row.offset);
    EXPECT_EQ(got.bold, row.style.bold);
    EXPECT_EQ(got.italic, row.style.italic);
    EXPECT_EQ(got.raised, row.style.raised);
    EXPECT_EQ(got.lowered, row.style.lowered);
  }
}

TEST_F(EscapeRenderersTest, SymbolsAndUnterminatedNames) {
  std::u16string longName = u"\\h\\o";
  for (int n = 0; n < 40; ++n) longName += u'9';
  struct Case {
    std::u16string source;
    const char* built;
  } cases[] = {
      {u"\\h\\o~alpha\\hz", "<945>z"},
      {u"\\h\\o65\\hz", "Az"},
      {u"\\h\\o8804\\h", "<8804>"},
      // Names stop at the end of the text, and at 31 characters.
      {u"x\\h\\o~alpha", "x<945>"},
      {longName + u"\\hq", "q"},
      {u"\\h\\o\\h", ""},
      // The low byte of each character counts.
      {u"\\h\\o\u0136\u0135\\h", "A"},
      // 31 characters are read, not 32.
      {u"\\h\\o" + std::u16string(29, u'0') + u"65\\h", "A"},
      {u"\\h\\o" + std::u16string(30, u'0') + u"65\\h", "\x06"},
      {u"\\i\\oa\\xb", "{-31:{-111:{-1:a}|{-1:b}}{-1:}}"},
      {u"\\k\\o", "{-32:}"},
      {u"\\~\\o^", "{-11:{-1:}{-115:}}"},
      {u"\\g\\onowhere", "nowhere"},
      {u"\\g\\oGR:9999\\gx", "GR:9999x"},
      {u"\\v\\o\\v\\o3", "{-60:ungenerated!}"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(Narrow(row.source));
    EXPECT_EQ(Render(Document().NewFormattedText(), row.source), row.built);
  }
}

TEST_F(EscapeRenderersTest, ATextThatCannotBeOpenedGetsNothing) {
  // Every kind of code, into no text at all.
  RenderEscapeTextInto(
      u"a\\db\\f\\o1\\x2\\x\\f\\f\\oR\\o6\\x8\\x\\f\\s\\oR\\o12\\s\\i\\oa\\xb\\xc\\i"
      u"\\q\\o1\\q\\~\\o^\\xb\\x2\\~\\h\\o65\\h\\g\\oGR:1\\g\\j\\o\"t4u5,c\"\\j- \\v\\o1\\v\\rx\\l",
      TextRef(), 1);
  SUCCEED();
}

TEST_F(EscapeRenderersTest, WhatIsRenderedIsSavedWithTheText) {
  // Plain characters into a question's text, a template into its answer's,
  // each text touched by nothing else: both come back with the saved test.
  model::MQuestion* question = NewQuestion();
  TextRef text = Document().NewFormattedText();
  question->SetQuestionText(text);
  const std::string words = Render(text, u"plain words");
  model::CArxCountedRef<model::MAnswer> answer = AddAnswer(question);
  TextRef answerText = answer->GetText();
  ASSERT_TRUE(answerText.IsSet());
  const std::string fraction = Render(answerText, u"a\\f\\o1\\x2\\x\\f");
  ASSERT_EQ(words, "plain words");
  ASSERT_EQ(fraction.substr(0, 2), "a{");
  text.Release();
  answerText.Release();
  answer.Release();
  Reopen();
  model::CArxCountedRef<model::MQuestion> again =
      model::testing::FindFirst(Database(), model::kQuestionClass, &model::MQuestion::From);
  ASSERT_TRUE(again.IsSet());
  {
    MTextLock lock(again->GetQuestionText());
    ASSERT_TRUE(lock.GetDocument());
    EXPECT_EQ(Dump(lock.GetDocument(), 0), words);
  }
  model::CArxCountedRef<model::MAnswer> loaded = again->GetAnswer(1);
  ASSERT_TRUE(loaded.IsSet());
  MTextLock lock(loaded->GetText());
  ASSERT_TRUE(lock.GetDocument());
  EXPECT_EQ(Dump(lock.GetDocument(), 0), fraction);
}

TEST_F(EscapeRenderersTest, APictureOfTheTestIsInsertedByName) {
  model::CArxCountedRef<model::MGraphicResource> picture = NewPicture(40, 20);
  ASSERT_TRUE(picture.IsSet());
  const model::MResourceName name = picture->GetName();
  TextRef text = Document().NewFormattedText();
  const std::u16string source = u"a\\g\\o" + std::u16string(name.Chars(), name.Length()) + u"\\gb";
  const std::string built = Render(text, source);
  ASSERT_EQ(built.substr(0, 6), "a{-61:");
  EXPECT_EQ(built.substr(built.size() - 2), "}b");
  GraphicFieldList fields;
  CollectGraphicFields(text, fields);
  ASSERT_EQ(fields.Count(), 1);
  shell::UnicodeString shown;
  fields.At(0)->GetResourceName(shown);
  EXPECT_EQ(testing::Utf16(shown), std::u16string(name.Chars(), name.Length()));
}

TEST_F(EscapeRenderersTest, AnInlinePlotBecomesAPlotOfTheTest) {
  ASSERT_TRUE(exam->GetResourceManager().IsSet());
  TextRef text = Document().NewFormattedText();
  const std::string built = Render(text, u"a\\j\\o\"t4u5,c\"\\v\\o50\\v(\\v\\o49\\vs)\\jb");
  ASSERT_EQ(built.substr(0, 6), "a{-62:");
  EXPECT_EQ(built.substr(built.size() - 2), "}b") << "the group is passed";
  FunctionPlotFieldList plots;
  CollectFunctionPlotFields(text, plots);
  ASSERT_EQ(plots.Count(), 1);
  EXPECT_NE(plots.At(0)->LoadPlot(), nullptr) << "the plot is stored as a resource";
}

TEST_F(EscapeRenderersTest, AReferenceBecomesAFieldAndTakesTheSignBeforeIt) {
  struct Case {
    const char16_t* source;
    const char* main;
    const char16_t* formula;
  } cases[] = {
      {u"x - \\v\\o1\\v", "x {-60:ungenerated!}", u"- \\v\\o1\\v"},
      {u"x-\\v\\o1\\vy", "x{-60:ungenerated!}y", u"-\\v\\o1\\v"},
      {u"x +\\v\\o1\\v", "x {-60:ungenerated!}", u"+\\v\\o1\\v"},
      {u"x \u2212 \\v\\o1\\v", "x {-60:ungenerated!}", u"\u2212 \\v\\o1\\v"},
      {u"x = \\v\\o2\\v", "x = {-60:ungenerated!}", u"\\v\\o2\\v"},
      // Two spaces: the sign stays where it was.
      {u"x -  \\v\\o2\\v", "x -  {-60:ungenerated!}", u"\\v\\o2\\v"},
      // A sign the renderer wrote inside a code is not moved.
      {u"\\v\\o\\v\\o1\\v\\v+1", "{-60:ungenerated!}+1", u"\\v\\o\\v\\o1\\v\\v"},
      {u"\\v\\o7:2\\v\\v\\o8\\v", "{-60:ungenerated!}{-60:ungenerated!}", u"\\v\\o7:2\\v"},
      // The open form stays as written.
      {u"a\\v1b", "a\\v1b", nullptr},
      // A numeric group that cannot be worked out keeps its codes.
      {u"- \\f\\oR\\oa\\x2\\x\\f", "{-60:ungenerated!}", u"- \\f\\oR\\oa\\x2\\x\\f"},
      {u"\\s\\oR\\o\\v\\o1\\v\\s", "{-60:ungenerated!}", u"\\s\\oR\\o\\v\\o1\\v\\s"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(Narrow(row.source));
    TextRef text = Document().NewFormattedText();
    EXPECT_EQ(Render(text, row.source), row.main);
    if (!row.formula) continue;
    VariableFieldList fields;
    CollectVariableFields(text, fields);
    ASSERT_GE(fields.Count(), 1);
    const memory_ref subref = fields.At(0)->GetSubref();
    EXPECT_EQ(AlternativeText(subref, 1), row.formula);
    EXPECT_EQ(AlternativeText(subref, 2), u"V");
    EXPECT_EQ(fields.At(0)->GetMode(), kShowResult);
  }
}

TEST_F(EscapeRenderersTest, TheSymbolicFormShowsVariablesByNameAndFractionsAsWritten) {
  struct Case {
    const char16_t* source;
    const char* built;
  } cases[] = {
      {u"\\v\\o12\\v+1", "v(12)+1"},
      {u"\\v3-\\v$2", "v(3)-v($2)"},
      {u"\\v\\o12:2:C\\v", "v(12:2:C)"},
      {u"\\v\\o\\v\\o1\\v\\v", "v(v(1))"},
      {u"\\v\\o4", "v(4)"},
      {u"\\f\\oR\\o\\v\\o1\\v\\x4\\x\\f", "{-2:{-1:v(1)}|{-1:4}}"},
      {u"\\f\\oU:2\\o6\\x8\\x\\f", "{-2:{-1:6}|{-1:8}}"},
      {u"\\f\\oRate\\xt\\x\\f", "{-2:{-1:Rate}|{-1:t}}"},
      {u"\\s\\oR\\o12\\s", "{-4:12}"},
      {u"\\s\\or\\o3\\o8\\s", "{-5:{-1:3}{-127:8}}"},
      {u"\\s\\ov\\s", "{-4:v}"},
      {u"a\\db\\d", "ab"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(Narrow(row.source));
    TextRef text = Document().NewFormattedText();
    {
      MTextLock lock(text);
      testing::LeaveAll(lock.GetDocument());
    }
    FormulaTextRenderer renderer(row.source, text);
    renderer.Dispatch();
    MTextLock lock(text);
    EXPECT_EQ(Dump(lock.GetDocument(), 0), row.built);
  }
}

TEST_F(EscapeRenderersTest, PastTheNestingLimitTheEnclosingLevelRendersTheText) {
  // 51 nested square roots: the 50th stays empty, and the text of the
  // 51st group goes to the 49th, next to an empty root for its opening.
  std::u16string source;
  for (int n = 0; n < 51; ++n) source += u"\\s\\o";
  source += u"x";
  for (int n = 0; n < 51; ++n) source += u"\\s";
  std::string expected = "{-4:}{-4:}x";
  for (int n = 0; n < 49; ++n) expected = "{-4:" + expected + "}";
  const std::string built = Render(Document().NewFormattedText(), source);
  EXPECT_EQ(built, expected);
}

// Templates a file already nests deep: a root written at the innermost
// level stops four levels short of the engine's limit, the group of the
// first one past it copied in as it stands.
TEST_F(EscapeRenderersTest, InsideDeepTemplatesTheRendererStopsShortOfTheEnginesLimit) {
  TextRef text = Document().NewFormattedText();
  memory_ref innermost = 0;
  {
    MTextLock lock(text);
    for (int n = 0; n < LM_MAX_SUBREF_DEPTH - 6; ++n) {
      innermost = testing::Enter(lock.GetDocument(), EQ_SQUARE_ROOT);
    }
    ASSERT_EQ(eqSubrefDepth(lock.GetDocument(), innermost), LM_MAX_SUBREF_DEPTH - 6);
  }
  RenderEscapeTextInto(u"\\s\\o\\s\\o\\s\\o\\s\\ox\\s\\s\\s\\s", text, 1);
  MTextLock lock(text);
  EXPECT_EQ(Dump(lock.GetDocument(), innermost), "{-4:{-4:\\s\\o\\s\\ox\\s\\s}}");
}

// A text on show is written without drawing: the caller lays it out and
// draws it once the whole text is in, the field that took a sign too.
TEST_F(EscapeRenderersTest, RenderingIntoAShownTextDrawsNothing) {
  win32::testing::MemoryCanvas canvas(300, 100);
  TextRef text = Document().NewFormattedText();
  text->SetText(shell::UnicodeString(u"Shown "));
  {
    MTextLock lock(text);
    const lm_ref document = lock.GetDocument();
    model::testing::PutOnDevice(document, canvas.dc, rectangle{0, 0, 100, 300});
    lmPaginateNow(document, -1, 0);
    lmDisplay(document, nullptr, 0, 0, nullptr, 2);
  }
  win32::testing::StartRecording(canvas.dc);
  const std::string built = Render(text, u"x - \\v\\o1\\v");
  std::vector<std::string> drawn;
  for (const win32::testing::GdiCall& call : win32::testing::RecordedCalls(canvas.dc))
    drawn.push_back(call.name);
  win32::testing::StopRecording(canvas.dc);
  EXPECT_EQ(built, "Shown x {-60:ungenerated!}");
  EXPECT_EQ(drawn, std::vector<std::string>());
}

toolkit::Display* drawingDisplay = nullptr;

// Templates drawn by the equation engine, fields by the field library,
// as the plug-in's callback does.
intptr_t DrawTemplatesAndFields(lm_ref doc, int16_t message, uint16_t, intptr_t value) {
  auto* record = reinterpret_cast<eq_object_rec*>(value);
  const TextRef text(model::FormattedTextFromRefCon(eqGetGlobalRefCon(doc)));
  if (message == LMN_SUBSETMEASURE) {
    MeasureFieldTemplate(record, drawingDisplay, eqGetGlobalRefCon(doc));
  } else if (message == LMN_SUBSETDRAW && record && record->subref.template_code) {
    const int16_t code = record->subref.template_code;
    if (code == kVariableTemplate || code == kGraphicTemplate || code == kFunctionPlotTemplate) {
      DrawFieldTemplate(record, drawingDisplay, text);
    } else {
      eqDrawTemplate(record, reinterpret_cast<const rectangle*>(record->subref.style_sheet_key));
    }
  }
  return 0;
}

// A question text with a fraction, a root, a superscript, a variable field
// and an inline plot is rendered, evaluated and drawn; the PNG goes where
// NPOVEQ_ESCAPE_PNG names.
TEST_F(EscapeRenderersTest, AQuestionTextWithEveryKindOfPartDraws) {
  InstallFieldHooks();
  ASSERT_TRUE(exam->GetResourceManager().IsSet());
  // Plots are drawn for a window's widget.
  ASSERT_TRUE(toolkit::OpenResourceLibrary("PluginLib", MODEL_RESOURCE_FILE)) << toolkit::LastResourceError();
  const std::string windows = std::string(::testing::TempDir()) + "escape-windows.dat";
  std::ofstream(windows, std::ios::binary)
      << "toolkit-resources 1\nmodule EscapeTest\n  window W rect=0,0,640,300 text=\"Question\"\n"
         "    widget Canvas parent=W rect=0,0,640,300\n";
  ASSERT_TRUE(toolkit::OpenResourceLibrary("EscapeTestLib", windows)) << toolkit::LastResourceError();
  toolkit::Window* window = toolkit::LoadWindow("EscapeTest", "W");
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->Realize());
  toolkit::Display display(window->Find("Canvas"));
  shell::SetCurrentDisplay(&display);
  drawingDisplay = &display;
  // Plots play their metafiles into the canvas.
  shell::SetHighResolutionOutput(true);
  SetGlobalCallback(DrawTemplatesAndFields);
  constexpr int kWidth = 640;
  constexpr int kHeight = 300;
  win32::testing::MemoryCanvas canvas(kWidth, kHeight);
  TextRef text = Document().NewFormattedText();
  text->SetText(shell::UnicodeString(u" "));
  text->SelectAll(0);
  text->SetFontSize(20, 0);
  text->SetFontName(shell::UnicodeString("Times New Roman"), 0);
  text->SetSelection(0, 1, 0);
  text->DeleteSelection();
  const std::string built =
      Render(text,
             u"Take \\f\\o1\\x2\\x\\f of \\s\\ox+1\\s, then x\\r2\\l \\db\\d - \\v\\o1\\v:\r"
             u"\\j\\o\"t4u5,c\"\\v\\o50\\v(\\v\\o49\\vs)\\j");
  EXPECT_EQ(built.substr(0, 5), "Take ") << built;
  EXPECT_NE(built.find("{-2:"), std::string::npos);
  EXPECT_NE(built.find("{-4:x+1}"), std::string::npos);
  EXPECT_NE(built.find("{-60:ungenerated!}"), std::string::npos);
  EXPECT_NE(built.find("{-62:"), std::string::npos);
  // The field shows the value with the sign it took.
  auto* made = new model::MCalcVariant();
  CArxCountedRef<model::MCalcVariant> variant(made);
  made->RemoveReference();
  variant->SetDefinitions(shell::UnicodeString(u"\\v1(7,7)"), shell::UnicodeString(u""));
  int32_t count = 0;
  EvaluateVariableFields(text, VariableContext(variant.Get()), &count);
  EXPECT_EQ(count, 1);
  {
    VariableFieldList fields;
    CollectVariableFields(text, fields);
    ASSERT_EQ(fields.Count(), 1);
    EXPECT_EQ(AlternativeText(fields.At(0)->GetSubref(), 0), u"- 7");
  }
  {
    MTextLock lock(text);
    const lm_ref document = lock.GetDocument();
    model::testing::PutOnDevice(document, canvas.dc, rectangle{10, 10, kHeight - 10, kWidth - 10});
    // Fields are measured again on this device.
    for (memory_ref child : Children(document, 0)) eqInvalidateSubrefTree(document, child);
    lmPaginateNow(document, -1, 0);
    lmDisplay(document, nullptr, 0, 0, nullptr, 2);
  }
  SetGlobalCallback(nullptr);
  drawingDisplay = nullptr;
  shell::SetHighResolutionOutput(false);
  shell::SetCurrentDisplay(nullptr);
  if (const char* png = std::getenv("NPOVEQ_ESCAPE_PNG")) {
    EXPECT_TRUE(win32::testing::SavePng(canvas.dc, png));
  }
  // Ink, the fraction's bar (the longest run of ink along a row, short of
  // the root's wider overline) and the plot's axis (the only long run
  // down a column).
  int inked = 0;
  int longestRow = 0;
  int longestColumn = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0, run = 0; x < kWidth; ++x) {
      run = (canvas.Pixel(x, y) & 0xFFFFFF) == 0xFFFFFF ? 0 : run + 1;
      inked += run > 0;
      longestRow = std::max(longestRow, run);
    }
  }
  for (int x = 0; x < kWidth; ++x) {
    for (int y = 0, run = 0; y < kHeight; ++y) {
      run = (canvas.Pixel(x, y) & 0xFFFFFF) == 0xFFFFFF ? 0 : run + 1;
      longestColumn = std::max(longestColumn, run);
    }
  }
  EXPECT_GT(inked, 1000) << built;
  EXPECT_GE(longestRow, 10) << "the fraction's bar and the root's line";
  EXPECT_GE(longestColumn, 40) << "the plot's axis";
}

}  // namespace
}  // namespace npoveq::equation
