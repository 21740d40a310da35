// Linked and wrapped texts: a linked text shares its source's document and
// keeps it locked; one without a source owns and disposes of its own; a
// wrapped text borrows its owner's document and leaves it alone; and the
// hyperlink callback that hands clicks to the control's owner.
#include <gtest/gtest.h>

#include <vector>

#include "model/MLinkedText.h"
#include "richtext/objects/LorimHyperlinks.h"
#include "support/ModelRecords.h"
#include "support/TextEngine.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using testing::CharactersOf;
using testing::NewText;
using testing::TextEngineScope;
using TextRef = CArxCountedRef<MFormattedText>;

// What reached the global callback: the notices of 5152.
struct Notice {
  lm_ref document;
  uint16_t id;
};
// Non-null only between SetUp and TearDown, so callbacks that arrive outside a test are ignored
// rather than written into a vector that no longer exists.
std::vector<Notice>* notices = nullptr;

// Records only LM_ASKOWNER notices and answers 0 to every call; the stored ID is value when that
// is non-zero, otherwise id, so value 0 with id 7 records 7.
intptr_t RecordOwnerNotices(lm_ref document, int16_t code, uint16_t id, intptr_t value) {
  if (notices && code == LM_ASKOWNER)
    notices->push_back({document, static_cast<uint16_t>(value ? value : id)});
  return 0;
}

class LinkedTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pointer is set before the callback is installed so that the first notice already lands
    // in this test's vector.
    notices = &seen;
    SetGlobalCallback(RecordOwnerNotices);
  }
  // The callback stays installed after the test; clearing the pointer is what makes it stop
  // recording.
  void TearDown() override { notices = nullptr; }

  // Drops one reference right after wrapping the new object, so the returned counted ref alone
  // decides its lifetime and leaving a scope ends the object.
  template <class T>
  static CArxCountedRef<T> Held(T* made) {
    CArxCountedRef<T> held(made);
    made->RemoveReference();
    return held;
  }

  // Held for the whole test, which lets tests compare its memory totals before and after a scope.
  TextEngineScope engine;
  std::vector<Notice> seen;
};

TEST_F(LinkedTextTest, ALinkedTextSharesItsSourcesDocumentAndKeepsItLocked) {
  TextRef source = NewText(u"shared");
  // The test stops here if the flush fails, since the document checks below need it.
  ASSERT_TRUE(source->Flush());
  const lm_ref document = MTextLock(source).GetDocument();
  ASSERT_NE(document, 0u);
  {
    CArxCountedRef<MLinkedText> linked = Held(new MLinkedText(source));
    EXPECT_TRUE(linked->SharesSource());
    EXPECT_EQ(linked->GetDocument(), document) << "the same document, not a copy";
    EXPECT_EQ(linked->GetState(), MLorim::kStateChanged);
    EXPECT_EQ(source->GetState(), MLorim::kStateChanged) << "the source counts as changed";
    EXPECT_FALSE(linked->IsActive());
    // One access is held on the source while the linked text lives; it drops back to 0 once the
    // scope ends.
    EXPECT_EQ(source->GetAccessCount(), 1);
    EXPECT_FALSE(source->Purge(true)) << "locked while the linked text lives";
    EXPECT_FALSE(PurgeTextDocuments(true));
    linked->AppendString(UnicodeString(" text"));
    EXPECT_EQ(CharactersOf(source), u"shared text") << "an edit shows in the source";
    // Its document's ref-con still names the source.
    EXPECT_EQ(FormattedTextFromRefCon(eqGetGlobalRefCon(document)), source.Get());
  }
  EXPECT_EQ(source->GetAccessCount(), 0);
  EXPECT_FALSE(source->IsClosed()) << "the source's document outlives the linked text";
  EXPECT_EQ(CharactersOf(source), u"shared text");
  // Purging succeeds once nothing holds the source, and the text still reads back afterwards.
  EXPECT_TRUE(source->Purge(true)) << "and can be closed again";
  EXPECT_EQ(CharactersOf(source), u"shared text");
}

TEST_F(LinkedTextTest, ALinkedTextWithoutASourceOpensAndDisposesItsOwnDocument) {
  TextRef source = NewText(u"links");
  // Exports the source once into plain bytes, so the source can be released and every import below
  // starts from the same data.
  const std::vector<uint8_t> bytes = [&] {
    CArxCountedRef<MMemoryHolder> holder = source->Export(kNativeKind, kKeepFieldsMode);
    std::vector<uint8_t> out(static_cast<size_t>(holder->GetSize()));
    richtext::MemoryLock lock(holder->GetMemory());
    std::copy_n(lock.As<uint8_t>(), out.size(), out.begin());
    return out;
  }();
  // Releasing the source means no import below can share its document.
  source.Release();
  // The first import keeps tables for later ones.
  Held(new MLinkedText(TextRef()))->Import(bytes.data(), static_cast<int32_t>(bytes.size()), kNativeKind);
  // The baseline is taken after the warm-up import, so tables kept by that first import are not
  // mistaken for a leak.
  const int32_t heldBefore = TextEngineScope::Memory()->total;
  {
    CArxCountedRef<MLinkedText> linked = Held(new MLinkedText(TextRef()));
    EXPECT_FALSE(linked->SharesSource());
    // With no source there is no document yet: the text starts stored and closed.
    EXPECT_EQ(linked->GetState(), MLorim::kStateStored);
    EXPECT_TRUE(linked->IsClosed());
    EXPECT_FALSE(linked->IsActive());
    linked->Import(bytes.data(), static_cast<int32_t>(bytes.size()), kNativeKind);
    EXPECT_EQ(CharactersOf(linked), u"links");
    EXPECT_TRUE(linked->IsActive()) << "its load put it back in the list";
  }
  // A total equal to the baseline shows the document opened by Import was disposed with the linked
  // text.
  EXPECT_EQ(TextEngineScope::Memory()->total, heldBefore) << "its own document went with it";
}

// The callback of the link with the ID in the document; null without one.
lm_hyperlink_proc CallbackOf(lm_ref document, int32_t id) {
  // A zeroed record is left untouched when the lookup fails, and that case returns null instead.
  lm_hyperlink link{};
  if (!lmGetHyperlinkSourceInfo(document, 0, id, 0, &link)) return nullptr;
  return link.callback;
}

TEST_F(LinkedTextTest, TheLinksOfALinkedTextAreLiveAndStayLiveAfterAnImport) {
  // The ID is wider than 16 bits, so callers that keep only the low half would see a different
  // number.
  constexpr int32_t kLinkID = 0x12345;
  TextRef source = NewText(u"go there");
  {
    MTextLock lock(source);
    const select_pair range{0, 2};
    const uint16_t url[] = {'#', 'a', 0};
    ASSERT_NE(
        lmSetHyperlinkSource(lock.GetDocument(), &range, url, 0, nullptr, nullptr, 0, kLinkID, 0, 0, 0, 0),
        0);
    ASSERT_NE(CallbackOf(lock.GetDocument(), kLinkID), nullptr);
    // Before any linking, the link's callback is set and is not ovSourceCallback, so the later
    // check shows a real change.
    ASSERT_NE(CallbackOf(lock.GetDocument(), kLinkID), ovSourceCallback);
  }
  const std::vector<uint8_t> bytes = [&] {
    CArxCountedRef<MMemoryHolder> holder = source->Export(kNativeKind, kKeepFieldsMode);
    std::vector<uint8_t> out(static_cast<size_t>(holder->GetSize()));
    richtext::MemoryLock lock(holder->GetMemory());
    std::copy_n(lock.As<uint8_t>(), out.size(), out.begin());
    return out;
  }();
  {
    CArxCountedRef<MLinkedText> linked = Held(new MLinkedText(source));
    // Wrapping the source is enough to switch the link to ovSourceCallback.
    EXPECT_EQ(CallbackOf(linked->GetDocument(), kLinkID), ovSourceCallback);
  }
  // A plain text reads the link with the standard callback; a linked one
  // makes it live again.
  TextRef plain = NewText();
  plain->Import(bytes.data(), static_cast<int32_t>(bytes.size()), kNativeKind);
  EXPECT_NE(CallbackOf(MTextLock(plain).GetDocument(), kLinkID), ovSourceCallback);
  CArxCountedRef<MLinkedText> linked = Held(new MLinkedText(TextRef()));
  linked->Import(bytes.data(), static_cast<int32_t>(bytes.size()), kNativeKind);
  EXPECT_EQ(CallbackOf(linked->GetDocument(), kLinkID), ovSourceCallback);
}

TEST_F(LinkedTextTest, TheSourceCallbackHandsClicksToTheOwner) {
  const lm_ref document = testing::NewDocument(u"link");
  lm_hyperlink link{};
  link.id = 0x12345;
  struct Row {
    int16_t verb;
    bool clicksFollow;
    bool sent;
  };
  // Verb 0 reaches the owner only when bit 0x8 is set; verb 1 reaches it either way; verbs 2 and 3
  // never do.
  const Row rows[] = {
      {0, false, false}, {0, true, true},  {1, false, true},
      {1, true, true},   {2, true, false}, {3, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "verb " << row.verb << (row.clicksFollow ? " clicks follow" : ""));
    seen.clear();
    const uint32_t attributes = lmGetAttributes(document);
    // Only bit 0x8 is set or cleared, and the document's other attributes are kept.
    lmSetAttributes(document, row.clicksFollow ? attributes | 0x8 : attributes & ~0x8u);
    int32_t answer = -1;
    {
      // The lock ends before the checks, so the document is unlocked again on each pass.
      richtext::MemoryLock record(document);
      answer = ovSourceCallback(record.As<lorim_rec>(), &link, row.verb, 0, 0, nullptr);
    }
    // Whether or not a notice was sent, the callback answers 0.
    EXPECT_EQ(answer, 0);
    ASSERT_EQ(seen.size(), row.sent ? 1u : 0u);
    if (row.sent) {
      EXPECT_EQ(seen[0].document, document);
      // For example, 0x12345 keeps only 0x2345.
      EXPECT_EQ(seen[0].id, 0x2345) << "the low 16 bits of the link's ID";
    }
  }
  testing::DisposeDocument(document);
}

TEST_F(LinkedTextTest, AWrappedTextBorrowsItsOwnersDocument) {
  const lm_ref document = testing::NewDocument(u"owned elsewhere");
  // The check below reads 321 back as the page's right edge.
  const rectangle area{0, 0, 500, 321};
  lmSetAreaBounds(document, &area, nullptr);
  {
    CArxCountedRef<MWrappedText> wrapped = Held(new MWrappedText(document));
    EXPECT_EQ(wrapped->GetDocument(), document);
    EXPECT_EQ(wrapped->GetState(), MLorim::kStateChanged);
    EXPECT_FALSE(wrapped->IsActive());
    EXPECT_EQ(wrapped->GetTextSize(false), 15);
    // Neither the new layout width nor the height query may move the owner's area.
    wrapped->SetLayoutWidth(77);
    wrapped->GetTotalHeight(99);
    rectangle page{};
    rectangle visible{};
    lmAreaBounds(document, &page, &visible);
    EXPECT_EQ(page.right, 321) << "the owner's area stays";
    wrapped->AppendString(UnicodeString("!"));
    // Purging reports nothing closed while the wrapped text borrows the document.
    EXPECT_FALSE(PurgeTextDocuments(true));
  }
  // The document outlives the wrapped text with the edit in place, so disposing of it stays the
  // test's job.
  EXPECT_EQ(CharactersOf(document), u"owned elsewhere!") << "the document is still its owner's";
  testing::DisposeDocument(document);
}

}  // namespace
}  // namespace npoveq::model
