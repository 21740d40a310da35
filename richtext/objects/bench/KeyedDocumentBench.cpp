// Keyed document format throughput: a generated document of 1 MB of text
// (512K UTF-16 characters in styled paragraphs: four character styles in
// short runs, three paragraph formats) saved with lmSaveDoc and
// lmTerminateFile into a memory block and read back with lmReadDoc through
// the memory procs. Beside it, in the same run, libxml2 writes the same
// paragraphs and runs as a small XML document and parses it back into a
// tree. Every figure counts the 1 MB of text, so the four compare directly.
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
#include <memory>
#include <string>
#include <vector>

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

const StyledText& Generated() {
  static const StyledText generated = [] {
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
    while (static_cast<int32_t>(out.text.size()) < kCharacters) {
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
  return generated;
}

int64_t TextBytes() { return static_cast<int64_t>(Generated().text.size()) * 2; }

/// A started engine with the generated document.
class Engine {
 public:
  Engine() {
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

  int16_t Read(lm_ref target) {
    int32_t position = 0;
    return lmReadDoc(target, &position, nullptr, 0, lmScrapMemoryRead, file);
  }

  lmm_globals memory{};
  std::unique_ptr<lm_globals> globals;
  lm_ref doc = 0;
  memory_ref file = 0;

 private:
  void Fill() {
    const StyledText& styled = Generated();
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
    const std::u16string& text = Generated().text;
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

void BM_KeyedRead(benchmark::State& state) {
  Engine engine;
  if (engine.Save() != 0) {
    state.SkipWithError("save failed");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    lm_ref target = lmNew(engine.globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    state.ResumeTiming();
    int16_t code = engine.Read(target);
    state.PauseTiming();
    benchmark::DoNotOptimize(code);
    bool whole = code == 0 && [&] {
      auto* record = static_cast<lorim_rec*>(UseMemory(target));
      bool same = record->text_size == static_cast<int32_t>(Generated().text.size());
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
  state.SetBytesProcessed(state.iterations() * TextBytes());
  state.counters["stream_bytes"] = GetByteSize(engine.file);
}
BENCHMARK(BM_KeyedRead)->Unit(benchmark::kMillisecond);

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
