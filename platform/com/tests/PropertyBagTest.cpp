// The container's property bag: what a control reads from it and how it
// refuses what it does not hold.
#include "com/ConnectionPoint.h"
#include "com/testing/ComTesting.h"

#include <string>

#include <gtest/gtest.h>

namespace npoveq::com {
namespace {

class PropertyBagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks = testing::LiveTaskBlocks();
    strings = testing::LiveStrings();
    bag = PropertyBag::Create();
    bag->Add(u"src", u"q1.tst");
    bag->Add(u"Width", u"640");
    bag->Add(u"SRC", u"second.tst");
  }
  void TearDown() override {
    // Reset comes before the counters are compared so the bag's own names and BSTRs are freed
    // first. Without it the strings check would fail in every test even when nothing leaked.
    bag.Reset();
    EXPECT_EQ(testing::LiveTaskBlocks(), blocks) << "every name handed out was freed";
    EXPECT_EQ(testing::LiveStrings(), strings);
  }

  ComPtr<PropertyBag> bag;
  long blocks = 0;
  long strings = 0;
};

TEST_F(PropertyBagTest, DescribesItsPropertiesInPageOrder) {
  ULONG count = 0;
  ASSERT_EQ(bag->CountProperties(&count), S_OK);
  EXPECT_EQ(count, 3u);
  // Four slots are offered starting at index 1, but only indices 1 and 2 exist, so two are
  // described. Each one's dwHint is its index, so Width gets 1.
  PROPBAG2 properties[4]{};
  // Seeded with 99 so the check below proves the count was written.
  ULONG described = 99;
  ASSERT_EQ(bag->GetPropertyInfo(1, 4, properties, &described), S_OK);
  ASSERT_EQ(described, 2u) << "only what is there is described";
  EXPECT_EQ(std::u16string(properties[0].pstrName), u"Width");
  EXPECT_EQ(properties[0].dwHint, 1u);
  EXPECT_EQ(properties[0].vt, VT_BSTR);
  EXPECT_EQ(std::u16string(properties[1].pstrName), u"SRC");
  // The names GetPropertyInfo hands out are task memory the caller owns. Freeing exactly the
  // described ones keeps the TearDown block count balanced.
  for (ULONG i = 0; i < described; ++i) CoTaskMemFree(properties[i].pstrName);

  // Start index 3 equals the count, so nothing exists there. The call fails and still sets
  // described to 0.
  EXPECT_EQ(bag->GetPropertyInfo(3, 1, properties, &described), E_INVALIDARG);
  EXPECT_EQ(described, 0u);
  EXPECT_EQ(bag->GetPropertyInfo(0, 1, nullptr, &described), E_POINTER);
}

TEST_F(PropertyBagTest, ReadsByNameWithoutRegardToCaseAndConverts) {
  std::u16string src = u"SRC", width = u"width", missing = u"height";
  PROPBAG2 properties[3]{};
  properties[0].pstrName = src.data();
  properties[0].dwHint = 2;  // points at the second "SRC"
  properties[1].pstrName = width.data();
  properties[1].vt = VT_I4;
  properties[1].dwHint = 77;  // a hint past the end is ignored
  properties[2].pstrName = missing.data();
  Variant values[3];
  HRESULT results[3] = {};
  // Read fills every entry it can and reports each one's status in results. The overall result is
  // E_FAIL because the third name matches nothing.
  EXPECT_EQ(bag->Read(3, properties, nullptr, values, results), E_FAIL) << "one was not there";
  EXPECT_EQ(results[0], S_OK);
  EXPECT_EQ(BstrText(values[0].bstrVal), u"second.tst") << "the hint picks among equal names";
  EXPECT_EQ(results[1], S_OK);
  // A requested vt of VT_I4 converts the stored text "640" to the long 640. An entry left at
  // VT_EMPTY gets the stored BSTR as it is.
  EXPECT_EQ(values[1].vt, VT_I4);
  EXPECT_EQ(values[1].lVal, 640);
  EXPECT_EQ(results[2], E_INVALIDARG);
  EXPECT_EQ(values[2].vt, VT_EMPTY);

  // Read's values are written, not cleared: the caller frees them first.
  for (Variant& value : values) VariantClear(&value);
  // Hint 0 points at "src", which still matches the name "SRC" without regard to case.
  properties[0].dwHint = 0;
  properties[0].vt = VT_I4;  // "q1.tst" is no number
  EXPECT_EQ(bag->Read(1, properties, nullptr, values, results), E_FAIL);
  EXPECT_EQ(results[0], DISP_E_TYPEMISMATCH);
  // A null results array is refused outright rather than skipped.
  EXPECT_EQ(bag->Read(1, properties, nullptr, values, nullptr), E_POINTER);
}

TEST_F(PropertyBagTest, WritesAreRecordedAndReplaceValues) {
  std::u16string name = u"width";
  PROPBAG2 property{};
  property.pstrName = name.data();
  Variant value = Variant::Long(800);
  // The name "width" matches the stored "Width", so its value is replaced, and Writes records the
  // name written.
  ASSERT_EQ(bag->Write(1, &property, &value), S_OK);
  ASSERT_EQ(bag->Writes().size(), 1u);
  Variant read;
  HRESULT result = E_FAIL;
  ASSERT_EQ(bag->Read(1, &property, nullptr, &read, &result), S_OK);
  // With vt left empty, the long 800 is read back as the text "800".
  EXPECT_EQ(BstrText(read.bstrVal), u"800");
  ULONG count = 0;
  bag->CountProperties(&count);
  EXPECT_EQ(count, 3u) << "replaced, not added";
}

TEST_F(PropertyBagTest, AnOverlongNameIsReadOnlyUpToItsBound) {
  // One past the longest name read, so an overlong name equals no name that fits.
  std::u16string overlong(5000, u'n');
  PROPBAG2 property{};
  property.pstrName = overlong.data();
  Variant value = Variant::Long(1);
  ASSERT_EQ(bag->Write(1, &property, &value), S_OK);
  ASSERT_EQ(bag->Writes().size(), 1u);
  // Of the 5000 characters, only the first 4097 reach the record.
  EXPECT_EQ(bag->Writes()[0], std::u16string(4097, u'n'));
}

}  // namespace
}  // namespace npoveq::com
