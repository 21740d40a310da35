// WinInet: an Internet session, URL requests read to their end, and URL
// texts combined. Requests are synchronous over the layer's own HTTP
// client and follow the layer's URL opening rules: http and file URLs
// (a file only inside the plug-in folders), a timeout on every blocking
// call and a limit on every reply (com/testing/ComTesting.h).
#pragma once

#include "win32/WinError.h"
#include "win32/WinTypes.h"

typedef LPVOID HINTERNET;
typedef HINTERNET* LPHINTERNET;

// Access types of InternetOpenA.
#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3

// Flags of InternetOpenUrlA.
#define INTERNET_FLAG_RELOAD 0x80000000
#define INTERNET_FLAG_NO_CACHE_WRITE 0x04000000
#define INTERNET_FLAG_PRAGMA_NOCACHE 0x00000100

// Flags of InternetCombineUrlA.
#define ICU_NO_ENCODE 0x20000000
#define ICU_NO_META 0x08000000
#define ICU_ENCODE_SPACES_ONLY 0x04000000

// Errors, through GetLastError.
#define INTERNET_ERROR_BASE 12000
#define ERROR_INTERNET_TIMEOUT 12002L
#define ERROR_INTERNET_INTERNAL_ERROR 12004L
#define ERROR_INTERNET_INVALID_URL 12005L
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006L
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007L
#define ERROR_INTERNET_OPERATION_CANCELLED 12017L
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018L
#define ERROR_INTERNET_CANNOT_CONNECT 12029L
#define ERROR_INTERNET_CONNECTION_ABORTED 12030L
#define ERROR_INTERNET_CONNECTION_RESET 12031L
#define ERROR_HTTP_INVALID_SERVER_RESPONSE 12152L
#define ERROR_HTTP_REDIRECT_FAILED 12156L

extern "C" {

/// A session. INTERNET_OPEN_TYPE_PRECONFIG takes the proxy the registry
/// names (UrlSource.h: ReadPreconfiguredProxy), INTERNET_OPEN_TYPE_PROXY
/// the proxy text given ("host:port", bypass patterns separated by ";"),
/// INTERNET_OPEN_TYPE_DIRECT none. Flags must be 0. The agent is sent as
/// "User-Agent" of every request.
HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags);
/// Requests url (absolute) with the session's agent and proxy and reads
/// its head: a request handle whose body InternetReadFile reads, whatever
/// the status (an error page is read as any reply). INTERNET_FLAG_RELOAD
/// asks caches on the way for a fresh copy. Extra headers are not sent
/// (headers must be null or headersLength 0). Errors: ERROR_INVALID_HANDLE,
/// ERROR_INTERNET_INCORRECT_HANDLE_TYPE, ERROR_INTERNET_UNRECOGNIZED_SCHEME,
/// ERROR_INTERNET_INVALID_URL, ERROR_ACCESS_DENIED (a file outside the
/// plug-in folders), ERROR_FILE_NOT_FOUND, ERROR_INTERNET_NAME_NOT_RESOLVED,
/// ERROR_INTERNET_CANNOT_CONNECT, ERROR_INTERNET_TIMEOUT,
/// ERROR_INTERNET_CONNECTION_RESET, ERROR_HTTP_INVALID_SERVER_RESPONSE,
/// ERROR_HTTP_REDIRECT_FAILED, ERROR_INTERNET_CONNECTION_ABORTED (a reply
/// over the limit).
HINTERNET InternetOpenUrlA(HINTERNET session, LPCSTR url, LPCSTR headers, DWORD headersLength, DWORD flags,
                           DWORD_PTR context);
/// Reads up to toRead bytes of the body, fewer only at its end; *read is 0
/// at the end. A reply cut short fails with ERROR_INTERNET_CONNECTION_RESET,
/// one over the limit with ERROR_INTERNET_CONNECTION_ABORTED.
BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD toRead, LPDWORD read);
/// Closes a session (with the requests it made) or a request.
BOOL InternetCloseHandle(HINTERNET handle);
/// Resolves relative against base (RFC 3986 section 5.2: "." and ".."
/// segments removed unless ICU_NO_META) and escapes what may not stand in
/// a URL as it is (unless ICU_NO_ENCODE; ICU_ENCODE_SPACES_ONLY escapes
/// spaces only). *bufferLength holds the buffer's size in characters; on
/// success it gets the length of the URL without the NUL, on
/// ERROR_INSUFFICIENT_BUFFER the size needed with the NUL.
/// ERROR_INTERNET_INVALID_URL when neither text has a scheme.
BOOL InternetCombineUrlA(LPCSTR base, LPCSTR relative, LPSTR buffer, LPDWORD bufferLength, DWORD flags);

}  // extern "C"
