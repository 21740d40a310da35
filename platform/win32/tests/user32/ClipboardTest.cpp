// The clipboard: registered formats, the open and owner rules, ownership of
// the data handed over, and the priority scan.
#include "common/LayerFixture.h"

#include "win32/Windows.h"
#include "win32/testing/GdiTesting.h"

#include <cstring>

namespace npoveq::win32 {
namespace {

// Counts WM_DESTROYCLIPBOARD deliveries to any window of the Owner class. SetUp zeroes it after
// both windows exist, so only clipboard activity inside a test is counted.
int destroyClipboardSeen;

// Procedure for both test windows. It counts the notice that clipboard ownership is lost and
// leaves every message, that one included, to the default procedure.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROYCLIPBOARD) ++destroyClipboardSeen;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class ClipboardTest : public LayerFixture {
 protected:
  void SetUp() override {
    LayerFixture::SetUp();
    WNDCLASSW wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = u"Owner";
    ASSERT_NE(RegisterClassW(&wc), 0);
    a = CreateWindowW(u"Owner", u"a", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    b = CreateWindowW(u"Owner", u"b", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    destroyClipboardSeen = 0;
  }

  // Copies size bytes into a new moveable global block and returns it unlocked. Once it is handed
  // to SetClipboardData the tests never free it; the clipboard's emptying is expected to.
  static HGLOBAL Block(const void* bytes, SIZE_T size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
    return block;
  }

  // Two windows of the same class: one holds the clipboard open while the other is refused, and
  // then the second takes over ownership by emptying.
  HWND a = nullptr;
  HWND b = nullptr;
};

TEST_F(ClipboardTest, RegisteredFormatsHaveStableIdsFrom0xC000) {
  UINT lorim = RegisterClipboardFormatW(u"LORIM");
  UINT rtf = RegisterClipboardFormatW(u"Rich Text Format");
  EXPECT_GE(lorim, 0xC000u);
  EXPECT_NE(lorim, rtf);
  EXPECT_EQ(RegisterClipboardFormatW(u"lorim"), lorim) << "names ignore case";
  testing::ResetLayer();
  EXPECT_EQ(RegisterClipboardFormatW(u"Rich Text Format"), rtf) << "ids outlive a reset";
  WCHAR name[32];
  ASSERT_EQ(GetClipboardFormatNameW(lorim, name, 32), 5);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name)), u"LORIM");
  EXPECT_EQ(RegisterClipboardFormatW(u""), 0u);
}

TEST_F(ClipboardTest, TheClipboardOwnsWhatIsSetAndFreesItWhenEmptied) {
  ASSERT_TRUE(OpenClipboard(a));
  EXPECT_FALSE(OpenClipboard(b)) << "another window has it open";
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetClipboardOwner(), a);
  // 6 bytes is two UTF-16 characters plus a two-byte terminator, while the narrow "hi" needs 3.
  HGLOBAL text = Block(u"hi", 6);
  HGLOBAL bytes = Block("hi", 3);
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, text), text);
  EXPECT_EQ(SetClipboardData(CF_TEXT, bytes), bytes);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
  // Both blocks survive CloseClipboard: closing ends the open session but leaves the data and its
  // ownership with the clipboard.
  EXPECT_EQ(testing::LiveGlobalBlocks(), 2u);

  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr) << "reading needs the clipboard open";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLIPBOARD_NOT_OPEN));
  ASSERT_TRUE(OpenClipboard(b));
  HGLOBAL got = GetClipboardData(CF_UNICODETEXT);
  ASSERT_EQ(got, text);
  EXPECT_EQ(GlobalSize(got), 6u);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(got))), u"hi");
  GlobalUnlock(got);

  // Setting a format again frees the old data.
  HGLOBAL replacement = Block("ho", 3);
  SetClipboardData(CF_TEXT, replacement);
  EXPECT_EQ(GlobalSize(bytes), 0u) << "the replaced block is gone";
  // Snapshot taken after the replacement so that the check below sees only what emptying adds.
  // Freeing the already-freed old CF_TEXT block again would raise the count.
  std::size_t misuses = testing::GlobalMisuses();

  ASSERT_TRUE(EmptyClipboard());
  // a emptied the clipboard first and so owned it; b emptying now makes b the owner and sends a
  // exactly one WM_DESTROYCLIPBOARD.
  EXPECT_EQ(destroyClipboardSeen, 1) << "the old owner is told";
  EXPECT_EQ(GetClipboardOwner(), b);
  EXPECT_EQ(testing::LiveGlobalBlocks(), 0u) << "emptying frees everything it owned";
  EXPECT_EQ(testing::GlobalMisuses(), misuses) << "and frees each block once";
  EXPECT_EQ(CountClipboardFormats(), 0);
  CloseClipboard();
  EXPECT_EQ(EmptyClipboard(), FALSE) << "emptying needs the clipboard open";
}

TEST_F(ClipboardTest, PicturesHandedOverAreDeletedWithTheClipboardsData) {
  std::size_t before = testing::LiveGdiObjects();
  HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
  HDC recorder = CreateMetaFileW(nullptr);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_NE(recorder, nullptr);
  HMETAFILE metafile = CloseMetaFile(recorder);
  ASSERT_NE(metafile, nullptr);
  // The picture block carries the metafile handle, so emptying must delete the metafile inside it
  // as well as free the block for the GDI count to return to before.
  METAFILEPICT picture{MM_ANISOTROPIC, 100, 50, metafile};
  ASSERT_TRUE(OpenClipboard(a));
  EmptyClipboard();
  SetClipboardData(CF_BITMAP, bitmap);
  SetClipboardData(CF_METAFILEPICT, Block(&picture, sizeof picture));
  EXPECT_GT(testing::LiveGdiObjects(), before);
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(testing::LiveGdiObjects(), before) << "the bitmap and the metafile inside the picture are gone";
  EXPECT_EQ(testing::LiveGlobalBlocks(), 0u);
  CloseClipboard();
}

TEST_F(ClipboardTest, PriorityScanAndEnumeration) {
  UINT lorim = RegisterClipboardFormatW(u"LORIM");
  UINT rtf = RegisterClipboardFormatW(u"Rich Text Format");
  UINT candidates[] = {lorim, rtf, CF_UNICODETEXT, CF_TEXT, CF_METAFILEPICT, CF_BITMAP};
  // The list is in order of preference. The scan gives the first listed format present, 0 when the
  // clipboard holds nothing, and -1 when it holds formats but none of those listed.
  EXPECT_EQ(GetPriorityClipboardFormat(candidates, 6), 0) << "an empty clipboard";
  ASSERT_TRUE(OpenClipboard(a));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, Block("x", 2));
  SetClipboardData(CF_DIB, Block("y", 2));
  // CF_DIB is present but not listed, and lorim and rtf are absent, so CF_TEXT wins; once lorim is
  // set it wins, because it comes first in the list.
  EXPECT_EQ(GetPriorityClipboardFormat(candidates, 6), int(CF_TEXT));
  SetClipboardData(lorim, Block("z", 2));
  EXPECT_EQ(GetPriorityClipboardFormat(candidates, 6), int(lorim));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  EXPECT_EQ(GetPriorityClipboardFormat(candidates + 4, 2), -1) << "none of these";
  std::vector<UINT> order;
  // Enumeration starts from 0, passes each format back to get the next and ends at 0. The order is
  // the order of setting, not the order of the candidate list.
  for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) order.push_back(f);
  EXPECT_EQ(order, (std::vector<UINT>{CF_TEXT, CF_DIB, lorim}));
  CloseClipboard();
  DestroyWindow(a);
  // a is destroyed after the clipboard was closed: the owner becomes null, yet all three formats
  // stay.
  EXPECT_EQ(GetClipboardOwner(), nullptr) << "the owner's destruction leaves the data";
  EXPECT_EQ(CountClipboardFormats(), 3);
}

}  // namespace
}  // namespace npoveq::win32
