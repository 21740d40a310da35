// The page-parameter tree: lookups without regard to case, the first of a
// name winning, integers, and the tree's memory.
#include "shell/PageParameters.h"

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StartedPlugin.h"
#include "npapi/testing/FreshProcess.h"

namespace npoveq::shell {
namespace {

using npapi::testing::RunInFreshProcess;
using testing::StartedPlugin;

// Builds from parallel name and value vectors, with the count narrowed to int16_t. The vectors die
// when Make returns, so later lookups can succeed only through the object's own copies.
PageParameters* Make(std::vector<const char*> names, std::vector<const char*> values) {
  return new PageParameters(static_cast<std::int16_t>(names.size()), names.data(), values.data());
}

// Lookups fold only A to Z. The first of two names that differ only in case wins, and values keep
// their case. Deleting the object returns every block to the browser.
TEST(PageParametersTest, LooksNamesUpWithoutRegardToCaseAndKeepsTheFirst) {
  RunInFreshProcess([] {
    StartedPlugin plugin;
    PageParameters* parameters =
        Make({"SRC", "src", "HIDDEN", "\xC9tat"}, {"first.tst", "second.tst", "True", "x"});
    ASSERT_NE(parameters, nullptr);
    EXPECT_STREQ(parameters->Get("src"), "first.tst");
    EXPECT_STREQ(parameters->Get("Src"), "first.tst");
    EXPECT_STREQ(parameters->Get("Hidden"), "True") << "the value keeps its case";
    // Only A to Z fold: other bytes are compared as they are.
    EXPECT_STREQ(parameters->Get("\xC9TAT"), "x");
    EXPECT_STREQ(parameters->Get("\xE9tat"), "");
    // A missing name and a null name both give an empty string, never a null pointer.
    const char* absent = parameters->Get("nothere");
    ASSERT_NE(absent, nullptr);
    EXPECT_STREQ(absent, "");
    EXPECT_STREQ(parameters->Get(nullptr), "");
    delete parameters;
    EXPECT_EQ(plugin.browser.OutstandingBlocks(), 0u);
  });
}

// GetInt parses as strtol does and clamps to the int range. An empty value or a missing name gives
// the default, while a value with no digits gives 0.
TEST(PageParametersTest, ReadsIntegersLikeTheCLibraryWithinTheIntRange) {
  RunInFreshProcess([] {
    StartedPlugin plugin;
    struct Case {
      const char* value;
      int expected;
    };
    const Case cases[] = {
        {"12ab", 12},
        {"", 77},
        {"ab", 0},
        {"  -7", -7},
        {"\t+5", 5},
        {"12 34", 12},
        {"-", 0},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"99999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.value);
      PageParameters* parameters = Make({"n"}, {c.value});
      EXPECT_EQ(parameters->GetInt("N", 77), c.expected);
      delete parameters;
    }
    PageParameters* parameters = Make({"n"}, {"1"});
    EXPECT_EQ(parameters->GetInt("absent", -3), -3);
    delete parameters;
  });
}

// A negative or zero count, or null arrays with any count, still give a single root node with an
// empty name, an empty value and no children.
TEST(PageParametersTest, AnElementWithoutAttributesGivesOneEmptyNode) {
  RunInFreshProcess([] {
    StartedPlugin plugin;
    for (std::int16_t count : {0, -1, 3}) {
      SCOPED_TRACE(count);
      PageParameters onStack(count, nullptr, nullptr);
      ASSERT_NE(onStack.Root(), nullptr);
      EXPECT_STREQ(onStack.Root()->Name(), "");
    }
    PageParameters* parameters = Make({}, {});
    ASSERT_NE(parameters->Root(), nullptr);
    EXPECT_STREQ(parameters->Root()->Name(), "");
    EXPECT_STREQ(parameters->Root()->Value(), "");
    EXPECT_EQ(parameters->Root()->Left(), nullptr);
    EXPECT_EQ(parameters->Root()->Right(), nullptr);
    EXPECT_STREQ(parameters->Get(""), "");
    EXPECT_EQ(parameters->GetInt("", 9), 9);
    delete parameters;
    EXPECT_EQ(plugin.browser.OutstandingBlocks(), 0u);
  });
}

// The first name becomes the root, and later names go left or right by unsigned byte order of the
// lowercased name. "buttondat" sorts before "mode", and 0xC0 sorts after it. "z" is past "mode"
// but below 0xC0, so it lands at Right()->Left().
TEST(PageParametersTest, OrdersTheTreeByteWiseAndStoresNamesLowerCased) {
  RunInFreshProcess([] {
    StartedPlugin plugin;
    PageParameters* parameters = Make({"Mode", "buttonDat", "\xC0x", "Z"}, {"1", "2", "3", "4"});
    const PageParameter* root = parameters->Root();
    EXPECT_STREQ(root->Name(), "mode");
    ASSERT_NE(root->Left(), nullptr);
    EXPECT_STREQ(root->Left()->Name(), "buttondat");
    ASSERT_NE(root->Right(), nullptr);
    EXPECT_STREQ(root->Right()->Name(), "\xC0x") << "bytes above 127 sort after ASCII";
    ASSERT_NE(root->Right()->Left(), nullptr);
    EXPECT_STREQ(root->Right()->Left()->Name(), "z");
    delete parameters;
    // Only A to Z fold, not their neighbours in the table.
    PageParameters* edges = Make({"@AZ[`az{"}, {"v"});
    EXPECT_STREQ(edges->Root()->Name(), "@az[`az{");
    EXPECT_STREQ(edges->Get("@az[`AZ{"), "v");
    delete edges;
  });
}

// A 256-byte name is stored but never found. The check shows it is not cut down to 255 bytes and
// then matched against the shorter name.
TEST(PageParametersTest, NamesBeyondTheLookupLimitAreNotFound) {
  RunInFreshProcess([] {
    StartedPlugin plugin;
    std::string name255(255, 'a');
    std::string name256(256, 'a');
    PageParameters* parameters = Make({name255.c_str(), name256.c_str()}, {"kept", "long"});
    EXPECT_STREQ(parameters->Get(name255.c_str()), "kept");
    EXPECT_STREQ(parameters->Get(name256.c_str()), "") << "not cut down to a shorter name";
    delete parameters;
  });
}

TEST(PageParametersTest, ALongSortedPageIsBuiltFoundAndFreed) {
  RunInFreshProcess([] {
    StartedPlugin plugin;
    // Sorted names make the tree a list as long as the page.
    constexpr int kCount = 6000;
    std::vector<std::string> texts;
    texts.reserve(kCount);
    std::vector<const char*> names;
    for (int i = 0; i < kCount; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "p%06d", i);
      texts.emplace_back(name);
      names.push_back(texts.back().c_str());
    }
    PageParameters* parameters = Make(names, names);
    EXPECT_STREQ(parameters->Get("P005999"), "p005999");
    EXPECT_STREQ(parameters->Get("P000000"), "p000000");
    delete parameters;
    EXPECT_EQ(plugin.browser.OutstandingBlocks(), 0u);
  });
}

TEST(PageParametersTest, LeavesOutParametersWhoseCopiesCannotBeAllocated) {
  RunInFreshProcess([] {
    StartedPlugin plugin;
    // Each parameter takes three blocks (name, value, node); the object one.
    for (std::size_t successes = 0; successes <= 10; ++successes) {
      SCOPED_TRACE(successes);
      plugin.browser.FailAllocationsAfter(successes, false);
      PageParameters* parameters = Make({"a", "b", "c"}, {"1", "2", "3"});
      plugin.browser.StopFailingAllocations();
      if (parameters == nullptr) {
        EXPECT_EQ(successes, 0u);
        continue;
      }
      int found = 0;
      for (const char* name : {"a", "b", "c"}) found += parameters->Get(name)[0] != '\0';
      // For 1 to 9 successes, the single failing allocation costs one parameter, and the rest
      // still go in. With 10 or more successes nothing fails.
      EXPECT_EQ(found, successes >= 10 ? 3 : 2) << "exactly the parameter whose allocation failed is missing";
      delete parameters;
      EXPECT_EQ(plugin.browser.OutstandingBlocks(), 0u);
    }
  });
}

}  // namespace
}  // namespace npoveq::shell
