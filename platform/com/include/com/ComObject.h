// Writing COM objects and in-process servers: reference counting and
// interface lookup for the layer's objects, and ComServer, which gives a
// server library its class factories, its unload rule and its registry
// entries behind the four exports DllGetClassObject, DllCanUnloadNow,
// DllRegisterServer and DllUnregisterServer.
//
// A server library defines one ComServer (a static object of its own, so
// the path it registers is its own file) and forwards its four exports to
// it. Objects it makes count against it while they live.
#pragma once

#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "win32/WinReg.h"

#include <atomic>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace npoveq::com {

class ComServer;

/// The reference count and interface lookup of an object. A class derives
/// from it and from its interfaces, names the interfaces in FindInterface,
/// and puts NPOVEQ_COM_UNKNOWN in its body. Objects start with no
/// reference: the creator's first QueryInterface gives the first.
class RefCounted {
 public:
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  ULONG AddRefImpl() { return ++references; }
  /// The last release runs BeforeDestruction (with the object still whole)
  /// and then deletes it.
  ULONG ReleaseImpl();
  HRESULT QueryInterfaceImpl(REFIID riid, void** object);

 protected:
  /// server, when given, counts this object while it lives.
  explicit RefCounted(ComServer* server = nullptr);
  virtual ~RefCounted();

  /// This object's interface riid (without a new reference), or null.
  /// IID_IUnknown must give the same pointer every time.
  virtual void* FindInterface(REFIID riid) = 0;
  /// Runs once, before the destructor, while virtual calls still reach the
  /// most derived class.
  virtual void BeforeDestruction() {}

  ComServer* Server() const { return server; }

 private:
  std::atomic<ULONG> references{0};
  ComServer* server;
};

/// The IUnknown members of a class derived from RefCounted and interfaces.
#define NPOVEQ_COM_UNKNOWN                                                        \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override { \
    return QueryInterfaceImpl(riid, object);                                      \
  }                                                                               \
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); }              \
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

/// Makes a T, runs its Initialize (when it has one) and answers its
/// interface riid; the object goes again when that fails.
template <typename T, typename... Args>
HRESULT CreateComObject(REFIID riid, void** object, Args&&... args) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  T* created = new (std::nothrow) T(std::forward<Args>(args)...);
  if (created == nullptr) return E_OUTOFMEMORY;
  created->AddRefImpl();
  HRESULT hr = S_OK;
  if constexpr (requires { created->Initialize(); }) hr = created->Initialize();
  if (SUCCEEDED(hr)) hr = created->QueryInterfaceImpl(riid, object);
  created->ReleaseImpl();
  return hr;
}

/// A class of a server and what its registration writes.
struct ComClass {
  CLSID clsid = CLSID_NULL;
  /// "Project.Class"; its key maps back to the class.
  std::u16string progId;
  /// The class key's default value.
  std::u16string description;
  /// Makes an object and answers its interface riid.
  std::function<HRESULT(ComServer& server, REFIID riid, void** object)> create;
  std::u16string threadingModel = u"Apartment";
  /// A control also gets "Control", "MiscStatus" and "ToolboxBitmap32".
  bool control = false;
  DWORD miscStatus = 0;
  int toolboxBitmap = 1;
  /// Written as the class's "TypeLib" and "Version" when not null.
  GUID typeLibrary = GUID_NULL;
  std::u16string typeLibraryVersion = u"1.0";
};

class ComServer {
 public:
  ComServer() = default;
  ComServer(const ComServer&) = delete;
  ComServer& operator=(const ComServer&) = delete;

  void AddClass(ComClass entry);
  const std::vector<ComClass>& Classes() const { return classes; }

  /// DllGetClassObject: the factory of a class of this server
  /// (CLASS_E_CLASSNOTAVAILABLE for another).
  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** object);
  /// DllCanUnloadNow: S_OK when no object of this server lives and no
  /// LockServer holds it, else S_FALSE.
  HRESULT CanUnloadNow() const;
  /// DllRegisterServer: writes each class under HKEY_CLASSES_ROOT (the class
  /// key with InprocServer32 = this library's path, ProgID, and for a
  /// control its control keys; the ProgID key with its CLSID).
  /// SELFREG_E_CLASS when a key cannot be written.
  HRESULT RegisterServer() const;
  /// DllUnregisterServer: deletes those keys (missing ones are no error).
  HRESULT UnregisterServer() const;

  /// The native path of the library that holds this server.
  std::string ModulePath() const;

  void ObjectCreated() { ++objects; }
  void ObjectDestroyed() { --objects; }
  void Lock(bool lock) { lock ? ++locks : --locks; }
  long LiveObjects() const { return objects.load(); }

 private:
  std::vector<ComClass> classes;
  std::atomic<long> objects{0};
  std::atomic<long> locks{0};
};

/// Deletes key (below root) with every key below it; ERROR_SUCCESS also
/// when it did not exist.
LSTATUS DeleteKeyTree(HKEY root, const std::u16string& key);

}  // namespace npoveq::com
