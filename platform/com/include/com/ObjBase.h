// The COM library: initialisation counting, object creation through the
// registry's "InprocServer32" key, task memory, GUID texts, and the four
// entry points an in-process server exports.
//
// One apartment, the user-interface thread's. Servers are loaded only from
// inside the sandbox root (com/Sandbox.h): a server path that is a bare
// library name, or one that leads outside the root, is refused with
// E_ACCESSDENIED and never loaded.
#pragma once

#include "com/ComTypes.h"

#include <string>
#include <string_view>

// Where an object may run: only in-process servers exist here.
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_MULTITHREADED 0x0

// The length of a GUID's text "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" with its NUL.
#define CHARS_IN_GUID 39

extern "C" {

/// Counts initialisations of the thread: S_OK for the first, S_FALSE after;
/// RPC_E_CHANGED_MODE when the thread was made multithreaded before, or the
/// other way round.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
/// Undoes one CoInitialize; the last one unloads the servers that can
/// unload (DllCanUnloadNow answers S_OK). Extra calls do nothing.
void CoUninitialize(void);
/// CoInitialize plus a count of its own; S_FALSE after the first.
HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize(void);

/// The class factory (or another interface) of a class: the registry's
/// "CLSID\{clsid}\InprocServer32" default value names the server, which is
/// loaded (once) and asked through DllGetClassObject. Errors:
/// CO_E_NOTINITIALIZED, REGDB_E_CLASSNOTREG (no such class, or no
/// in-process server allowed by context), E_ACCESSDENIED (the server path
/// is a bare name or outside the sandbox root), CO_E_DLLNOTFOUND (it does
/// not load), CO_E_ERRORINDLL (no DllGetClassObject), or the server's own.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID riid, LPVOID* object);
/// CoGetClassObject for IClassFactory, then CreateInstance.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object);
/// Unloads the servers whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries(void);

LPVOID CoTaskMemAlloc(SIZE_T bytes);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes);
void CoTaskMemFree(LPVOID block);

/// Writes "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (upper-case digits) and
/// answers the characters written with the NUL, or 0 when size is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size);
/// Reads exactly that form (either case of hexadecimal digit); anything
/// else is CO_E_CLASSSTRING.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
HRESULT IIDFromString(LPCOLESTR text, LPIID iid);

}  // extern "C"

// The four entry points of an in-process server, found by name.
extern "C" {
using DllGetClassObjectFunc = HRESULT (*)(REFCLSID clsid, REFIID riid, LPVOID* object);
using DllCanUnloadNowFunc = HRESULT (*)();
using DllRegisterServerFunc = HRESULT (*)();
using DllUnregisterServerFunc = HRESULT (*)();
}

namespace npoveq::com {

/// The GUID's registry text "{...}" in UTF-16 (upper-case digits).
std::u16string GuidText(REFGUID guid);
/// Reads a GUID text with or without its braces; false when it is not one.
bool ParseGuid(std::u16string_view text, GUID* guid);

}  // namespace npoveq::com
