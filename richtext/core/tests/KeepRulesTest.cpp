// Groups of paragraphs kept with the next one.
#include <gtest/gtest.h>

#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

class KeepRulesTest : public testing::DocumentFixture {
 protected:
  /// Paragraph runs at the given starts; tied ones use a format kept with
  /// the next paragraph.
  void Paragraphs(const std::vector<std::pair<int32_t, bool>>& runs) {
    // Two paragraph formats: record 1 is a copy of record 0 that differs only in class_word
    // 0x0001, and the tied runs below point to record 1.
    SetMemorySize(doc->par_list, 2);
    {
      MemoryLock pars(doc->par_list);
      pars.As<par_info>()[1] = pars.As<par_info>()[0];
      pars.As<par_info>()[0].class_word = 0;
      pars.As<par_info>()[1].class_word = 0x0001;
    }
    SetMemorySize(doc->par_runs, static_cast<int32_t>(runs.size() + 1));
    MemoryLock lock(doc->par_runs);
    style_run* out = lock.As<style_run>();
    for (size_t i = 0; i < runs.size(); ++i) {
      out[i] = style_run{runs[i].first, static_cast<uint16_t>(runs[i].second ? 1 : 0), 0};
    }
    // A closing record at text_size + 2, with style 0xFFFF, ends the run list.
    out[runs.size()] = style_run{doc->text_size + 2, 0xFFFF, 0};
  }
};

TEST_F(KeepRulesTest, FindsTheNextGroupOfTiedParagraphs) {
  SetText(std::u16string(100, u'x'));
  // 0-10 free, 10-20 and 20-30 tied, 30-50 free, 50-60 tied, 60-100 free.
  Paragraphs({{0, false}, {10, true}, {20, true}, {30, false}, {50, true}, {60, false}});
  struct Case {
    const char* name;
    select_pair range;
    int16_t found;
    select_pair group;
  };
  // Worked cases: from 25 the search steps back to 10, where the tied run at 20 joins the one
  // before it, and ends at 30, where a free run starts. From 30 to 45 no tied run starts before
  // 45, so 0 comes back and the range collapses to its end. From 0 to 15 the group 10-30 is cut to
  // 15.
  const Case cases[] = {
      {"the first group", {0, 100}, 1, {10, 30}},
      {"from inside a group back to its start", {25, 100}, 1, {10, 30}},
      {"the next group after the first", {30, 100}, 1, {50, 60}},
      {"a range right after a group does not find it again", {30, 45}, 0, {45, 45}},
      {"a group running to the range end", {0, 15}, 1, {10, 15}},
      {"no group collapses to the end", {60, 90}, 0, {90, 90}},
  };
  // The range goes in as the search span and comes back as the group found.
  for (const Case& c : cases) {
    select_pair range = c.range;
    EXPECT_EQ(lmTiedParagraphRange(doc, &range), c.found) << c.name;
    EXPECT_EQ(range.begin, c.group.begin) << c.name;
    EXPECT_EQ(range.end, c.group.end) << c.name;
  }
}

}  // namespace
}  // namespace npoveq::richtext
