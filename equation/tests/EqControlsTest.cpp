// The engine in the control library's seam: every hosted control and every
// direct equation document gets its instance record, and the library's
// start clears the equation globals.
#include <gtest/gtest.h>

#include "equation/EquationEngine.h"
#include "support/ControlFixture.h"

namespace npoveq::equation {
namespace {

// Each test starts from the control fixture's own setup and then installs the equation engine, so
// the engine is in place before any control or direct document is made.
class EqControlsTest : public richtext::windows::testing::ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    InstallEquationEngine();
  }
  // Asks the document for its user data into a zeroed record; the answer must be the record's
  // size, or the test fails there and the record comes back as zeros.
  static eq_instance_rec InstanceOf(lm_ref doc) {
    eq_instance_rec instance{};
    EXPECT_EQ(SendDirectMessage(doc, LM_GETUSERDATA, 0, reinterpret_cast<LPARAM>(&instance)),
              static_cast<LRESULT>(sizeof instance));
    return instance;
  }
};

TEST_F(EqControlsTest, HostedAndDirectDocumentsGetTheirInstanceRecord) {
  const rectangle view{0, 0, 100, 200};
  lm_control_rec* control = MakeControl(view);
  const lm_ref hosted = control->instance->doc;
  const lm_ref direct = MakeDirectDocument();
  for (lm_ref doc : {hosted, direct}) {
    SCOPED_TRACE(doc == hosted ? "hosted" : "direct");
    const eq_instance_rec instance = InstanceOf(doc);
    EXPECT_EQ(instance.globals, GetEQGlobalsPtr());
    EXPECT_EQ(instance.doc, doc);
    EXPECT_EQ(instance.ref_con, 0);
  }
  // Only the hosted record's ref con is set, so the direct document reading 0 shows that the two
  // documents do not share one record.
  eqSetGlobalRefCon(hosted, 7);
  EXPECT_EQ(eqGetGlobalRefCon(hosted), 7);
  EXPECT_EQ(eqGetGlobalRefCon(direct), 0) << "each document has its own record";
}

TEST_F(EqControlsTest, TheLibrarysStartClearsTheEquationGlobals) {
  GetEQGlobalsPtr()->loaded = 1;
  GetEQGlobalsPtr()->symbol_reader = eqGetGreekSymbols;
  // Closing until the start count is zero makes the next InitLorimLibs a first start, and the test
  // expects that start to reset both fields set just above.
  while (richtext::windows::Library().startCount > 0) {
    CloseLorimLibs();
  }
  ASSERT_EQ(InitLorimLibs(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(GetEQGlobalsPtr()->loaded, 0);
  EXPECT_EQ(GetEQGlobalsPtr()->symbol_reader, nullptr);
}

}  // namespace
}  // namespace npoveq::equation
