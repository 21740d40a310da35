// What an equation document holds in the engine's memory manager over its
// life: everything it took is given back when it is disposed of, so a
// process that shows question after question keeps the manager's blocks,
// masters, ids and bytes as they were after the first.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "equation/EquationEngine.h"
#include "equation/EquationTemplates.h"
#include "equation/testing/TemplateCallback.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimDisplay.h"
#include "richtext/objects/LorimObjects.h"
#include "richtext/windows/LorimControl.h"
#include "richtext/windows/LorimWindows.h"
#include "win32/WinGdi.h"

namespace npoveq::equation {
namespace {

constexpr int16_t kFraction = -2;
constexpr int16_t kNthRoot = -5;
constexpr int16_t kSuperscript = -11;
constexpr int16_t kSumWithLimits = -33;
constexpr int16_t kContainer = -70;
constexpr int16_t kMatrix = -102;

/// What the manager holds: its own counts and its bytes.
struct Holdings {
  richtext::MemoryCensus census;
  int32_t bytes = 0;

  static Holdings Of(lmm_globals* memory) { return {richtext::TakeMemoryCensus(memory), memory->total}; }
};

void ExpectSameCounts(const Holdings& now, const Holdings& then) {
  EXPECT_EQ(now.census.blocks, then.census.blocks);
  EXPECT_EQ(now.census.masters, then.census.masters);
  EXPECT_EQ(now.census.ids, then.census.ids);
}

void ExpectSame(const Holdings& now, const Holdings& then) {
  ExpectSameCounts(now, then);
  EXPECT_EQ(now.bytes, then.bytes);
}

// The character-location cache keeps fifteen slots whose lists grow to the
// longest text each has measured and stay so; documents alike have
// filled every slot after this many.
constexpr int kCacheWarmingDocuments = 15;

/// How far a document goes before it is disposed of.
enum class Life { Built, LaidOut, Drawn };

class EqDocumentMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    richtext::objects::InstallEngineLayers();
    InstallEquationEngine();
    ASSERT_EQ(InitLorimLibs(nullptr, nullptr, nullptr), 1);
    std::ifstream file(NPOVEQ_EQUATION_DATA_TEXT, std::ios::binary);
    ASSERT_TRUE(file) << NPOVEQ_EQUATION_DATA_TEXT;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::u16string text(bytes.begin(), bytes.end());
    ASSERT_EQ(InitEQLibs(reinterpret_cast<const uint16_t*>(text.c_str()), GetEQGlobalsPtr(), Memory(),
                         GetLorimGlobalsPtr()),
              1);
    SetGlobalCallback(testing::MeasureAndDrawTemplates);
    dc = CreateCompatibleDC(nullptr);
  }
  void TearDown() override {
    DeleteDC(dc);
    SetGlobalCallback(nullptr);
    CloseEQLibs(GetEQGlobalsPtr());
    CloseLorimLibs();
    richtext::windows::InstallEquationSeam(nullptr);
    richtext::InstallMachineLayer(nullptr);
    richtext::InstallObjectsLayer(nullptr);
  }

  static lmm_globals* Memory() { return GetLorimGlobalsPtr()->mem_globals; }

  static void Type(lm_ref ref, const std::u16string& text) {
    lmInsert(ref, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), -1, 0, 0,
             0);
  }
  /// Back to the end of the main text.
  static void LeaveAll(lm_ref ref) {
    auto* doc = static_cast<lorim_rec*>(UseMemory(ref));
    lmRestoreSubRefs(doc, 0);
    const int32_t end = doc->text_size;
    UnuseMemory(ref);
    lmSetSelection(ref, end, end, 0, 0);
  }

  /// Makes an equation document the way a question text is made (a
  /// windowless document on the engine's default device), fills it with
  /// text, nested templates, a matrix and a fence, takes it as far as the
  /// life says and disposes of it.
  void MakeAndDispose(Life life) {
    const lm_ref ref = lmNewShell(GetLorimGlobalsPtr());
    ASSERT_NE(ref, 0u);
    InitDirectEQRef(ref);
    Type(ref, u"x = ");
    eq_object_rec made{};
    eqInsertTemplate(ref, kFraction, &made, 0, /*stay_inside=*/1, 0);
    Type(ref, u"a+b");
    eqInsertTemplate(ref, kNthRoot, nullptr, 0, /*stay_inside=*/1, 0);
    Type(ref, u"3");
    LeaveAll(ref);
    eqInsertTemplate(ref, kSuperscript, nullptr, 0, /*stay_inside=*/1, 0);
    Type(ref, u"2");
    LeaveAll(ref);
    eqInsertTemplate(ref, kSumWithLimits, nullptr, 0, /*stay_inside=*/0, 0);
    eq_object_rec group{};
    eqInsertTemplate(ref, kContainer, &group, 0, /*stay_inside=*/1, 0);
    eqApplyFence(ref, &group, 0x0101, 2);
    Type(ref, u"k");
    LeaveAll(ref);
    eq_object_rec cell{};
    eqInsertMatrixTemplate(ref, kMatrix, 2, 2, 0, 0, &cell);
    Type(ref, u"1");
    LeaveAll(ref);
    if (life != Life::Built) {
      lmPaginateNow(ref, -1, 0);
    }
    if (life == Life::Drawn) {
      // As a question view draws: a device on its context for the call.
      graf_device device{};
      lmInitDevice(GetLorimGlobalsPtr(), nullptr, dc, &device);
      lmDisplay(ref, &device, 0, 0, nullptr, 2);
      lmCloseDevice(GetLorimGlobalsPtr(), &device);
    }
    UnInitDirectEQRef(ref);
    lmDispose(ref);
  }

  HDC dc = nullptr;
};

// Disposing of a document gives back every block it took: whether it was
// only built, laid out too, or drawn as well, the manager's counts are
// what they were before it was made. Its bytes too, once the first
// documents of the process have filled the engine's caches (fonts,
// measured widths), which stay. The very first document also leaves the
// font cache's records and the masters it needed, which stay by design.
TEST_F(EqDocumentMemoryTest, DisposingADocumentReturnsEveryBlockItTook) {
  MakeAndDispose(Life::Drawn);
  for (int round = 1; round <= kCacheWarmingDocuments; ++round) {
    const bool warm = round == kCacheWarmingDocuments;
    for (Life life : {Life::Built, Life::LaidOut, Life::Drawn}) {
      SCOPED_TRACE(::testing::Message() << "round " << round << ", life " << static_cast<int>(life));
      const Holdings before = Holdings::Of(Memory());
      MakeAndDispose(life);
      if (warm) {
        ExpectSame(Holdings::Of(Memory()), before);
      } else {
        ExpectSameCounts(Holdings::Of(Memory()), before);
      }
    }
  }
  // While it lives a document holds blocks of ids of its own.
  const Holdings before = Holdings::Of(Memory());
  const lm_ref ref = lmNewShell(GetLorimGlobalsPtr());
  InitDirectEQRef(ref);
  eqInsertTemplate(ref, kFraction, nullptr, 0, 0, 0);
  EXPECT_GT(richtext::TakeMemoryCensus(Memory()).blocks, before.census.blocks);
  EXPECT_GT(richtext::TakeMemoryCensus(Memory()).ids, before.census.ids);
  UnInitDirectEQRef(ref);
  lmDispose(ref);
  ExpectSameCounts(Holdings::Of(Memory()), before);
}

// A process that makes, lays out, draws and disposes of document after
// document ends with the blocks, the table of masters and the ids it held
// after the first, and, once the cache is warm, with the same bytes: the
// manager does not grow with the number of questions shown.
TEST_F(EqDocumentMemoryTest, DocumentsInTurnDoNotGrowTheManager) {
  MakeAndDispose(Life::Drawn);
  const Holdings afterFirst = Holdings::Of(Memory());
  Holdings warm;
  for (int shown = 2; shown <= 60; ++shown) {
    MakeAndDispose(Life::Drawn);
    if (shown == kCacheWarmingDocuments) warm = Holdings::Of(Memory());
  }
  const Holdings afterLast = Holdings::Of(Memory());
  ExpectSameCounts(afterLast, afterFirst);
  ExpectSame(afterLast, warm);
}

}  // namespace
}  // namespace npoveq::equation
