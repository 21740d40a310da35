// Reading the embed element of a page, hostile pages included.
#include "npapi/EmbedPage.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace npoveq::npapi {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Flattens the attributes to name/value pairs in document order, so the comparison checks order,
// letter case and duplicates.
Attributes AttributesOf(const EmbedPage& page) {
  Attributes result;
  for (const EmbedAttribute& attribute : page.element.attributes)
    result.emplace_back(attribute.name, attribute.value);
  return result;
}

TEST(EmbedPageTest, ReadsTheAttributesOfTheFirstEmbedElement) {
  struct Case {
    std::string html;
    Attributes expected;
  };
  // The cases cover unquoted values, a bare attribute with an empty value, and single quotes. They
  // also cover spaces around "=" and a trailing "/". Known named entities and decimal or hex
  // numeric entities are decoded, while unknown entities and a lone "&" stay as written. A code
  // point above 0x7F becomes UTF-8, two bytes for 233.
  const Case cases[] = {
      {R"(<html><embed src="a.tst" width=640 hidden></html>)",
       {{"src", "a.tst"}, {"width", "640"}, {"hidden", ""}}},
      // Names keep their case and may repeat: the plug-in decides which wins.
      {R"(<EMBED SRC='one.tst' src="two.tst">)", {{"SRC", "one.tst"}, {"src", "two.tst"}}},
      {"<embed\n  src = \"a b.tst\"\t/>", {{"src", "a b.tst"}}},
      {R"(<embed title="&lt;b&gt; &amp; &quot;q&quot; &#65;&#x42; &bogus; & x">)",
       {{"title", R"(<b> & "q" AB &bogus; & x)"}}},
      {R"(<embed title="&#233;">)", {{"title", "\xC3\xA9"}}},
      // Other elements whose names begin alike, and commented-out embeds, are passed by.
      {R"(<embedded x=1><!-- <embed src="no.tst"> --><embed src="yes.tst">)", {{"src", "yes.tst"}}},
      {"<embed>", {}},
  };
  for (const Case& c : cases) {
    // Labels any failure with the page that caused it.
    SCOPED_TRACE(c.html);
    EmbedPage page = ParseEmbedPage(c.html);
    // An ASSERT failure inside the loop ends the whole test, not just this case.
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_EQ(AttributesOf(page), c.expected);
  }
}

TEST(EmbedPageTest, RefusesBadPagesWithAClearError) {
  struct Case {
    std::string html;
    std::string error;
  };
  // Offsets are byte positions of the start of the faulty construct. "<html>" is 6 bytes, so the
  // embed starts at 6. In "<embed src=\"a.tst>" the opening quote is byte 11, and in "<embed =x>"
  // the "=" is byte 7.
  const Case cases[] = {
      {"<html><body>no plug-in here</body></html>", "page has no embed element"},
      {"<html><embed src=\"a.tst\"", "embed element at byte 6 is not closed"},
      {"<embed", "embed element at byte 0 is not closed"},
      {"<embed src=\"a.tst>", "value of attribute \"src\" at byte 11 is not closed"},
      {"<embed =x>", "attribute without a name at byte 7"},
      {"<!-- <embed src=a.tst>", "comment at byte 0 is not closed"},
      {std::string("<embed src=\"a\0b.tst\">", 21), "attribute \"src\" at byte 7 holds a NUL byte"},
      {"<embed title=\"" + std::string(kMaxAttributeBytes + 1, 'x') + "\">",
       "attribute at byte 7 is longer than 65536 bytes"},
  };
  for (const Case& c : cases) {
    // Only 40 characters are traced because one page is longer than 64 KiB.
    SCOPED_TRACE(c.html.substr(0, 40));
    EmbedPage page = ParseEmbedPage(c.html);
    EXPECT_FALSE(page.ok);
    EXPECT_EQ(page.error, c.error);
    // A refused page carries no partly read attributes.
    EXPECT_TRUE(page.element.attributes.empty());
  }
}

TEST(EmbedPageTest, RefusesPagesAndElementsBeyondTheLimits) {
  std::string tooMany = "<embed";
  // The loop runs from 0 to kMaxEmbedAttributes inclusive, which adds one attribute more than
  // allowed.
  for (std::size_t i = 0; i <= kMaxEmbedAttributes; ++i) tooMany += " a" + std::to_string(i);
  tooMany += ">";
  EmbedPage page = ParseEmbedPage(tooMany);
  EXPECT_FALSE(page.ok);
  EXPECT_EQ(page.error, "embed element has more than 1024 attributes");

  // One byte over the page limit is refused before any element is looked for.
  std::string huge(kMaxPageBytes + 1, ' ');
  page = ParseEmbedPage(huge);
  EXPECT_FALSE(page.ok);
  EXPECT_NE(page.error.find("is larger than"), std::string::npos);
}

TEST(EmbedPageTest, FindComparesNamesWithoutRegardToCaseAndTakesTheFirst) {
  // Find matches names regardless of letter case and returns the first match, so "Src" wins over
  // "SRC".
  EmbedPage page = ParseEmbedPage(R"(<embed Src="first.tst" SRC="second.tst" type=x>)");
  ASSERT_TRUE(page.ok);
  ASSERT_NE(page.element.Find("src"), nullptr);
  EXPECT_EQ(*page.element.Find("src"), "first.tst");
  EXPECT_EQ(page.element.Find("width"), nullptr);
}

}  // namespace
}  // namespace npoveq::npapi

namespace npoveq::npapi {
namespace {

TEST(ObjectPageTest, ReadsTheObjectElementAndItsParams) {
  struct Case {
    std::string html;
    Attributes attributes;
    Attributes params;
  };
  // Params come from name/value attributes matched regardless of case, and their values are
  // entity-decoded. A self-closed object ends at once, so a param after it is not counted.
  const Case cases[] = {
      {R"(<object classid="clsid:1" width=640><param name="src" value="q1.tst"><PARAM NAME=type VALUE='a&amp;b'></object>)",
       {{"classid", "clsid:1"}, {"width", "640"}},
       {{"src", "q1.tst"}, {"type", "a&b"}}},
      // Markup and comments inside the object are passed by; a param without a value is empty.
      {"<OBJECT id=x>\n <p>text</p><!-- <param name=no value=1> --><param name=\"flag\"/>\n</OBJECT>",
       {{"id", "x"}},
       {{"flag", ""}}},
      {R"(<object classid="c"/><param name="after" value="1">)", {{"classid", "c"}}, {}},
      // The first object element wins; commented-out ones and <objects> do not count.
      {R"(<!-- <object id=a></object> --><objects><object id=b></object><object id=c></object>)",
       {{"id", "b"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    ObjectPage page = ParseObjectPage(c.html);
    ASSERT_TRUE(page.ok) << page.error;
    Attributes attributes, params;
    for (const EmbedAttribute& a : page.element.attributes) attributes.emplace_back(a.name, a.value);
    for (const EmbedAttribute& p : page.params) params.emplace_back(p.name, p.value);
    EXPECT_EQ(attributes, c.attributes);
    EXPECT_EQ(params, c.params);
  }
}

TEST(ObjectPageTest, RefusesBadPagesWithAClearError) {
  struct Case {
    std::string html;
    std::string error;
  };
  // One param more than kMaxEmbedAttributes, since the loop runs from 0 to the limit inclusive.
  std::string tooMany = "<object>";
  for (std::size_t i = 0; i <= kMaxEmbedAttributes; ++i) tooMany += "<param name=p" + std::to_string(i) + ">";
  tooMany += "</object>";
  // Offsets again point at the start of the faulty construct. In "<object><param
  // name=\"a></object>" the opening quote is byte 20, and the param begins right after the 8-byte
  // "<object>".
  const Case cases[] = {
      {"<embed src=a.tst>", "page has no object element"},
      {"<object id=x><param name=a value=1>", "object element at byte 0 has no end tag"},
      {"<object id=x", "object element at byte 0 is not closed"},
      {"<object><param value=1></object>", "param element at byte 8 has no name"},
      {"<object><param name=\"a></object>", "value of attribute \"name\" at byte 20 is not closed"},
      {"<object><param name=a", "param element at byte 8 is not closed"},
      {"<object><!-- <param name=a>", "comment at byte 8 is not closed"},
      {std::string("<object><param name=\"a\0\"></object>", 34),
       "attribute \"name\" at byte 15 holds a NUL byte"},
      {tooMany, "object element has more than 1024 params"},
      {std::string(kMaxPageBytes + 1, ' '), "page of 4194305 bytes is larger than 4194304 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html.substr(0, 40));
    ObjectPage page = ParseObjectPage(c.html);
    EXPECT_FALSE(page.ok);
    EXPECT_EQ(page.error, c.error);
    // A refused page leaves both the attributes and the params empty.
    EXPECT_TRUE(page.element.attributes.empty());
    EXPECT_TRUE(page.params.empty());
  }
}

}  // namespace
}  // namespace npoveq::npapi
