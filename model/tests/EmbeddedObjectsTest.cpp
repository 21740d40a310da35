// The field base and the walkers over a text's embedded objects: chapter
// fields, the flat template list with its symbol entries, and the names of
// the background pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "equation/EquationTemplates.h"
#include "equation/EquationTree.h"
#include "model/EmbeddedObjects.h"
#include "model/MFormattedText.h"
#include "model/TemplateField.h"
#include "richtext/core/LorimAreas.h"
#include "richtext/objects/LorimSubrefLayout.h"
#include "support/TextEngine.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using testing::BackgroundList;
using testing::BackgroundNames;
using testing::NewText;
using testing::TextEngineScope;
using TextRef = CArxCountedRef<MFormattedText>;

// Returns a subref's text for one alternative. The result's length is taken from GetMemorySize of
// the block the engine hands back, and the characters are copied under a lock. A null block gives
// an empty string.
std::u16string AlternativeText(memory_ref subref, int32_t alternative = 0) {
  const memory_ref text = lmGetSubRefText(nullptr, subref, alternative);
  // A null or empty block leaves the string empty, so the lock below is only taken when there is
  // something to copy.
  std::u16string out(text ? static_cast<size_t>(GetMemorySize(text)) : 0, u'\0');
  if (!out.empty()) {
    richtext::MemoryLock lock(text);
    std::copy_n(lock.As<char16_t>(), out.size(), out.begin());
  }
  return out;
}

// Copies a UnicodeString's Length() characters into a std::u16string, so gtest can compare and
// print names.
std::u16string Utf16(const UnicodeString& text) {
  return std::u16string(text.Chars(), static_cast<size_t>(text.Length()));
}

// Each test runs inside the engine scope held here, so every text NewText makes lives and dies
// within it.
class EmbeddedObjectsTest : public ::testing::Test {
 protected:
  TextEngineScope engine;

  // Inserts a template at the insertion point and stays inside it (in its
  // first text); its subref.
  static memory_ref Enter(lm_ref document, int16_t code) {
    eq_object_rec out{};
    eqInsertTemplate(document, code, &out, 0, 1, 0);
    // The subref of the template just inserted. Tests check it is not 0 before using it.
    return out.subref.subref;
  }
  static void Type(lm_ref document, const std::u16string& characters) {
    lmInsert(document, reinterpret_cast<const uint16_t*>(characters.data()),
             static_cast<int32_t>(characters.size()), -1, 2, 0, 0);
  }
  // A saved selection state taken and thrown away leaves every template.
  static void LeaveAll(lm_ref document) {
    // Collapses the selection to the start before the state is saved. The saved block is disposed
    // at once, so only the effect of saving it remains.
    lmSetSelectionEx(document, 0, 0, 0, 0, 0);
    DisposeNonNilMemory(eqSaveSelectionState(document));
    // The caret then goes to the end of the top-level text, so a following Enter inserts after
    // everything already there and not inside it.
    lmSetSelection(document, lmTextSize(document), lmTextSize(document), 0, 0);
  }
};

// ---- The field base.

TEST_F(EmbeddedObjectsTest, AFieldKeepsItsOwnerOpenAndLockedForItsWholeLife) {
  TextRef text = NewText(u"abc");
  // Flush and then Purge(false) leave the text closed, so any document the field has must be one
  // it opened itself.
  ASSERT_TRUE(text->Flush());
  ASSERT_TRUE(text->Purge(false));
  ASSERT_TRUE(text->IsClosed());
  // Taken before the field exists, so the field's single added reference can be checked exactly.
  const uint16_t references = text->GetRefCount();
  {
    TemplateField field(text, 0);
    EXPECT_NE(field.GetDoc(), 0u) << "the field opened the document";
    // One access per living field: the field holds the text locked until Commit or its end.
    EXPECT_EQ(text->GetAccessCount(), 1);
    EXPECT_EQ(text->GetRefCount(), references + 1);
    EXPECT_EQ(field.GetOwner().Get(), text.Get());
    EXPECT_EQ(text->GetState(), MLorim::kStateOpen) << "holding a field changes nothing";
    // Commit marks the text changed and gives back the lock while the field still exists. The
    // field's end then only gives back its reference.
    field.Commit();
    EXPECT_EQ(text->GetState(), MLorim::kStateChanged);
    EXPECT_EQ(text->GetAccessCount(), 1) << "committing gives its lock back";
  }
  EXPECT_EQ(text->GetAccessCount(), 0);
  EXPECT_EQ(text->GetRefCount(), references);
}

TEST_F(EmbeddedObjectsTest, AFieldWithoutOwnerHasNoDocumentAndCommitsNothing) {
  // With a null owner the field still keeps the subref number it was given, and Commit must return
  // without touching any text.
  TemplateField field(TextRef(), 7);
  EXPECT_EQ(field.GetDoc(), 0u);
  EXPECT_EQ(field.GetSubref(), 7u);
  field.Commit();
}

TEST_F(EmbeddedObjectsTest, ListsOwnTheirFieldsAndIteratorsWalkThemInOrder) {
  TextRef text = NewText(u"abc");
  {
    ChapterFieldList list;
    // At on an empty list answers nullptr rather than failing.
    EXPECT_EQ(list.At(0), nullptr);
    // On an empty list the iterator reports Count 0, Current nullptr and Next false, so callers
    // check Count before reading Current.
    ChapterFieldIterator empty(list);
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.Current(), nullptr);
    EXPECT_FALSE(empty.Next());
    // Each ChapterField takes its own access to the text, which is why three fields give an access
    // count of 3.
    list.Add(new ChapterField(text, 1));
    list.Add(nullptr);
    list.Add(new ChapterField(text, 2));
    list.Add(new ChapterField(text, 3));
    EXPECT_EQ(list.Count(), 3) << "an empty entry is not added";
    EXPECT_EQ(text->GetAccessCount(), 3);
    // Indexes below 0 or at Count and beyond answer nullptr.
    EXPECT_EQ(list.At(-1), nullptr);
    EXPECT_EQ(list.At(3), nullptr);
    std::vector<memory_ref> seen;
    ChapterFieldIterator walk(list);
    ASSERT_GT(walk.Count(), 0);
    // A do-while because Current is valid before the first Next. Next moves on and answers false
    // after the last entry, so the walk sees 1, 2, 3 in the order they were added.
    do {
      seen.push_back(walk.Current()->GetSubref());
    } while (walk.Next());
    EXPECT_EQ(seen, (std::vector<memory_ref>{1, 2, 3}));
  }
  EXPECT_EQ(text->GetAccessCount(), 0) << "the list's end destroyed its fields";
}

// ---- Chapter fields.

TEST_F(EmbeddedObjectsTest, ATextWithoutTemplatesGivesEmptyListsAndIsNotMarked) {
  TextRef text = NewText(u"plain words");
  // Flushed so the state is kStateOpen. Any change made by the calls below would show as
  // kStateChanged.
  ASSERT_TRUE(text->Flush());
  ASSERT_EQ(text->GetState(), MLorim::kStateOpen);
  ChapterFieldList chapters;
  CollectChapterFields(text, 0, chapters);
  EXPECT_EQ(chapters.Count(), 0);
  EmbedEntryList entries;
  CollectEmbeds(text, entries);
  EXPECT_EQ(entries.Count(), 0);
  // With no chapters, numbering neither marks the text nor keeps an access open.
  NumberChapterFields(text, 12);
  EXPECT_EQ(text->GetState(), MLorim::kStateOpen);
  EXPECT_EQ(text->GetAccessCount(), 0);
  // An empty text reference finds nothing either.
  CollectChapterFields(TextRef(), 0, chapters);
  CollectEmbeds(TextRef(), entries);
  NumberChapterFields(TextRef(), 3);
  EXPECT_EQ(chapters.Count() + entries.Count(), 0);
}

TEST_F(EmbeddedObjectsTest, ChaptersInsideAFractionAreFoundButNotThoseInsideAChapter) {
  TextRef text = NewText(u"a");
  {
    MTextLock lock(text);
    const lm_ref document = lock.GetDocument();
    lmSetSelection(document, 1, 1, 0, 0);
    // The caret stays inside the fraction's first text, so the next chapter is inserted there.
    ASSERT_NE(Enter(document, EQ_FRACTION), 0u);
    // Each chapter tells which it is by its text.
    const memory_ref inFraction = Enter(document, kChapterTemplateCode);
    ASSERT_NE(inFraction, 0u);
    eqSetSubrefText(document, inFraction, 0, reinterpret_cast<const uint16_t*>(u"in"), 2, 0);
    // Inserted while the caret is still inside the chapter holding "in", so this one is a chapter
    // inside a chapter.
    const memory_ref nested = Enter(document, kChapterTemplateCode);
    ASSERT_NE(nested, 0u);
    eqSetSubrefText(document, nested, 0, reinterpret_cast<const uint16_t*>(u"nested"), 6, 0);
    // Back at the top-level end, so the third chapter follows the fraction instead of going into
    // it.
    LeaveAll(document);
    const memory_ref topLevel = Enter(document, kChapterTemplateCode);
    ASSERT_NE(topLevel, 0u);
    eqSetSubrefText(document, topLevel, 0, reinterpret_cast<const uint16_t*>(u"top"), 3, 0);
    LeaveAll(document);
  }
  ASSERT_TRUE(text->Flush());
  ASSERT_EQ(text->GetState(), MLorim::kStateOpen);
  {
    ChapterFieldList list;
    CollectChapterFields(text, 0, list);
    // Two, not three: the chapter inside the chapter is not collected.
    ASSERT_EQ(list.Count(), 2);
    // The nested chapter's placeholder comes before the outer one's text.
    EXPECT_TRUE(AlternativeText(list.At(0)->GetSubref()).ends_with(u"in"))
        << "depth first: the fraction comes first";
    EXPECT_EQ(AlternativeText(list.At(1)->GetSubref()), u"top");
    // Below one subref only: the fraction's.
    const memory_ref fraction = eqGetParentSubref(eqGetParentSubref(list.At(0)->GetSubref()));
    ASSERT_EQ(eqGetTemplateCode(fraction), EQ_FRACTION);
    ChapterFieldList below;
    // Given a subref, the walk only collects chapters below it, here just the one inside the
    // fraction.
    CollectChapterFields(text, fraction, below);
    ASSERT_EQ(below.Count(), 1);
    EXPECT_EQ(below.At(0)->GetSubref(), list.At(0)->GetSubref());
    // The nested chapter is there; the walk does not enter a chapter.
    EmbedEntryList all;
    CollectEmbeds(text, all);
    std::vector<std::u16string> chapterTexts;
    // The flat list is filtered down to chapters. All three appear, in depth-first order, so the
    // nested one is second.
    for (int32_t i = 0; i < all.Count(); ++i) {
      if (all.At(i)->GetTemplateCode() == kChapterTemplateCode) {
        chapterTexts.push_back(AlternativeText(all.At(i)->GetSubref()));
      }
    }
    ASSERT_EQ(chapterTexts.size(), 3u);
    EXPECT_EQ(chapterTexts[1], u"nested");
    EXPECT_EQ(text->GetState(), MLorim::kStateOpen) << "collecting changes nothing";
  }
  EXPECT_EQ(text->GetAccessCount(), 0);

  // Numbering opens and closes the text itself, so the access count is 0 again afterwards, but the
  // text is now marked changed.
  NumberChapterFields(text, 12);
  EXPECT_EQ(text->GetState(), MLorim::kStateChanged);
  EXPECT_EQ(text->GetAccessCount(), 0);
  ChapterFieldList numbered;
  CollectChapterFields(text, 0, numbered);
  ASSERT_EQ(numbered.Count(), 2);
  // Each collected chapter now reads exactly "12", so the number replaces its earlier text instead
  // of being added to it.
  EXPECT_EQ(AlternativeText(numbered.At(0)->GetSubref()), u"12");
  EXPECT_EQ(AlternativeText(numbered.At(1)->GetSubref()), u"12");
  MTextLock lock(text);
  const memory_ref outer = numbered.At(0)->GetSubref();
  ASSERT_NE(outer, 0u);
  // Built while the lock is held. SetNumber writes straight into that subref.
  ChapterField negative(text, outer);
  // A negative number is written with its sign.
  negative.SetNumber(-3);
  EXPECT_EQ(AlternativeText(outer), u"-3");
}

// The number is set in the chapter's own style: a style sheet the text
// happens to have does not restyle it.
TEST_F(EmbeddedObjectsTest, ANumberedChapterKeepsItsStyleWhateverSheetsTheTextHas) {
  TextRef text = NewText(u"a");
  memory_ref chapter = 0;
  {
    MTextLock lock(text);
    const lm_ref document = lock.GetDocument();
    style_info bold{};
    {
      richtext::MemoryLock doc(document);
      // Style sheet 0 of the document's style list is the starting point. The copy happens under a
      // lock on the document block.
      GetMemoryRecord(doc.As<lorim_rec>()->style_list, 0, &bold);
    }
    // Only the bold flag differs, so the new sheet is a bold copy of sheet 0.
    bold.styles[LM_STYLE_BOLD] = 1;
    ASSERT_EQ(lmNewStyle(document, &bold, nullptr), 1) << "the first sheet has id 1";
    // The caret goes after "a", where the chapter is then inserted.
    lmSetSelection(document, 1, 1, 0, 0);
    chapter = Enter(document, kChapterTemplateCode);
    ASSERT_NE(chapter, 0u);
    LeaveAll(document);
  }
  NumberChapterFields(text, 7);
  ASSERT_EQ(AlternativeText(chapter), u"7");
  MTextLock lock(text);
  subref_rec record{};
  GetMemoryRecord(chapter, 0, &record);
  style_run run{};
  // The first style run of the chapter's subref names, by run.index, the sheet its text is drawn
  // with.
  GetMemoryRecord(record.style_runs, 0, &run);
  style_info used{};
  {
    richtext::MemoryLock doc(lock.GetDocument());
    GetMemoryRecord(doc.As<lorim_rec>()->style_list, run.index, &used);
  }
  // That sheet's bold flag is 0, so the bold sheet that exists in the document was not given to
  // the number.
  EXPECT_EQ(used.styles[LM_STYLE_BOLD], 0);
}

// ---- The template list.

TEST_F(EmbeddedObjectsTest, AFractionHoldingARootGivesTwoEntriesFractionFirst) {
  TextRef text = NewText(u"x");
  memory_ref fraction = 0;
  memory_ref root = 0;
  memory_ref after = 0;
  {
    MTextLock lock(text);
    const lm_ref document = lock.GetDocument();
    lmSetSelection(document, 1, 1, 0, 0);
    fraction = Enter(document, EQ_FRACTION);
    // Entered while inside the fraction, so the root is the fraction's child and follows it in the
    // depth-first list.
    root = Enter(document, EQ_SQUARE_ROOT);
    LeaveAll(document);
  }
  EmbedEntryList list;
  CollectEmbeds(text, list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.At(0)->GetSubref(), fraction);
  EXPECT_EQ(list.At(1)->GetSubref(), root);
  // Entries found by CollectEmbeds carry index -1.
  EXPECT_EQ(list.At(0)->GetIndex(), -1);
  EXPECT_EQ(list.At(0)->GetTemplateCode(), EQ_FRACTION);
  EXPECT_EQ(list.At(1)->GetTemplateCode(), EQ_SQUARE_ROOT);
  UnicodeString name;
  list.At(0)->GetText(name);
  // A template entry's text is its template name, as TemplateNameForCode gives it.
  EXPECT_EQ(Utf16(name), Utf16(TemplateNameForCode(EQ_FRACTION)));
  EXPECT_FALSE(name.IsEmpty());
  list.At(1)->GetText(name);
  EXPECT_EQ(Utf16(name), Utf16(TemplateNameForCode(EQ_SQUARE_ROOT)));

  // A later top-level template follows the fraction's children.
  {
    MTextLock lock(text);
    // LeaveAll left the caret at the top-level end, so this root follows the fraction rather than
    // nesting in it. That makes it third in the list.
    after = Enter(lock.GetDocument(), EQ_SQUARE_ROOT);
    LeaveAll(lock.GetDocument());
  }
  EmbedEntryList again;
  CollectEmbeds(text, again);
  ASSERT_EQ(again.Count(), 3);
  EXPECT_EQ(again.At(2)->GetSubref(), after);
}

TEST_F(EmbeddedObjectsTest, AFencedTemplateAnswersItsFence) {
  TextRef text = NewText(u"x");
  {
    MTextLock lock(text);
    const lm_ref document = lock.GetDocument();
    lmSetSelection(document, 1, 1, 0, 0);
    eq_object_rec out{};
    eqInsertTemplate(document, -70, &out, 1, 1, 0);
    // The code given here reads back from GetFence. The cast to uint16_t compares only its low 16
    // bits.
    eqApplyFence(document, &out, 0x0302, 0);
    LeaveAll(document);
  }
  EmbedEntryList list;
  CollectEmbeds(text, list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(static_cast<uint16_t>(list.At(0)->GetFence()), 0x0302);
}

TEST_F(EmbeddedObjectsTest, ASymbolEntryAnswersTheSymbolsNameAndFixedCodes) {
  TextRef text = NewText(u"");
  // The symbol-entry form answers kSymbolEntryCode and fence 0, whatever the text holds.
  EmbedEntry entry(text, 0, 0);
  EXPECT_EQ(entry.GetTemplateCode(), kSymbolEntryCode);
  EXPECT_EQ(entry.GetFence(), 0);
  // Filled in beforehand, so a GetText that finds nothing can be seen leaving it unchanged.
  UnicodeString name("kept");
  entry.GetText(name);
  EXPECT_EQ(Utf16(name), u"kept") << "no embed at or after the offset leaves the name";
  EmbedEntry orphan(TextRef(), 0, -1);
  orphan.GetText(name);
  EXPECT_EQ(Utf16(name), u"kept") << "no document: nothing";
}

// ---- Background-picture names.

TEST_F(EmbeddedObjectsTest, NamesOfTheBackgroundPicturesReadAndWrite) {
  TextRef text = NewText(u"pictures");
  {
    // Two names, given as a list block to the document by the message. The local list is disposed
    // right after sending, and the names are still read back below.
    const memory_ref list = BackgroundList({"GR:first", "FP:second"});
    text->SendMessage(LM_SETBACKGROUNDS, 0, static_cast<LPARAM>(list));
    lmDisposeBackgroundList(list);
  }
  EmbedNameTable table;
  EXPECT_EQ(table.Count(), 0) << "not attached";
  table.Attach(text);
  ASSERT_EQ(table.Count(), 2);
  UnicodeString name;
  table.GetName(1, name);
  EXPECT_EQ(Utf16(name), u"FP:second");
  table.GetName(0, name);
  EXPECT_EQ(Utf16(name), u"GR:first");

  const std::string forty(40, 'n');
  // The 43-character name ("GR:" plus 40 letters) is cut to 31 characters: "GR:" plus 28 letters.
  table.SetName(1, UnicodeString(("GR:" + forty).c_str()));
  table.GetName(1, name);
  EXPECT_EQ(name.Length(), 31);
  EXPECT_EQ(Utf16(name), u"GR:" + std::u16string(28, u'n'));
  table.SetName(0, UnicodeString("GR:x"));

  // Indexes outside the count change and answer nothing.
  for (int32_t index : {-1, 2, 1000}) {
    SCOPED_TRACE(index);
    UnicodeString untouched("same");
    table.GetName(index, untouched);
    EXPECT_EQ(Utf16(untouched), u"same");
    table.SetName(index, UnicodeString("GR:bad"));
  }
  // Detach drops the table's hold, so Count is 0 again. The names set before it are found in the
  // document afterwards.
  table.Detach();
  EXPECT_EQ(table.Count(), 0);
  MTextLock lock(text);
  EXPECT_EQ(BackgroundNames(lock.GetDocument()),
            (std::vector<std::string>{"GR:x", "GR:" + std::string(28, 'n')}));
  EXPECT_EQ(text->GetAccessCount(), 1) << "only this lock: the table gave its own back";
}

TEST_F(EmbeddedObjectsTest, ANameBlockWithoutItsZeroIsReadOnlyWithinItsSize) {
  TextRef text = NewText(u"p");
  {
    // A block filled to its end, and a short one without a zero, as a
    // damaged file may leave them.
    const memory_ref list = BackgroundList({std::string(32, 'z'), "GR:abcdef"});
    memory_ref shortName = 0;
    {
      richtext::MemoryLock lock(list);
      shortName = lock.As<lm_background_rec>()[1].picture;
    }
    // The second name's block is cut to 4 bytes, leaving "GR:a" with no zero after it.
    SetMemorySize(shortName, 4);
    text->SendMessage(LM_SETBACKGROUNDS, 0, static_cast<LPARAM>(list));
    lmDisposeBackgroundList(list);
  }
  EmbedNameTable table;
  table.Attach(text);
  ASSERT_EQ(table.Count(), 2);
  UnicodeString name;
  table.GetName(0, name);
  // A name filling all 32 bytes is read whole, with no zero needed to end it.
  EXPECT_EQ(Utf16(name), std::u16string(32, u'z'));
  table.GetName(1, name);
  EXPECT_EQ(Utf16(name), u"GR:a");
  // A name longer than the 4-byte block is written in full, so SetName grows the block first.
  table.SetName(1, UnicodeString("FP:longer name"));
  table.GetName(1, name);
  EXPECT_EQ(Utf16(name), u"FP:longer name") << "the block grew to its 32 bytes";
}

TEST_F(EmbeddedObjectsTest, ADocumentWithoutPicturesHasAnEmptyTable) {
  TextRef text = NewText(u"none");
  EmbedNameTable table;
  table.Attach(text);
  EXPECT_EQ(table.Count(), 0);
  UnicodeString name("unchanged");
  // With a count of 0, index 0 is outside. GetName leaves the name as it was, and SetName below
  // adds no entry.
  table.GetName(0, name);
  EXPECT_EQ(Utf16(name), u"unchanged");
  table.SetName(0, UnicodeString("GR:new"));
  EXPECT_EQ(table.Count(), 0);
  // Attaching a null text also leaves the count at 0.
  table.Attach(TextRef());
  EXPECT_EQ(table.Count(), 0);
}

}  // namespace
}  // namespace npoveq::model
