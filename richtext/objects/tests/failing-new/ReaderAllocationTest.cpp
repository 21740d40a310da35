// Every allocation of a reader failed in turn: the keyed document reader,
// and the RTF and HTML import filters over a page with a table and a
// picture (the RTF one a metafile and a PICT picture as well). Inside the
// plug-in operator new takes its memory from the heap kit, whose requests
// the failure countdown counts; this program links the counting operator
// new, so the readers' own containers run out of memory too. It holds
// only tests of refused memory, so no other test runs with that allocator.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "CountingNew.h"
#include "HtmlImporter.h"
#include "MemoryInt.h"
#include "faultsim/FaultSim.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimAreas.h"
#include "richtext/core/testing/EngineFixture.h"
#include "richtext/objects/LorimEmbed.h"
#include "richtext/objects/LorimFormat.h"
#include "richtext/objects/LorimImportFilter.h"
#include "richtext/objects/LorimObjects.h"
#include "support/HtmlWriter.h"
#include "support/KeyedStream.h"
#include "support/PictSamples.h"
#include "support/RichDocument.h"
#include "support/RtfWriter.h"
#include "win32/Windows.h"
#include "win32/testing/LayerTesting.h"

namespace npoveq::richtext::objects::testing {
namespace {

namespace fail = npoveq::faultsim;
using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Fixtures

std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

/// A filled square recorded as a metafile.
Bytes SquareMetafile() {
  HDC recorder = CreateMetaFileW(nullptr);
  SetMapMode(recorder, MM_ANISOTROPIC);
  SetWindowExtEx(recorder, 20, 20, nullptr);
  RECT square{0, 0, 20, 20};
  FillRect(recorder, &square, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HMETAFILE metafile = CloseMetaFile(recorder);
  Bytes bytes(GetMetaFileBitsEx(metafile, 0, nullptr));
  GetMetaFileBitsEx(metafile, static_cast<UINT>(bytes.size()), bytes.data());
  DeleteMetaFile(metafile);
  return bytes;
}

/// A bordered table row between two paragraphs, a metafile and a PICT
/// picture.
Bytes RtfPage() {
  RtfWriter rtf({{0, "Fixed Test"}}, {{200, 0, 0}});
  rtf.Open().Word("b").Word("cf1").Text("Title").Close().Word("par");
  rtf.Row({1440, 2880}, {"one", "two"}, "\\clbrdrt\\brdrw20");
  rtf.Word("pard").Text("A ");
  rtf.Raw("{\\pict\\wmetafile8\\picwgoal300\\pichgoal300 " + Hex(SquareMetafile()) + "}");
  rtf.Raw("{\\pict\\macpict\\picw96\\pich64 " + Hex(windows::testing::SampleVersion1()) + "}");
  rtf.Word("par");
  return rtf.Bytes();
}

Bytes HtmlPage() {
  html::testing::HtmlWriter page;
  page.Paragraph(u"<b>Title</b>")
      .Table({{u"one", u"two"}})
      .Paragraph(u"A ")
      .Image(u"a.png", u"", 20, 10)
      .Link(u"http://example.test/b", u"", u"see");
  std::string bytes = page.Bytes();
  return {bytes.begin(), bytes.end()};
}

// ---------------------------------------------------------------------------
// The sweep

/// Every live engine block: its lock count, and what it is for a report.
struct BlockState {
  int access;
  int32_t id;
  std::string what;
};

/// The group of blocks made outside any document.
constexpr int32_t kEngineId = 1;
using LockMap = std::map<std::pair<size_t, int>, BlockState>;

LockMap Locks(lmm_globals* memory) {
  LockMap locks;
  const auto* directory = static_cast<const MasterDirectory*>(memory->master_directory);
  for (size_t mi = 0; mi < directory->blocks.size(); ++mi) {
    for (int slot = 0; slot < LM_MASTER_SLOTS; ++slot) {
      memory_header* block = directory->blocks[mi][slot];
      if (block) {
        locks[{mi, slot}] = {block->access, block->mem_id,
                             "(" + std::to_string(block->num_recs) + " x " + std::to_string(block->rec_size) +
                                 ", id " + std::to_string(block->mem_id) + ")"};
      }
    }
  }
  return locks;
}

/// The blocks made or gone since before, and those whose lock count changed.
std::string BlockChanges(const LockMap& before, const LockMap& after) {
  std::string changes;
  auto name = [](const std::pair<size_t, int>& slot) {
    return std::to_string(slot.first) + "/" + std::to_string(slot.second);
  };
  // The engine's own blocks (the default group: caches such as a font's
  // character ranges, the purge file's free list) come and go with memory
  // shortage; only their locks must be as before.
  for (const auto& [slot, state] : before) {
    auto found = after.find(slot);
    if (found == after.end()) {
      if (state.id != kEngineId) {
        changes += " gone " + name(slot) + state.what;
      }
    } else if (found->second.access != state.access) {
      changes += " locked " + name(slot) + state.what;
    }
  }
  for (const auto& [slot, state] : after) {
    if (!before.count(slot) && state.id != kEngineId) {
      changes += " new " + name(slot) + state.what;
    }
  }
  return changes;
}

bool IsOutOfMemory(int32_t code) { return code == LM_ERR_NO_MEMORY || code == LM_ERR_PURGE_SHORT; }

/// What one read left: its code, whether an exception left the reader, and
/// how many requests it made.
struct Outcome {
  int32_t code = 0;
  bool threw = false;
  size_t requests = 0;
};

/// Runs read with request K + 1 failed (Next) or requests from K + 1 on
/// failed (AllLater), in each of the modes, for K = 0, 1, ... until a read
/// makes no more than K requests, so no failure reached it. setUp makes the
/// target before each read, check judges it after.
template <typename SetUp, typename Read, typename Check>
void AtEveryAllocation(const std::vector<fail::FailMode>& modes, SetUp&& setUp, Read&& read, Check&& check) {
  for (fail::FailMode mode : modes) {
    bool finished = false;
    size_t k = 0;
    for (; !finished && k < 20000; ++k) {
      SCOPED_TRACE(std::string(mode == fail::FailMode::Next ? "next" : "all later") + " after " +
                   std::to_string(k));
      setUp();
      Outcome outcome;
      fail::FailAfter(k, mode);
      try {
        outcome.code = read();
      } catch (const std::bad_alloc&) {
        outcome.threw = true;
      } catch (const EngineFailure& failure) {
        outcome.threw = true;
        outcome.code = failure.code;
      }
      outcome.requests = fail::RequestsSinceArmed();
      fail::ClearFailures();
      finished = outcome.requests <= k;
      EXPECT_FALSE(outcome.threw) << "code " << outcome.code;
      check(outcome.code);
      if (::testing::Test::HasFatalFailure()) {
        return;
      }
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(k, 1u) << "the read asks for memory";
  }
}

class ReaderAllocationTest : public richtext::testing::EngineFixture {
 public:
  struct Sweeping {
    std::u16string before;   ///< the target's text before the read
    std::u16string refused;  ///< its text after a failed read
    std::vector<fail::FailMode> modes;
    bool countingNew;        ///< operator new's requests fail too
    bool keepsAllocationId;  ///< the read gives the allocation group back
  };

 protected:
  void InstallLayers() override { InstallEngineLayers(); }
  void TearDown() override {
    fail::ClearFailures();
    for (memory_ref source : sources_) {
      DisposeMemory(source);
    }
    EngineFixture::TearDown();
    win32::testing::ResetLayer();
  }

  lm_ref NewDoc(const std::u16string& text = u"") {
    lm_ref made = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    EXPECT_NE(made, 0u);
    if (!text.empty()) {
      lmInsert(made, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), -1, 2,
               0, 0);
    }
    return made;
  }
  std::u16string Text(lm_ref ref) {
    auto* record = static_cast<lorim_rec*>(UseMemory(ref));
    std::u16string text = TextOf(*record);
    UnuseMemory(ref);
    return text;
  }
  /// Runs read under the countdown into a fresh target, and checks that a
  /// failed read leaves the target's text as refused and a whole read gives
  /// what an unfailed one gives; after each read the target is disposed and
  /// every engine block is as before it was made.
  void Sweep(const Sweeping& sweeping, const std::function<int32_t(lm_ref)>& read) {
    const std::u16string& before = sweeping.before;
    fail::testing::CountNewRequests(sweeping.countingNew);
    // An unfailed read first: what a whole read gives, and the engine's
    // one-time set-ups (handler lists, font caches) out of the count.
    lm_ref target = NewDoc(before);
    ASSERT_EQ(read(target), 0);
    const std::u16string whole = Text(target);
    const int32_t embeds = lmNumEmbeds(target, nullptr);
    lmDispose(target);
    ASSERT_NE(whole, before);

    LockMap blocks;
    int32_t allocationId = 0;
    target = 0;
    AtEveryAllocation(
        sweeping.modes,
        [&] {
          blocks = Locks(&memory);
          target = NewDoc(before);
          allocationId = memory.current_id;
        },
        [&] { return read(target); },
        [&](int32_t code) {
          EXPECT_TRUE(code == 0 || IsOutOfMemory(code)) << code;
          // The reader gives the allocation group back; an import may move
          // on to a fresh one, but never stays in the document's.
          if (sweeping.keepsAllocationId) {
            EXPECT_EQ(memory.current_id, allocationId);
          }
          EXPECT_NE(memory.current_id, GetMemoryRefID(target));
          EXPECT_EQ(GetAccessCtr(target), 0);
          const std::u16string text = Text(target);
          {
            auto* record = static_cast<lorim_rec*>(UseMemory(target));
            EXPECT_EQ(record->text_size, static_cast<int32_t>(text.size())) << "blocks and size agree";
            UnuseMemory(target);
          }
          if (code == 0) {
            EXPECT_EQ(text, whole);
            EXPECT_EQ(lmNumEmbeds(target, nullptr), embeds);
          } else {
            EXPECT_EQ(text, sweeping.refused) << "nothing half-read";
            EXPECT_EQ(lmNumEmbeds(target, nullptr), 0);
            {
              auto* record = static_cast<lorim_rec*>(UseMemory(target));
              EXPECT_EQ(record->attributes & 0x20000000u, 0u) << "still marked as being read";
              EXPECT_EQ(record->import_base, 0u) << "still importing";
              UnuseMemory(target);
            }
          }
          lmDispose(target);
          target = 0;
          EXPECT_EQ(BlockChanges(blocks, Locks(&memory)), "") << "code " << code;
        });
    fail::testing::CountNewRequests(true);
  }

  /// The source block of the bytes, made before any countdown runs.
  memory_ref Source(const Bytes& bytes) {
    sources_.push_back(BlockOf(&memory, bytes));
    return sources_.back();
  }
  /// The filter's import through the flat entry point.
  std::function<int32_t(lm_ref)> Import(int32_t kind, const Bytes& bytes, int32_t flags = 0) {
    memory_ref source = Source(bytes);
    return [kind, source, flags](lm_ref target) { return lmImportFileFromC(target, kind, flags, 0, source); };
  }

 private:
  std::vector<memory_ref> sources_;
};

// Into an empty document the imports are swept over every allocation, the
// importers' own containers included. Into a document with text, where the
// import is pasted at the end, over the engine's own allocations and only
// single failures: a paste that stopped part way cannot take its text out
// again when that needs memory itself, and disposing of the pasted shell
// asks for memory of the standard library.
std::vector<ReaderAllocationTest::Sweeping> ImportSweeps() {
  using Mode = fail::FailMode;
  return {{u"", u"", {Mode::Next, Mode::AllLater}, true, false}, {u"XY", u"XY", {Mode::Next}, false, false}};
}

TEST_F(ReaderAllocationTest, RtfImport) {
  const std::function<int32_t(lm_ref)> import = Import(LM_FILTER_KIND_RTF, RtfPage());
  for (const Sweeping& sweeping : ImportSweeps()) {
    SCOPED_TRACE(sweeping.before.empty() ? "into an empty document" : "into a document with text");
    Sweep(sweeping, import);
  }
}

TEST_F(ReaderAllocationTest, HtmlImport) {
  const std::function<int32_t(lm_ref)> import = Import(LM_FILTER_KIND_HTML, HtmlPage());
  for (const Sweeping& sweeping : ImportSweeps()) {
    SCOPED_TRACE(sweeping.before.empty() ? "into an empty document" : "into a document with text");
    Sweep(sweeping, import);
  }
}

TEST_F(ReaderAllocationTest, HtmlImportOfAFloatingPicture) {
  // The picture goes into a frame, placed only when the import ends: a
  // failure before then must give the frame's object back. Over the
  // engine's own allocations: placing the frame's exclusion area is not
  // undone when the standard library runs out part way.
  html::testing::HtmlWriter page;
  page.Paragraph(u"Text").Image(u"left.png", u"left", 20, 10).Paragraph(u"More");
  const std::string bytes = page.Bytes();
  const std::function<int32_t(lm_ref)> import =
      Import(LM_FILTER_KIND_HTML, Bytes(bytes.begin(), bytes.end()),
             static_cast<int32_t>(uint32_t{LM_IMPORT_EVERYTHING} | uint32_t{html::kImportFloatingPictures}));
  Sweep({u"", u"", {fail::FailMode::Next, fail::FailMode::AllLater}, true, false}, import);
}

TEST_F(ReaderAllocationTest, AFrameTakesItsObjectWhenPlacedAndLeavesItWhenNot) {
  // What an import does with a floating picture, at every failure: a frame
  // not placed leaves the caller's object as it was given, for the caller
  // to free, and nothing of itself.
  lm_ref doc = 0;
  memory_ref object = 0;
  LockMap blocks;
  LockMap made;
  auto uses = [&] {
    auto* record = static_cast<lm_embed_rec*>(UseMemory(object));
    const int32_t count = record->use_count;
    UnuseMemory(object);
    return count;
  };
  AtEveryAllocation(
      {fail::FailMode::Next, fail::FailMode::AllLater},
      [&] {
        blocks = Locks(&memory);
        doc = NewDoc(u"text");
        object = lmNewEmbedRef(&memory, LM_EMBED_NUMBER, 7, 0, 0, 0, 0, 0);
        made = Locks(&memory);
      },
      [&] {
        frame_rec frame{};
        frame.bounds = {0, 0, 20, 30};
        frame.content = {2, 2, 18, 28};
        frame.embed = object;
        int32_t code = 0;
        Protected(
            &memory, [&] { RaisingOutOfMemory(&memory, [&] { lmInsertFrame(doc, &frame, nullptr, 0); }); },
            [&](const EngineFailure& failure) { code = failure.code; });
        return code;
      },
      [&](int32_t code) {
        EXPECT_TRUE(code == 0 || IsOutOfMemory(code)) << code;
        // A failure once the area holds the frame (a redraw) leaves it
        // placed, its object the document's.
        const bool placed = lmNumExclusions(doc) == 1;
        EXPECT_TRUE(placed || code != 0);
        if (placed) {
          EXPECT_GT(uses(), 0);
        } else {
          EXPECT_EQ(lmNumExclusions(doc), 0);
          EXPECT_EQ(uses(), 0) << "a use nobody gives back";
          EXPECT_EQ(BlockChanges(made, Locks(&memory)), "") << "what the frame took, kept";
          lmEmbedDispose(object);
        }
        lmDispose(doc);
        EXPECT_EQ(BlockChanges(blocks, Locks(&memory)), "") << "code " << code;
      });
}

TEST_F(ReaderAllocationTest, ExclusionAreasKeepTheirValuesWhateverFails) {
  // Each area has its value beside it (a frame's record): an area that went
  // in without its value would hand every later one the value before it.
  const rectangle first{0, 0, 10, 10};
  const rectangle added{20, 0, 30, 10};
  const rectangle more{40, 0, 50, 10};
  lm_ref doc = 0;
  shape_ref shape = 0;
  LockMap blocks;
  auto values = [&] {
    auto* record = static_cast<lorim_rec*>(UseMemory(doc));
    std::vector<int32_t> out(static_cast<size_t>(GetMemorySize(record->long_list)));
    for (size_t i = 0; i < out.size(); ++i)
      GetMemoryRecord(record->long_list, static_cast<int32_t>(i), &out[i]);
    UnuseMemory(doc);
    return out;
  };
  // The lists grow in steps of their own: with enough areas before, the
  // value's list is the one that must grow.
  for (int32_t before = 1; before <= 24; ++before) {
    for (bool asShape : {false, true}) {
      SCOPED_TRACE(std::to_string(before) + (asShape ? " areas, then a shape" : " areas, then a rectangle"));
      AtEveryAllocation(
          {fail::FailMode::Next},
          [&] {
            blocks = Locks(&memory);
            doc = NewDoc(u"text");
            for (int32_t i = 0; i < before; ++i) {
              lmInsertExclusion(doc, &first, 0, 7, 0);
            }
            shape = lmRectToShape(&memory, &added);
            lmAddRectToShape(shape, &more);
          },
          [&] {
            int32_t code = 0;
            Protected(
                &memory,
                [&] {
                  RaisingOutOfMemory(&memory, [&] {
                    if (asShape) {
                      lmInsertExclusionShape(doc, 0, shape, 0);
                    } else {
                      lmInsertExclusion(doc, &added, 0, 9, 0);
                    }
                  });
                },
                [&](const EngineFailure& failure) { code = failure.code; });
            return code;
          },
          [&](int32_t code) {
            EXPECT_TRUE(code == 0 || IsOutOfMemory(code)) << code;
            const std::vector<int32_t> now = values();
            ASSERT_EQ(static_cast<int32_t>(now.size()), lmNumExclusions(doc));
            ASSERT_FALSE(now.empty());
            EXPECT_EQ(now.back(), 7) << "the first area keeps its value";
            lmDisposeShape(shape);
            lmDispose(doc);
            EXPECT_EQ(BlockChanges(blocks, Locks(&memory)), "") << "code " << code;
          });
    }
  }
}

TEST_F(ReaderAllocationTest, KeyedDocument) {
  // What the RTF page imports to, saved whole: text blocks, styles, a
  // table row and the pictures' objects.
  Bytes saved;
  {
    lm_ref from = NewDoc();
    ASSERT_EQ(Import(LM_FILTER_KIND_RTF, RtfPage())(from), 0);
    memory_ref block = lmAllocateNewRef(&memory, 1, 0, 64, 0);
    int32_t position = 0;
    ASSERT_EQ(lmSaveDoc(from, &position, nullptr, 0, lmScrapMemoryWrite, block, 0), 0);
    ASSERT_EQ(lmSaveAllEmbedRefs(from, lmScrapMemoryWrite, nullptr, block, &position), 0);
    ASSERT_EQ(lmTerminateFile(from, &position, lmScrapMemoryWrite, block), 0);
    saved = BytesOf(block);
    DisposeMemory(block);
    lmDispose(from);
  }
  // Written by hand: a signature, one block and its text.
  Items block;
  block.N32s({0, 5}).N16(0).N32(0).N16(0).N32(0).N16(0).N32(0).Repeat32(0, 4);
  block.N16s({0, 0, 0, 0}).N32(0).Repeat32(0, 4).N32(0);
  const Bytes byHand = KeyedStream()
                           .Signature()
                           .Record(LM_TEXT_BLOCKS_KEY, 1, block.End())
                           .Record(LM_BLOCK_TEXT_KEY, 0, Items().Text(u"Hello").End())
                           .Terminator()
                           .bytes;
  // A document that is refused is left empty. The reader's own
  // containers run out of memory too.
  const Sweeping sweeping{u"", u"", {fail::FailMode::Next, fail::FailMode::AllLater}, true, true};
  for (const auto& [name, bytes] : {std::pair{"saved", saved}, std::pair{"by hand", byHand}}) {
    SCOPED_TRACE(name);
    memory_ref source = Source(bytes);
    Sweep(sweeping, [&](lm_ref target) {
      int32_t position = 0;
      int32_t code = 0;
      // Out of memory reaches the caller's frame.
      Protected(
          &memory, [&] { code = lmReadDoc(target, &position, nullptr, 0, lmScrapMemoryRead, source); },
          [&](const EngineFailure& failure) { code = failure.code; });
      return code;
    });
  }
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
