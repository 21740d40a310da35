// BSTR strings and VARIANT values: allocation, copying, clearing and the
// conversions between the kinds the layer handles.
#include "com/OleAuto.h"

#include "ComInternals.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace npoveq::com {
namespace {

// Counts strings allocated by AllocateBytes and not yet passed to SysFreeString. It is atomic so
// concurrent allocations and frees keep the count exact.
std::atomic<long> liveStrings{0};

// A BSTR's block: the byte length, then the characters and a NUL.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);

// Allocates a 4-byte length prefix, the bytes and three NUL bytes, and returns a pointer just past
// the prefix, which is what callers hold as a BSTR. A null source gives zeroed characters. A
// length above 0x7FFFFFF0 returns null rather than overflowing the size sum. Example: three
// characters take 6 bytes, so the block is 4 + 6 + 2 + 1 = 13 bytes.
BSTR AllocateBytes(const void* bytes, std::size_t length) {
  if (length > 0x7FFFFFF0u) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + length + sizeof(OLECHAR) + 1));
  if (block == nullptr) return nullptr;
  std::uint32_t byteLength = static_cast<std::uint32_t>(length);
  std::memcpy(block, &byteLength, kPrefix);
  if (bytes != nullptr) {
    std::memcpy(block + kPrefix, bytes, length);
  } else {
    std::memset(block + kPrefix, 0, length);
  }
  // Two NUL bytes after the characters, and one more for an odd byte count.
  std::memset(block + kPrefix + length, 0, sizeof(OLECHAR) + 1);
  ++liveStrings;
  return reinterpret_cast<BSTR>(block + kPrefix);
}

// Reverses the offset added in AllocateBytes; it is valid only for strings allocated there.
unsigned char* BlockOf(BSTR string) { return reinterpret_cast<unsigned char*>(string) - kPrefix; }

// A value of a scalar kind, widened.
struct Scalar {
  // kind tells which of the three value fields is meaningful; the others stay zero. A default
  // Scalar is Signed zero, which is how Convert treats VT_EMPTY.
  enum class Kind { Signed, Unsigned, Real } kind = Kind::Signed;
  LONGLONG s = 0;
  ULONGLONG u = 0;
  double r = 0;
};

// VT_BOOL counts as a scalar and converts as -1 for true and 0 for false.
bool IsScalarKind(VARTYPE type) {
  switch (type) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
      return true;
    default:
      return false;
  }
}

// These are the kinds VariantClear, VariantCopy and the conversions accept; arrays and all other
// kinds are refused.
bool IsHandledKind(VARTYPE type) {
  return type == VT_EMPTY || type == VT_NULL || type == VT_BSTR || type == VT_UNKNOWN ||
         type == VT_DISPATCH || type == VT_ERROR || IsScalarKind(type);
}

// The value a VT_BYREF variant points at, as a plain variant (borrowed:
// strings and interfaces are not copied). False for a null pointer or a
// kind not handled.
bool Dereference(const VARIANT& source, VARIANT* plain) {
  // plain is initialized on every path, so callers may clear or copy it even after a false return.
  VariantInit(plain);
  if (!(source.vt & VT_BYREF)) {
    *plain = source;
    return IsHandledKind(source.vt);
  }
  VARTYPE type = source.vt & ~VT_BYREF;
  if (source.byref == nullptr) return false;
  if (type == VT_VARIANT) {
    const VARIANT& inner = *source.pvarVal;
    // A by-reference variant pointing at another by-reference variant is refused rather than
    // followed.
    if (inner.vt & VT_BYREF) return false;  // one level only
    *plain = inner;
    return IsHandledKind(inner.vt);
  }
  // By-reference VT_EMPTY or VT_NULL has no value to read and is refused.
  if (!IsHandledKind(type) || type == VT_EMPTY || type == VT_NULL) return false;
  plain->vt = type;
  switch (type) {
    case VT_I1:
      plain->cVal = *source.pcVal;
      break;
    case VT_UI1:
      plain->bVal = *source.pbVal;
      break;
    case VT_I2:
      plain->iVal = *source.piVal;
      break;
    case VT_UI2:
      plain->uiVal = *source.puiVal;
      break;
    case VT_I4:
      plain->lVal = *source.plVal;
      break;
    case VT_UI4:
      plain->ulVal = *source.pulVal;
      break;
    case VT_INT:
      plain->intVal = *source.pintVal;
      break;
    case VT_UINT:
      plain->uintVal = *source.puintVal;
      break;
    case VT_I8:
      plain->llVal = *source.pllVal;
      break;
    case VT_UI8:
      plain->ullVal = *source.pullVal;
      break;
    case VT_R4:
      plain->fltVal = *source.pfltVal;
      break;
    case VT_R8:
      plain->dblVal = *source.pdblVal;
      break;
    case VT_BOOL:
      plain->boolVal = *source.pboolVal;
      break;
    case VT_ERROR:
      plain->scode = *source.pscode;
      break;
    case VT_BSTR:
      plain->bstrVal = *source.pbstrVal;
      break;
    case VT_UNKNOWN:
      plain->punkVal = *source.ppunkVal;
      break;
    case VT_DISPATCH:
      plain->pdispVal = *source.ppdispVal;
      break;
    default:
      return false;
  }
  return true;
}

// Every integer kind widens exactly into the 64-bit signed or unsigned field. Kinds not listed,
// including VT_EMPTY, give Signed zero.
Scalar ScalarOf(const VARIANT& v) {
  Scalar out;
  using K = Scalar::Kind;
  switch (v.vt) {
    case VT_I1:
      out.s = v.cVal;
      break;
    case VT_I2:
      out.s = v.iVal;
      break;
    case VT_I4:
      out.s = v.lVal;
      break;
    case VT_INT:
      out.s = v.intVal;
      break;
    case VT_I8:
      out.s = v.llVal;
      break;
    case VT_BOOL:
      // Any nonzero boolVal reads as true, not only VARIANT_TRUE.
      out.s = v.boolVal ? -1 : 0;
      break;
    case VT_UI1:
      out.kind = K::Unsigned;
      out.u = v.bVal;
      break;
    case VT_UI2:
      out.kind = K::Unsigned;
      out.u = v.uiVal;
      break;
    case VT_UI4:
      out.kind = K::Unsigned;
      out.u = v.ulVal;
      break;
    case VT_UINT:
      out.kind = K::Unsigned;
      out.u = v.uintVal;
      break;
    case VT_UI8:
      out.kind = K::Unsigned;
      out.u = v.ullVal;
      break;
    case VT_R4:
      out.kind = K::Real;
      out.r = v.fltVal;
      break;
    case VT_R8:
      out.kind = K::Real;
      out.r = v.dblVal;
      break;
    default:
      break;
  }
  return out;
}

bool IsSpace(OLECHAR c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A number in a string: optional sign, digits with an optional point and
// exponent, spaces around. Integers keep their exact value.
HRESULT ParseNumber(const std::u16string& text, Scalar* out) {
  // Spaces, tabs, CR and LF around the text are ignored. Nothing left, or more than 400
  // characters, is a type mismatch.
  std::size_t start = 0, end = text.size();
  while (start < end && IsSpace(text[start])) ++start;
  while (end > start && IsSpace(text[end - 1])) --end;
  if (start == end || end - start > 400) return DISP_E_TYPEMISMATCH;
  std::string ascii;
  bool integral = true;
  for (std::size_t i = start; i < end; ++i) {
    OLECHAR c = text[i];
    bool sign = c == '+' || c == '-';
    bool digit = c >= '0' && c <= '9';
    if (!digit && !sign && c != '.' && c != 'e' && c != 'E') return DISP_E_TYPEMISMATCH;
    // A leading sign keeps the text integral. A point, an exponent or a sign elsewhere sends it to
    // strtod, which rejects misplaced characters. Example: "-42" stays integral; "4e2" becomes the
    // real 400; "1+2" is a mismatch.
    if (!digit && !(sign && i == start)) integral = false;
    ascii += static_cast<char>(c);
  }
  errno = 0;
  char* stop = nullptr;
  if (integral) {
    // Negative integers go through strtoll into Signed; all others go through strtoull into
    // Unsigned, so values up to 2^64 - 1 keep every digit. A lone sign fails because
    // strtoll/strtoull consume nothing.
    if (ascii[0] == '-') {
      long long value = std::strtoll(ascii.c_str(), &stop, 10);
      if (*stop != '\0' || stop == ascii.c_str()) return DISP_E_TYPEMISMATCH;
      // errno was zeroed above, so ERANGE here comes from this call.
      if (errno == ERANGE) return DISP_E_OVERFLOW;
      out->kind = Scalar::Kind::Signed;
      out->s = value;
    } else {
      unsigned long long value = std::strtoull(ascii.c_str(), &stop, 10);
      if (*stop != '\0' || stop == ascii.c_str()) return DISP_E_TYPEMISMATCH;
      if (errno == ERANGE) return DISP_E_OVERFLOW;
      out->kind = Scalar::Kind::Unsigned;
      out->u = value;
    }
    return S_OK;
  }
  double value = std::strtod(ascii.c_str(), &stop);
  if (*stop != '\0' || stop == ascii.c_str()) return DISP_E_TYPEMISMATCH;
  // strtod gives infinity for a value too large for double, and that is reported as overflow.
  if (!std::isfinite(value)) return DISP_E_OVERFLOW;
  out->kind = Scalar::Kind::Real;
  out->r = value;
  return S_OK;
}

std::u16string Trimmed(const std::u16string& text) {
  std::size_t start = 0, end = text.size();
  while (start < end && IsSpace(text[start])) ++start;
  while (end > start && IsSpace(text[end - 1])) --end;
  return text.substr(start, end - start);
}

// The scalar in the integer range [low, high], rounding reals half to even
// as automation does.
HRESULT ToInteger(const Scalar& value, long double low, long double high, LONGLONG* signedOut,
                  ULONGLONG* unsignedOut) {
  // Comparing in long double lets one pair of limits serve signed, unsigned and real sources.
  switch (value.kind) {
    case Scalar::Kind::Signed:
      if (static_cast<long double>(value.s) < low || static_cast<long double>(value.s) > high)
        return DISP_E_OVERFLOW;
      *signedOut = value.s;
      *unsignedOut = static_cast<ULONGLONG>(value.s);
      return S_OK;
    case Scalar::Kind::Unsigned:
      // An unsigned value can never be below a low limit of zero or less, so only the upper bound
      // is checked.
      if (static_cast<long double>(value.u) > high) return DISP_E_OVERFLOW;
      *signedOut = static_cast<LONGLONG>(value.u);
      *unsignedOut = value.u;
      return S_OK;
    case Scalar::Kind::Real: {
      if (!std::isfinite(value.r)) return DISP_E_OVERFLOW;
      // Example: 2.5 rounds to 2 and 3.5 to 4. The rounded value is then range-checked, so for
      // VT_I1 127.5 fails (it rounds to 128) while 126.5 becomes 126.
      long double rounded = std::nearbyint(static_cast<long double>(value.r));  // default mode: half to even
      if (rounded < low || rounded > high) return DISP_E_OVERFLOW;
      // Negative results go through the signed field and others through the unsigned one, so
      // values above the signed 64-bit range still reach VT_UI8.
      if (rounded < 0) {
        *signedOut = static_cast<LONGLONG>(rounded);
        *unsignedOut = static_cast<ULONGLONG>(*signedOut);
      } else {
        *unsignedOut = static_cast<ULONGLONG>(rounded);
        *signedOut = static_cast<LONGLONG>(*unsignedOut);
      }
      return S_OK;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

double ToReal(const Scalar& value) {
  switch (value.kind) {
    case Scalar::Kind::Signed:
      return static_cast<double>(value.s);
    case Scalar::Kind::Unsigned:
      return static_cast<double>(value.u);
    case Scalar::Kind::Real:
      return value.r;
  }
  return 0;
}

bool IsZero(const Scalar& value) {
  switch (value.kind) {
    case Scalar::Kind::Signed:
      return value.s == 0;
    case Scalar::Kind::Unsigned:
      return value.u == 0;
    case Scalar::Kind::Real:
      return value.r == 0;
  }
  return true;
}

// The integer kinds all range-check through ToInteger. out->vt is set only on success, so after a
// failure out keeps its earlier kind, which is VT_EMPTY when called from Convert.
HRESULT ScalarToKind(const Scalar& value, VARTYPE type, VARIANT* out) {
  LONGLONG s = 0;
  ULONGLONG u = 0;
  HRESULT hr = S_OK;
  auto range = [&](long double low, long double high) { return ToInteger(value, low, high, &s, &u); };
  switch (type) {
    case VT_I1:
      hr = range(-128, 127);
      out->cVal = static_cast<CHAR>(s);
      break;
    case VT_I2:
      hr = range(-32768, 32767);
      out->iVal = static_cast<SHORT>(s);
      break;
    case VT_I4:
      hr = range(-2147483648.0L, 2147483647.0L);
      out->lVal = static_cast<LONG>(s);
      break;
    case VT_INT:
      hr = range(-2147483648.0L, 2147483647.0L);
      out->intVal = static_cast<INT>(s);
      break;
    case VT_I8:
      hr = range(-9223372036854775808.0L, 9223372036854775807.0L);
      out->llVal = s;
      break;
    case VT_UI1:
      hr = range(0, 255);
      out->bVal = static_cast<BYTE>(u);
      break;
    case VT_UI2:
      hr = range(0, 65535);
      out->uiVal = static_cast<USHORT>(u);
      break;
    case VT_UI4:
      hr = range(0, 4294967295.0L);
      out->ulVal = static_cast<ULONG>(u);
      break;
    case VT_UINT:
      hr = range(0, 4294967295.0L);
      out->uintVal = static_cast<UINT>(u);
      break;
    case VT_UI8:
      hr = range(0, 18446744073709551615.0L);
      out->ullVal = u;
      break;
    case VT_R4: {
      double r = ToReal(value);
      // Reals beyond float's range fail instead of becoming infinity. Conversion to VT_R8 never
      // fails.
      if (std::fabs(r) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
      out->fltVal = static_cast<float>(r);
      break;
    }
    case VT_R8:
      out->dblVal = ToReal(value);
      break;
    case VT_BOOL:
      // Any nonzero value, including 0.5 or a negative number, becomes VARIANT_TRUE.
      out->boolVal = IsZero(value) ? VARIANT_FALSE : VARIANT_TRUE;
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  if (FAILED(hr)) return hr;
  out->vt = type;
  return S_OK;
}

// Without VARIANT_ALPHABOOL a boolean prints as its number. Reals print with up to 7 or 15
// significant digits and no trailing zeros, so 2.5 gives "2.5" and 1e20 gives "1E+20".
std::u16string ScalarText(const VARIANT& v, USHORT flags) {
  char buffer[64];
  switch (v.vt) {
    case VT_BOOL:
      if (flags & VARIANT_ALPHABOOL) return v.boolVal ? u"True" : u"False";
      return v.boolVal ? u"-1" : u"0";
    case VT_R4:
      std::snprintf(buffer, sizeof buffer, "%.7G", static_cast<double>(v.fltVal));
      break;
    case VT_R8:
      std::snprintf(buffer, sizeof buffer, "%.15G", v.dblVal);
      break;
    default: {
      Scalar s = ScalarOf(v);
      if (s.kind == Scalar::Kind::Unsigned) {
        std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(s.u));
      } else {
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(s.s));
      }
    }
  }
  std::u16string text;
  // snprintf wrote only ASCII here, so each char widens to one char16_t unchanged.
  for (const char* p = buffer; *p; ++p) text += static_cast<char16_t>(*p);
  return text;
}

// A null BSTR reads as the empty string, because SysStringLen gives 0 for null.
std::u16string StringOf(BSTR string) { return std::u16string(string ? string : u"", SysStringLen(string)); }

// Converts the plain (not by-reference) value source into a new value.
HRESULT Convert(const VARIANT& source, USHORT flags, VARTYPE type, VARIANT* out) {
  VariantInit(out);
  // For the same kind, VariantCopy makes a deep copy, duplicating strings and adding interface
  // references.
  if (source.vt == type) return VariantCopy(out, &source);
  // Converting to VT_EMPTY always succeeds and yields an empty value.
  if (type == VT_EMPTY) return S_OK;
  // A null converts only to VT_EMPTY or to itself, and nothing else converts to null.
  if (source.vt == VT_NULL || type == VT_NULL) return DISP_E_TYPEMISMATCH;
  if (type == VT_BSTR) {
    std::u16string text;
    // Empty becomes the empty string. Interfaces and error codes cannot become text.
    if (source.vt == VT_EMPTY) {
      text.clear();
    } else if (IsScalarKind(source.vt)) {
      text = ScalarText(source, flags);
    } else {
      return DISP_E_TYPEMISMATCH;
    }
    out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // When allocation fails, out stays VT_EMPTY, so the caller has nothing to free.
    if (out->bstrVal == nullptr) return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    return S_OK;
  }
  if (type == VT_UNKNOWN || type == VT_DISPATCH) {
    // Either interface kind can become the other through QueryInterface, and out owns the returned
    // reference. A null pointer converts to a null of the requested kind without a query.
    if (source.vt != VT_UNKNOWN && source.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    IUnknown* unknown = source.punkVal;
    if (unknown == nullptr) {
      out->vt = type;
      out->punkVal = nullptr;
      return S_OK;
    }
    void* found = nullptr;
    if (FAILED(unknown->QueryInterface(type == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &found)))
      return DISP_E_TYPEMISMATCH;
    out->vt = type;
    out->punkVal = static_cast<IUnknown*>(found);
    return S_OK;
  }
  // Error codes convert only to VT_EMPTY or to their own kind.
  if (type == VT_ERROR || source.vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
  if (!IsScalarKind(type)) return DISP_E_BADVARTYPE;
  Scalar value;
  // Empty converts as zero, for example to 0 or VARIANT_FALSE.
  if (source.vt == VT_EMPTY) {
    value = Scalar{};
  } else if (source.vt == VT_BSTR) {
    std::u16string text = StringOf(source.bstrVal);
    // "true" and "false" (any case, spaces around) are accepted only when the target is VT_BOOL.
    // Otherwise the text must be a number, so "1" gives true and "yes" a type mismatch.
    if (type == VT_BOOL) {
      std::u16string word = Trimmed(text);
      if (EqualNoCase(word, u"true")) return ScalarToKind(Scalar{Scalar::Kind::Signed, -1, 0, 0}, type, out);
      if (EqualNoCase(word, u"false")) return ScalarToKind(Scalar{}, type, out);
    }
    HRESULT hr = ParseNumber(text, &value);
    if (FAILED(hr)) return hr;
  } else if (IsScalarKind(source.vt)) {
    value = ScalarOf(source);
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  return ScalarToKind(value, type, out);
}

}  // namespace

long LiveStringCount() { return liveStrings.load(); }

std::u16string BstrText(BSTR string) { return StringOf(string); }

// Like SysAllocStringLen, a null view data pointer gives zeroed characters of the view's length.
BSTR AllocBstr(std::u16string_view text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace npoveq::com

using namespace npoveq::com;

// A null pointer yields null, not an empty string.
extern "C" BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

extern "C" BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // The character cap keeps the byte count within AllocateBytes's own limit: 0x3FFFFFF0 characters
  // are 0x7FFFFFE0 bytes.
  if (length > 0x3FFFFFF0u) return nullptr;
  return AllocateBytes(text, std::size_t(length) * sizeof(OLECHAR));
}

// length counts bytes, so an odd count is allowed. The extra NUL byte in AllocateBytes still ends
// such a string with a whole NUL character.
extern "C" BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length) { return AllocateBytes(bytes, length); }

extern "C" INT SysReAllocStringLen(BSTR* string, const OLECHAR* text, UINT length) {
  if (string == nullptr) return FALSE;
  // The new string is made before the old one is freed, so text may point into *string. On failure
  // *string is left unchanged.
  BSTR fresh = SysAllocStringLen(text, length);
  if (fresh == nullptr) return FALSE;
  SysFreeString(*string);
  *string = fresh;
  return TRUE;
}

extern "C" INT SysReAllocString(BSTR* string, const OLECHAR* text) {
  if (string == nullptr) return FALSE;
  // Null text gives length 0, and SysAllocStringLen then returns a valid empty string.
  UINT length = text ? static_cast<UINT>(std::char_traits<char16_t>::length(text)) : 0;
  return SysReAllocStringLen(string, text, length);
}

extern "C" void SysFreeString(BSTR string) {
  if (string == nullptr) return;
  // Each non-null free lowers the count that AllocateBytes raised.
  --liveStrings;
  std::free(BlockOf(string));
}

extern "C" UINT SysStringByteLen(BSTR string) {
  if (string == nullptr) return 0;
  std::uint32_t length;
  std::memcpy(&length, BlockOf(string), kPrefix);
  return length;
}

// An odd byte length rounds down, so a 5-byte string reports 2 characters.
extern "C" UINT SysStringLen(BSTR string) { return SysStringByteLen(string) / sizeof(OLECHAR); }

extern "C" void VariantInit(VARIANTARG* value) {
  if (value == nullptr) return;
  // Zeroes the whole union so no stale pointer survives.
  std::memset(value, 0, sizeof(VARIANT));
  value->vt = VT_EMPTY;
}

extern "C" HRESULT VariantClear(VARIANTARG* value) {
  if (value == nullptr) return E_INVALIDARG;
  // By-reference variants own nothing and are only reset. A plain unhandled kind is left as it is
  // and reported as DISP_E_BADVARTYPE.
  if (!(value->vt & VT_BYREF)) {
    if (!IsHandledKind(value->vt)) return DISP_E_BADVARTYPE;
    if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
    if ((value->vt == VT_UNKNOWN || value->vt == VT_DISPATCH) && value->punkVal != nullptr)
      value->punkVal->Release();
  }
  VariantInit(value);
  return S_OK;
}

extern "C" HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* source) {
  if (dest == nullptr || source == nullptr) return E_INVALIDARG;
  if (dest == source) return S_OK;
  if (!(source->vt & VT_BYREF) && !IsHandledKind(source->vt)) return DISP_E_BADVARTYPE;
  // The copy is completed before dest is touched, so dest is unchanged if string duplication
  // fails. By-reference sources are copied as bare pointers.
  VARIANT copy = *source;
  if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
    copy.bstrVal =
        SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source->bstrVal), SysStringByteLen(source->bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  }
  if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal != nullptr)
    source->punkVal->AddRef();
  // dest is cleared after source's interface gets its AddRef, so when dest holds that same
  // interface its Release cannot drop the count to zero.
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

extern "C" HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* source) {
  if (dest == nullptr || source == nullptr) return E_INVALIDARG;
  VARIANT plain;
  // A by-reference variant with a null pointer gives E_INVALIDARG; any other refusal gives
  // DISP_E_BADVARTYPE.
  if (!Dereference(*source, &plain))
    return (source->vt & VT_BYREF) && source->byref == nullptr ? E_INVALIDARG : DISP_E_BADVARTYPE;
  VARIANT copy;
  VariantInit(&copy);
  // plain borrows from source, so the deep copy is taken before dest is cleared; this matters when
  // dest and source are the same variant.
  HRESULT hr = VariantCopy(&copy, &plain);
  if (FAILED(hr)) return hr;
  if (dest != source) {
    hr = VariantClear(dest);
    if (FAILED(hr)) {
      VariantClear(&copy);
      return hr;
    }
  }
  *dest = copy;
  return S_OK;
}

extern "C" HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* source, USHORT flags, VARTYPE type) {
  if (dest == nullptr || source == nullptr) return E_INVALIDARG;
  // Only plain, handled kinds can be conversion targets.
  if (type & (VT_BYREF | VT_ARRAY)) return DISP_E_BADVARTYPE;
  if (!IsHandledKind(type)) return DISP_E_BADVARTYPE;
  VARIANT plain;
  if (!Dereference(*source, &plain))
    return (source->vt & VT_BYREF) && source->byref == nullptr ? E_INVALIDARG : DISP_E_BADVARTYPE;
  VARIANT converted;
  // converted owns its own string or interface reference, so clearing dest afterwards cannot
  // affect it even when dest is the source.
  HRESULT hr = Convert(plain, flags, type, &converted);
  if (FAILED(hr)) return hr;
  if (dest == source && !(source->vt & VT_BYREF)) {
    VariantClear(dest);
  } else if (dest != source) {
    hr = VariantClear(dest);
    if (FAILED(hr)) {
      VariantClear(&converted);
      return hr;
    }
  }
  *dest = converted;
  return S_OK;
}
