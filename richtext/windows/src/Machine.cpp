// The machine layer: the machine part of the engine globals, graf devices
// with their nested device-context fetching, the set-graf-device stack and
// measuring on a printer context.
#include "richtext/windows/LorimWindows.h"

#include <cstring>

#include "FontsInt.h"
#include "GdiCalls.h"
#include "WindowsProcs.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "win32/Windows.h"

namespace npoveq::richtext::windows {

namespace {

// Slot order matters: lmMachineInit copies all 14 entries into globals->ctl_chars, and TypeOf and
// lmCharInfoProc read that array by fixed index (paragraph break at 0, tab at 2, forward delete at
// 11 and so on).
constexpr uint16_t kControlChars[14] = {13, 10, 9, 31, 8, 12, 14, 28, 29, 30, 31, 127, 27, 0};
// Each of the 17 entries becomes a one-unit display entry in lmMachineInit, whose loop bound must
// stay equal to this table's size; lmMeasureProc and lmCharInfoProc read the entries by fixed
// index.
constexpr uint16_t kDisplayChars[17] = {45, 46, 182,  182,  8594, 32,   165, 165, 183,
                                        39, 34, 8216, 8217, 8220, 8221, 133, 131};
// Full 16-bit channels; lmMachineInit uses it for both the default background and the transparent
// colour.
constexpr lm_color kWhite = {0xFFFF, 0xFFFF, 0xFFFF, 0};

// Keeps the high byte of each 16-bit channel and packs red into the low byte, green above it and
// blue above that, then ORs in the device's colour flags. Example: red 0xFFFF, green 0x8000, blue
// 0 gives 0x000080FF before the flags.
COLORREF ToColorRef(const lm_color& color, uint32_t flags) {
  return (static_cast<COLORREF>(color.red >> 8) | (static_cast<COLORREF>(color.green >> 8) << 8) |
          (static_cast<COLORREF>(color.blue >> 8) << 16)) |
         flags;
}

// True only for the two metafile context types; a null context reads as type 0 and so is never
// counted as recording.
bool RecordsCalls(HDC dc) {
  const DWORD type = dc ? GetObjectType(dc) : 0;
  return type == OBJ_METADC || type == OBJ_ENHMETADC;
}

/// The standard init measures through the standard install: called again
/// on its own output it computes the same values and selects the same font,
/// unless a metafile records every call or the scale of one is in force.
bool StyleInitRepeatable(lorim_rec* doc, const style_info* style) {
  // An empty install slot counts as standard because InstallStyleFont falls back to lmInstallFont
  // when the slot is empty. The context test covers the drawing context, the printer context and
  // the context saved while measuring.
  const auto install = StyleProc<LM_STYLE_INSTALL_FONT>(style->procs);
  return StyleProc<LM_STYLE_INIT>(style->procs) == lmStyleInitProc &&
         (!install || install == lmInstallFont) && MetafileScale() == 1.0 && !RecordsCalls(doc->device.hdc) &&
         !RecordsCalls(doc->device.print_dc) && !RecordsCalls(doc->device.saved_dc);
}

// A zero ratio means no scaling. Without a context there is nothing to map, so the device is left
// as fetched.
void ApplyDeviceScaling(graf_device* device) {
  int32_t ratio = device->scale.ratio;
  if (!ratio || !device->hdc) {
    return;
  }
  // The high 16 bits are the numerator and the low 16 bits the denominator. Example: ratio
  // 0x00020001 gives numerator 2 and denominator 1, and the same pair goes to both axes.
  int numerator = static_cast<uint16_t>(static_cast<uint32_t>(ratio) >> 16);
  int denominator = static_cast<uint16_t>(ratio & 0xFFFF);
  gdi::ApplyScaling(device->hdc, denominator, denominator, numerator, numerator);
}

// Fills the engine's hook slots and the default style's proc slots with the Windows procs; the
// drawing and selection slots come from the two Set calls.
void SetWindowsStandardProcs(lm_globals* globals) {
  lm_proc* hooks = globals->hooks.slot;
  hooks[LM_HOOK_SCROLL_ADJUST] = HookSlot<LM_HOOK_SCROLL_ADJUST>(lmScrollAdjustProc);
  hooks[LM_HOOK_EXAMINE_CLICK] = HookSlot<LM_HOOK_EXAMINE_CLICK>(lmExamineClickProc);
  hooks[LM_HOOK_SET_GRAF_DEVICE] = HookSlot<LM_HOOK_SET_GRAF_DEVICE>(lmSetGrafDevice);
  hooks[LM_HOOK_BITMAP_MODIFY] = HookSlot<LM_HOOK_BITMAP_MODIFY>(lmBitmapModifyProc);
  hooks[LM_HOOK_INIT_FONT] = HookSlot<LM_HOOK_INIT_FONT>(lmInitFont);
  hooks[LM_HOOK_CHAR_CLASS] = HookSlot<LM_HOOK_CHAR_CLASS>(lmCharClassProc);
  hooks[LM_HOOK_INSERT_QUERY] = HookSlot<LM_HOOK_INSERT_QUERY>(lmInsertQuery);
  lm_proc* style = globals->default_style.procs.slot;
  style[LM_STYLE_INIT] = StyleSlot<LM_STYLE_INIT>(lmStyleInitProc);
  style[LM_STYLE_INSTALL_FONT] = StyleSlot<LM_STYLE_INSTALL_FONT>(lmInstallFont);
  style[LM_STYLE_MEASURE] = StyleSlot<LM_STYLE_MEASURE>(lmMeasureProc);
  style[LM_STYLE_CHAR_INFO] = StyleSlot<LM_STYLE_CHAR_INFO>(lmCharInfoProc);
  style[LM_STYLE_BYTES_TO_UNICODE] = StyleSlot<LM_STYLE_BYTES_TO_UNICODE>(lmBytesToUnicode);
  style[LM_STYLE_UNICODE_TO_BYTES] = StyleSlot<LM_STYLE_UNICODE_TO_BYTES>(lmUnicodeToBytes);
  SetDrawingProcs(globals);
  // The auto-scroll slot is written after SetDrawingProcs and SetSelectionProcs, so it ends up
  // holding lmAutoScrollProc whatever those calls put there.
  SetSelectionProcs(globals);
  // Scrolling: the standard auto-scroll hook.
  hooks[LM_HOOK_AUTO_SCROLL] = HookSlot<LM_HOOK_AUTO_SCROLL>(lmAutoScrollProc);
}

// Fails only for the default device when there is no focus window; a window or context handle
// always yields an initialised device.
bool InitDocumentDevice(lm_globals* globals, intptr_t device, graf_device* out) {
  if (device == LM_DEFAULT_DEVICE) {
    return lmInitDefaultDevice(globals, out) != nullptr;
  }
  // A window or a device context: the handle tables tell them apart.
  auto handle = reinterpret_cast<void*>(device);
  if (IsWindow(static_cast<HWND>(handle))) {
    lmInitDevice(globals, static_cast<HWND>(handle), nullptr, out);
  } else {
    lmInitDevice(globals, nullptr, static_cast<HDC>(handle), out);
  }
  return true;
}

// Passes the document's own device and no background, so the hook keeps the device's current
// background unless the document's page-colour attribute is set.
void CallSetGrafDevice(lorim_rec* doc, int16_t verb) {
  auto hook = Hook<LM_HOOK_SET_GRAF_DEVICE>(doc->hooks);
  if (hook) {
    hook(doc, verb, &doc->device, nullptr);
  }
}

}  // namespace

EngineFileProcs OSFileProcs();

// Builds the table of machine entry points on the stack and hands it to InstallMachineLayer in one
// call.
void InstallWindowsLayer() {
  MachineLayer layer;
  layer.machineInit = lmMachineInit;
  layer.machineShutdown = lmMachineShutdown;
  layer.setStandardProcs = SetWindowsStandardProcs;
  layer.standardReadProc = lmStandardReadProc;
  layer.standardWriteProc = lmStandardWriteProc;
  layer.files = OSFileProcs();
  layer.initDocumentDevice = InitDocumentDevice;
  layer.closeDevice = lmCloseDevice;
  layer.scaleGrafDevice = lmScaleGrafDevice;
  layer.systemDirection = lmSystemDirection;
  layer.makeStyleFont = get_windows_font_object;
  layer.styleInitRepeatable = StyleInitRepeatable;
  InstallMachineLayer(&layer);
}

// Does nothing without a printer context. Each call raises use_count, so lmGetPlatformDevice never
// refetches while measuring and returns the printer context. Only the outermost call swaps hdc and
// maps the printer context from the document resolution's two halves to the printer's dpi.
void BeginMeasuring(graf_device* device, uint32_t resolution) {
  if (!device->print_dc) {
    return;
  }
  ++device->use_count;
  if (++device->measure_nesting == 1) {
    device->saved_dc = device->hdc;
    device->hdc = device->print_dc;
    gdi::ApplyScaling(device->print_dc, static_cast<int>(resolution >> 16),
                      static_cast<int>(resolution & 0xFFFF), gdi::Dpi(device->print_dc, /*horizontal=*/true),
                      gdi::Dpi(device->print_dc, /*horizontal=*/false));
  }
}

// Ignores a call with no open measuring level, so an extra End cannot unbalance the nesting.
// use_count is never taken below zero. Only the outermost End puts the saved context back and
// returns the printer context to plain mapping.
void EndMeasuring(graf_device* device) {
  if (!device->print_dc || device->measure_nesting <= 0) {
    return;
  }
  if (device->use_count > 0) {
    --device->use_count;
  }
  if (--device->measure_nesting == 0) {
    device->hdc = device->saved_dc;
    device->saved_dc = nullptr;
    gdi::PlainMapping(device->print_dc);
  }
}

}  // namespace npoveq::richtext::windows

using namespace npoveq::richtext;
using namespace npoveq::richtext::windows;

extern "C" {

void lmMachineInit(lm_globals* globals) {
  lmm_globals* memory = globals->mem_globals;
  globals->max_offscreen = 128000;
  globals->max_block_chars = 4096;
  globals->min_line_width = 16;
  globals->default_tab = 24;
  // Copies the whole table, so ctl_chars must hold at least 14 entries.
  std::memcpy(globals->ctl_chars, kControlChars, sizeof kControlChars);
  globals->substitute_bk = lm_color{0xC000, 0xC000, 0, 0};

  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = 276;
  GetVersionExW(&version);
  // A platform id of 0 gives kind 2 and any other id gives 1; lmMeasureText sends kinds 0 and 2 to
  // the 16-bit path and kind 1 to the 32-bit path.
  globals->platform_kind = version.dwPlatformId == 0 ? 2 : 1;

  for (int i = 0; i < 17; ++i) {
    globals->display_chars[i] = lm_display_char{1, {kDisplayChars[i], 0, 0}};
  }
  globals->bullet = lm_display_char{1, {8226, 0, 0}};

  globals->screen_dc = gdi::CreateDisplayDC();
  lmInitDefaultFont(globals, &globals->default_font);
  lmInitDefaultStyle(globals, &globals->default_style, &globals->default_font);
  lmInitDefaultPar(globals, &globals->default_par);
  globals->default_bk = kWhite;
  globals->transparent = kWhite;
  // Five points in screen pixels: at 96 dpi, MulDiv(5, 96, 72) rounds 6.67 up to 7.
  globals->bullet_indent = MulDiv(5, gdi::Dpi(globals->screen_dc, /*horizontal=*/true), 72);

  // The allocations run under the engine's failure handler. On any failure, lmMachineShutdown
  // releases what was already set up before the error is raised again as lack of memory. That is
  // why shutdown checks font_cache before walking it.
  Protected(
      memory,
      [&] {
        globals->os_version = GetVersion();
        globals->machine_flag = 1;
        globals->font_cache = lmAllocateNewRef(memory, sizeof(FontCacheRecord), 0, 4, 0);
        globals->width_buffer = lmAllocateNewRef(memory, 4, 0, 128, 0);
        // With neither window nor context, the offscreen device takes its resolution from the
        // desktop dpi.
        lmInitDevice(globals, nullptr, nullptr, &globals->offscreen_device);
      },
      [&](const EngineFailure&) {
        // Whatever the failure was, start-up reports it as lack of memory.
        lmMachineShutdown(globals);
        Raise(memory, LM_ERR_NO_MEMORY, 0);
      });

  globals->offscreen_state = 0;
  globals->offscreen_shape = lmRectToShape(memory, nullptr);
}

// Each cached font object and its ranges record are released before the cache block itself. The
// nonzero check on font_cache lets this run after a start-up that failed before the cache was
// allocated.
void lmMachineShutdown(lm_globals* globals) {
  gdi::DeleteDisplayDC(globals->screen_dc);
  globals->screen_dc = nullptr;
  if (globals->font_cache) {
    {
      MemoryLock lock(globals->font_cache);
      for (int32_t i = 0; i < GetMemorySize(globals->font_cache); ++i) {
        FontCacheRecord& record = lock.As<FontCacheRecord>()[i];
        gdi::DeleteGdiObject(record.font);
        DisposeNonNilMemory(record.ranges);
      }
    }
    DisposeMemory(globals->font_cache);
    globals->font_cache = 0;
  }
  lmCloseDevice(globals, &globals->offscreen_device);
  DisposeNonNilMemory(globals->offscreen_shape);
  DisposeNonNilMemory(globals->width_buffer);
  DisposeNonNilMemory(globals->machine_list);
  globals->offscreen_shape = 0;
  globals->width_buffer = 0;
  globals->machine_list = 0;
}

// Puts the same dpi in both halves of the offscreen device's resolution. Example: 300 (0x12C)
// gives 0x012C012C.
void lmSetDeviceRes(lm_globals* globals, int16_t dpi) {
  uint32_t value = static_cast<uint16_t>(dpi);
  globals->offscreen_device.resolution = value | (value << 16);
}

// The memset leaves every field not set here zero or null, including palette, scale,
// measure_nesting and the saved font and palette. A given context starts with use_count 1, so a
// later release never counts down to zero and never gives it back.
graf_device* lmInitDevice(lm_globals* globals, HWND window, HDC dc, graf_device* device) {
  std::memset(device, 0, sizeof *device);
  device->screen_dc = globals->screen_dc;
  device->window = window;
  device->hdc = dc;
  if (dc) {
    device->use_count = 1;  // handed out unchanged and never released
  }
  // Holds the lm_device_state records that lmSetGrafDevice pushes and pops.
  device->device_state_stack = lmAllocateNewRef(globals->mem_globals, sizeof(lm_device_state), 0, 4, 0);
  SetMemoryPurge(device->device_state_stack, 255, 0);
  device->bk_color = globals->default_bk;
  // Fetching and then releasing reads the real context's dpi. For a window, use_count goes 0, 1,
  // 0, so its context is given back at once. The horizontal dpi goes in the low half and the
  // vertical in the high half.
  if (window || dc) {
    HDC fetched = lmGetPlatformDevice(device);
    uint32_t horizontal = static_cast<uint16_t>(gdi::Dpi(fetched, /*horizontal=*/true));
    uint32_t vertical = static_cast<uint16_t>(gdi::Dpi(fetched, /*horizontal=*/false));
    lmReleasePlatformDevice(device);
    device->resolution = horizontal | (vertical << 16);
  } else {
    uint32_t dpi = static_cast<uint16_t>(gdi::DesktopDpi());
    device->resolution = dpi | (dpi << 16);
  }
  device->clip_region = gdi::EmptyRegion();
  device->clip_changed = -1;
  return device;
}

// Returns nullptr and leaves the device untouched when no window has the focus.
graf_device* lmInitDefaultDevice(lm_globals* globals, graf_device* device) {
  HWND focus = gdi::FocusWindow();
  if (!focus) {
    return nullptr;
  }
  return lmInitDevice(globals, focus, nullptr, device);
}

// Frees only the state stack and the two regions; the window, hdc and screen context are left as
// they are.
void lmCloseDevice(lm_globals*, graf_device* device) {
  DisposeNonNilMemory(device->device_state_stack);
  device->device_state_stack = 0;
  gdi::DeleteGdiObject(device->clip_region);
  gdi::DeleteGdiObject(device->update_region);
  device->clip_region = nullptr;
  device->update_region = nullptr;
}

// Only a fetch at use_count 0 gets a context: the window's own, or screen_dc when there is no
// window. That fetch selects the palette, sets the colour flags ToColorRef adds, and applies the
// device scaling. Nested calls just count up and return the same hdc, for example 0 to 1 fetches
// and 1 to 2 reuses.
HDC lmGetPlatformDevice(graf_device* device) {
  if (device->use_count == 0) {
    device->hdc = device->window ? gdi::FetchDC(device->window) : device->screen_dc;
    if (device->palette && device->hdc) {
      device->saved_palette = gdi::SelectAndRealizePalette(device->hdc, device->palette);
      device->color_flags = 0x02000000;
    } else {
      device->color_flags = 0;
    }
    ApplyDeviceScaling(device);
  }
  ++device->use_count;
  return device->hdc;
}

// Counts down. Only when the count reaches zero on a window device are the saved font and palette
// selected back and the context returned. For a device without a window, hdc keeps screen_dc or
// the given context.
void lmReleasePlatformDevice(graf_device* device) {
  if (device->use_count <= 0) {
    return;  // unbalanced release: nothing is held
  }
  if (--device->use_count > 0 || !device->window) {
    return;
  }
  if (device->hdc) {
    if (device->saved_font) {
      gdi::SelectBack(device->hdc, device->saved_font);
    }
    if (device->saved_palette) {
      gdi::SelectAndRealizePalette(device->hdc, device->saved_palette);
    }
    gdi::GiveBackDC(device->window, device->hdc);
  }
  device->saved_font = nullptr;
  device->saved_palette = nullptr;
}

// Calls the background-image hook only when the document has an image, the hook slot is filled and
// both image state fields are zero. The device, verb, rectangle and last argument are ignored.
void lmBitmapModifyProc(lorim_rec* doc, graf_device*, int16_t, rectangle*, co_ordinate* origin, intptr_t) {
  if (!doc || !doc->bk_image) {
    return;
  }
  auto hook = reinterpret_cast<lm_bk_image_proc>(doc->hooks.slot[LM_HOOK_BK_IMAGE]);
  if (!hook) {
    return;
  }
  MemoryLock lock(doc->bk_image);
  lm_bk_image* image = lock.As<lm_bk_image>();
  if (image->state == 0 && image->state_2 == 0) {
    hook(doc, image, doc->device.hdc, 0, 0, 0, origin);
  }
}

// Verb 0 pushes; any other verb pops. A push records the previous current device, makes this
// device current, fetches the context (one use), then stores its clip box and saved DC state in
// the new top record. A pop restores those and releases the context, so each push needs exactly
// one pop.
void lmSetGrafDevice(lorim_rec* doc, int16_t verb, graf_device* device, const lm_color* background) {
  // Without a document there are no globals to keep the current device in:
  // the device is still prepared and released, and stacks its own state.
  lm_globals* globals = doc ? DocumentGlobals(doc) : nullptr;
  memory_ref stack = device->device_state_stack;
  if (verb == 0) {
    auto* state = static_cast<lm_device_state*>(AppendMemory(stack, 1, 1));
    state->previous = globals ? globals->current_device : nullptr;
    UnuseMemory(stack);
    if (globals) {
      globals->current_device = device;
    }
    HDC dc = lmGetPlatformDevice(device);
    {
      MemoryLock lock(stack);
      lm_device_state& top = lock.As<lm_device_state>()[GetMemorySize(stack) - 1];
      top.clip_box = gdi::ClipBox(dc);
      top.saved_dc = dc ? gdi::Save(dc) : 0;
    }
    // When the document's info attributes have this bit set, the page colour replaces any
    // background passed in.
    if (doc && (doc->info.attributes & 0x10000000)) {
      device->bk_color = doc->page_color;
    } else if (background && !lmEqualColor(background, &device->bk_color)) {
      device->bk_color = *background;
    }
    if (dc) {
      gdi::SetBackground(dc, ToColorRef(device->bk_color, device->color_flags));
    }
    return;
  }
  // A pop on an empty stack returns before releasing, so unmatched pops leave use_count alone.
  int32_t depth = GetMemorySize(stack);
  if (depth == 0) {
    return;  // nothing to restore
  }
  lm_device_state top;
  GetMemoryRecord(stack, depth - 1, &top);
  if (globals) {
    globals->current_device = top.previous;
  }
  if (top.saved_dc && device->hdc) {
    gdi::Restore(device->hdc, top.saved_dc);
  }
  lmReleasePlatformDevice(device);
  SetMemorySize(stack, depth - 1);
}

uint32_t lmDeviceResolution(const graf_device* device) { return device->resolution; }

// Raising use_count makes nested lmGetPlatformDevice calls return the given context instead of
// fetching. Pass the returned previous context to lmReleaseDrawingDevice to undo this.
HDC lmSetDrawingDevice(lorim_rec* doc, HDC dc) {
  graf_device& device = doc->device;
  HDC previous = device.hdc;
  device.hdc = dc;
  ++device.use_count;
  return previous;
}

// Makes the device look unfetched and windowless with screen_dc set to the given context.
// lmGetPlatformDevice then takes that context, selects the palette and applies the given scaling,
// or none when scaling is null.
HDC lmSetScaledDrawingDevice(lorim_rec* doc, HDC dc, const scale_rec* scaling) {
  graf_device& device = doc->device;
  HDC previous = device.hdc;
  int32_t useCount = device.use_count;
  HDC screen = device.screen_dc;
  HWND window = device.window;
  scale_rec scale = device.scale;
  // With no window and no nesting the fetch takes screen_dc: the given
  // context, prepared with the given scaling.
  device.hdc = nullptr;
  device.window = nullptr;
  device.screen_dc = dc;
  device.scale = scaling ? *scaling : scale_rec{};
  device.use_count = 0;
  device.measure_nesting = 0;
  lmGetPlatformDevice(&device);
  // The count becomes the caller's count plus one, matching lmSetDrawingDevice, rather than the 1
  // the fetch left. hdc keeps the given context, and the device's own scale comes back for later
  // fetches.
  device.use_count = useCount + 1;
  device.scale = scale;
  device.window = window;
  device.screen_dc = screen;
  return previous;
}

// Puts back the context returned by the matching Set call and counts down without going below
// zero; no context is given back here.
void lmReleaseDrawingDevice(lorim_rec* doc, HDC dc) {
  graf_device& device = doc->device;
  device.hdc = dc;
  if (device.use_count > 0) {
    --device.use_count;
  }
}

// Measuring starts before the hook runs, so the push sees the printer context as hdc. Unset runs
// in reverse, popping before the saved context is restored.
void lmSetMeasureDevice(lorim_rec* doc) {
  BeginMeasuring(&doc->device, doc->resolution);
  CallSetGrafDevice(doc, 0);
}

void lmUnsetMeasureDevice(lorim_rec* doc) {
  CallSetGrafDevice(doc, 1);
  EndMeasuring(&doc->device);
}

// The doc's scale ratio is cleared once it moves to the device, so it is not applied twice. The
// device applies it on its next fetch at use_count 0.
void lmScaleGrafDevice(lorim_rec* doc) {
  // From here on the device mapping does the scaling.
  doc->device.scale.origin = doc->scale.origin;
  doc->device.scale.ratio = doc->given_scale;
  doc->scale.ratio = 0;
}

// The record count is the handle's byte size divided by the record size, and a size of zero or
// less counts as 1. Trailing partial bytes are dropped: 10 bytes of 4-byte records give 2 records
// and 8 copied bytes. Counts whose bytes would pass the int32 range raise lack of memory. Data is
// copied only when the lock succeeds.
memory_ref HandleToMemory(lmm_globals* globals, HGLOBAL handle, int16_t record_size) {
  SIZE_T bytes = GlobalSize(handle);
  int32_t size = record_size > 0 ? record_size : 1;
  int64_t count = static_cast<int64_t>(bytes) / size;
  if (count > 0x7FFFFFFF / size) {
    Raise(globals, LM_ERR_NO_MEMORY, 0);
  }
  memory_ref ref = lmAllocateNewRef(globals, static_cast<uint16_t>(size), static_cast<int32_t>(count), 0, 0);
  if (count > 0) {
    void* source = GlobalLock(handle);
    if (source) {
      std::memcpy(UseMemory(ref), source, static_cast<size_t>(count * size));
      UnuseMemory(ref);
      GlobalUnlock(handle);
    }
  }
  return ref;
}

// Returns a movable global block of the record's byte size, which the caller then owns; nullptr if
// the allocation fails. An empty record gives an empty block that is never locked.
HGLOBAL MemoryToHandle(memory_ref ref) {
  int32_t bytes = GetByteSize(ref);
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(bytes));
  if (!handle) {
    return nullptr;
  }
  if (bytes > 0) {
    void* target = GlobalLock(handle);
    MemoryLock lock(ref);
    std::memcpy(target, lock.As<void>(), static_cast<size_t>(bytes));
    GlobalUnlock(handle);
  }
  return handle;
}

void lmScrollAdjustProc(void*, void*, void*, void*) {}

}  // extern "C"
