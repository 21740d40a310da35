// The host control's life: construction, Initialize, the property bag's
// load (MIME type, plug-in library, instance, file), resizing, keys and
// activation, and destruction.
#include "ActiveFormX.h"

#include "axhost/AxHolder.h"

#include "com/ExDisp.h"
#include "com/Sandbox.h"
#include "win32/LayerConfig.h"
#include "win32/WinNls.h"
#include "win32/WinReg.h"
#include "win32/WinUser.h"

#include <cstdio>
#include <cstring>

namespace npoveq::axhost {
namespace {

using com::ComPtr;

// Converts to the system ANSI code page in two calls: the first measures the output length and the
// second fills a buffer of that size. Empty input returns at once, and a measured length of zero
// or less gives an empty string.
std::string ToAnsi(std::u16string_view text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                 nullptr);
  std::string result(static_cast<std::size_t>(std::max(size, 0)), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                        nullptr);
  return result;
}

// The reverse of ToAnsi, with the same measure-then-convert calls and the same empty results.
std::u16string FromAnsi(std::string_view text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string result(static_cast<std::size_t>(std::max(size, 0)), u'\0');
  if (size > 0)
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

// Folds only ASCII letters; every other byte must match exactly, and texts of different lengths
// never match.
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::u16string UpperCase(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return text;
}

// Reads a REG_SZ value in two queries. The first gets its type and byte size, and the second fills
// a buffer one character larger than that size, so a value stored without a terminator still fits.
// Any other type or a failed query gives an empty text.
std::u16string ReadRegistryText(HKEY key, const char16_t* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
    return {};
  std::u16string text(size / 2 + 1, u'\0');
  size = static_cast<DWORD>(text.size() * 2);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
      ERROR_SUCCESS)
    return {};
  // Trims to the byte count the second query reported, then drops trailing terminators, so "C:\A"
  // stored with its terminator comes back as "C:\A".
  text.resize(std::min<std::size_t>(text.size(), size / 2));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

// Full Windows path ("C:\..." or "\\server\...") or a native absolute path.
bool IsFullPath(std::u16string_view path) {
  // "C:\x" and "C:/x" count as full paths. A drive-relative "C:x" does not, because the third
  // character must be a slash.
  if (path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) return true;
  return !path.empty() && (path[0] == u'\\' || path[0] == u'/');
}

}  // namespace

// Answers CM_WANTSPECIALKEY with 1 itself and hands every other message to TPanel.
void TPlugPanel::WndProc(com::TMessage& message) {
  if (message.Msg == CM_WANTSPECIALKEY) {
    message.Result = 1;
    return;
  }
  TPanel::WndProc(message);
}

TActiveFormXAbout::TActiveFormXAbout() : picture(this), name(this), description(this), ok(this) {
  SetCaption(u"About");
  Position = com::poScreenCenter;
  SetBounds(0, 0, 298, 150);
  picture.SetBounds(12, 12, 40, 40);
  name.SetCaption(u"ActiveFormX");
  name.SetBounds(64, 14, 200, 18);
  description.SetCaption(u"Description");
  description.SetBounds(64, 40, 200, 18);
  ok.SetCaption(u"OK");
  ok.ModalResult = com::mrOk;
  ok.Default = true;
  ok.SetBounds(110, 84, 75, 25);
}

// The OnCreate and OnMouseDown handlers capture this, so they route those events to this form's
// member functions.
TActiveFormX::TActiveFormX(com::ComServer& server)
    : TActiveForm(&server,
                  com::ActiveFormClass{kActiveFormXClass, kIActiveFormX, kIActiveFormXEvents, kMiscStatus}),
      panel(this) {
  SetCaption(u"AxHolder");
  SetBounds(0, 0, 674, 447);
  put_AxBorderStyle(com::afbNone);
  SetColor(com::clWindow);
  Font().Height = -11;
  Font().Name = u"MS Sans Serif";
  KeyPreview = true;
  OnCreate = [this] { ActiveFormCreate(); };
  OnMouseDown = [this](com::TMouseButton button, com::TShiftState shift, int x, int y) {
    ActiveFormMouseDown(button, shift, x, y);
  };
}

TActiveFormX::~TActiveFormX() {
  // A control whose form never ran its destroy event still lets go of the
  // plug-in.
  if (!destroying) ActiveFormDestroy();
}

// The form itself is the IBindStatusCallback that DownloadToCache passes to
// URLDownloadToCacheFileA; every other interface is left to TActiveForm.
void* TActiveFormX::FindInterface(REFIID riid) {
  if (riid == IID_IBindStatusCallback) return static_cast<IBindStatusCallback*>(this);
  return TActiveForm::FindInterface(riid);
}

// Resets the plug-in handle and both parameter lists, and makes the panel fill the form's client
// area.
void TActiveFormX::ActiveFormCreate() {
  destroying = false;
  library = nullptr;
  paramNames.clear();
  paramValues.clear();
  panel.SetAlign(com::alClient);
  panel.SetBevelOuter(com::bvNone);
  panel.SetColor(com::clWindow);
}

HRESULT TActiveFormX::Initialize() {
  // The base Initialize result is what the method returns, after the extra setup below.
  // ActiveFormDestroy is handed to ConnectStandardEvents before anything else.
  HRESULT hr = TActiveForm::Initialize();
  ConnectStandardEvents([this] { ActiveFormDestroy(); });
  // The debug flag comes first so the registry search's own boxes can
  // depend on it; nothing is logged before the folder is known anyway.
  CheckDebugFlag();
  ieDir = FindIEPluginDir();
  // A Log call with empty text writes only a line break, a blank line ahead of this session's
  // entries.
  Log("");
  Log(std::string(34, '*'));
  Log("AxHolder Version: " + ToAnsi(GetFileVersion(OwnLibraryPath())));
  Log("Leaving Initialize, IEDir = " + ToAnsi(ieDir));
  return hr;
}

std::u16string TActiveFormX::OwnLibraryPath() const {
  HMODULE own = win32::ModuleFromAddress(reinterpret_cast<const void*>(&FillBrowserFunctions));
  char16_t path[1024] = {};
  DWORD length = GetModuleFileNameW(own, path, 1024);
  // A length of 1024 means the name was cut to fit the buffer, so an empty path is returned
  // instead.
  if (length == 0 || length >= 1024) return {};
  return std::u16string(path, length);
}

void TActiveFormX::CheckDebugFlag() {
  std::u16string path = OwnLibraryPath();
  std::size_t slash = path.find_last_of(u"\\/");
  std::size_t dot = path.rfind(u'.');
  // Only a dot after the last slash starts an extension. "C:\a.b\lib" keeps its whole name and
  // looks for "C:\a.b\lib.dbg", while "C:\x\lib.dll" looks for "C:\x\lib.dbg".
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) dot = path.size();
  debug =
      !path.empty() && GetFileAttributesW((path.substr(0, dot) + u".dbg").c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Looks first at the App Paths entry of IEXPLORE.EXE, using its Path value with one trailing ';'
// dropped, plus "Plugins\". Otherwise it scans the HTML Clients value names. Each name containing
// "\IEXPLORE.EXE" in any case sets the folder to the part before it plus "Plugins\", so the last
// such name wins. An error box appears only when neither key opens, and an empty result keeps
// logging off.
std::u16string TActiveFormX::FindIEPluginDir() {
  HKEY key = nullptr;
  std::u16string folder;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE", 0, KEY_READ,
                    &key) == ERROR_SUCCESS) {
    std::u16string path = ReadRegistryText(key, u"Path");
    RegCloseKey(key);
    if (!path.empty()) {
      if (path.back() == u';') path.pop_back();
      return AddTrailingBackslash(path) + u"Plugins\\";
    }
  }
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Shared Tools\\HTML\\Clients", 0, KEY_READ,
                    &key) == ERROR_SUCCESS) {
    for (DWORD index = 0;; ++index) {
      char16_t name[1024] = {};
      DWORD length = 1024;
      if (RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        break;
      // The returned length is held to 1023 so the text never runs past the buffer.
      std::u16string text(name, std::min<DWORD>(length, 1023));
      DebugBox(text, u"Key");
      std::size_t at = UpperCase(text).find(u"\\IEXPLORE.EXE");
      if (at != std::u16string::npos) folder = AddTrailingBackslash(text.substr(0, at)) + u"Plugins\\";
    }
    RegCloseKey(key);
    return folder;
  }
  MessageBoxW(nullptr, u"Error: Couldn't read registry key for path", u"Error", MB_OK);
  return {};
}

// Opens the log in append mode on each call and closes it again, so nothing stays open between
// calls.
void TActiveFormX::Log(std::string_view text) {
  // No folder means no log: it never lands in whatever folder is current.
  if (!debug || ieDir.empty()) return;
  std::FILE* file = std::fopen(win32::NativePath(ieDir + u"axholder.log").c_str(), "ab");
  if (file == nullptr) return;
  // A non-empty line is prefixed with the LogTimeText stamp and two spaces; every call then ends
  // with CRLF.
  if (!text.empty()) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    std::string stamp = LogTimeText(now);
    std::fprintf(file, "%s  %.*s", stamp.c_str(), static_cast<int>(text.size()), text.data());
  }
  std::fputs("\r\n", file);
  std::fflush(file);
  std::fclose(file);
}

// With debug on, the text appears in a system-modal box, with a caption only when one is given.
void TActiveFormX::DebugBox(const std::u16string& text, const std::u16string& caption) {
  if (debug) {
    MessageBoxW(nullptr, text.c_str(), caption.empty() ? nullptr : caption.c_str(), MB_OK | MB_SYSTEMMODAL);
    return;
  }
  Log(ToAnsi(caption.empty() ? text : caption + u": " + text));
}

// Logs the text, then shows it in an error box whether or not debug is on.
void TActiveFormX::ErrorBox(const std::string& text) {
  Log(text);
  MessageBoxW(nullptr, FromAnsi(text).c_str(), u"Error", MB_OK);
}

// ---------------------------------------------------------------------------
// Parameter lists.

void TActiveFormX::AddParam(std::string name, std::string value) {
  // Names and values stay in two lists at matching indices; duplicates are kept.
  paramNames.push_back(std::move(name));
  paramValues.push_back(std::move(value));
}

// Returns the value of the first name that is equal ignoring ASCII case. A missing name gives an
// empty text, the same as an empty value.
std::string TActiveFormX::GetParam(std::string_view name) const {
  for (std::size_t i = 0; i < paramNames.size(); ++i)
    if (SameNoCase(paramNames[i], name)) return paramValues[i];
  return {};
}

// Hands out pointers into the stored strings. They stay valid only until the lists are changed or
// cleared, which ActiveFormDestroy does after the plug-in is gone.
void TActiveFormX::ParamNames(std::vector<char*>& argn) {
  argn.clear();
  for (std::string& name : paramNames) argn.push_back(name.data());
}

void TActiveFormX::ParamValues(std::vector<char*>& argv) {
  argv.clear();
  for (std::string& value : paramValues) argv.push_back(value.data());
}

// ---------------------------------------------------------------------------
// The property bag, the plug-in and its file.

HRESULT TActiveFormX::PropertyBagLoad(IPropertyBag2* bag, IErrorLog* errorLog) {
  // Collects every readable property as an ANSI name/value pair, chooses the MIME type from "type"
  // and "src", and loads that type's plug-in from ieDir. Only when the load succeeds does LoadFile
  // start the instance. S_OK is returned whatever failed on the way.
  Log("Inside PropertyBagLoad");
  ULONG count = 0;
  // A missing bag or a failed count means no properties, and the type is then chosen from two
  // empty parameters.
  if (bag == nullptr || FAILED(bag->CountProperties(&count))) count = 0;
  for (ULONG i = 0; i < count; ++i) {
    PROPBAG2 property{};
    ULONG described = 0;
    // A property whose info, read or conversion to a BSTR fails is skipped, but its name buffer is
    // still freed below.
    if (FAILED(bag->GetPropertyInfo(i, 1, &property, &described)) || described != 1) continue;
    com::Variant value;
    HRESULT result = S_OK;
    if (SUCCEEDED(bag->Read(1, &property, errorLog, &value, &result)) && SUCCEEDED(result)) {
      com::Variant text;
      if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)))
        AddParam(ToAnsi(property.pstrName != nullptr ? std::u16string_view(property.pstrName) : u""),
                 ToAnsi(com::BstrText(text.bstrVal)));
    }
    CoTaskMemFree(property.pstrName);
  }
  Log("Done reading properties");
  mimeType = DecideMimeType(GetParam("type"), GetParam("src"));
  Log("Determined mimetype: " + mimeType);

  char16_t original[1024] = {};
  DWORD length = GetCurrentDirectoryW(1024, original);
  // A length of 1024 or more means the buffer was too small, so the directory stays empty and is
  // not restored afterwards.
  std::u16string originalDir(original, length < 1024 ? length : 0);
  Log("Original Dir: " + ToAnsi(originalDir));
  std::u16string libraryName = PluginLibraryFor(mimeType);
  bool loaded = false;
  if (!libraryName.empty()) {
    // The current directory is the plug-in folder only while the library loads, then it goes back
    // to what it was.
    if (!ieDir.empty()) SetCurrentDirectoryW(ieDir.c_str());
    loaded = LoadPlugin(ieDir + libraryName);
    if (!originalDir.empty()) SetCurrentDirectoryW(originalDir.c_str());
  }
  if (loaded) LoadFile();
  return S_OK;
}

bool TActiveFormX::LoadPlugin(const std::u16string& path) {
  std::u16string version;
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) version = GetFileVersion(path);
  Log("Inside LoadPlugin, ready to LoadLibrary: " + ToAnsi(path) + " (" + ToAnsi(version) + ")");
  // Only a full path inside the browser's folders is ever loaded: a bare
  // name would be looked for along the search path.
  library = IsFullPath(path) ? com::SafeLoadLibrary(path, SEM_NOOPENFILEERRORBOX) : nullptr;
  char line[64];
  std::snprintf(line, sizeof line, "Load Library returned: %x",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(library)));
  Log(line);
  // Once the library loads, the browser function table is filled and the three exports are looked
  // up. NP_GetEntryPoints runs before NP_Initialize, and a missing export is skipped rather than
  // counted as a failure. A failing call unloads the library without NP_Shutdown.
  bool ready = library != nullptr;
  if (ready) {
    FillBrowserFunctions(&browserFuncs);
    initialize = reinterpret_cast<NP_InitializeFunc>(GetProcAddress(library, "NP_Initialize"));
    getEntryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(GetProcAddress(library, "NP_GetEntryPoints"));
    shutdown = reinterpret_cast<NP_ShutdownFunc>(GetProcAddress(library, "NP_Shutdown"));
    pluginFuncs = NPPluginFuncs{};
    // The table is zeroed and given its size before the plug-in fills it.
    pluginFuncs.size = sizeof pluginFuncs;
    Log("Ready to call GetEntryPoints in plugin");
    if (getEntryPoints != nullptr && getEntryPoints(&pluginFuncs) != NPERR_NO_ERROR) {
      Log("GetEntryPoints failed");
      UnloadPlugin(/*shutDown=*/false);
      ready = false;
    }
    if (ready) {
      Log("Ready to call Initialize in plugin");
      if (initialize != nullptr && initialize(&browserFuncs) != NPERR_NO_ERROR) {
        Log("Initialize failed");
        UnloadPlugin(/*shutDown=*/false);
        ready = false;
      } else {
        Log("Back from Initialize in plugin");
      }
    }
  }
  // Any failure, including a path that is not full, shows an error box and leaves the same text as
  // the panel's caption.
  if (!ready) {
    std::string text = "Error Loading Plug-in: " + ToAnsi(path);
    MessageBoxW(nullptr, FromAnsi(text).c_str(), u"Error", MB_OK);
    panel.SetCaption(FromAnsi(text));
  }
  Log("Leaving LoadPlugin");
  return ready;
}

// Does nothing without a loaded library. NP_Shutdown runs only when asked and exported. Afterwards
// every entry point is cleared, so later checks of library or the table see no plug-in.
void TActiveFormX::UnloadPlugin(bool shutDown) {
  if (library == nullptr) return;
  if (shutDown && shutdown != nullptr) {
    Log("Calling Shutdown");
    shutdown();
  }
  Log("Calling Free Library (unloading plugin DLL)");
  FreeLibrary(library);
  library = nullptr;
  pluginFuncs = NPPluginFuncs{};
  getEntryPoints = nullptr;
  initialize = nullptr;
  shutdown = nullptr;
  Log("freed Library Handle");
}

void TActiveFormX::LoadFile() {
  Log("Inside Wrapper LoadFile");
  // Sizes come from the "width" and "height" parameters. An absent one gives 0 and a non-number
  // gives the fallback, which is 582 by 390 for the convene types and the form's current size
  // otherwise. A "width" of "abc" on a convene page thus gives 582.
  uint16 mode = InstanceMode(GetParam("fullscreen"));
  bool convene = IsConveneType(mimeType);
  int width = SizeFromParameter(GetParam("width"), convene ? kConveneWidth : Width());
  int height = SizeFromParameter(GetParam("height"), convene ? kConveneHeight : Height());
  SetWidth(width);
  SetHeight(height);

  // The instance carries InstanceData(this) as ndata, and ActiveFormDestroy calls the plug-in's
  // destroy entry only when ndata is set.
  instance = NPP_t{nullptr, InstanceData(this)};
  savedData = NPSavedData{0, nullptr};
  savedDataPointer = &savedData;
  window = NPWindow{};
  window.window = reinterpret_cast<void*>(panel.Handle());
  window.x = kWindowOffset;
  window.y = kWindowOffset;
  window.width = static_cast<uint32>(width);
  window.height = static_cast<uint32>(height);
  window.type = NPWindowTypeWindow;
  // Marks the window as filled so Resize forwards later size changes to the plug-in.
  windowFilled = true;

  std::string src = GetParam("src");
  // stream.url points into this member, so the member must not change while the stream is in use.
  streamUrl = AbsoluteUrl(src);
  std::vector<char*> argn, argv;
  ParamNames(argn);
  ParamValues(argv);
  // argc is an int16, so a parameter count above 32767 is cut to that value.
  int16 argc = static_cast<int16>(std::min<std::size_t>(argn.size(), 0x7FFF));
  // A copy, because the plug-in calls take a non-const char pointer to the type.
  std::string type = mimeType;

  Log("About to call New method in plugin");
  // A plug-in without a new entry counts as failed, since created starts as a generic error.
  NPError created = NPERR_GENERIC_ERROR;
  if (pluginFuncs.newp != nullptr)
    created =
        pluginFuncs.newp(type.data(), &instance, mode, argc, argn.data(), argv.data(), savedDataPointer);
  if (created != NPERR_NO_ERROR) {
    Log("New method in plugin failed");
    Log("Leaving Wrapper LoadFile");
    return;
  }
  Log("About to call SetWindow");
  if (pluginFuncs.setwindow != nullptr) pluginFuncs.setwindow(&instance, &window);
  Log("Back from SetWindow");

  stream = NPStream{};
  stream.url = streamUrl.c_str();
  // The plug-in may change streamType; only NP_ASFILE or NP_ASFILEONLY lead to a download and a
  // call to its as-file entry.
  uint16 streamType = NP_NORMAL;
  NPError opened = NPERR_GENERIC_ERROR;
  if (pluginFuncs.newstream != nullptr)
    opened = pluginFuncs.newstream(&instance, type.data(), &stream, /*seekable=*/1, &streamType);
  if (opened == NPERR_NO_ERROR && (streamType == NP_ASFILE || streamType == NP_ASFILEONLY)) {
    std::string fileName = DownloadToCache(src);
    // An empty name means the download was refused or failed, and the plug-in is not called.
    if (!fileName.empty()) {
      Log("About to call plugin StreamAsFile: " + fileName);
      if (pluginFuncs.asfile != nullptr) pluginFuncs.asfile(&instance, &stream, fileName.c_str());
      Log("Back from StreamAsFile");
    }
  }
  Log("Leaving Wrapper LoadFile");
}

std::string TActiveFormX::DownloadToCache(const std::string& url) {
  Log("Ready to Stream File: " + url);
  std::string absolute = AbsoluteUrl(url);
  std::string fileName;
  // The check is made on the absolute form of the URL; a refusal shows an error box and returns an
  // empty name.
  if (!IsAllowedUrl(absolute)) {
    ErrorBox("URL: Refused: " + url);
    Log("Returning from Stream File: ");
    return fileName;
  }
  Log("Before DownloadToCache");
  char name[1024] = {};
  HRESULT hr = URLDownloadToCacheFileA(ClientSite(), url.c_str(), name, sizeof name, 0,
                                       static_cast<IBindStatusCallback*>(this));
  Log("After DownloadToCache");
  // Each listed failure code has its own error box; any other code is shown in hex with the URL.
  if (SUCCEEDED(hr)) {
    fileName = name;
  } else if (hr == E_FAIL) {
    ErrorBox("URL: Fail");
  } else if (hr == E_OUTOFMEMORY) {
    ErrorBox("URL: Out of Memory");
  } else if (hr == INET_E_OBJECT_NOT_FOUND) {
    ErrorBox("URL: File Not Found: " + url);
  } else {
    char text[64];
    std::snprintf(text, sizeof text, "Error %x opening url: ", static_cast<unsigned>(hr));
    ErrorBox(text + url);
  }
  Log("Returning from Stream File: " + fileName);
  return fileName;
}

// ---------------------------------------------------------------------------
// The page's browser and the network.

std::string TActiveFormX::ContainerUrl() {
  // Asks the client site's service provider for the page's browser and returns its location; any
  // failed step gives an empty text.
  if (ClientSite() == nullptr) return {};
  auto provider = ComPtr<IOleClientSite>(ClientSite()).As<IServiceProvider>(IID_IServiceProvider);
  ComPtr<IWebBrowserApp> browser;
  if (!provider ||
      FAILED(provider->QueryService(SID_SWebBrowserApp, IID_IWebBrowserApp, browser.PutVoid())) || !browser)
    return {};
  BSTR location = nullptr;
  if (FAILED(browser->get_LocationURL(&location))) return {};
  std::string url = ToAnsi(com::BstrText(location));
  SysFreeString(location);
  return url;
}

std::string TActiveFormX::AbsoluteUrl(const std::string& url) {
  // Texts beginning with lower-case "http" are returned as they are; any other text is combined
  // with the page's URL.
  if (url.starts_with("http")) return url;
  std::string page = ContainerUrl();
  char combined[1030] = {};
  DWORD size = sizeof combined;
  // A failed combine, including one that would not fit the buffer, returns an empty URL.
  if (!InternetCombineUrlA(page.c_str(), url.c_str(), combined, &size, 0)) return {};
  return std::string(combined, std::min<std::size_t>(size, sizeof combined - 1));
}

void TActiveFormX::NavigateTo(const char* url, const char* target) {
  // Only a URL that passes IsAllowedUrl in absolute form is navigated, through the container's
  // browser service. Each failing step is logged and ends the call.
  std::string absolute = AbsoluteUrl(url);
  if (!IsAllowedUrl(absolute)) {
    Log(std::string("Navigation refused: ") + url);
    return;
  }
  ComPtr<IOleContainer> container;
  if (ClientSite() == nullptr || FAILED(ClientSite()->GetContainer(container.Put())) || !container) {
    Log("Navigation failed: no container");
    return;
  }
  auto provider = container.As<IServiceProvider>(IID_IServiceProvider);
  ComPtr<IWebBrowser2> browser;
  if (!provider || FAILED(provider->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2, browser.PutVoid())) ||
      !browser) {
    Log("Navigation failed: no browser");
    return;
  }
  com::Variant where = com::Variant::Text(FromAnsi(absolute)), flags = com::Variant::Long(14),
               frame = com::Variant::Text(FromAnsi(target)), empty;
  HRESULT hr = browser->Navigate2(&where, &flags, &frame, &empty, &empty);
  if (FAILED(hr)) Log("Navigation failed: " + absolute);
}

// Opens the one WinINet session on first use and reuses it afterwards; CloseInternet releases it.
bool TActiveFormX::OpenInternet() {
  if (internet == nullptr)
    internet = InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  return internet != nullptr;
}

void TActiveFormX::CloseInternet() {
  if (internet == nullptr) return;
  InternetCloseHandle(internet);
  internet = nullptr;
}

// Requests the allowed absolute URL with INTERNET_FLAG_RELOAD, so the server is asked rather than
// the cache. The response is read to its end in 1025-byte pieces and discarded, then the request
// is closed while the session stays open.
void TActiveFormX::FetchUrl(const char* url) {
  std::string absolute = AbsoluteUrl(url);
  if (!IsAllowedUrl(absolute)) {
    Log(std::string("Fetch refused: ") + url);
    return;
  }
  if (!OpenInternet()) {
    Log("Unable to initialize Wininet");
    return;
  }
  HINTERNET request = InternetOpenUrlA(internet, absolute.c_str(), nullptr, 0, INTERNET_FLAG_RELOAD,
                                       reinterpret_cast<DWORD_PTR>(this));
  if (request == nullptr) {
    Log(std::string("Cannot open URL ") + url);
    return;
  }
  char piece[1025];
  DWORD read = 0;
  while (InternetReadFile(request, piece, sizeof piece, &read) && read != 0) {
  }
  InternetCloseHandle(request);
}

// ---------------------------------------------------------------------------
// The download's status.

HRESULT TActiveFormX::OnStartBinding(DWORD, IBinding*) { return E_NOTIMPL; }
HRESULT TActiveFormX::GetPriority(LONG*) { return E_NOTIMPL; }
HRESULT TActiveFormX::OnLowResource(DWORD) { return E_NOTIMPL; }
// The only binding callback with a body: it logs each progress report and accepts it, while the
// others answer E_NOTIMPL.
HRESULT TActiveFormX::OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode, LPCWSTR statusText) {
  std::string text = statusText != nullptr ? ToAnsi(statusText) : std::string();
  char line[96];
  std::snprintf(line, sizeof line, "DL Status - p: %d pmax: %d status: %d txt: ", static_cast<int>(progress),
                static_cast<int>(progressMax), static_cast<int>(statusCode));
  Log(line + text);
  return S_OK;
}
HRESULT TActiveFormX::OnStopBinding(HRESULT, LPCWSTR) { return E_NOTIMPL; }
HRESULT TActiveFormX::GetBindInfo(DWORD*, BINDINFO*) { return E_NOTIMPL; }
HRESULT TActiveFormX::OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }
HRESULT TActiveFormX::OnObjectAvailable(REFIID, IUnknown*) { return E_NOTIMPL; }

// ---------------------------------------------------------------------------
// Size, keys, mouse, activation and the end.

void TActiveFormX::Resize() {
  TActiveForm::Resize();
  // Nothing is forwarded before LoadFile has filled the window, or while no library is loaded.
  // After that the plug-in gets the form's whole size, with negatives held at 0, at the fixed
  // offset.
  if (!windowFilled || library == nullptr) return;
  window.width = static_cast<uint32>(std::max(Width(), 0));
  window.height = static_cast<uint32>(std::max(Height(), 0));
  window.x = kWindowOffset;
  window.y = kWindowOffset;
  if (pluginFuncs.setwindow != nullptr) pluginFuncs.setwindow(&instance, &window);
}

void TActiveFormX::WndProc(com::TMessage& message) {
  switch (message.Msg) {
    case WM_MOUSEACTIVATE:
      TActiveForm::WndProc(message);
      // The base class decides the activation first; in-place activation follows only when its
      // result activates the control.
      if (message.Result == MA_ACTIVATE || message.Result == MA_ACTIVATEANDEAT) ActivateInPlace();
      return;
    case WM_SETFOCUS:
      // When focus arrives, no child is active and the form is not being destroyed,
      // FindNextControl picks one. The message then goes on to the base class.
      if (!Destroying() && !destroying && ActiveControl() == nullptr)
        SetActiveControl(FindNextControl(nullptr, true, true, false));
      break;
    case CM_WANTSPECIALKEY:
      message.Result = 1;
      return;
    case CM_CHILDKEY:
      // GetKeyState is negative while Ctrl is held down, so Ctrl+F12 shows the version box, still
      // passes the key on, and reports it handled.
      if (message.WParam == VK_F12 && GetKeyState(VK_CONTROL) < 0) {
        std::u16string text = u"Norvane ActiveX Wrapper (" + GetFileVersion(OwnLibraryPath()) + u") active.";
        MessageBoxW(nullptr, text.c_str(), u"ActiveX Wrapper", MB_OK | MB_SYSTEMMODAL);
        TActiveForm::WndProc(message);
        message.Result = 1;
        return;
      }
      break;
    default:
      break;
  }
  TActiveForm::WndProc(message);
}

void TActiveFormX::ActiveFormMouseDown(com::TMouseButton button, com::TShiftState, int, int) {
  // A right click shows the text in a box when debug is on.
  if (button == com::mbRight) DebugBox(u"inside wrapper", u"");
}

// Holds the sink in a ComPtr until ActiveFormDestroy clears it.
void TActiveFormX::EventSinkChanged(IUnknown* sink) { eventSink = ComPtr<IUnknown>(sink); }

HRESULT TActiveFormX::ShowAboutBox() {
  TActiveFormXAbout about;
  about.ShowModal();
  return S_OK;
}

void TActiveFormX::ActiveFormDestroy() {
  // The flag makes this run once, whether it is reached from the destroy event or from the
  // destructor.
  if (destroying) return;
  Log("ActiveFormDestroy Start");
  destroying = true;
  if (library != nullptr) {
    Log("Calling Plugin API Destroy");
    // The plug-in's destroy entry runs before UnloadPlugin, which then calls NP_Shutdown and frees
    // the library. Destroy receives the address of savedDataPointer.
    if (pluginFuncs.destroy != nullptr && instance.ndata != nullptr)
      pluginFuncs.destroy(&instance, &savedDataPointer);
    UnloadPlugin(/*shutDown=*/true);
  }
  windowFilled = false;
  CloseInternet();
  // The parameter lists are cleared only now, after the plug-in that held pointers into them is
  // gone.
  paramNames.clear();
  paramValues.clear();
  eventSink = {};
  Log("ActiveFormDestroy End");
}

}  // namespace npoveq::axhost
