// The COM library: initialisation counts, GUID texts and the refusals of
// object creation that need no server.
#include "com/ObjBase.h"

#include "support/SandboxFixture.h"
#include "win32/LayerConfig.h"
#include "win32/WinReg.h"

#include <string>

#include <gtest/gtest.h>

namespace npoveq::com {
namespace {

// The sample class identifier used throughout; its text form, checked below, is the first three
// fields as 8, 4 and 4 hex digits, then the eight bytes split 2 and 6, all in braces.
constexpr GUID kSample{0x0123ABCD, 0x4567, 0x89EF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

TEST(GuidTest, TextRoundTripsAndRefusesEveryOtherForm) {
  OLECHAR text[CHARS_IN_GUID];
  // CHARS_IN_GUID counts the 38 characters of the braced form plus the NUL, and StringFromGUID2
  // returns that same count on success; a buffer one shorter gets 0 rather than a cut text.
  ASSERT_EQ(StringFromGUID2(kSample, text, CHARS_IN_GUID), CHARS_IN_GUID);
  EXPECT_EQ(std::u16string(text), u"{0123ABCD-4567-89EF-0123-456789ABCDEF}");
  EXPECT_EQ(StringFromGUID2(kSample, text, CHARS_IN_GUID - 1), 0) << "one character short";

  CLSID read{};
  // Hex digits are read in either case: the lower-case first groups still give kSample.
  ASSERT_EQ(CLSIDFromString(u"{0123abcd-4567-89ef-0123-456789ABCDEF}", &read), S_OK);
  EXPECT_EQ(read, kSample);

  const char16_t* refused[] = {
      u"0123ABCD-4567-89EF-0123-456789ABCDEF",     // no braces
      u"{0123ABCD-4567-89EF-0123-456789ABCDE}",    // one digit short
      u"{0123ABCD-4567-89EF-0123-456789ABCDEFF}",  // one too many
      u"{0123ABCD+4567-89EF-0123-456789ABCDEF}",   // a dash missing
      u"{0123ABCG-4567-89EF-0123-456789ABCDEF}",   // not hexadecimal
      u"{0123ABCD-4567-89EF-01234-56789ABCDEF}",   // a dash moved
      u"",
  };
  // Each refused form must fail both parsers, which report it differently: CLSIDFromString with
  // CO_E_CLASSSTRING, IIDFromString with E_INVALIDARG. The empty text is among them.
  for (const char16_t* text : refused) {
    // The trace copies each UTF-16 unit into a char, which keeps these all-ASCII texts readable.
    SCOPED_TRACE(std::string(std::u16string_view(text).begin(), std::u16string_view(text).end()));
    EXPECT_EQ(CLSIDFromString(text, &read), CO_E_CLASSSTRING);
    EXPECT_EQ(IIDFromString(text, &read), E_INVALIDARG);
  }
  GUID parsed{};
  // ParseGuid is looser than CLSIDFromString: the unbraced text refused in the loop above reads
  // here, and GuidText writes it back with braces and upper-case digits.
  EXPECT_TRUE(ParseGuid(u"0123ABCD-4567-89EF-0123-456789ABCDEF", &parsed)) << "the bare form reads too";
  EXPECT_EQ(parsed, kSample);
  EXPECT_EQ(GuidText(parsed), u"{0123ABCD-4567-89EF-0123-456789ABCDEF}");
}

TEST(InitializeTest, CountsEachKindAndRefusesAChangeOfModel) {
  // Counts start from zero whatever earlier tests in the process left behind.
  testing::ResetComLayer();
  EXPECT_EQ(OleInitialize(nullptr), S_OK);
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE) << "OLE initialised COM already";
  // The change of model is refused and not counted: COM stands at 3 from the two OleInitialize
  // calls and the one CoInitialize, the refused call adding nothing.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(testing::OleInitializeCount(), 2);
  EXPECT_EQ(testing::ComInitializeCount(), 3);
  OleUninitialize();
  OleUninitialize();
  OleUninitialize();  // one too many: nothing happens
  // The third OleUninitialize touched neither count: OLE stops at 0, and COM falls only from 3 to
  // 1, one step for each matched OLE call.
  EXPECT_EQ(testing::OleInitializeCount(), 0);
  EXPECT_EQ(testing::ComInitializeCount(), 1);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(testing::ComInitializeCount(), 0);
  // Only once the COM count is back at 0 is the model free again, so the multithreaded request
  // refused earlier now succeeds.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "a fresh start may choose again";
  CoUninitialize();
}

class CreationTest : public SandboxFixture {
 protected:
  // Writes the class's InprocServer32 default value under HKEY_CLASSES_ROOT, creating or reopening
  // the key, so a second call for the same class replaces the server path.
  void Register(const GUID& clsid, const std::u16string& server) {
    std::u16string key = u"CLSID\\" + GuidText(clsid) + u"\\InprocServer32";
    HKEY handle = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
        ERROR_SUCCESS);
    // The size is in bytes and includes the NUL: each UTF-16 unit is 2 bytes, so "testctl.dll" (11
    // units) gives 24.
    RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                   static_cast<DWORD>((server.size() + 1) * 2));
    RegCloseKey(handle);
  }
};

TEST_F(CreationTest, ClassesWithoutAUsableServerAreRefused) {
  // A non-null starting value proves the failed call wrote nullptr, rather than the pointer merely
  // staying null.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kSample, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr) << "the out pointer is cleared on failure";

  struct Case {
    const char16_t* server;
    HRESULT expected;
  };
  const Case cases[] = {
      {u"testctl.dll", E_ACCESSDENIED},                          // a bare name is never looked for
      {u"C:\\Program Files\\missing.ocx", CO_E_DLLNOTFOUND},     // inside, but not there
      {u"/usr/lib/x86_64-linux-gnu/libc.so.6", E_ACCESSDENIED},  // outside the sandbox
  };
  // The one class is re-registered for each case, each call replacing the previous server path; no
  // case may load a server, whether its path is refused or simply missing.
  for (const Case& c : cases) {
    SCOPED_TRACE(win32::ToUtf8(c.server));
    Register(kSample, c.server);
    EXPECT_EQ(CoCreateInstance(kSample, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), c.expected);
    EXPECT_EQ(testing::LoadedServerCount(), 0u);
  }
  EXPECT_EQ(CoCreateInstance(kSample, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG)
      << "only in-process servers exist";
  EXPECT_EQ(CoCreateInstance(kSample, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);

  // With OLE uninitialised, creation is refused outright; the OleInitialize after the check puts
  // back the one level this test removed.
  OleUninitialize();
  EXPECT_EQ(CoCreateInstance(kSample, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CO_E_NOTINITIALIZED);
  OleInitialize(nullptr);
}

}  // namespace
}  // namespace npoveq::com
