// Pagination throughput: a generated 1 MB document of styled paragraphs
// (regular, bold and italic runs of Times New Roman 12 points at 96 dpi)
// measured and laid out into a 600-pixel column, beside Pango laying out
// the same paragraphs with the same attributes in the same run. Run by
// hand: configure with -DNPOVEQ_BENCHMARKS=ON and start
// richtext_paginate_bench; the figure is chars_per_second.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "richtext/core/Engine.h"
#include "richtext/windows/LorimWindows.h"

using namespace npoveq::richtext;
using npoveq::richtext::windows::InstallWindowsLayer;

namespace {

// 1 << 20 = 1,048,576 UTF-16 units; Text() pads the corpus to exactly this size, and both
// benchmarks divide it by the time of one iteration.
constexpr int32_t kTextSize = 1 << 20;
// The width in pixels of the laid-out column: an edge of the engine's page rectangle, and the
// Pango layout width once scaled by PANGO_SCALE.
constexpr int32_t kColumn = 600;
// SetText cuts a block at the last paragraph start within this many characters of the block's
// start, or hard at this count when no paragraph start is that close.
constexpr int32_t kBlockChars = 4000;
// The engine takes it as horizontal and vertical resolution packed into one word, 96 | (96 << 16);
// Pango gets it as the context resolution.
constexpr int32_t kDpi = 96;

/// One run of the styled text: where it starts and its style (0 regular,
/// 1 bold, 2 italic).
struct Run {
  // A run lasts from this offset up to the next run's offset, or to the end of the text for the
  // last run.
  int32_t offset;
  // Indexes the three styles that SetStyles builds, in the same order.
  uint16_t style;
};

/// The generated text: paragraphs of words, each paragraph ending in a
/// carriage return, with a change of style every few words.
struct Corpus {
  std::u16string text;
  std::vector<Run> runs;
  std::vector<int32_t> paragraphStarts;  ///< with the text size at the end
};

// Built on the first call through a static initializer, so both benchmarks read one shared corpus
// and the build is not timed.
const Corpus& Text() {
  static const Corpus corpus = [] {
    Corpus c;
    const char* words[] = {"the",   "question", "answer",    "variable", "of",      "plot",     "a",
                           "graph", "function", "evaluates", "student",  "and",     "to",       "test",
                           "value", "number",   "layout",    "line",     "between", "paragraph"};
    // A linear congruential generator with a fixed seed, so every run produces the same text;
    // next() keeps bits 16 to 30, a value from 0 to 32767.
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) & 0x7FFF;
    };
    // A regular run at offset 0 gives every character a style.
    c.runs.push_back({0, 0});
    c.paragraphStarts.push_back(0);
    int32_t wordsInPar = 0;
    // Each paragraph has between 60 and 179 words.
    int32_t parLength = 60 + static_cast<int32_t>(next() % 120);
    // The longest word plus its separator is 10 units, so stopping 32 short keeps the text below
    // kTextSize before padding.
    while (static_cast<int32_t>(c.text.size()) < kTextSize - 32) {
      const char* word = words[next() % 20];
      for (const char* p = word; *p; ++p) c.text.push_back(static_cast<char16_t>(*p));
      // Roughly one word in seven starts a new run just after it, at its separator; the style
      // drawn can repeat the current one.
      if (next() % 7 == 0) {
        c.runs.push_back({static_cast<int32_t>(c.text.size()), static_cast<uint16_t>(next() % 3)});
      }
      if (++wordsInPar >= parLength) {
        c.text.push_back(u'\r');
        c.paragraphStarts.push_back(static_cast<int32_t>(c.text.size()));
        wordsInPar = 0;
        parLength = 60 + static_cast<int32_t>(next() % 120);
      } else {
        c.text.push_back(u' ');
      }
    }
    // The 'x' padding joins the last paragraph, since no carriage return follows it; the end
    // marker then closes that paragraph.
    c.text.resize(kTextSize, u'x');
    c.paragraphStarts.push_back(kTextSize);
    return c;
  }();
  return corpus;
}

// name[0] holds the length (15 for "Times New Roman") and the UTF-16 units follow from name[1].
font_info CountedFont(const std::u16string& name) {
  font_info font{};
  font.name[0] = static_cast<uint16_t>(name.size());
  std::copy(name.begin(), name.end(), font.name + 1);
  return font;
}

/// A started engine with one document holding the corpus in blocks of at
/// most 4000 characters, split at paragraph ends.
class Engine {
 public:
  Engine() {
    InstallWindowsLayer();
    lmMemStartup(&memory_, 0);
    globals_ = std::make_unique<lm_globals>();
    lmInit(globals_.get(), &memory_);
    // The document stays locked by UseMemory for the engine's lifetime so doc_ stays valid; the
    // destructor unlocks it before lmDispose.
    ref_ = lmNew(globals_.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    doc_ = static_cast<lorim_rec*>(UseMemory(ref_));
    globals_->current_device = &doc_->device;
    doc_->resolution = kDpi | (kDpi << 16);
    const rectangle page{0, 0, 1000, kColumn};
    lmSetShapeRect(doc_->page_area, &page);
    SetStyles();
    SetText();
  }
  // Undoes the constructor in reverse: the device pointer is cleared, then the document, the
  // globals and the memory manager go.
  ~Engine() {
    globals_->current_device = nullptr;
    UnuseMemory(ref_);
    lmDispose(ref_);
    lmShutdown(globals_.get());
    lmMemShutdown(&memory_);
  }
  // Copying is deleted because a copy would dispose the same document and shut the same memory
  // down twice.
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  /// Lays the whole document out again, measuring every character.
  void Paginate() {
    MemoryLock lock(doc_->text_blocks);
    text_block* blocks = lock.As<text_block>();
    const int32_t count = GetMemorySize(doc_->text_blocks);
    for (int32_t i = 0; i < count; ++i) {
      // Every block is marked for rebuild and not laid out, so each iteration repeats the full
      // layout instead of reusing the previous one.
      blocks[i].flags = static_cast<uint16_t>((blocks[i].flags | LM_BLOCK_REBUILD) & ~LM_BLOCK_LAID_OUT);
    }
    lmInvalCharLocs(doc_);
    // The pointer is the last block; the block list is never empty because the corpus is not.
    lmPaginateBlock(doc_, blocks + count - 1, nullptr, 1);
  }
  // The height is the DoNotOptimize sink and is reported beside Pango's summed height.
  int32_t Height() const { return doc_->text_bottom - doc_->text_top; }

 private:
  void SetStyles() {
    font_info font = CountedFont(u"Times New Roman");
    {
      // The inner scope releases the font list lock before the style list is resized and locked.
      MemoryLock fonts(doc_->font_list);
      *fonts.As<font_info>() = font;
    }
    // Style 0 is the template for all three styles; styles 1 and 2 exist only after the resize.
    style_info base;
    GetMemoryRecord(doc_->style_list, 0, &base);
    SetMemorySize(doc_->style_list, 3);
    MemoryLock styles(doc_->style_list);
    for (int i = 0; i < 3; ++i) {
      style_info& style = styles.As<style_info>()[i];
      style = base;
      // 12 shifted into the high 16 bits.
      style.point_size = 12 << 16;
      // Index 0 is regular, 1 bold and 2 italic, matching Run::style.
      style.styles[LM_STYLE_BOLD] = i == 1 ? 1 : 0;
      style.styles[LM_STYLE_ITALIC] = i == 2 ? 1 : 0;
      style.use_count = 1;
      lmStyleInitProc(doc_, &style, &font);
    }
  }

  void SetText() {
    const Corpus& corpus = Text();
    const auto size = static_cast<int32_t>(corpus.text.size());
    SetMemorySize(doc_->text_blocks, 0);
    int32_t begin = 0;
    size_t par = 0;
    while (begin < size) {
      // The last paragraph end that keeps the block within its limit.
      int32_t end = begin;
      // With paragraph starts 0, 2000, 3900 and 4100, a block from 0 takes 3900 as its end, since
      // 4100 - 0 exceeds 4000; the next block starts at 3900.
      while (par + 1 < corpus.paragraphStarts.size() &&
             corpus.paragraphStarts[par + 1] - begin <= kBlockChars) {
        end = corpus.paragraphStarts[++par];
      }
      // Only a paragraph longer than kBlockChars reaches this hard cut.
      if (end == begin) end = std::min(size, begin + kBlockChars);
      memory_ref chars = lmAllocateNewRef(&memory_, 2, end - begin, 32, 0);
      {
        MemoryLock lock(chars);
        std::copy(corpus.text.begin() + begin, corpus.text.begin() + end, lock.As<uint16_t>());
      }
      text_block block;
      lmInitTextblock(doc_, begin, chars, &block, 0);
      *static_cast<text_block*>(AppendMemory(doc_->text_blocks, 1, 0)) = block;
      UnuseMemory(doc_->text_blocks);
      begin = end;
    }
    doc_->text_size = size;
    // One entry more than the corpus runs, for the end marker.
    SetMemorySize(doc_->style_runs, static_cast<int32_t>(corpus.runs.size() + 1));
    {
      MemoryLock runs(doc_->style_runs);
      style_run* out = runs.As<style_run>();
      for (size_t i = 0; i < corpus.runs.size(); ++i) {
        out[i] = style_run{corpus.runs[i].offset, corpus.runs[i].style, 0};
      }
      // The terminating run begins past the text end, at size + 2, with style 0xFFFF.
      out[corpus.runs.size()] = style_run{size + 2, 0xFFFF, 0};
    }
    MemoryLock runs(doc_->par_runs);
    // The last paragraph run's offset is moved to the same size + 2 end as the style runs.
    runs.As<style_run>()[GetMemorySize(doc_->par_runs) - 1].offset = size + 2;
  }

  lmm_globals memory_{};
  std::unique_ptr<lm_globals> globals_;
  lm_ref ref_ = 0;
  lorim_rec* doc_ = nullptr;
};

void BM_PaginateDocument(benchmark::State& state) {
  // The engine and its text are built outside the timed loop, so only Paginate is measured.
  Engine engine;
  for (auto _ : state) {
    engine.Paginate();
    benchmark::DoNotOptimize(engine.Height());
  }
  // kIsIterationInvariantRate multiplies kTextSize by the iteration count and divides by elapsed
  // time, giving characters per second.
  state.counters["chars_per_second"] =
      benchmark::Counter(static_cast<double>(kTextSize), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["height"] = engine.Height();
}
BENCHMARK(BM_PaginateDocument)->Unit(benchmark::kMillisecond)->MinTime(3.0);

/// The same paragraphs through Pango: one wrapped layout per paragraph,
/// with the bold and italic runs as attributes.
void BM_PangoLayout(benchmark::State& state) {
  // The paragraphs and attribute lists are built before the timed loop, as the engine's text is.
  const Corpus& corpus = Text();
  struct Paragraph {
    std::string text;
    PangoAttrList* attributes;
  };
  std::vector<Paragraph> paragraphs;
  size_t run = 0;
  for (size_t p = 0; p + 1 < corpus.paragraphStarts.size(); ++p) {
    const int32_t begin = corpus.paragraphStarts[p];
    const int32_t end = corpus.paragraphStarts[p + 1];
    Paragraph out{std::string(), pango_attr_list_new()};
    for (int32_t i = begin; i < end; ++i) {
      // The carriage return is the paragraph's last unit, so dropping it leaves earlier offsets
      // unchanged; the text is ASCII, so these byte indices equal character offsets.
      if (corpus.text[i] != u'\r') out.text.push_back(static_cast<char>(corpus.text[i]));
    }
    while (run + 1 < corpus.runs.size() && corpus.runs[run + 1].offset <= begin) ++run;
    for (size_t r = run; r < corpus.runs.size() && corpus.runs[r].offset < end; ++r) {
      // With a run at 120, a paragraph from 100 to 300 and the next run at 250, from is 20 and to
      // is 150.
      const int32_t from = std::max(corpus.runs[r].offset, begin) - begin;
      const int32_t to =
          (r + 1 < corpus.runs.size() ? std::min(corpus.runs[r + 1].offset, end) : end) - begin;
      PangoAttribute* attribute = nullptr;
      if (corpus.runs[r].style == 1) attribute = pango_attr_weight_new(PANGO_WEIGHT_BOLD);
      if (corpus.runs[r].style == 2) attribute = pango_attr_style_new(PANGO_STYLE_ITALIC);
      // Regular runs need no attribute because the layout's font description is already regular.
      if (!attribute) continue;
      attribute->start_index = static_cast<guint>(from);
      attribute->end_index = static_cast<guint>(to);
      pango_attr_list_insert(out.attributes, attribute);
    }
    paragraphs.push_back(out);
  }

  // A 1-by-1 surface, only to give the layout a cairo context.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  // At 96 dpi a 12-point font is 16 pixels high, as in the engine.
  pango_cairo_context_set_resolution(pango_layout_get_context(layout), kDpi);
  pango_layout_context_changed(layout);
  PangoFontDescription* font = pango_font_description_from_string("Liberation Serif 12");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_width(layout, kColumn * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  int64_t height = 0;
  for (auto _ : state) {
    // Reset on each pass, so the reported height is the total of one pass.
    height = 0;
    for (const Paragraph& paragraph : paragraphs) {
      pango_layout_set_text(layout, paragraph.text.data(), static_cast<int>(paragraph.text.size()));
      pango_layout_set_attributes(layout, paragraph.attributes);
      PangoRectangle logical;
      pango_layout_get_pixel_extents(layout, nullptr, &logical);
      height += logical.height;
    }
    benchmark::DoNotOptimize(height);
  }
  state.counters["chars_per_second"] =
      benchmark::Counter(static_cast<double>(kTextSize), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["height"] = static_cast<double>(height);
  // The attribute lists are shared by the copied Paragraph values and are released once, after the
  // layout that last used them.
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  for (Paragraph& paragraph : paragraphs) pango_attr_list_unref(paragraph.attributes);
  // Pango's font map holds fontconfig caches that must be gone before the
  // platform layer finishes fontconfig at exit.
  pango_cairo_font_map_set_default(nullptr);
}
BENCHMARK(BM_PangoLayout)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
