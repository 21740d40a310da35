// The browser a control's page lives in, as the container's service
// provider hands it out under SID_SWebBrowserApp: the page's address and
// navigation. Only these two members are declared.
#pragma once

#include "com/OleControls.h"

// Navigation flags of Navigate2.
#define navOpenInNewWindow 0x1
#define navNoHistory 0x2
#define navNoReadFromCache 0x4
#define navNoWriteToCache 0x8

inline constexpr IID IID_IWebBrowserApp{0x0002DF05, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID SID_SWebBrowserApp = IID_IWebBrowserApp;
struct IWebBrowserApp : IDispatch {
  /// The address of the page shown; the caller frees it.
  virtual HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR* url) = 0;
};

inline constexpr IID IID_IWebBrowser2{
    0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
struct IWebBrowser2 : IWebBrowserApp {
  /// Opens url (a BSTR variant) with the nav* flags (I4) in the frame
  /// targetFrame (BSTR; empty or absent for the page itself). postData and
  /// headers may be null or empty.
  virtual HRESULT STDMETHODCALLTYPE Navigate2(VARIANT* url, VARIANT* flags, VARIANT* targetFrame,
                                              VARIANT* postData, VARIANT* headers) = 0;
};
