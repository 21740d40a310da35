// The navigation-button images a page may name: each fetched relative to
// the instance's base URL into a data buffer named like its parameter,
// where the test-taking window finds it.
#include "shell/HttpConnection.h"

#include <string>

#include "shell/DataBuffer.h"
#include "shell/PageParameters.h"
#include "shell/PluginInstance.h"

namespace npoveq::shell {
namespace {

// In the order in which they are fetched; each has a normal and a pressed
// image.
constexpr const char* kButtons[] = {"previous", "next",   "summary", "mark", "unmark", "score", "done",
                                    "print",    "review", "back",    "help", "check",  "regen", "save"};
constexpr const char* kStates[] = {"_but_active", "_but_depressed"};

}  // namespace

void HttpConnection::FetchButtonImages() {
  if (instance == nullptr || instance->Parameters() == nullptr) return;
  const PageParameters& parameters = *instance->Parameters();
  const char* base = instance->BaseUrl();
  bool local = FindTextNoCase(base, "file:", -1) >= 0;
  std::string proxyHost;
  std::int32_t port = ProxyPort();
  if (ProxyEnabled()) {
    proxyHost = ProxyHost();
  } else if (*parameters.Get("target_port") != '\0') {
    port = parameters.GetInt("target_port", port);
  }
  for (const char* button : kButtons) {
    for (const char* state : kStates) {
      std::string name = std::string(button) + state;
      const char* file = parameters.Get(name.c_str());
      if (*file == '\0') continue;
      DataBuffer* image = local ? LoadLocalFileBuffer(base, file, name.c_str())
                                : Get(base, file, name.c_str(), proxyHost.c_str(), port);
      if (image == nullptr) continue;
      // An image already held under the name stays; Insert deletes the new
      // one then.
      if (DataBuffer* root = instance->DataBuffers())
        root->Insert(image);
      else
        delete image;
    }
  }
}

}  // namespace npoveq::shell
