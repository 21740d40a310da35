// OLE automation basics: BSTR strings, VARIANT values with their
// conversions, and IDispatch with its parameter records.
//
// A BSTR points at UTF-16 characters with a terminating NUL; the 32-bit
// byte length sits in the four bytes before the characters, so a BSTR may
// hold NULs. A null BSTR is the empty string.
//
// VARIANT keeps the platform's member names (vt, lVal, bstrVal, ...) in one
// union. The kinds handled are the scalar ones (I1, I2, I4, I8, UI1, UI2,
// UI4, UI8, INT, UINT, R4, R8, BOOL, ERROR), BSTR, UNKNOWN, DISPATCH,
// EMPTY and NULL, and VT_BYREF to any of them or to a VARIANT. Dates,
// currency, decimals and arrays are not: they give DISP_E_BADVARTYPE.
#pragma once

#include "com/ComTypes.h"

#include <string>
#include <string_view>

typedef OLECHAR* BSTR;
typedef BSTR* LPBSTR;
typedef unsigned short VARTYPE;
typedef short VARIANT_BOOL;
typedef double DOUBLE;

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum VARENUM : unsigned short {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct IDispatch;
struct VARIANT;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    ULONGLONG ullVal;
    LONG lVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    SHORT iVal;
    USHORT uiVal;
    CHAR cVal;
    BYTE bVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    LONGLONG* pllVal;
    ULONGLONG* pullVal;
    LONG* plVal;
    ULONG* pulVal;
    INT* pintVal;
    UINT* puintVal;
    SHORT* piVal;
    USHORT* puiVal;
    CHAR* pcVal;
    BYTE* pbVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    void* byref;
  };
};
typedef VARIANT VARIANTARG;
typedef VARIANT* LPVARIANT;
typedef VARIANT* LPVARIANTARG;

// VariantChangeType flags.
#define VARIANT_NOVALUEPROP 0x0001
#define VARIANT_ALPHABOOL 0x0002

// Dispatch identifiers and Invoke flags.
#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)
#define DISPID_BACKCOLOR (-501)
#define DISPID_FONT (-512)
#define DISPID_ENABLED (-514)
#define DISPID_CAPTION (-518)
#define DISPID_ABOUTBOX (-552)
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001L)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003L)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004L)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005L)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006L)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007L)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008L)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009L)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000AL)
#define DISP_E_BADINDEX ((HRESULT)0x8002000BL)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000EL)
#define DISP_E_PARAMNOTOPTIONAL ((HRESULT)0x8002000FL)

/// Invoke's arguments: rgvarg holds them last first; named arguments come
/// first in rgvarg with their ids in rgdispidNamedArgs.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

/// What an automation error was. The caller frees the strings.
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

struct ITypeInfo;

inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
struct IDispatch : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                                  DISPID* ids) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID locale, WORD flags,
                                           DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                           UINT* argumentError) = 0;
};
typedef IDispatch* LPDISPATCH;

extern "C" {

// Strings. Allocation failures give null.
BSTR SysAllocString(const OLECHAR* text);
/// length characters from text, or length zeroed characters when text is null.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
/// length bytes from bytes (which may be null: zeroed), an odd count allowed.
BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length);
INT SysReAllocString(BSTR* string, const OLECHAR* text);
INT SysReAllocStringLen(BSTR* string, const OLECHAR* text, UINT length);
void SysFreeString(BSTR string);
UINT SysStringLen(BSTR string);
UINT SysStringByteLen(BSTR string);

// Variants.
void VariantInit(VARIANTARG* value);
/// Frees what value owns (its string, its interface reference) and makes it
/// VT_EMPTY; DISP_E_BADVARTYPE for a kind not handled (value kept as is).
HRESULT VariantClear(VARIANTARG* value);
/// A deep copy: strings duplicated, interfaces AddRef'd. dest is cleared first.
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* source);
/// As VariantCopy, reaching through VT_BYREF.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* source);
/// Converts source (by reference or not) to type into dest (which may be
/// source itself). DISP_E_TYPEMISMATCH when the kinds do not convert or a
/// string does not read as the number, DISP_E_OVERFLOW when the value does
/// not fit, DISP_E_BADVARTYPE for kinds not handled.
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* source, USHORT flags, VARTYPE type);

}  // extern "C"

namespace npoveq::com {

/// The characters of a BSTR (empty for null).
std::u16string BstrText(BSTR string);
/// A new BSTR holding text (null when memory runs out).
BSTR AllocBstr(std::u16string_view text);

}  // namespace npoveq::com
