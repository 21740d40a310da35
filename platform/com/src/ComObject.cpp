// Reference counting, the server's class factories, unloading and
// registration, and the VARIANT and BSTR holders.
#include "com/ComObject.h"

#include "ComInternals.h"
#include "win32/LayerConfig.h"
#include "win32/WinBase.h"

#include <string>

namespace npoveq::com {
namespace {

// The class object for one registered class. It holds a copy of the ComClass entry and a reference
// to its server. Constructing RefCounted with the server counts the factory as a live object, so
// CanUnloadNow answers S_FALSE while any factory exists.
class ClassFactory final : public RefCounted, public IClassFactory {
 public:
  ClassFactory(ComServer& server, const ComClass& entry)
      : RefCounted(&server), server(server), entry(entry) {}
  NPOVEQ_COM_UNKNOWN

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Aggregation is refused for every class.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // An entry without a create function cannot make instances.
    if (!entry.create) return E_UNEXPECTED;
    return entry.create(server, riid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    // The lock is counted by the server, and CanUnloadNow checks that count.
    server.Lock(lock != FALSE);
    return S_OK;
  }

 private:
  void* FindInterface(REFIID riid) override {
    // Both IIDs get the same IClassFactory pointer, so the object has one identity.
    if (riid == IID_IUnknown || riid == IID_IClassFactory) return static_cast<IClassFactory*>(this);
    return nullptr;
  }

  ComServer& server;
  ComClass entry;
};

// Creates or opens the key without writing a value. It is used for marker keys such as Control.
bool MakeKey(HKEY root, const std::u16string& key) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS)
    return false;
  RegCloseKey(handle);
  return true;
}

// Widens the text one character at a time, which is exact because to_string produces only ASCII
// digits: 131473 becomes u"131473".
std::u16string Decimal(unsigned long value) {
  std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

}  // namespace

// Creates any missing keys on the path. The byte count includes the terminating null, so "0" is
// stored as 4 bytes.
bool SetRegistryString(HKEY root, const std::u16string& key, const char16_t* name,
                       const std::u16string& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS)
    return false;
  LSTATUS status = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

RefCounted::RefCounted(ComServer* server) : server(server) {
  // A null server means the object is counted by no server.
  if (server != nullptr) server->ObjectCreated();
}

RefCounted::~RefCounted() {
  if (server != nullptr) server->ObjectDestroyed();
}

ULONG RefCounted::ReleaseImpl() {
  ULONG left = --references;
  // The object is destroyed only when the count drops to zero, and any other result is returned as
  // the remaining count.
  if (left != 0) return left;
  // Held while BeforeDestruction runs, so references taken and dropped
  // inside it cannot delete the object a second time.
  references = 1;
  // Runs before the destructor, while the object is whole and the server still counts it.
  BeforeDestruction();
  delete this;
  return 0;
}

HRESULT RefCounted::QueryInterfaceImpl(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = FindInterface(riid);
  if (*object == nullptr) return E_NOINTERFACE;
  AddRefImpl();
  return S_OK;
}

void ComServer::AddClass(ComClass entry) { classes.push_back(std::move(entry)); }

// Each request makes a fresh factory. The temporary reference keeps it alive across
// QueryInterfaceImpl. Releasing that reference leaves only the caller's reference, or deletes the
// factory when the interface is refused.
HRESULT ComServer::GetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  for (const ComClass& entry : classes) {
    if (entry.clsid == clsid) {
      auto* factory = new (std::nothrow) ClassFactory(*this, entry);
      if (factory == nullptr) return E_OUTOFMEMORY;
      factory->AddRefImpl();
      HRESULT hr = factory->QueryInterfaceImpl(riid, object);
      factory->ReleaseImpl();
      return hr;
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Unloading is allowed only with no live objects and a lock count of zero or less.
HRESULT ComServer::CanUnloadNow() const { return objects.load() == 0 && locks.load() <= 0 ? S_OK : S_FALSE; }

std::string ComServer::ModulePath() const {
  // Finds the module that contains this server object, whose file path is then registered.
  HMODULE module = win32::ModuleFromAddress(this);
  if (module == nullptr) return {};
  char16_t buffer[4 * MAX_PATH];
  DWORD length = GetModuleFileNameW(module, buffer, static_cast<DWORD>(std::size(buffer)));
  // A length equal to the buffer size means the path was truncated, so the result is empty rather
  // than a cut path.
  if (length == 0 || length >= std::size(buffer)) return {};
  return win32::ToUtf8(std::u16string_view(buffer, length));
}

// For each class, writes CLSID\{clsid} with its description and InprocServer32 with the path and
// ThreadingModel, then the optional ProgID, control and type library keys. The first class that
// fails stops the loop, and keys already written stay in place.
HRESULT ComServer::RegisterServer() const {
  std::u16string path = win32::FromUtf8(ModulePath());
  if (path.empty()) return SELFREG_E_CLASS;
  for (const ComClass& entry : classes) {
    std::u16string clsid = GuidText(entry.clsid);
    std::u16string key = u"CLSID\\" + clsid;
    // && stops at the first failed write, and the remaining writes for that class are skipped.
    bool ok = SetRegistryString(HKEY_CLASSES_ROOT, key, nullptr, entry.description) &&
              SetRegistryString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", nullptr, path) &&
              SetRegistryString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"ThreadingModel",
                                entry.threadingModel);
    if (ok && !entry.progId.empty()) {
      ok = SetRegistryString(HKEY_CLASSES_ROOT, key + u"\\ProgID", nullptr, entry.progId) &&
           SetRegistryString(HKEY_CLASSES_ROOT, entry.progId, nullptr, entry.description) &&
           SetRegistryString(HKEY_CLASSES_ROOT, entry.progId + u"\\CLSID", nullptr, clsid);
    }
    if (ok && entry.control) {
      // The Control marker key, MiscStatus with "0" and a "1" subkey holding miscStatus, and
      // ToolboxBitmap32 as "path, N".
      ok = MakeKey(HKEY_CLASSES_ROOT, key + u"\\Control") &&
           SetRegistryString(HKEY_CLASSES_ROOT, key + u"\\MiscStatus", nullptr, u"0") &&
           SetRegistryString(HKEY_CLASSES_ROOT, key + u"\\MiscStatus\\1", nullptr,
                             Decimal(entry.miscStatus)) &&
           SetRegistryString(HKEY_CLASSES_ROOT, key + u"\\ToolboxBitmap32", nullptr,
                             path + u", " + Decimal(static_cast<unsigned long>(entry.toolboxBitmap)));
    }
    if (ok && entry.typeLibrary != GUID_NULL) {
      ok = SetRegistryString(HKEY_CLASSES_ROOT, key + u"\\TypeLib", nullptr, GuidText(entry.typeLibrary)) &&
           SetRegistryString(HKEY_CLASSES_ROOT, key + u"\\Version", nullptr, entry.typeLibraryVersion);
    }
    if (!ok) return SELFREG_E_CLASS;
  }
  return S_OK;
}

// Every class gets a removal attempt even after a failure, and any failure makes the result
// SELFREG_E_CLASS.
HRESULT ComServer::UnregisterServer() const {
  HRESULT result = S_OK;
  for (const ComClass& entry : classes) {
    if (DeleteKeyTree(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidText(entry.clsid)) != ERROR_SUCCESS)
      result = SELFREG_E_CLASS;
    if (!entry.progId.empty() && DeleteKeyTree(HKEY_CLASSES_ROOT, entry.progId) != ERROR_SUCCESS)
      result = SELFREG_E_CLASS;
  }
  return result;
}

LSTATUS DeleteKeyTree(HKEY root, const std::u16string& key) {
  HKEY handle = nullptr;
  LSTATUS status = RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WRITE, &handle);
  // A key that does not exist counts as already deleted.
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  // Sub-keys first; the list is read again after each deletion.
  for (int guard = 0; guard < 100000; ++guard) {
    // 256 characters covers the registry's 255-character key name limit plus the terminator.
    char16_t name[256];
    DWORD length = static_cast<DWORD>(std::size(name));
    // Index 0 is always read, because each deletion moves the remaining subkeys down. The guard
    // caps the loop.
    status = RegEnumKeyExW(handle, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) break;
    status = DeleteKeyTree(handle, std::u16string(name, length));
    if (status != ERROR_SUCCESS) break;
  }
  RegCloseKey(handle);
  // Any error from enumeration or from deleting a subkey is returned, and the key itself is
  // deleted only after its children are gone.
  if (status != ERROR_NO_MORE_ITEMS && status != ERROR_SUCCESS) return status;
  return RegDeleteKeyW(root, key.c_str());
}

Variant Variant::Long(LONG value) {
  Variant v;
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

Variant Variant::Short(SHORT value) {
  Variant v;
  v.vt = VT_I2;
  v.iVal = value;
  return v;
}

Variant Variant::Double(double value) {
  Variant v;
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

Variant Variant::Bool(bool value) {
  Variant v;
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

Variant Variant::Text(std::u16string_view text) {
  Variant v;
  v.bstrVal = AllocBstr(text);
  // vt is set to VT_BSTR only when the allocation succeeded.
  if (v.bstrVal != nullptr) v.vt = VT_BSTR;
  return v;
}

Variant Variant::Dispatch(IDispatch* object) {
  Variant v;
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  // The Variant takes its own reference. A null object is still stored with type VT_DISPATCH.
  if (object != nullptr) object->AddRef();
  return v;
}

Variant Variant::Error(SCODE code) {
  Variant v;
  v.vt = VT_ERROR;
  v.scode = code;
  return v;
}

Variant Variant::Reference(VARTYPE type, void* target) {
  Variant v;
  v.vt = static_cast<VARTYPE>(type | VT_BYREF);
  // Only the pointer is stored, and the target is neither copied nor owned.
  v.byref = target;
  return v;
}

Bstr::Bstr(std::u16string_view text) : string(AllocBstr(text)) {}

std::u16string Bstr::Text() const { return BstrText(string); }

}  // namespace npoveq::com
