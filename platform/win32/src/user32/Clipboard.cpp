// The clipboard: formats registered by name, data owned by the clipboard,
// the opener and owner rules, and the priority scan.
//
// Design notes:
// 1. One process-wide clipboard. OpenClipboard fails while another window
//    has it open; data calls need it open.
// 2. EmptyClipboard makes the opener the owner and frees all data; the
//    previous owner gets WM_DESTROYCLIPBOARD.
// 3. Data handed over belongs to the clipboard: global blocks are freed
//    with GlobalFree, bitmaps and metafiles through gdi32, when the format is
//    set again or the clipboard is emptied. No format is synthesised from
//    another (CF_TEXT is not made from CF_UNICODETEXT).
// 4. Registered names are compared without case and keep their ids from
//    0xC000 for the life of the process.
#include "win32/WinUser.h"

#include "common/LayerInternals.h"
#include "user32/WindowManager.h"
#include "win32/WinBase.h"

#include <cassert>
#include <cstring>
#include <mutex>
#include <vector>

// Bitmaps and metafiles are gdi32's objects; without gdi32 they cannot exist.
extern "C" BOOL DeleteObject(HGDIOBJ object);
extern "C" BOOL DeleteMetaFile(HMETAFILE metafile);
extern "C" BOOL DeleteEnhMetaFile(HENHMETAFILE metafile);
#pragma weak DeleteObject
#pragma weak DeleteMetaFile
#pragma weak DeleteEnhMetaFile

namespace npoveq::win32 {
namespace {

struct Entry {
  UINT format = 0;
  HANDLE data = nullptr;
};

struct ClipboardState {
  bool open = false;
  HWND opener = nullptr;
  HWND owner = nullptr;
  std::vector<Entry> entries;         ///< in the order set
  std::vector<std::u16string> names;  ///< names[i] has id 0xC000 + i
};

ClipboardState& ClipboardGlobals() {
  static ClipboardState state;
  return state;
}

/// Frees data the clipboard owns (note 3).
void Release(const Entry& entry) {
  if (!entry.data) return;
  switch (entry.format) {
    case CF_BITMAP:
    case CF_PALETTE:
      if (&DeleteObject) DeleteObject(entry.data);
      return;
    case CF_ENHMETAFILE:
      if (&DeleteEnhMetaFile) DeleteEnhMetaFile(reinterpret_cast<HENHMETAFILE>(entry.data));
      return;
    case CF_METAFILEPICT: {
      // The block holds {mapping mode, x extent, y extent, metafile handle};
      // the handle follows the three longs at pointer alignment.
      constexpr std::size_t kHandleOffset =
          (3 * sizeof(LONG) + alignof(HMETAFILE) - 1) / alignof(HMETAFILE) * alignof(HMETAFILE);
      if (GlobalSize(entry.data) >= kHandleOffset + sizeof(HMETAFILE)) {
        auto* bytes = static_cast<const unsigned char*>(GlobalLock(entry.data));
        HMETAFILE metafile;
        std::memcpy(&metafile, bytes + kHandleOffset, sizeof metafile);
        GlobalUnlock(entry.data);
        if (metafile && &DeleteMetaFile) DeleteMetaFile(metafile);
      }
      GlobalFree(entry.data);
      return;
    }
    default:
      GlobalFree(entry.data);
      return;
  }
}

void ReleaseAll() {
  ClipboardState& state = ClipboardGlobals();
  for (const Entry& entry : state.entries) Release(entry);
  state.entries.clear();
}

bool RequireOpen() {
  if (!ClipboardGlobals().open) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return false;
  }
  return true;
}

Entry* Find(UINT format) {
  for (Entry& entry : ClipboardGlobals().entries)
    if (entry.format == format) return &entry;
  return nullptr;
}

}  // namespace

void ResetClipboard() {
  ReleaseAll();
  ClipboardState& state = ClipboardGlobals();
  state.open = false;
  state.opener = nullptr;
  state.owner = nullptr;
}

void ForgetWindowInClipboard(HWND hwnd) {
  ClipboardState& state = ClipboardGlobals();
  if (state.open && state.opener == hwnd) {
    state.open = false;
    state.opener = nullptr;
  }
  if (state.owner == hwnd) state.owner = nullptr;
}

}  // namespace npoveq::win32

using namespace npoveq::win32;

extern "C" BOOL OpenClipboard(HWND owner) {
  ClipboardState& state = ClipboardGlobals();
  if (owner && !LookupWindow(owner)) return FALSE;
  if (state.open) {
    // Opening again from the same window is allowed, as on the platform.
    if (state.opener == owner) return TRUE;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  state.open = true;
  state.opener = owner;
  return TRUE;
}

extern "C" BOOL CloseClipboard(void) {
  if (!RequireOpen()) return FALSE;
  ClipboardGlobals().open = false;
  ClipboardGlobals().opener = nullptr;
  return TRUE;
}

extern "C" BOOL EmptyClipboard(void) {
  if (!RequireOpen()) return FALSE;
  ClipboardState& state = ClipboardGlobals();
  HWND previous = state.owner;
  state.owner = state.opener;
  if (previous && PeekWindow(previous)) SendMessageW(previous, WM_DESTROYCLIPBOARD, 0, 0);
  ReleaseAll();
  return TRUE;
}

extern "C" HANDLE SetClipboardData(UINT format, HANDLE data) {
  if (!RequireOpen()) return nullptr;
  if (!data || format == 0) {
    // Delayed rendering (null data) is not offered here.
    assert(data && "SetClipboardData: delayed rendering is not supported");
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (Entry* entry = Find(format)) {
    if (entry->data != data) Release(*entry);
    entry->data = data;
    return data;
  }
  ClipboardGlobals().entries.push_back(Entry{format, data});
  return data;
}

extern "C" HANDLE GetClipboardData(UINT format) {
  if (!RequireOpen()) return nullptr;
  Entry* entry = Find(format);
  return entry ? entry->data : nullptr;
}

extern "C" BOOL IsClipboardFormatAvailable(UINT format) { return Find(format) ? TRUE : FALSE; }

extern "C" int GetPriorityClipboardFormat(UINT* formats, int count) {
  if (ClipboardGlobals().entries.empty()) return 0;
  for (int i = 0; formats && i < count; ++i)
    if (Find(formats[i])) return int(formats[i]);
  return -1;
}

extern "C" int CountClipboardFormats(void) { return int(ClipboardGlobals().entries.size()); }

extern "C" UINT EnumClipboardFormats(UINT format) {
  if (!RequireOpen()) return 0;
  const std::vector<Entry>& entries = ClipboardGlobals().entries;
  SetLastError(ERROR_SUCCESS);
  if (format == 0) return entries.empty() ? 0 : entries.front().format;
  for (std::size_t i = 0; i + 1 < entries.size(); ++i)
    if (entries[i].format == format) return entries[i + 1].format;
  return 0;
}

extern "C" UINT RegisterClipboardFormatW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::vector<std::u16string>& names = ClipboardGlobals().names;
  std::u16string key = FoldCase(reinterpret_cast<const char16_t*>(name));
  for (std::size_t i = 0; i < names.size(); ++i)
    if (FoldCase(names[i]) == key) return UINT(0xC000 + i);
  if (names.size() >= 0x3FFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  names.emplace_back(reinterpret_cast<const char16_t*>(name));
  return UINT(0xC000 + names.size() - 1);
}

extern "C" int GetClipboardFormatNameW(UINT format, LPWSTR buffer, int size) {
  const std::vector<std::u16string>& names = ClipboardGlobals().names;
  if (format < 0xC000 || format - 0xC000 >= names.size() || !buffer || size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string name = names[format - 0xC000].substr(0, std::size_t(size - 1));
  name.copy(reinterpret_cast<char16_t*>(buffer), name.size());
  buffer[name.size()] = 0;
  return int(name.size());
}

extern "C" HWND GetClipboardOwner(void) { return ClipboardGlobals().owner; }

extern "C" HWND GetOpenClipboardWindow(void) {
  return ClipboardGlobals().open ? ClipboardGlobals().opener : nullptr;
}
