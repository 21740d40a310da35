// The member table behind IDispatch, and calls by name.
#include "com/Dispatch.h"

#include "ComInternals.h"

#include "com/ObjBase.h"
#include "com/OleControls.h"

#include <cstdint>
#include <cstdio>

namespace npoveq::com {
namespace {

// A name handed to GetIDsOfNames, read no further than a sane length.
std::u16string_view NameOf(LPOLESTR name) {
  // The same bounded read as elsewhere: at most 1025 characters, so an unterminated name is cut
  // off.
  constexpr std::size_t kLongest = 1024;
  std::size_t length = 0;
  while (length <= kLongest && name[length] != 0) ++length;
  return std::u16string_view(name, length);
}

bool IsMissingArgument(const VARIANT& value) {
  return value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND;
}

void FillException(EXCEPINFO* exception, const std::u16string& source, const std::u16string& text,
                   HRESULT code) {
  // The structure is zeroed first, so its unused fields are null. The two strings become the
  // caller's to free.
  if (exception == nullptr) return;
  *exception = EXCEPINFO{};
  exception->bstrSource = AllocBstr(source);
  exception->bstrDescription = AllocBstr(text);
  exception->scode = code;
}

}  // namespace

DispatchArgs::DispatchArgs(std::size_t count) : values(count) {
  // Every slot starts empty. The destructor clears each one, freeing whatever conversion
  // allocated.
  for (VARIANT& value : values) VariantInit(&value);
}

DispatchArgs::~DispatchArgs() {
  for (VARIANT& value : values) VariantClear(&value);
}

bool DispatchArgs::IsMissing(std::size_t index) const { return IsMissingArgument(values[index]); }

void DispatchTable::Add(DispatchMember member) { members.push_back(std::move(member)); }

void DispatchTable::AddProperty(std::u16string name, DISPID id, VARTYPE type,
                                std::function<HRESULT(VARIANT* value)> get,
                                std::function<HRESULT(const VARIANT& value, DispatchArgs& args)> put) {
  // One name and id can give two members: a getter with no parameters returning type, and a putter
  // taking one parameter of that type. The putter's handler receives args[0], the new value, and
  // all the args.
  if (get) {
    Add(DispatchMember{name, id, DISPATCH_PROPERTYGET, {}, type, [get](DispatchArgs&, VARIANT* result) {
                         return get(result);
                       }});
  }
  if (put) {
    Add(DispatchMember{std::move(name),
                       id,
                       DISPATCH_PROPERTYPUT,
                       {DispatchParam{type}},
                       VT_EMPTY,
                       [put](DispatchArgs& args, VARIANT*) { return put(args[0], args); }});
  }
}

void DispatchTable::AddMethod(std::u16string name, DISPID id, std::vector<DispatchParam> params,
                              VARTYPE result, DispatchHandler handler) {
  Add(DispatchMember{std::move(name), id, DISPATCH_METHOD, std::move(params), result, std::move(handler)});
}

const DispatchMember* DispatchTable::Find(DISPID id, WORD kind) const {
  // A linear search in which the first member matching both id and kind wins, so a later duplicate
  // is never called.
  for (const DispatchMember& member : members)
    if (member.id == id && member.kind == kind) return &member;
  return nullptr;
}

DISPID DispatchTable::IdOf(std::u16string_view name) const {
  // Matching ignores case. The first member with that name gives the id; a getter and its putter
  // share it.
  for (const DispatchMember& member : members)
    if (EqualNoCase(member.name, name)) return member.id;
  return DISPID_UNKNOWN;
}

HRESULT DispatchTable::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, DISPID* ids) const {
  // Only IID_NULL is accepted, as IDispatch requires.
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
  HRESULT hr = S_OK;
  ids[0] = names[0] != nullptr ? IdOf(NameOf(names[0])) : DISPID_UNKNOWN;
  if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  // Named parameters are not offered: every further name is unknown.
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

// Checks DISPPARAMS, then picks the member by flags: put before putref before method before get. A
// combined method-and-get call tries the method and then the getter. Then come the count checks,
// conversion into DispatchArgs, the handler call and result handling.
HRESULT DispatchTable::Invoke(DISPID id, REFIID riid, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* exception, UINT* argumentError) const {
  if (result != nullptr) VariantInit(result);
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (params == nullptr) return E_INVALIDARG;
  if (params->cArgs != 0 && params->rgvarg == nullptr) return E_INVALIDARG;
  if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
  if (params->cNamedArgs != 0 && params->rgdispidNamedArgs == nullptr) return E_INVALIDARG;

  const DispatchMember* member = nullptr;
  bool put = false;
  if (flags & DISPATCH_PROPERTYPUT) {
    member = Find(id, DISPATCH_PROPERTYPUT);
    put = true;
  } else if (flags & DISPATCH_PROPERTYPUTREF) {
    member = Find(id, DISPATCH_PROPERTYPUTREF);
    put = true;
  } else if (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) {
    if (flags & DISPATCH_METHOD) member = Find(id, DISPATCH_METHOD);
    if (member == nullptr && (flags & DISPATCH_PROPERTYGET)) member = Find(id, DISPATCH_PROPERTYGET);
  } else {
    return E_INVALIDARG;
  }
  if (member == nullptr) return DISP_E_MEMBERNOTFOUND;

  const UINT given = params->cArgs;
  const std::size_t declared = member->params.size();
  if (put) {
    if (given != 1) return DISP_E_BADPARAMCOUNT;
    // A put must carry exactly one argument, named DISPID_PROPERTYPUT.
    if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_PARAMNOTFOUND;
  } else if (params->cNamedArgs != 0) {
    return DISP_E_NONAMEDARGS;
  }
  std::size_t required = 0;
  for (const DispatchParam& param : member->params)
    if (!param.optional) ++required;
  // Example: 3 declared parameters with 1 optional gives required 2, so passing 1 or 4 arguments
  // fails.
  if (given > declared || given < required) return DISP_E_BADPARAMCOUNT;

  DispatchArgs args(declared);
  for (std::size_t i = 0; i < declared; ++i) {
    const DispatchParam& param = member->params[i];
    if (i >= given) {
      // Parameters not supplied are marked missing, so the handler sees them through IsMissing.
      args[i].vt = VT_ERROR;
      args[i].scode = DISP_E_PARAMNOTFOUND;
      continue;
    }
    // rgvarg holds the arguments last first.
    UINT position = given - 1 - static_cast<UINT>(i);
    const VARIANT& actual = params->rgvarg[position];
    auto refuse = [&](HRESULT code) {
      if (argumentError != nullptr) *argumentError = position;
      return code;
    };
    if (IsMissingArgument(actual)) {
      if (!param.optional) return refuse(DISP_E_PARAMNOTOPTIONAL);
      args[i].vt = VT_ERROR;
      args[i].scode = DISP_E_PARAMNOTFOUND;
      continue;
    }
    if (param.type & VT_BYREF) {
      // A by-reference parameter must match the declared type exactly and is never converted.
      if (actual.vt != param.type || actual.byref == nullptr) return refuse(DISP_E_TYPEMISMATCH);
      args[i] = actual;  // the caller's storage: never freed here
      continue;
    }
    // VT_VARIANT parameters take a copy with references followed; other types are converted. Any
    // failure except overflow is reported as a type mismatch.
    HRESULT hr = param.type == VT_VARIANT ? VariantCopyInd(&args[i], &actual)
                                          : VariantChangeType(&args[i], &actual, 0, param.type);
    if (FAILED(hr)) return refuse(hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH);
  }

  Variant value;
  // A member without a handler gives E_NOTIMPL, which is then reported as DISP_E_EXCEPTION.
  HRESULT hr = member->handler ? member->handler(args, &value) : E_NOTIMPL;
  // By-reference arguments belong to the caller: take them out before the
  // arguments are cleared.
  for (std::size_t i = 0; i < declared; ++i)
    if (args[i].vt & VT_BYREF) VariantInit(&args[i]);
  if (FAILED(hr)) {
    // A code of the dispatch facility is the caller's fault; anything else
    // is the member's own failure.
    if ((static_cast<std::uint32_t>(hr) & 0xFFFF0000u) == 0x80020000u) return hr;
    FillException(exception, member->name, args.ErrorText(), hr);
    return DISP_E_EXCEPTION;
  }
  if (result != nullptr) {
    *result = value;
    // Ownership moves to the caller's result. Re-initialising the local stops its destructor from
    // freeing what the caller now holds.
    VariantInit(&value);
  }
  return hr;
}

HRESULT CallById(IDispatch* object, DISPID id, WORD flags, std::span<Variant> args, VARIANT* result,
                 std::u16string* errorText) {
  // The reversed copies are shallow and stay owned by the caller's args, so they are never cleared
  // here. Put calls get the single DISPID_PROPERTYPUT name that Invoke requires. errorText is
  // filled only for DISP_E_EXCEPTION.
  if (object == nullptr) return E_POINTER;
  // Last first, as Invoke reads them; shallow copies of the caller's values.
  std::vector<VARIANT> reversed;
  reversed.reserve(args.size());
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(*it);
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()),
                    0};
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  EXCEPINFO exception{};
  UINT argumentError = 0;
  // Takes the result when the caller wants none; its destructor frees it.
  Variant ignored;
  // Invoke writes the result over whatever is there: free it first.
  if (result != nullptr) VariantClear(result);
  HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                              result != nullptr ? result : &ignored, &exception, &argumentError);
  if (hr == DISP_E_EXCEPTION && errorText != nullptr) *errorText = BstrText(exception.bstrDescription);
  // All three strings are freed after every call, whether or not Invoke filled them.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return hr;
}

HRESULT CallByName(IDispatch* object, std::u16string_view name, WORD flags, std::span<Variant> args,
                   VARIANT* result, std::u16string* errorText) {
  if (object == nullptr) return E_POINTER;
  // The name is copied into a terminated buffer for GetIDsOfNames. A failed lookup returns its
  // code without calling.
  std::u16string copy(name);
  LPOLESTR names[] = {copy.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  return CallById(object, id, flags, args, result, errorText);
}

HRESULT GetProperty(IDispatch* object, std::u16string_view name, VARIANT* value) {
  return CallByName(object, name, DISPATCH_PROPERTYGET, {}, value);
}

HRESULT PutProperty(IDispatch* object, std::u16string_view name, const Variant& value) {
  // The copy gives the span writable storage and stays the owner, since CallById makes only
  // shallow copies.
  Variant copy(value);
  return CallByName(object, name, DISPATCH_PROPERTYPUT, std::span<Variant>(&copy, 1), nullptr);
}

// For objects that offer no type information: the count is 0.
HRESULT NoTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT NoTypeInfo(ITypeInfo** info) {
  // The out pointer is nulled and every index is refused, matching a count of 0.
  if (info != nullptr) *info = nullptr;
  return DISP_E_BADINDEX;
}

// Listed codes return their names. Any other code prints as 0x followed by eight upper-case hex
// digits.
std::string HresultName(HRESULT hr) {
  static const struct {
    HRESULT code;
    const char* name;
  } kNames[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_FAIL, "E_FAIL"},
      {E_NOTIMPL, "E_NOTIMPL"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {E_POINTER, "E_POINTER"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_UNEXPECTED, "E_UNEXPECTED"},
      {E_ACCESSDENIED, "E_ACCESSDENIED"},
      {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
      {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
      {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
      {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
      {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
      {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
      {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
      {SELFREG_E_CLASS, "SELFREG_E_CLASS"},
      {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE"},
      {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
      {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND"},
      {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
      {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
      {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS"},
      {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"},
      {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
      {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
      {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
      {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL"},
      {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION"},
      {CONNECT_E_CANNOTCONNECT, "CONNECT_E_CANNOTCONNECT"},
      {OLEOBJ_S_INVALIDVERB, "OLEOBJ_S_INVALIDVERB"},
  };
  for (const auto& entry : kNames)
    if (entry.code == hr) return entry.name;
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace npoveq::com
