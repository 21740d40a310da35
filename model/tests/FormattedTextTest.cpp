// Formatted texts on a running engine: clearing, setting and inserting,
// pasting documents with their background pictures, ranges and copies,
// importing and exporting, locks and the access counter, the selection,
// the layout queries on the fixed-metric face, the field hooks, and a
// question text that goes through the model into a test and comes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "equation/EquationTemplates.h"
#include "equation/EquationTree.h"
#include "faultsim/FaultSim.h"
#include "model/MAnswer.h"
#include "model/MDocumentFile.h"
#include "model/MExam.h"
#include "model/MFormattedText.h"
#include "model/MQuestion.h"
#include "model/MResourceManager.h"
#include "model/MStringResource.h"
#include "richtext/objects/LorimFormat.h"
#include "richtext/windows/LorimSelection.h"
#include "store/testing/MemoryStore.h"
#include "support/ExamDocument.h"
#include "support/TestDocument.h"
#include "support/TextEngine.h"

namespace npoveq::model {
namespace {

using shell::UnicodeString;
using store::testing::MemoryFile;
using testing::BackgroundList;
using testing::BackgroundNames;
using testing::CharactersOf;
using testing::NewText;
using testing::TestDocument;
using testing::TextEngineScope;
using testing::TypedEnvironment;
using TextRef = CArxCountedRef<MFormattedText>;

// Builds a UnicodeString from a UTF-16 literal by passing its code units and their count. The
// count is cast to int32_t, so a literal is only in range up to INT32_MAX code units.
UnicodeString U(const std::u16string& text) {
  return UnicodeString(text.c_str(), static_cast<int32_t>(text.size()));
}

// Copies a holder's bytes into a vector of GetSize bytes. This lets tests compare and re-import
// exported data without holding the engine memory.
std::vector<uint8_t> BytesOf(const CArxCountedRef<MMemoryHolder>& holder) {
  std::vector<uint8_t> bytes(static_cast<size_t>(holder->GetSize()));
  // An empty holder returns at once, so a zero-size holder's memory is never locked.
  if (bytes.empty()) return bytes;
  // The lock holds the memory in place while copy_n reads exactly as many bytes as the vector
  // holds.
  richtext::MemoryLock lock(holder->GetMemory());
  std::copy_n(lock.As<uint8_t>(), bytes.size(), bytes.begin());
  return bytes;
}

// Asks the engine for a handler registered under key -1 and reports true when that lookup returns
// 0. The import and export tests use it to require that no such handler is left behind after a
// call, whether it succeeds or fails.
bool HasCatchAllHandler() {
  file_handler_rec record{};
  record.key = -1;
  return lmGetHandler(TextEngineScope::Globals(), &record) == 0;
}

// Each test gets a running text engine and a typed environment for its whole lifetime. The members
// are built in declaration order, so the engine scope exists before the environment.
class FormattedTextTest : public ::testing::Test {
 protected:
  TextEngineScope engine;
  TypedEnvironment environment;
};

// ---- Whole-text content.

TEST_F(FormattedTextTest, ClearingANeverOpenedTextDiscardsItsBytesWithoutLoadingThem) {
  // Flushing and purging leaves the text closed, with its bytes only in the handle. Clear must
  // then drop those bytes and reach the empty state without the engine's memory total moving,
  // which shows the document was never loaded.
  TextRef text = NewText(u"stored words");
  ASSERT_TRUE(text->Flush());
  ASSERT_TRUE(text->Purge(false));
  ASSERT_GT(text->GetHandle().GetSize(), 0);
  const int32_t heldBefore = TextEngineScope::Memory()->total;
  text->Clear();
  EXPECT_EQ(text->GetState(), MLorim::kStateEmpty);
  EXPECT_TRUE(text->IsClosed()) << "nothing was loaded to be thrown away";
  EXPECT_EQ(TextEngineScope::Memory()->total, heldBefore);
  EXPECT_EQ(text->GetHandle().GetSize(), 0);
  // After Clear, an append opens a fresh empty document and marks it changed.
  text->AppendString(UnicodeString("new"));
  EXPECT_EQ(text->GetState(), MLorim::kStateChanged);
  EXPECT_EQ(CharactersOf(text), u"new");
}

TEST_F(FormattedTextTest, DiscardingAnOpenTextLeavesNothing) {
  // Unlike the purged text above, this document is open when discarded. The end state must still
  // be empty and closed, with no handle bytes.
  TextRef text = NewText(u"open");
  text->DiscardDocument();
  EXPECT_EQ(text->GetState(), MLorim::kStateEmpty);
  EXPECT_TRUE(text->IsClosed());
  EXPECT_EQ(text->GetHandle().GetSize(), 0);
  EXPECT_FALSE(text->HasText());
}

TEST_F(FormattedTextTest, SettingInsertingAndAppendingText) {
  // A new text starts stored. The HasText query itself opens an empty document, which is why the
  // next state read differs.
  TextRef text = NewText();
  EXPECT_EQ(text->GetState(), MLorim::kStateStored);
  EXPECT_FALSE(text->HasText());
  EXPECT_EQ(text->GetState(), MLorim::kStateOpen) << "the first operation opened an empty document";
  text->SetText(UnicodeString("world"));
  EXPECT_EQ(text->GetState(), MLorim::kStateChanged);
  text->InsertString(UnicodeString("hello "), 0);
  text->AppendString(UnicodeString("!"));
  EXPECT_EQ(CharactersOf(text), u"hello world!");
  // "hello " + "world" + "!" is 6 + 5 + 1 = 12 characters, and both size queries agree on plain
  // characters.
  EXPECT_EQ(text->GetTextSize(false), 12);
  EXPECT_EQ(text->GetRawTextSize(), 12);
  EXPECT_TRUE(text->HasText());
  text->SetText(UnicodeString("again"));
  EXPECT_EQ(CharactersOf(text), u"again") << "setting replaces everything";
  // Setting an empty string leaves no text. None of the set, insert or append calls may leave the
  // access counter raised.
  text->SetText(UnicodeString());
  EXPECT_FALSE(text->HasText());
  EXPECT_EQ(text->GetAccessCount(), 0);
  // A text made with an initial string holds it.
  TextRef made(new MFormattedText(UnicodeString("initial")));
  // The raw pointer's reference is dropped once the counted ref holds the text, leaving the ref as
  // its holder.
  made->RemoveReference();
  EXPECT_EQ(CharactersOf(made), u"initial");
}

TEST_F(FormattedTextTest, NotifyingAChangeTouchesOnlyAnOpenDocument) {
  // On a purged text, NotifyChanged must not open the document: the text stays stored and closed.
  // Only after OpenDocument does the same call move it to changed.
  TextRef text = NewText(u"abc");
  ASSERT_TRUE(text->Flush());
  ASSERT_TRUE(text->Purge(false));
  text->NotifyChanged();
  EXPECT_EQ(text->GetState(), MLorim::kStateStored);
  EXPECT_TRUE(text->IsClosed());
  ASSERT_TRUE(text->OpenDocument());
  text->NotifyChanged();
  EXPECT_EQ(text->GetState(), MLorim::kStateChanged);
}

TEST_F(FormattedTextTest, PastingTwoBackgroundPicturesTwiceGivesFour) {
  // The source document gets two background pictures by message, and the list is disposed right
  // after sending. The later check on the source therefore relies on the document keeping its own
  // copy of the list.
  const lm_ref source = testing::NewDocument(u"src");
  const memory_ref list = BackgroundList({"GR:one", "GR:two"});
  SendDirectMessage(source, LM_SETBACKGROUNDS, 0, static_cast<LPARAM>(list));
  lmDisposeBackgroundList(list);
  TextRef text = NewText(u"tgt");
  // Without the insertion point, the paste appends at the end, and no undo is recorded.
  text->PasteDocument(source, /*atInsertion=*/false, /*withUndo=*/false);
  {
    // The lock is scoped so the counter falls back to 0 before the next paste and the final count
    // check.
    MTextLock lock(text);
    EXPECT_EQ(BackgroundNames(lock.GetDocument()), (std::vector<std::string>{"GR:one", "GR:two"}));
  }
  text->PasteDocument(source, false, false);
  {
    MTextLock lock(text);
    EXPECT_EQ(BackgroundNames(lock.GetDocument()),
              (std::vector<std::string>{"GR:one", "GR:two", "GR:one", "GR:two"}));
  }
  EXPECT_EQ(CharactersOf(text), u"tgtsrcsrc") << "appended each time";
  EXPECT_EQ(BackgroundNames(source), (std::vector<std::string>{"GR:one", "GR:two"}))
      << "the source keeps its own";
  EXPECT_EQ(text->GetState(), MLorim::kStateChanged);
  EXPECT_EQ(text->GetAccessCount(), 0);
  // The source is disposed before the last check, so the four pictures found must belong to the
  // target.
  testing::DisposeDocument(source);
  // The pasted pictures are the text's own: they outlive the source.
  MTextLock lock(text);
  EXPECT_EQ(BackgroundNames(lock.GetDocument()).size(), 4u);
}

TEST_F(FormattedTextTest, PastingAtTheInsertionPointKeepsTheRestAround) {
  const lm_ref source = testing::NewDocument(u"XY");
  TextRef text = NewText(u"abcd");
  // The caret sits at 2 with start equal to end, between "ab" and "cd". Pasting there gives "ab" +
  // "XY" + "cd".
  text->SetSelection(2, 2, 0);
  text->PasteDocument(source, /*atInsertion=*/true, /*withUndo=*/true);
  EXPECT_EQ(CharactersOf(text), u"abXYcd");
  // A document handle of 0 pastes nothing and leaves the text as it was.
  text->PasteDocument(0, true, false);
  EXPECT_EQ(CharactersOf(text), u"abXYcd") << "no document, nothing pasted";
  testing::DisposeDocument(source);
  TextRef other = NewText(u"++");
  other->SetSelection(1, 1, 0);
  // InsertText takes a formatted text rather than an engine document. At other's caret 1 it gives
  // "+" + "abXYcd" + "+", and it must unlock the source afterwards.
  other->InsertText(text, false);
  EXPECT_EQ(CharactersOf(other), u"+abXYcd+");
  EXPECT_EQ(text->GetAccessCount(), 0) << "the source was unlocked";
}

TEST_F(FormattedTextTest, ReplacingWithARangeTakesOnlyThatRange) {
  TextRef source = NewText(u"0123456789");
  TextRef text = NewText(u"old contents");
  // The range runs from start 2 up to, not including, 5: characters 2, 3 and 4 of "0123456789"
  // give "234". The old contents are dropped, and neither text stays locked.
  text->ReplaceWithRange(source, 2, 5);
  EXPECT_EQ(CharactersOf(text), u"234");
  EXPECT_EQ(CharactersOf(source), u"0123456789");
  EXPECT_EQ(source->GetAccessCount(), 0);
  EXPECT_EQ(text->GetAccessCount(), 0);
  text->ReplaceWithRange(TextRef(), 0, 3);
  EXPECT_EQ(CharactersOf(text), u"234") << "nothing without a source";
  // A text may take a range of itself: from "234", 1 to 3 leaves "34".
  text->ReplaceWithRange(text, 1, 3);
  EXPECT_EQ(CharactersOf(text), u"34") << "a range of itself";
}

TEST_F(FormattedTextTest, CopyingContentsAppendsAndWritesTheResultBack) {
  TextRef source = NewText(u"source");
  {
    // Attaches three bytes to the source document. The ref is disposed right after
    // eqSetDocAttachedRef, so finding "abc" in the target later depends on the document keeping
    // its own copy, carried through CopyContents.
    MTextLock lock(source);
    const memory_ref attached = lmAllocateNewRef(TextEngineScope::Memory(), 1, 3, 0, 1);
    {
      richtext::MemoryLock bytes(attached);
      std::copy_n("abc", 3, bytes.As<char>());
    }
    eqSetDocAttachedRef(lock.GetDocument(), attached);
    DisposeMemory(attached);
  }
  TextRef text = NewText(u"target ");
  // With no document files on either side, the source is appended to "target ". The result is
  // written back into the store: the state is open rather than changed, and the handle holds
  // bytes.
  text->CopyContents(source, CArxCountedRef<MDocumentFile>(), CArxCountedRef<MDocumentFile>());
  EXPECT_EQ(CharactersOf(text), u"target source");
  EXPECT_EQ(text->GetState(), MLorim::kStateOpen) << "written back into the store";
  EXPECT_GT(text->GetHandle().GetSize(), 0);
  MTextLock lock(text);
  const memory_ref attached = eqGetDocAttachedRef(lock.GetDocument());
  ASSERT_NE(attached, 0u);
  ASSERT_EQ(GetByteSize(attached), 3);
  richtext::MemoryLock bytes(attached);
  EXPECT_EQ(std::string(bytes.As<char>(), 3), "abc");
}

TEST_F(FormattedTextTest, CopyingATextReplacesTheContentsAndNeverCopiesItself) {
  TextRef source = NewText(u"copied");
  TextRef text = NewText(u"replaced");
  text->CopyFrom(source);
  EXPECT_EQ(CharactersOf(text), u"copied");
  // Copying from itself or from a null ref leaves "copied" unchanged.
  text->CopyFrom(text);
  EXPECT_EQ(CharactersOf(text), u"copied");
  text->CopyFrom(TextRef());
  EXPECT_EQ(CharactersOf(text), u"copied");
  // An unopened source is opened for the copy.
  ASSERT_TRUE(source->Flush());
  ASSERT_TRUE(source->Purge(false));
  TextRef other = NewText(u"x");
  other->CopyFrom(source);
  EXPECT_EQ(CharactersOf(other), u"copied");
}

// ---- Import and export.

TEST_F(FormattedTextTest, TheNativeFormatComesBackAndLeavesNoHandlerBehind) {
  TextRef text = NewText(u"native text");
  // A native export with fields kept must give a set holder with bytes in it.
  CArxCountedRef<MMemoryHolder> exported = text->Export(kNativeKind, kKeepFieldsMode);
  ASSERT_TRUE(exported.IsSet());
  EXPECT_FALSE(HasCatchAllHandler());
  const std::vector<uint8_t> bytes = BytesOf(exported);
  ASSERT_FALSE(bytes.empty());
  TextRef copy = NewText(u"to be replaced");
  // Importing native bytes replaces "to be replaced" entirely. Afterwards no text is recorded as
  // the current import target, and the counter is back at 0.
  copy->Import(bytes.data(), static_cast<int32_t>(bytes.size()), kNativeKind);
  EXPECT_EQ(CharactersOf(copy), u"native text");
  EXPECT_FALSE(HasCatchAllHandler());
  EXPECT_TRUE(CurrentImportText().IsNull());
  EXPECT_EQ(copy->GetAccessCount(), 0);
  // Plain text comes in as it is.
  const std::string plain = "plain";
  // Plain-text import takes the bytes as characters and replaces the contents again.
  copy->Import(plain.data(), static_cast<int32_t>(plain.size()), kPlainTextKind);
  EXPECT_EQ(CharactersOf(copy), u"plain");
}

TEST_F(FormattedTextTest, AnImportOrExportThatFailsStillRemovesTheHandler) {
  TextRef text = NewText(u"x");
  // The import gets 64 bytes that were not produced by any export. Whatever it makes of them, it
  // must leave no catch-all handler, no current import text and no lock.
  const std::vector<uint8_t> damaged(64, 0x37);
  text->Import(damaged.data(), static_cast<int32_t>(damaged.size()), kNativeKind);
  EXPECT_FALSE(HasCatchAllHandler());
  EXPECT_TRUE(CurrentImportText().IsNull());
  EXPECT_EQ(text->GetAccessCount(), 0);
  // Failing allocations inside the engine's export.
  TextRef source = NewText(std::u16string(300, u'e'));
  // Each pass sets up the fault simulator with a different count, 0 through 39, for one export
  // only. Whether the export throws or returns, the handler and the access counter must be back to
  // their resting values.
  for (std::size_t successes = 0; successes < 40; ++successes) {
    SCOPED_TRACE(successes);
    faultsim::ScopedFailAfter failing(successes, faultsim::FailMode::AllLater);
    try {
      (void)source->Export(kNativeKind, kKeepFieldsMode);
    } catch (const std::exception&) {
      // Passed to the caller's frame; what matters is what it left.
    }
    EXPECT_FALSE(HasCatchAllHandler());
    EXPECT_EQ(source->GetAccessCount(), 0);
  }
}

// A read handler for the document key that notes which text the import
// runs into, then reads as the standard one does.
MFormattedText* seenDuringImport = nullptr;
// Captures whatever CurrentImportText names at the moment the engine calls the read handler. It
// then delegates to lmReadHandlerProc with the same arguments, so the import still reads the
// bytes.
int32_t NotingReadHandler(void* doc, int16_t key, memory_ref data, int32_t* element, void* io, int32_t* out) {
  seenDuringImport = CurrentImportText().Get();
  return lmReadHandlerProc(doc, key, data, element, io, out);
}

TEST_F(FormattedTextTest, TheImportFiltersFindTheTextTheyImportInto) {
  TextRef source = NewText(u"found");
  const std::vector<uint8_t> bytes = BytesOf(source->Export(kNativeKind, kKeepFieldsMode));
  // Registered before the import, so the engine calls the noting handler while reading this text's
  // bytes.
  lmSetHandler(TextEngineScope::Globals(), 0, NotingReadHandler, nullptr, nullptr, nullptr);
  TextRef text = NewText();
  // Cleared just before the import, so a match can only come from this import.
  seenDuringImport = nullptr;
  text->Import(bytes.data(), static_cast<int32_t>(bytes.size()), kNativeKind);
  // The handler saw the target text, and once the import returns the current import text is null
  // again.
  EXPECT_EQ(seenDuringImport, text.Get());
  EXPECT_TRUE(CurrentImportText().IsNull());
  EXPECT_EQ(CharactersOf(text), u"found");
}

TEST_F(FormattedTextTest, PlainTextWaitsForItsExporter) {
  TextRef text = NewText(u"words");
  // Here a plain-text export yields a set holder of size 0.
  CArxCountedRef<MMemoryHolder> plain = text->Export(kPlainTextKind, kKeepFieldsMode);
  ASSERT_TRUE(plain.IsSet());
  EXPECT_EQ(plain->GetSize(), 0);
  UnicodeString out("left over");
  // GetPlainText clears the out string rather than leaving its earlier contents.
  text->GetPlainText(out);
  EXPECT_TRUE(out.IsEmpty());
  EXPECT_FALSE(text->SameText(text)) << "texts that cannot be written out are not known to be the same";
  // Against another text or a null ref, SameText also answers false under these conditions.
  EXPECT_FALSE(text->SameText(NewText(u"other")));
  EXPECT_FALSE(text->SameText(TextRef()));
}

TEST_F(FormattedTextTest, TheApplicationTextIsReadAsUtf16) {
  TextRef text = NewText(u"x");
  UnicodeString out("left over");
  // With no application text attached, CopyAppText empties the out string.
  text->CopyAppText(out);
  EXPECT_TRUE(out.IsEmpty()) << "none carried";
  {
    // The block is one byte longer than the UTF-16 name: 12 units × 2 + 1 = 25 bytes, of which
    // only the first 24 are written.
    MTextLock lock(text);
    const std::u16string name = u"npoveqplugin";
    const memory_ref block =
        lmAllocateNewRef(TextEngineScope::Memory(), 1, static_cast<int32_t>(name.size() * 2 + 1), 0, 1);
    {
      richtext::MemoryLock bytes(block);
      std::memcpy(bytes.As<void>(), name.data(), name.size() * 2);
    }
    // The block is hung directly on the document record's app_ref field, which the second
    // CopyAppText call then reads.
    richtext::MemoryLock record(lock.GetDocument());
    record.As<lorim_rec>()->app_ref = block;
  }
  text->CopyAppText(out);
  // Reading 25 bytes as UTF-16 gives 25 / 2 = 12 whole units, exactly the 12-character name.
  EXPECT_EQ(std::u16string(out.Chars(), static_cast<size_t>(out.Length())), u"npoveqplugin")
      << "an odd byte left over is dropped";
}

// ---- Locks, the counter and the ref-con.

TEST_F(FormattedTextTest, LocksHoldTheCounterAndChangeLocksMarkTheText) {
  TextRef text = NewText(u"x");
  ASSERT_TRUE(text->Flush());
  // LockDocument returns the engine document and raises the counter to 1. While the lock is held,
  // Purge refuses and returns false.
  const lm_ref document = text->LockDocument();
  ASSERT_NE(document, 0u);
  EXPECT_EQ(text->GetAccessCount(), 1);
  EXPECT_FALSE(text->Purge(false));
  text->UnlockDocument();
  // The second unlock comes when the counter is already 0, to check it stays clamped there.
  text->UnlockDocument();
  EXPECT_EQ(text->GetAccessCount(), 0) << "never below 0";
  EXPECT_EQ(text->GetState(), MLorim::kStateOpen);
  // MarkTextChanged returns the text it marked and moves it from open to changed without leaving a
  // lock. For a null ref it returns null.
  EXPECT_EQ(MarkTextChanged(text), text.Get());
  EXPECT_EQ(text->GetState(), MLorim::kStateChanged);
  EXPECT_EQ(text->GetAccessCount(), 0);
  EXPECT_EQ(MarkTextChanged(TextRef()), nullptr);
  // A lock on a null ref holds document 0.
  MTextLock none{TextRef()};
  EXPECT_EQ(none.GetDocument(), 0u);
  {
    // A scoped MTextLock gives back the same handle LockDocument did, and it returns its count
    // when the scope ends.
    MTextLock lock(text);
    EXPECT_EQ(lock.GetDocument(), document);
    EXPECT_EQ(text->GetAccessCount(), 1);
  }
  EXPECT_EQ(text->GetAccessCount(), 0);
}

TEST_F(FormattedTextTest, EachDocumentsRefConIsItsText) {
  TextRef text = NewText(u"x");
  MTextLock lock(text);
  // The global ref-con on a text's document maps back to that text, and a ref-con of 0 maps to
  // null.
  EXPECT_EQ(FormattedTextFromRefCon(eqGetGlobalRefCon(lock.GetDocument())), text.Get());
  EXPECT_EQ(FormattedTextFromRefCon(0), nullptr);
  // A document made outside any text has a ref-con that maps to no text.
  const lm_ref foreign = testing::NewDocument(u"");
  EXPECT_EQ(FormattedTextFromRefCon(eqGetGlobalRefCon(foreign)), nullptr);
  // Another owner's ref-con, and the ref-con of a text that is gone, name
  // no text: a change notice to such a document touches nothing.
  int owner = 0;
  // An address of an unrelated int set as the ref-con must also map to null. The lookup therefore
  // cannot be a plain cast of the value.
  eqSetGlobalRefCon(foreign, reinterpret_cast<intptr_t>(&owner));
  EXPECT_EQ(FormattedTextFromRefCon(eqGetGlobalRefCon(foreign)), nullptr);
  intptr_t goneRefCon = 0;
  {
    TextRef gone = NewText(u"y");
    // The temporary lock ends with this statement; only the ref-con value is kept past it.
    goneRefCon = eqGetGlobalRefCon(MTextLock(gone).GetDocument());
    EXPECT_EQ(FormattedTextFromRefCon(goneRefCon), gone.Get());
  }
  // Once the only ref to `gone` has left scope, its old ref-con maps to nothing.
  EXPECT_EQ(FormattedTextFromRefCon(goneRefCon), nullptr);
  testing::DisposeDocument(foreign);
}

TEST_F(FormattedTextTest, MarkingAClosedTextChangedKeepsItLoadable) {
  TextRef text = NewText(u"kept");
  ASSERT_TRUE(text->Flush());
  ASSERT_TRUE(text->Purge(false));
  // MarkChanged on a purged text does not open it, and the state stays stored. The bytes remain in
  // the handle and still read back.
  text->MarkChanged();
  EXPECT_EQ(text->GetState(), MLorim::kStateStored);
  EXPECT_EQ(CharactersOf(text), u"kept");
}

// ---- Selection and undo messages.

TEST_F(FormattedTextTest, SelectionMessagesWorkOnTheDocument) {
  TextRef text = NewText(u"abcdef");
  // Selecting 1 to 4 covers "bcd"; deleting it, with undo prepared first, leaves "a" + "ef".
  text->SetSelection(1, 4, 0);
  int32_t start = -1;
  int32_t end = -1;
  text->GetSelection(start, end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 4);
  EXPECT_TRUE(text->HasRangeSelected());
  text->PrepareUndoDefault();
  text->DeleteSelection();
  EXPECT_EQ(CharactersOf(text), u"aef");
  EXPECT_FALSE(text->HasRangeSelected());
  // SelectAll over the three remaining characters selects 0 to 3, and the raw LM_HASSELECTION
  // message reports 1.
  text->SelectAll(0);
  text->GetSelection(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 3);
  EXPECT_EQ(text->SendMessage(LM_HASSELECTION, 0, 0), 1);
}

// ---- Layout on the fixed-metric face.

class TextLayoutTest : public FormattedTextTest {
 protected:
  // Sets the fixed-metric face on the document before any characters go in, so every later
  // measurement uses that face. The lock is scoped to end before SetText runs.
  TextRef FixedText(const std::u16string& characters) {
    TextRef text = NewText();
    {
      MTextLock lock(text);
      testing::UseFixedFace(lock.GetDocument());
    }
    text->SetText(U(characters));
    return text;
  }
};

TEST_F(TextLayoutTest, HeightsFollowTheWidthUnlessTheLayoutIsFixed) {
  TextRef text = FixedText(u"aaaa bbbb cccc");
  // Width 1000 fits all 14 characters on one line, so this is the height of a single line.
  const int32_t oneLine = text->GetTotalHeight(1000);
  ASSERT_GT(oneLine, 0);
  EXPECT_EQ(text->GetTotalHeight(60), 3 * oneLine) << "three words, one a line";
  EXPECT_EQ(text->GetHeight(60), 3 * oneLine);
  // Laying out at 1000 first records the width that the fixed layout keeps. Asking for 60
  // afterwards still gives one line, until the layout is unfixed again.
  text->GetTotalHeight(1000);
  text->SetFixedLayout(true);
  EXPECT_EQ(text->GetTotalHeight(60), oneLine) << "the width it had";
  text->SetFixedLayout(false);
  EXPECT_EQ(text->GetTotalHeight(60), 3 * oneLine);
}

TEST_F(TextLayoutTest, WidthsAndLinePositions) {
  TextRef text = FixedText(u"abcde");
  EXPECT_EQ(text->GetNaturalWidth(), 52) << "five characters of 10, plus 2";
  TextRef lines = FixedText(u"aaaa bbbb cccc");
  const int32_t oneLine = lines->GetTotalHeight(1000);
  // The text is laid out at 60 before the baseline is asked for.
  lines->GetTotalHeight(60);
  const int32_t baseline = lines->GetFirstBaseline(60);
  EXPECT_GT(baseline, 0);
  EXPECT_LT(baseline, oneLine);
  EXPECT_EQ(lines->GetFirstBaseline(1000), baseline) << "the width does not move the baseline";
  // An empty text has a first baseline of 0.
  EXPECT_EQ(FixedText(u"")->GetFirstBaseline(60), 0);
  // The line holding a point below the first inch.
  const int32_t inch = 96;
  // A point at y 95, just above the inch, is on the first line, whose top is 0.
  EXPECT_EQ(lines->GetCharTopAt(60, inch - 1), 0);
  const int32_t lineAtInch = inch / oneLine;
  EXPECT_EQ(lines->GetCharTopAt(1000, inch), 0) << "one line only: past its end is its top";
  // Ten one-letter words come before 40 x's, so at width 20 the lines reach past y 96. The
  // expected top rounds 96 down to a whole line: with a line height of 20 it would be (96 / 20) ×
  // 20 = 80.
  TextRef tall = FixedText(std::u16string(40, u'x').insert(0, u"a b c d e f g h i j "));
  EXPECT_EQ(tall->GetCharTopAt(20, inch), (inch / oneLine) * oneLine);
  (void)lineAtInch;
}

TEST_F(TextLayoutTest, TheFirstLineWidth) {
  TextRef text = FixedText(u"aaaa bbbb");
  // The first line's width at 1000 must be positive and no wider than the wrap width.
  const int32_t width = text->GetFirstLineWidth(1000);
  EXPECT_GT(width, 0);
  EXPECT_LE(width, 1000);
  // An empty text only has to give a non-negative first-line width.
  EXPECT_EQ(FixedText(u"")->GetFirstLineWidth(1000) >= 0, true);
}

// ---- Field hooks.

struct HookLog {
  // Field-mode values in the order the hook received them.
  std::vector<int32_t> modes;
  int collects = 0;
  // Old-name and new-name pairs, one per rename call.
  std::vector<std::pair<std::string, std::string>> renames;
  // The names the collect hook adds to every list it is given.
  std::vector<std::string> names;
};
// Global because the hook lambdas capture nothing. Each fixture points it at its own log and
// clears it on teardown, and any hook that runs while it is null would dereference null.
HookLog* hookLog = nullptr;

// Hooks that record into hookLog. The picture-embed query returns true for every text.
TextFieldHooks RecordingHooks() {
  TextFieldHooks hooks;
  hooks.setVariableFieldsMode = [](MFormattedText&, int32_t mode) { hookLog->modes.push_back(mode); };
  hooks.collectResourceNames = [](MFormattedText&, MResourceNameList& names) {
    ++hookLog->collects;
    for (const std::string& name : hookLog->names) names.Add(MResourceName(name.c_str()));
  };
  hooks.hasPictureEmbedFields = [](MFormattedText&) { return true; };
  hooks.renameResource = [](MFormattedText&, const MResourceName& a, const MResourceName& b) {
    hookLog->renames.emplace_back(a.SystemText(), b.SystemText());
  };
  return hooks;
}

class TextFieldsTest : public FormattedTextTest {
 protected:
  void SetUp() override {
    hookLog = &log;
    // Keeps the hooks that were in effect, so TearDown can restore them.
    previous = SetTextFieldHooks(RecordingHooks());
  }
  void TearDown() override {
    SetTextFieldHooks(previous);
    hookLog = nullptr;
  }
  HookLog log;
  TextFieldHooks previous;
};

TEST_F(TextFieldsTest, ExportsSetTheFieldsModeWhenAsked) {
  TextRef text = NewText(u"x");
  text->Export(kNativeKind, kKeepFieldsMode);
  // A native export in kKeepFieldsMode calls the mode hook not at all.
  EXPECT_TRUE(log.modes.empty());
  text->Export(kNativeKind, 3);
  text->Export(kEvaluatorKind, kKeepFieldsMode);
  text->Export(kEvaluatorKind, 2);
  // Three exports produce four mode calls, and this exact order is pinned.
  EXPECT_EQ(log.modes, (std::vector<int32_t>{3, 1, 2, 1})) << "the evaluator's export shows values";
  log.modes.clear();
  // CopyContents calls the mode hook exactly once, with 1.
  text->CopyContents(NewText(u"y"), CArxCountedRef<MDocumentFile>(), CArxCountedRef<MDocumentFile>());
  EXPECT_EQ(log.modes, (std::vector<int32_t>{1}));
  EXPECT_TRUE(text->HasPictureEmbedFields());
  text->RenameResource(MResourceName("GR:a"), MResourceName("GR:b"));
  ASSERT_EQ(log.renames.size(), 1u);
  EXPECT_EQ(log.renames[0], (std::pair<std::string, std::string>{"GR:a", "GR:b"}));
  // With default hooks installed, the same text stops reporting picture-embed fields.
  SetTextFieldHooks(TextFieldHooks());
  EXPECT_FALSE(text->HasPictureEmbedFields()) << "without the field library a text has no fields";
}

// ---- Texts in a test document.

class TextDocumentTest : public testing::ExamDocumentTest {
 protected:
  // Removes any hooks a test installed and clears hookLog before the base teardown. The resource
  // test below installs recording hooks without saving the previous ones.
  void TearDown() override {
    SetTextFieldHooks(TextFieldHooks());
    hookLog = nullptr;
    ExamDocumentTest::TearDown();
  }
  TextEngineScope engine;
};

TEST_F(TextDocumentTest, AQuestionTextComesBackFromTheStoreAsItWasFilled) {
  MQuestion* question = NewQuestion();
  TextRef text = Document().NewFormattedText();
  // The document-owned text is given to the question before it is filled. The test then checks the
  // filled contents survive Reopen.
  question->SetQuestionText(text);
  text->SetText(UnicodeString("x = "));
  memory_ref root = 0;
  {
    MTextLock lock(text);
    ASSERT_NE(lock.GetDocument(), 0u);
    // The caret at 4 sits just after "x = ", so the fraction template goes at the end.
    lmSetSelection(lock.GetDocument(), 4, 4, 0, 0);
    eq_object_rec out{};
    eqInsertTemplate(lock.GetDocument(), EQ_FRACTION, &out, 0, 0, 0);
    root = out.subref.subref;
  }
  ASSERT_NE(root, 0u);
  // Marks the text changed, so the edit made through the raw engine call counts as a change to be
  // stored.
  text->MarkChanged();
  const int32_t id = text->GetID();
  const std::u16string written = CharactersOf(text);
  // Our ref is released before Reopen, which rereads the question from the store.
  text.Release();
  Reopen();
  CArxCountedRef<MQuestion> again = testing::FindFirst(Database(), kQuestionClass, &MQuestion::From);
  ASSERT_TRUE(again.IsSet());
  TextRef read = again->GetQuestionText();
  ASSERT_TRUE(read.IsSet());
  EXPECT_EQ(read->GetID(), id);
  EXPECT_EQ(CharactersOf(read), written);
  MTextLock lock(read);
  // Children of the reread document's root, subref 0: exactly one, and it must be the fraction.
  const memory_ref children = eqGetChildSubrefs(lock.GetDocument(), 0);
  ASSERT_NE(children, 0u);
  ASSERT_EQ(GetMemorySize(children), 1);
  memory_ref child = 0;
  GetMemoryRecord(children, 0, &child);
  DisposeMemory(children);
  EXPECT_EQ(eqGetTemplateCode(child), EQ_FRACTION);
}

TEST_F(TextDocumentTest, ATextInMemoryIsStoredAsACopyOfItsContents) {
  MQuestion* question = NewQuestion();
  TextRef memoryText = NewText(u"comment");
  // A text not owned by the document is given to the question. The question must hold a different
  // object with a nonzero id and the same characters, and that id and text must survive Reopen.
  question->SetTextRef2(memoryText);
  TextRef stored = question->GetTextRef2();
  ASSERT_TRUE(stored.IsSet());
  EXPECT_NE(stored.Get(), memoryText.Get());
  EXPECT_NE(stored->GetID(), 0);
  EXPECT_EQ(CharactersOf(stored), u"comment");
  const int32_t id = stored->GetID();
  stored.Release();
  Reopen();
  CArxCountedRef<MQuestion> again = testing::FindFirst(Database(), kQuestionClass, &MQuestion::From);
  TextRef read = again->GetTextRef2();
  ASSERT_TRUE(read.IsSet());
  EXPECT_EQ(read->GetID(), id);
  EXPECT_EQ(CharactersOf(read), u"comment");
}

TEST_F(TextDocumentTest, ANewAnswerSpaceTextHoldsItsCarriageReturns) {
  struct Row {
    int16_t option;
    int32_t sheet;
    size_t returns;
  };
  // Each row gives an option value, a sheet value and the expected count of carriage returns.
  // Option 2 with sheet 3 gives 5, option 3 with sheet 1 gives 2, and options 1 and 0 give none.
  for (const Row& row : {Row{2, 3, 5}, Row{1, 1, 0}, Row{0, 4, 0}, Row{3, 1, 2}}) {
    SCOPED_TRACE(::testing::Message() << row.option << " x " << row.sheet);
    Exam().SetOption1501(row.option);
    MQuestion* question = NewQuestion();
    question->SetSheetValue(row.sheet);
    MFormattedText* made = nullptr;
    ASSERT_TRUE(question->GetField(kQuestionAnswerSpaceField, store::kArxTypePointer, &made));
    ASSERT_NE(made, nullptr);
    // The pointer from GetField is wrapped in held before RemoveReference, the same pattern as the
    // initial-string text above.
    TextRef held(made);
    made->RemoveReference();
    EXPECT_EQ(CharactersOf(held), std::u16string(row.returns, u'\r'));
  }
}

TEST_F(TextDocumentTest, AnAnswerCopiedToAnotherDocumentTakesItsTextsContents) {
  MemoryFile otherFile;
  // A second writable in-memory document with its own exam is the source side of the copy.
  TestDocument other(otherFile, /*writable=*/true);
  ASSERT_TRUE(other.opened);
  other.document->AddObject(new MExam());
  CArxCountedRef<MAnswer> source = other.document->NewAnswer(nullptr);
  source->GetText()->SetText(UnicodeString("answer"));
  TextRef feedback = other.document->NewFormattedText();
  feedback->SetText(UnicodeString("feedback"));
  source->SetSecondText(feedback);
  for (const char* part : {"first", "second", "third"}) {
    TextRef alternative = other.document->NewFormattedText();
    alternative->SetText(UnicodeString(part));
    source->AddPartText(alternative);
  }
  CArxCountedRef<MAnswer> target = Document().NewAnswer(nullptr);
  target->GetText()->SetText(UnicodeString("to be replaced"));
  // Copying across documents must bring the answer text, the second text and the three part texts
  // into the target's database. Part numbers start at 1.
  target->CopyFrom(source, other.document.Get(), &Document());
  EXPECT_EQ(CharactersOf(target->GetText()), u"answer");
  EXPECT_EQ(CharactersOf(target->GetSecondText()), u"feedback");
  ASSERT_EQ(target->GetPartCount(), 3);
  const std::u16string parts[] = {u"first", u"second", u"third"};
  for (int32_t n = 1; n <= 3; ++n) {
    TextRef part = target->GetPartText(n);
    ASSERT_TRUE(part.IsSet());
    EXPECT_EQ(part->GetDatabase(), Document().GetDatabase()) << n;
    EXPECT_EQ(CharactersOf(part), parts[n - 1]) << n;
  }
  source.Release();
  feedback.Release();
}

TEST_F(TextDocumentTest, ClearingAndCopyingCarryTheUsesOfTheResourcesTheFieldsName) {
  HookLog log;
  hookLog = &log;
  // Recording hooks installed here are removed by TextDocumentTest::TearDown.
  SetTextFieldHooks(RecordingHooks());
  MemoryFile otherFile;
  TestDocument other(otherFile, /*writable=*/true);
  ASSERT_TRUE(other.opened);
  other.document->AddObject(new MExam());
  CArxCountedRef<MResourceManager> sourceManager = other.document->GetResourceManager();
  ASSERT_TRUE(sourceManager.IsSet());
  CArxCountedRef<MStringResource> resource = sourceManager->NewStringResource(UnicodeString("Topic"));
  ASSERT_TRUE(resource.IsSet());
  // The collect hook reports this resource's name for any text, so CopyContents sees the source
  // text as naming it.
  log.names.push_back(resource->GetName().SystemText());
  TextRef source = other.document->NewFormattedText();
  source->SetText(UnicodeString("with a field"));
  TextRef target = Document().NewFormattedText();
  // With both document files given, CopyContents brings the named resource into the target's
  // manager. The copied resource then counts one use, and Clear gives it back.
  target->CopyContents(source, CArxCountedRef<MDocumentFile>(other.document.Get()),
                       CArxCountedRef<MDocumentFile>(&Document()));
  CArxCountedRef<MResourceManager> targetManager = Document().GetResourceManager();
  ASSERT_TRUE(targetManager.IsSet());
  CArxCountedRef<MStringResource> copied = targetManager->FindString(MResourceName(log.names[0].c_str()));
  ASSERT_TRUE(copied.IsSet()) << "the resource came along";
  EXPECT_EQ(copied->GetUseCount(), 1);
  target->Clear();
  EXPECT_EQ(copied->GetUseCount(), 0) << "clearing gives the use back";
  resource.Release();
  sourceManager.Release();
  targetManager.Release();
  copied.Release();
}

}  // namespace
}  // namespace npoveq::model
