// The native filters and the entry points: keyed files exported and
// imported through the translator classes, exclusion masks, the repairs
// of fonts, styles and the platform value, the end-of-file cut, the kind
// table, and truncated files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "richtext/objects/LorimImportFilter.h"
#include "richtext/windows/LorimSelection.h"
#include "support/FormatFixture.h"

namespace npoveq::richtext::objects::testing {
namespace {

int fontHookCalls = 0;
// Installed in the init-font slot of the repair test's target. It ignores both arguments and only
// counts calls, which start again from 0 before each import.
void CountingFontHook(lorim_rec*, font_info*) { ++fontHookCalls; }

// Records each font change the native import filter reports, so a test can compare the repairs
// with what the file's platform value calls for.
class FontWatchingFilter : public LorimNativeImportFilter {
 public:
  // Packs set and verb into one number: set 3, verb 2 gives 32. The pair can only be told apart
  // while verb stays below 10.
  void OnFontChange(font_info*, int32_t set, int16_t verb) override { changes.push_back(set * 10 + verb); }
  std::vector<int32_t> changes;
};

// A fuzz seed is the control byte and then the text's bytes as they are, so 0x10 and "ab" give
// {0x10, 'a', 'b'}.
std::vector<uint8_t> Seed(uint8_t control, const std::string& text) {
  std::vector<uint8_t> out{control};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

class NativeFiltersTest : public FormatFixture {
 protected:
  // The count passed is in UTF-16 code units. The cast relies on char16_t and uint16_t having the
  // same width.
  void Put(lm_ref target, const std::u16string& text, style_info* style = nullptr) {
    lmInsertText(target, reinterpret_cast<const uint16_t*>(text.c_str()), static_cast<int32_t>(text.size()),
                 nullptr, style, nullptr, 0);
  }
  /// A document "plain big" whose "big" is 24 points.
  lm_ref Source() {
    // "plain " fills offsets 0 to 5 in the default style and "big" fills 6 to 8, so the runs start
    // at 0 and 6, which are the offsets the tests expect back.
    lm_ref source = NewDoc();
    Put(source, u"plain ");
    style_info big = globals->default_style;
    // Point sizes are fixed point with 16 fraction bits: 24 << 16 is 24 points, and Sizes reads it
    // back with >> 16.
    big.point_size = 24 << 16;
    Put(source, u"big", &big);
    return source;
  }
  std::vector<uint8_t> Export(lm_ref source, int32_t flags = 0, const select_pair* range = nullptr,
                              int16_t* result = nullptr, std::vector<uint8_t> before = {}) {
    // The output block starts as a copy of `before`, so a test can see whether export leaves the
    // tail of longer earlier contents.
    memory_ref out = BlockOf(&memory, before);
    // The range count is 1 only when a range is given; a null range exports without one.
    int16_t code = lmExportFileFromC(source, LM_FILTER_KIND_NATIVE, flags, 0, range, range ? 1 : 0, out);
    // With a result pointer the caller judges the code itself; otherwise any nonzero code fails
    // here.
    if (result) {
      *result = code;
    } else {
      EXPECT_EQ(code, 0);
    }
    // The bytes are copied out before the block is freed, so the vector outlives it.
    std::vector<uint8_t> bytes = BytesOf(out);
    DisposeMemory(out);
    return bytes;
  }
  int16_t Import(lm_ref target, const std::vector<uint8_t>& bytes, int32_t kind = LM_FILTER_KIND_NATIVE,
                 int32_t flags = 0) {
    // The block lives only for the call. Cache-file mode, which keeps the block, calls
    // lmImportFileFromC directly instead.
    memory_ref block = BlockOf(&memory, bytes);
    int16_t result = lmImportFileFromC(target, kind, flags, 0, block);
    DisposeMemory(block);
    return result;
  }
  /// Point sizes of the character style runs before the sentinel.
  std::vector<std::pair<int32_t, int32_t>> Sizes(lm_ref target) {
    Locked read(target);
    std::vector<style_run> runs = Records<style_run>(read->style_runs);
    std::vector<style_info> styles = Records<style_info>(read->style_list);
    std::vector<std::pair<int32_t, int32_t>> out;
    // The last run is the sentinel, hence i + 1 < runs.size(). at() fails loudly on a style index
    // past the list.
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
      out.push_back({runs[i].offset, styles.at(runs[i].index).point_size >> 16});
    }
    return out;
  }
  std::pair<int32_t, int32_t> Selection(lm_ref target) {
    // -1 marks a value lmGetSelection did not write.
    int32_t begin = -1;
    int32_t end = -1;
    lmGetSelection(target, &begin, &end);
    return {begin, end};
  }
  int32_t DefaultPoints() const { return globals->default_style.point_size >> 16; }
};

TEST_F(NativeFiltersTest, AnExportedDocumentImportsBackWithItsTextAndStyles) {
  lm_ref source = Source();
  std::vector<uint8_t> file = Export(source);
  ASSERT_FALSE(file.empty());
  // A signed file is this format; anything else is not.
  for (const auto& [bytes, verdict] : std::vector<std::pair<std::vector<uint8_t>, int16_t>>{
           {KeyedStream().Signature().Append(file).bytes, 0}, {{'{', '\\', 'r', 't', 'f'}, 776}}) {
    // The export behind KeyedStream's signature must give verdict 0, while bytes opening with
    // "{\rtf" must give 776. Opening must succeed for both, so the verdict comes from VerifyFormat
    // alone.
    memory_ref block = BlockOf(&memory, bytes);
    LorimNativeImportFilter verify;
    ASSERT_EQ(verify.OpenSource(globals.get(), 0, block, nullptr, 0, -1), 0);
    EXPECT_EQ(verify.VerifyFormat(), verdict);
    DisposeMemory(block);
  }

  lm_ref target = NewDoc();
  // Into an empty document the text and both runs come back, and the caret ends at 0.
  EXPECT_EQ(Import(target, file), 0);
  EXPECT_EQ(Text(target), u"plain big");
  EXPECT_EQ(Sizes(target), (std::vector<std::pair<int32_t, int32_t>>{{0, DefaultPoints()}, {6, 24}}));
  EXPECT_EQ(Selection(target), std::make_pair(0, 0));
  Locked read(target);
  EXPECT_EQ(read->value_257, 0x101);
  EXPECT_EQ(read->file_omit_flags, 0u) << "the exclusion mask held for the read only";
}

TEST_F(NativeFiltersTest, ExclusionMasksLeaveOutWhatTheFlagsDoNotAsk) {
  struct Case {
    const char* name;
    int32_t flags;
    std::u16string text;
    std::vector<std::pair<int32_t, int32_t>> sizes;
  };
  lm_ref source = Source();
  std::vector<uint8_t> file = Export(source);
  // Taken once so that the cases can name the default size.
  const int32_t d = DefaultPoints();
  const std::vector<Case> cases = {
      {"everything", 0, u"plain big", {{0, d}, {6, 24}}},
      {"without styles the document's own stay", LM_IMPORT_TEXT | LM_IMPORT_PARS, u"plain big", {{0, d}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lm_ref target = NewDoc();
    // With only the text and paragraph flags the 24-point run is not applied, and the target keeps
    // one run at its default size.
    EXPECT_EQ(Import(target, file, LM_FILTER_KIND_NATIVE, c.flags), 0);
    EXPECT_EQ(Text(target), c.text);
    EXPECT_EQ(Sizes(target), c.sizes);
  }
}

TEST_F(NativeFiltersTest, AFilledTargetTakesTheFileAtItsInsertionPoint) {
  lm_ref source = NewDoc();
  Put(source, u"world");
  std::vector<uint8_t> file = Export(source);
  lm_ref target = NewDoc();
  Put(target, u"Hello !");
  // The caret at 6 sits between "Hello " and "!", so "world" lands there.
  lmSetSelection(target, 6, 6, 0, 0);
  EXPECT_EQ(Import(target, file), 0);
  EXPECT_EQ(Text(target), u"Hello world!");
}

TEST_F(NativeFiltersTest, FontsAndStylesAreRepairedForTheFilesPlatform) {
  struct Case {
    const char* name;
    int32_t platform;
    std::vector<int32_t> changes;  ///< char set * 10 + verb, one per font
  };
  // Each case expects one identical change per font read: none for 0x101, set 1 verb 2 for 0x0,
  // set 3 verb 2 for 0x100000.
  const std::vector<Case> cases = {
      {"this system's file", 0x101, {}},
      {"a Macintosh file", 0x0, {12}},
      {"set 3", 0x100000, {32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lm_ref source = NewDoc();
    Put(source, u"text");
    int32_t fonts = 0;
    {
      Locked write(source);
      write->value_257 = c.platform;
      fonts = GetMemorySize(write->font_list);
      // A style naming a font past the list.
      auto* style = static_cast<style_info*>(UseMemoryRecord(write->style_list, 0, 0, 1));
      // An index three past the font list; the loop at the end requires every imported style to
      // land in [0, read_fonts).
      style->font_index = static_cast<int16_t>(fonts + 3);
      UnuseMemory(write->style_list);
    }
    std::vector<uint8_t> file = Export(source);
    lm_ref target = NewDoc();
    {
      Locked hooks(target);
      // The hook is set before the import so that every font read calls it.
      hooks->hooks.slot[LM_HOOK_INIT_FONT] = reinterpret_cast<lm_proc>(CountingFontHook);
    }
    fontHookCalls = 0;
    memory_ref block = BlockOf(&memory, file);
    {
      // The filter is driven directly rather than through lmImportFileFromC so that its override
      // is the one called.
      FontWatchingFilter filter;
      ASSERT_EQ(filter.OpenSource(globals.get(), 0, block, nullptr, 0, -1), 0);
      EXPECT_EQ(filter.ImportFile(target, -1, LM_IMPORT_EVERYTHING, 1, 0), 0);
      std::vector<int32_t> expected;
      Locked read(target);
      int32_t read_fonts = GetMemorySize(read->font_list);
      // The expected list is the case's one code repeated once per font in the target, or empty.
      for (int32_t i = 0; i < read_fonts && !c.changes.empty(); ++i) {
        expected.push_back(c.changes[0]);
      }
      EXPECT_EQ(filter.changes, expected);
      EXPECT_EQ(fontHookCalls, read_fonts) << "the init-font hook runs once per font";
      // Whatever platform value the file carries, the target ends with 0x101.
      EXPECT_EQ(read->value_257, 0x101);
      for (const style_info& style : Records<style_info>(read->style_list)) {
        EXPECT_GE(style.font_index, 0);
        EXPECT_LT(style.font_index, read_fonts);
      }
    }
    DisposeMemory(block);
  }
}

TEST_F(NativeFiltersTest, ExportCutsALongerFileAfterTheTerminatorAndKeepsTheSaveMask) {
  lm_ref source = Source();
  std::vector<uint8_t> clean = Export(source);
  // The block starts 5000 'x' bytes longer than a clean export. Equality with `clean` shows the
  // export cut it after its terminator.
  std::vector<uint8_t> over =
      Export(source, 0, nullptr, nullptr, std::vector<uint8_t>(clean.size() + 5000, 'x'));
  EXPECT_EQ(over, clean);
  Locked read(source);
  EXPECT_EQ(read->file_omit_flags, 0u);
}

TEST_F(NativeFiltersTest, AnEmptyDocumentExportsAFileThatReadsBack) {
  lm_ref source = NewDoc();
  std::vector<uint8_t> file = Export(source);
  // Even with no text the file is not empty.
  EXPECT_FALSE(file.empty());
  lm_ref target = NewDoc();
  EXPECT_EQ(Import(target, file), 0);
  EXPECT_EQ(Text(target), u"");
}

TEST_F(NativeFiltersTest, AWholeRangeWritesTheDocumentAndASmallerOneACopyThatIsThenGone) {
  lm_ref source = Source();
  struct Case {
    const char* name;
    select_pair range;
    std::u16string text;
    std::vector<std::pair<int32_t, int32_t>> sizes;
  };
  const int32_t d = DefaultPoints();
  // {9,0} behaves as {0,9}. In {2,7}, "ain b", the 24-point run moves from 6 to 6 - 2 = 4. {7,9}
  // lies inside "big", so there is one 24-point run from 0.
  const std::vector<Case> cases = {
      {"whole", {0, 9}, u"plain big", {{0, d}, {6, 24}}},
      {"reversed whole", {9, 0}, u"plain big", {{0, d}, {6, 24}}},
      {"part", {2, 7}, u"ain b", {{0, d}, {4, 24}}},
      {"styled part", {7, 9}, u"ig", {{0, 24}}},
  };
  // Run once before measuring, so allocations the engine makes only once don't count against
  // memory.total.
  Export(source, 0, &cases[2].range);  // what the engine makes once
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Equal totals after each export mean the copy made for a partial range was freed. The
    // source's text stays as it was.
    int32_t before = memory.total;
    std::vector<uint8_t> file = Export(source, 0, &c.range);
    EXPECT_EQ(memory.total, before) << "no copy is left";
    EXPECT_EQ(Text(source), u"plain big");
    lm_ref target = NewDoc();
    EXPECT_EQ(Import(target, file), 0);
    EXPECT_EQ(Text(target), c.text);
    EXPECT_EQ(Sizes(target), c.sizes);
  }
}

TEST_F(NativeFiltersTest, TheEntryPointsChooseAFilterByKind) {
  lm_ref target = NewDoc();
  Put(target, u"kept");
  lmSetSelection(target, 2, 2, 0, 0);
  struct Case {
    const char* name;
    int32_t kind;
    int16_t result;
  };
  for (const Case& c :
       std::vector<Case>{{"kind 0", 0, 776}, {"kind 5", 5, 776}, {"kind -1", -1, 776}, {"kind 6", 6, 776}}) {
    SCOPED_TRACE(c.name);
    // Kinds 0, 5, -1 and 6 refuse even two bytes with 776 and leave the target's text and caret
    // untouched.
    EXPECT_EQ(Import(target, {'a', 'b'}, c.kind), c.result);
    EXPECT_EQ(Text(target), u"kept");
    EXPECT_EQ(Selection(target), std::make_pair(2, 2));
  }
  // Each of these export kinds returns 776, keeps the "old" block unchanged and brings ExportDepth
  // back to 0.
  for (int32_t kind : {0, 2, 4, 5, 6, 8}) {
    SCOPED_TRACE(kind);
    memory_ref out = BlockOf(&memory, {'o', 'l', 'd'});
    EXPECT_EQ(lmExportFileFromC(target, kind, 0, 0, nullptr, 0, out), 776);
    EXPECT_EQ(BytesOf(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(ExportDepth(), 0);
    DisposeMemory(out);
  }
  lm_ref page = NewDoc();
  // The tag is dropped and only "ab" remains.
  EXPECT_EQ(Import(page, {'<', 'b', '>', 'a', 'b'}, LM_FILTER_KIND_HTML), 0);
  EXPECT_EQ(Text(page), u"ab");
  EXPECT_EQ(Selection(page), std::make_pair(0, 0));
  lm_ref plain = NewDoc();
  // CR LF becomes a single \r: "line\r\nx" reads as "line\rx".
  EXPECT_EQ(Import(plain, {'l', 'i', 'n', 'e', '\r', '\n', 'x'}, LM_FILTER_KIND_TEXT, 0), 0);
  EXPECT_EQ(Text(plain), u"line\rx");
  EXPECT_EQ(Selection(plain), std::make_pair(0, 0));
  // Into text: at the caret, and the insertion point at 0 afterwards.
  EXPECT_EQ(Import(target, {'-', '\n'}, LM_FILTER_KIND_TEXT, 0), 0);
  // "-\n" enters at caret 2 with \n turned into \r.
  EXPECT_EQ(Text(target), u"ke-\rpt");
  EXPECT_EQ(Selection(target), std::make_pair(0, 0));
}

TEST_F(NativeFiltersTest, TruncatedAndDamagedFilesNeverStopTheImport) {
  lm_ref source = Source();
  std::vector<uint8_t> file = Export(source);
  std::vector<size_t> cuts;
  // The step is size / 23, at least 1, so about 23 cuts spread over the file, the first at 0
  // (empty input).
  for (size_t cut = 0; cut < file.size(); cut += std::max<size_t>(1, file.size() / 23)) {
    cuts.push_back(cut);
  }
  // The first pass may leave what the engine makes once (handler records);
  // the second must leave nothing.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t cut : cuts) {
      for (bool damage : {false, true}) {
        SCOPED_TRACE(std::to_string(cut) + (damage ? " damaged" : " cut"));
        std::vector<uint8_t> bytes = file;
        if (damage) {
          // Damage changes one byte and keeps the length; a cut drops every byte from `cut` on.
          bytes[cut] = static_cast<uint8_t>(bytes[cut] ^ 0x5A);
        } else {
          bytes.resize(cut);
        }
        int32_t before = memory.total;
        lm_ref target = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
        // The result is ignored. The import only has to return, and on the second pass it must
        // leave memory.total where it was.
        Import(target, bytes);
        lmDispose(target);
        if (pass == 1) {
          EXPECT_EQ(memory.total, before);
        }
      }
    }
  }
}

TEST_F(NativeFiltersTest, WritesFuzzSeedsWhenAsked) {
  // NPOVEQ_IMPORT_SEEDS=dir writes the import filter fuzz target's seeds:
  // a control byte (kind, flags, filled target), then the source.
  const char* dir = std::getenv("NPOVEQ_IMPORT_SEEDS");
  std::vector<uint8_t> native = Export(Source());
  std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds = {
      {"text.bin", Seed(0x00, "line\r\nnext\nlast\r")},
      {"utf16.bin", {0x00, 0xFF, 0xFE, 'h', 0, 0xE9, 0, '\n', 0}},
      {"markup.bin", Seed(0x10, "<p>a <!-- note --> b</p>  c\x81\x8D")},
  };
  for (uint8_t control : {0x01, 0x11, 0x23}) {
    std::vector<uint8_t> seed{control};
    seed.insert(seed.end(), native.begin(), native.end());
    seeds.push_back({"native-" + std::to_string(control) + ".bin", seed});
  }
  for (const auto& [name, bytes] : seeds) {
    lm_ref target = NewDoc();
    // Every seed must import cleanly before it is written. Here byte 0 only picks the kind.
    EXPECT_EQ(Import(target, {bytes.begin() + 1, bytes.end()}, (bytes[0] & 1) ? 3 : 1), 0) << name;
    if (dir) {
      FILE* out = std::fopen((std::string(dir) + "/" + name).c_str(), "wb");
      ASSERT_NE(out, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
    }
  }
}

TEST_F(NativeFiltersTest, CacheFileModeLeavesTheTextInTheFile) {
  lm_ref source = Source();
  std::vector<uint8_t> file = Export(source);
  memory_ref block = BlockOf(&memory, file);
  lm_ref target = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  EXPECT_EQ(
      lmImportFileFromC(target, LM_FILTER_KIND_NATIVE, LM_IMPORT_EVERYTHING | LM_IMPORT_CACHE_FILE, 0, block),
      0);
  // The target keeps the block as its cache file, so the block is freed only after lmDispose.
  EXPECT_EQ(lmGetCacheFileRef(target), static_cast<int32_t>(block));
  memory_ref ref = 0;
  int32_t available = 0;
  // This returns the characters from offset 0 and their count, locking `ref` until UnuseMemory.
  uint16_t* chars = lmExamineText(target, 0, &ref, &available);
  ASSERT_NE(chars, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(available)),
            u"plain big");
  UnuseMemory(ref);
  lmDispose(target);
  DisposeMemory(block);
}

}  // namespace
}  // namespace npoveq::richtext::objects::testing
