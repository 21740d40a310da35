// Keyed document format throughput: a generated document of 1 MB of text
// (512K UTF-16 characters in styled paragraphs: four character styles in
// short runs, three paragraph formats) saved with lmSaveDoc and
// lmTerminateFile into a memory block and read back with lmReadDoc through
// the memory procs. Beside it, in the same run, libxml2 writes the same
// paragraphs and runs as a small XML document and parses it back into a
// tree. Every figure counts the 1 MB of text, so the four compare directly.
// The read is also timed at 1x, 4x and 16x the input, on the generated
// document and on the HTML and RTF fixtures imported and saved (one of
// them all nested tables, so many subrefs), to show it stays linear.
// Run by hand: configure with -DNPOVEQ_BENCHMARKS=ON and start
// richtext_keyed_document_bench; the figures are bytes_per_second.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ReaderBench.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimFormat.h"

using namespace npoveq::richtext;

namespace {

constexpr int32_t kCharacters = 1 << 19;  // 1 MB of UTF-16 text
constexpr int32_t kBlockLimit = 4000;
constexpr int kStyles = 4;
constexpr int kParFormats = 3;

/// A paragraph: its format and its runs (offset in the text, style).
struct Paragraph {
  int32_t begin;
  int32_t end;  ///< after its carriage return
  uint16_t format;
  std::vector<std::pair<int32_t, uint16_t>> runs;
};

/// The generated text (plain ASCII words) and its paragraphs.
struct StyledText {
  std::u16string text;
  std::vector<Paragraph> paragraphs;
};

/// The generated text of about `characters` characters; a shorter one is
/// the start of a longer one, so the sizes grow the same document.
const StyledText& Generated(int32_t characters = kCharacters) {
  static std::map<int32_t, StyledText> made;
  auto found = made.find(characters);
  if (found != made.end()) {
    return found->second;
  }
  return made[characters] = [characters] {
    static const char* const kWords[] = {"answer",   "the",     "graph",  "of",  "a",
                                         "function", "between", "points", "and", "its",
                                         "value",    "at",      "zero",   "is",  "plotted"};
    StyledText out;
    uint64_t state = 0x9E3779B97F4A7C15u;
    auto random = [&state](uint32_t bound) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return static_cast<uint32_t>(state % bound);
    };
    while (static_cast<int32_t>(out.text.size()) < characters) {
      Paragraph par;
      par.begin = static_cast<int32_t>(out.text.size());
      par.format = static_cast<uint16_t>(random(kParFormats));
      uint32_t words = 40 + random(120);
      for (uint32_t w = 0; w < words; ++w) {
        if (w == 0 || random(6) == 0) {
          par.runs.emplace_back(static_cast<int32_t>(out.text.size()),
                                static_cast<uint16_t>(random(kStyles)));
        }
        for (const char* c = kWords[random(15)]; *c; ++c) {
          out.text.push_back(static_cast<char16_t>(*c));
        }
        out.text.push_back(w + 1 < words ? u' ' : u'\r');
      }
      par.end = static_cast<int32_t>(out.text.size());
      out.paragraphs.push_back(std::move(par));
    }
    return out;
  }();
}

int64_t TextBytes() { return static_cast<int64_t>(Generated().text.size()) * 2; }

/// A started engine with the generated document.
class Engine {
 public:
  explicit Engine(int32_t characters = kCharacters) : styled(Generated(characters)) {
    SetLogSink([](const char*) {});
    objects::InstallEngineLayers();
    lmMemStartup(&memory, 0);
    globals = std::make_unique<lm_globals>();
    lmInit(globals.get(), &memory);
    doc = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    Fill();
    file = lmAllocateNewRef(&memory, 1, 0, 16384, 0);
  }
  ~Engine() {
    DisposeMemory(file);
    lmDispose(doc);
    lmShutdown(globals.get());
    lmMemShutdown(&memory);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  /// The whole document into file, from its start.
  int16_t Save() {
    SetMemorySize(file, 0);
    int32_t position = 0;
    int16_t code = lmSaveDoc(doc, &position, nullptr, 0, lmScrapMemoryWrite, file, 0);
    return code ? code : lmTerminateFile(doc, &position, lmScrapMemoryWrite, file);
  }

  lmm_globals memory{};
  std::unique_ptr<lm_globals> globals;
  lm_ref doc = 0;
  memory_ref file = 0;
  const StyledText& styled;

 private:
  void Fill() {
    auto* record = static_cast<lorim_rec*>(UseMemory(doc));
    style_info baseStyle;
    GetMemoryRecord(record->style_list, 0, &baseStyle);
    SetMemorySize(record->style_list, kStyles);
    for (int i = 0; i < kStyles; ++i) {
      style_info style = baseStyle;
      style.point_size = (10 + 2 * i) << 16;
      style.styles[LM_STYLE_BOLD] = static_cast<int16_t>(i & 1);
      style.styles[LM_STYLE_ITALIC] = static_cast<int16_t>((i >> 1) & 1);
      style.use_count = 1;
      static_cast<style_info*>(UseMemory(record->style_list))[i] = style;
      UnuseMemory(record->style_list);
    }
    par_info basePar;
    GetMemoryRecord(record->par_list, 0, &basePar);
    SetMemorySize(record->par_list, kParFormats);
    for (int i = 0; i < kParFormats; ++i) {
      par_info par = basePar;
      par.justification = static_cast<int16_t>(i);
      par.indents = {10 * i, 20 * i, 0};
      par.use_count = 1;
      static_cast<par_info*>(UseMemory(record->par_list))[i] = par;
      UnuseMemory(record->par_list);
    }
    // Blocks end at paragraph ends, at most a few thousand characters each.
    SetMemorySize(record->text_blocks, 0);
    std::vector<style_run> styleRuns;
    std::vector<style_run> parRuns;
    int32_t blockBegin = 0;
    for (size_t p = 0; p < styled.paragraphs.size(); ++p) {
      const Paragraph& par = styled.paragraphs[p];
      parRuns.push_back(style_run{par.begin, par.format, 0});
      for (const auto& [offset, style] : par.runs) {
        styleRuns.push_back(style_run{offset, style, 0});
      }
      bool last = p + 1 == styled.paragraphs.size();
      if (last || styled.paragraphs[p + 1].end - blockBegin > kBlockLimit) {
        AddBlock(record, blockBegin, par.end);
        blockBegin = par.end;
      }
    }
    record->text_size = static_cast<int32_t>(styled.text.size());
    styleRuns.push_back(style_run{record->text_size + 2, 0xFFFF, 0});
    parRuns.push_back(style_run{record->text_size + 2, 0xFFFF, 0});
    for (auto [list, runs] :
         {std::pair{record->style_runs, &styleRuns}, std::pair{record->par_runs, &parRuns}}) {
      SetMemorySize(list, static_cast<int32_t>(runs->size()));
      std::copy(runs->begin(), runs->end(), static_cast<style_run*>(UseMemory(list)));
      UnuseMemory(list);
    }
    UnuseMemory(doc);
  }

  void AddBlock(lorim_rec* record, int32_t begin, int32_t end) {
    const std::u16string& text = styled.text;
    memory_ref chars = lmAllocateNewRef(&memory, 2, end - begin, 32, 0);
    std::copy(text.begin() + begin, text.begin() + end, static_cast<char16_t*>(UseMemory(chars)));
    UnuseMemory(chars);
    text_block block;
    lmInitTextblock(record, begin, chars, &block, 0);
    *static_cast<text_block*>(AppendMemory(record->text_blocks, 1, 0)) = block;
    UnuseMemory(record->text_blocks);
  }
};

void BM_KeyedSave(benchmark::State& state) {
  Engine engine;
  for (auto _ : state) {
    if (engine.Save() != 0) {
      state.SkipWithError("save failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * TextBytes());
  state.counters["stream_bytes"] = GetByteSize(engine.file);
}
BENCHMARK(BM_KeyedSave)->Unit(benchmark::kMillisecond);

/// Reads the keyed file into a new document for every iteration; only the
/// read is timed, and each read must give back all of the text.
void TimeRead(benchmark::State& state, lm_globals* globals, memory_ref file, int32_t textSize) {
  for (auto _ : state) {
    state.PauseTiming();
    lm_ref target = lmNew(globals, LM_COPY_DEVICE, 0, 0, 0, 0);
    state.ResumeTiming();
    int32_t position = 0;
    int16_t code = lmReadDoc(target, &position, nullptr, 0, lmScrapMemoryRead, file);
    state.PauseTiming();
    benchmark::DoNotOptimize(code);
    bool whole = code == 0 && [&] {
      auto* record = static_cast<lorim_rec*>(UseMemory(target));
      bool same = record->text_size == textSize;
      UnuseMemory(target);
      return same;
    }();
    lmDispose(target);
    state.ResumeTiming();
    if (!whole) {
      state.SkipWithError("read failed");
      break;
    }
  }
  state.counters["stream_bytes"] = GetByteSize(file);
}

void BM_KeyedRead(benchmark::State& state) {
  Engine engine;
  if (engine.Save() != 0) {
    state.SkipWithError("save failed");
    return;
  }
  TimeRead(state, engine.globals.get(), engine.file, static_cast<int32_t>(engine.styled.text.size()));
  state.SetBytesProcessed(state.iterations() * TextBytes());
}
BENCHMARK(BM_KeyedRead)->Unit(benchmark::kMillisecond);

// The read at 1x, 4x and 16x the input: the figures to compare are the
// times, which must grow with the size and not faster.

/// The generated document at 1/16 of its full size times the argument.
void BM_KeyedReadGenerated(benchmark::State& state) {
  Engine engine(kCharacters / 16 * static_cast<int32_t>(state.range(0)));
  if (engine.Save() != 0) {
    state.SkipWithError("save failed");
    return;
  }
  const auto characters = static_cast<int32_t>(engine.styled.text.size());
  TimeRead(state, engine.globals.get(), engine.file, characters);
  state.SetBytesProcessed(state.iterations() * int64_t{characters} * 2);
}
BENCHMARK(BM_KeyedReadGenerated)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

/// The subrefs of the document's blocks (those nested in them not counted).
int32_t SubrefCount(const lorim_rec* record) {
  int32_t count = 0;
  const int32_t blocks = GetMemorySize(record->text_blocks);
  for (int32_t b = 0; b < blocks; ++b) {
    text_block block;
    GetMemoryRecord(record->text_blocks, b, &block);
    count += block.subrefs ? GetMemorySize(block.subrefs) : 0;
  }
  return count;
}

/// A written document in the keyed format: a fixture imported as its kind
/// and saved, so the file holds what the import makes of a real page
/// (tables, links, lists, many styles) and not only styled runs.
class KeyedFile {
 public:
  KeyedFile(const std::string& bytes, int32_t kind) {
    memory_ref source = Bytes2Memory(&engine.memory, bytes.data(), 1, static_cast<int32_t>(bytes.size()));
    lm_ref doc = lmNew(engine.globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    file = lmAllocateNewRef(&engine.memory, 1, 0, 16384, 0);
    code = lmImportFileFromC(doc, kind, 0, 0, source);
    DisposeMemory(source);
    if (code == 0) {
      int32_t position = 0;
      code = lmSaveDoc(doc, &position, nullptr, 0, lmScrapMemoryWrite, file, 0);
      code = code ? code : lmTerminateFile(doc, &position, lmScrapMemoryWrite, file);
    }
    auto* record = static_cast<lorim_rec*>(UseMemory(doc));
    textSize = record->text_size;
    subrefs = SubrefCount(record);
    UnuseMemory(doc);
    lmDispose(doc);
  }
  ~KeyedFile() { DisposeMemory(file); }
  KeyedFile(const KeyedFile&) = delete;
  KeyedFile& operator=(const KeyedFile&) = delete;

  void Time(benchmark::State& state) {
    if (code != 0) {
      state.SkipWithError("import or save failed");
      return;
    }
    TimeRead(state, engine.globals.get(), file, textSize);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(GetByteSize(file)));
    state.counters["characters"] = textSize;
    state.counters["subrefs"] = subrefs;
  }

 private:
  bench::Engine engine;
  memory_ref file = 0;
  int16_t code = 0;
  int32_t textSize = 0;
  int32_t subrefs = 0;
};

// Repeats of the fixtures' bodies in one unit, as in the import benchmarks,
// so 1x is a real page or handout and 16x a long one.
constexpr int kUnitRepeats = 8;

void BM_KeyedReadCoursePage(benchmark::State& state) {
  const int times = static_cast<int>(state.range(0)) * kUnitRepeats;
  KeyedFile(bench::Grown(bench::ReadFixture("course-notes.html"), "<h1", "</body>", times),
            LM_FILTER_KIND_HTML)
      .Time(state);
}
BENCHMARK(BM_KeyedReadCoursePage)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_KeyedReadHandout(benchmark::State& state) {
  const int times = static_cast<int>(state.range(0)) * kUnitRepeats;
  KeyedFile(bench::Grown(bench::ReadFixture("lab-handout.rtf"), "\\pard\\plain\\s2", "}", times),
            LM_FILTER_KIND_RTF)
      .Time(state);
}
BENCHMARK(BM_KeyedReadHandout)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// Tables in table cells: each inner table is read as a subref, so this one
// grows the subrefs with the text (512 of them at 1x, 8192 at 16x).
constexpr int kMarkSchemeRepeats = 32;

void BM_KeyedReadMarkScheme(benchmark::State& state) {
  const int times = static_cast<int>(state.range(0)) * kMarkSchemeRepeats;
  KeyedFile(bench::Grown(bench::ReadFixture("mark-scheme.html"), "<tr", "</table>", times),
            LM_FILTER_KIND_HTML)
      .Time(state);
}
BENCHMARK(BM_KeyedReadMarkScheme)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

/// The paragraphs as UTF-8 runs, made once outside the timing.
struct XmlInput {
  struct Run {
    std::string style;
    std::string text;
  };
  struct Par {
    std::string format;
    std::vector<Run> runs;
  };
  std::vector<Par> paragraphs;
};

const XmlInput& XmlParagraphs() {
  static const XmlInput input = [] {
    XmlInput out;
    const StyledText& styled = Generated();
    for (const Paragraph& par : styled.paragraphs) {
      XmlInput::Par xml;
      xml.format = std::to_string(par.format);
      for (size_t r = 0; r < par.runs.size(); ++r) {
        int32_t from = par.runs[r].first;
        int32_t to = r + 1 < par.runs.size() ? par.runs[r + 1].first : par.end - 1;
        std::string text(styled.text.begin() + from, styled.text.begin() + to);
        xml.runs.push_back({std::to_string(par.runs[r].second), std::move(text)});
      }
      out.paragraphs.push_back(std::move(xml));
    }
    return out;
  }();
  return input;
}

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const xmlChar* X(const std::string& text) { return X(text.c_str()); }

/// The XML document written by libxml2's text writer; empty on failure.
std::string WriteXml() {
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlTextWriterPtr writer = xmlNewTextWriterMemory(buffer, 0);
  bool ok = writer && xmlTextWriterStartDocument(writer, nullptr, "UTF-8", nullptr) >= 0 &&
            xmlTextWriterStartElement(writer, X("doc")) >= 0;
  for (const XmlInput::Par& par : XmlParagraphs().paragraphs) {
    ok = ok && xmlTextWriterStartElement(writer, X("p")) >= 0 &&
         xmlTextWriterWriteAttribute(writer, X("f"), X(par.format)) >= 0;
    for (const XmlInput::Run& run : par.runs) {
      ok = ok && xmlTextWriterStartElement(writer, X("r")) >= 0 &&
           xmlTextWriterWriteAttribute(writer, X("s"), X(run.style)) >= 0 &&
           xmlTextWriterWriteString(writer, X(run.text)) >= 0 && xmlTextWriterEndElement(writer) >= 0;
    }
    ok = ok && xmlTextWriterEndElement(writer) >= 0;
  }
  ok = ok && xmlTextWriterEndDocument(writer) >= 0;
  if (writer) {
    xmlFreeTextWriter(writer);
  }
  std::string out = ok ? std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                                     static_cast<size_t>(xmlBufferLength(buffer)))
                       : std::string();
  xmlBufferFree(buffer);
  return out;
}

void BM_LibXml2Write(benchmark::State& state) {
  XmlParagraphs();
  size_t size = 0;
  for (auto _ : state) {
    std::string xml = WriteXml();
    if (xml.empty()) {
      state.SkipWithError("libxml2 write failed");
      break;
    }
    size = xml.size();
    benchmark::DoNotOptimize(xml.data());
  }
  state.SetBytesProcessed(state.iterations() * TextBytes());
  state.counters["stream_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_LibXml2Write)->Unit(benchmark::kMillisecond);

void BM_LibXml2Parse(benchmark::State& state) {
  const std::string xml = WriteXml();
  for (auto _ : state) {
    xmlDocPtr tree = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                                   XML_PARSE_NONET | XML_PARSE_HUGE);
    if (!tree) {
      state.SkipWithError("libxml2 parse failed");
      break;
    }
    state.PauseTiming();  // the engine's read is timed without disposing, too
    xmlFreeDoc(tree);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * TextBytes());
  state.counters["stream_bytes"] = static_cast<double>(xml.size());
}
BENCHMARK(BM_LibXml2Parse)->Unit(benchmark::kMillisecond);

}  // namespace
