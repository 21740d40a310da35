// The stand-in's pages as a browser with either host reads them: the embed
// element inside the object element, the object's params the same as the
// embed's attributes, yes/no parameters written as the plug-in reads them,
// the result server as placeholders, and the test file beside the page.
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "npapi/EmbedPage.h"
#include "npapi/StandIn.h"

namespace npoveq::npapi {
namespace {

namespace fs = std::filesystem;

std::string ReadPage(const fs::path& path) {
  std::string html;
  std::string error;
  EXPECT_TRUE(ReadPageFile(path.string(), &html, &error)) << error;
  return html;
}

// Parameters the plug-in reads as yes or no: only "yes" turns one on, so a
// "true" would turn a default-on one off.
const std::set<std::string> kYesNo = {
    "displayscores",     "review",         "printtest",    "instprint",  "correctanswer",
    "studentanswer",     "originalorder",  "explanations", "regenerate", "shuffleanswers",
    "scramblequestions", "questionpoints", "secure",       "iwkwordwrap"};

void ExpectYesNo(const std::string& name, const std::string& value) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (kYesNo.count(lower) != 0) {
    EXPECT_TRUE(value == "yes" || value == "no") << name << "=" << value;
  }
}

TEST(PagesTest, EachPageCarriesItsParametersOnTheEmbedAndTheObjectAlike) {
  struct Case {
    const char* page;
    const char* testFile;
    const char* mode;
  };
  for (const Case& c : {Case{"test", "sample.tst", ""}, Case{"tutorial", "sample.tst", "tutorial"},
                        Case{"preview", "garden.tst", "preview"}, Case{"planets", "planets.tst", ""},
                        Case{"planets-store", "planets-store.tst", ""}}) {
    SCOPED_TRACE(c.page);
    const fs::path page = fs::path(NPOVEQ_PAGES_DIR) / (std::string(c.page) + ".html");
    const std::string html = ReadPage(page);
    EmbedPage embed = ParseEmbedPage(html);
    ObjectPage object = ParseObjectPage(html);
    ASSERT_TRUE(embed.ok) << embed.error;
    ASSERT_TRUE(object.ok) << object.error;
    ASSERT_NE(object.element.Find("classid"), nullptr);
    EXPECT_EQ(*object.element.Find("classid"), "clsid:3E7B5A20-81C4-4D2F-9A61-5C0E73B24419");
    // The embed sits inside the object: it comes after the object's start.
    EXPECT_LT(html.find("<object"), html.find("<embed"));
    EXPECT_LT(html.find("<embed"), html.find("</object>"));

    std::map<std::string, std::string> attributes;
    for (const EmbedAttribute& attribute : embed.element.attributes) {
      if (attribute.name == "width" || attribute.name == "height") continue;
      EXPECT_TRUE(attributes.emplace(attribute.name, attribute.value).second) << attribute.name;
      ExpectYesNo(attribute.name, attribute.value);
    }
    std::map<std::string, std::string> params;
    for (const EmbedAttribute& param : object.params) params.emplace(param.name, param.value);
    EXPECT_EQ(params, attributes);

    ASSERT_NE(embed.element.Find("src"), nullptr);
    EXPECT_EQ(*embed.element.Find("src"), c.testFile);
    EXPECT_TRUE(fs::is_regular_file(page.parent_path() / c.testFile)) << "the build puts the test beside it";
    EXPECT_TRUE(fs::is_regular_file(ScriptBesidePage(page.string())));
    const std::string* mode = embed.element.Find("mode");
    EXPECT_EQ(mode != nullptr ? *mode : "", c.mode);
    // The results go to the stand-in's own server, whatever its port.
    if (embed.element.Find("target_machine") != nullptr) {
      EXPECT_EQ(*embed.element.Find("target_machine"), kResultHostPlaceholder);
      EXPECT_EQ(*embed.element.Find("target_port"), kResultPortPlaceholder);
      EXPECT_EQ(*embed.element.Find("secure"), "yes") << "signed results";
    }
  }
}

TEST(PagesTest, TheBuiltInSamplePageWritesItsYesNoParametersAsThePlugInReadsThem) {
  const fs::path directory = fs::temp_directory_path() / ("npapi-pages-" + std::to_string(::getpid()));
  fs::create_directories(directory);
  std::string error;
  const std::string page = WriteSamplePage(directory.string(), NPOVEQ_SAMPLE_FILE, &error);
  ASSERT_FALSE(page.empty()) << error;
  EmbedPage embed = ParseEmbedPage(ReadPage(page));
  ASSERT_TRUE(embed.ok) << embed.error;
  for (const EmbedAttribute& attribute : embed.element.attributes)
    ExpectYesNo(attribute.name, attribute.value);
  ASSERT_NE(embed.element.Find("displayscores"), nullptr);
  EXPECT_EQ(*embed.element.Find("displayscores"), "yes");
  fs::remove_all(directory);
}

}  // namespace
}  // namespace npoveq::npapi
