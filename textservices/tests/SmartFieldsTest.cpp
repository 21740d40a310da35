// Tests of the date, page, picture and plot fields: which templates and
// named pictures the collectors find and in what order, what date and page
// fields write, and how picture and plot fields name and rename their
// resources.
#include "textservices/SmartFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FieldTestSupport.h"
#include "base/DateTimeText.h"
#include "richtext/objects/LorimSubrefs.h"
#include "textservices/FieldTexts.h"

namespace npoveq::equation {
namespace {

using model::CArxCountedRef;
using model::MFormattedText;
using model::MLorim;
using model::MTextLock;
using testing::AlternativeText;
using testing::Enter;
using testing::LeaveAll;
using testing::SetAlternativeText;
using testing::Utf16;
using TextRef = CArxCountedRef<MFormattedText>;

// Fixture over FieldDocumentTest whose static helpers build texts with fields in known places:
// NestedFields for the order collectors find fields in, NamePictures for named pictures, and Nest
// for chains deeper than editing would make.
class SmartFieldsTest : public testing::FieldDocumentTest {
 protected:
  // A text holding, in order: a fraction whose numerator holds a field of
  // the code named "in", a field named "top", and a field of the code
  // nested inside a field of the code (named "outer" and "nested").
  static TextRef NestedFields(int16_t code) {
    // Each field is entered at the caret after the single 'a'. LeaveAll between entries returns to
    // the main text, so "top" and "outer" sit beside the fraction rather than inside the template
    // before them.
    TextRef text = model::testing::NewText(u"a");
    MTextLock lock(text);
    const lm_ref document = lock.GetDocument();
    lmSetSelection(document, 1, 1, 0, 0);
    EXPECT_NE(Enter(document, EQ_FRACTION), 0u);
    // Entered right after the fraction, without leaving it, so this field lands inside the
    // fraction's first part. That makes it the first field a depth-first walk meets.
    const memory_ref inFraction = Enter(document, code);
    EXPECT_NE(inFraction, 0u);
    SetAlternativeText(document, inFraction, u"in");
    LeaveAll(document);
    const memory_ref top = Enter(document, code);
    EXPECT_NE(top, 0u);
    SetAlternativeText(document, top, u"top");
    LeaveAll(document);
    const memory_ref outer = Enter(document, code);
    EXPECT_NE(outer, 0u);
    // Entered while still inside outer, so nested is a field of the code inside a field of the
    // same code, which the collectors must skip.
    const memory_ref nested = Enter(document, code);
    EXPECT_NE(nested, 0u);
    SetAlternativeText(document, nested, u"nested");
    LeaveAll(document);
    // Outer is named only after leaving both fields. The test then checks only that its text ends
    // with "outer", not that it equals it.
    SetAlternativeText(document, outer, u"outer");
    LeaveAll(document);
    return text;
  }

  // Works for any of the field lists because it needs only Count and At. Each entry's text is its
  // subref's alternative text, kept in list order.
  template <class List>
  static std::vector<std::u16string> TextsOf(const List& list) {
    std::vector<std::u16string> texts;
    for (int32_t i = 0; i < list.Count(); ++i) texts.push_back(AlternativeText(list.At(i)->GetSubref()));
    return texts;
  }

  // Names the text's own background pictures.
  static void NamePictures(const TextRef& text, const std::vector<std::string>& names) {
    MTextLock lock(text);
    // The names go to whatever subref the document is in at the time. That is the main text here,
    // but a template's text when a test enters the template first. The list is disposed as soon as
    // the message returns.
    const memory_ref list = model::testing::BackgroundList(names);
    SendDirectMessage(lock.GetDocument(), LM_SETBACKGROUNDS, 0, static_cast<LPARAM>(list));
    lmDisposeBackgroundList(list);
  }
  // Nests count new templates, one in the other, below the subref; each
  // parent's text becomes the placeholder of its child. The chain, the
  // subref first.
  static std::vector<memory_ref> Nest(memory_ref root, int32_t count) {
    // The chain starts with root, so count levels give count + 1 entries. For example, with root
    // at level 2 and count 3, the last child is at level 5.
    std::vector<memory_ref> chain{root};
    for (int32_t i = 0; i < count; ++i) {
      const memory_ref parent = chain.back();
      // The child's lock is scoped so that it ends before the parent is locked below.
      const memory_ref child = lmNewSubRef(model::testing::TextEngineScope::Memory());
      {
        richtext::MemoryLock lock(child);
        lock.As<subref_rec>()->parent = parent;
      }
      richtext::MemoryLock lock(parent);
      subref_rec& record = *lock.As<subref_rec>();
      richtext::MemoryLock blocks(record.text_blocks);
      text_block& block = *blocks.As<text_block>();
      // The parent's first text block is cut to a single unit holding LM_SUBREF_CHAR, so the
      // parent's whole text becomes the one placeholder of its child.
      SetMemorySize(block.text, 1);
      {
        richtext::MemoryLock text(block.text);
        *text.As<uint16_t>() = LM_SUBREF_CHAR;
      }
      // The block's end and the record's text_size are set to match the one unit. The child is
      // then written straight into the slot that AppendMemory adds to block.subrefs, and the block
      // is released.
      block.end = 1;
      record.text_size = 1;
      *static_cast<memory_ref*>(AppendMemory(block.subrefs, 1, 0)) = child;
      UnuseMemory(block.subrefs);
      chain.push_back(child);
    }
    return chain;
  }
};

TEST_F(SmartFieldsTest, EachCollectorFindsItsKindInsideOtherTemplatesButNotInsideItsOwn) {
  struct Case {
    const char* kind;
    int16_t code;
    // Capture-less lambdas convert to this plain function pointer. Each lambda fills texts and
    // returns its list's count before the list goes away.
    int32_t (*collect)(const TextRef&, std::vector<std::u16string>&);
  } cases[] = {
      {"date", kDateTemplate,
       [](const TextRef& text, std::vector<std::u16string>& texts) {
         DateFieldList list;
         CollectDateFields(text, list);
         texts = TextsOf(list);
         return list.Count();
       }},
      {"page", kPageTemplate,
       [](const TextRef& text, std::vector<std::u16string>& texts) {
         PageFieldList list;
         CollectPageFields(text, list);
         texts = TextsOf(list);
         return list.Count();
       }},
      {"picture", kGraphicTemplate,
       [](const TextRef& text, std::vector<std::u16string>& texts) {
         GraphicFieldList list;
         CollectGraphicFields(text, list);
         texts = TextsOf(list);
         return list.Count();
       }},
      {"plot", kFunctionPlotTemplate,
       [](const TextRef& text, std::vector<std::u16string>& texts) {
         FunctionPlotFieldList list;
         CollectFunctionPlotFields(text, list);
         texts = TextsOf(list);
         return list.Count();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TextRef text = NestedFields(c.code);
    // Flushing first puts the text in kStateOpen, so the state check below shows that the
    // collector marked nothing.
    ASSERT_TRUE(text->Flush());
    std::vector<std::u16string> texts;
    // Three of the four fields are found: the one inside the fraction, "top" and "outer". Nested
    // is skipped because it sits inside a field of its own kind.
    ASSERT_EQ(c.collect(text, texts), 3);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], u"in") << "depth first: the fraction's field comes first";
    EXPECT_EQ(texts[1], u"top");
    EXPECT_TRUE(texts[2].ends_with(u"outer")) << "the outer field, not the one inside it";
    EXPECT_EQ(text->GetState(), MLorim::kStateOpen) << "collecting changes nothing";
    // Each lambda's list is destroyed before the lambda returns, so an access count of 0 shows
    // that the fields have let go of the text.
    EXPECT_EQ(text->GetAccessCount(), 0) << "the list's fields are gone";
    // Other kinds are not found.
    PageFieldList pages;
    // For the page case the call is skipped and the empty list passes trivially. For the other
    // kinds, collecting page fields over the same text must find none.
    if (c.code != kPageTemplate) CollectPageFields(text, pages);
    EXPECT_EQ(pages.Count(), 0);
  }
}

TEST_F(SmartFieldsTest, AnEmptyTextOrOneWithoutFieldsGivesNothing) {
  GraphicFieldList graphics;
  // A null TextRef yields empty lists from both collectors.
  CollectGraphicFields(TextRef(), graphics);
  DateFieldList dates;
  CollectDateFields(TextRef(), dates);
  EXPECT_EQ(graphics.Count() + dates.Count(), 0);
  TextRef plain = model::testing::NewText(u"words");
  ASSERT_TRUE(plain->Flush());
  CollectGraphicFields(plain, graphics);
  EXPECT_EQ(graphics.Count(), 0);
  // The writers run over a text with no fields, and ResetPageFields runs on a null text. None of
  // them may change the plain text's state from open.
  UpdateDateFields(plain);
  SetPageFields(plain, 3, 0);
  ResetPageFields(TextRef());
  EXPECT_EQ(plain->GetState(), MLorim::kStateOpen) << "nothing to write, nothing marked";
}

TEST_F(SmartFieldsTest, NamedPicturesAreFoundByTheirPrefixAfterTheTemplates) {
  TextRef text = model::testing::NewText(u"ab");
  {
    MTextLock lock(text);
    lmSetSelection(lock.GetDocument(), 1, 1, 0, 0);
    const memory_ref graphic = Enter(lock.GetDocument(), kGraphicTemplate);
    SetAlternativeText(lock.GetDocument(), graphic, u"GR:template");
    LeaveAll(lock.GetDocument());
  }
  // Only names starting with "GR:" exactly as written count as pictures, and only "FP:" as plots.
  // The lowercase prefixes and "XGR:" are skipped.
  NamePictures(text, {"FP:one", "GR:two", "gr:three", "GR:four", "fp:five", "XGR:six"});

  GraphicFieldList graphics;
  CollectGraphicFields(text, graphics);
  ASSERT_EQ(graphics.Count(), 3);
  std::vector<std::u16string> names;
  std::vector<int32_t> indexes;
  for (int32_t i = 0; i < graphics.Count(); ++i) {
    shell::UnicodeString name;
    graphics.At(i)->GetResourceName(name);
    names.push_back(Utf16(name));
    indexes.push_back(graphics.At(i)->GetIndex());
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"GR:template", u"GR:two", u"GR:four"}));
  // Indexes are positions in the background list, so "GR:two" is 1 and "GR:four" is 3. The
  // template field gets kTemplateFieldIndex and is listed first.
  EXPECT_EQ(indexes, (std::vector<int32_t>{kTemplateFieldIndex, 1, 3}));
  EXPECT_EQ(graphics.At(1)->GetSubref(), 0u) << "the text's own pictures";

  FunctionPlotFieldList plots;
  CollectFunctionPlotFields(text, plots);
  ASSERT_EQ(plots.Count(), 1);
  shell::UnicodeString plotName;
  plots.At(0)->GetResourceName(plotName);
  EXPECT_EQ(Utf16(plotName), u"FP:one");
  // "FP:one" is position 0 in the same background list, so the plot collector indexes it the same
  // way.
  EXPECT_EQ(plots.At(0)->GetIndex(), 0);
}

TEST_F(SmartFieldsTest, ANamedPictureInsideATemplateIsReadFromThatTemplatesText) {
  TextRef text = model::testing::NewText(u"ab");
  memory_ref numerator = 0;
  {
    MTextLock lock(text);
    const lm_ref document = lock.GetDocument();
    lmSetSelection(document, 1, 1, 0, 0);
    const memory_ref fraction = Enter(document, EQ_FRACTION);
    LeaveAll(document);
    // Child 1 of the fraction is taken as the numerator. It is read after LeaveAll, so only its
    // handle is used.
    numerator = eqGetChildSubref(document, fraction, 1);
  }
  ASSERT_NE(numerator, 0u);
  NamePictures(text, {"GR:outer"});
  {
    MTextLock lock(text);
    // Entering the numerator before calling NamePictures makes "GR:inner" the numerator's picture
    // rather than the main text's. The next block leaves the numerator again.
    eqEnterSubref(lock.GetDocument(), numerator);
  }
  NamePictures(text, {"GR:inner"});
  {
    MTextLock lock(text);
    LeaveAll(lock.GetDocument());
  }
  GraphicFieldList graphics;
  CollectGraphicFields(text, graphics);
  ASSERT_EQ(graphics.Count(), 2);
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < graphics.Count(); ++i) {
    shell::UnicodeString name;
    graphics.At(i)->GetResourceName(name);
    names.push_back(Utf16(name));
  }
  // The picture inside the template comes before the main text's own picture and carries the
  // numerator as its subref.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"GR:inner", u"GR:outer"}));
  EXPECT_EQ(graphics.At(0)->GetSubref(), numerator);
  MTextLock lock(text);
  // A current subref of 0 means the document is back in the main text after the collector entered
  // the numerator to read the name.
  EXPECT_EQ(eqGetCurrentSubref(lock.GetDocument(), 0), 0u) << "reading the name leaves the template";
}

TEST_F(SmartFieldsTest, RebuildingANamedPictureRenamesItAndAFarIndexDoesNothing) {
  TextRef text = model::testing::NewText(u"ab");
  NamePictures(text, {"GR:old", "GR:other"});
  {
    // The list is scoped so that its fields are gone before the text is locked to read the names.
    GraphicFieldList graphics;
    CollectGraphicFields(text, graphics);
    ASSERT_EQ(graphics.Count(), 2);
    // The new name is 43 units long: "GR:" plus 40 'n'. The check below expects it stored as "GR:"
    // plus 28 'n', which is 31 units.
    graphics.At(0)->Rebuild(shell::UnicodeString(("GR:" + std::string(40, 'n')).c_str()));
    // Subref 0 with index 2 asks for a third picture of the main text. There are only two (indexes
    // 0 and 1), so neither call below finds a picture.
    GraphicField far(text, 0, 2);
    far.Rebuild(shell::UnicodeString("GR:far"));
    shell::UnicodeString unchanged("kept");
    far.GetResourceName(unchanged);
    EXPECT_EQ(Utf16(unchanged), u"kept") << "no picture 2: the name stays as it was";
  }
  MTextLock lock(text);
  EXPECT_EQ(model::testing::BackgroundNames(lock.GetDocument()),
            (std::vector<std::string>{"GR:" + std::string(28, 'n'), "GR:other"}));
}

TEST_F(SmartFieldsTest, RebuildingATemplateShowsTheNewName) {
  for (bool picture : {true, false}) {
    SCOPED_TRACE(picture ? "picture" : "plot");
    TextRef text = model::testing::NewText(u"xy");
    memory_ref subref = 0;
    {
      MTextLock lock(text);
      lmSetSelection(lock.GetDocument(), 1, 1, 0, 0);
      subref = Enter(lock.GetDocument(), picture ? kGraphicTemplate : kFunctionPlotTemplate);
      LeaveAll(lock.GetDocument());
      // The selection is moved past the template. The later check that the first character is
      // still 'x' shows the rebuild did not write over the text before it.
      lmSetSelection(lock.GetDocument(), 2, 2, 0, 0);
    }
    ASSERT_NE(subref, 0u);
    // Flushing leaves the text in kStateOpen, so kStateChanged afterwards comes from Rebuild.
    ASSERT_TRUE(text->Flush());
    shell::UnicodeString name;
    if (picture) {
      GraphicField field(text, subref);
      field.Rebuild(shell::UnicodeString("GR:new"));
      field.GetResourceName(name);
    } else {
      FunctionPlotField field(text, subref);
      field.Rebuild(shell::UnicodeString("FP:new"));
      field.GetResourceName(name);
    }
    EXPECT_EQ(Utf16(name), std::u16string(picture ? u"GR:new" : u"FP:new"));
    // The field's name and its subref's alternative text both read the new name.
    EXPECT_EQ(AlternativeText(subref), std::u16string(picture ? u"GR:new" : u"FP:new"));
    EXPECT_EQ(text->GetState(), MLorim::kStateChanged);
    EXPECT_EQ(text->GetAccessCount(), 0);
    EXPECT_EQ(model::testing::CharactersOf(text).substr(0, 1), u"x");
  }
}

// The name is the field's text, but what shows is the placeholder object
// whose style the name's characters carry; that holds after the text is
// stored and read again.
TEST_F(SmartFieldsTest, ARebuiltFieldsNameStaysHiddenBehindItsPlaceholderAfterAStore) {
  for (bool picture : {true, false}) {
    SCOPED_TRACE(picture ? "picture" : "plot");
    TextRef text = model::testing::NewText(u"xy");
    memory_ref subref = 0;
    {
      MTextLock lock(text);
      lmSetSelection(lock.GetDocument(), 1, 1, 0, 0);
      subref = Enter(lock.GetDocument(), picture ? kGraphicTemplate : kFunctionPlotTemplate);
      LeaveAll(lock.GetDocument());
    }
    ASSERT_NE(subref, 0u);
    if (picture) {
      GraphicField(text, subref).Rebuild(shell::UnicodeString("GR:new"));
    } else {
      FunctionPlotField(text, subref).Rebuild(shell::UnicodeString("FP:new"));
    }
    ASSERT_TRUE(text->Flush());
    // Purging with flushFirst writes the text out and drops the open document. The lock below
    // therefore reads back the stored form.
    ASSERT_TRUE(text->Purge(/*flushFirst=*/true));
    MTextLock lock(text);
    // ChildSubrefs of 0 lists the main text's templates, and the template entered earlier must be
    // the only one.
    const std::vector<memory_ref> fields = ChildSubrefs(lock.GetDocument(), 0);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(AlternativeText(fields[0]), std::u16string(picture ? u"GR:new" : u"FP:new"));
    // The record is copied out so that the memory lock ends before the document is used.
    const subref_rec record = [&] {
      richtext::MemoryLock held(fields[0]);
      return *held.As<subref_rec>();
    }();
    // UseMemory gives the document's record so its style list can be read. The UnuseMemory after
    // the loop pairs with it.
    auto* doc = static_cast<lorim_rec*>(UseMemory(lock.GetDocument()));
    for (int32_t i = 0; i < GetMemorySize(record.style_runs); ++i) {
      style_run run;
      GetMemoryRecord(record.style_runs, i, &run);
      ASSERT_LT(run.index, GetMemorySize(doc->style_list));
      style_info style;
      GetMemoryRecord(doc->style_list, run.index, &style);
      // Each run of the field's text must point at a style in range whose embed_ref is set. That
      // is how every character of the name is drawn as the placeholder object.
      EXPECT_NE(style.embed_ref, 0u) << "run " << i << " at " << run.offset << " shows its characters";
    }
    UnuseMemory(lock.GetDocument());
  }
}

TEST_F(SmartFieldsTest, PageFieldsShowTheNumberTheSectionAndTheResetMark) {
  TextRef text = model::testing::NewText(u"p");
  std::vector<memory_ref> pages;
  {
    MTextLock lock(text);
    for (int i = 0; i < 2; ++i) {
      // No selection is set, so each Enter goes wherever the document's selection already is.
      // LeaveAll keeps the second field out of the first.
      pages.push_back(Enter(lock.GetDocument(), kPageTemplate));
      LeaveAll(lock.GetDocument());
    }
  }
  // In these steps, section 0 shows the bare number, section 3 puts C before it ("C-7") and
  // section 2 puts B before it ("B-12"). A reset shows "#".
  struct Step {
    int16_t number;
    int16_t section;
    bool reset;
    std::u16string expected;
  } steps[] = {{7, 0, false, u"7"}, {7, 3, false, u"C-7"}, {0, 0, true, u"#"}, {12, 2, false, u"B-12"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message()
                 << step.number << " in section " << step.section << (step.reset ? " reset" : ""));
    // The text is flushed each round, so kStateChanged shows that this step's call marked the
    // text.
    ASSERT_TRUE(text->Flush());
    if (step.reset) {
      ResetPageFields(text);
    } else {
      SetPageFields(text, step.number, step.section);
    }
    // Both page fields get the same text.
    for (memory_ref page : pages) EXPECT_EQ(AlternativeText(page), step.expected);
    EXPECT_EQ(text->GetState(), MLorim::kStateChanged);
    EXPECT_EQ(text->GetAccessCount(), 0);
  }
}

TEST_F(SmartFieldsTest, PreparingPageFieldsPutsOneInPlaceOfTheSelectionAndResetsAll) {
  TextRef text = model::testing::NewText(u"abcd");
  memory_ref earlier = 0;
  {
    MTextLock lock(text);
    earlier = Enter(lock.GetDocument(), kPageTemplate);
    SetAlternativeText(lock.GetDocument(), earlier, u"B-12");
    LeaveAll(lock.GetDocument());
  }
  // In "abcd" this selects "bc", which PreparePageFields replaces with a page field.
  text->SetSelection(1, 3, 0);
  ASSERT_TRUE(text->Flush());
  // Afterwards there are two page fields, the new one and the earlier "B-12". Both read "#"
  // because every page field is reset.
  PreparePageFields(text);
  EXPECT_EQ(text->GetAccessCount(), 0);
  PageFieldList pages;
  CollectPageFields(text, pages);
  ASSERT_EQ(pages.Count(), 2);
  EXPECT_EQ(TextsOf(pages), (std::vector<std::u16string>{u"#", u"#"}));
  const std::u16string characters = model::testing::CharactersOf(text);
  EXPECT_EQ(characters.find(u"bc"), std::u16string::npos) << "the selection is gone";
  EXPECT_EQ(characters.front(), u'a');
  EXPECT_EQ(text->GetState(), MLorim::kStateChanged);
}

TEST_F(SmartFieldsTest, DateFieldsShowTodayWithItsFullYear) {
  TextRef text = model::testing::NewText(u"d");
  memory_ref date = 0;
  {
    MTextLock lock(text);
    date = Enter(lock.GetDocument(), kDateTemplate);
    LeaveAll(lock.GetDocument());
  }
  ASSERT_NE(date, 0u);
  ASSERT_TRUE(text->Flush());
  UpdateDateFields(text);
  // The expected text goes through the same DateFieldText call as the field's text, so only the
  // ten-unit length check pins down its form.
  EXPECT_EQ(AlternativeText(date), Utf16(DateFieldText(shell::CurrentDateText())));
  EXPECT_EQ(AlternativeText(date).size(), 10u);
  EXPECT_EQ(text->GetState(), MLorim::kStateChanged);
}

// A tree deeper than the engine walks, as a damaged or hostile file could
// bring: a fraction whose numerator holds a chain of templates, one inside
// the other, the last one a field of the kind. Levels count from the
// fraction at 1.
TEST_F(SmartFieldsTest, CollectorsStopAtTheSubrefDepthLimit) {
  // Two field levels at or below LM_MAX_SUBREF_DEPTH must be listed, and two beyond it must not.
  // The +40 case shows that a much deeper chain is cut off too.
  struct Case {
    int32_t fieldLevel;
    bool listed;
  } cases[] = {
      {LM_MAX_SUBREF_DEPTH - 1, true},
      {LM_MAX_SUBREF_DEPTH, true},
      {LM_MAX_SUBREF_DEPTH + 1, false},
      {LM_MAX_SUBREF_DEPTH + 40, false},
  };
  for (const Case& c : cases) {
    for (int16_t code : {kDateTemplate, kGraphicTemplate}) {
      SCOPED_TRACE(::testing::Message() << "field at level " << c.fieldLevel << ", code " << code);
      TextRef text = model::testing::NewText(u"a");
      std::vector<memory_ref> chain;
      {
        MTextLock lock(text);
        const lm_ref document = lock.GetDocument();
        lmSetSelection(document, 1, 1, 0, 0);
        const memory_ref fraction = Enter(document, EQ_FRACTION);
        LeaveAll(document);
        // Nest starts from the numerator at level 2 and adds fieldLevel - 2 levels, so the last
        // subref lands at fieldLevel. For example, fieldLevel 5 adds 3 levels, giving levels 2, 3,
        // 4 and 5.
        chain = Nest(eqGetChildSubref(document, fraction, 1), c.fieldLevel - 2);
        // eqSubrefDepth reports at most LM_MAX_SUBREF_DEPTH, hence the min for the deeper cases.
        ASSERT_EQ(eqSubrefDepth(document, chain.back()),
                  std::min<int32_t>(c.fieldLevel, LM_MAX_SUBREF_DEPTH));
      }
      // Starting at 1 leaves the numerator as it is. The subrefs in between become fractions, and
      // only the last one takes the field's code.
      for (size_t i = 1; i < chain.size(); ++i) {
        richtext::MemoryLock record(chain[i]);
        record.As<subref_rec>()->template_code = i + 1 == chain.size() ? code : int16_t{EQ_FRACTION};
      }
      // A named picture of the main text is found once, whatever the walk
      // could not enter below it.
      NamePictures(text, {"GR:main"});
      int32_t found = 0;
      bool foundTheDeepOne = false;
      if (code == kDateTemplate) {
        DateFieldList dates;
        CollectDateFields(text, dates);
        found = dates.Count();
        // Only one date field may be found, and it must be the deepest subref.
        foundTheDeepOne = found == 1 && dates.At(0)->GetSubref() == chain.back();
      } else {
        GraphicFieldList graphics;
        CollectGraphicFields(text, graphics);
        found = graphics.Count();
        for (int32_t i = 0; i < graphics.Count(); ++i) {
          if (graphics.At(i)->GetSubref() == chain.back()) foundTheDeepOne = true;
        }
        ASSERT_GE(found, 1);
        // The main text's picture has index 0 and subref 0 and is subtracted from found, so found
        // counts only template fields.
        EXPECT_EQ(graphics.At(found - 1)->GetIndex(), 0) << "the main text's picture comes last";
        EXPECT_EQ(graphics.At(found - 1)->GetSubref(), 0u);
        --found;
      }
      EXPECT_EQ(found, c.listed ? 1 : 0);
      EXPECT_EQ(foundTheDeepOne, c.listed);
      EXPECT_EQ(text->GetAccessCount(), 0);
      MTextLock lock(text);
      // After the walk the document must be back in the main text, with no subref left entered.
      EXPECT_EQ(eqGetCurrentSubref(lock.GetDocument(), 0), 0u) << "every subref the walk entered is left";
    }
  }
}

}  // namespace
}  // namespace npoveq::equation
