// The text hook of the character styles over a range: which procedure each
// kind calls, the class bit it looks for, and the pieces it hands over (a
// piece stops at its run, the text's end and its block's end).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditTestFixture.h"

namespace npoveq::richtext {
namespace {

struct HookCall {
  int kind;  // 0 copy, 1 delete, 2 activate
  int32_t runStart;
  int32_t from;
  int32_t length;  // activate: the range's end
  uint16_t first;
  bool operator==(const HookCall&) const = default;
};

std::vector<HookCall>& Calls() {
  static std::vector<HookCall> calls;
  return calls;
}

void RecordCopy(int32_t, lorim_rec*, int16_t, style_info*, int32_t runStart, int32_t from, uint16_t* text,
                int32_t length) {
  Calls().push_back({0, runStart, from, length, text ? text[0] : uint16_t{0}});
}

void RecordDelete(lorim_rec*, int16_t, style_info*, int32_t runStart, int32_t from, uint16_t* text,
                  int32_t length) {
  Calls().push_back({1, runStart, from, length, text ? text[0] : uint16_t{0}});
}

void RecordActivate(lorim_rec*, style_info*, select_pair* range, uint16_t* text, int32_t, int32_t, int32_t) {
  Calls().push_back({2, range->begin, range->begin, range->end, text ? text[0] : uint16_t{0}});
}

class TextHookTest : public testing::EditFixture {
 protected:
  void SetUp() override {
    EditFixture::SetUp();
    // "abcd" | "efgh" in two blocks; "cdef" carries class 0x200 (copy and
    // delete), "gh" class 0x800 (activate).
    SetBlocks({u"abcd", u"efgh"});
    const uint16_t first = AddStyles(2);
    MemoryLock styles(doc->style_list);
    for (uint16_t i = first; i < first + 2; ++i) {
      style_info& style = styles.As<style_info>()[i];
      style.class_bits = i == first ? 0x200 : 0x800;
      style.procs.slot[LM_STYLE_COPY_TEXT] = StyleSlot<LM_STYLE_COPY_TEXT>(RecordCopy);
      style.procs.slot[LM_STYLE_DELETE_TEXT] = StyleSlot<LM_STYLE_DELETE_TEXT>(RecordDelete);
      style.procs.slot[LM_STYLE_ACTIVATE] = StyleSlot<LM_STYLE_ACTIVATE>(RecordActivate);
    }
    SetRuns(doc->style_runs, {{0, 0}, {2, first}, {6, static_cast<uint16_t>(first + 1)}});
  }
};

TEST_F(TextHookTest, EachKindCallsItsProcedureForTheRunsOfItsClass) {
  struct Row {
    const char* name;
    int16_t kind;
    int32_t begin, length;
    std::vector<HookCall> calls;
  };
  const std::vector<Row> rows{
      // The piece ends at its block's end; the rest of the run is not visited.
      {"copy over everything", 0, 0, 8, {{0, 2, 2, 2, u'c'}}},
      {"delete from inside the run", 1, 3, 5, {{1, 2, 3, 1, u'd'}}},
      {"nothing of the class in the range", 0, 0, 2, {}},
      // Activation takes the whole run from its start, up to the range's end.
      {"activate from inside the run", 2, 7, 1, {{2, 6, 6, 8, u'g'}}},
      {"activate ending inside the run", 2, 0, 7, {{2, 6, 6, 7, u'g'}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Calls().clear();
    lmCallTextHook(doc, 0, 11, row.begin, row.length, row.kind, 0, 0, 0);
    EXPECT_EQ(Calls(), row.calls);
  }
}

}  // namespace
}  // namespace npoveq::richtext
