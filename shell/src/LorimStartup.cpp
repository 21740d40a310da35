// The engines' process start and stop, the global callback and the message
// filter of the text controls.
#include "shell/LorimStartup.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/MessageBoxes.h"
#include "base/PluginDirectories.h"
#include "base/PluginMemory.h"
#include "equation/EquationDraw.h"
#include "equation/EquationEngine.h"
#include "equation/EquationTree.h"
#include "model/MFormattedText.h"
#include "model/MMemoryHolder.h"
#include "model/TextSource.h"
#include "richtext/objects/LorimObjects.h"
#include "shell/PluginHostWindow.h"
#include "textservices/FieldDrawing.h"
#include "textservices/FieldHooks.h"
#include "toolkit/Resources.h"
#include "toolkit/Toolkit.h"
#include "win32/CommDlg.h"
#include "win32/WinBase.h"
#include "win32/WinGdi.h"
#include "win32/WinUser.h"

namespace npoveq::shell {
namespace {

// Start-up runs only while this is false; it turns true once the text engine starts, even if the
// equation engine then fails.
bool textEngineStarted = false;
bool equationEngineStarted = false;
// Read by LorimEventFilter; SuspendLorimEvents and ResumeLorimEvents switch it.
bool eventForwarding = true;
// The printer's device mode, freed by DropPrinter together with the printer DC.
HGLOBAL printerDevMode = nullptr;

// Message numbers handled by global_callback beside the engine's LMN_ notifications.
constexpr int16_t kRefConQuery = 5154;
constexpr int16_t kDrawPlacedPicture = 13830;

/// The formatted text a document's ref-con stands for, held for the call;
/// empty for none.
model::CArxCountedRef<model::MFormattedText> RefConText(lm_ref doc) {
  return model::CArxCountedRef<model::MFormattedText>(model::FormattedTextFromRefCon(eqGetGlobalRefCon(doc)));
}

// The engine's memory manager asks the plug-in's memory layer first.
int16_t PurgeThroughMemoryLayer(int32_t wanted) {
  // A zero or negative request is passed on as 0. The answer is 1 when the memory layer recovered
  // memory, else 0.
  return RecoverMemory(wanted > 0 ? static_cast<std::size_t>(wanted) : 0) ? 1 : 0;
}

void ReadScreenResolution() {
  HDC screen = GetDC(nullptr);
  SetScreenResolution({static_cast<int16_t>(GetDeviceCaps(screen, LOGPIXELSX)),
                       static_cast<int16_t>(GetDeviceCaps(screen, LOGPIXELSY))});
  ReleaseDC(nullptr, screen);
}

// Checks each handle before freeing it and nulls both afterwards, so it can run when nothing is
// held.
void DropPrinter() {
  if (HDC printer = PrinterDC()) DeleteDC(printer);
  if (printerDevMode) GlobalFree(printerDevMode);
  SetPrinterDC(nullptr);
  printerDevMode = nullptr;
}

// The default printer, asked for without a dialog; none leaves PrinterDC
// null and says nothing.
void MakePrinterDC() {
  // Any earlier printer is dropped first, so its handles are never left behind.
  DropPrinter();
  PRINTDLGW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.Flags = PD_RETURNDEFAULT | PD_RETURNDC;
  if (!PrintDlgW(&dialog)) return;
  SetPrinterDC(dialog.hDC);
  printerDevMode = dialog.hDevMode;
  // Only the DC and the device mode are kept; the device names are freed at once.
  if (dialog.hDevNames) GlobalFree(dialog.hDevNames);
}

// Starts the equation engine from the data text; false without one.
bool StartEquationEngine() {
  std::unique_ptr<model::TextSource> source = model::OpenEqDataFile("eqfonts.win");
  if (!source) {
    LogMessage(
        "npoveqplugin: the equation engine cannot start: no \"eqfonts.win\" beside the plug-in and no"
        " resource \"eqdata\"\n");
    return false;
  }
  UnicodeString text;
  source->ReadAll(text);
  // The data text is read whole and its source closed before the engine starts from it.
  source.reset();
  lm_globals* engine = GetLorimGlobalsPtr();
  if (!InitEQLibs(reinterpret_cast<const uint16_t*>(text.Utf16()), GetEQGlobalsPtr(), engine->mem_globals,
                  engine)) {
    return false;
  }
  equationEngineStarted = true;
  // Once the equation engine is up, these handlers are removed from the text engine.
  for (int16_t key :
       {LM_SELECTIONS_KEY, LM_EXCLUDE_AREA_KEY, LM_PAGE_AREA_KEY, LM_VIS_AREA_KEY, LM_BLOCK_LINES_KEY}) {
    lmRemoveHandler(engine, key);
  }
  MakePrinterDC();
  return true;
}

}  // namespace

// Starts both engines once per process, but installs the message filter on every call. A failed
// start returns false.
bool LorimInit(lm_global_callback callback) {
  bool result = true;
  const bool completed = toolkit::RunProtected("EMBDEVNT LorimInit", [&] {
    if (!textEngineStarted) {
      ReadScreenResolution();
      static const char16_t kDefaultFont[] = u"Palatino Linotype";
      if (!InitLorimLibs(toolkit::ModuleInstance(), reinterpret_cast<const uint16_t*>(kDefaultFont),
                         nullptr)) {
        result = false;
        return;
      }
      textEngineStarted = true;
      SetGlobalCallback(callback);
      GetLorimGlobalsPtr()->mem_globals->free_memory_proc = PurgeThroughMemoryLayer;
      model::SetEngineMemoryGlobals(GetLorimGlobalsPtr()->mem_globals);
      equation::InstallFieldHooks();
      if (!StartEquationEngine()) {
        result = false;
        return;
      }
    }
    InstallLorimEventFilter();
  });
  // When the protected run did not complete, any printer made is dropped and the call still
  // reports success.
  if (!completed) {
    DropPrinter();
    return true;
  }
  return result;
}

// The equation engine closes before the text engine, and each flag is cleared so a later LorimInit
// starts afresh.
void LorimShutdown() {
  if (equationEngineStarted) {
    CloseEQLibs(GetEQGlobalsPtr());
    equationEngineStarted = false;
  }
  if (textEngineStarted) {
    model::SetEngineMemoryGlobals(nullptr);
    CloseLorimLibs();
    textEngineStarted = false;
    DropPrinter();
  }
}

// Every message is answered with 0; unknown messages are ignored.
intptr_t global_callback(lm_ref doc, int16_t message, uint16_t, intptr_t lParam) {
  switch (message) {
    case kRefConQuery:
      // lParam points at the caller's intptr_t, which receives the document's ref-con.
      if (lParam) *reinterpret_cast<intptr_t*>(lParam) = eqGetGlobalRefCon(doc);
      break;
    case kDrawPlacedPicture:
      equation::DrawFieldTemplate(reinterpret_cast<eq_object_rec*>(lParam), CurrentDisplay(),
                                  RefConText(doc));
      break;
    case LMN_CHANGE:
      // The text is held while it is told, as a counted reference holds it.
      if (model::MFormattedText* text = model::FormattedTextFromRefCon(eqGetGlobalRefCon(doc))) {
        model::CArxCountedRef<model::MFormattedText> held(text);
        held->MarkChanged();
      }
      break;
    case LMN_SUBSETDRAW: {
      auto* record = reinterpret_cast<eq_object_rec*>(lParam);
      // A record without a template code is left untouched.
      if (!record || record->subref.template_code == 0) break;
      record->subref.flags = 0;
      record->subref.text_length = 1;
      const int16_t code = record->subref.template_code;
      // These three codes are drawn as field templates, and every other code by the equation
      // engine.
      if (code == -60 || code == -61 || code == -62) {
        equation::DrawFieldTemplate(record, CurrentDisplay(), RefConText(doc));
        break;
      }
      // The subset's style-sheet key is passed on as the rectangle to draw into.
      eqDrawTemplate(record, reinterpret_cast<const rectangle*>(record->subref.style_sheet_key));
      break;
    }
    case LMN_SUBSETMEASURE:
      // The ref-con stands for the document's formatted text; the measuring
      // hands it to the model's hooks as it is.
      MeasureFieldTemplate(reinterpret_cast<eq_object_rec*>(lParam), CurrentDisplay(),
                           eqGetGlobalRefCon(doc));
      break;
    default:
      break;
  }
  return 0;
}

// Returns true only when the engine took the message, and never while forwarding is suspended.
bool LorimEventFilter(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!eventForwarding) return false;
  // The plug-in window's own procedure offered its messages already.
  if (GetPropW(window, kInstanceProperty) != nullptr) return false;
  return IsLorimEvent(window, message, wParam, lParam) != 0;
}

void InstallLorimEventFilter() { toolkit::SetMessageFilter(LorimEventFilter); }

void SuspendLorimEvents() { eventForwarding = false; }

void ResumeLorimEvents() { eventForwarding = true; }

bool TextEngineStarted() { return textEngineStarted; }

bool EquationEngineStarted() { return equationEngineStarted; }

}  // namespace npoveq::shell
