// The import filter framework: plain text in chunks with line ends and
// byte-order marks, the input services (replay, recording, SkipPast), the
// output services (collapsing, growing, links, paragraph formats), the
// driver into empty and filled documents, and hostile sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "richtext/objects/LorimImportFilter.h"
#include "richtext/windows/LorimSelection.h"
#include "support/FormatFixture.h"
#include "win32/Windows.h"

namespace npoveq::richtext::objects::testing {
namespace {

// The raw bytes of a narrow string, one per character.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The byte-order mark, then each unit in the chosen order. For example, u"h" gives FF FE 68 00
// little-endian and FE FF 00 68 big-endian.
std::vector<uint8_t> Utf16(const std::u16string& text, bool bigEndian) {
  std::vector<uint8_t> out;
  out.push_back(bigEndian ? 0xFE : 0xFF);
  out.push_back(bigEndian ? 0xFF : 0xFE);
  for (char16_t c : text) {
    uint8_t low = static_cast<uint8_t>(c & 0xFF);
    uint8_t high = static_cast<uint8_t>(c >> 8);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
  }
  return out;
}

/// A filter whose chunks are written by the test.
class ScriptFilter : public LorimImportFilter {
 public:
  // Extra features are ORed into those the base class set. Passing 0 or another flag drops
  // LM_FILTER_BUFFERED_INPUT but keeps the base features.
  explicit ScriptFilter(uint32_t extraFeatures = LM_FILTER_BUFFERED_INPUT) { features |= extraFeatures; }
  // Without a script the chunk answers 0. The scripts answer 0 when they are done and 1 when a
  // full output should be followed by another chunk.
  int32_t TranslateNextChunk() override { return script ? script(*this) : 0; }
  // Each font change's set value is kept; an unknown font is expected to give {2}.
  void OnFontChange(font_info*, int32_t set, int16_t) override { fontChanges.push_back(set); }
  std::function<int32_t(ScriptFilter&)> script;
  std::vector<int32_t> fontChanges;
};

// Global, so the progress test clears it before installing RecordWait.
std::vector<std::array<intptr_t, 3>> waits;
void RecordWait(void*, void* verb, void* done, void* total) {
  waits.push_back({reinterpret_cast<intptr_t>(verb), reinterpret_cast<intptr_t>(done),
                   reinterpret_cast<intptr_t>(total)});
}

/// A read proc over a memory block that fails with 5 from a given
/// position on.
int32_t failingFrom = 0;
// Verb 0 is a read. Once the position reaches failingFrom it answers 5; every other verb and
// earlier position goes to the memory read. With failingFrom 4096, the first 4096-byte chunk
// arrives and the second read fails.
int32_t FailingRead(void* data, int16_t verb, int32_t* position, int32_t* size, intptr_t file) {
  if (verb == 0 && *position >= failingFrom) {
    return 5;
  }
  return lmScrapMemoryRead(data, verb, position, size, file);
}

class ImportFilterTest : public FormatFixture {
 protected:
  /// Imports the bytes as plain text into target; the result.
  int32_t ImportText(lm_ref target, const std::vector<uint8_t>& bytes, LorimImportFilter* filter = nullptr,
                     int16_t selectAtStart = 1, lm_io_proc proc = nullptr) {
    // Without a filter of its own the call uses a plain LorimImportFilter, which treats the source
    // as text.
    LorimImportFilter plain;
    LorimImportFilter& f = filter ? *filter : plain;
    memory_ref block = BlockOf(&memory, bytes);
    // The fifth argument is the start offset in the source, as the past-the-end test shows.
    // ImportFile runs only if opening succeeded, so the result is the first failure.
    int32_t result = f.OpenSource(globals.get(), 0, block, proc, 0, -1);
    if (result == 0) {
      result = f.ImportFile(target, -1, LM_IMPORT_EVERYTHING, selectAtStart, 0);
    }
    // The error log is copied before the source block is freed. It is empty when the filter kept
    // no log.
    lastErrors = f.ErrorLog() ? Records<lm_error_entry>(f.ErrorLog()) : std::vector<lm_error_entry>{};
    DisposeMemory(block);
    return result;
  }
  /// Runs a script filter over the source into a new document; its text.
  std::u16string RunScript(ScriptFilter& filter, const std::vector<uint8_t>& bytes, lm_ref* out = nullptr) {
    lm_ref target = NewDoc();
    memory_ref block = BlockOf(&memory, bytes);
    // input_size is set before OpenSource so the chunk size applies from the first read. The input
    // tests use 8 and 4 to force refills.
    filter.input_size = inputSize;
    EXPECT_EQ(filter.OpenSource(globals.get(), 0, block, nullptr, 0, -1), 0);
    EXPECT_EQ(filter.ImportFile(target, -1, LM_IMPORT_EVERYTHING, 0, 0), 0);
    DisposeMemory(block);
    if (out) {
      *out = target;
    }
    return Text(target);
  }
  std::pair<int32_t, int32_t> Selection(lm_ref target) {
    int32_t begin = -1;
    int32_t end = -1;
    lmGetSelection(target, &begin, &end);
    return {begin, end};
  }

  // The default chunk size, 4096 bytes, matches the chunk boundaries the plain-text tests are
  // built around.
  int32_t inputSize = 4096;
  std::vector<lm_error_entry> lastErrors;
};

// ---------------------------------------------------------------------------
// Plain text

struct TextCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::u16string text;
  std::vector<int32_t> unmapped;  ///< where characters without an equivalent stand
};

TEST_F(ImportFilterTest, PlainTextTurnsLineEndsIntoReturnsAndReadsMarksAsUtf16) {
  const std::vector<TextCase> cases = {
      {"empty", {}, u"", {}},
      {"LF becomes CR", Bytes("a\nb\n"), u"a\rb\r", {}},
      {"CR LF becomes one CR", Bytes("a\r\nb\r\n\r\n"), u"a\rb\r\r", {}},
      {"CR alone stays, LF CR is two", Bytes("a\rb\n\rc"), u"a\rb\r\rc", {}},
      {"LF LF is two", Bytes("\n\n"), u"\r\r", {}},
      {"FF FE is UTF-16LE without the mark", Utf16(u"h\u00e9\u20ac\n", false), u"h\u00e9\u20ac\r", {}},
      {"FE FF is UTF-16BE without the mark", Utf16(u"h\u00e9\u20ac\r\n", true), u"h\u00e9\u20ac\r", {}},
      {"an odd last byte of UTF-16 is dropped",
       [] {
         std::vector<uint8_t> b = Utf16(u"ab", false);
         b.push_back('c');
         return b;
       }(),
       u"ab",
       {}},
      {"other first bytes are Windows-1252", {'A', 0xE9, 0x80, 0x93, 0xFF}, u"A\u00e9\u20ac\u201c\u00ff", {}},
      {"a mark alone is nothing", {0xFF, 0xFE}, u"", {}},
      {"the five holes have no equivalent",
       {'x', 0x81, 0x8D, 0x8F, 0x90, 0x9D, 'y'},
       u"x_____y",
       {1, 2, 3, 4, 5}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    lm_ref target = NewDoc();
    EXPECT_EQ(ImportText(target, c.bytes), 0);
    EXPECT_EQ(Text(target), c.text);
    std::vector<int32_t> unmapped;
    for (const lm_error_entry& entry : lastErrors) {
      // Only no-equivalent entries count. For the five undefined Windows-1252 bytes after 'x', the
      // offsets are 1 to 5, each shown as '_'.
      if (entry.code == LM_ERROR_NO_EQUIVALENT) unmapped.push_back(entry.value2);
    }
    EXPECT_EQ(unmapped, c.unmapped);
  }
}

TEST_F(ImportFilterTest, LineEndsAndMarksAcrossFourKilobyteChunks) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::u16string text;
  };
  // 4095 bytes put the next byte last in the first 4096-byte chunk. For example, run + "\r\n"
  // leaves '\r' at 4095 and '\n' at 4096, so a CR LF split across chunks must still give one CR.
  const std::string run(4095, 'a');
  const std::u16string wide(4095, u'a');
  const std::vector<Case> cases = {
      {"CR LF split by the chunk", Bytes(run + "\r\nb"), wide + u"\rb"},
      {"a chunk of only the LF is not the last", Bytes(run + "\r\n"), wide + u"\r"},
      {"LF at a chunk's start after a letter", Bytes(run + "x\ny"), wide + u"x\ry"},
      {"FF FE at the second chunk's start stays bytes",
       Bytes(run + "x\xFF\xFE"
                   "b"),
       wide + u"x\u00ff\u00feb"},
      {"many chunks", Bytes(std::string(3 * 4096 + 7, 'z')), std::u16string(3 * 4096 + 7, u'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lm_ref target = NewDoc();
    EXPECT_EQ(ImportText(target, c.bytes), 0);
    EXPECT_EQ(Text(target), c.text);
  }
}

// ---------------------------------------------------------------------------
// The driver

TEST_F(ImportFilterTest, AnEmptyTargetIsFilledAndAFilledOneTakesTheImportAtItsSelection) {
  struct Case {
    const char* name;
    std::u16string before;
    int32_t caret;
    int16_t selectAtStart;
    std::u16string after;
    std::pair<int32_t, int32_t> selection;
  };
  // "new\n" imports as "new\r", four characters. Select at start leaves the caret at 0, otherwise
  // at 4. In a filled document it goes in at the caret: "old" + "new\r" + " text".
  const std::vector<Case> cases = {
      {"empty, select at start", u"", 0, 1, u"new\r", {0, 0}},
      {"empty, caret after", u"", 0, 0, u"new\r", {4, 4}},
      {"filled, at the caret", u"old text", 3, 1, u"oldnew\r text", {-1, -1}},
      {"filled, at the end", u"old", 3, 1, u"oldnew\r", {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lm_ref target = NewDoc();
    if (!c.before.empty()) {
      lmInsertText(target, reinterpret_cast<const uint16_t*>(c.before.c_str()),
                   static_cast<int32_t>(c.before.size()), nullptr, nullptr, nullptr, 0);
      lmSetSelection(target, c.caret, c.caret, 0, 0);
    }
    EXPECT_EQ(ImportText(target, Bytes("new\n"), nullptr, c.selectAtStart), 0);
    EXPECT_EQ(Text(target), c.after);
    if (c.selection.first >= 0) {
      EXPECT_EQ(Selection(target), c.selection);
    }
    // After each import the target's import state must be reset to none in progress.
    Locked read(target);
    EXPECT_EQ(read->import_base, 0u) << "the import ended";
    EXPECT_EQ(read->import_in_progress, 0);
  }
}

TEST_F(ImportFilterTest, HostileSourcesImportWhatTheyCanAndLeaveMemoryClean) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t failFrom;  ///< the read proc fails from here (-1: never)
    int32_t result;
    size_t textSize;
  };
  // A fixed formula rather than random numbers, so every run feeds the same bytes.
  std::vector<uint8_t> noise(9000);
  for (size_t i = 0; i < noise.size(); ++i) {
    noise[i] = static_cast<uint8_t>((i * 7919u + 13u) >> 3);
  }
  const std::vector<Case> cases = {
      {"every byte value", noise, -1, 0, 0},
      {"a read error in the second chunk keeps the first", Bytes(std::string(6000, 'q')), 4096, 5, 4096},
      {"a read error at once", Bytes("abc"), 0, 5, 0},
      {"truncated UTF-16", {0xFE, 0xFF, 0x00}, -1, 0, 0},
      {"zero bytes only", std::vector<uint8_t>(5000, 0), -1, 0, 5000},
  };
  {
    // What the engine makes once, on its first import, stays.
    lm_ref warm = NewDoc();
    // The 0x81 byte has no equivalent, so this import also logs an error once before any
    // measuring.
    ImportText(warm, Bytes("warm\x81"));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t before = memory.total;
    {
      // Made with lmNew so the document can be disposed inside the measured scope before the
      // totals are compared.
      lm_ref target = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
      // -1 means never: INT32_MAX is a position no read reaches.
      failingFrom = c.failFrom < 0 ? INT32_MAX : c.failFrom;
      EXPECT_EQ(ImportText(target, c.bytes, nullptr, 1, FailingRead), c.result);
      // A textSize of 0 means the size is not checked. Only the error case and the zero-byte case
      // pin one down: zero bytes are kept, 5000 of them.
      if (c.textSize) {
        EXPECT_EQ(lmTextSize(target), static_cast<int32_t>(c.textSize));
      }
      lmDispose(target);
    }
    EXPECT_EQ(memory.total, before) << "everything the import made is gone with the document";
  }
}

TEST_F(ImportFilterTest, AStartPastTheEndImportsNothing) {
  lm_ref target = NewDoc();
  memory_ref block = BlockOf(&memory, Bytes("abc"));
  LorimImportFilter filter;
  // Start offset 10 lies past the three-byte source. Both calls succeed and the target stays
  // empty.
  EXPECT_EQ(filter.OpenSource(globals.get(), 0, block, nullptr, 10, -1), 0);
  EXPECT_EQ(filter.ImportFile(target, -1, LM_IMPORT_EVERYTHING, 1, 0), 0);
  EXPECT_EQ(Text(target), u"");
  DisposeMemory(block);
}

// ---------------------------------------------------------------------------
// Input services

TEST_F(ImportFilterTest, SkipPastFindsTheTerminatorOrPutsTheInputBackAcrossARefill) {
  struct Case {
    const char* name;
    std::u16string terminator;
    std::u16string alternative;
    std::u16string blocker;
    int16_t exactCase;
    int16_t result;
    std::u16string rest;  ///< what GetNextChar returns afterwards
  };
  const std::string source = "ab<!-- Note -->cd END ef";
  // When found, the input resumes after the terminator. For example, "note" without exact case
  // matches "Note", leaving " -->cd END ef". A miss answers -1 and puts all the input back. The
  // "alternative first" case matches "<!" before "END"; in the "blocker stops the alternative"
  // case, "Note" comes before "cd", so only "END" ends the scan.
  const std::vector<Case> cases = {
      {"found", u"-->", u"", u"", 1, 0, u"cd END ef"},
      {"not found leaves the input", u"zzz", u"", u"", 1, -1, u"ab<!-- Note -->cd END ef"},
      {"case ignored", u"note", u"", u"", 0, 0, u" -->cd END ef"},
      {"case kept", u"note", u"", u"", 1, -1, u"ab<!-- Note -->cd END ef"},
      {"alternative first", u"END", u"<!", u"", 1, 0, u"-- Note -->cd END ef"},
      {"blocker stops the alternative", u"END", u"cd", u"Note", 1, 0, u" ef"},
      {"empty terminator", u"", u"", u"", 1, -1, u"ab<!-- Note -->cd END ef"},
  };
  // A chunk of 8 splits the 24-byte source three times, so matches and put-backs must cross
  // refills.
  for (int32_t size : {4096, 8}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " input " + std::to_string(size));
      ScriptFilter filter;
      std::u16string rest;
      int16_t result = 99;
      filter.script = [&](ScriptFilter& f) {
        // Copies, because SkipPast takes non-const pointers.
        std::u16string t = c.terminator, a = c.alternative, b = c.blocker;
        result = f.SkipPast(reinterpret_cast<uint16_t*>(t.data()), reinterpret_cast<uint16_t*>(a.data()),
                            reinterpret_cast<uint16_t*>(b.data()), c.exactCase);
        uint16_t ch;
        // GetNextChar answers 0 while there is input, so this drains whatever SkipPast left.
        while (f.GetNextChar(&ch) == 0) {
          rest.push_back(static_cast<char16_t>(ch));
        }
        return 0;
      };
      inputSize = size;
      RunScript(filter, Bytes(source));
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(rest, c.rest);
    }
  }
}

TEST_F(ImportFilterTest, RecordedInputIsReplayedBeforeTheBufferAndAFailedSkipCutsTheRecording) {
  ScriptFilter filter;
  std::u16string seen;
  filter.script = [&](ScriptFilter& f) {
    uint16_t ch;
    // With 4-byte chunks, the three recorded characters "abc" fit in the first chunk; the failed
    // scan then reads through every refill.
    f.StartRecording();
    for (int i = 0; i < 3; ++i) {
      f.GetNextChar(&ch);
    }
    uint16_t none[] = {u'#', 0};
    EXPECT_EQ(f.SkipPast(none, nullptr, nullptr, 1), -1);
    EXPECT_EQ(GetMemorySize(f.record_ref), 3) << "the failed scan's characters are not kept";
    // Replaying the recording gives "abc" back. Because the failed skip restored the input, the
    // rest is "defghij", and seen becomes "abcdefghij".
    f.ReplayInput(0);
    EXPECT_EQ(f.record_ref, 0u) << "replaying the recording stops it";
    EXPECT_EQ(f.PeekChar(), u'a');
    while (f.GetNextChar(&ch) == 0) {
      seen.push_back(static_cast<char16_t>(ch));
    }
    memory_ref given = UnitsBlock(&memory, u"XY");
    // A given block is replayed once the buffer is empty. After "XY" the input ends with -1, and
    // prev_in keeps the last unit.
    f.ReplayInput(given);
    f.GetNextChar(&ch);
    seen.push_back(static_cast<char16_t>(ch));
    f.GetNextChar(&ch);
    seen.push_back(static_cast<char16_t>(ch));
    EXPECT_EQ(f.GetNextChar(&ch), -1);
    EXPECT_EQ(f.prev_in, u'Y');
    // A terminator that is the replay's last unit is found there.
    f.ReplayInput(UnitsBlock(&memory, u"p>"));
    uint16_t close[] = {u'>', 0};
    EXPECT_EQ(f.SkipPast(close, nullptr, nullptr, 1), 0);
    EXPECT_EQ(f.GetNextChar(&ch), -1);
    return 0;
  };
  inputSize = 4;
  RunScript(filter, Bytes("abcdefghij"));
  EXPECT_EQ(seen, u"abcdefghijXY");
}

// ---------------------------------------------------------------------------
// Output services

TEST_F(ImportFilterTest, OutputCollapsesSpacesGrowsOrEndsTheChunkWhenFull) {
  struct Case {
    const char* name;
    uint32_t features;
    std::u16string output;
    std::u16string text;
    int32_t fullAt;  ///< the index whose OutputChar answers 1 (-1: none)
  };
  // 5000 units are more than the 4096 the "full ends the chunk" case shows fitting in one output.
  const std::u16string many(5000, u'm');
  const std::vector<Case> cases = {
      {"spaces collapse, leading dropped", LM_FILTER_COLLAPSE_SPACES, u"  a   b\r  c ", u"a b\rc ", -1},
      {"spaces kept", 0, u"  a  b", u"  a  b", -1},
      {"zero is a space", 0, std::u16string(u"a\0b", 3), u"a b", -1},
      {"growing", LM_FILTER_GROWING_OUTPUT, many, many, -1},
      {"full ends the chunk", 0, many, many, 4095},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptFilter filter(c.features);
    // Only the first full index is kept. For 5000 units without growing, the call for index 4095,
    // the 4096th unit, answers 1.
    int32_t fullAt = -1;
    size_t next = 0;
    filter.script = [&](ScriptFilter& f) {
      while (next < c.output.size()) {
        if (f.OutputChar(c.output[next++]) == 1) {
          if (fullAt < 0) {
            fullAt = static_cast<int32_t>(next - 1);
          }
          // next is not reset, so the following chunk goes on where this one stopped and the text
          // arrives whole.
          return 1;  // flushed, then the next chunk goes on
        }
      }
      return 0;
    };
    // The source is empty; the script alone writes the text.
    EXPECT_EQ(RunScript(filter, {}), c.text);
    EXPECT_EQ(fullAt, c.fullAt);
  }
}

TEST_F(ImportFilterTest, LinksWithAnEmptyRangeCoverTheTextFlushedWithThem) {
  ScriptFilter filter;
  filter.script = [&](ScriptFilter& f) {
    const uint16_t first[] = {u'a', u'b', u'c', 0};
    f.OutputString(first);
    f.FlushText();
    const uint16_t linked[] = {u'l', u'i', u'n', u'k', 0};
    f.OutputString(linked);
    f.translator.source_present = 1;
    // A source with the empty range 0..0 takes the text flushed with it. "abc" was flushed
    // earlier, so it covers "link": 3 to 7.
    f.translator.source_link.start = f.translator.source_link.end = 0;
    f.translator.target_present = 1;
    f.translator.target_link.start = 1;
    f.translator.target_link.end = 2;  // a range of its own stays
    // 3 flushed plus 4 pending units.
    EXPECT_EQ(f.OutputOffset(), 7);
    return 0;
  };
  lm_ref target = 0;
  EXPECT_EQ(RunScript(filter, {}, &target), u"abclink");
  Locked read(target);
  std::vector<lm_hyperlink> sources = Records<lm_hyperlink>(read->source_links);
  std::vector<lm_hyperlink> targets = Records<lm_hyperlink>(read->target_links);
  ASSERT_FALSE(sources.empty());
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(sources[0].start, 3);
  EXPECT_EQ(sources[0].end, 7);
  EXPECT_EQ(targets[0].start, 1);
  EXPECT_EQ(targets[0].end, 2);
  // The import hands out link IDs in turn, so the next ID is one past the source just made.
  EXPECT_EQ(filter.next_source_id, sources[0].id + 1);
}

TEST_F(ImportFilterTest, ParagraphFormatsStartAtTheEndOfTheImportedTextAfterAReturn) {
  // The feature passed here is LM_FILTER_NO_PAR_FORMAT.
  ScriptFilter filter(LM_FILTER_NO_PAR_FORMAT);
  filter.script = [&](ScriptFilter& f) {
    par_info centred = globals->default_par;
    centred.justification = 1;
    centred.table_columns = 3;  // no table ID: not a table
    const uint16_t one[] = {u'o', u'n', u'e', 0};
    f.OutputString(one);
    f.FlushText();
    // "one" has no return yet, so applying the format appends one. last_out is 13, the return's
    // code, and table_columns is cleared because there is no table ID.
    f.ApplyParFormat(&centred, -1, 0);  // a return ends "one"
    EXPECT_EQ(centred.table_columns, 0);
    EXPECT_EQ(f.last_out, 13);
    par_info right = globals->default_par;
    right.justification = 2;
    const uint16_t two[] = {u't', u'w', u'o', u'\r', 0};
    f.OutputString(two);
    f.FlushText();
    // "two\r" already ends in a return, so nothing is added.
    f.ApplyParFormat(&right, -1, 0);  // ends in a return already
    const uint16_t three[] = {u't', u'h', u'r', u'e', u'e', 0};
    f.OutputString(three);
    return 0;
  };
  lm_ref target = 0;
  EXPECT_EQ(RunScript(filter, {}, &target), u"one\rtwo\rthree");
  Locked read(target);
  std::vector<style_run> runs = Records<style_run>(read->par_runs);
  std::vector<par_info> pars = Records<par_info>(read->par_list);
  ASSERT_GE(runs.size(), 4u);
  // The worked offsets: default from 0, centred from 4 after "one\r", right from 8 after "two\r".
  EXPECT_EQ(runs[0].offset, 0);
  EXPECT_EQ(pars.at(runs[0].index).justification, 0);
  EXPECT_EQ(runs[1].offset, 4);
  EXPECT_EQ(pars.at(runs[1].index).justification, 1);
  EXPECT_EQ(pars.at(runs[1].index).table_columns, 0);
  EXPECT_EQ(runs[2].offset, 8);
  EXPECT_EQ(pars.at(runs[2].index).justification, 2);
}

TEST_F(ImportFilterTest, TheFirstFlushCarriesStyleAndFontAndUnknownFontsAreAnnounced) {
  ScriptFilter filter(0);
  filter.script = [&](ScriptFilter& f) {
    // The point size is shifted left 16, so 30 << 16 stands for 30 points.
    f.translator.style.point_size = 30 << 16;
    f.translator.font = richtext::testing::CountedFont(u"Nowhere Sans");
    const uint16_t text[] = {u'b', u'i', u'g', 0};
    f.OutputString(text);
    return 0;
  };
  lm_ref target = 0;
  EXPECT_EQ(RunScript(filter, {}, &target), u"big");
  // The font is not known, so the filter announces it once with set value 2.
  EXPECT_EQ(filter.fontChanges, std::vector<int32_t>{2});
  Locked read(target);
  style_walk walk{};
  // The walk is prepared at offset 1 to read the style the first flush carried. The later call
  // with nullptr ends the walk.
  lmPrepareStyleWalk(read.rec, 1, &walk, 0);
  EXPECT_EQ(walk.cur_style->point_size, 30 << 16);
  // The name is length-prefixed: name[0] holds the count of units that follow.
  std::vector<uint16_t> name(walk.cur_font->name + 1, walk.cur_font->name + 1 + walk.cur_font->name[0]);
  lmPrepareStyleWalk(read.rec, 0, nullptr, 0);
  EXPECT_EQ(std::u16string(name.begin(), name.end()), u"Nowhere Sans");
}

TEST_F(ImportFilterTest, ErrorsAreLoggedOnceWhenAskedAndProgressReachesTheWaitHook) {
  ScriptFilter filter;
  filter.script = [&](ScriptFilter& f) {
    const uint16_t face[] = {u'F', u'a', u'c', u'e', 0};
    // A last argument of 1 logs an entry only once, so the second identical call adds nothing. The
    // call with 0 logs anyway, giving 2 entries.
    f.LogError(LM_ERROR_MISSING_FACE, 0, 0, face, 1);
    f.LogError(LM_ERROR_MISSING_FACE, 0, 0, face, 1);
    f.LogError(LM_ERROR_MISSING_FACE, 0, 0, face, 0);
    return 0;
  };
  RunScript(filter, Bytes("abc"));
  EXPECT_EQ(GetMemorySize(filter.ErrorLog()), 2);

  // Progress: verb 4 with the bytes done and the source's end.
  waits.clear();
  lm_ref target = NewDoc();
  {
    Locked hooks(target);
    hooks->hooks.slot[LM_HOOK_WAIT] = reinterpret_cast<lm_proc>(RecordWait);
  }
  EXPECT_EQ(ImportText(target, Bytes(std::string(5000, 'w'))), 0);
  ASSERT_FALSE(waits.empty());
  // The first wait comes after the first 4096-byte chunk. The last reports 4999 of the source's
  // 5000 bytes.
  EXPECT_EQ(waits.front(), (std::array<intptr_t, 3>{4, 4096, 5000}));
  EXPECT_EQ(waits.back(), (std::array<intptr_t, 3>{4, 4999, 5000}));
  for (const auto& wait : waits) {
    EXPECT_EQ(wait[0], 4);
    EXPECT_LE(wait[1], 5000);
  }
}

TEST_F(ImportFilterTest, PictureDataBecomesAnAddressAMetafileOrStaysItself) {
  LorimImportFilter filter;
  // PICT data: its locked address.
  memory_ref pict = BlockOf(&memory, {1, 2, 3});
  // The filter locks the block to give its address, and the test's UseMemory locks it again. Hence
  // the two UnuseMemory calls before disposing.
  EXPECT_EQ(filter.ConvertPictureData(pict, 8), reinterpret_cast<intptr_t>(UseMemory(pict)));
  UnuseMemory(pict);
  UnuseMemory(pict);
  DisposeMemory(pict);
  // Metafile bits: a metafile in their place.
  HDC dc = CreateMetaFileW(nullptr);
  ASSERT_NE(dc, nullptr);
  Rectangle(dc, 0, 0, 20, 10);
  HMETAFILE made = CloseMetaFile(dc);
  // With a size of 0, GetMetaFileBitsEx answers the size the bits need.
  std::vector<uint8_t> bits(GetMetaFileBitsEx(made, 0, nullptr));
  ASSERT_FALSE(bits.empty());
  GetMetaFileBitsEx(made, static_cast<UINT>(bits.size()), bits.data());
  DeleteMetaFile(made);
  int32_t before = memory.total;
  memory_ref data = BlockOf(&memory, bits);
  auto metafile = reinterpret_cast<HMETAFILE>(filter.ConvertPictureData(data, 9));
  // Kind 9 with real metafile bits returns a metafile handle and frees the block, so the total is
  // back where it was before the block was made.
  EXPECT_EQ(memory.total, before) << "the bits were freed";
  std::vector<uint8_t> again(GetMetaFileBitsEx(metafile, 0, nullptr));
  GetMetaFileBitsEx(metafile, static_cast<UINT>(again.size()), again.data());
  EXPECT_EQ(again, bits);
  DeleteMetaFile(metafile);
  // Bits that are no metafile, and any other kind: the data itself.
  for (int32_t kind : {9, 0, 12}) {
    memory_ref other = BlockOf(&memory, {9, 9});
    // Kind 9 with bits that are no metafile, and kinds 0 and 12, all return the block's ref
    // unchanged.
    EXPECT_EQ(filter.ConvertPictureData(other, kind), static_cast<intptr_t>(other)) << kind;
    DisposeMemory(other);
  }
}

TEST_F(ImportFilterTest, CacheFileModeLeavesByteTextInTheSource) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool leftInSource;
    std::u16string text;
  };
  std::string lines;
  for (int i = 0; i < 1200; ++i) {
    lines += "line " + std::to_string(i) + "\xE9\r\n";
  }
  std::u16string wideLines;
  // Each byte becomes one character of the same value. 0xE9 is é in Windows-1252 too, so the
  // expected text is the bytes themselves, CR LF included.
  for (char c : lines) {
    wideLines.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
  }
  const std::vector<Case> cases = {
      // Line ends stay as they are: each character is a byte of the file.
      {"byte text", Bytes(lines), true, wideLines},
      {"UTF-16 is imported into memory", Utf16(u"ab\n", false), false, u"ab\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lm_ref target = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    memory_ref block = BlockOf(&memory, c.bytes);
    LorimImportFilter filter;
    ASSERT_EQ(filter.OpenSource(globals.get(), 0, block, nullptr, 0, -1), 0);
    // With LM_IMPORT_CACHE_FILE, byte text stays in the source: no text block holds characters,
    // and the cache file ref is the source block. UTF-16 is still converted into memory.
    EXPECT_EQ(filter.ImportFile(target, -1, LM_IMPORT_EVERYTHING | LM_IMPORT_CACHE_FILE, 1, 0), 0);
    {
      Locked read(target);
      bool anyLoaded = false;
      for (const text_block& b : Records<text_block>(read->text_blocks)) {
        anyLoaded = anyLoaded || b.text != 0;
      }
      EXPECT_EQ(!anyLoaded, c.leftInSource);
      EXPECT_EQ(lmGetCacheFileRef(target) == static_cast<int32_t>(block), c.leftInSource);
    }
    // Reading the text brings it back from the source, mapped.
    std::u16string text;
    int32_t size = lmTextSize(target);
    for (int32_t at = 0; at < size;) {
      memory_ref ref = 0;
      int32_t available = 0;
      // Each call gives a run of characters from the offset and a ref to release. The loop
      // advances by the run's length until the whole text is read.
      uint16_t* chars = lmExamineText(target, at, &ref, &available);
      ASSERT_NE(chars, nullptr);
      ASSERT_GT(available, 0);
      text.append(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(available));
      UnuseMemory(ref);
      at += available;
    }
    EXPECT_EQ(text, c.text);
    lmDispose(target);  // before the source it reads from
    DisposeMemory(block);
  }
}

TEST_F(ImportFilterTest, PageInformationAndLinkStylesReachTheTarget) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool infoTaken;
    bool areaSet;
  };
  const rectangle page{0, 0, 800, 600};
  const rectangle margins{10, 20, 30, 40};
  for (const Case& c : std::vector<Case>{
           {"page information", LM_IMPORT_EVERYTHING, true, false},
           {"and the page area", LM_IMPORT_EVERYTHING | LM_IMPORT_SET_PAGE_AREA, true, true},
           {"not asked", LM_IMPORT_TEXT, false, false},
       }) {
    SCOPED_TRACE(c.name);
    ScriptFilter filter;
    filter.script = [&](ScriptFilter& f) {
      // rectangle is top, left, bottom, right. The page is 800 high and 600 wide; the margins are
      // top 10, left 20, bottom 30, right 40.
      f.translator.info.rects_b[0] = page;
      f.translator.info.rects_b[1] = margins;
      f.translator.info_changed = 1;
      const uint16_t text[] = {u'p', 0};
      f.OutputString(text);
      return 0;
    };
    lm_ref target = NewDoc();
    rectangle areaBefore{};
    lmAreaBounds(target, &areaBefore, nullptr);
    memory_ref block = BlockOf(&memory, {});
    ASSERT_EQ(filter.OpenSource(globals.get(), 0, block, nullptr, 0, -1), 0);
    EXPECT_EQ(filter.ImportFile(target, -1, c.flags, 0, 0), 0);
    DisposeMemory(block);
    doc_info info;
    lmGetDocInfo(target, &info);
    EXPECT_EQ(info.rects_b[0].bottom == 800 && info.rects_b[1].right == 40, c.infoTaken);
    rectangle area{};
    lmAreaBounds(target, &area, nullptr);
    // The page less its margins: top 10, left 20, bottom 800 − 30 = 770, right 600 − 40 = 560.
    // This is set only when LM_IMPORT_SET_PAGE_AREA is asked for.
    const rectangle inset{10, 20, 770, 560};
    EXPECT_EQ(std::memcmp(&area, &inset, sizeof area) == 0, c.areaSet);
    // Link styles: three background styles for targets, three underlined
    // ones for sources, made once in the target.
    std::vector<int16_t> styles(filter.target_styles, filter.target_styles + 3);
    styles.insert(styles.end(), filter.translator.source_link.styles,
                  filter.translator.source_link.styles + 3);
    std::sort(styles.begin(), styles.end());
    // The six style IDs, three for targets and three for sources, must be distinct and positive.
    EXPECT_EQ(std::unique(styles.begin(), styles.end()), styles.end());
    EXPECT_GT(styles.front(), 0);
  }
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
