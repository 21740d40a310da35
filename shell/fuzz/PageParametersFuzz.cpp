// Fuzz target: a page's embed element, read by the browser stand-in and
// handed to NPP_New, then every parameter looked up. Looks for crashes,
// out-of-bounds reads and browser memory left behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "npapi/Browser.h"
#include "npapi/EmbedPage.h"
#include "shell/PageParameters.h"
#include "shell/PluginEntryPoints.h"
#include "shell/PluginInstance.h"

namespace {

using npoveq::shell::PageParameters;
using npoveq::shell::PluginInstance;
using npoveq::shell::PluginInstanceBase;

// Names the system reads, plus the empty one.
constexpr const char* kKnownNames[] = {"",         "hidden",   "src",          "target", "serverretry",
                                       "testtime", "warntime", "questionpool", "mode",   "doneurl"};

struct Plugin {
  Plugin() {
    funcs.size = sizeof funcs;
    NP_GetEntryPoints(&funcs);
    NP_Initialize(browser.Functions());
  }
  npoveq::npapi::Browser browser;
  NPPluginFuncs funcs{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Plugin* plugin = new Plugin;
  npoveq::npapi::EmbedPage page =
      npoveq::npapi::ParseEmbedPage(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!page.ok) return 0;
  std::vector<std::string> texts;
  std::vector<char*> names;
  std::vector<char*> values;
  // Room for every name and value is reserved up front so the push_backs never reallocate; a
  // reallocation could move the strings and leave the pointers in names and values dangling.
  texts.reserve(page.element.attributes.size() * 2);
  for (const auto& attribute : page.element.attributes) {
    texts.push_back(attribute.name);
    names.push_back(texts.back().data());
    texts.push_back(attribute.value);
    values.push_back(texts.back().data());
  }
  NPP_t record{};
  char mime[] = "application/x-tst-file";
  // Any refusal by the instance constructor aborts, so a rejected embed counts as a crash rather
  // than a skipped input.
  if (plugin->funcs.newp(mime, &record, NP_EMBED, static_cast<int16>(names.size()), names.data(),
                         values.data(), nullptr) != NPERR_NO_ERROR) {
    std::abort();
  }
  // The record's pdata is cast to the base class first and only then down to PluginInstance.
  auto* instance = static_cast<PluginInstance*>(static_cast<PluginInstanceBase*>(record.pdata));
  const PageParameters* parameters = instance->Parameters();
  for (const char* name : kKnownNames) {
    // Get is promised never to answer null, even for the empty name or an absent one; the GetInt
    // result is ignored and only exercises the parse.
    if (parameters->Get(name) == nullptr) std::abort();
    parameters->GetInt(name, 7);
  }
  // Each attribute name is looked up again in its original case.
  for (char* name : names) {
    if (parameters->Get(name) == nullptr) std::abort();
    parameters->GetInt(name, -1);
  }
  plugin->funcs.destroy(&record, nullptr);
  // After NPP_Destroy every block the instance took from the browser must have been given back.
  if (plugin->browser.OutstandingBlocks() != 0) {
    std::fprintf(stderr, "browser memory left after NPP_Destroy\n");
    std::abort();
  }
  return 0;
}
