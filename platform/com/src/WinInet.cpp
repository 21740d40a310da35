// WinInet over the layer's URL opening: sessions and requests behind
// handles, and URL texts combined.
#include "com/WinInet.h"

#include "Url.h"
#include "UrlSource.h"

#include "win32/WinBase.h"

#include <cassert>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace npoveq::com {
namespace {

// Implements WinInet session and request handles on top of OpenUrl. InternetOpenA stores a session
// with its agent and proxy options. InternetOpenUrlA copies those options, opens the URL at once
// (redirections included) and stores the request with its source. InternetReadFile reads through
// that source, and InternetCloseHandle removes a handle and, for a session, its requests. Every
// handle is a key into one mutex-guarded table of shared objects, so a caller that has looked one
// up keeps it alive even if another thread closes the handle meanwhile.
struct InternetObject {
  bool session = true;
  std::uintptr_t parent = 0;
  UrlOpenOptions options;             ///< a session's agent and proxy
  std::unique_ptr<UrlSource> source;  ///< a request's reply
  UrlError failure = UrlError::None;  ///< a request's read failure, kept
  DWORD_PTR context = 0;
};

/// Handles are numbers never reused, so a closed handle stays refused.
struct Handles {
  std::mutex mutex;
  // Each object is held shared, so callers that found it keep it after the table drops it.
  std::map<std::uintptr_t, std::shared_ptr<InternetObject>> objects;
  // Ids start at 0x10000 and grow by 4, so no handle is ever null.
  std::uintptr_t next = 0x10000;
};

Handles& Table() {
  static Handles table;
  return table;
}

HINTERNET Insert(std::shared_ptr<InternetObject> object) {
  Handles& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  std::uintptr_t id = table.next;
  table.next += 4;
  table.objects[id] = std::move(object);
  return reinterpret_cast<HINTERNET>(id);
}

std::shared_ptr<InternetObject> Find(HINTERNET handle) {
  Handles& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto found = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (found == table.objects.end()) return nullptr;
  // A copy of the pointer is taken under the lock, and the caller uses it after the lock is
  // released.
  return found->second;
}

DWORD ToLastError(UrlError error) {
  switch (error) {
    case UrlError::None:
      return ERROR_SUCCESS;
    case UrlError::UnknownScheme:
      return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case UrlError::BadUrl:
      return ERROR_INTERNET_INVALID_URL;
    case UrlError::AccessDenied:
      return ERROR_ACCESS_DENIED;
    case UrlError::FileNotFound:
      return ERROR_FILE_NOT_FOUND;
    case UrlError::NameNotResolved:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case UrlError::CannotConnect:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case UrlError::Timeout:
      return ERROR_INTERNET_TIMEOUT;
    case UrlError::ConnectionReset:
    case UrlError::CutShort:
      // A reply that was cut short reads as a reset connection.
      return ERROR_INTERNET_CONNECTION_RESET;
    case UrlError::BadReply:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case UrlError::TooLarge:
      // A reply over the download limit reads as an aborted connection.
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case UrlError::TooManyRedirects:
      return ERROR_HTTP_REDIRECT_FAILED;
    case UrlError::Aborted:
      return ERROR_INTERNET_OPERATION_CANCELLED;
  }
  // This is reached only for a value outside the enumeration.
  return ERROR_INTERNET_INTERNAL_ERROR;
}

std::vector<std::string> SplitBypass(const char* text) {
  std::vector<std::string> patterns;
  std::string current;
  // A null text gives no patterns. ';', spaces and tabs all separate, and runs of them leave no
  // empty pattern.
  for (const char* p = text; p && *p; ++p) {
    if (*p == ';' || *p == ' ' || *p == '\t') {
      if (!current.empty()) patterns.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  if (!current.empty()) patterns.push_back(current);
  return patterns;
}

}  // namespace
}  // namespace npoveq::com

using namespace npoveq::com;

extern "C" HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass,
                                   DWORD flags) {
  bool knownType = accessType == INTERNET_OPEN_TYPE_PRECONFIG || accessType == INTERNET_OPEN_TYPE_DIRECT ||
                   accessType == INTERNET_OPEN_TYPE_PROXY;
  // An access type or flag this layer does not handle stops debug builds at the assert; otherwise
  // the call fails with ERROR_INVALID_PARAMETER.
  if (!knownType || flags != 0) {
    assert(knownType && flags == 0 && "InternetOpenA: unhandled access type or flag");
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto session = std::make_shared<InternetObject>();
  session->options.agent = agent ? agent : "";
  // PRECONFIG takes the proxy from the registry, DIRECT leaves none, and PROXY requires a proxy
  // text that parses.
  if (accessType == INTERNET_OPEN_TYPE_PRECONFIG) {
    ReadPreconfiguredProxy(&session->options);
  } else if (accessType == INTERNET_OPEN_TYPE_PROXY) {
    std::pair<std::string, std::uint16_t> server;
    if (!proxy || !ParseProxyServer(proxy, &server)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    session->options.proxy = server;
    session->options.proxyBypass = SplitBypass(proxyBypass);
  }
  return Insert(std::move(session));
}

extern "C" HINTERNET InternetOpenUrlA(HINTERNET sessionHandle, LPCSTR url, LPCSTR headers,
                                      DWORD headersLength, DWORD flags, DWORD_PTR context) {
  constexpr DWORD kKnown = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
  bool extraHeaders = headers != nullptr && headersLength != 0 && *headers != '\0';
  // NO_CACHE_WRITE is accepted but changes nothing here.
  if ((flags & ~kKnown) || extraHeaders) {
    assert(!(flags & ~kKnown) && !extraHeaders && "InternetOpenUrlA: unhandled flag or extra headers");
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<InternetObject> session = Find(sessionHandle);
  if (!session) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!session->session) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  if (!url) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The options are copied, so this request's reload setting leaves the session unchanged.
  UrlOpenOptions options = session->options;
  options.reload = (flags & (INTERNET_FLAG_RELOAD | INTERNET_FLAG_PRAGMA_NOCACHE)) != 0;
  auto request = std::make_shared<InternetObject>();
  request->session = false;
  request->parent = reinterpret_cast<std::uintptr_t>(sessionHandle);
  request->context = context;
  // The whole opening, redirections included, runs here before the handle exists. A failure gives
  // no handle and sets the last error.
  UrlError error = OpenUrl(url, options, &request->source);
  if (error != UrlError::None) {
    SetLastError(ToLastError(error));
    return nullptr;
  }
  return Insert(std::move(request));
}

extern "C" BOOL InternetReadFile(HINTERNET handle, LPVOID buffer, DWORD toRead, LPDWORD read) {
  if (read) *read = 0;
  std::shared_ptr<InternetObject> request = Find(handle);
  if (!request) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (request->session) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return FALSE;
  }
  if (!read || (!buffer && toRead)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* bytes = static_cast<char*>(buffer);
  DWORD done = 0;
  // Reads repeat until the buffer is full, the source ends (got 0) or the source fails. Example:
  // 100 bytes asked, 60 read and then a failure gives TRUE with 60, and the next call returns
  // FALSE with the kept error.
  while (done < toRead && request->failure == UrlError::None) {
    std::size_t got = 0;
    request->failure = request->source->Read(bytes + done, toRead - done, &got);
    if (got == 0) break;
    done += static_cast<DWORD>(got);
  }
  *read = done;
  // Once the source has failed, every later call fails the same way, because the failure is kept
  // in the object.
  if (request->failure != UrlError::None && done == 0) {
    SetLastError(ToLastError(request->failure));
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL InternetCloseHandle(HINTERNET handle) {
  // Closed objects are held here until the lock is released, so their destructors, which close
  // sockets, run outside it.
  std::vector<std::shared_ptr<InternetObject>> closing;
  {
    Handles& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto id = reinterpret_cast<std::uintptr_t>(handle);
    auto found = table.objects.find(id);
    if (found == table.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    closing.push_back(found->second);
    table.objects.erase(found);
    // A session takes its requests with it.
    for (auto it = table.objects.begin(); it != table.objects.end();) {
      // A request's parent is its session's handle, so only that session's requests are removed.
      if (!it->second->session && it->second->parent == id) {
        closing.push_back(it->second);
        it = table.objects.erase(it);
      } else {
        ++it;
      }
    }
  }
  return TRUE;
}

extern "C" BOOL InternetCombineUrlA(LPCSTR base, LPCSTR relative, LPSTR buffer, LPDWORD bufferLength,
                                    DWORD flags) {
  constexpr DWORD kKnown = ICU_NO_ENCODE | ICU_NO_META | ICU_ENCODE_SPACES_ONLY;
  if (!base || !relative || !bufferLength || (flags & ~kKnown)) {
    assert(!(flags & ~kKnown) && "InternetCombineUrlA: unhandled flag");
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string combined;
  if (!ResolveReference(base, relative, !(flags & ICU_NO_META), &combined)) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return FALSE;
  }
  // Unless ICU_NO_ENCODE is set, the result is encoded; with ICU_ENCODE_SPACES_ONLY, only spaces
  // are encoded.
  if (!(flags & ICU_NO_ENCODE)) combined = EncodeUnsafe(combined, (flags & ICU_ENCODE_SPACES_ONLY) != 0);
  // With no buffer or one too small, the needed size is returned, terminator included; for
  // example, 10 characters need 11.
  if (!buffer || *bufferLength < combined.size() + 1) {
    *bufferLength = static_cast<DWORD>(combined.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // On success the length excludes the terminator, so a caller sees 10 for those 11 bytes.
  std::memcpy(buffer, combined.c_str(), combined.size() + 1);
  *bufferLength = static_cast<DWORD>(combined.size());
  return TRUE;
}
