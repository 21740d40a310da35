// RTF import throughput beside unrtf converting the same bytes into styled
// HTML as a process. Three documents, each at 1x and 16x its size (4x too
// for the handout; the bytes counter gives the sizes):
// - a lab handout (styles, lists, a table and a paragraph format change in
//   almost every paragraph) repeated;
// - an article in the shape of a typesetting-language converter's output:
//   every paragraph opens with \pard and its whole format (first-line
//   indents, list indents, centred equations with tab stops, code lines at
//   changing indents, quotes), bookmarks, footnotes, equation, sequence and
//   reference fields, and a bordered table in every section;
// - a report in the shape of a word processor's writer output: every
//   paragraph and every table cell opens with \pard\plain and its whole
//   format, each piece of text in its own group of script words, lists with
//   list-text groups, tables with cell padding and coloured borders, page,
//   date and hyperlink fields, and the destinations such writers emit.
// The article and the report are generated here, never taken from another
// program. Linear import shows as 16x the time at 16x the input.
// unrtf's figures are the CPU time its process spent (from wait4, so the
// machine's load counts on neither side), less its start-up: the mean CPU
// time of converting a one-word document, measured just before (shown as
// startup_ms; BM_UnrtfStartup is that figure alone). Compare them with the
// import's CPU column. Run by hand: configure with -DNPOVEQ_BENCHMARKS=ON
// and start richtext_rtf_import_bench.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "ReaderBench.h"

extern char** environ;

using namespace npoveq::richtext;

namespace {

// Enough repeats that one unit is a real handout and 16x is a long one.
constexpr int kUnitRepeats = 8;

std::string Handout(int times) {
  return bench::Grown(bench::ReadFixture("lab-handout.rtf"), "\\pard\\plain\\s2", "}", times * kUnitRepeats);
}

/// Deterministic prose: words from a small list by a linear congruential
/// sequence, so each size is the same bytes on every run.
class Prose {
 public:
  std::string Words(int count) {
    static const char* const kWords[] = {
        "the",       "measured", "value", "of",        "a",          "function", "is",        "close",
        "to",        "its",      "limit", "when",      "sample",     "grows",    "and",       "error",
        "bound",     "follows",  "from",  "lemma",     "two",        "which",    "holds",     "for",
        "every",     "interval", "we",    "therefore", "obtain",     "estimate", "with",      "constant",
        "depending", "only",     "on",    "degree",    "polynomial", "method",   "converges", "quickly"};
    std::string out;
    for (int i = 0; i < count; ++i) {
      state_ = state_ * 1103515245u + 12345u;
      if (i) out += ' ';
      out += kWords[(state_ >> 16) % (sizeof kWords / sizeof *kWords)];
    }
    return out;
  }
  int Next(int below) {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ >> 16) % static_cast<uint32_t>(below));
  }

 private:
  uint32_t state_ = 12345;
};

/// What both converters put before the text: fonts, colours and a style
/// sheet whose entries carry their whole paragraph format.
std::string ArticleHeader() {
  return "{\\rtf1\\ansi\\uc1\\deff0\\deflang1024\n"
         "{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\fswiss\\fcharset0 Arial;}"
         "{\\f2\\fmodern\\fcharset0 Courier New;}{\\f3\\ftech\\fcharset2 Symbol;}}\n"
         "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red128\\green128\\blue128;}\n"
         "{\\stylesheet\n"
         "{\\s0\\qj\\sa120\\sl240\\slmult1\\widctlpar\\f0\\fs20 Normal;}\n"
         "{\\s1\\ql\\sb240\\sa120\\keepn\\widctlpar\\b\\f0\\fs32\\sbasedon0\\snext0 heading 1;}\n"
         "{\\s2\\ql\\sb240\\sa120\\keepn\\widctlpar\\b\\f0\\fs24\\sbasedon0\\snext0 heading 2;}\n"
         "{\\s7\\qc\\sb120\\sa120\\widctlpar\\tqr\\tx8640\\f0\\fs20\\sbasedon0\\snext0 equation;}\n"
         "{\\s8\\qc\\sb60\\sa60\\widctlpar\\i\\f0\\fs18\\sbasedon0\\snext0 caption;}\n"
         "{\\s9\\fi-300\\li300\\sa60\\widctlpar\\f0\\fs18\\sbasedon0\\snext9 bibliography;}\n"
         "{\\s11\\qj\\widctlpar\\f0\\fs16\\sbasedon0\\snext11 footnote text;}\n"
         "{\\*\\cs10 \\additive Default Paragraph Font;}}\n"
         "{\\info{\\title A generated article}{\\author Bench}{\\doccomm generated for the import "
         "benchmark}}\n"
         "\\paperw12280\\paperh15900\\margl2680\\margr2680\\margt2540\\margb1760\\pgnstart0\\widowctrl\\qj"
         "\\ftnbj\\fet0\\sectd\\linex0\\endnhere\\sectdefaultcl\n"
         "{\\header\\pard\\plain\\s0\\qc\\f0\\fs18 {\\field{\\*\\fldinst{ PAGE }}{\\fldrslt 1}}\\par}\n";
}

/// One section of the article: a heading, body paragraphs with inline
/// mathematics, a citation and a footnote, a list, an aligned equation of
/// several lines, code lines, a quote, a table with its caption and the
/// references. Each line of the source is a paragraph of its own format.
std::string ArticleSection(Prose& prose, int number) {
  const std::string n = std::to_string(number);
  std::string out;
  out += "\\pard\\plain\\s1\\ql\\sb240\\sa120\\keepn\\widctlpar\\b\\f0\\fs32 {\\*\\bkmkstart BMsec_" + n +
         "}" + n + " " + prose.Words(3) + "{\\*\\bkmkend BMsec_" + n + "}\\par\n";
  for (int p = 0; p < 3; ++p) {
    out += "\\pard\\plain\\s0\\qj\\sl240\\slmult1 \\sb0 \\fi" + std::string(p == 0 ? "0" : "300") +
           " \\f0\\fs20 " + prose.Words(12) +
           " {\\i x}{\\f3\\'3d}{\\field{\\*\\fldinst{ EQ \\\\s\\\\up8(2)}}{\\fldrslt }} " + prose.Words(8) +
           " [{\\field{\\*\\fldinst{\\lang1024 REF BIB_" + std::to_string(prose.Next(40)) +
           " \\\\* MERGEFORMAT }}{\\fldrslt{" + std::to_string(prose.Next(40)) + "}}}] " + prose.Words(6) +
           "{\\super \\chftn}{\\*\\footnote\\pard\\plain\\s11\\qj\\fi0\\f0\\fs16{\\super\\chftn} " +
           prose.Words(8) + "} " + prose.Words(6) + ".\n\\par\n";
  }
  for (int item = 0; item < 6; ++item) {
    const int depth = item % 2;
    out += "\\pard\\plain\\s0\\qj\\fi-300\\li" + std::to_string(600 + 300 * depth) +
           "\\sb60\\sa60\\f0\\fs20 " + (depth ? "\\endash" : "\\bullet") + "\\tab " + prose.Words(8) +
           "\\par\n";
  }
  for (int line = 0; line < 4; ++line) {
    const std::string before = line == 0 ? "120" : "0";
    const std::string after = line == 3 ? "120" : "0";
    out +=
        "\\pard\\plain\\s7\\qc\\sb" + before + "\\sa" + after +
        "\\widctlpar\\tqc\\tx4320\\tqr\\tx8640\\f0\\fs20 \\tab {\\field{\\*\\fldinst{ EQ \\\\f(a,b) "
        "\\\\i\\\\su(i=1,n,x\\\\s\\\\do5(i)) }}{\\fldrslt }}\\tab ({\\field{\\*\\fldinst{ SEQ Equation \\\\* "
        "ARABIC }}{\\fldrslt " +
        n + "." + std::to_string(line + 1) + "}})\\par\n";
  }
  for (int line = 0; line < 8; ++line) {
    out += "\\pard\\plain\\s0\\ql\\li" + std::to_string(600 + 240 * (line % 3)) + "\\sb0\\sa0\\f2\\fs18 " +
           prose.Words(4) + "\\par\n";
  }
  out += "\\pard\\plain\\s0\\qj\\li720\\ri720\\sb120\\sa120\\f0\\fs20\\i " + prose.Words(20) + "\\par\n";
  out +=
      "\\pard\\plain\\s8\\qc\\sb60\\sa60\\widctlpar\\i\\f0\\fs18 Table "
      "{\\field{\\*\\fldinst{ SEQ Table \\\\* ARABIC }}{\\fldrslt " +
      n + "}}: " + prose.Words(6) + "\\par\n";
  for (int row = 0; row < 5; ++row) {
    out += "\\trowd\\trqc\\trgaph108\\trleft-108";
    for (int cell = 1; cell <= 4; ++cell) {
      out += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\cellx" + std::to_string(1800 * cell);
    }
    out += "\n\\pard\\intbl\\qc\\f0\\fs20 ";
    for (int cell = 0; cell < 4; ++cell) {
      out += (row == 0 ? "{\\b " + prose.Words(1) + "}"
                       : std::to_string(prose.Next(1000)) + "." + std::to_string(prose.Next(100))) +
             "\\cell ";
    }
    out += "\\row\n";
  }
  for (int entry = 0; entry < 3; ++entry) {
    out += "\\pard\\plain\\s9\\fi-300\\li300\\sa" + std::string(entry == 2 ? "240" : "60") +
           "\\widctlpar\\f0\\fs18 [" + std::to_string(3 * number + entry) + "] " + prose.Words(10) +
           "\\par\n";
  }
  return out;
}

/// A document: the header, then 64 units (sections, pages) `times` times.
std::string Generated(const std::string& header, std::string (*unit)(Prose&, int), int times) {
  Prose prose;
  std::string out = header;
  for (int i = 1; i <= 64 * times; ++i) out += unit(prose, i);
  return out + "}";
}

/// The article at `times` times its size: 64 sections (about 400 KB, a
/// long paper) each time.
std::string Article(int times) { return Generated(ArticleHeader(), ArticleSection, times); }

/// The writer's paragraph words: every paragraph repeats them all.
constexpr const char* kBodyFormat =
    "\\sl276\\slmult1\\ql\\widctlpar\\hyphpar0\\sb0\\sa140\\ltrpar\\cf0\\kerning1\\dbch\\af7\\langfe2052\\dbc"
    "h\\af8"
    "\\afs24\\alang1081\\loch\\f3\\hich\\af3\\fs24\\lang1033";

/// A piece of text in its own group, as the writer emits each run.
std::string Run(const std::string& words, const std::string& format = "") {
  return "{\\rtlch \\ltrch\\loch" + format + " " + words + "}";
}

std::string ReportHeader() {
  return std::string(
             "{\\rtf1\\ansi\\deff3\\adeflang1025\n"
             "{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}{\\f1\\froman\\fprq2\\fcharset2 "
             "Symbol;}"
             "{\\f2\\fswiss\\fprq2\\fcharset0 Arial;}{\\f3\\froman\\fprq2\\fcharset0 Serif Text;}"
             "{\\f4\\fswiss\\fprq2\\fcharset0 Sans Text;}{\\f5\\fnil\\fprq2\\fcharset0 Wide Sans;}"
             "{\\f6\\fnil\\fprq2\\fcharset2 Bullets;}}\n"
             "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue128;\\red128\\green128\\blue128;}\n"
             "{\\stylesheet{"
             "\\s0\\snext0\\ql\\widctlpar\\hyphpar0\\ltrpar\\cf0\\kerning1\\dbch\\af7\\langfe2052"
             "\\dbch\\af8\\afs24\\alang1081\\loch\\f3\\hich\\af3\\fs24\\lang1033 Normal;}\n"
             "{\\s1\\sbasedon15\\snext16\\ql\\widctlpar\\hyphpar0\\sb240\\sa120\\keepn\\ltrpar\\cf0\\b\\kerni"
             "ng1"
             "\\loch\\f4\\hich\\af4\\fs36 Heading 1;}\n"
             "{\\s2\\sbasedon15\\snext16\\ql\\widctlpar\\hyphpar0\\sb200\\sa120\\keepn\\ltrpar\\cf0\\b\\loch"
             "\\f4"
             "\\hich\\af4\\fs32 Heading 2;}\n"
             "{\\s15\\sbasedon0\\snext16\\ql\\widctlpar\\hyphpar0\\sb240\\sa120\\keepn\\ltrpar\\loch\\f4\\hic"
             "h\\af4"
             "\\fs28 Heading;}\n"
             "{\\s16\\sbasedon0\\snext16") +
         kBodyFormat +
         " Text Body;}\n"
         "{\\s17\\sbasedon16\\snext17\\sl276\\slmult1\\ql\\widctlpar\\hyphpar0\\sb0\\sa140\\ltrpar List;}\n"
         "{\\s20\\sbasedon0\\snext20\\noline\\ql\\widctlpar\\hyphpar0\\ltrpar Table Contents;}\n"
         "{\\s21\\sbasedon20\\snext21\\noline\\qc\\widctlpar\\hyphpar0\\ltrpar\\b Table Heading;}\n"
         "{\\*\\cs22\\snext22 Bullets;}{\\*\\cs23\\snext23\\cf2\\ul\\ulc0 Internet Link;}}\n"
         "{\\*\\listtable{\\list\\listtemplateid1{"
         "\\listlevel\\levelnfc23\\leveljc0\\levelstartat1\\levelfollow0"
         "{\\leveltext \\'01\\u8226 ?;}{\\levelnumbers;}\\fi-360\\li720}\\listid1}}\n"
         "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}\n"
         "{\\info{\\creatim\\yr2024\\mo3\\dy4\\hr10\\min2}{\\revtim\\yr2024\\mo3\\dy5\\hr9\\min41}"
         "{\\printim\\yr0\\mo0\\dy0\\hr0\\min0}}\n"
         "\\deftab709\n\\hyphauto1\\viewscale100\n"
         "{\\*\\pgdsctbl{\\pgdsc0\\pgdscuse451\\pgwsxn11906\\pghsxn16838\\marglsxn1134\\margrsxn1134"
         "\\margtsxn1134\\margbsxn1134\\pgdscnxt0 Default Page Style;}}\n"
         "\\formshade\\paperh16838\\paperw11906\\margl1134\\margr1134\\margt1134\\margb1134\\sectd\\sbknone"
         "\\sectunlocked1\\pgndec\\pgwsxn11906\\pghsxn16838\\marglsxn1134\\margrsxn1134\\margtsxn1134"
         "\\margbsxn1134\\ftnbj\\ftnstart1\\ftnrstcont\\ftnnar\\aenddoc\\aftnrstcont\\aftnstart1\\aftnnrlc\n"
         "{\\*\\ftnsep\\chftnsep}\n"
         "{\\footer\\pard\\plain \\s0\\qc\\widctlpar\\ltrpar" +
         Run("{\\field{\\*\\fldinst{ PAGE }}{\\fldrslt{1}}}") + "\\par}\n";
}

/// One page of the report: a heading, body paragraphs of several runs with
/// fields, a bulleted list, a right-aligned note and a table whose every
/// cell opens its own paragraph.
std::string ReportPage(Prose& prose, int number) {
  const std::string n = std::to_string(number);
  std::string out;
  out +=
      "\\pgndec\\pard\\plain \\s2\\sbasedon15\\ql\\widctlpar\\hyphpar0\\sb200\\sa120\\keepn\\ltrpar\\cf0\\b"
      "\\loch\\f4\\hich\\af4\\fs32" +
      Run(n + " " + prose.Words(4)) + "\\par\n";
  for (int p = 0; p < 4; ++p) {
    out += "\\pard\\plain \\s16" + std::string(kBodyFormat) + Run(prose.Words(18)) +
           Run(prose.Words(2), "\\b") + Run(" " + prose.Words(16));
    if (p == 1) {
      out += Run(" see ") + "{\\field{\\*\\fldinst HYPERLINK \"https://example.org/page" + n +
             "\" }{\\fldrslt {\\rtlch \\ltrch\\loch\\cf2\\ul\\ulc0 " + prose.Words(2) + "}}}";
    }
    if (p == 2) {
      out += Run(" on ") + "{\\field{\\*\\fldinst{ DATE \\\\@\"dd/MM/yyyy\" }}{\\fldrslt{04/03/2024}}}";
    }
    out += Run(" " + prose.Words(12) + ".") + "\\par\n";
  }
  for (int item = 0; item < 4; ++item) {
    out += "\\pard\\plain \\s17\\ilvl0\\ls1\\fi-360\\li" + std::to_string(720 + 360 * (item % 2)) +
           "\\lin720\\sl276\\slmult1\\ql\\widctlpar\\hyphpar0\\sb0\\sa140\\ltrpar\\cf0\\loch\\f3\\fs24"
           "{\\listtext\\pard\\plain \\rtlch\\af6 \\ltrch\\loch\\f6 \\u8226\\'95\\tab}" +
           Run(prose.Words(10)) + "\\par\n";
  }
  out += "\\pard\\plain \\s16\\qr\\sl276\\slmult1\\widctlpar\\hyphpar0\\sb0\\sa140\\ltrpar" +
         Run(prose.Words(6), "\\i") + "\\par\n";
  const std::string row =
      "\\trowd\\trql\\trleft0\\ltrrow\\trpaddft3\\trpaddt55\\trpaddfl3\\trpaddl55\\trpaddfb3\\trpaddb55"
      "\\trpaddfr3\\trpaddr55";
  for (int r = 0; r < 4; ++r) {
    out += row;
    for (int cell = 1; cell <= 3; ++cell) {
      out +=
          "\\clbrdrl\\brdrs\\brdrw2\\brdrcf1\\clbrdrt\\brdrs\\brdrw2\\brdrcf1\\clbrdrb\\brdrs\\brdrw2\\brdrcf"
          "1"
          "\\cellx" +
          std::to_string(3212 * cell);
    }
    out += "\n";
    for (int cell = 0; cell < 3; ++cell) {
      out += std::string("\\pgndec\\pard\\plain \\s") +
             (r == 0 ? "21\\intbl\\noline\\qc" : "20\\intbl\\noline\\ql") +
             "\\widctlpar\\hyphpar0\\ltrpar\\cf0\\loch\\f3\\fs24" +
             Run(r == 0 ? prose.Words(1) : std::to_string(prose.Next(1000))) + "\\cell";
    }
    out += "\\row\n";
  }
  out += "\\pard\\plain \\s16" + std::string(kBodyFormat) + Run(prose.Words(8)) + "\\par\n";
  return out;
}

/// The report at `times` times its size: 64 pages (about 450 KB) each time.
std::string Report(int times) { return Generated(ReportHeader(), ReportPage, times); }

void BM_RtfImport(benchmark::State& state) {
  bench::TimeImport(state, Handout(static_cast<int>(state.range(0))), LM_FILTER_KIND_RTF);
}
BENCHMARK(BM_RtfImport)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_RtfImportArticle(benchmark::State& state) {
  bench::TimeImport(state, Article(static_cast<int>(state.range(0))), LM_FILTER_KIND_RTF);
}
BENCHMARK(BM_RtfImportArticle)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_RtfImportReport(benchmark::State& state) {
  bench::TimeImport(state, Report(static_cast<int>(state.range(0))), LM_FILTER_KIND_RTF);
}
BENCHMARK(BM_RtfImportReport)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

/// Writes the bytes to a new temporary file; its path, empty on failure.
std::string TemporaryFile(const std::string& bytes) {
  char path[] = "/tmp/rtf-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  if (!written) {
    unlink(path);
    return {};
  }
  return path;
}

/// Runs unrtf --html on the file, its output thrown away; the CPU seconds
/// the process spent, or a negative figure when it did not run.
double UnrtfSeconds(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string file = path;
  char program[] = "unrtf";
  char html[] = "--html";
  char* argv[] = {program, html, file.data(), nullptr};
  pid_t pid = 0;
  int status = 0;
  rusage usage{};
  double seconds = -1;
  if (posix_spawnp(&pid, "unrtf", &actions, nullptr, argv, environ) == 0 &&
      wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    auto toSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    seconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
  }
  posix_spawn_file_actions_destroy(&actions);
  return seconds;
}

/// unrtf's mean CPU time on a one-word document: its start-up.
double UnrtfStartupSeconds() {
  const std::string path = TemporaryFile("{\\rtf1\\ansi x}");
  if (path.empty()) return -1;
  constexpr int kRuns = 20;
  double total = 0;
  for (int i = 0; i < kRuns && total >= 0; ++i) {
    const double seconds = UnrtfSeconds(path);
    total = seconds < 0 ? -1 : total + seconds;
  }
  unlink(path.c_str());
  return total < 0 ? -1 : total / kRuns;
}

/// Times unrtf on the bytes by its CPU time, less `startup` seconds.
void TimeUnrtf(benchmark::State& state, const std::string& bytes, double startup) {
  const std::string path = TemporaryFile(bytes);
  if (path.empty() || startup < 0) {
    state.SkipWithError(path.empty() ? "cannot write the input" : "unrtf did not run");
    if (!path.empty()) unlink(path.c_str());
    return;
  }
  for (auto _ : state) {
    const double seconds = UnrtfSeconds(path);
    if (seconds < 0) {
      state.SkipWithError("unrtf did not run");
      break;
    }
    state.SetIterationTime(std::max(seconds - startup, 0.0));
  }
  unlink(path.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["startup_ms"] = startup * 1e3;
}

void BM_Unrtf(benchmark::State& state) {
  TimeUnrtf(state, Handout(static_cast<int>(state.range(0))), UnrtfStartupSeconds());
}
BENCHMARK(BM_Unrtf)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_UnrtfArticle(benchmark::State& state) {
  TimeUnrtf(state, Article(static_cast<int>(state.range(0))), UnrtfStartupSeconds());
}
BENCHMARK(BM_UnrtfArticle)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_UnrtfReport(benchmark::State& state) {
  TimeUnrtf(state, Report(static_cast<int>(state.range(0))), UnrtfStartupSeconds());
}
BENCHMARK(BM_UnrtfReport)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_UnrtfStartup(benchmark::State& state) {
  const std::string path = TemporaryFile("{\\rtf1\\ansi x}");
  for (auto _ : state) {
    const double seconds = path.empty() ? -1 : UnrtfSeconds(path);
    if (seconds < 0) {
      state.SkipWithError("unrtf did not run");
      break;
    }
    state.SetIterationTime(seconds);
  }
  if (!path.empty()) unlink(path.c_str());
}
BENCHMARK(BM_UnrtfStartup)->Unit(benchmark::kMillisecond)->UseManualTime();

// Any file, by RTF_BENCH_FILE.
void BM_RtfFile(benchmark::State& state) {
  bench::TimeNamedFile(state, "RTF_BENCH_FILE", LM_FILTER_KIND_RTF);
}
BENCHMARK(BM_RtfFile)->Unit(benchmark::kMillisecond);

// Many paragraph format changes inside one paragraph: every change
// places a paragraph run at the paragraph's start. A bold word after each
// ends the chunk, so each change is committed while the paragraph grows.
void BM_RtfFormatChanges(benchmark::State& state) {
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\n";
  for (int64_t i = 0; i < 2000 * state.range(0); ++i)
    rtf += (i % 2 ? "\\qc word {\\b bold} " : "\\ql\\li360 word {\\b bold} ");
  rtf += "\\par}";
  bench::TimeImport(state, rtf, LM_FILTER_KIND_RTF);
}
BENCHMARK(BM_RtfFormatChanges)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// A paragraph format of its own for every paragraph: the document's list of
// formats grows with the input, and each new paragraph looks for its format
// in it.
void BM_RtfDistinctParFormats(benchmark::State& state) {
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\n";
  for (int64_t i = 0; i < 500 * state.range(0); ++i)
    rtf += "\\pard\\li" + std::to_string(i * 5) + " Paragraph " + std::to_string(i) + " of the text.\\par\n";
  rtf += "}";
  bench::TimeImport(state, rtf, LM_FILTER_KIND_RTF);
}
BENCHMARK(BM_RtfDistinctParFormats)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
