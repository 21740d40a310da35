// The print dialog: the default printer asked for without a dialog, scripted
// OK, cancel and error answers, the device mode and names handed back and
// taken in again, and records refused before any answer is taken.
#include "common/LayerFixture.h"

#include "win32/Windows.h"
#include "win32/testing/CommDlgTesting.h"
#include "win32/testing/GdiTesting.h"

#include <cstring>
#include <string>

namespace npoveq::win32 {
namespace {

using testing::PrintDialogAnswer;

// Each test keeps whatever PrintDlgW hands out in pd. TearDown frees it and can then check that no
// global block or device context leaked.
class PrintDialogTest : public LayerFixture {
 protected:
  // Records the printer settings and the counts of live blocks and DCs, which TearDown compares
  // against.
  void SetUp() override {
    LayerFixture::SetUp();
    saved = testing::GetPrinterSettings();
    blocks = testing::LiveGlobalBlocks();
    dcs = testing::LiveDeviceContexts();
  }
  void TearDown() override {
    if (pd.hDC) DeleteDC(pd.hDC);
    // Freed here so the counts below return to their baseline. A test that frees these itself must
    // null the fields.
    if (pd.hDevMode) GlobalFree(pd.hDevMode);
    if (pd.hDevNames) GlobalFree(pd.hDevNames);
    EXPECT_EQ(testing::LiveGlobalBlocks(), blocks);
    EXPECT_EQ(testing::LiveDeviceContexts(), dcs);
    // Restores the settings so one test's printer does not carry over to the next.
    testing::SetPrinterSettings(saved);
    LayerFixture::TearDown();
  }

  // Only the size and the flags are set; every handle starts null.
  static PRINTDLGW Record(DWORD flags) {
    PRINTDLGW record{};
    record.lStructSize = sizeof(PRINTDLGW);
    record.Flags = flags;
    return record;
  }

  // Fails the test unless the block is exactly one DEVMODEW.
  DEVMODEW Mode() const {
    DEVMODEW mode{};
    EXPECT_EQ(GlobalSize(pd.hDevMode), sizeof(DEVMODEW));
    std::memcpy(&mode, GlobalLock(pd.hDevMode), sizeof mode);
    GlobalUnlock(pd.hDevMode);
    return mode;
  }

  /// The driver, device and port strings of the DEVNAMES block.
  std::vector<std::u16string> Names() const {
    // DEVNAMES offsets count WCHARs from the start of the block, so each string sits at base plus
    // its offset.
    auto* base = static_cast<const WCHAR*>(GlobalLock(pd.hDevNames));
    auto* names = reinterpret_cast<const DEVNAMES*>(base);
    std::vector<std::u16string> out{std::u16string(base + names->wDriverOffset),
                                    std::u16string(base + names->wDeviceOffset),
                                    std::u16string(base + names->wOutputOffset)};
    EXPECT_EQ(names->wDefault, DN_DEFAULTPRN);
    GlobalUnlock(pd.hDevNames);
    return out;
  }

  PRINTDLGW pd{};
  testing::PrinterSettings saved;
  size_t blocks = 0;
  size_t dcs = 0;
};

TEST_F(PrintDialogTest, DefaultPrinterComesWithoutADialog) {
  testing::PrinterSettings a4;
  a4.dpi = 600;
  // 210 mm is 8.27 in, which at 600 dpi rounds to 4961 dots.
  a4.pageWidth = 4961;   // 210 mm
  a4.pageHeight = 7016;  // 297 mm
  testing::SetPrinterSettings(a4);
  pd = Record(PD_RETURNDEFAULT | PD_RETURNDC);
  ASSERT_TRUE(PrintDlgW(&pd));
  EXPECT_EQ(CommDlgExtendedError(), 0u);

  ASSERT_NE(pd.hDC, nullptr);
  EXPECT_EQ(GetDeviceCaps(pd.hDC, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(GetDeviceCaps(pd.hDC, LOGPIXELSX), 600);
  EXPECT_EQ(GetDeviceCaps(pd.hDC, HORZRES), 4961);
  EXPECT_EQ(GetDeviceCaps(pd.hDC, VERTRES), 7016);

  DEVMODEW mode = Mode();
  EXPECT_EQ(std::u16string(mode.dmDeviceName), u"PDF Printer");
  EXPECT_EQ(mode.dmSize, sizeof(DEVMODEW));
  EXPECT_EQ(mode.dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(mode.dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(std::u16string(mode.dmFormName), u"A4");
  // Paper sizes in the mode are in tenths of a millimetre, so 210 mm is 2100.
  EXPECT_EQ(mode.dmPaperWidth, 2100);
  EXPECT_EQ(mode.dmPaperLength, 2970);
  EXPECT_EQ(mode.dmPrintQuality, 600);
  EXPECT_EQ(mode.dmYResolution, 600);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"winspool", u"PDF Printer", u"PDF:"}));

  std::vector<testing::PrintDialogCall> calls = testing::PrintDialogCalls();
  ASSERT_EQ(calls.size(), 1u);
  // A PD_RETURNDEFAULT call is recorded but not shown.
  EXPECT_FALSE(calls[0].shown);
  EXPECT_EQ(calls[0].flags, DWORD(PD_RETURNDEFAULT | PD_RETURNDC));
}

TEST_F(PrintDialogTest, ADialogTakesBackTheBlocksOfAnEarlierCall) {
  pd = Record(PD_RETURNDEFAULT);
  ASSERT_TRUE(PrintDlgW(&pd));
  EXPECT_EQ(pd.hDC, nullptr);
  // Kept to check that the dialog fills in these same blocks rather than new ones.
  HGLOBAL modeBlock = pd.hDevMode;
  HGLOBAL namesBlock = pd.hDevNames;
  // The caller turns the page on its side, then asks with the dialog.
  auto* mode = static_cast<DEVMODEW*>(GlobalLock(pd.hDevMode));
  mode->dmOrientation = DMORIENT_LANDSCAPE;
  mode->dmCopies = 2;
  GlobalUnlock(pd.hDevMode);
  pd.Flags = PD_RETURNDC | PD_NOSELECTION | PD_NOPAGENUMS;
  // A request for zero copies comes back as one; the copies the caller wrote stay in the mode.
  pd.nCopies = 0;
  ASSERT_TRUE(PrintDlgW(&pd));

  EXPECT_EQ(pd.hDevMode, modeBlock);
  EXPECT_EQ(pd.hDevNames, namesBlock);
  EXPECT_EQ(Mode().dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(Mode().dmCopies, 2);
  EXPECT_EQ(pd.nCopies, 1);
  ASSERT_NE(pd.hDC, nullptr);
  testing::PrinterSettings settings = testing::GetPrinterSettings();
  // Landscape swaps the printable width and height.
  EXPECT_EQ(GetDeviceCaps(pd.hDC, HORZRES), settings.pageHeight);
  EXPECT_EQ(GetDeviceCaps(pd.hDC, VERTRES), settings.pageWidth);
  ASSERT_EQ(testing::PrintDialogCalls().size(), 2u);
  // Without PD_RETURNDEFAULT, the dialog is shown.
  EXPECT_TRUE(testing::PrintDialogCalls()[1].shown);
}

TEST_F(PrintDialogTest, ScriptedAnswersGoToShownDialogsOnlyThenRunOutToOk) {
  // Two answers are queued: the first shown dialog cancels and the second fails with the driver
  // error. Any dialog after that gets OK.
  testing::ScriptPrintDialog({PrintDialogAnswer::Cancel(), PrintDialogAnswer::Error(PDERR_LOADDRVFAILURE)});
  // The silent default-printer queries take no answer: without a default
  // printer they fail by the printer settings alone.
  struct Row {
    DWORD flags;
    bool defaultPrinter;
    BOOL result;
    DWORD error;
  } rows[] = {
      {PD_RETURNDEFAULT | PD_RETURNDC, true, TRUE, 0},
      {PD_RETURNDC, true, FALSE, 0},
      {PD_RETURNDEFAULT | PD_RETURNDC, false, FALSE, PDERR_NODEFAULTPRN},
      {PD_RETURNDC, false, FALSE, PDERR_LOADDRVFAILURE},
      {PD_RETURNDC, true, TRUE, 0},
  };
  // Row by row: 1 is silent and succeeds. 2 takes the cancel and returns FALSE with error 0. 3 is
  // silent and fails for lack of a default printer without using an answer. 4 takes the driver
  // error. 5 finds the script empty and gets OK.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    testing::PrinterSettings settings = testing::GetPrinterSettings();
    settings.defaultPrinter = row.defaultPrinter;
    testing::SetPrinterSettings(settings);
    if (pd.hDC) DeleteDC(pd.hDC);
    // What a dialog that went well handed out goes back before the next.
    if (pd.hDevMode) GlobalFree(pd.hDevMode);
    if (pd.hDevNames) GlobalFree(pd.hDevNames);
    pd = Record(row.flags);
    EXPECT_EQ(PrintDlgW(&pd), row.result);
    EXPECT_EQ(CommDlgExtendedError(), row.error);
    // A cancelled or failed dialog hands nothing back.
    EXPECT_EQ(pd.hDC != nullptr, row.result == TRUE);
    EXPECT_EQ(pd.hDevMode != nullptr, row.result == TRUE);
    if (!row.result) {
      // A failed call leaves no block behind.
      EXPECT_EQ(testing::LiveGlobalBlocks(), blocks);
    }
  }
  std::vector<testing::PrintDialogCall> calls = testing::PrintDialogCalls();
  ASSERT_EQ(calls.size(), 5u);
  for (std::size_t i = 0; i < calls.size(); ++i)
    EXPECT_EQ(calls[i].shown, (rows[i].flags & PD_RETURNDEFAULT) == 0);
}

TEST_F(PrintDialogTest, BadRecordsAreRefusedBeforeAnyAnswer) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"Owner";
  ASSERT_NE(RegisterClassW(&wc), 0);
  // Destroyed at once, so its handle names a window that no longer exists.
  HWND gone = CreateWindowW(u"Owner", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(gone);
  // Freed at once, which gives a handle to a block that is gone.
  HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, sizeof(DEVMODEW));
  GlobalFree(freed);
  // A live block, used where PD_RETURNDEFAULT forbids a mode. It is freed at the end so TearDown's
  // count holds.
  HGLOBAL held = GlobalAlloc(GMEM_MOVEABLE, sizeof(DEVMODEW));

  struct Row {
    const char* what;
    void (*change)(PRINTDLGW&, HWND, HGLOBAL, HGLOBAL);
    DWORD error;
  } rows[] = {
      {"struct size", [](PRINTDLGW& p, HWND, HGLOBAL, HGLOBAL) { p.lStructSize -= 4; }, CDERR_STRUCTSIZE},
      {"hook", [](PRINTDLGW& p, HWND, HGLOBAL, HGLOBAL) { p.Flags |= PD_ENABLEPRINTHOOK; }, CDERR_NOHOOK},
      {"template", [](PRINTDLGW& p, HWND, HGLOBAL, HGLOBAL) { p.Flags |= PD_ENABLESETUPTEMPLATE; },
       CDERR_NOTEMPLATE},
      {"unknown flag", [](PRINTDLGW& p, HWND, HGLOBAL, HGLOBAL) { p.Flags |= 0x40000000; },
       CDERR_INITIALIZATION},
      {"owner gone", [](PRINTDLGW& p, HWND w, HGLOBAL, HGLOBAL) { p.hwndOwner = w; }, CDERR_DIALOGFAILURE},
      {"default with a mode",
       [](PRINTDLGW& p, HWND, HGLOBAL, HGLOBAL h) {
         p.Flags |= PD_RETURNDEFAULT;
         p.hDevMode = h;
       },
       PDERR_RETDEFFAILURE},
      {"freed mode", [](PRINTDLGW& p, HWND, HGLOBAL f, HGLOBAL) { p.hDevMode = f; }, CDERR_MEMLOCKFAILURE},
      {"freed names", [](PRINTDLGW& p, HWND, HGLOBAL f, HGLOBAL) { p.hDevNames = f; }, CDERR_MEMLOCKFAILURE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PRINTDLGW record = Record(PD_RETURNDC);
    // Each row changes one thing in an otherwise valid PD_RETURNDC record.
    row.change(record, gone, freed, held);
    PRINTDLGW before = record;
    EXPECT_FALSE(PrintDlgW(&record));
    EXPECT_EQ(CommDlgExtendedError(), row.error);
    // A refused record is left exactly as it was passed in.
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
  }
  EXPECT_FALSE(PrintDlgW(nullptr));
  EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_INITIALIZATION));
  // The refusals happen before any dialog, so no call is recorded and no scripted answer is used.
  EXPECT_TRUE(testing::PrintDialogCalls().empty());
  GlobalFree(held);
}

TEST_F(PrintDialogTest, InformationContextAndCopiesInTheDeviceMode) {
  // A printer at the screen's resolution is still a printer.
  testing::PrinterSettings coarse;
  coarse.dpi = 96;
  coarse.pageWidth = 816;
  // 816 by 1056 dots at 96 dpi is 8.5 by 11 in.
  coarse.pageHeight = 1056;
  testing::SetPrinterSettings(coarse);
  // PD_USEDEVMODECOPIESANDCOLLATE moves the requested copies into dmCopies and leaves nCopies at
  // 1.
  pd = Record(PD_RETURNIC | PD_USEDEVMODECOPIESANDCOLLATE);
  pd.nCopies = 3;
  ASSERT_TRUE(PrintDlgW(&pd));
  ASSERT_NE(pd.hDC, nullptr);
  EXPECT_EQ(GetDeviceCaps(pd.hDC, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(GetDeviceCaps(pd.hDC, PHYSICALWIDTH), 816);
  // An information context measures but does not print.
  DOCINFOW info{sizeof(DOCINFOW), u"x", nullptr, nullptr, 0};
  // StartDocW answers 0 on an information context.
  EXPECT_EQ(StartDocW(pd.hDC, &info), 0);
  EXPECT_EQ(Mode().dmCopies, 3);
  EXPECT_EQ(pd.nCopies, 1);
}

TEST_F(PrintDialogTest, ResetClearsTheScriptAndTheRecord) {
  testing::ScriptPrintDialog({PrintDialogAnswer::Cancel()});
  testing::PrinterSettings settings = testing::GetPrinterSettings();
  settings.defaultPrinter = false;
  testing::SetPrinterSettings(settings);
  // The reset drops the scripted cancel and brings back the default printer.
  testing::ResetLayer();
  pd = Record(PD_RETURNDEFAULT);
  EXPECT_TRUE(PrintDlgW(&pd)) << "the default printer is back";
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
  pd = Record(0);
  EXPECT_TRUE(PrintDlgW(&pd)) << "the cancel is gone";
  // Neither call here asked for a device context, so pd.hDC stays null and only the block fields
  // need clearing.
  testing::ResetLayer();
  // The reset frees the blocks the dialog handed out, as every global block.
  pd.hDevMode = pd.hDevNames = nullptr;
  // The reset also empties the record of dialog calls.
  EXPECT_TRUE(testing::PrintDialogCalls().empty());
}

}  // namespace
}  // namespace npoveq::win32
