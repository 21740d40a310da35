// The machine part of the globals, graf devices and their contexts.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "GdiCalls.h"
#include "faultsim/FaultSim.h"
#include "richtext/core/Engine.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::windows {
namespace {

// Tests the Windows machine layer of the rich text engine: how it fills the globals, and how graf
// devices lend out device contexts. Tests run on EngineFixture with only the Windows layer
// installed. Devices are made by lmInitDevice from either a window or a given context. Tests then
// use them through matched calls: lmGetPlatformDevice/lmReleasePlatformDevice, lmSetGrafDevice
// with verb 0 to push and verb 1 to pop, and BeginMeasuring/EndMeasuring or
// lmSetMeasureDevice/lmUnsetMeasureDevice to swap in a print context. Tests that make a device
// close it with lmCloseDevice, and counts of outstanding window contexts from the test layer check
// that every fetch is given back. Memory-handle round trips, resolution packing and
// shape-to-region conversion are covered too.
class MachineTest : public richtext::testing::EngineFixture {
 protected:
  void InstallLayers() override { InstallWindowsLayer(); }
  // The engine is torn down before the win32 test layer is reset, so engine teardown still runs
  // against the installed layer.
  void TearDown() override {
    EngineFixture::TearDown();
    win32::testing::ResetLayer();
  }
};

// The window and viewport extents of a context's mapping.
std::pair<SIZE, SIZE> Extents(HDC dc) {
  // Both sizes start zeroed, so a failed query reads as a zero extent rather than indeterminate
  // values.
  SIZE window{};
  SIZE viewport{};
  GetWindowExtEx(dc, &window);
  GetViewportExtEx(dc, &viewport);
  return {window, viewport};
}

TEST_F(MachineTest, MachineInitFillsTheGlobals) {
  EXPECT_EQ(globals->max_offscreen, 128000);
  EXPECT_EQ(globals->max_block_chars, 4096);
  EXPECT_EQ(globals->min_line_width, 16);
  EXPECT_EQ(globals->default_tab, 24);
  // Only the first 14 entries are compared; the expected list ends in 0.
  EXPECT_EQ(std::vector<uint16_t>(globals->ctl_chars, globals->ctl_chars + 14),
            (std::vector<uint16_t>{13, 10, 9, 31, 8, 12, 14, 28, 29, 30, 31, 127, 27, 0}));
  std::vector<uint16_t> display;
  // The loop walks the whole display_chars array, so the 17 expected values also fix its length,
  // and every entry must hold exactly one character.
  for (const lm_display_char& entry : globals->display_chars) {
    EXPECT_EQ(entry.count, 1);
    display.push_back(entry.chars[0]);
  }
  EXPECT_EQ(display, (std::vector<uint16_t>{45, 46, 182, 182, 8594, 32, 165, 165, 183, 39, 34, 8216, 8217,
                                            8220, 8221, 133, 131}));
  EXPECT_EQ(globals->bullet.chars[0], 8226);
  EXPECT_EQ(globals->default_bk.red, 0xFFFF);
  EXPECT_EQ(globals->transparent.blue, 0xFFFF);
  EXPECT_EQ(globals->substitute_bk.red, 0xC000);
  EXPECT_EQ(globals->substitute_bk.green, 0xC000);
  EXPECT_EQ(globals->substitute_bk.blue, 0);
  EXPECT_EQ(globals->machine_flag, 1);
  EXPECT_EQ(globals->platform_kind, 1);
  EXPECT_EQ(globals->os_version, GetVersion());
  EXPECT_EQ(globals->default_style.point_size, 0xA0000);
  EXPECT_EQ(globals->default_par.tab_spacing, 24);
  EXPECT_EQ(GetMemoryExtendSize(globals->font_cache), 4);
  EXPECT_EQ(GetMemoryExtendSize(globals->width_buffer), 128);
  EXPECT_EQ(GetMemoryRecSize(globals->width_buffer), 4);
  EXPECT_NE(globals->offscreen_device.device_state_stack, 0u);
  EXPECT_EQ(globals->offscreen_device.clip_changed, -1);
  EXPECT_EQ(globals->offscreen_state, 0);
  EXPECT_NE(globals->offscreen_shape, 0u);
  ASSERT_NE(globals->screen_dc, nullptr);
  int dpi = GetDeviceCaps(globals->screen_dc, LOGPIXELSX);
  // The indent is 5 points converted to screen pixels with MulDiv rounding: at 96 dpi, 5*96/72 =
  // 6.67, which gives 7.
  EXPECT_EQ(globals->bullet_indent, MulDiv(5, dpi, 72));
  // The resolution packs the same dpi into both 16-bit halves, e.g. 96 gives 0x00600060.
  EXPECT_EQ(globals->offscreen_device.resolution, static_cast<uint32_t>(dpi | (dpi << 16)));
  // The layer's defaults are in the tables.
  EXPECT_EQ(globals->hooks.slot[LM_HOOK_SET_GRAF_DEVICE], reinterpret_cast<lm_proc>(lmSetGrafDevice));
  EXPECT_EQ(globals->default_style.procs.slot[LM_STYLE_BYTES_TO_UNICODE],
            reinterpret_cast<lm_proc>(lmBytesToUnicode));
  EXPECT_EQ(globals->hooks.slot[LM_HOOK_BK_IMAGE], nullptr);
}

TEST_F(MachineTest, StandardHandlersNameTheStandardProcedures) {
  // Record 0 of file_handlers must name the standard read and write procedures after this call.
  lmInitStandardHandlers(globals.get());
  file_handler_rec record;
  GetMemoryRecord(globals->file_handlers, 0, &record);
  EXPECT_EQ(record.read_proc, lmStandardReadProc);
  EXPECT_EQ(record.write_proc, lmStandardWriteProc);
}

TEST_F(MachineTest, MachineInitFailureReportsNoMemoryAndFreesEverything) {
  // The emergency reserve is subtracted so that only blocks the engine still holds are counted.
  auto heldBlocks = [&] { return memory.total - (memory.reserve ? LM_MEM_RESERVE_SIZE : 0); };
  // With FailMode::AllLater, the allocation after the first `allowed` ones fails, and so does
  // every later one, so init is broken at its first, second and third allocation in turn.
  for (long allowed : {0L, 1L, 2L}) {
    SCOPED_TRACE(allowed);
    int32_t before = heldBlocks();
    lm_globals fresh{};
    fresh.mem_globals = &memory;
    std::optional<int16_t> code;
    faultsim::FailAfter(allowed, faultsim::FailMode::AllLater);
    // Protected runs the init and catches the engine failure instead of letting it unwind out of
    // the test.
    Protected(
        &memory, [&] { lmMachineInit(&fresh); }, [&](const EngineFailure& failure) { code = failure.code; });
    faultsim::ClearFailures();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, LM_ERR_NO_MEMORY);  // whatever the allocation said
    // However far init got, every block it took must have been freed again.
    EXPECT_EQ(heldBlocks(), before);
    EXPECT_EQ(fresh.font_cache, 0u);
  }
}

TEST_F(MachineTest, DeviceMadeWithAContextNeverReleasesIt) {
  graf_device device{};
  HDC given = reinterpret_cast<HDC>(uintptr_t{0x1234});
  // A device built from a given context starts with use_count 1, and that count is its floor.
  lmInitDevice(globals.get(), nullptr, given, &device);
  EXPECT_EQ(device.use_count, 1);
  // Two rounds show that paired fetches and releases neither change the count nor drop the given
  // context.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(lmGetPlatformDevice(&device), given);
    EXPECT_EQ(lmGetPlatformDevice(&device), given);
    lmReleasePlatformDevice(&device);
    lmReleasePlatformDevice(&device);
    EXPECT_EQ(device.use_count, 1);
    EXPECT_EQ(device.hdc, given);  // still handed out unchanged next time
  }
  lmCloseDevice(globals.get(), &device);
  // Closing the device frees its state stack and zeroes the reference.
  EXPECT_EQ(device.device_state_stack, 0u);
}

TEST_F(MachineTest, NestedFetchesOfAWindowDeviceFetchOnce) {
  HWND window = GetDesktopWindow();
  graf_device device{};
  // A window device holds no context until the first fetch.
  lmInitDevice(globals.get(), window, nullptr, &device);
  int before = win32::testing::OutstandingDCs(window);
  HDC first = lmGetPlatformDevice(&device);
  HDC second = lmGetPlatformDevice(&device);
  EXPECT_EQ(first, second);
  // The nested second fetch reuses the first context, so only one is outstanding.
  EXPECT_EQ(win32::testing::OutstandingDCs(window), before + 1);
  lmReleasePlatformDevice(&device);
  // After one release the nesting is still 1, so the context is kept; only the last release
  // returns it.
  EXPECT_EQ(win32::testing::OutstandingDCs(window), before + 1);
  lmReleasePlatformDevice(&device);
  EXPECT_EQ(win32::testing::OutstandingDCs(window), before);
  lmCloseDevice(globals.get(), &device);
}

TEST_F(MachineTest, SetGrafDeviceStacksTheCurrentDevice) {
  graf_device outer{};
  graf_device inner{};
  HDC dc = reinterpret_cast<HDC>(uintptr_t{0x77});
  lmInitDevice(globals.get(), nullptr, dc, &outer);
  lmInitDevice(globals.get(), nullptr, dc, &inner);
  graf_device* start = globals->current_device;
  lm_color blue{0, 0, 0xFFFF, 0};
  lmSetGrafDevice(Doc(), 0, &outer, nullptr);
  lmSetGrafDevice(Doc(), 0, &inner, &blue);
  EXPECT_EQ(globals->current_device, &inner);
  EXPECT_EQ(inner.bk_color.blue, 0xFFFF);
  EXPECT_EQ(inner.bk_color.red, 0);
  EXPECT_EQ(outer.bk_color.red, 0xFFFF);
  // Each push saves one state record and adds one use on top of the use from lmInitDevice.
  EXPECT_EQ(GetMemorySize(inner.device_state_stack), 1);
  EXPECT_EQ(inner.use_count, 2);
  // Popping inner restores outer as current and unwinds inner's count and stack exactly.
  lmSetGrafDevice(Doc(), 1, &inner, nullptr);
  EXPECT_EQ(globals->current_device, &outer);
  EXPECT_EQ(inner.use_count, 1);
  EXPECT_EQ(GetMemorySize(inner.device_state_stack), 0);
  lmSetGrafDevice(Doc(), 1, &outer, nullptr);
  EXPECT_EQ(globals->current_device, start);
  // Outer's stack is already empty here.
  lmSetGrafDevice(Doc(), 1, &outer, nullptr);  // unbalanced: nothing happens
  EXPECT_EQ(globals->current_device, start);
  lmCloseDevice(globals.get(), &outer);
  lmCloseDevice(globals.get(), &inner);
}

// A document that paints its own page background gives the device that
// colour whatever background is asked for.
TEST_F(MachineTest, SetGrafDeviceTakesThePageColourWhenTheDocumentPaintsItsPage) {
  graf_device device{};
  HDC dc = reinterpret_cast<HDC>(uintptr_t{0x77});
  lmInitDevice(globals.get(), nullptr, dc, &device);
  const lm_color blue{0, 0, 0xFFFF, 0};
  Doc()->page_color = lm_color{0x1234, 0x5678, 0, 0};
  for (bool pagePainted : {true, false}) {
    SCOPED_TRACE(pagePainted);
    // The loop sets and clears this attribute bit; when it is set, page_color (red 0x1234, blue 0)
    // replaces the requested blue.
    Doc()->info.attributes = pagePainted ? 0x10000000u : 0u;
    lmSetGrafDevice(Doc(), 0, &device, &blue);
    EXPECT_EQ(device.bk_color.red, pagePainted ? 0x1234 : 0);
    EXPECT_EQ(device.bk_color.blue, pagePainted ? 0 : 0xFFFF);
    // Each round pops what it pushed, so the next round starts from an empty stack.
    lmSetGrafDevice(Doc(), 1, &device, nullptr);
  }
  lmCloseDevice(globals.get(), &device);
}

// Without a document the device is still prepared (its background set, its
// state stacked) and released; there are no globals to name it current in.
TEST_F(MachineTest, SetGrafDeviceWithoutADocumentPreparesOnlyTheDevice) {
  graf_device device{};
  HDC dc = reinterpret_cast<HDC>(uintptr_t{0x77});
  lmInitDevice(globals.get(), nullptr, dc, &device);
  graf_device* start = globals->current_device;
  lm_color blue{0, 0, 0xFFFF, 0};
  lmSetGrafDevice(nullptr, 0, &device, &blue);
  EXPECT_EQ(device.bk_color.blue, 0xFFFF);
  EXPECT_EQ(device.bk_color.red, 0);
  // The device still gets one stacked state and one extra use, as it would with a document.
  EXPECT_EQ(GetMemorySize(device.device_state_stack), 1);
  EXPECT_EQ(device.use_count, 2);
  EXPECT_EQ(globals->current_device, start);
  lmSetGrafDevice(nullptr, 1, &device, nullptr);
  EXPECT_EQ(GetMemorySize(device.device_state_stack), 0);
  EXPECT_EQ(device.use_count, 1);
  EXPECT_EQ(globals->current_device, start);
  lmCloseDevice(globals.get(), &device);
}

TEST_F(MachineTest, MeasuringOnAPrinterContextNests) {
  graf_device device{};
  HDC screen = reinterpret_cast<HDC>(uintptr_t{0x10});
  HDC printer = reinterpret_cast<HDC>(uintptr_t{0x20});
  lmInitDevice(globals.get(), nullptr, screen, &device);
  // Without print_dc this call neither swaps the context nor counts a nesting level.
  BeginMeasuring(&device, (96u << 16) | 96u);
  EXPECT_EQ(device.use_count, 1);  // no print context: nothing changes
  EXPECT_EQ(device.hdc, screen);
  device.print_dc = printer;
  // The first nested begin saves the screen context in saved_dc; the second only deepens the
  // nesting, so saved_dc keeps the screen.
  BeginMeasuring(&device, (96u << 16) | 96u);
  BeginMeasuring(&device, (96u << 16) | 96u);
  EXPECT_EQ(device.hdc, printer);
  EXPECT_EQ(device.saved_dc, screen);
  EXPECT_EQ(device.measure_nesting, 2);
  EXPECT_EQ(device.use_count, 3);
  // Nesting drops to 1, so the printer stays in place.
  EndMeasuring(&device);
  EXPECT_EQ(device.hdc, printer);
  // The outermost end puts the saved screen context back and clears saved_dc.
  EndMeasuring(&device);
  EXPECT_EQ(device.hdc, screen);
  EXPECT_EQ(device.saved_dc, nullptr);
  EXPECT_EQ(device.measure_nesting, 0);
  EXPECT_EQ(device.use_count, 1);
  lmCloseDevice(globals.get(), &device);
}

// Records one hook call; hdc is copied at call time, so later swaps on the device do not change
// it.
struct HookCall {
  int16_t verb;
  graf_device* device;
  HDC hdc;
};
// Shared with RecordingSetGrafDevice and kept across tests, so each test clears it before checking
// calls.
std::vector<HookCall> hookCalls;

void RecordingSetGrafDevice(lorim_rec*, int16_t verb, graf_device* device, const lm_color*) {
  hookCalls.push_back({verb, device, device->hdc});
}

TEST_F(MachineTest, MeasureDeviceSwapsInThePrintContextAndCallsTheHook) {
  HDC screen = reinterpret_cast<HDC>(uintptr_t{0x10});
  HDC printer = reinterpret_cast<HDC>(uintptr_t{0x20});
  lorim_rec* doc = Doc();
  // The recording hook replaces the document's own set-graf-device procedure, so in this test no
  // device state is stacked and current_device is never set.
  doc->hooks.slot[LM_HOOK_SET_GRAF_DEVICE] = HookSlot<LM_HOOK_SET_GRAF_DEVICE>(RecordingSetGrafDevice);
  doc->resolution = (96u << 16) | 96u;
  lmInitDevice(globals.get(), nullptr, screen, &doc->device);
  hookCalls.clear();

  // Without a print context only the hook runs.
  lmSetMeasureDevice(doc);
  EXPECT_EQ(doc->device.hdc, screen);
  EXPECT_EQ(doc->device.measure_nesting, 0);
  EXPECT_EQ(doc->device.use_count, 1);
  lmUnsetMeasureDevice(doc);
  ASSERT_EQ(hookCalls.size(), 2u);
  // Setting the measure device calls the hook with verb 0, and unsetting calls it with verb 1.
  EXPECT_EQ(hookCalls[0].verb, 0);
  EXPECT_EQ(hookCalls[0].device, &doc->device);
  EXPECT_EQ(hookCalls[1].verb, 1);

  hookCalls.clear();
  doc->device.print_dc = printer;
  lmSetMeasureDevice(doc);
  lmSetMeasureDevice(doc);
  EXPECT_EQ(doc->device.hdc, printer);
  EXPECT_EQ(doc->device.saved_dc, screen);
  EXPECT_EQ(doc->device.measure_nesting, 2);
  // Two sets give nesting 2 and two uses on top of the initial one, as BeginMeasuring does.
  EXPECT_EQ(doc->device.use_count, 3);
  lmUnsetMeasureDevice(doc);
  EXPECT_EQ(doc->device.hdc, printer);
  lmUnsetMeasureDevice(doc);
  EXPECT_EQ(doc->device.hdc, screen);
  EXPECT_EQ(doc->device.saved_dc, nullptr);
  EXPECT_EQ(doc->device.measure_nesting, 0);
  EXPECT_EQ(doc->device.use_count, 1);
  // The hook sees the print context on the way in and still on the way out.
  ASSERT_EQ(hookCalls.size(), 4u);
  EXPECT_EQ(hookCalls[0].verb, 0);
  EXPECT_EQ(hookCalls[0].hdc, printer);
  EXPECT_EQ(hookCalls[3].verb, 1);
  EXPECT_EQ(hookCalls[3].hdc, printer);
  lmCloseDevice(globals.get(), &doc->device);
}

TEST_F(MachineTest, GlobalMemoryHandlesRoundTrip) {
  // The bytes are taken as 4 records of 2 bytes each, 8 bytes in all.
  memory_ref ref = Bytes2Memory(&memory, "abcdefgh", 2, 4);
  HGLOBAL handle = MemoryToHandle(ref);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(GlobalSize(handle), 8u);
  // The record size is given again, because the global handle carries only the byte count.
  memory_ref back = HandleToMemory(&memory, handle, 2);
  EXPECT_EQ(GetMemoryRecSize(back), 2);
  EXPECT_EQ(GetMemorySize(back), 4);
  EXPECT_TRUE(EqualMemory(ref, back));
  // GlobalFree returns null when it succeeds.
  EXPECT_EQ(GlobalFree(handle), nullptr);
}

TEST_F(MachineTest, DeviceResolution) {
  lmSetDeviceRes(globals.get(), 300);
  // 300 dpi packed into both halves gives 0x012C012C.
  EXPECT_EQ(lmDeviceResolution(&globals->offscreen_device), (300u << 16) | 300u);
}

}  // namespace
}  // namespace npoveq::richtext::windows

namespace npoveq::richtext::windows {
namespace {

TEST_F(MachineTest, ShapesBecomeRegions) {
  // Bounds, then two rectangles side by side (top, left, bottom, right).
  rectangle rects[] = {{0, 0, 50, 60}, {0, 0, 20, 30}, {0, 30, 20, 60}};
  memory_ref shape = Bytes2Memory(&memory, rects, sizeof(rectangle), 3);
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  // The first record is the bounds and is not drawn; the two rectangles are offset by (100, 10)
  // and inset by 2. The right rectangle spans 130..160 wide and 10..30 high, which gives right 158
  // and bottom 28. The left one ends at 128 and the right one starts at 132.
  ShapeToRgn(shape, 100, 10, nullptr, 2, nullptr, region);
  RECT box{};
  GetRgnBox(region, &box);
  EXPECT_EQ(box.left, 102);
  EXPECT_EQ(box.top, 12);
  EXPECT_EQ(box.right, 158);
  EXPECT_EQ(box.bottom, 28);
  EXPECT_FALSE(PtInRegion(region, 130, 20));  // the insets leave a gap between
  rectangle clip{5, 5, 10, 10};
  // With no offset or inset, the region is cut down to the clip rectangle.
  ShapeToRgn(shape, 0, 0, nullptr, 0, &clip, region);
  GetRgnBox(region, &box);
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(box.bottom, 10);
  DeleteObject(region);
}

}  // namespace
}  // namespace npoveq::richtext::windows

namespace npoveq::richtext::windows {
namespace {

TEST_F(MachineTest, SetGrafDeviceHoldsTheWindowContextUntilRestored) {
  HWND window = GetDesktopWindow();
  graf_device device{};
  lmInitDevice(globals.get(), window, nullptr, &device);
  int before = win32::testing::OutstandingDCs(window);
  lm_color background{0x1200, 0x3400, 0x5600, 0};
  // The push fetches the window context and keeps it until the matching pop.
  lmSetGrafDevice(Doc(), 0, &device, &background);
  ASSERT_NE(device.hdc, nullptr);
  EXPECT_EQ(win32::testing::OutstandingDCs(window), before + 1);
  // Each 16-bit channel maps to its high byte, e.g. 0x1200 becomes 0x12.
  EXPECT_EQ(GetBkColor(device.hdc), RGB(0x12, 0x34, 0x56));
  lm_device_state state{};
  GetMemoryRecord(device.device_state_stack, 0, &state);
  // The stacked state records the saved context state, which the pop restores.
  EXPECT_NE(state.saved_dc, 0);
  HDC nested = lmGetPlatformDevice(&device);  // drawing inside fetches nothing new
  EXPECT_EQ(nested, device.hdc);
  lmReleasePlatformDevice(&device);
  EXPECT_EQ(win32::testing::OutstandingDCs(window), before + 1);
  lmSetGrafDevice(Doc(), 1, &device, nullptr);
  EXPECT_EQ(win32::testing::OutstandingDCs(window), before);
  // After the pop the window device is back to zero uses, with no context outstanding.
  EXPECT_EQ(device.use_count, 0);
  lmCloseDevice(globals.get(), &device);
}

TEST_F(MachineTest, MeasuringOnAPrinterKeepsScreenUnits) {
  HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  // A real printer context is needed here, because the mapping calls act on it.
  HDC printer = CreateDCW(u"WINSPOOL", u"PDF", nullptr, nullptr);
  ASSERT_NE(printer, nullptr);
  graf_device device{};
  lmInitDevice(globals.get(), nullptr, screen, &device);
  device.print_dc = printer;
  int printerDpi = GetDeviceCaps(printer, LOGPIXELSX);
  // The printer is switched to an anisotropic mapping from 96 screen units to its own dpi, so
  // coordinates measured in screen units land at printer scale. At 600 dpi, for example, 96 units
  // span 600 pixels.
  BeginMeasuring(&device, (96u << 16) | 96u);
  EXPECT_EQ(lmGetPlatformDevice(&device), printer);
  lmReleasePlatformDevice(&device);
  EXPECT_EQ(GetMapMode(printer), MM_ANISOTROPIC);
  auto [windowExtent, viewportExtent] = Extents(printer);
  EXPECT_EQ(windowExtent.cx, 96);
  EXPECT_EQ(viewportExtent.cx, printerDpi);
  EndMeasuring(&device);
  EXPECT_EQ(device.hdc, screen);
  // Ending the measurement puts the printer back in MM_TEXT.
  EXPECT_EQ(GetMapMode(printer), MM_TEXT);
  lmCloseDevice(globals.get(), &device);
  DeleteDC(printer);
  DeleteDC(screen);
}

TEST_F(MachineTest, MeasureDeviceMapsTheDocumentResolutionOntoThePrinter) {
  HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  HDC printer = CreateDCW(u"WINSPOOL", u"PDF", nullptr, nullptr);
  ASSERT_NE(printer, nullptr);
  lorim_rec* doc = Doc();
  // With the real lmSetGrafDevice as the hook, setting the measure device also stacks state and
  // makes the device current.
  doc->hooks.slot[LM_HOOK_SET_GRAF_DEVICE] = HookSlot<LM_HOOK_SET_GRAF_DEVICE>(lmSetGrafDevice);
  // The high half is horizontal, so x maps from 120 units and y from 96.
  doc->resolution = (120u << 16) | 96u;  // horizontal high, vertical low
  lmInitDevice(globals.get(), nullptr, screen, &doc->device);
  doc->device.print_dc = printer;
  graf_device* start = globals->current_device;
  lmSetMeasureDevice(doc);
  EXPECT_EQ(globals->current_device, &doc->device);
  EXPECT_EQ(GetMemorySize(doc->device.device_state_stack), 1);
  EXPECT_EQ(GetMapMode(printer), MM_ANISOTROPIC);
  auto [windowExtent, viewportExtent] = Extents(printer);
  EXPECT_EQ(windowExtent.cx, 120);
  EXPECT_EQ(windowExtent.cy, 96);
  EXPECT_EQ(viewportExtent.cx, GetDeviceCaps(printer, LOGPIXELSX));
  EXPECT_EQ(viewportExtent.cy, GetDeviceCaps(printer, LOGPIXELSY));
  lmUnsetMeasureDevice(doc);
  EXPECT_EQ(globals->current_device, start);
  EXPECT_EQ(GetMemorySize(doc->device.device_state_stack), 0);
  EXPECT_EQ(doc->device.hdc, screen);
  EXPECT_EQ(GetMapMode(printer), MM_TEXT);
  lmCloseDevice(globals.get(), &doc->device);
  DeleteDC(printer);
  DeleteDC(screen);
}

TEST_F(MachineTest, DrawingDevicesStandInAndGiveBack) {
  HWND window = GetDesktopWindow();
  HDC given = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  lorim_rec* doc = Doc();
  lmInitDevice(globals.get(), window, nullptr, &doc->device);
  int before = win32::testing::OutstandingDCs(window);

  // Returns the previous hdc, which must be passed back to lmReleaseDrawingDevice to restore it.
  HDC previous = lmSetDrawingDevice(doc, given);
  EXPECT_EQ(doc->device.hdc, given);
  EXPECT_EQ(doc->device.use_count, 1);
  EXPECT_EQ(lmGetPlatformDevice(&doc->device), given);  // nothing fetched
  lmReleasePlatformDevice(&doc->device);
  lmReleaseDrawingDevice(doc, previous);
  EXPECT_EQ(doc->device.hdc, previous);
  EXPECT_EQ(doc->device.use_count, 0);
  // The release clamps the count at zero when releases outnumber sets.
  lmReleaseDrawingDevice(doc, previous);  // never below 0
  EXPECT_EQ(doc->device.use_count, 0);

  // The ratio's high half is the numerator and its low half the denominator, so this is 2/1.
  scale_rec twice{{0, 0}, (2 << 16) | 1};
  previous = lmSetScaledDrawingDevice(doc, given, &twice);
  EXPECT_EQ(doc->device.hdc, given);
  EXPECT_EQ(doc->device.use_count, 1);
  EXPECT_EQ(doc->device.window, window);
  EXPECT_EQ(doc->device.screen_dc, globals->screen_dc);
  // The scale goes straight onto the given context's mapping (viewport 2) and the device's own
  // ratio stays 0, while the window and screen context links are kept.
  EXPECT_EQ(doc->device.scale.ratio, 0);
  EXPECT_EQ(GetMapMode(given), MM_ANISOTROPIC);
  SIZE viewportExtent{};
  GetViewportExtEx(given, &viewportExtent);
  EXPECT_EQ(viewportExtent.cx, 2);
  lmReleaseDrawingDevice(doc, previous);
  EXPECT_EQ(doc->device.use_count, 0);
  // No window context was fetched while the given context stood in, so the count is unchanged.
  EXPECT_EQ(win32::testing::OutstandingDCs(window), before);
  lmCloseDevice(globals.get(), &doc->device);
  DeleteDC(given);
}

TEST_F(MachineTest, ScaledDevicesMapThroughTheRatio) {
  HWND window = GetDesktopWindow();
  graf_device device{};
  lmInitDevice(globals.get(), window, nullptr, &device);
  // 3/2 maps 2 window units onto 3 viewport units when the window context is fetched.
  device.scale.ratio = (3 << 16) | 2;  // 3/2
  HDC dc = lmGetPlatformDevice(&device);
  EXPECT_EQ(GetMapMode(dc), MM_ANISOTROPIC);
  auto [windowExtent, viewportExtent] = Extents(dc);
  EXPECT_EQ(windowExtent.cx, 2);
  EXPECT_EQ(viewportExtent.cx, 3);
  lmReleasePlatformDevice(&device);
  lmCloseDevice(globals.get(), &device);
}

}  // namespace
}  // namespace npoveq::richtext::windows
