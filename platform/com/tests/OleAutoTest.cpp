// BSTR strings and VARIANT values: lengths, copies that own what they
// hold, and the conversions with their failures.
#include "com/ComPtr.h"
#include "com/OleAuto.h"
#include "com/testing/ComTesting.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace npoveq::com {
namespace {

using testing::LiveStrings;

TEST(BstrTest, LengthsNullsAndEmbeddedZeros) {
  long before = LiveStrings();
  // The length is given in characters, so the embedded NUL is kept. Five characters of two bytes
  // each make 10 bytes.
  BSTR text = SysAllocStringLen(u"ab\0cd", 5);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 5u);
  EXPECT_EQ(SysStringByteLen(text), 10u);
  EXPECT_EQ(text[5], 0) << "a terminating NUL follows the characters";
  EXPECT_EQ(BstrText(text), std::u16string(u"ab\0cd", 5));

  // A null source with a length gives that many zero characters.
  BSTR zeroed = SysAllocStringLen(nullptr, 3);
  EXPECT_EQ(BstrText(zeroed), std::u16string(3, u'\0'));
  // A byte length of 3 holds only one whole two-byte character, so the character length rounds
  // down to 1.
  BSTR odd = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  EXPECT_EQ(SysStringLen(odd), 1u) << "whole characters only";

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(BstrText(nullptr), u"");
  SysFreeString(nullptr);

  // Reallocation replaces the string the BSTR variable holds. A null pointer to that variable is
  // refused with false.
  ASSERT_TRUE(SysReAllocString(&text, u"longer text"));
  EXPECT_EQ(BstrText(text), u"longer text");
  EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
  EXPECT_EQ(SysAllocStringLen(u"x", 0x7FFFFFFF), nullptr) << "a length beyond the limit is refused";

  SysFreeString(text);
  SysFreeString(zeroed);
  SysFreeString(odd);
  // Every string allocated above has been freed, so the live count is back where it started.
  EXPECT_EQ(LiveStrings(), before);
}

TEST(VariantTest, CopiesOwnTheirStringsAndClearFreesThem) {
  long before = LiveStrings();
  {
    Variant original = Variant::Text(u"held");
    Variant copy;
    // The copy gets its own string, so two are live until the copy is cleared and one remains.
    ASSERT_EQ(VariantCopy(&copy, &original), S_OK);
    EXPECT_NE(copy.bstrVal, original.bstrVal) << "a deep copy";
    EXPECT_EQ(BstrText(copy.bstrVal), u"held");
    EXPECT_EQ(LiveStrings(), before + 2);
    ASSERT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);
    EXPECT_EQ(LiveStrings(), before + 1);

    // Through a reference: the copy holds the value, not the pointer.
    BSTR target = SysAllocString(u"by reference");
    Variant reference = Variant::Reference(VT_BSTR, &target);
    // VariantCopyInd follows the reference and copies the string it points to. The copy is a plain
    // VT_BSTR, and target can be freed on its own.
    ASSERT_EQ(VariantCopyInd(&copy, &reference), S_OK);
    EXPECT_EQ(copy.vt, VT_BSTR);
    EXPECT_EQ(BstrText(copy.bstrVal), u"by reference");
    SysFreeString(target);
  }
  // Leaving the scope destroys original and copy, so the live count returns to its starting value.
  EXPECT_EQ(LiveStrings(), before);

  VARIANT odd;
  VariantInit(&odd);
  odd.vt = VT_DATE;
  EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE) << "kinds not handled are refused, not guessed";
  Variant copy;
  EXPECT_EQ(VariantCopy(&copy, &odd), DISP_E_BADVARTYPE);
  Variant nullReference = Variant::Reference(VT_I4, nullptr);
  EXPECT_EQ(VariantCopyInd(&copy, &nullReference), E_INVALIDARG);
}

TEST(VariantTest, ChangeTypeConvertsOrRefusesWithThePlatformsCodes) {
  struct Case {
    Variant source;
    VARTYPE type;
    HRESULT expected;
    std::u16string asText;  // the converted value as text, when it converts
  };
  // Text to integer trims blanks and rounds halves to even, so 2.5 becomes 2 and 3.5 becomes 4.
  // Text that is empty or has trailing junk is a mismatch. Values beyond the target's range
  // overflow, and true is -1 as a number or as text.
  const Case cases[] = {
      {Variant::Text(u" 42 "), VT_I4, S_OK, u"42"},
      {Variant::Text(u"-7"), VT_I2, S_OK, u"-7"},
      {Variant::Text(u"2.5"), VT_I4, S_OK, u"2"},  // half to even
      {Variant::Text(u"3.5"), VT_I4, S_OK, u"4"},
      {Variant::Text(u"1e3"), VT_R8, S_OK, u"1000"},
      {Variant::Text(u"12abc"), VT_I4, DISP_E_TYPEMISMATCH, u""},
      {Variant::Text(u""), VT_I4, DISP_E_TYPEMISMATCH, u""},
      {Variant::Text(u"40000"), VT_I2, DISP_E_OVERFLOW, u""},
      {Variant::Text(u"99999999999999999999"), VT_I8, DISP_E_OVERFLOW, u""},
      {Variant::Text(u"-1"), VT_UI4, DISP_E_OVERFLOW, u""},
      {Variant::Text(u"True"), VT_BOOL, S_OK, u"-1"},
      {Variant::Text(u"false"), VT_BOOL, S_OK, u"0"},
      {Variant::Text(u"7"), VT_BOOL, S_OK, u"-1"},
      {Variant::Long(70000), VT_I2, DISP_E_OVERFLOW, u""},
      {Variant::Long(-1), VT_UI1, DISP_E_OVERFLOW, u""},
      {Variant::Long(255), VT_UI1, S_OK, u"255"},
      {Variant::Double(1e300), VT_R4, DISP_E_OVERFLOW, u""},
      {Variant::Double(NAN), VT_I4, DISP_E_OVERFLOW, u""},
      {Variant::Double(0.1), VT_BSTR, S_OK, u"0.1"},
      {Variant::Double(1e20), VT_BSTR, S_OK, u"1E+20"},
      {Variant::Bool(true), VT_I4, S_OK, u"-1"},
      {Variant::Bool(true), VT_BSTR, S_OK, u"-1"},
      {Variant(), VT_I4, S_OK, u"0"},
      {Variant(), VT_BSTR, S_OK, u""},
      {Variant::Error(E_FAIL), VT_I4, DISP_E_TYPEMISMATCH, u""},
      {Variant::Long(1), VT_DISPATCH, DISP_E_TYPEMISMATCH, u""},
      {Variant::Long(1), VT_DATE, DISP_E_BADVARTYPE, u""},
      {Variant::Long(1), static_cast<VARTYPE>(VT_BYREF | VT_I4), DISP_E_BADVARTYPE, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source.vt) + " -> " + std::to_string(c.type) + " \"" +
                 std::string(c.asText.begin(), c.asText.end()) + "\"");
    Variant result;
    HRESULT hr = VariantChangeType(&result, &c.source, 0, c.type);
    EXPECT_EQ(hr, c.expected);
    if (FAILED(hr)) {
      // A failed conversion must leave the destination VT_EMPTY rather than half written.
      EXPECT_EQ(result.vt, VT_EMPTY) << "a failed conversion leaves the destination alone";
      continue;
    }
    EXPECT_EQ(result.vt, c.type);
    Variant text;
    // Each converted value is turned back into text, so one comparison checks every target type.
    ASSERT_EQ(VariantChangeType(&text, &result, 0, VT_BSTR), S_OK);
    EXPECT_EQ(BstrText(text.bstrVal), c.asText);
  }
}

TEST(VariantTest, ChangeTypeInPlaceAndThroughReferences) {
  Variant value = Variant::Text(u"123");
  // Source and destination may be the same variant. The text is replaced by the long it converts
  // to.
  ASSERT_EQ(VariantChangeType(&value, &value, 0, VT_I4), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 123);

  SHORT key = 65;
  Variant reference = Variant::Reference(VT_I2, &key);
  Variant read;
  // A reference source is read through its pointer, so the short 65 becomes the text "65".
  ASSERT_EQ(VariantChangeType(&read, &reference, 0, VT_BSTR), S_OK);
  EXPECT_EQ(BstrText(read.bstrVal), u"65");

  Variant alpha;
  Variant yes = Variant::Bool(true);
  // With VARIANT_ALPHABOOL, true converts to the word rather than to -1.
  ASSERT_EQ(VariantChangeType(&alpha, &yes, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(BstrText(alpha.bstrVal), u"True");

  Variant failing = Variant::Text(u"not a number");
  // A failed in-place conversion keeps the original text rather than clearing it.
  EXPECT_EQ(VariantChangeType(&failing, &failing, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(failing.vt, VT_BSTR) << "an in-place conversion that fails keeps the value";
  EXPECT_EQ(BstrText(failing.bstrVal), u"not a number");
}

}  // namespace
}  // namespace npoveq::com
