// The document record: creation, sharing, duplicating, disposal, the
// attribute and information rules, areas, scaling, extra slots, the lock
// and the cache free procedure.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "DocumentInt.h"
#include "faultsim/FaultSim.h"
#include "richtext/core/Engine.h"
#include "richtext/core/LorimHyperlink.h"
#include "richtext/core/ProcSlots.h"
#include "richtext/core/testing/EngineFixture.h"

namespace npoveq::richtext {
namespace {

// Bits the engine keeps for itself: a plain-copy device, a deletion seen.
constexpr uint32_t kEngineBits = LM_ATTR_PLAIN_DEVICE | 0x80000000u;

// Each test builds documents in the fixture's memory and checks them through the public calls,
// taking a DocumentLock only to read or plant fields that no call exposes.
class DocumentTest : public testing::EngineFixture {
 protected:
  // Clears any armed allocation failures before the base teardown, so a test that stops on a
  // failed ASSERT between FailAfter and ClearFailures cannot leave later allocations failing.
  void TearDown() override {
    faultsim::ClearFailures();
    EngineFixture::TearDown();
  }
  // Builds a one-rectangle shape in the fixture's memory; the caller owns it and must dispose it.
  shape_ref RectShape(rectangle r) { return lmRectToShape(&memory, &r); }
  // Makes a document with a copied device, the given page (500 high and 300 wide by default) and a
  // 400 by 300 visible area; both shapes are disposed right after lmNew, so the document must hold
  // its own copies of them.
  lm_ref NewDocument(rectangle page = {0, 0, 500, 300}) {
    shape_ref pageShape = RectShape(page);
    shape_ref visShape = RectShape({0, 0, 400, 300});
    lm_ref doc = lmNew(globals.get(), LM_COPY_DEVICE, visShape, pageShape, 0, 0);
    lmDisposeShape(pageShape);
    lmDisposeShape(visShape);
    return doc;
  }
  // Runs the body under Protected and returns the raised failure, or an empty optional when the
  // body returns normally.
  template <typename Body>
  std::optional<EngineFailure> Failure(Body&& body) {
    std::optional<EngineFailure> failure;
    Protected(&memory, body, [&](const EngineFailure& f) { failure = f; });
    return failure;
  }
};

TEST_F(DocumentTest, ANewDocumentHoldsItsStartingRecords) {
  lm_ref ref = NewDocument();
  ASSERT_NE(ref, 0u);
  EXPECT_EQ(lmTextSize(ref), 0);
  EXPECT_EQ(lmFileVersion(ref), 0x40004);
  doc_info info;
  lmGetDocInfo(ref, &info);
  // 0x40 is the information attributes a new document starts with; setting them to 0 later reads
  // back as 0x40 too.
  EXPECT_EQ(info.attributes, 0x40u);
  EXPECT_EQ(info.shorts_a[3], 1);
  {
    DocumentLock doc(ref);
    EXPECT_EQ(GetMemorySize(doc->text_blocks), 1);
    EXPECT_EQ(GetMemorySize(doc->style_list), 1);
    EXPECT_EQ(GetMemorySize(doc->par_list), 1);
    EXPECT_EQ(GetMemorySize(doc->font_list), 1);
    style_info style;
    GetMemoryRecord(doc->style_list, 0, &style);
    EXPECT_EQ(style.use_count, 2);
    par_info par;
    GetMemoryRecord(doc->par_list, 0, &par);
    EXPECT_EQ(par.use_count, 2);
    // Both run lists hold a first run at 0 and an end run whose offset, 2, lies past the empty
    // text.
    for (memory_ref runs : {doc->style_runs, doc->par_runs}) {
      ASSERT_EQ(GetMemorySize(runs), 2);
      style_run first, end;
      GetMemoryRecord(runs, 0, &first);
      GetMemoryRecord(runs, 1, &end);
      EXPECT_EQ(first.offset, 0);
      EXPECT_EQ(end.offset, 2);
    }
    lm_hyperlink link;
    // The source link list's record size must be exactly that of lm_hyperlink, so GetMemoryRecord
    // copies no more than link holds.
    ASSERT_EQ(GetMemoryRecSize(doc->source_links), static_cast<int16_t>(sizeof link));
    GetMemoryRecord(doc->source_links, 0, &link);
    // The link's start and end are both 2, the same offset as the end runs.
    EXPECT_EQ(link.start, 2);
    EXPECT_EQ(link.end, 2);
    EXPECT_EQ(doc->attributes2, 0x8000u);
    EXPECT_NE(doc->attributes & LM_ATTR_PLAIN_DEVICE, 0u);
    EXPECT_EQ(doc->doc_bounds.right, 300);
    EXPECT_EQ(GetMemoryPurge(ref) & 0xFF, 255);
  }
  lmDispose(ref);
}

TEST_F(DocumentTest, DisposeFreesEveryBlockOfTheDocument) {
  // GetAllMemorySize with id 0 totals the whole pool; with a document's id it totals only the
  // blocks tagged with it.
  int32_t before = GetAllMemorySize(&memory, 0, 0);
  lm_ref ref = NewDocument();
  int32_t id = lmGetLorimRefID(ref);
  // An extra struct is set so that its block is among those disposal must free.
  lmSetExtraStruct(ref, 5, 0);
  EXPECT_GT(GetAllMemorySize(&memory, id, 0), 10);
  lmDispose(ref);
  EXPECT_EQ(GetAllMemorySize(&memory, id, 0), 0);
  EXPECT_EQ(GetAllMemorySize(&memory, 0, 0), before);
}

TEST_F(DocumentTest, ANewDocumentThatCannotBeMadeLeavesNothing) {
  int32_t before = GetAllMemorySize(&memory, 0, 0);
  // Allows 0, 1, 2 and more allocations before every later one fails, until lmNew first succeeds;
  // each attempt that returns 0 must have given back all it took. Past 60 steps the loop ends
  // without a success.
  for (long allowed = 0; allowed < 60; ++allowed) {
    SCOPED_TRACE(allowed);
    faultsim::FailAfter(allowed, faultsim::FailMode::AllLater);
    // Unlike lmDuplicate below, lmNew reports the failure by returning 0 instead of raising.
    lm_ref ref = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    faultsim::ClearFailures();
    if (ref) {
      lmDispose(ref);
      break;
    }
    EXPECT_EQ(GetAllMemorySize(&memory, 0, 0), before);
  }
}

TEST_F(DocumentTest, SharedDocumentsTakeTheMastersListsAndShapes) {
  lm_ref master = NewDocument();
  shape_ref own = RectShape({0, 0, 50, 50});
  // The shared document takes the master's lists and areas but gets its own page shape, made from
  // own.
  lm_ref shared = lmNewShared(master, LM_DEFAULT_DEVICE, 0, own, 0, 0);
  ASSERT_NE(shared, 0u);
  {
    DocumentLock doc(shared);
    DocumentLock main(master);
    EXPECT_EQ(doc->shared_flags, 0x1u | 0x2 | 0x4 | 0x10);
    EXPECT_EQ(doc->style_list, main->style_list);
    EXPECT_EQ(doc->vis_area, main->vis_area);
    EXPECT_EQ(doc->exclude_area, main->exclude_area);
    EXPECT_NE(doc->page_area, main->page_area);  // a given shape is copied
    EXPECT_NE(doc->page_area, own);
    EXPECT_NE(main->attributes2 & LM_ATTR2_LISTS_SHARED, 0u);
    style_info style;
    GetMemoryRecord(main->style_list, 0, &style);
    // The master's one style record counted 2 when new, as the first test shows; sharing raises it
    // to 3.
    EXPECT_EQ(style.use_count, 3);
  }
  // Disposing the shared document must drop only its claim on the lists, leaving the master's
  // records and visible area in place.
  lmDispose(shared);
  // The master's lists survive the shared document.
  DocumentLock main(master);
  EXPECT_EQ(GetMemorySize(main->style_list), 1);
  EXPECT_EQ(lmEmptyShape(main->vis_area), 0);
  // The shape passed to lmNewShared stays the caller's to dispose.
  lmDisposeShape(own);
}

TEST_F(DocumentTest, DuplicateCopiesAreasAttributesAndInformation) {
  lm_ref ref = NewDocument();
  lmSetAttributes(ref, 0x20);
  lmSetAttributes2(ref, 0x8000 | 0x1000);
  doc_info info;
  lmGetDocInfo(ref, &info);
  info.page_values[0] = 17;
  // A block of three 4-byte records held in the information record; the twin must get a copy of
  // it, not the same ref.
  info.refs_and_values[0] = static_cast<int32_t>(lmAllocateNewRef(&memory, 4, 3, 0, 1));
  lmSetDocInfo(ref, &info, 0, 0);

  lm_ref twin = lmDuplicate(ref);
  ASSERT_NE(twin, 0u);
  // Masking drops kEngineBits, which the engine sets on its own.
  EXPECT_EQ(lmGetAttributes(twin) & ~kEngineBits, 0x20u);
  // 0x9000 is 0x8000 | 0x1000 as set, carried over unchanged.
  EXPECT_EQ(lmGetAttributes2(twin), 0x9000u);
  doc_info copy;
  lmGetDocInfo(twin, &copy);
  EXPECT_EQ(copy.page_values[0], 17);
  // The information record's blocks are the twin's own.
  EXPECT_NE(copy.refs_and_values[0], info.refs_and_values[0]);
  EXPECT_EQ(GetMemorySize(static_cast<memory_ref>(copy.refs_and_values[0])), 3);
  // The page areas match in content but are separate shapes.
  EXPECT_EQ(lmEqualShapes(lmGetPageArea(twin), lmGetPageArea(ref)), 1);
  EXPECT_NE(lmGetPageArea(twin), lmGetPageArea(ref));
  lmDispose(twin);
  lmDispose(ref);
}

TEST_F(DocumentTest, DuplicateRaisesWhenTheNewDocumentCannotBeMade) {
  lm_ref ref = NewDocument();
  int32_t before = GetAllMemorySize(&memory, 0, 0);
  // With FailAfter(0, AllLater) every allocation fails, so no part of the copy can be made.
  faultsim::FailAfter(0, faultsim::FailMode::AllLater);
  // lmDuplicate raises LM_ERR_NO_MEMORY instead of returning 0; Failure catches it.
  auto failure = Failure([&] { lmDuplicate(ref); });
  faultsim::ClearFailures();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->code, LM_ERR_NO_MEMORY);
  EXPECT_EQ(GetAllMemorySize(&memory, 0, 0), before);
  // The source must not be left locked by the raise: its access counter is back to 0.
  EXPECT_EQ(GetAccessCtr(ref), 0);
  lmDispose(ref);
}

TEST_F(DocumentTest, AttributeAndInformationRules) {
  lm_ref ref = NewDocument();
  // Returns 1 when the attributes change; 0x40000000 brings the bits 0x3 in with it.
  EXPECT_EQ(lmSetAttributes(ref, 0x40000000), 1);
  EXPECT_EQ(lmGetAttributes(ref) & ~kEngineBits, 0x40000003u);
  // Setting the same value again changes nothing and returns 0.
  EXPECT_EQ(lmSetAttributes(ref, 0x40000000), 0);
  {
    DocumentLock doc(ref);
    // A scroll position is planted so that the next set can be seen to reset it.
    doc->scroll = co_ordinate{40, 7};
  }
  // Attributes are replaced, not added: 0x10 alone clears 0x40000000 and its pair.
  EXPECT_EQ(lmSetAttributes(ref, 0x10), 1);
  EXPECT_EQ(lmGetAttributes(ref) & ~kEngineBits, 0x10u);  // the pair goes with 0x40000000
  {
    DocumentLock doc(ref);  // scrolling off goes back to the top
    EXPECT_EQ(doc->scroll.v, 0);
    EXPECT_EQ(doc->scroll.h, 0);
  }
  // The engine's own bits survive: the copied device is never closed.
  EXPECT_NE(lmGetAttributes(ref) & LM_ATTR_PLAIN_DEVICE, 0u);

  doc_info info;
  lmGetDocInfo(ref, &info);
  info.attributes = 0x1;
  // Information attributes of 0x1 read back as 0x5, and the document is marked as having changed
  // geometry.
  lmSetDocInfo(ref, &info, 1, 0);
  lmGetDocInfo(ref, &info);
  EXPECT_EQ(info.attributes, 0x5u);
  EXPECT_NE(lmGetAttributes(ref) & LM_ATTR_GEOMETRY_CHANGED, 0u);
  info.attributes = 0;
  lmSetDocInfo(ref, &info, 0, 0);
  lmGetDocInfo(ref, &info);
  EXPECT_EQ(info.attributes, 0x40u);
  lmDispose(ref);
}

TEST_F(DocumentTest, LockIdSequence) {
  lm_ref ref = NewDocument();
  // A lock id is taken only while none is held: 5 is accepted, 7 is refused with 0 and 5 is kept,
  // and 0 is accepted and clears it.
  EXPECT_EQ(lmSetLockID(ref, 5), 1);
  EXPECT_EQ(lmSetLockID(ref, 7), 0);
  EXPECT_EQ(lmGetLockID(ref), 5);
  EXPECT_EQ(lmSetLockID(ref, 0), 1);
  EXPECT_EQ(lmGetLockID(ref), 0);
  lmDispose(ref);
}

TEST_F(DocumentTest, ScalingWithEqualTermsIsNoScaling) {
  lm_ref ref = NewDocument();
  // ratio packs two 16-bit terms; with both at 3 the stored ratio becomes 0, no scaling, while
  // given_scale keeps what the caller passed.
  scale_rec scaling{{4, 5}, (3 << 16) | 3};
  lmSetScaling(ref, &scaling, 0);
  {
    DocumentLock doc(ref);
    EXPECT_EQ(doc->scale.ratio, 0);
    EXPECT_EQ(doc->given_scale, (3 << 16) | 3);
  }
  scale_rec back;
  // lmGetScaling hands back the given ratio, not the stored 0, together with the origin.
  lmGetScaling(ref, &back);
  EXPECT_EQ(back.ratio, (3 << 16) | 3);
  EXPECT_EQ(back.origin.h, 5);
  lmDispose(ref);
}

TEST_F(DocumentTest, ExtraSlots) {
  lm_ref ref = NewDocument();
  // lmExtraUniqueID gives 16 plus the first free application slot, so with none used it is 16.
  EXPECT_EQ(lmExtraUniqueID(ref), 16);
  EXPECT_EQ(lmGetExtraStruct(ref, -17), 0);
  lmSetExtraStruct(ref, 99, -17);
  // Slot 40 was never set, so it reads 0.
  EXPECT_EQ(lmGetExtraStruct(ref, 40), 0);
  lmSetExtraStruct(ref, 42, 3);
  {
    DocumentLock doc(ref);
    // Setting slot 3 grows the list to 20 records: 16 plus application slots 0 through 3.
    EXPECT_EQ(GetMemorySize(doc->extra_structs), 20);
  }
  EXPECT_EQ(lmGetExtraStruct(ref, 3), 42);
  // Slots below the highest one set exist but read 0 until they are set.
  EXPECT_EQ(lmGetExtraStruct(ref, 2), 0);
  // Negative slots down to -16 are kept apart from the application slots and leave the unique id
  // alone.
  lmSetExtraStruct(ref, 1, -16);
  EXPECT_EQ(lmGetExtraStruct(ref, -16), 1);
  EXPECT_EQ(lmExtraUniqueID(ref), 16);  // application slot 0 is free
  lmSetExtraStruct(ref, 1, 0);
  lmSetExtraStruct(ref, 1, 1);
  lmSetExtraStruct(ref, 1, 2);
  EXPECT_EQ(lmExtraUniqueID(ref), 20);  // 16 + the number of application slots
  lmDispose(ref);
}

TEST_F(DocumentTest, AreaBoundsMoveTheTextWithoutMeasuring) {
  lm_ref ref = NewDocument();
  {
    DocumentLock doc(ref);
    MemoryLock blocks(doc->text_blocks);
    text_block& block = *blocks.As<text_block>();
    block.flags = LM_BLOCK_LAID_OUT;
    block.bounds = rectangle{0, 0, 20, 300};
    MemoryLock lines(block.lines);
    lines.As<line_segment>()->flags = 0x8000;
    lines.As<line_segment>()->bounds = rectangle{0, 0, 20, 300};
    SetMemorySize(block.lines, 1);
  }
  // The line list gets its end record back.
  {
    DocumentLock doc(ref);
    text_block block;
    GetMemoryRecord(doc->text_blocks, 0, &block);
    // AppendMemory returns the new record in use; UnuseMemory releases it once the end flag is
    // written.
    auto* end = static_cast<line_segment*>(AppendMemory(block.lines, 1, 1));
    end->flags = 0xFFFF;
    UnuseMemory(block.lines);
  }
  rectangle page{10, 0, 510, 300};
  // Moving the page top from 0 to 10 must shift the block and its line by 10, from 0..20 to
  // 10..30, without asking for a new layout.
  lmSetAreaBounds(ref, &page, nullptr);
  DocumentLock doc(ref);
  text_block block;
  GetMemoryRecord(doc->text_blocks, 0, &block);
  EXPECT_EQ(block.bounds.top, 10);
  EXPECT_EQ(block.flags, LM_BLOCK_LAID_OUT);  // no new layout asked for
  line_segment line;
  GetMemoryRecord(block.lines, 0, &line);
  EXPECT_EQ(line.bounds.top, 10);
  EXPECT_EQ(line.bounds.bottom, 30);
  rectangle bounds;
  lmShapeBounds(doc->page_area, &bounds);
  EXPECT_EQ(bounds.top, 10);
  EXPECT_EQ(bounds.bottom, 510);
  EXPECT_NE(doc->attributes & 0x80000000u, 0u);  // counts as a deletion for the subset display
}

TEST_F(DocumentTest, AreaBoundsWithoutCaretDrawingLeaveTheDeletionBit) {
  lm_ref ref = NewDocument();
  {
    DocumentLock doc(ref);
    // With caret drawing off and the deletion bit cleared, a change of visible area must leave the
    // bit clear.
    doc->attributes = (doc->attributes | LM_ATTR_NO_CARET) & ~0x80000000u;
  }
  rectangle visible{0, 0, 200, 300};
  lmSetAreaBounds(ref, nullptr, &visible);
  {
    DocumentLock doc(ref);
    EXPECT_EQ(doc->attributes & 0x80000000u, 0u);
    doc->attributes &= ~static_cast<uint32_t>(LM_ATTR_NO_CARET);
  }
  // Once the caret flag is cleared, the same change sets the bit again.
  lmSetAreaBounds(ref, nullptr, &visible);
  {
    DocumentLock doc(ref);
    EXPECT_NE(doc->attributes & 0x80000000u, 0u);
  }
  lmDispose(ref);
}

// Function-local static record of delete hook calls, tagged 's' or 'p' and valued aux * 100 +
// verb; the test clears it before use.
std::vector<std::pair<char, int32_t>>& DeletedFormats() {
  static std::vector<std::pair<char, int32_t>> deleted;
  return deleted;
}
void RecordStyleDelete(lorim_rec*, lm_globals*, int16_t verb, memory_ref, style_info* style) {
  DeletedFormats().push_back({'s', style->aux_long_2 * 100 + verb});
}
void RecordParDelete(lorim_rec*, int16_t verb, memory_ref, par_info* par) {
  DeletedFormats().push_back({'p', par->aux_par_long_2 * 100 + verb});
}

TEST_F(DocumentTest, FormatsAboutToGoAreToldUnlessTheirSlotIsFree) {
  lm_ref ref = NewDocument();
  memory_ref styles = lmAllocateNewRef(&memory, sizeof(style_info), 3, 0, 1);
  memory_ref pars = lmAllocateNewRef(&memory, sizeof(par_info), 2, 0, 1);
  {
    MemoryLock lock(styles);
    for (int32_t i = 0; i < 3; ++i) {
      style_info& style = lock.As<style_info>()[i];
      style.aux_long_2 = i + 1;
      style.use_count = i == 1 ? -1 : 0;  // the second is a free slot
      style.procs.slot[LM_STYLE_DELETE] = StyleSlot<LM_STYLE_DELETE>(RecordStyleDelete);
    }
    MemoryLock parLock(pars);
    for (int32_t i = 0; i < 2; ++i) {
      par_info& par = parLock.As<par_info>()[i];
      par.aux_par_long_2 = i + 1;
      par.use_count = i == 0 ? -1 : 3;
      par.procs.slot[LM_PAR_DELETE] = ParSlot<LM_PAR_DELETE>(RecordParDelete);
    }
  }
  DeletedFormats().clear();
  {
    DocumentLock doc(ref);
    // Verb 11 reaches each hook: style aux 1 gives 111, style 3 gives 311 and paragraph 2 gives
    // 211. The records with use count -1 are skipped, while a use count of 0 is still told.
    lmWillDeleteFormats(doc.get(), doc->globals, 11, styles, pars);
  }
  EXPECT_EQ(DeletedFormats(), (std::vector<std::pair<char, int32_t>>{{'s', 111}, {'s', 311}, {'p', 211}}));
  DisposeMemory(styles);
  DisposeMemory(pars);
  lmDispose(ref);
}

TEST_F(DocumentTest, WrapRectOnRepeatingPages) {
  lm_ref ref = NewDocument();
  {
    DocumentLock doc(ref);
    // An empty shape gets three pages 100 high side by side, at left 0, 60 and 120, and then
    // replaces the document's page area.
    shape_ref page = lmRectToShape(&memory, nullptr);
    for (rectangle r : {rectangle{0, 0, 100, 50}, rectangle{0, 60, 100, 110}, rectangle{0, 120, 100, 170}}) {
      lmAddRectToShape(page, &r);
    }
    MemoryCopy(page, doc->page_area);
    lmDisposeShape(page);
    doc->info.attributes = LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE;
    doc->info.page_values[0] = 20;
    co_ordinate offset;
    // Repeating down with a gap of 20, one page step is 100 + 20; rectangle 7 of three repeating
    // ones lies two steps down as rectangle 1, since 7 = 2 * 3 + 1.
    EXPECT_EQ(lmGetWrapRect(doc.get(), 7, &offset), 1);
    EXPECT_EQ(offset.v, 2 * (100 + 20));
    EXPECT_EQ(offset.h, 0);
    doc->info.attributes = 0;
    // Without repetition the number comes back unchanged, with no offset.
    EXPECT_EQ(lmGetWrapRect(doc.get(), 2, &offset), 2);
    EXPECT_EQ(offset.v, 0);
  }
  lmDispose(ref);
}

// One line against the exclusion area: which pieces it must avoid, where
// its edges end up and how far down the nearest exclusion reaches.
TEST_F(DocumentTest, ExclusionPiecesAroundALine) {
  struct Row {
    const char* name;
    std::vector<rectangle> exclusions;
    rectangle line;
    int32_t attachedTo;  // paragraph holding exclusion 1, -1 for none
    uint32_t flags;
    int32_t left, right;  // the line's edges afterwards
    int32_t top;          // 0: the end marker's edge
    std::vector<rectangle> pieces;
  };
  // The exclusion at 100..150 cuts the line in the middle: one piece, edges kept, and top 50 is
  // the exclusion's bottom. On the left only 10 units precede 10..40, so the left edge moves to
  // 40; on the right only 10 follow 270..290, so the right edge moves to 270. Neighbours 10 apart
  // unite into 100..200 with the nearer bottom, 40; far ones come back sorted by left with the
  // smaller bottom, 50.
  const std::vector<Row> rows{
      {"one in the middle", {{0, 100, 50, 150}}, {10, 0, 30, 300}, -1, 0, 0, 300, 50, {{10, 100, 30, 150}}},
      {"too little room on the left",
       {{0, 10, 50, 40}},
       {10, 0, 30, 300},
       -1,
       0,
       40,
       300,
       50,
       {{10, 10, 30, 40}}},
      {"too little room on the right",
       {{0, 270, 60, 290}},
       {10, 0, 30, 300},
       -1,
       0,
       0,
       270,
       60,
       {{10, 270, 30, 290}}},
      {"close neighbours unite",
       {{0, 100, 50, 150}, {20, 160, 40, 200}},
       {10, 0, 30, 300},
       -1,
       0,
       0,
       300,
       40,
       {{10, 100, 30, 200}}},
      {"far apart, sorted by left",
       {{0, 200, 50, 230}, {0, 50, 70, 80}},
       {10, 0, 30, 300},
       -1,
       0,
       0,
       300,
       50,
       {{10, 50, 30, 80}, {10, 200, 30, 230}}},
      {"attached to this paragraph", {{0, 100, 50, 150}}, {10, 0, 30, 300}, 0, 0, 0, 300, 0, {}},
      {"attached to another paragraph",
       {{0, 100, 50, 150}},
       {10, 0, 30, 300},
       40,
       0,
       0,
       300,
       50,
       {{10, 100, 30, 150}}},
      {"below the line", {{0, 100, 50, 150}}, {100, 0, 120, 300}, -1, 0, 0, 300, -1, {}},
      {"flag 0x2000 spans the whole width",
       {{0, 100, 50, 150}},
       {10, 0, 30, 300},
       -1,
       0x2000,
       300,
       0,
       50,
       {{10, 0, 30, 300}}},
  };
  lm_ref ref = NewDocument();
  shape_ref pieces = lmRectToShape(&memory, nullptr);
  // A line below every exclusion meets none; with flag 0x2000 the one piece spans the line's whole
  // width and the edges cross, left 300 and right 0.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DocumentLock doc(ref);
    // The exclusion area is emptied and sized to one record, and this row's rectangles are added
    // after it.
    lmSetShapeRect(doc->exclude_area, nullptr);
    SetMemorySize(doc->exclude_area, 1);
    for (rectangle r : row.exclusions) {
      lmAddRectToShape(doc->exclude_area, &r);
    }
    SetMemorySize(doc->par_exclusions, 0);
    // An exclusion attached to the paragraph at offset 0 is left out for this line, so there are
    // no pieces; attached to the one at 40, it is still avoided.
    if (row.attachedTo >= 0) {
      style_run attachment{row.attachedTo, 1, 0};
      *static_cast<style_run*>(AppendMemory(doc->par_exclusions, 1, 0)) = attachment;
      UnuseMemory(doc->par_exclusions);
    }
    rectangle line = row.line;
    // Starts at -1 so that a row meeting nothing can be told apart.
    int32_t top = -1;
    const auto count =
        static_cast<size_t>(lmExcludeRectInShape(doc.get(), &line, 20, &top, 0, row.flags, pieces));
    ASSERT_EQ(count, row.pieces.size());
    if (row.top < 0) {
      continue;  // nothing met: the outputs are left alone
    }
    EXPECT_EQ(line.left, row.left);
    EXPECT_EQ(line.right, row.right);
    // For a line at top 10 the marker is 0x7FFFFFFF - 10, and the same value closes the pieces
    // list.
    const int32_t marker = 0x7FFFFFFF - row.line.top;
    EXPECT_EQ(top, row.top == 0 ? marker : row.top);
    // The pieces shape holds each piece and then one end record at the marker, one past the line's
    // right edge (301 here).
    ASSERT_EQ(GetMemorySize(pieces), static_cast<int32_t>(count + 1));
    for (size_t i = 0; i <= count; ++i) {
      rectangle got;
      GetMemoryRecord(pieces, static_cast<int32_t>(i), &got);
      const rectangle want =
          i < count ? row.pieces[i] : rectangle{marker, row.line.right + 1, marker, row.line.right + 1};
      EXPECT_EQ(std::vector<int32_t>({got.top, got.left, got.bottom, got.right}),
                std::vector<int32_t>({want.top, want.left, want.bottom, want.right}))
          << "piece " << i;
    }
  }
  lmDisposeShape(pieces);
  lmDispose(ref);
}

TEST_F(DocumentTest, OnlyTheGeometryFieldsOfTheInformationAskForANewLayout) {
  struct Row {
    const char* name;
    void (*change)(doc_info*);
    bool geometry;
  };
  const Row rows[] = {
      {"attributes", [](doc_info* i) { i->attributes |= LM_DOCINFO_REPEAT_ACROSS; }, true},
      {"value A", [](doc_info* i) { i->geometry_a = static_cast<int16_t>(i->geometry_a + 1); }, true},
      {"value B", [](doc_info* i) { i->geometry_b = static_cast<int16_t>(i->geometry_b + 1); }, true},
      {"vertical page gap", [](doc_info* i) { i->page_values[0] += 5; }, true},
      {"horizontal page gap", [](doc_info* i) { i->page_values[1] += 5; }, true},
      {"another page value", [](doc_info* i) { i->page_values[2] += 5; }, false},
  };
  // Each row gets a fresh document, so one row's geometry bit cannot carry over to the next.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lm_ref ref = NewDocument();
    {
      DocumentLock doc(ref);
      // Cleared first, so that only this call can set LM_AREA_PAGE.
      doc->device.area_flags = 0;
    }
    doc_info info;
    lmGetDocInfo(ref, &info);
    row.change(&info);
    lmSetDocInfo(ref, &info, 1, 0);
    {
      DocumentLock doc(ref);
      EXPECT_EQ((doc->attributes & LM_ATTR_GEOMETRY_CHANGED) != 0, row.geometry);
      EXPECT_EQ((doc->device.area_flags & LM_AREA_PAGE) != 0, row.geometry);
    }
    lmDispose(ref);
  }
}

TEST_F(DocumentTest, GrowingTheVisibleAreaMovesEveryCorner) {
  lm_ref ref = NewDocument();
  {
    DocumentLock doc(ref);
    rectangle second{500, 0, 600, 300};
    lmAddRectToShape(doc->vis_area, &second);  // now bounds, {0,0,400,300} and this one
    doc->device.area_flags = 0;
  }
  const co_ordinate topLeft{-5, -6};
  const co_ordinate bottomRight{10, 20};
  // Each record, the bounds included, grows by the pair: top and left add -5 and -6, bottom and
  // right add 10 and 20. So {0,0,400,300} becomes {-5,-6,410,320}, and the bounds {0,0,600,300}
  // become {-5,-6,610,320}.
  lmGrowVisArea(ref, &topLeft, &bottomRight);
  lmGrowVisArea(ref, nullptr, nullptr);  // nothing to add
  DocumentLock doc(ref);
  std::vector<std::vector<int32_t>> rects;
  for (int32_t i = 0; i < GetMemorySize(doc->vis_area); ++i) {
    rectangle r;
    GetMemoryRecord(doc->vis_area, i, &r);
    rects.push_back({r.top, r.left, r.bottom, r.right});
  }
  EXPECT_EQ(rects,
            (std::vector<std::vector<int32_t>>{{-5, -6, 610, 320}, {-5, -6, 410, 320}, {495, -6, 610, 320}}));
  // Only the visible area is marked as changed.
  EXPECT_EQ(doc->device.area_flags, LM_AREA_VIS);
}

TEST_F(DocumentTest, FixOffset) {
  lm_ref ref = NewDocument();
  DocumentLock doc(ref);
  doc->text_size = 10;
  int32_t insertion = 4;
  {
    // The first value of the selection list is read as the insertion point.
    MemoryLock selections(doc->selections);
    *selections.As<int32_t>() = insertion;
  }
  // -1 stands for the insertion point, 4; another negative offset gives 0, and one past the text
  // size of 10 gives 10.
  EXPECT_EQ(lmFixOffset(doc.get(), -1), 4);
  EXPECT_EQ(lmFixOffset(doc.get(), -5), 0);
  EXPECT_EQ(lmFixOffset(doc.get(), 11), 10);
}

struct TextHookCall {
  int32_t runStart, from, length;
  uint16_t first;
};
std::vector<TextHookCall>& TextHookCalls() {
  static std::vector<TextHookCall> calls;
  return calls;
}
void RecordDeleteText(lorim_rec*, int16_t, style_info*, int32_t runStart, int32_t from, uint16_t* text,
                      int32_t length) {
  // The first text unit is recorded, or 0 when the hook gets no text.
  TextHookCalls().push_back({runStart, from, length, text ? text[0] : uint16_t{0}});
}

TEST_F(DocumentTest, TextHookVisitsRunsWhoseStyleHasTheClassBit) {
  lm_ref ref = NewDocument();
  DocumentLock doc(ref);
  const char16_t text[] = u"abcdef";
  doc->text_size = 6;
  text_block block;
  GetMemoryRecord(doc->text_blocks, 0, &block);
  SetMemorySize(block.text, 6);
  {
    MemoryLock chars(block.text);
    std::copy(text, text + 6, chars.As<uint16_t>());
  }
  block.end = 6;
  *static_cast<text_block*>(UseMemory(doc->text_blocks)) = block;
  UnuseMemory(doc->text_blocks);
  style_info hooked{};
  hooked.class_bits = 0x200;
  hooked.procs.slot[LM_STYLE_DELETE_TEXT] = StyleSlot<LM_STYLE_DELETE_TEXT>(RecordDeleteText);
  *static_cast<style_info*>(AppendMemory(doc->style_list, 1, 1)) = hooked;
  UnuseMemory(doc->style_list);
  // Three runs: style 0 from 0, the hooked style 1 from 3, and an end run at 8, past the text's 6
  // units.
  SetMemorySize(doc->style_runs, 3);
  {
    MemoryLock runs(doc->style_runs);
    style_run* r = runs.As<style_run>();
    r[0] = style_run{0, 0, 0};
    r[1] = style_run{3, 1, 0};
    r[2] = style_run{8, 1, 0};
  }
  TextHookCalls().clear();
  // The one call covers the hooked run from 3 to the text's end at 6, length 3, not up to the end
  // run at 8, and its text starts at 'd'.
  lmCallTextHook(doc.get(), 0, 11, 1, 4, 1, 0, 0, 0);
  ASSERT_EQ(TextHookCalls().size(), 1u);
  EXPECT_EQ(TextHookCalls()[0].runStart, 3);
  EXPECT_EQ(TextHookCalls()[0].from, 3);
  EXPECT_EQ(TextHookCalls()[0].length, 3);
  EXPECT_EQ(TextHookCalls()[0].first, u'd');
  TextHookCalls().clear();
  // With these other arguments the hook is not called at all.
  lmCallTextHook(doc.get(), 0, 11, 0, 2, 1, 0, 0, 0);
  EXPECT_TRUE(TextHookCalls().empty());
}

struct ContainerCall {
  int32_t container;
  int16_t verb;
  rectangle r;
};
std::vector<ContainerCall>& ContainerCalls() {
  static std::vector<ContainerCall> calls;
  return calls;
}
void RecordContainer(lorim_rec*, int32_t container, rectangle* r, const scale_rec*, const co_ordinate*,
                     int16_t verb, int32_t*) {
  ContainerCalls().push_back({container, verb, *r});
}

TEST_F(DocumentTest, ErasingContainersAndShapesGoesThroughTheModifyContainerHook) {
  lm_ref ref = NewDocument();
  DocumentLock doc(ref);
  shape_ref page = lmRectToShape(&memory, nullptr);
  for (rectangle r : {rectangle{0, 0, 100, 50}, rectangle{0, 60, 100, 110}}) {
    lmAddRectToShape(page, &r);
  }
  MemoryCopy(page, doc->page_area);
  doc->info.attributes = LM_DOCINFO_PAGINATE;
  // Every erase below goes through this hook, which records the container, the verb and the
  // rectangle.
  doc->hooks.slot[LM_HOOK_MODIFY_CONTAINER] = HookSlot<LM_HOOK_MODIFY_CONTAINER>(RecordContainer);

  ContainerCalls().clear();
  // With no start or end, each page rectangle gets verbs 0 and 2 as containers 1 and 2, followed
  // by a last verb 1 on container 2.
  lmEraseContainerArea(doc.get(), nullptr, nullptr, nullptr, nullptr);
  std::vector<std::pair<int32_t, int16_t>> seen;
  for (const ContainerCall& call : ContainerCalls()) {
    seen.push_back({call.container, call.verb});
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int16_t>>{{1, 0}, {1, 2}, {2, 0}, {2, 2}, {2, 1}}));

  ContainerCalls().clear();
  lm_container_point start{1, 30};
  // A start naming container 1 at 30 begins at hook container 2, erased from top 30, in three
  // calls.
  lmEraseContainerArea(doc.get(), nullptr, nullptr, &start, nullptr);
  ASSERT_EQ(ContainerCalls().size(), 3u);
  EXPECT_EQ(ContainerCalls()[0].container, 2);
  EXPECT_EQ(ContainerCalls()[0].r.top, 30);

  // An end stops the walk in its container, at its vertical position.
  ContainerCalls().clear();
  lm_container_point end{0, 70};
  lmEraseContainerArea(doc.get(), nullptr, nullptr, nullptr, &end);
  seen.clear();
  for (const ContainerCall& call : ContainerCalls()) {
    seen.push_back({call.container, call.verb});
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int16_t>>{{1, 0}, {1, 2}, {0, 1}}));
  // The erase in container 1 stops at the end's vertical position, 70.
  EXPECT_EQ(ContainerCalls()[1].r.bottom, 70);

  ContainerCalls().clear();
  rectangle clip{0, 0, 100, 40};
  // Erasing the shape clipped to a right edge of 40 touches only the first page rectangle, cut at
  // 40.
  lmEraseShape(ref, page, nullptr, nullptr, &clip);
  seen.clear();
  for (const ContainerCall& call : ContainerCalls()) {
    seen.push_back({call.container, call.verb});
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int16_t>>{{1, 0}, {1, 2}, {1, 1}}));
  EXPECT_EQ(ContainerCalls()[1].r.right, 40);

  ContainerCalls().clear();
  shape_ref empty = lmRectToShape(&memory, nullptr);
  // An empty shape makes no hook calls.
  lmEraseShape(ref, empty, nullptr, nullptr, nullptr);
  EXPECT_TRUE(ContainerCalls().empty());
  lmDisposeShape(empty);
  lmDisposeShape(page);
}

TEST_F(DocumentTest, LinesInAShapeGiveTextRanges) {
  lm_ref ref = NewDocument();
  {
    DocumentLock doc(ref);
    doc->text_size = 10;
    text_block block;
    GetMemoryRecord(doc->text_blocks, 0, &block);
    block.end = 10;
    block.bounds = rectangle{0, 0, 40, 100};
    block.flags = LM_BLOCK_LAID_OUT;
    // Three records: a line at 0, a line at 5 flagged 0x8000, and the 0xFFFF end record at the
    // text size of 10.
    SetMemorySize(block.lines, 3);
    {
      MemoryLock lines(block.lines);
      line_segment* piece = lines.As<line_segment>();
      piece[0] = line_segment{};
      piece[0].bounds = rectangle{0, 0, 20, 100};
      piece[1] = line_segment{};
      piece[1].offset = 5;
      piece[1].flags = 0x8000;
      piece[1].bounds = rectangle{20, 0, 40, 100};
      piece[2] = line_segment{};
      piece[2].offset = 10;
      piece[2].flags = 0xFFFF;
    }
    *static_cast<text_block*>(UseMemory(doc->text_blocks)) = block;
    UnuseMemory(doc->text_blocks);
  }
  memory_ref ranges = lmAllocateNewRef(&memory, sizeof(select_pair), 0, 4, 0);
  struct Case {
    rectangle area;
    std::vector<std::pair<int32_t, int32_t>> expected;
  } cases[] = {
      {{0, 0, 40, 100}, {{0, 10}}},
      {{20, 0, 40, 100}, {{5, 10}}},
      {{100, 0, 140, 100}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area.top);
    shape_ref shape = RectShape(c.area);
    // The whole block gives one range, 0..10; the lower line alone gives 5..10; an area below all
    // lines gives none.
    lmShapeToSelections(ref, shape, ranges);
    std::vector<std::pair<int32_t, int32_t>> got;
    for (int32_t i = 0; i < GetMemorySize(ranges); ++i) {
      select_pair pair;
      GetMemoryRecord(ranges, i, &pair);
      got.push_back({pair.begin, pair.end});
    }
    EXPECT_EQ(got, c.expected);
    lmDisposeShape(shape);
  }
  DisposeMemory(ranges);

  DocumentLock doc(ref);
  shape_ref page = lmRectToShape(&memory, nullptr);
  for (rectangle r : {rectangle{0, 0, 100, 50}, rectangle{0, 60, 100, 110}}) {
    lmAddRectToShape(page, &r);
  }
  MemoryCopy(page, doc->page_area);
  lmDisposeShape(page);
  rectangle inSecond{10, 70, 20, 80};
  int16_t number = -1;
  co_ordinate offset;
  // The rectangle at left 70 lies in the second page rectangle, so number is 1.
  EXPECT_EQ(lmGetSectWrapRect(doc.get(), &inSecond, &number, &offset), 1);
  EXPECT_EQ(number, 1);
  doc->info.attributes = LM_DOCINFO_REPEAT_DOWN | LM_DOCINFO_PAGINATE;
  doc->info.page_values[0] = 20;
  rectangle thirdPage{250, 0, 260, 10};
  // Repeating down with a gap of 20 makes a step of 120; a rectangle at 250 lies past two steps,
  // so offset.v is 240 and number is 2.
  EXPECT_EQ(lmGetSectWrapRect(doc.get(), &thirdPage, &number, &offset), 0);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(offset.v, 240);
}

TEST_F(DocumentTest, CacheFreeDropsOffScreenTextOfCachedDocuments) {
  lm_ref ref = NewDocument();
  // The cache list holds the document, and lmInCacheList finds it there.
  memory.cache_list = lmAllocateNewRef(&memory, sizeof(lm_ref), 0, 4, 0);
  *static_cast<lm_ref*>(AppendMemory(memory.cache_list, 1, 0)) = ref;
  UnuseMemory(memory.cache_list);
  EXPECT_EQ(lmInCacheList(&memory, ref), 1);
  memory_ref visibleText = 0;
  memory_ref farText = 0;
  {
    DocumentLock doc(ref);
    // The document gets a cache file number alongside its place on the cache list.
    doc->cache_file = 3;
    text_block block;
    GetMemoryRecord(doc->text_blocks, 0, &block);
    block.flags = LM_BLOCK_LAID_OUT;
    // The first block lies at 50..70, inside the fixture's 0..400 visible area.
    block.bounds = rectangle{50, 0, 70, 300};
    visibleText = block.text;
    SetMemorySize(visibleText, 100);
    auto* blocks = static_cast<text_block*>(UseMemory(doc->text_blocks));
    blocks[0] = block;
    UnuseMemory(doc->text_blocks);
    text_block far = block;
    // A copy of the block lies far below, at 5000, with its own text of 100 records of 2 bytes,
    // 200 bytes in all.
    far.bounds = rectangle{5000, 0, 5020, 300};
    far.text = lmAllocateNewRef(&memory, 2, 100, 0, 1);
    farText = far.text;
    *static_cast<text_block*>(AppendMemory(doc->text_blocks, 1, 0)) = far;
    UnuseMemory(doc->text_blocks);
  }
  int32_t freed = lmCacheFree(&memory, 0, 1);
  // The amount freed must exceed the 200 bytes of the far block's text.
  EXPECT_GT(freed, 200);
  DocumentLock doc(ref);
  text_block blocks[2];
  GetMemoryRecord(doc->text_blocks, 0, &blocks[0]);
  GetMemoryRecord(doc->text_blocks, 1, &blocks[1]);
  EXPECT_EQ(blocks[0].text, visibleText);  // on screen: kept
  EXPECT_EQ(blocks[1].text, 0u);           // off screen: read again later
  (void)farText;
  // The memory manager asks it first when it purges.
  EXPECT_EQ(memory.cache_free_proc, &lmCacheFree);
}

}  // namespace
}  // namespace npoveq::richtext
