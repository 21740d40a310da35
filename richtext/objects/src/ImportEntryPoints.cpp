// The flat import and export entry points: a filter chosen by kind, run
// once over a memory block, and destroyed before the call returns.
#include <memory>
#include <new>

#include "EmbedInt.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimHTMLImportFilter.h"
#include "richtext/objects/LorimImportFilter.h"
#include "richtext/objects/LorimRTFImportFilter.h"
#include "richtext/windows/LorimSelection.h"

namespace npoveq::richtext::objects {

namespace {

// Flags used when the caller passes 0; kExportAlways is added in either case.
constexpr uint32_t kDefaultExportFlags = 0xFFF7FF;
constexpr uint32_t kExportAlways = 0x2000000;

// Depth of exports in progress, read through ExportDepth, so finishEvalOutput can tell an
// outermost export from a nested one.
int32_t exportDepth = 0;
// Installed through SetEquationExportFactory and SetImportFilterFactory; null means none is
// installed.
const EquationExportFactory* equationExports = nullptr;
const ImportFilterFactory* applicationImports = nullptr;

/// The application's filter for the kind, when one is installed.
std::unique_ptr<LorimImportFilter> ApplicationFilter(int32_t kind) {
  // Null when no factory or no makeFilter is installed, and also when makeFilter gives null;
  // either way the built-in filter is used.
  return applicationImports && applicationImports->makeFilter ? applicationImports->makeFilter(kind)
                                                              : nullptr;
}

// Text and native are always built in. RTF and HTML take the application's filter first. Any other
// kind gives null, which the caller reports as LM_NO_SUCH_FILTER.
std::unique_ptr<LorimImportFilter> MakeImportFilter(int32_t kind) {
  switch (kind) {
    case LM_FILTER_KIND_TEXT:
      return std::make_unique<LorimImportFilter>();
    case LM_FILTER_KIND_NATIVE:
      return std::make_unique<LorimNativeImportFilter>();
    case LM_FILTER_KIND_RTF:
      if (auto filter = ApplicationFilter(kind)) {
        return filter;
      }
      return std::make_unique<LorimRTFImportFilter>();
    case LM_FILTER_KIND_HTML:
      if (auto filter = ApplicationFilter(kind)) {
        return filter;
      }
      return std::make_unique<LorimHTMLImportFilter>();
    default:
      return nullptr;
  }
}

// The equation kinds exist only through an installed factory; without one they give null like an
// unknown kind.
std::unique_ptr<LorimExportFilter> MakeExportFilter(int32_t kind) {
  switch (kind) {
    case LM_FILTER_KIND_NATIVE:
      return std::make_unique<LorimNativeExportFilter>();
    case LM_EXPORT_KIND_EQUATION_TEXT:
    case LM_EXPORT_KIND_EQUATION_EVAL:
      return equationExports && equationExports->makeFilter ? equationExports->makeFilter(kind) : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

int32_t ExportDepth() { return exportDepth; }

// Returns the factory it replaces, so a caller can put it back; null removes the factory.
const EquationExportFactory* SetEquationExportFactory(const EquationExportFactory* factory) {
  const EquationExportFactory* previous = equationExports;
  equationExports = factory;
  return previous;
}

const ImportFilterFactory* SetImportFilterFactory(const ImportFilterFactory* factory) {
  const ImportFilterFactory* previous = applicationImports;
  applicationImports = factory;
  return previous;
}

}  // namespace npoveq::richtext::objects

using namespace npoveq::richtext;
using namespace npoveq::richtext::objects;

extern "C" {

int16_t lmImportFileFromC(lm_ref doc, int32_t kind, int32_t import_flags, int32_t start, memory_ref source) {
  // A flags value of 0 means import everything.
  uint32_t flags = import_flags == 0 ? LM_IMPORT_EVERYTHING : static_cast<uint32_t>(import_flags);
  if (!doc) {
    return LM_NO_SUCH_FILTER;
  }
  lm_globals* globals = lmGetGlobals(doc);
  std::unique_ptr<LorimImportFilter> filter;
  try {
    // Only building the filter can throw bad_alloc here; later failures arrive as EngineFailure.
    filter = MakeImportFilter(kind);
  } catch (const std::bad_alloc&) {
    return LM_ERR_NO_MEMORY;
  }
  if (!filter) {
    return LM_NO_SUCH_FILTER;
  }
  int32_t result = 0;
  Protected(
      globals->mem_globals,
      [&] {
        RaisingOutOfMemory(globals->mem_globals, [&] {
          // With no file and no read proc, OpenSource reads the memory block through
          // lmScrapMemoryRead, and an end of -1 makes it ask the source for its length.
          result = filter->OpenSource(globals, 0, source, nullptr, start, -1);
          if (result == 0) {
            // The import runs only when the source opened; any failure inside either step becomes
            // the result code.
            result = filter->ImportFile(doc, -1, flags, 1, 0);
          }
        });
      },
      [&](const EngineFailure& failure) { result = failure.code; });
  // Only the caret moves here, and the import has already placed it: when
  // memory runs out for this the document stays as the import left it.
  Protected(
      globals->mem_globals,
      [&] { RaisingOutOfMemory(globals->mem_globals, [&] { lmSetSelection(doc, 0, 0, 0, 0); }); },
      [](const EngineFailure&) {});
  // The filter is destroyed before returning, which frees its buffers and translator record.
  filter.reset();
  return static_cast<int16_t>(result);
}

int16_t lmExportFileFromC(lm_ref doc, int32_t kind, int32_t export_flags, int32_t start,
                          const select_pair* range, int16_t value, memory_ref output) {
  // A flags value of 0 takes kDefaultExportFlags; kExportAlways is always ORed in.
  uint32_t flags = export_flags == 0 ? kDefaultExportFlags : static_cast<uint32_t>(export_flags);
  flags |= kExportAlways;
  if (!doc) {
    return LM_NO_SUCH_FILTER;
  }
  lm_globals* globals = lmGetGlobals(doc);
  // The depth is raised before the filter is made, and every path that leaves lowers it again,
  // including the no-filter return.
  ++exportDepth;
  std::unique_ptr<LorimExportFilter> filter = MakeExportFilter(kind);
  if (!filter) {
    --exportDepth;
    return LM_NO_SUCH_FILTER;
  }
  // The equation exporters always write 16-bit text.
  if (kind == LM_EXPORT_KIND_EQUATION_TEXT || kind == LM_EXPORT_KIND_EQUATION_EVAL) {
    flags |= kExportWide;
  }
  int16_t result = 0;
  Protected(
      globals->mem_globals,
      [&] {
        // ExportText runs only when BeginExport gave 0; a failure in either becomes the result.
        result = filter->BeginExport(globals, 0, output, nullptr, start);
        if (result == 0) {
          result = filter->ExportText(doc, range, flags, value);
        }
      },
      [&](const EngineFailure& failure) { result = failure.code; });
  filter.reset();
  --exportDepth;
  // finishEvalOutput runs after the filter is gone and the depth is lowered, so outermost is true
  // only when no other export is still running. Its failure replaces the result only when the
  // export itself gave 0.
  if (kind == LM_EXPORT_KIND_EQUATION_EVAL && equationExports && equationExports->finishEvalOutput) {
    const bool outermost = exportDepth == 0;
    Protected(
        globals->mem_globals, [&] { equationExports->finishEvalOutput(doc, output, outermost); },
        [&](const EngineFailure& failure) {
          if (result == 0) {
            result = failure.code;
          }
        });
  }
  return result;
}

}  // extern "C"
