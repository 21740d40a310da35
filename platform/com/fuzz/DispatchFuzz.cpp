// Fuzz target for Invoke's checks: a call described in text reaches a
// member table with members of every shape. Whatever the counts, named
// arguments, kinds and references say, Invoke answers without a crash,
// a leak or a read past the arguments it was given.
//
// Input, one item per line (at most 16 argument lines):
//   <member id> <flags> [<named id>...]
//   then per argument, first first: <vt> <value>
// where vt is a VARTYPE in decimal (16387 is VT_BYREF | VT_I4; a reference
// points at a variable of its kind holding value, or is null for "null"), and "counts <cArgs> <cNamedArgs>"
// overrides the counts (they may then promise more than was given: rgvarg
// and the named ids are then null).
#include "com/ActiveForm.h"
#include "com/Dispatch.h"
#include "win32/LayerConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace npoveq::com;

DispatchTable& Table() {
  static DispatchTable table = [] {
    DispatchTable t;
    auto echo = [](DispatchArgs& args, VARIANT* result) {
      if (args.Count() > 0 && !args.IsMissing(0)) return VariantCopyInd(result, &args[0]);
      return S_OK;
    };
    t.AddMethod(u"Two", 1, {DispatchParam{VT_I4}, DispatchParam{VT_BSTR}}, VT_I4, echo);
    t.AddMethod(u"Optional", 2,
                {DispatchParam{VT_R8}, DispatchParam{VT_BOOL, true}, DispatchParam{VT_I2, true}}, VT_R8,
                echo);
    t.AddMethod(u"References", 3, {DispatchParam{VT_BYREF | VT_I4}, DispatchParam{VT_BYREF | VT_BSTR}},
                VT_EMPTY, [](DispatchArgs& args, VARIANT*) {
                  ++args.Ref<LONG>(0);
                  return S_OK;
                });
    t.AddMethod(u"Any", 4, {DispatchParam{VT_VARIANT}}, VT_EMPTY, echo);
    t.AddMethod(u"Fails", 5, {}, VT_EMPTY, [](DispatchArgs& args, VARIANT*) {
      args.SetErrorText(u"failed");
      return E_FAIL;
    });
    t.AddProperty(
        u"Value", 6, VT_UI1,
        [](VARIANT* v) {
          v->vt = VT_UI1;
          v->bVal = 1;
          return S_OK;
        },
        [](const VARIANT&, DispatchArgs&) { return S_OK; });
    return t;
  }();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  if (!std::getline(input, line)) return 0;
  std::istringstream head(line);
  long member = 0, flags = 0;
  head >> member >> flags;
  std::vector<DISPID> named;
  for (long id; named.size() < 16 && head >> id;) named.push_back(static_cast<DISPID>(id));

  // Storage that references point at; sized up front so it never moves.
  std::vector<Variant> args;
  std::vector<LONGLONG> numbers(16, 0);
  std::vector<BSTR> strings(16, nullptr);
  std::vector<double> reals(16, 0);
  std::vector<Variant> inner(16);
  long countArgs = -1, countNamed = -1;
  while (args.size() < 16 && std::getline(input, line)) {
    std::istringstream item(line);
    std::string first;
    item >> first;
    if (first == "counts") {
      item >> countArgs >> countNamed;
      continue;
    }
    VARTYPE type = static_cast<VARTYPE>(std::strtoul(first.c_str(), nullptr, 10));
    std::string value;
    std::getline(item, value);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    std::size_t slot = args.size();
    Variant v;
    if (type & VT_BYREF) {
      VARTYPE target = type & ~VT_BYREF;
      numbers[slot] = std::strtoll(value.c_str(), nullptr, 10);
      reals[slot] = std::strtod(value.c_str(), nullptr);
      strings[slot] = AllocBstr(npoveq::win32::FromUtf8(value));
      // Each reference points at storage of its own kind, as a caller's
      // would; interface references point at a null pointer.
      v.vt = type;
      if (value == "null") {
        v.byref = nullptr;
      } else if (target == VT_BSTR) {
        v.byref = &strings[slot];
      } else if (target == VT_R8) {
        v.byref = &reals[slot];
      } else if (target == VT_VARIANT) {
        inner[slot] = Variant::Text(npoveq::win32::FromUtf8(value));
        v.byref = &inner[slot];
      } else {
        if (target == VT_UNKNOWN || target == VT_DISPATCH) numbers[slot] = 0;
        v.byref = &numbers[slot];
      }
    } else if (type == VT_BSTR) {
      v = Variant::Text(npoveq::win32::FromUtf8(value));
    } else {
      Variant text = Variant::Text(npoveq::win32::FromUtf8(value));
      if (FAILED(VariantChangeType(&v, &text, 0, type))) v = Variant::Error(DISP_E_PARAMNOTFOUND);
    }
    args.push_back(v);
  }
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), named.empty() ? nullptr : named.data(),
                    static_cast<UINT>(reversed.size()), static_cast<UINT>(named.size())};
  // Counts that promise more than was given come without the arrays.
  if (countArgs >= 0 && static_cast<unsigned long>(countArgs) != reversed.size()) {
    params.cArgs = static_cast<UINT>(countArgs);
    params.rgvarg = nullptr;
  }
  if (countNamed >= 0 && static_cast<unsigned long>(countNamed) != named.size()) {
    params.cNamedArgs = static_cast<UINT>(countNamed);
    params.rgdispidNamedArgs = nullptr;
  }
  Variant result;
  EXCEPINFO exception{};
  UINT argumentError = 0;
  Table().Invoke(static_cast<DISPID>(member), IID_NULL, static_cast<WORD>(flags), &params, &result,
                 &exception, &argumentError);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  // Every argument also goes through every conversion.
  for (const Variant& arg : args) {
    for (VARTYPE type :
         {VT_EMPTY, VT_I1, VT_I2, VT_I4, VT_I8, VT_UI1, VT_UI2, VT_UI4, VT_UI8, VT_INT, VT_UINT, VT_R4, VT_R8,
          VT_BOOL, VT_BSTR, VT_ERROR, VT_UNKNOWN, VT_DISPATCH, VT_DATE}) {
      Variant converted;
      VariantChangeType(&converted, &arg, VARIANT_ALPHABOOL, type);
    }
  }
  for (BSTR text : strings) SysFreeString(text);
  return 0;
}
