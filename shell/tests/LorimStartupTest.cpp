// The engines' start and stop: where the equation data comes from, what a
// failed start leaves running, the printer and the message filter; and the
// global callback's messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "base/PluginDirectories.h"
#include "equation/EquationEngine.h"
#include "equation/EquationTemplates.h"
#include "equation/EquationTree.h"
#include "model/MMemoryHolder.h"
#include "model/TextSource.h"
#include "richtext/objects/LorimObjects.h"
#include "shell/LorimStartup.h"
#include "shell/PluginHostWindow.h"
#include "toolkit/Resources.h"
#include "toolkit/Toolkit.h"
#include "toolkit/testing/ToolkitFixture.h"
#include "win32/CommDlg.h"
#include "win32/WinUser.h"
#include "win32/testing/CommDlgTesting.h"
#include "win32/testing/GdiTesting.h"

namespace npoveq::shell {
namespace {

// Six style lines, a separator and two symbols.
const char kDataText[] =
    "Equation_Text\t1\t10\t12\t0\t0\t0\n"
    "Variable\t2\t10\t12\t0\t1\t0\n"
    "Function\t3\t10\t12\t0\t0\t0\n"
    "Greek\t4\t7\t12\t0\t0\t0\n"
    "Symbol\t5\t7\t12\t0\t0\t0\n"
    "Small_Symbol\t6\t7\t9\t0\t0\t0\n"
    "-\n"
    "~alpha_l\t97\t7\t945\t1\n"
    "~beta_l\t98\t7\t946\t2\n";

// The keys whose handlers the start-up removes, and one it keeps.
constexpr int16_t kRemovedKeys[] = {12, 11, 10, 9, 3};
// lmRemoveHandler answers 768 for a key whose handler the start-up has already taken away and 0
// for one still installed. The tests use kRemovedKeys for the first answer and this key for the
// second.
constexpr int16_t kKeptKey = 13;

// The callback handed to LorimInit answers 0 to every message, so the tests see only what the
// start-up itself does.
intptr_t NoCallback(lm_ref, int16_t, uint16_t, intptr_t) { return 0; }

// A filter that takes no message. It is installed before a second LorimInit so the test can see
// the start-up put LorimEventFilter back in its place.
bool RecordingFilter(HWND, UINT, WPARAM, LPARAM) { return false; }

// Each test gets a toolkit fixture with the engine layers installed and the plug-in directory set
// to the fixture's root. Data written to root is therefore the file "beside the plug-in" that
// start-up looks for.
class LorimStartupTest : public toolkit::ToolkitFixture {
 protected:
  // The toolkit must be up before the engine layers are installed and before start-up can search
  // the plug-in directory.
  void SetUp() override {
    ToolkitFixture::SetUp();
    richtext::objects::InstallEngineLayers();
    SetPluginDirectory(root.c_str());
  }
  // Runs after every test, including tests that already stopped the engines. It also clears the
  // message filter, lifts any event suspension a failed row left behind, and closes resource
  // libraries before dropping the plug-in directory, so no state reaches the next test.
  void TearDown() override {
    LorimShutdown();
    toolkit::SetMessageFilter(nullptr);
    ResumeLorimEvents();
    toolkit::CloseAllResourceLibraries();
    SetPluginDirectory(nullptr);
    ToolkitFixture::TearDown();
  }

  // Writes the data under the name start-up reads first, eqfonts.win, in the plug-in directory.
  void WriteDataFile() { WriteFile("eqfonts.win", kDataText); }
  // Writes the data under another name, so no eqfonts.win file exists. It then opens a resource
  // library whose eqfonts_win string reads that file, which makes the resource the only source.
  // ASSERT_TRUE in a void helper only returns from the helper; the calling test goes on.
  void OpenDataResource() {
    WriteFile("eqdata.txt", kDataText);
    ASSERT_TRUE(
        OpenText("toolkit-resources 1\nlibrary TestLib\nmodule eqdata\n"
                 "  string eqfonts_win file=\"eqdata.txt\"\n"))
        << toolkit::LastResourceError();
  }

  // Checks that the loaded flag is 1 and that the symbol table built from the data translates
  // ~beta_l to 946, the value its row in kDataText gives.
  static void ExpectEquationEngineRunning() {
    EXPECT_TRUE(EquationEngineStarted());
    EXPECT_EQ(GetEQGlobalsPtr()->loaded, 1);
    EXPECT_EQ(eqTranslateGreekChar(reinterpret_cast<const uint16_t*>(u"~beta_l")), 946u);
  }
};

// A full start with eqfonts.win present: both engines run, five key handlers are removed, a
// printer is fetched silently, the filter is installed, and LorimShutdown undoes all of it.
TEST_F(LorimStartupTest, StartsBothEnginesFromTheFileBesideThePlugin) {
  WriteDataFile();
  ASSERT_TRUE(LorimInit(NoCallback));
  EXPECT_TRUE(TextEngineStarted());
  ExpectEquationEngineRunning();

  lm_globals* engine = GetLorimGlobalsPtr();
  ASSERT_NE(engine, nullptr);
  // A second removal of each key must answer 768, which shows that start-up already removed it.
  for (int16_t key : kRemovedKeys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(lmRemoveHandler(engine, key), 768) << "already removed";
  }
  EXPECT_EQ(lmRemoveHandler(engine, kKeptKey), 0);

  // The memory layer purges for the engine, and the model's holders find
  // the engine's memory.
  EXPECT_NE(engine->mem_globals->free_memory_proc, nullptr);
  EXPECT_EQ(model::EngineMemoryGlobals(), engine->mem_globals);

  // The default printer, asked for without a dialog.
  EXPECT_NE(PrinterDC(), nullptr);
  // The printer DC comes from one print-dialog query that is never shown and asks only for the
  // default printer and its DC.
  const auto calls = win32::testing::PrintDialogCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].shown);
  EXPECT_EQ(calls[0].flags, static_cast<DWORD>(PD_RETURNDEFAULT | PD_RETURNDC));

  // ScreenResolution must report the screen DC's pixels per inch on each axis.
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(ScreenResolution().horizontal, GetDeviceCaps(screen, LOGPIXELSX));
  EXPECT_EQ(ScreenResolution().vertical, GetDeviceCaps(screen, LOGPIXELSY));
  ReleaseDC(nullptr, screen);

  EXPECT_EQ(toolkit::GetMessageFilter(), &LorimEventFilter);

  // Stopping must release the printer DC and clear the engine memory globals, not only stop the
  // two engines.
  LorimShutdown();
  EXPECT_FALSE(TextEngineStarted());
  EXPECT_FALSE(EquationEngineStarted());
  EXPECT_EQ(PrinterDC(), nullptr);
  EXPECT_EQ(model::EngineMemoryGlobals(), nullptr);
}

// With no file in the plug-in directory, the eqfonts_win string in the open resource library
// supplies the same data.
TEST_F(LorimStartupTest, WithoutTheFileTheResourceGroupServes) {
  OpenDataResource();
  ASSERT_TRUE(LorimInit(NoCallback));
  ExpectEquationEngineRunning();
}

using SymbolRow = std::tuple<std::u16string, uint32_t, int16_t, int32_t, uint32_t>;

/// The symbol table as the running equation engine holds it.
std::vector<SymbolRow> SymbolRows() {
  // Copies each record in table order, so two results compare equal only if all five fields match
  // row by row. A null table ends the loop before any read and gives an empty vector.
  std::vector<SymbolRow> rows;
  const memory_ref table = GetEQGlobalsPtr()->symbol_table;
  for (int32_t i = 0; table && i < GetMemorySize(table); ++i) {
    eq_symbol_rec record;
    GetMemoryRecord(table, i, &record);
    rows.emplace_back(reinterpret_cast<const char16_t*>(record.name), record.font_char, record.font_number,
                      record.symbol_id, record.unicode);
  }
  return rows;
}

// The built resource file must carry the three shipped data files verbatim. Starting from the
// resource or from copies of those files must give the same symbol table.
TEST_F(LorimStartupTest, TheBuiltResourceHoldsTheShippedFilesAndStartsTheSame) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(toolkit::OpenResourceLibrary("PluginLib", NPOVEQ_TOOLKIT_RESOURCE_FILE))
      << toolkit::LastResourceError();
  const char* const names[] = {"eqfonts.win", "text.exp", "eval.exp"};
  // The shipped data files all sit in the directory that holds NPOVEQ_EQUATION_DATA_TEXT.
  const fs::path shipped = fs::path(NPOVEQ_EQUATION_DATA_TEXT).parent_path();

  // Nothing beside the plug-in: the resource group answers every name.
  std::vector<std::u16string> fromResource;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // Each name must be absent from the plug-in directory, so OpenEqDataFile can only answer it
    // from the resource group. The size check keeps an empty text from passing.
    ASSERT_FALSE(fs::exists(fs::path(root) / name));
    std::unique_ptr<model::TextSource> source = model::OpenEqDataFile(name);
    ASSERT_NE(source, nullptr);
    UnicodeString text;
    ASSERT_TRUE(source->ReadAll(text));
    fromResource.emplace_back(text.Utf16());
    EXPECT_GT(fromResource.back().size(), 1000u);
  }
  ASSERT_TRUE(LorimInit(NoCallback));
  ExpectEquationEngineRunning();
  const std::vector<SymbolRow> resourceSymbols = SymbolRows();
  // The engines are stopped before the files are copied in, so the next LorimInit reads the data
  // afresh from the files.
  LorimShutdown();

  // The shipped files beside it are read instead, with the same text.
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    fs::copy_file(shipped / names[i], fs::path(root) / names[i]);
    std::unique_ptr<model::TextSource> source = model::OpenEqDataFile(names[i]);
    // The dynamic_cast proves this source reads the copied file rather than the resource.
    ASSERT_NE(dynamic_cast<model::FileTextSource*>(source.get()), nullptr);
    UnicodeString text;
    ASSERT_TRUE(source->ReadAll(text));
    EXPECT_TRUE(std::u16string(text.Utf16()) == fromResource[i]) << "the file and the resource differ";
  }
  ASSERT_TRUE(LorimInit(NoCallback));
  ExpectEquationEngineRunning();
  // Requiring more than 100 symbols stops two empty tables from comparing equal.
  EXPECT_GT(resourceSymbols.size(), 100u);
  EXPECT_TRUE(SymbolRows() == resourceSymbols);
}

// With neither file nor resource, LorimInit fails, but the text engine stays up. No printer is
// fetched, no filter is installed, key 12 keeps its handler, and no error is reported.
TEST_F(LorimStartupTest, WithoutAnyDataOnlyTheTextEngineRuns) {
  EXPECT_FALSE(LorimInit(NoCallback));
  EXPECT_TRUE(TextEngineStarted());
  EXPECT_FALSE(EquationEngineStarted());
  EXPECT_EQ(PrinterDC(), nullptr);
  EXPECT_EQ(toolkit::GetMessageFilter(), nullptr);
  EXPECT_EQ(lmRemoveHandler(GetLorimGlobalsPtr(), 12), 0) << "the keys stay";
  EXPECT_TRUE(toolkit::ReportedErrors().empty()) << "no error box at start-up";

  LorimShutdown();
  EXPECT_FALSE(TextEngineStarted());
  EXPECT_EQ(model::EngineMemoryGlobals(), nullptr);
}

// Calling LorimInit while started succeeds and reinstalls LorimEventFilter. It keeps the same
// printer DC without a second print query, and it does not count as a second start.
TEST_F(LorimStartupTest, ASecondStartOnlyInstallsTheFilterAgain) {
  WriteDataFile();
  ASSERT_TRUE(LorimInit(NoCallback));
  HDC printer = PrinterDC();
  toolkit::SetMessageFilter(RecordingFilter);
  EXPECT_TRUE(LorimInit(NoCallback));
  EXPECT_EQ(toolkit::GetMessageFilter(), &LorimEventFilter);
  EXPECT_EQ(PrinterDC(), printer);
  EXPECT_EQ(win32::testing::PrintDialogCalls().size(), 1u);
  // One start, so one stop takes the text engine down.
  LorimShutdown();
  EXPECT_FALSE(TextEngineStarted());
}

// Without a default printer, start-up still succeeds with no printer DC and reports no error.
TEST_F(LorimStartupTest, NoDefaultPrinterLeavesNoPrinterAndSaysNothing) {
  WriteDataFile();
  win32::testing::PrinterSettings settings = win32::testing::GetPrinterSettings();
  settings.defaultPrinter = false;
  win32::testing::SetPrinterSettings(settings);
  // A print answer waiting for a dialog is not spent on the silent query.
  win32::testing::ScriptPrintDialog({win32::testing::PrintDialogAnswer::Cancel()});
  EXPECT_TRUE(LorimInit(NoCallback));
  EXPECT_EQ(PrinterDC(), nullptr);
  // A dialog that is shown afterwards receives the scripted Cancel. FALSE with extended error 0
  // means the user cancelled, which proves the silent query left the answer waiting.
  PRINTDLGW shown{};
  shown.lStructSize = sizeof(shown);
  EXPECT_FALSE(PrintDlgW(&shown));
  EXPECT_EQ(CommDlgExtendedError(), 0u) << "the cancel waited for the dialog shown";
  ExpectEquationEngineRunning();
  EXPECT_TRUE(toolkit::ReportedErrors().empty());
}

TEST_F(LorimStartupTest, TheFilterForwardsOnlyWhileNotSuspendedAndNeverForThePluginWindow) {
  WriteDataFile();
  ASSERT_TRUE(LorimInit(NoCallback));
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.lpszClassName = u"filter-host";
  RegisterClassW(&windowClass);
  HWND host = CreateWindowExW(0, u"filter-host", u"host", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  // The control's view and its destination both use this 100 by 200 rectangle.
  const rectangle view{0, 0, 100, 200};
  lm_control_rec* control = NewLorimControl(host, 0, &view, &view, 0, 0, nullptr, 0);
  ASSERT_NE(control, nullptr);
  SetLorimFocus(control);
  const std::u16string text = u"abc";
  // The focused control gets three characters of text, so LM_GETTEXTSIZE has something to answer
  // when the filter forwards it.
  lmInsert(control->instance->doc, reinterpret_cast<const uint16_t*>(text.data()), 3, -1, 2, 0, 0);

  struct Row {
    const char* name;
    bool suspended;
    bool pluginWindow;
    bool taken;
  };
  // Each row gives the suspension state, whether host carries kInstanceProperty, and whether the
  // filter should report the message as taken.
  const std::vector<Row> rows = {
      {"forwarded", false, false, true},
      {"suspended", true, false, false},
      {"the plug-in window offered it itself", false, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.suspended ? SuspendLorimEvents() : ResumeLorimEvents();
    // kInstanceProperty set to the window itself marks host as the plug-in window, and the filter
    // must then leave the message alone.
    if (row.pluginWindow) SetPropW(host, kInstanceProperty, host);
    // The focused control answers its text size when the message reaches it.
    EXPECT_EQ(LorimEventFilter(host, LM_GETTEXTSIZE, 0, 0), row.taken);
    // The property is removed after each row, so only the row that asks for it sees it.
    RemovePropW(host, kInstanceProperty);
  }
  // Events are resumed before the control is disposed, whatever state the last row left.
  ResumeLorimEvents();
  DisposeLorimControl(control);
  DestroyWindow(host);
}

// drawn lists each recorded GDI call of a row. A two-point call appears as "x1,y1,x2,y2" in device
// coordinates; any other call appears by name.
struct CallbackRow {
  const char* name;
  int16_t code;
  int32_t flags;
  std::vector<std::string> drawn;
};

TEST_F(LorimStartupTest, TemplateDrawNoticesDrawOrnamentsWithoutFrameOrPlaceholder) {
  HDC dc = CreateCompatibleDC(nullptr);
  // The fields read as top, left, bottom, right: the bar for code -17 runs from x 100 to 160 at y
  // 49, one above the top of 50.
  const rectangle bounds{50, 100, 80, 160};
  // For the plot, the 96 by 96 box has left 100 and bottom 80, so its top is 80 - 96 = -16 and its
  // right is 196. Its four sides are followed by the two diagonals.
  const std::vector<CallbackRow> rows = {
      {"no template", 0, EQ_FLAG_ENTER, {}},
      {"a bar, active and empty", -17, EQ_FLAG_ENTER, {"100,49,160,49"}},
      {"a variable field", -60, EQ_FLAG_ENTER, {}},
      {"a graphic without a display", -61, 0, {}},
      // No resource: the 96 x 96 stand-in, crossed, standing on the
      // bottom of the template's box.
      {"a plot",
       -62,
       0,
       {"100,-16,196,-16", "196,-16,196,80", "196,80,100,80", "100,80,100,-16", "100,-16,196,80",
        "100,80,196,-16"}},
  };
  for (const CallbackRow& row : rows) {
    SCOPED_TRACE(row.name);
    eq_object_rec record{};
    record.subref.template_code = row.code;
    record.subref.flags = row.flags;
    record.subref.dc = dc;
    // The callback reads the template's box through the pointer placed in style_sheet_key.
    record.subref.style_sheet_key = reinterpret_cast<intptr_t>(&bounds);
    // Recording restarts for each row, so drawn holds only that row's calls.
    win32::testing::StartRecording(dc);
    EXPECT_EQ(global_callback(0, LMN_SUBSETDRAW, 0, reinterpret_cast<intptr_t>(&record)), 0);
    std::vector<std::string> drawn;
    for (const auto& call : win32::testing::RecordedCalls(dc)) {
      const auto& p = call.devicePoints;
      drawn.push_back(p.size() == 2 ? std::to_string(p[0].x) + "," + std::to_string(p[0].y) + "," +
                                          std::to_string(p[1].x) + "," + std::to_string(p[1].y)
                                    : call.name);
    }
    EXPECT_EQ(drawn, row.drawn);
    // Any nonzero template code leaves flags cleared, dropping EQ_FLAG_ENTER, and text_length set
    // to 1. Code 0 leaves the record as it was.
    if (row.code != 0) {
      EXPECT_EQ(record.subref.flags, 0);
      EXPECT_EQ(record.subref.text_length, 1);
    } else {
      EXPECT_EQ(record.subref.flags, row.flags) << "left alone";
    }
  }
  win32::testing::StopRecording(dc);
  DeleteDC(dc);
}

// Message 13830 draws a -62 plot from the box it carries and draws nothing for other codes.
TEST_F(LorimStartupTest, ThePlacedPictureNoticeDrawsTheFieldItCarries) {
  HDC dc = CreateCompatibleDC(nullptr);
  // Top 200, left 10, bottom 220, right 50. The 96-pixel box therefore starts at x 10 and y 220 -
  // 96 = 124.
  const rectangle bounds{200, 10, 220, 50};
  eq_object_rec record{};
  record.subref.template_code = -62;
  record.subref.dc = dc;
  record.subref.style_sheet_key = reinterpret_cast<intptr_t>(&bounds);
  win32::testing::StartRecording(dc);
  EXPECT_EQ(global_callback(0, 13830, 0, reinterpret_cast<intptr_t>(&record)), 0);
  std::vector<win32::testing::GdiCall> calls = win32::testing::RecordedCalls(dc);
  ASSERT_FALSE(calls.empty()) << "a plot without resource draws its stand-in";
  EXPECT_EQ(calls[0].devicePoints.size(), 2u);
  EXPECT_EQ(calls[0].devicePoints[0].x, 10);
  // It stands on the bottom of the template's box.
  EXPECT_EQ(calls[0].devicePoints[0].y, 220 - 96);
  // Another code draws nothing.
  record.subref.template_code = -2;
  win32::testing::StartRecording(dc);
  EXPECT_EQ(global_callback(0, 13830, 0, reinterpret_cast<intptr_t>(&record)), 0);
  EXPECT_TRUE(win32::testing::RecordedCalls(dc).empty());
  win32::testing::StopRecording(dc);
  DeleteDC(dc);
}

// Message 5154 writes the document's global reference value into the intptr_t its last argument
// points to, at full pointer width. The listed other messages answer 0.
TEST_F(LorimStartupTest, TheRefConQueryAnswersTheDocumentsOwner) {
  WriteDataFile();
  ASSERT_TRUE(LorimInit(NoCallback));
  equation::InstallEquationEngine();
  lm_ref doc = lmNew(GetLorimGlobalsPtr(), LM_COPY_DEVICE, 0, 0, 0, 0);
  ASSERT_NE(doc, 0u);
  // The direct reference must be set up before eqSetGlobalRefCon and torn down before lmDispose.
  InitDirectEQRef(doc);
  int marker = 0;
  eqSetGlobalRefCon(doc, reinterpret_cast<intptr_t>(&marker));
  intptr_t answer = 0;
  EXPECT_EQ(global_callback(doc, 5154, 0, reinterpret_cast<intptr_t>(&answer)), 0);
  EXPECT_EQ(answer, reinterpret_cast<intptr_t>(&marker)) << "pointer-sized";
  // Messages without a branch answer 0 and change nothing.
  for (int16_t message : {int16_t{13830}, int16_t{13849}, int16_t{13852}, int16_t{1}}) {
    EXPECT_EQ(global_callback(doc, message, 0, 0), 0);
  }
  UnInitDirectEQRef(doc);
  lmDispose(doc);
}

TEST_F(LorimStartupTest, TheMeasureNoticeMeasuresTheTemplate) {
  WriteDataFile();
  ASSERT_TRUE(LorimInit(NoCallback));
  equation::InstallEquationEngine();
  lm_ref doc = lmNew(GetLorimGlobalsPtr(), LM_COPY_DEVICE, 0, 0, 0, 0);
  ASSERT_NE(doc, 0u);
  InitDirectEQRef(doc);
  eq_object_rec out{};
  // Template -4 is inserted, and its root subref's memory handle comes back in out.subref.subref.
  eqInsertTemplate(doc, -4, &out, 0, 0, 0);
  const memory_ref root = out.subref.subref;
  ASSERT_NE(root, 0u);
  {
    // The top inset is set to 9 between UseMemory and UnuseMemory, so the check below shows the
    // measure notice overwrote it.
    auto* record = static_cast<subref_rec*>(UseMemory(root));
    record->top_inset = 9;
    UnuseMemory(root);
  }
  eq_object_rec measuring{};
  measuring.subref.subref = root;
  measuring.subref.doc = doc;
  measuring.subref.template_code = -4;
  // The measure notice needs the root handle, the document and the template code. The test expects
  // the root's top inset to be recomputed to 2.
  EXPECT_EQ(global_callback(doc, LMN_SUBSETMEASURE, 0, reinterpret_cast<intptr_t>(&measuring)), 0);
  subref_rec record;
  GetMemoryRecord(root, 0, &record);
  EXPECT_EQ(record.top_inset, 2) << "a root's top inset before its bounds";
  UnInitDirectEQRef(doc);
  lmDispose(doc);
}

}  // namespace
}  // namespace npoveq::shell
