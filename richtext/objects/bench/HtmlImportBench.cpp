// HTML import throughput: a generated page of about 5 MB (styled
// paragraphs, entities and lists, a table every 16th section, written by
// the tests' HTML writer) imported into an empty document with lmImportFileFromC, kind 4.
// Beside it, in the same run, libxml2's HTML parser reads the same bytes
// into a tree. Both figures count the page's bytes. Run by hand: configure
// with -DNPOVEQ_BENCHMARKS=ON and start richtext_html_import_bench; the
// figures are bytes_per_second.
//
// The /1, /4, /16 family reads a course page (fixtures/course-notes.html:
// headings, lists, links, five tables) with its body repeated 8, 32 and
// 128 times, beside gumbo and libxml2 parsing the same bytes; gumbo is
// built only when Debian's libgumbo-dev is there.
//
// The many-tables family (/1, /4, /16) reads a page of 125, 500 and 2000
// small tables, each with a line of text before it: a page whose time
// grows with the square of its tables stalls whoever opens it.
//
// The nested-tables family (/1, /4, /16) reads a page of 100, 400 and 1600
// tables, each after a line of text and holding a small table in its
// second cell; the nested-rows family, one table of 100, 400 and 1600 rows
// with a small table in each. Every nested table has its placeholder in
// the outer text, whose size changes as the nested table is measured.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#ifdef NPOVEQ_BENCH_GUMBO
#include <gumbo.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "ReaderBench.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimImportFilter.h"
#include "support/HtmlWriter.h"

using namespace npoveq::richtext;
using npoveq::richtext::objects::html::testing::HtmlWriter;

namespace {

// The page's size and how often a section carries a table; both may be
// set for a run (HTML_BENCH_BYTES, HTML_BENCH_TABLE_EVERY).
size_t Setting(const char* name, size_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::strtoul(value, nullptr, 10) : fallback;
}

const std::string& Page() {
  static const std::string page = [] {
    const size_t bytes = Setting("HTML_BENCH_BYTES", 5u << 20);
    const size_t table_every = std::max<size_t>(Setting("HTML_BENCH_TABLE_EVERY", 16), 1);
    HtmlWriter w;
    w.Raw(u"<html><head><title>Benchmark &amp; page</title></head><body>\n");
    int n = 0;
    while (true) {
      std::u16string i = HtmlWriter::Number(n++);
      w.Heading(2, u"Section " + i)
          .Paragraph(
              u"Plain words, <b>bold words</b>, <i>italic</i> and <font size=+1 color=navy>coloured</font> "
              u"text with entities &eacute;t&eacute; &amp; &lt;tags&gt; &#65;&#66; number " +
              i + u".")
          .Paragraph(u"A second paragraph <a href=\"#s" + i + u"\">with a link</a> and <tt>code</tt>.",
                     u"center")
          .List({u"first item " + i, u"second <em>item</em>", u"third &copy; item"});
      if (static_cast<size_t>(n) % table_every == 0) {
        w.Table({{u"a" + i, u"b", u"c"}, {u"d", u"<b>e</b>", u"f &nbsp;"}});
      }
      if (w.Size() > bytes) break;
    }
    w.Raw(u"</body></html>\n");
    return w.Bytes();
  }();
  return page;
}

using bench::Engine;

void BM_HtmlImport(benchmark::State& state) {
  const std::string& page = Page();
  Engine engine;
  memory_ref source = Bytes2Memory(&engine.memory, page.data(), 1, static_cast<int32_t>(page.size()));
  for (auto _ : state) {
    state.PauseTiming();
    lm_ref doc = lmNew(engine.globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
    state.ResumeTiming();
    int16_t result = lmImportFileFromC(doc, LM_FILTER_KIND_HTML, 0, 0, source);
    state.PauseTiming();
    if (result != 0) state.SkipWithError("the import failed");
    lmDispose(doc);
    state.ResumeTiming();
    if (result != 0) break;
  }
  DisposeMemory(source);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_HtmlImport)->Unit(benchmark::kMillisecond);

void BM_LibXml2HtmlParse(benchmark::State& state) {
  const std::string& page = Page();
  for (auto _ : state) {
    htmlDocPtr tree = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "ISO-8859-1",
                                     HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    if (!tree) {
      state.SkipWithError("libxml2 parse failed");
      break;
    }
    state.PauseTiming();
    xmlFreeDoc(tree);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_LibXml2HtmlParse)->Unit(benchmark::kMillisecond);

// Enough repeats that one unit is a long page.
constexpr int kUnitRepeats = 8;

std::string CoursePage(int times) {
  return bench::Grown(bench::ReadFixture("course-notes.html"), "<h1", "</body>", times * kUnitRepeats);
}

void BM_HtmlPage(benchmark::State& state) {
  bench::TimeImport(state, CoursePage(static_cast<int>(state.range(0))), LM_FILTER_KIND_HTML);
}
BENCHMARK(BM_HtmlPage)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

std::string ManyTablesPage(int times) {
  HtmlWriter w;
  w.Raw(u"<html><body>\n");
  for (int n = 0; n < times * 125; ++n) {
    const std::u16string i = HtmlWriter::Number(n);
    w.Paragraph(u"Table " + i + u" follows.").Table({{u"a" + i, u"bb"}, {u"ccc", u"<b>dddd</b>"}});
  }
  w.Raw(u"</body></html>\n");
  return w.Bytes();
}

void BM_HtmlManyTables(benchmark::State& state) {
  bench::TimeImport(state, ManyTablesPage(static_cast<int>(state.range(0))), LM_FILTER_KIND_HTML);
}
BENCHMARK(BM_HtmlManyTables)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

std::string NestedTablesPage(int times) {
  HtmlWriter w;
  w.Raw(u"<html><body>\n");
  for (int n = 0; n < times * 100; ++n) {
    const std::u16string i = HtmlWriter::Number(n);
    w.Paragraph(u"Table " + i + u" follows.")
        .Table({{u"a" + i, HtmlWriter::TableText({{u"x" + i, u"yy"}, {u"ccc", u"<b>dddd</b>"}})}});
  }
  w.Raw(u"</body></html>\n");
  return w.Bytes();
}

void BM_HtmlNestedTables(benchmark::State& state) {
  bench::TimeImport(state, NestedTablesPage(static_cast<int>(state.range(0))), LM_FILTER_KIND_HTML);
}
BENCHMARK(BM_HtmlNestedTables)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

std::string NestedRowsPage(int times) {
  HtmlWriter w;
  w.Raw(u"<html><body>\n<table border=1>\n");
  for (int n = 0; n < times * 100; ++n) {
    const std::u16string i = HtmlWriter::Number(n);
    w.Raw(u"<tr><td>Row " + i + u" holds</td><td>" +
          HtmlWriter::TableText({{u"a" + i, u"bb"}, {u"ccc", u"<b>dddd</b>"}}) + u"</td></tr>\n");
  }
  w.Raw(u"</table>\n</body></html>\n");
  return w.Bytes();
}

void BM_HtmlNestedRows(benchmark::State& state) {
  bench::TimeImport(state, NestedRowsPage(static_cast<int>(state.range(0))), LM_FILTER_KIND_HTML);
}
BENCHMARK(BM_HtmlNestedRows)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// Any file, by HTML_BENCH_FILE.
void BM_HtmlFile(benchmark::State& state) {
  bench::TimeNamedFile(state, "HTML_BENCH_FILE", LM_FILTER_KIND_HTML);
}
BENCHMARK(BM_HtmlFile)->Unit(benchmark::kMillisecond);

void BM_LibXml2Page(benchmark::State& state) {
  const std::string page = CoursePage(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    htmlDocPtr tree = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "ISO-8859-1",
                                     HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    if (!tree) {
      state.SkipWithError("libxml2 parse failed");
      break;
    }
    xmlFreeDoc(tree);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_LibXml2Page)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

#ifdef NPOVEQ_BENCH_GUMBO
void BM_GumboPage(benchmark::State& state) {
  const std::string page = CoursePage(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    GumboOutput* tree = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    if (!tree) {
      state.SkipWithError("gumbo parse failed");
      break;
    }
    gumbo_destroy_output(&kGumboDefaultOptions, tree);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_GumboPage)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
