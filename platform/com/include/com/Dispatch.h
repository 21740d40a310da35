// IDispatch both ways: a table of members that an object declares (names,
// dispatch ids, parameter and result types, handlers) and that answers
// GetIDsOfNames and Invoke with the platform's checks; and calls by name
// from the caller's side.
//
// Invoke never reads past the arguments it was given: the counts in
// DISPPARAMS are checked against the member's declaration before any
// argument is touched, every argument is converted to its declared type (a
// by-reference argument must have exactly its declared type), and a wrong
// call gets the platform's code: DISP_E_MEMBERNOTFOUND,
// DISP_E_BADPARAMCOUNT, DISP_E_PARAMNOTOPTIONAL, DISP_E_NONAMEDARGS,
// DISP_E_PARAMNOTFOUND, DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW (with the
// argument's position in *argumentError), E_INVALIDARG for a malformed
// DISPPARAMS. A handler's own failure comes back as DISP_E_EXCEPTION with
// the code and text in EXCEPINFO.
#pragma once

#include "com/ComPtr.h"
#include "com/OleAuto.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace npoveq::com {

/// The arguments of one call, first first, each converted to its declared
/// type (owned by the call) or, for a by-reference parameter, the caller's
/// VT_BYREF variant.
class DispatchArgs {
 public:
  explicit DispatchArgs(std::size_t count);
  ~DispatchArgs();
  DispatchArgs(const DispatchArgs&) = delete;
  DispatchArgs& operator=(const DispatchArgs&) = delete;

  std::size_t Count() const { return values.size(); }
  VARIANT& operator[](std::size_t index) { return values[index]; }
  /// An optional argument the caller left out.
  bool IsMissing(std::size_t index) const;

  LONG Long(std::size_t index) const { return values[index].lVal; }
  SHORT Short(std::size_t index) const { return values[index].iVal; }
  double Real(std::size_t index) const { return values[index].dblVal; }
  bool Bool(std::size_t index) const { return values[index].boolVal != VARIANT_FALSE; }
  std::u16string Text(std::size_t index) const { return BstrText(values[index].bstrVal); }
  /// The caller's storage behind a by-reference argument.
  template <typename T>
  T& Ref(std::size_t index) {
    return *static_cast<T*>(values[index].byref);
  }

  /// The text a failing handler gives with its code.
  void SetErrorText(std::u16string text) { errorText = std::move(text); }
  const std::u16string& ErrorText() const { return errorText; }

 private:
  std::vector<VARIANT> values;
  std::u16string errorText;
};

/// Runs a member: fills result (a fresh VT_EMPTY variant) with a value of
/// the member's result type, or answers a failure.
using DispatchHandler = std::function<HRESULT(DispatchArgs& args, VARIANT* result)>;

struct DispatchParam {
  /// The type the argument is converted to; VT_VARIANT takes any value;
  /// VT_BYREF | T takes the caller's T by reference.
  VARTYPE type = VT_VARIANT;
  /// May be left out (trailing parameters only).
  bool optional = false;
};

struct DispatchMember {
  std::u16string name;
  DISPID id = DISPID_UNKNOWN;
  /// DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT or
  /// DISPATCH_PROPERTYPUTREF. A property's get and put share name and id.
  WORD kind = DISPATCH_METHOD;
  /// A put's one parameter is the value put.
  std::vector<DispatchParam> params;
  /// The result's type; VT_EMPTY when there is none.
  VARTYPE result = VT_EMPTY;
  DispatchHandler handler;
};

class DispatchTable {
 public:
  void Add(DispatchMember member);
  /// A property: a get of type and, when put is given, a put of the same.
  void AddProperty(std::u16string name, DISPID id, VARTYPE type, std::function<HRESULT(VARIANT* value)> get,
                   std::function<HRESULT(const VARIANT& value, DispatchArgs& args)> put = nullptr);
  void AddMethod(std::u16string name, DISPID id, std::vector<DispatchParam> params, VARTYPE result,
                 DispatchHandler handler);

  const DispatchMember* Find(DISPID id, WORD kind) const;
  /// The id of a member name (A-Z without regard to case).
  DISPID IdOf(std::u16string_view name) const;

  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, DISPID* ids) const;
  HRESULT Invoke(DISPID id, REFIID riid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argumentError) const;

 private:
  std::vector<DispatchMember> members;
};

// Calls from the caller's side. Arguments are given first first and stay
// the caller's (nothing is freed); result, when given, is cleared first.
// errorText receives an EXCEPINFO description.

/// Looks up name with GetIDsOfNames and calls it; flags is DISPATCH_METHOD,
/// DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT (args then holds the value).
HRESULT CallByName(IDispatch* object, std::u16string_view name, WORD flags, std::span<Variant> args,
                   VARIANT* result, std::u16string* errorText = nullptr);
HRESULT CallById(IDispatch* object, DISPID id, WORD flags, std::span<Variant> args, VARIANT* result,
                 std::u16string* errorText = nullptr);
HRESULT GetProperty(IDispatch* object, std::u16string_view name, VARIANT* value);
HRESULT PutProperty(IDispatch* object, std::u16string_view name, const Variant& value);

/// GetTypeInfoCount and GetTypeInfo of an object that has no type
/// information: a count of 0, and DISP_E_BADINDEX.
HRESULT NoTypeInfoCount(UINT* count);
HRESULT NoTypeInfo(ITypeInfo** info);

/// A text for an HRESULT ("DISP_E_TYPEMISMATCH", or "0x80004005").
std::string HresultName(HRESULT hr);

}  // namespace npoveq::com
