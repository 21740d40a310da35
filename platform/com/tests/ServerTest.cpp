// In-process servers: the four exports, registration, creation by class
// id through the registry, unloading, and the servers that are never
// loaded.
#include "com/ComObject.h"
#include "com/Dispatch.h"
#include "com/OleControls.h"

#include "support/ControlFixture.h"
#include "win32/LayerConfig.h"
#include "win32/WinReg.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace npoveq::com {
namespace {

using npapi::testing::RunInFreshProcess;
namespace ids = testcontrol;

// The default (or named) value of a key below HKEY_CLASSES_ROOT; empty when
// there is none.
std::u16string ClassesValue(const std::u16string& key, const char16_t* name = nullptr) {
  // The buffer is zeroed and size keeps its last char16_t free, so std::u16string(buffer) always
  // stops at a terminator. A null name reads the key's default value.
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return {};
  char16_t buffer[1024] = {};
  DWORD size = sizeof buffer - sizeof(char16_t), type = 0;
  LSTATUS status = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(handle);
  return status == ERROR_SUCCESS ? std::u16string(buffer) : std::u16string();
}

// The key is only opened to test it and then closed at once.
bool ClassesKeyExists(const std::u16string& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(ServerExportsTest, TheTestControlExportsOnlyTheFourEntryPoints) {
  std::vector<std::string> names;
  std::string error;
  // The symbols are sorted first, so their order in the export table does not matter; the list
  // must be exactly these four.
  ASSERT_TRUE(testing::ExportedSymbols(NPOVEQ_TEST_CONTROL_PATH, &names, &error)) << error;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                             "DllUnregisterServer"}));
}

using ServerTest = ControlFixture;

TEST_F(ServerTest, RegistrationWritesTheClassKeysAndUnregistrationRemovesThem) {
  // Registration runs in a fresh process, so the keys and loaded module belong to that run alone.
  RunInFreshProcess([&] {
    // placed is the server path as registered, in UTF-8. It is converted to UTF-16 before being
    // compared with the registry value.
    std::string placed = RegisterTestControl();
    std::u16string form = u"CLSID\\" + GuidText(ids::kFormClass);
    std::u16string worker = u"CLSID\\" + GuidText(ids::kWorkerClass);
    EXPECT_EQ(ClassesValue(form), u"Test Control");
    EXPECT_EQ(ClassesValue(form + u"\\InprocServer32"), win32::FromUtf8(placed));
    EXPECT_EQ(ClassesValue(form + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
    EXPECT_EQ(ClassesValue(form + u"\\ProgID"), ids::kFormProgId);
    // The ProgID key leads back to the class id, so the mapping holds both ways.
    EXPECT_EQ(ClassesValue(std::u16string(ids::kFormProgId) + u"\\CLSID"), GuidText(ids::kFormClass));
    EXPECT_TRUE(ClassesKeyExists(form + u"\\Control"));
    EXPECT_EQ(ClassesValue(form + u"\\MiscStatus\\1"), u"73728") << "simple frame, acts like a label";
    EXPECT_EQ(ClassesValue(form + u"\\ToolboxBitmap32"), win32::FromUtf8(placed) + u", 1");
    // The worker class has a server key but no Control key.
    EXPECT_FALSE(ClassesKeyExists(worker + u"\\Control")) << "the windowless object is no control";
    EXPECT_EQ(ClassesValue(worker + u"\\InprocServer32"), win32::FromUtf8(placed));

    // The control is loaded again by its Windows path, only to reach DllUnregisterServer.
    HMODULE module = LoadLibraryW(std::u16string(kTestControlPath).c_str());
    ASSERT_NE(module, nullptr);
    auto unregister =
        reinterpret_cast<DllUnregisterServerFunc>(GetProcAddress(module, "DllUnregisterServer"));
    ASSERT_NE(unregister, nullptr);
    // Unregistering removes both class keys and the ProgID key.
    EXPECT_EQ(unregister(), S_OK);
    EXPECT_FALSE(ClassesKeyExists(form));
    EXPECT_FALSE(ClassesKeyExists(worker));
    EXPECT_FALSE(ClassesKeyExists(ids::kFormProgId));
    EXPECT_EQ(unregister(), S_OK) << "keys that are gone already are no error";
    FreeLibrary(module);
  });
}

TEST_F(ServerTest, AnObjectIsMadeByClassIdAndItsServerUnloadsWhenItGoes) {
  RunInFreshProcess([&] {
    RegisterTestControl();
    // Registering writes keys only; nothing is loaded until an object is created.
    EXPECT_FALSE(IsLoaded("testctl.ocx"));
    ComPtr<IDispatch> worker;
    ASSERT_EQ(
        CoCreateInstance(ids::kWorkerClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, worker.PutVoid()),
        S_OK);
    EXPECT_TRUE(IsLoaded("testctl.ocx"));
    EXPECT_EQ(testing::LoadedServerCount(), 1u);
    Variant sum;
    Variant args[] = {Variant::Long(2), Variant::Long(3)};
    // Sum is invoked by name with the two longs, and 2 + 3 gives 5.
    ASSERT_EQ(CallByName(worker.Get(), u"Sum", DISPATCH_METHOD, args, &sum), S_OK);
    EXPECT_EQ(sum.lVal, 5);

    ComPtr<IUnknown> second;
    ASSERT_EQ(
        CoCreateInstance(ids::kWorkerClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, second.PutVoid()),
        S_OK);
    // A second object of the same class reuses the server that is already loaded.
    EXPECT_EQ(testing::LoadedServerCount(), 1u) << "one server, loaded once";
    void* refused = nullptr;
    // The worker answers IDispatch and IUnknown but not IOleObject, so creation itself fails.
    EXPECT_EQ(CoCreateInstance(ids::kWorkerClass, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, &refused),
              E_NOINTERFACE);

    worker.Reset();
    // CoFreeUnusedLibraries unloads a server only when DllCanUnloadNow allows it, so the live
    // second object keeps it loaded.
    CoFreeUnusedLibraries();
    EXPECT_EQ(testing::LoadedServerCount(), 1u) << "an object still lives";
    second.Reset();
    CoFreeUnusedLibraries();
    EXPECT_EQ(testing::LoadedServerCount(), 0u);
    EXPECT_FALSE(IsLoaded("testctl.ocx"));

    // The class factory refuses aggregation and keeps the server while locked.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(ids::kWorkerClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.PutVoid()),
              S_OK);
    void* object = nullptr;
    // A non-null outer unknown asks for aggregation, which the factory refuses.
    EXPECT_EQ(factory->CreateInstance(factory.Get(), IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    // The lock keeps the server loaded even after the last factory reference is released.
    factory->LockServer(TRUE);
    factory.Reset();
    CoFreeUnusedLibraries();
    EXPECT_EQ(testing::LoadedServerCount(), 1u) << "locked";
    // The factory is fetched again only to undo the lock. Once the lock is undone and the factory
    // released, the server unloads.
    ASSERT_EQ(CoGetClassObject(ids::kWorkerClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.PutVoid()),
              S_OK);
    factory->LockServer(FALSE);
    factory.Reset();
    CoFreeUnusedLibraries();
    EXPECT_EQ(testing::LoadedServerCount(), 0u);
  });
}

TEST_F(ServerTest, AServerPathOutsideTheSandboxIsNeverLoadedAndTheCanaryIsUntouched) {
  // A canary beside the root, and a loadable copy of the server outside it.
  std::string outside = folder + "/outside";
  std::filesystem::create_directories(outside);
  std::string canary = outside + "/canary.txt";
  std::ofstream(canary) << "canary";
  // The outside copy is a working server, so each refusal below comes from the path alone.
  std::filesystem::copy_file(NPOVEQ_TEST_CONTROL_PATH, outside + "/outside.ocx");
  RunInFreshProcess([&] {
    RegisterTestControl();
    // Each case overwrites the default value of the worker class's InprocServer32 key with one of
    // the paths below.
    std::u16string key = u"CLSID\\" + GuidText(ids::kWorkerClass) + u"\\InprocServer32";
    std::filesystem::create_directories(root + "/c/links");
    // The link sits inside the root but resolves to the outside copy.
    std::filesystem::create_symlink(outside + "/outside.ocx", root + "/c/links/inside.ocx");
    const std::u16string servers[] = {
        win32::FromUtf8(outside + "/outside.ocx"),  // a native path outside
        u"C:\\links\\inside.ocx",                   // a link inside that leads outside
        u"outside.ocx",                             // a bare name
        u"C:\\..\\..\\..\\outside\\outside.ocx",    // climbing stops at the drive: not found inside
    };
    // The entries line up with servers. The last one fails as not found because climbing stops at
    // C:\, leaving a path inside the sandbox where no file exists.
    const HRESULT expected[] = {E_ACCESSDENIED, E_ACCESSDENIED, E_ACCESSDENIED, CO_E_DLLNOTFOUND};
    for (std::size_t i = 0; i < std::size(servers); ++i) {
      SCOPED_TRACE(win32::ToUtf8(servers[i]));
      HKEY handle = nullptr;
      ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_WRITE, &handle), ERROR_SUCCESS);
      RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(servers[i].c_str()),
                     static_cast<DWORD>((servers[i].size() + 1) * 2));
      RegCloseKey(handle);
      void* object = nullptr;
      EXPECT_EQ(CoCreateInstance(ids::kWorkerClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
                expected[i]);
      // A refused creation leaves the out pointer null.
      EXPECT_EQ(object, nullptr);
      EXPECT_FALSE(IsLoaded("outside.ocx"));
      EXPECT_FALSE(IsLoaded("inside.ocx"));
    }
  });
  EXPECT_EQ(FileBytes(canary), "canary");
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(outside))
    entries.push_back(entry.path().filename());
  std::sort(entries.begin(), entries.end());
  // The outside folder still holds only what was put there before the run.
  EXPECT_EQ(entries, (std::vector<std::string>{"canary.txt", "outside.ocx"}))
      << "nothing was written beside it";
}

TEST_F(ServerTest, OurLibrariesLoadUnderTheirWindowsNamesInsideTheSandbox) {
  RunInFreshProcess([&] {
    std::u16string ocx = std::u16string(kIEPluginFolder) + u"axholder.ocx";
    // Given a path, RegisterTestControl places and registers the control under that Windows name.
    RegisterTestControl(ocx);
    EXPECT_TRUE(ClassesValue(u"CLSID\\" + GuidText(ids::kFormClass) + u"\\InprocServer32")
                    .ends_with(u"axholder.ocx"));
#ifdef NPOVEQ_PLUGIN_PATH
    std::string error;
    std::u16string plugin = std::u16string(kIEPluginFolder) + u"npoveqplugin.dll";
    ASSERT_FALSE(PlaceLibrary(NPOVEQ_PLUGIN_PATH, plugin, &error).empty()) << error;
    HMODULE module = LoadLibraryW(plugin.c_str());
    ASSERT_NE(module, nullptr);
    // The plug-in exports NP_GetEntryPoints but not DllGetClassObject.
    EXPECT_NE(GetProcAddress(module, "NP_GetEntryPoints"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "DllGetClassObject"), nullptr);
    // Registered as a server, a library without DllGetClassObject is refused.
    std::u16string key = u"CLSID\\" + GuidText(ids::kWorkerClass) + u"\\InprocServer32";
    HKEY handle = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_WRITE, &handle), ERROR_SUCCESS);
    RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(plugin.c_str()),
                   static_cast<DWORD>((plugin.size() + 1) * 2));
    RegCloseKey(handle);
    void* object = nullptr;
    // Registered as the worker's server, the plug-in loads but lacks DllGetClassObject, so
    // creation fails with CO_E_ERRORINDLL.
    EXPECT_EQ(CoCreateInstance(ids::kWorkerClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CO_E_ERRORINDLL);
    // This releases the reference taken by the LoadLibraryW call above.
    FreeLibrary(module);
#endif
  });
}

}  // namespace
}  // namespace npoveq::com
