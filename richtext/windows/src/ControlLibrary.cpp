// The control library's start-up and globals, the control instances and the
// owner notifications: the one process-wide start of the engine that every
// text control rests on, and how a control tells its owner what happens in
// it.
#include <cstring>
#include <string>

#include "ControlInt.h"
#include "SelectInt.h"
#include "richtext/windows/ControlObjects.h"
#include "richtext/windows/LorimControl.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

constexpr UINT kClassStyle = CS_GLOBALCLASS | CS_PARENTDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
constexpr int kWindowBytes = 4;
constexpr WORD kEnChange = 0x0300;

EquationSeam equationSeam;

void RegisterLorimClass(HINSTANCE instance, HBRUSH background) {
  WNDCLASSW windowClass{};
  windowClass.style = kClassStyle;
  windowClass.lpfnWndProc = LorimClassProc;
  windowClass.cbWndExtra = kWindowBytes;
  windowClass.hInstance = instance;
  windowClass.hbrBackground = background ? background : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszClassName = u"lorim";
  // A class left registered by an earlier start answers "already
  // registered", which is as good.
  RegisterClassW(&windowClass);
}

// The library is started again when only the font name is asked for; the
// engine and the window system are set up by the first start alone.
void StartEngine(ControlLibrary& library) {
  bool memoryStarted = false;
  try {
    lmMemStartup(&library.memory, 0);
    memoryStarted = true;
    lmInit(&library.globals, &library.memory);
    const ControlObjectsOps& objects = InstalledControlObjects();
    if (objects.subsetMeasure) {
      library.globals.hooks.slot[LM_HOOK_SUBSET_MEASURE] = objects.subsetMeasure;
    }
    if (objects.subsetDraw) {
      library.globals.hooks.slot[LM_HOOK_SUBSET_DRAW] = objects.subsetDraw;
    }
  } catch (...) {
    if (memoryStarted) {
      lmMemShutdown(&library.memory);
    }
    throw;
  }
}

void SetUpControlLayer(ControlLibrary& library, HINSTANCE instance, HBRUSH background) {
  InstallControlHooks(&library.globals);
  if (auto install = InstalledControlObjects().installControlKey) {
    install(&library.globals);
  }
  RegisterLorimClass(instance, background);
  library.arrowCursor = LoadCursorW(nullptr, IDC_ARROW);
  library.ibeamCursor = LoadCursorW(nullptr, IDC_IBEAM);
  // Registered once per process: the id outlives a full stop.
  if (library.clipboardFormat == 0) {
    library.clipboardFormat = RegisterClipboardFormatW(u"LORIM");
  }
  if (equationSeam.clearGlobals) {
    equationSeam.clearGlobals();
  }
}

}  // namespace

ControlLibrary& Library() {
  static ControlLibrary library;
  return library;
}

void InstallEquationSeam(const EquationSeam* seam) { equationSeam = seam ? *seam : EquationSeam{}; }

const EquationSeam& InstalledEquationSeam() { return equationSeam; }

lm_control_inst* NewControlInstance(lmm_globals* memory, lm_ref doc) {
  memory_ref self = lmAllocateNewRef(memory, sizeof(lm_control_inst), 1, 0, 1);
  // Locked for the instance's whole life (control note 2).
  auto* instance = static_cast<lm_control_inst*>(UseMemory(self));
  instance->self = self;
  instance->doc = doc;
  instance->kept_scroll_mode = 9;
  instance->scroll_mode = 9;
  instance->edit_mode = 1;
  instance->kept_edit_mode = 1;
  return instance;
}

void DisposeControlInstance(lm_control_inst* instance) {
  if (instance->owner && instance->owner->instance == instance) {
    instance->owner->instance = nullptr;
  }
  dispose_control_undo(instance);
  DisposeNonNilMemory(instance->user_data);
  DisposeMemory(instance->self);
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

int32_t InitLorimLibs(HINSTANCE instance, const uint16_t* font_name, HBRUSH background) noexcept {
  ControlLibrary& library = Library();
  try {
    const bool first = library.startCount == 0;
    if (first) {
      StartEngine(library);
    }
    if (font_name) {
      library.globals.default_font = font_info{};
      copy_font_name(font_name, library.globals.default_font.name);
    }
    if (first) {
      SetUpControlLayer(library, instance, background);
    }
    ++library.startCount;
  } catch (const std::exception& failure) {
    // Start-up reports nothing to its caller; a start that failed leaves
    // the count as it was, so the next start tries again.
    Log(std::string("control library: start failed: ") + failure.what());
  } catch (...) {
    Log("control library: start failed with an engine failure");
  }
  return 1;
}

int32_t CloseLorimLibs(void) noexcept {
  ControlLibrary& library = Library();
  if (library.startCount <= 0) {
    return 0;
  }
  if (--library.startCount > 0) {
    return 0;
  }
  try {
    lmShutdown(&library.globals);
  } catch (...) {
    Log("control library: engine shutdown failed");
  }
  lmMemShutdown(&library.memory);
  // Every block of the memory globals is gone: the lists that lived in
  // them, and any control still made, are forgotten with them.
  library.controlList = 0;
  library.currentControl = nullptr;
  library.focusControl = nullptr;
  library.currentDirect = nullptr;
  library.tracking = 0;
  library.modifiers = 0;
  library.hostedDepth = 0;
  library.disposeLater.clear();
  return 0;
}

void GetLorimGlobals(lm_globals* destination) {
  if (destination) {
    std::memcpy(destination, &Library().globals, sizeof(lm_globals));
  }
}

void SetLorimGlobals(const lm_globals* source) {
  if (source) {
    std::memcpy(&Library().globals, source, sizeof(lm_globals));
  }
}

lm_globals* GetLorimGlobalsPtr(void) { return &Library().globals; }

memory_ref CreateMemoryRef(int16_t record_size, int16_t clear) {
  return lmAllocateNewRef(&Library().memory, static_cast<uint16_t>(record_size), 1, 0, clear);
}

void SetGlobalCallback(lm_global_callback callback) { Library().globalCallback = callback; }

intptr_t notify_control_owner(lm_control_inst* instance, int16_t code, intptr_t value1, intptr_t value2) {
  const uint32_t mask = instance ? instance->notify_mask : 0;
  if ((code == LMN_COPYSCRAP && !(mask & LMN_MASK_COPYSCRAP)) ||
      (code == LMN_PASTEREQUEST && !(mask & LMN_MASK_PASTEREQUEST))) {
    return 0;
  }
  const intptr_t value = value2 ? value2 : value1;
  lm_global_callback callback = Library().globalCallback;
  if (!instance) {
    return callback ? callback(0, code, 0, value) : 0;
  }
  if (!instance->notify_window) {
    return callback ? callback(instance->doc, code, instance->id, value) : 0;
  }
  lm_control_rec* owner = instance->owner;
  if (owner && owner->proc) {
    return owner->proc(owner, code, instance->id, value);
  }
  return 0;
}

intptr_t notify_change(lm_control_inst* instance) {
  if (!instance || !instance->notify_window) {
    return 0;
  }
  if (instance->notify_mask & LMN_MASK_CHANGE) {
    return notify_control_owner(instance, LMN_CHANGE, 0, 0);
  }
  return SendMessageW(instance->notify_window, WM_COMMAND, MAKEWPARAM(instance->id, kEnChange),
                      reinterpret_cast<LPARAM>(instance->owner));
}

void notify_height(lm_control_inst* instance) {
  if (!instance || !(instance->notify_mask & LMN_MASK_HEIGHT)) {
    return;
  }
  int32_t pending;
  {
    DocLock doc(instance->doc);
    // Pagination leaves the document's overflow state here while height
    // notices are asked for (second flag word 0x2000).
    pending = doc->values_g[LM_LAYOUT_OVERFLOW];
    doc->values_g[LM_LAYOUT_OVERFLOW] = 0;
  }
  if (pending) {
    notify_control_owner(instance, LMN_HEIGHT, pending, 0);
    return;
  }
  const int32_t height = lmTotalTextHeight(instance->doc, 0);
  if (height < instance->last_height) {
    notify_control_owner(instance, LMN_HEIGHT, static_cast<intptr_t>(height) - instance->last_height, 0);
  }
}

}  // extern "C"
