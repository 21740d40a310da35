// The standard paragraph procedures and pagination hooks are the globals'
// defaults, so every new document and paragraph format carries them.
#include <gtest/gtest.h>

#include "richtext/core/Engine.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

class ParProcsTest : public testing::DocumentFixture {};

TEST_F(ParProcsTest, NewDocumentsCarryTheStandardProcedures) {
  const par_info* par = lmFindParStyle(doc, 0);
  EXPECT_EQ(par->procs.slot[LM_PAR_TAB_MEASURE], reinterpret_cast<lm_proc>(lmTabMeasureProc));
  EXPECT_EQ(par->procs.slot[LM_PAR_DUP], reinterpret_cast<lm_proc>(lmDupParProc));
  EXPECT_EQ(par->procs.slot[LM_PAR_DELETE], reinterpret_cast<lm_proc>(lmDeleteParProc));
  EXPECT_EQ(par->procs.slot[LM_PAR_ALTER], reinterpret_cast<lm_proc>(lmAlterParProc));
  UnuseMemory(doc->par_list);
  EXPECT_EQ(doc->hooks.slot[LM_HOOK_LINE_ADJUST], reinterpret_cast<lm_proc>(lmLineAdjustProc));
  EXPECT_EQ(doc->hooks.slot[LM_HOOK_POST_PAGINATE], reinterpret_cast<lm_proc>(lmPostPaginateProc));
}

}  // namespace
}  // namespace npoveq::richtext
