// comdlg32's print dialog: nothing is shown; each call is recorded and
// answered from the test script, and an OK hands back the PDF printer's
// device mode, names and DC.
#include "win32/CommDlg.h"

#include "common/LayerInternals.h"
#include "win32/WinBase.h"
#include "win32/WinUser.h"
#include "win32/testing/CommDlgTesting.h"
#include "win32/testing/GdiTesting.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace npoveq::win32 {
namespace {

// These three names fill the DEVNAMES strings and are passed as C strings to CreateDCW and
// CreateICW; views of string literals keep the terminating zero after their data.
constexpr std::u16string_view kDriver = u"winspool";
constexpr std::u16string_view kDevice = u"PDF Printer";
constexpr std::u16string_view kPort = u"PDF:";

// Hook and template flags each have their own error in PrintDlgW, since no dialog exists to hook
// or to build from a template.
constexpr DWORD kHookFlags = PD_ENABLEPRINTHOOK | PD_ENABLESETUPHOOK;
constexpr DWORD kTemplateFlags = PD_ENABLEPRINTTEMPLATE | PD_ENABLESETUPTEMPLATE |
                                 PD_ENABLEPRINTTEMPLATEHANDLE | PD_ENABLESETUPTEMPLATEHANDLE;
// Any flag outside this set makes PrintDlgW fail with CDERR_INITIALIZATION before anything else is
// checked.
constexpr DWORD kKnownFlags = PD_SELECTION | PD_PAGENUMS | PD_NOSELECTION | PD_NOPAGENUMS | PD_COLLATE |
                              PD_PRINTTOFILE | PD_PRINTSETUP | PD_NOWARNING | PD_RETURNDC | PD_RETURNIC |
                              PD_RETURNDEFAULT | PD_SHOWHELP | kHookFlags | kTemplateFlags |
                              PD_USEDEVMODECOPIESANDCOLLATE | PD_DISABLEPRINTTOFILE | PD_HIDEPRINTTOFILE |
                              PD_NONETWORKBUTTON;

// One mutex guards both lists: `script` is consumed front first by shown dialogs, and `calls`
// gains one entry for every call that passes validation, silent ones included.
struct DialogState {
  std::mutex mutex;
  std::deque<testing::PrintDialogAnswer> script;
  std::vector<testing::PrintDialogCall> calls;
};

DialogState& DialogGlobals() {
  static DialogState state;
  return state;
}

// Read by CommDlgExtendedError; set by Fail on every failure or cancel, and reset to 0 on success.
std::atomic<DWORD> lastError{0};

// Returns FALSE so a caller can write `return Fail(code);`.
BOOL Fail(DWORD code) {
  lastError = code;
  return FALSE;
}

// A dialog that is shown takes the next scripted answer; the silent query
// for the default printer takes none, and fails only when the printer
// settings say there is no default printer.
testing::PrintDialogAnswer NextAnswer(const PRINTDLGW& pd) {
  DialogState& state = DialogGlobals();
  const bool shown = (pd.Flags & PD_RETURNDEFAULT) == 0;
  testing::PrintDialogAnswer answer;
  // Printer settings are read before the lock is taken; a silent query with a default printer
  // keeps the default-constructed answer.
  if (!shown && !testing::GetPrinterSettings().defaultPrinter) {
    answer = testing::PrintDialogAnswer::Error(PDERR_NODEFAULTPRN);
  }
  std::lock_guard<std::mutex> lock(state.mutex);
  // A shown dialog with an empty script keeps whatever answer was chosen above instead of
  // blocking.
  if (shown && !state.script.empty()) {
    answer = state.script.front();
    state.script.pop_front();
  }
  // Error and cancel answers are recorded too, with the flags as passed.
  state.calls.push_back(testing::PrintDialogCall{pd.hwndOwner, pd.Flags, shown, answer});
  return answer;
}

template <size_t N>
void CopyName(WCHAR (&to)[N], std::u16string_view name) {
  // Truncates to N - 1 characters and always ends with a zero, so "PDF Printer" (11 characters)
  // fits any name field of at least 12.
  size_t n = std::min(name.size(), N - 1);
  std::copy_n(name.data(), n, to);
  to[n] = 0;
}

// An inch is 254 tenths of a millimetre, so 816 pixels at 96 dpi gives 816 * 254 / 96 = 2159
// (Letter width); the clamp keeps the result positive and inside SHORT.
SHORT TenthsOfMm(int pixels, int dpi) {
  return static_cast<SHORT>(std::clamp<long>(std::lround(pixels * 254.0 / dpi), 1, 32767));
}

/// The PDF printer's device mode, keeping what the caller's earlier mode
/// chose of orientation, copies and collation.
DEVMODEW PrinterMode(const DEVMODEW* earlier) {
  testing::PrinterSettings settings = testing::GetPrinterSettings();
  // A dpi of 0 or less from the settings would divide by zero in TenthsOfMm.
  int dpi = std::max(settings.dpi, 1);
  DEVMODEW mode{};
  CopyName(mode.dmDeviceName, kDevice);
  mode.dmSpecVersion = DM_SPECVERSION;
  mode.dmDriverVersion = 0x0100;
  mode.dmSize = sizeof(DEVMODEW);
  mode.dmFields = DM_ORIENTATION | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES | DM_PRINTQUALITY | DM_COLOR |
                  DM_YRESOLUTION | DM_COLLATE;
  mode.dmOrientation = DMORIENT_PORTRAIT;
  mode.dmPaperWidth = TenthsOfMm(settings.pageWidth, dpi);
  mode.dmPaperLength = TenthsOfMm(settings.pageHeight, dpi);
  // Two tenths of slack absorbs rounding: A4's 210 mm at 96 dpi is 794 pixels, which converts back
  // to 2101, still within 2 of 2100.
  auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
  if (near(mode.dmPaperWidth, 2159) && near(mode.dmPaperLength, 2794)) {
    mode.dmPaperSize = DMPAPER_LETTER;
    CopyName(mode.dmFormName, u"Letter");
  } else if (near(mode.dmPaperWidth, 2100) && near(mode.dmPaperLength, 2970)) {
    mode.dmPaperSize = DMPAPER_A4;
    CopyName(mode.dmFormName, u"A4");
  }
  // dmPaperSize stays 0 from value initialisation when no form matched, so the paper-size and
  // form-name fields are claimed only on a match.
  if (mode.dmPaperSize) mode.dmFields |= DM_PAPERSIZE | DM_FORMNAME;
  mode.dmScale = 100;
  mode.dmCopies = 1;
  // Both fields hold the dpi capped to the SHORT range.
  mode.dmPrintQuality = mode.dmYResolution = static_cast<SHORT>(std::min(dpi, 32767));
  mode.dmColor = DMCOLOR_COLOR;
  mode.dmCollate = DMCOLLATE_FALSE;
  // Only values the earlier mode marks as present and that are valid replace the defaults;
  // anything else keeps portrait, one copy and no collation.
  if (earlier) {
    if ((earlier->dmFields & DM_ORIENTATION) &&
        (earlier->dmOrientation == DMORIENT_PORTRAIT || earlier->dmOrientation == DMORIENT_LANDSCAPE))
      mode.dmOrientation = earlier->dmOrientation;
    if ((earlier->dmFields & DM_COPIES) && earlier->dmCopies > 0) mode.dmCopies = earlier->dmCopies;
    if ((earlier->dmFields & DM_COLLATE) && earlier->dmCollate == DMCOLLATE_TRUE)
      mode.dmCollate = DMCOLLATE_TRUE;
  }
  return mode;
}

/// The DEVNAMES record and its three strings.
std::vector<uint8_t> PrinterNames() {
  std::u16string strings;
  for (std::u16string_view s : {kDriver, kDevice, kPort}) {
    strings.append(s);
    strings.push_back(0);
  }
  // DEVNAMES offsets count WCHARs from the record's start; the four-WORD header is 4 WCHARs, so
  // the driver string starts at 4, the device at 4 + 8 + 1 = 13 and the port at 13 + 11 + 1 = 25,
  // for 60 bytes in all.
  constexpr WORD kHeaderChars = sizeof(DEVNAMES) / sizeof(WCHAR);
  DEVNAMES names{};
  names.wDriverOffset = kHeaderChars;
  names.wDeviceOffset = static_cast<WORD>(kHeaderChars + kDriver.size() + 1);
  names.wOutputOffset = static_cast<WORD>(names.wDeviceOffset + kDevice.size() + 1);
  names.wDefault = DN_DEFAULTPRN;
  std::vector<uint8_t> bytes(sizeof(DEVNAMES) + strings.size() * sizeof(WCHAR));
  std::memcpy(bytes.data(), &names, sizeof names);
  std::memcpy(bytes.data() + sizeof names, strings.data(), strings.size() * sizeof(WCHAR));
  return bytes;
}

/// Reads the caller's device mode block: false when it cannot be locked;
/// `mode` stays empty when the block is too small to hold one.
bool ReadEarlierMode(HGLOBAL block, std::optional<DEVMODEW>& mode) {
  // No block means no earlier mode, which is not an error.
  if (!block) return true;
  auto* p = static_cast<const uint8_t*>(GlobalLock(block));
  if (!p) return false;
  // The fields read end with dmCollate; the rest are taken as absent.
  constexpr size_t kNeeded = offsetof(DEVMODEW, dmFormName);
  size_t size = GlobalSize(block);
  if (size >= kNeeded) {
    DEVMODEW copy{};
    // A block shorter than DEVMODEW leaves the remaining fields zero; a longer one is cut to
    // DEVMODEW's size.
    std::memcpy(&copy, p, std::min(size, sizeof copy));
    // The record's own dmSize must also cover the fields read, not just the block's size.
    if (copy.dmSize >= kNeeded) mode = copy;
  }
  GlobalUnlock(block);
  return true;
}

/// Puts `bytes` into the caller's block (resized) or a new one; null when
/// memory runs out.
HGLOBAL StoreBlock(HGLOBAL block, const void* bytes, size_t size) {
  // GlobalReAlloc leaves the caller's block as it was when it fails.
  HGLOBAL target = block ? GlobalReAlloc(block, size, GMEM_MOVEABLE) : GlobalAlloc(GMEM_MOVEABLE, size);
  if (!target) return nullptr;
  void* p = GlobalLock(target);
  if (!p) {
    // Only a block made here is freed; the caller's block stays theirs.
    if (!block) GlobalFree(target);
    return nullptr;
  }
  std::memcpy(p, bytes, size);
  GlobalUnlock(target);
  return target;
}

}  // namespace

// Restores a default printer and empties the script, the recorded calls and the extended error.
void ResetPrintDialog() {
  testing::PrinterSettings settings = testing::GetPrinterSettings();
  settings.defaultPrinter = true;
  testing::SetPrinterSettings(settings);
  std::lock_guard<std::mutex> lock(DialogGlobals().mutex);
  DialogGlobals().script.clear();
  DialogGlobals().calls.clear();
  lastError = 0;
}

namespace testing {
void ScriptPrintDialog(std::vector<PrintDialogAnswer> answers) {
  std::lock_guard<std::mutex> lock(DialogGlobals().mutex);
  // Replaces the whole script, dropping any answers not yet consumed.
  DialogGlobals().script.assign(answers.begin(), answers.end());
}

std::vector<PrintDialogCall> PrintDialogCalls() {
  std::lock_guard<std::mutex> lock(DialogGlobals().mutex);
  // Returns a copy taken under the lock.
  return DialogGlobals().calls;
}
}  // namespace testing

}  // namespace npoveq::win32

using namespace npoveq::win32;

extern "C" BOOL WINAPI PrintDlgW(LPPRINTDLGW pd) {
  if (!pd) return Fail(CDERR_INITIALIZATION);
  if (pd->lStructSize != sizeof(PRINTDLGW)) return Fail(CDERR_STRUCTSIZE);
  if (pd->Flags & ~kKnownFlags) return Fail(CDERR_INITIALIZATION);
  // Nothing is shown, so there is no dialog for a hook or a template.
  if (pd->Flags & kHookFlags) return Fail(CDERR_NOHOOK);
  if (pd->Flags & kTemplateFlags) return Fail(CDERR_NOTEMPLATE);
  // An owner is optional, but one given must be a live window.
  if (pd->hwndOwner && !IsWindow(pd->hwndOwner)) return Fail(CDERR_DIALOGFAILURE);
  bool returnDefault = (pd->Flags & PD_RETURNDEFAULT) != 0;
  // PD_RETURNDEFAULT requires both handles to be null.
  if (returnDefault && (pd->hDevMode || pd->hDevNames)) return Fail(PDERR_RETDEFFAILURE);
  std::optional<DEVMODEW> earlier;
  if (!ReadEarlierMode(pd->hDevMode, earlier)) return Fail(CDERR_MEMLOCKFAILURE);
  // The caller's DEVNAMES block is only checked for having a size; its contents are never read.
  if (pd->hDevNames && !GlobalSize(pd->hDevNames)) return Fail(CDERR_MEMLOCKFAILURE);

  // Every check above comes first, so a rejected call neither consumes a scripted answer nor is
  // recorded.
  testing::PrintDialogAnswer answer = NextAnswer(*pd);
  // A cancel returns FALSE with extended error 0, which is how a caller tells it from a failure.
  if (answer.kind == testing::PrintDialogAnswer::Kind::Cancel) return Fail(0);
  if (answer.kind == testing::PrintDialogAnswer::Kind::Error) return Fail(answer.error);

  DEVMODEW mode = PrinterMode(earlier ? &*earlier : nullptr);
  bool devModeCopies = !returnDefault && (pd->Flags & PD_USEDEVMODECOPIESANDCOLLATE);
  // With PD_USEDEVMODECOPIESANDCOLLATE the requested count moves into the device mode, clamped to
  // 1..9999, and nCopies is then set to 1 below.
  if (devModeCopies) mode.dmCopies = static_cast<SHORT>(std::clamp<int>(pd->nCopies, 1, 9999));
  HDC dc = nullptr;
  if (pd->Flags & (PD_RETURNDC | PD_RETURNIC)) {
    const char16_t* driver = kDriver.data();
    const char16_t* device = kDevice.data();
    const char16_t* port = kPort.data();
    // PD_RETURNDC wins when both DC flags are set.
    dc = (pd->Flags & PD_RETURNDC) ? CreateDCW(driver, device, port, &mode)
                                   : CreateICW(driver, device, port, &mode);
    // The DC is made before any block is written, so this failure leaves the caller's handles
    // untouched.
    if (!dc) return Fail(PDERR_CREATEICFAILURE);
  }
  std::vector<uint8_t> names = PrinterNames();
  HGLOBAL modeBlock = StoreBlock(pd->hDevMode, &mode, sizeof mode);
  // The names are stored only when the mode was stored.
  HGLOBAL namesBlock = modeBlock ? StoreBlock(pd->hDevNames, names.data(), names.size()) : nullptr;
  if (!namesBlock) {
    // A mode block made here is freed, and a DC made here is deleted, before the call fails.
    if (modeBlock && !pd->hDevMode) GlobalFree(modeBlock);
    if (dc) DeleteDC(dc);
    return Fail(CDERR_MEMALLOCFAILURE);
  }
  // The structure's handles change only after both blocks are written.
  pd->hDevMode = modeBlock;
  pd->hDevNames = namesBlock;
  if (dc) pd->hDC = dc;
  // A shown dialog returns at least one copy; the silent default query leaves nCopies as it was.
  if (!returnDefault) pd->nCopies = devModeCopies ? 1 : std::max<WORD>(pd->nCopies, 1);
  lastError = 0;
  return TRUE;
}

// The code left by the last PrintDlgW call.
extern "C" DWORD WINAPI CommDlgExtendedError(void) { return lastError; }
