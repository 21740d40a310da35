// kernel32 share modes: opens refused while another handle or a loaded
// library holds the file without sharing what they ask for.
#include "common/LayerFixture.h"

#include "win32/Windows.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace npoveq::win32 {
namespace {

// Checks that the layer enforces Windows share modes across CreateFileW, the older _lopen calls,
// CopyFileW and loaded libraries. The fixture places one file at C:\Plugins\axholder.ocx, which
// maps to root + "/c/Plugins" on the host, and Open wraps CreateFileW with normal attributes. Each
// test first takes a holder and then tries a second access; a refused access must set
// ERROR_SHARING_VIOLATION. Handles must be closed and libraries freed before an exclusive open
// succeeds.
class SharingTest : public LayerFixture {
 protected:
  void SetUp() override {
    LayerFixture::SetUp();
    std::filesystem::create_directories(root + "/c/Plugins");
    std::ofstream(root + "/c/Plugins/axholder.ocx") << "library bytes";
  }

  static HANDLE Open(LPCWSTR name, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
    return CreateFileW(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// Short names keep the case table readable: two access rights and two share flags.
constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ;
constexpr DWORD SW = FILE_SHARE_WRITE;

TEST_F(SharingTest, EachSideMustShareWhatTheOtherAsksFor) {
  struct Case {
    const char* what;
    DWORD heldAccess, heldShare, access, share;
    bool admitted;
  };
  // A second open is admitted only if the holder shares the access it asks for and it in turn
  // shares the holder's access; opens with access 0 neither hold the file nor are refused.
  const Case cases[] = {
      {"two readers sharing reading", R, SR, R, SR, true},
      {"a writer where the holder shares only reading", R, SR, W, SR | SW, false},
      {"a writer where the holder shares writing", R, SR | SW, W, SR | SW, true},
      {"a reader that denies the holder's writing", W, SR, R, SR, false},
      {"a reader that shares the holder's writing", W, SR, R, SR | SW, true},
      {"an exclusive open of a file being read", R, SR | SW, R | W, 0, false},
      {"any open of an exclusively held file", R | W, 0, R, SR | SW, false},
      {"an open without data access is never refused", R | W, 0, 0, 0, true},
      {"a holder without data access holds nothing", 0, 0, R | W, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE held = Open(u"C:\\Plugins\\axholder.ocx", c.heldAccess, c.heldShare);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The upper-case spelling shows that the file is matched regardless of case.
    HANDLE second = Open(u"C:\\PLUGINS\\AXHOLDER.OCX", c.access, c.share);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.admitted);
    // Only a refusal sets the error checked here; an admitted handle is closed so that the next
    // case starts with the holder alone.
    if (second == INVALID_HANDLE_VALUE)
      EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    else
      CloseHandle(second);
    CloseHandle(held);
  }
}

TEST_F(SharingTest, ExclusiveOpenFailsWhileInUseAndSucceedsAfterClose) {
  HANDLE reader = Open(u"C:\\Plugins\\axholder.ocx", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(u"C:\\Plugins\\axholder.ocx", GENERIC_READ | GENERIC_WRITE, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  // A refused CREATE_ALWAYS leaves the file as it was.
  EXPECT_EQ(Open(u"C:\\Plugins\\axholder.ocx", GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS),
            INVALID_HANDLE_VALUE);
  // The contents are read through the host path, outside the layer.
  EXPECT_EQ(Contents(root + "/c/Plugins/axholder.ocx"), "library bytes");
  // The old file calls take part: a deny-write open is refused too, a read is not.
  EXPECT_EQ(_lopen((root + "/c/Plugins/axholder.ocx").c_str(), OF_READWRITE | OF_SHARE_DENY_WRITE),
            HFILE_ERROR);
  // _lopen takes the host path; OF_SHARE_DENY_NONE lets it read beside the reader, which shares
  // reading.
  HFILE old = _lopen((root + "/c/Plugins/axholder.ocx").c_str(), OF_READ | OF_SHARE_DENY_NONE);
  EXPECT_NE(old, HFILE_ERROR);
  _lclose(old);
  EXPECT_TRUE(CloseHandle(reader));

  HANDLE exclusive = Open(u"C:\\Plugins\\axholder.ocx", GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE) << "after the close the file is free";
  EXPECT_EQ(_lopen((root + "/c/Plugins/axholder.ocx").c_str(), OF_READ), HFILE_ERROR)
      << "compatibility mode does not get past an exclusive holder";
  EXPECT_TRUE(CloseHandle(exclusive));
  testing::ResetLayer();
  EXPECT_NE(Open(u"C:\\Plugins\\axholder.ocx", GENERIC_READ | GENERIC_WRITE, 0), INVALID_HANDLE_VALUE)
      << "a layer reset lets go of every holder";
}

TEST_F(SharingTest, CopyNeverWritesOverAHeldFile) {
  std::ofstream(root + "/c/new.ocx") << "new library";
  HANDLE held = Open(u"C:\\Plugins\\axholder.ocx", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The copy must open its target for writing, which the holder's read-only sharing refuses, so
  // the target keeps its bytes.
  EXPECT_FALSE(CopyFileW(u"C:\\new.ocx", u"C:\\Plugins\\axholder.ocx", FALSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(Contents(root + "/c/Plugins/axholder.ocx"), "library bytes");
  EXPECT_TRUE(CopyFileW(u"C:\\Plugins\\axholder.ocx", u"C:\\copy.ocx", FALSE)) << "reading it is shared";
  CloseHandle(held);
  // With the holder closed, the same copy replaces the contents.
  EXPECT_TRUE(CopyFileW(u"C:\\new.ocx", u"C:\\Plugins\\axholder.ocx", FALSE));
  EXPECT_EQ(Contents(root + "/c/Plugins/axholder.ocx"), "new library");
}

TEST_F(SharingTest, ALoadedLibraryIsInUseUntilFreed) {
  // libm is loaded only to learn its host path, then copied onto the C: drive so that a real
  // shared object can be loaded from there.
  HMODULE system = LoadLibraryW(u"libm.so.6");
  ASSERT_NE(system, nullptr);
  WCHAR path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(system, path, MAX_PATH), 0u);
  FreeLibrary(system);
  std::filesystem::copy_file(ToUtf8(reinterpret_cast<const char16_t*>(path)), root + "/c/Plugins/libcopy.so");

  // Loading holds the file: exclusive opens and writes are refused, while shared reads are let
  // through.
  HMODULE library = LoadLibraryW(u"C:\\Plugins\\libcopy.so");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(Open(u"C:\\Plugins\\libcopy.so", GENERIC_READ | GENERIC_WRITE, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(CopyFileW(u"C:\\Plugins\\axholder.ocx", u"C:\\Plugins\\libcopy.so", FALSE))
      << "a loaded library is never written over";
  HANDLE reader = Open(u"C:\\Plugins\\libcopy.so", GENERIC_READ, FILE_SHARE_READ);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "reading it is shared";
  CloseHandle(reader);
  // Loading the same path again returns the same module and adds a reference, so one FreeLibrary
  // still leaves the file held.
  HMODULE again = LoadLibraryW(u"C:\\Plugins\\libcopy.so");
  EXPECT_EQ(again, library);
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_EQ(Open(u"C:\\Plugins\\libcopy.so", GENERIC_READ | GENERIC_WRITE, 0), INVALID_HANDLE_VALUE)
      << "still loaded once";
  // The last FreeLibrary releases the file, so the exclusive open now succeeds.
  EXPECT_TRUE(FreeLibrary(library));
  HANDLE exclusive = Open(u"C:\\Plugins\\libcopy.so", GENERIC_READ | GENERIC_WRITE, 0);
  EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
  CloseHandle(exclusive);
}

}  // namespace
}  // namespace npoveq::win32
