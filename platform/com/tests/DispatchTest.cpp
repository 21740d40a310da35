// IDispatch over a member table: calls by name, and every wrong call
// refused with the platform's code before an argument past the given ones
// is read.
#include "com/ActiveForm.h"
#include "com/Dispatch.h"
#include "com/testing/ComTesting.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace npoveq::com {
namespace {

// An automation object with a member of each shape.
class Calculator : public TAutoObject {
 public:
  // Each member is registered with its DISPID, its parameter types in declaration order, its
  // result type and a handler. The tests call members by these DISPIDs (1 to 5), so changing one
  // breaks the cases that name it.
  Calculator() : TAutoObject(nullptr) {
    // The handler reads arguments by declaration index, with the first parameter at 0. By the time
    // it runs, the values already have the declared type: the test passes the text "40" and a
    // short 2, and the handler sees two longs that sum to 42.
    Members().AddMethod(u"Add", 1, {DispatchParam{VT_I4}, DispatchParam{VT_I4}}, VT_I4,
                        [](DispatchArgs& args, VARIANT* result) {
                          result->vt = VT_I4;
                          result->lVal = args.Long(0) + args.Long(1);
                          return S_OK;
                        });
    Members().AddMethod(u"Repeat", 2, {DispatchParam{VT_BSTR}, DispatchParam{VT_I2, true}}, VT_BSTR,
                        [](DispatchArgs& args, VARIANT* result) {
                          // IsMissing holds both when the argument is left off and when it is
                          // passed as a DISP_E_PARAMNOTFOUND error value. Either way the count
                          // defaults to 2. A count given as a long (3) is read here as a short.
                          int times = args.IsMissing(1) ? 2 : args.Short(1);
                          std::u16string text;
                          for (int i = 0; i < times; ++i) text += args.Text(0);
                          result->vt = VT_BSTR;
                          result->bstrVal = AllocBstr(text);
                          return S_OK;
                        });
    // A VT_BYREF parameter gives the handler the caller's own storage. Ref<LONG> writes through
    // it, which is how the counter of 9 becomes 10.
    Members().AddMethod(u"Increment", 3, {DispatchParam{VT_BYREF | VT_I4}}, VT_EMPTY,
                        [](DispatchArgs& args, VARIANT*) {
                          ++args.Ref<LONG>(0);
                          return S_OK;
                        });
    Members().AddProperty(
        u"Total", 4, VT_I4,
        [this](VARIANT* v) {
          v->vt = VT_I4;
          v->lVal = total;
          return S_OK;
        },
        [this](const VARIANT& v, DispatchArgs& args) {
          // Refusing a negative value sets error text and returns E_INVALIDARG. Invoke is expected
          // to turn this into DISP_E_EXCEPTION, with this text, that scode and the member name as
          // source.
          if (v.lVal < 0) {
            args.SetErrorText(u"Range check error");
            return E_INVALIDARG;
          }
          total = v.lVal;
          return S_OK;
        });
    // A VT_VARIANT parameter gets no conversion. Returning args[0].vt shows the type exactly as
    // the caller sent it.
    Members().AddMethod(u"Anything", 5, {DispatchParam{VT_VARIANT}}, VT_I4,
                        [](DispatchArgs& args, VARIANT* result) {
                          result->vt = VT_I4;
                          result->lVal = args[0].vt;
                          return S_OK;
                        });
  }

 private:
  // The starting value of Total, which the getter reports until a put succeeds.
  LONG total = 0;
};

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creation must succeed for any later step to mean something, so a failure here stops the
    // test.
    ASSERT_EQ(CreateComObject<Calculator>(IID_IDispatch, object.PutVoid()), S_OK);
    // Taken after creation, so only strings made during the test body count against the balance
    // checked in TearDown.
    strings = testing::LiveStrings();
  }
  void TearDown() override {
    // The object is released before counting, so whatever it still holds is gone before the
    // comparison.
    object.Reset();
    EXPECT_EQ(testing::LiveStrings(), strings) << "every string made in a call is freed";
  }

  ComPtr<IDispatch> object;
  long strings = 0;
};

TEST_F(DispatchTest, CallsByNameWithConversionsOptionalsAndReferences) {
  Variant result;
  Variant add[] = {Variant::Text(u"40"), Variant::Short(2)};
  // Both the name lookup ignoring case and the conversion of text and short to VT_I4 are exercised
  // by this one call.
  ASSERT_EQ(CallByName(object.Get(), u"ADD", DISPATCH_METHOD, add, &result), S_OK) << "names ignore case";
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 42);

  Variant repeat[] = {Variant::Text(u"ab")};
  ASSERT_EQ(CallByName(object.Get(), u"Repeat", DISPATCH_METHOD, repeat, &result), S_OK);
  EXPECT_EQ(BstrText(result.bstrVal), u"abab") << "the optional count was left out";
  Variant repeatThree[] = {Variant::Text(u"ab"), Variant::Long(3)};
  ASSERT_EQ(CallByName(object.Get(), u"Repeat", DISPATCH_METHOD, repeatThree, &result), S_OK);
  EXPECT_EQ(BstrText(result.bstrVal), u"ababab");
  // Passing the DISP_E_PARAMNOTFOUND error value stands for an omitted argument, so the default
  // count of 2 applies and "x" becomes "xx".
  Variant repeatMissing[] = {Variant::Text(u"x"), Variant::Error(DISP_E_PARAMNOTFOUND)};
  ASSERT_EQ(CallByName(object.Get(), u"Repeat", DISPATCH_METHOD, repeatMissing, &result), S_OK);
  EXPECT_EQ(BstrText(result.bstrVal), u"xx");

  LONG counter = 9;
  Variant increment[] = {Variant::Reference(VT_I4, &counter)};
  ASSERT_EQ(CallByName(object.Get(), u"Increment", DISPATCH_METHOD, increment, nullptr), S_OK);
  EXPECT_EQ(counter, 10) << "the caller's variable changed";

  // The text "17" is converted to the property's VT_I4 on put, and the get below finds the
  // property under the lower-case name.
  ASSERT_EQ(PutProperty(object.Get(), u"Total", Variant::Text(u"17")), S_OK);
  ASSERT_EQ(GetProperty(object.Get(), u"total", &result), S_OK);
  EXPECT_EQ(result.lVal, 17);
  // A caller that may mean a method or a property gets the property.
  ASSERT_EQ(CallByName(object.Get(), u"Total", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(result.lVal, 17);

  Variant anything[] = {Variant::Bool(true)};
  ASSERT_EQ(CallByName(object.Get(), u"Anything", DISPATCH_METHOD, anything, &result), S_OK);
  EXPECT_EQ(result.lVal, VT_BOOL) << "a variant parameter takes the value as it comes";
}

// Each case goes straight to Invoke with hand-built DISPPARAMS. The case checks the HRESULT, and
// where given, the rgvarg index reported as the faulty argument.
TEST_F(DispatchTest, WrongCallsGetThePlatformsCodes) {
  struct Case {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<Variant> args;  // first first
    std::vector<DISPID> named;
    HRESULT expected;
    UINT argumentError;  // rgvarg position, checked when not ~0
  };
  SHORT shortValue = 0;
  std::vector<Case> cases;
  cases.push_back({"unknown member", 99, DISPATCH_METHOD, {}, {}, DISP_E_MEMBERNOTFOUND, ~0u});
  cases.push_back({"too few", 1, DISPATCH_METHOD, {}, {}, DISP_E_BADPARAMCOUNT, ~0u});
  // resize(3) adds three default Variants. Add declares two parameters, so the count is refused
  // before any type is looked at.
  cases.push_back({"too many", 1, DISPATCH_METHOD, {}, {}, DISP_E_BADPARAMCOUNT, ~0u});
  cases.back().args.resize(3);
  // The arguments are listed first first, but rgvarg is reversed: "x" lands at index 1 and the
  // long at index 0. That is why the expected position is 1.
  cases.push_back({"first not a number", 1, DISPATCH_METHOD, {}, {}, DISP_E_TYPEMISMATCH, 1});
  cases.back().args.push_back(Variant::Text(u"x"));
  cases.back().args.push_back(Variant::Long(1));
  // The value 1e12 is beyond the range of a 32-bit long, so the conversion overflows. The second
  // argument sits at rgvarg index 0.
  cases.push_back({"second too large", 1, DISPATCH_METHOD, {}, {}, DISP_E_OVERFLOW, 0});
  cases.back().args.push_back(Variant::Long(1));
  cases.back().args.push_back(Variant::Double(1e12));
  // The missing-argument marker is refused for a parameter not declared optional. It is reported
  // at index 1, the first parameter's rgvarg slot.
  cases.push_back({"a required one left out", 1, DISPATCH_METHOD, {}, {}, DISP_E_PARAMNOTOPTIONAL, 1});
  cases.back().args.push_back(Variant::Error(DISP_E_PARAMNOTFOUND));
  cases.back().args.push_back(Variant::Long(1));
  // A reference is accepted only when its pointed-to type matches the declared VT_BYREF | VT_I4. A
  // short reference, a plain value and a null pointer are all type mismatches.
  cases.push_back({"reference of another type", 3, DISPATCH_METHOD, {}, {}, DISP_E_TYPEMISMATCH, 0});
  cases.back().args.push_back(Variant::Reference(VT_I2, &shortValue));
  cases.push_back({"value for a reference", 3, DISPATCH_METHOD, {}, {}, DISP_E_TYPEMISMATCH, 0});
  cases.back().args.push_back(Variant::Long(1));
  cases.push_back({"null reference", 3, DISPATCH_METHOD, {}, {}, DISP_E_TYPEMISMATCH, 0});
  cases.back().args.push_back(Variant::Reference(VT_I4, nullptr));
  // Any named argument to a method is refused, whatever DISPID it names.
  cases.push_back({"named arguments", 1, DISPATCH_METHOD, {}, {7}, DISP_E_NONAMEDARGS, ~0u});
  cases.back().args.push_back(Variant::Long(1));
  cases.back().args.push_back(Variant::Long(1));
  // A property put needs its value marked with the named DISPID_PROPERTYPUT. Without that mark the
  // value is not found.
  cases.push_back(
      {"put without its named argument", 4, DISPATCH_PROPERTYPUT, {}, {}, DISP_E_PARAMNOTFOUND, ~0u});
  cases.back().args.push_back(Variant::Long(1));
  // Even with the named mark, a put takes exactly one value, so two are refused by count.
  cases.push_back(
      {"put of two values", 4, DISPATCH_PROPERTYPUT, {}, {DISPID_PROPERTYPUT}, DISP_E_BADPARAMCOUNT, ~0u});
  cases.back().args.push_back(Variant::Long(1));
  cases.back().args.push_back(Variant::Long(1));
  // DISPID 1 is a method, so a put finds no member to set.
  cases.push_back(
      {"put of a method", 1, DISPATCH_PROPERTYPUT, {}, {DISPID_PROPERTYPUT}, DISP_E_MEMBERNOTFOUND, ~0u});
  cases.back().args.push_back(Variant::Long(1));
  // A flags word of zero asks for no kind of call and is refused as an invalid argument.
  cases.push_back({"no flags", 1, 0, {}, {}, E_INVALIDARG, ~0u});
  // -5 reaches the setter, which refuses it. The expected result is the exception path checked in
  // the loop below.
  cases.push_back(
      {"the member's own failure", 4, DISPATCH_PROPERTYPUT, {}, {DISPID_PROPERTYPUT}, DISP_E_EXCEPTION, ~0u});
  cases.back().args.push_back(Variant::Long(-5));

  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // DISPPARAMS holds its arguments last first, so the case's first-first list is stored in
    // reverse.
    std::vector<VARIANT> reversed(c.args.rbegin(), c.args.rend());
    // The named pointer is null exactly when there are no named arguments, so the pointer and the
    // count agree.
    DISPPARAMS params{reversed.data(), c.named.empty() ? nullptr : c.named.data(),
                      static_cast<UINT>(reversed.size()), static_cast<UINT>(c.named.size())};
    Variant result;
    EXCEPINFO exception{};
    // Preset to ~0 so a case can tell whether Invoke reported a position at all.
    UINT argumentError = ~0u;
    HRESULT hr = object->Invoke(c.id, IID_NULL, 0, c.flags, &params, &result, &exception, &argumentError);
    EXPECT_EQ(hr, c.expected) << HresultName(hr);
    if (c.argumentError != ~0u) {
      EXPECT_EQ(argumentError, c.argumentError);
    }
    // Every refused call must leave the result untouched, still VT_EMPTY.
    EXPECT_EQ(result.vt, VT_EMPTY);
    if (hr == DISP_E_EXCEPTION) {
      EXPECT_EQ(exception.scode, E_INVALIDARG);
      EXPECT_EQ(BstrText(exception.bstrDescription), u"Range check error");
      EXPECT_EQ(BstrText(exception.bstrSource), u"Total");
    }
    // The exception strings are freed in every case, since the TearDown balance would count them.
    // A null BSTR passes through these calls.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
  }
}

TEST_F(DispatchTest, MalformedParameterRecordsAreRefusedBeforeAnyRead) {
  // Counts that promise arguments which are not there: nothing may be read.
  DISPID named = DISPID_PROPERTYPUT;
  struct Case {
    const char* what;
    DISPPARAMS params;
    HRESULT expected;
  };
  // The first two records promise arguments or names that are not there and must be refused as
  // invalid. The third is well formed, so it reaches the count check and is refused for giving Add
  // no arguments.
  const Case cases[] = {
      {"arguments counted but absent", DISPPARAMS{nullptr, nullptr, 2, 0}, E_INVALIDARG},
      {"more named than given", DISPPARAMS{nullptr, &named, 0, 1}, E_INVALIDARG},
      {"no arguments at all", DISPPARAMS{nullptr, nullptr, 0, 0}, DISP_E_BADPARAMCOUNT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DISPPARAMS params = c.params;
    // The result, exception and argument-error pointers may all be null.
    EXPECT_EQ(object->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              c.expected);
  }
  Variant one = Variant::Long(1);
  // One named argument is claimed but rgdispidNamedArgs is null, so the record is refused before
  // the name is looked for.
  DISPPARAMS namedAbsent{&one, nullptr, 1, 1};
  EXPECT_EQ(object->Invoke(4, IID_NULL, 0, DISPATCH_PROPERTYPUT, &namedAbsent, nullptr, nullptr, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(object->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            E_INVALIDARG);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Invoke takes only IID_NULL as its interface argument; any other is refused.
  EXPECT_EQ(object->Invoke(1, IID_IDispatch, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
}

TEST_F(DispatchTest, NamesThatAreNotMembersAreUnknown) {
  std::u16string member = u"Add", parameter = u"left", missing = u"Subtract";
  LPOLESTR names[] = {member.data(), parameter.data()};
  DISPID ids[2] = {0, 0};
  // The first name is the member, and its DISPID is 1.
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 1);
  // Named parameters are not supported, so asking for a parameter name fails. The member's DISPID
  // is still filled in, and the unknown name gets DISPID_UNKNOWN.
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME) << "no named parameters";
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  names[0] = missing.data();
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  // A count of zero names is refused.
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 0, 0, ids), E_INVALIDARG);
  // CallByName passes the lookup's failure back rather than calling Invoke.
  EXPECT_EQ(CallByName(object.Get(), u"Subtract", DISPATCH_METHOD, {}, nullptr), DISP_E_UNKNOWNNAME);
}

}  // namespace
}  // namespace npoveq::com
