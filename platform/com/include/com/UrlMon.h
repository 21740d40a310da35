// URL monikers: the download of a URL into the cache folder.
//
// The cache folder is the sandbox's kCacheFolder (com/Sandbox.h). Each
// download goes into a new file there, created exclusively with a name
// nobody can foresee: the URL's file name reduced to letters, digits, "-"
// and "_" (at most 40 of them), 16 random hexadecimal digits in brackets,
// and the URL's extension reduced likewise (at most 8), for example
// "sample[3F09A1C2B4D5E6F7].tst". The file is readable by its owner only.
// A failed download leaves no file behind.
#pragma once

#include "com/OleControls.h"

// Results of URL downloads.
#define INET_E_INVALID_URL ((HRESULT)0x800C0002L)
#define INET_E_CANNOT_CONNECT ((HRESULT)0x800C0004L)
#define INET_E_RESOURCE_NOT_FOUND ((HRESULT)0x800C0005L)
#define INET_E_OBJECT_NOT_FOUND ((HRESULT)0x800C0006L)
#define INET_E_DOWNLOAD_FAILURE ((HRESULT)0x800C0008L)
#define INET_E_UNKNOWN_PROTOCOL ((HRESULT)0x800C000DL)

// Status codes of IBindStatusCallback::OnProgress.
#define BINDSTATUS_FINDINGRESOURCE 1
#define BINDSTATUS_CONNECTING 2
#define BINDSTATUS_REDIRECTING 3
#define BINDSTATUS_BEGINDOWNLOADDATA 4
#define BINDSTATUS_DOWNLOADINGDATA 5
#define BINDSTATUS_ENDDOWNLOADDATA 6
#define BINDSTATUS_SENDINGREQUEST 11
#define BINDSTATUS_MIMETYPEAVAILABLE 13
#define BINDSTATUS_CACHEFILENAMEAVAILABLE 14

extern "C" {

/// Downloads url into a new file of the cache folder and writes its name
/// ("C:\WINDOWS\Temporary Internet Files\...", system code page) into
/// fileName, which holds size characters with the NUL.
///
/// url may be relative when caller is the control's client site (or
/// another object whose IServiceProvider gives SID_SWebBrowserApp): it is
/// resolved against the page's address. Only http, https and file URLs are
/// fetched, a "file:" one only inside the plug-in folders (as the layer's
/// URL opening rules in UrlSource.h say).
///
/// callback (may be null) hears OnProgress for each step: finding the
/// resource, connecting, sending the request, redirections, the MIME type,
/// the start, every piece of data (progress and the announced length or 0),
/// the cache file name and the end. An answer of E_ABORT from OnProgress
/// stops the download with E_ABORT. No other member is called.
///
/// Results: S_OK; E_INVALIDARG for a null url or fileName; E_OUTOFMEMORY
/// when the name does not fit fileName (nothing is fetched); INET_E_OBJECT_
/// NOT_FOUND for a reply of 404 or 410 or a missing file;
/// INET_E_UNKNOWN_PROTOCOL for a URL of another scheme or a relative URL
/// without a page to resolve it against; E_ACCESSDENIED for a file outside
/// the plug-in folders; E_FAIL for everything else: a server that cannot be
/// reached in time, another error status, a reply without a status line,
/// cut short or over the download limit.
HRESULT URLDownloadToCacheFileA(LPUNKNOWN caller, LPCSTR url, LPSTR fileName, DWORD size, DWORD reserved,
                                IBindStatusCallback* callback);

}  // extern "C"
