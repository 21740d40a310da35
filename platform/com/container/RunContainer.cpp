// The container stand-in as a program: a sandbox, the servers placed and
// registered in it, one page played, and the report.
#include "com/Container.h"

#include "ContainerPlay.h"
#include "com/Sandbox.h"
#include "npapi/EmbedPage.h"
#include "npapi/StandIn.h"
#include "win32/LayerConfig.h"
#include "win32/WinBase.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace npoveq::com {
namespace {

namespace fs = std::filesystem;

// Places a server in the sandbox and runs its DllRegisterServer, as a
// registration tool does.
bool RegisterServer(const std::string& built, const std::u16string& windowsPath, ContainerStandIn& report,
                    std::string* error) {
  std::string placed = PlaceLibrary(built, windowsPath, error);
  if (placed.empty()) return false;
  HMODULE module = LoadLibraryW(windowsPath.c_str());
  if (module == nullptr) {
    *error = "cannot load " + placed;
    return false;
  }
  // A missing export is reported as CO_E_ERRORINDLL, and the library is freed right after the call
  // either way.
  auto registerServer = reinterpret_cast<DllRegisterServerFunc>(GetProcAddress(module, "DllRegisterServer"));
  HRESULT hr = registerServer != nullptr ? registerServer() : CO_E_ERRORINDLL;
  FreeLibrary(module);
  // The result goes into the container's report, so a failed registration shows there as well as
  // in error.
  report.Note("DllRegisterServer", HresultName(hr) + " " + win32::ToUtf8(windowsPath), SUCCEEDED(hr));
  if (FAILED(hr)) *error = "cannot register " + placed + ": " + HresultName(hr);
  return SUCCEEDED(hr);
}

}  // namespace

// Status 2 means the run could not be set up: options, output directory, sandbox, page, script
// preparation, or server or plug-in placement. 1 means a step or the script itself failed, and 0
// means every recorded step succeeded.
int RunContainer(const ContainerOptions& options, std::ostream& out, std::ostream& err) {
  if (options.outDir.empty() || options.pagePath.empty()) {
    err << "axcontainer: an output directory and a page are needed\n";
    return 2;
  }
  std::error_code code;
  fs::create_directories(options.outDir, code);
  if (code) {
    err << "axcontainer: cannot make " << options.outDir << ": " << code.message() << "\n";
    return 2;
  }
  std::string error;
  // Without a given root, the sandbox goes under the output directory.
  std::string root = options.root.empty() ? (fs::path(options.outDir) / "sandbox").string() : options.root;
  if (!SetSandboxRoot(root, &error) || !WriteBrowserKeys(BrowserInstallation{})) {
    err << "axcontainer: " << (error.empty() ? "cannot write the browser's registry keys" : error) << "\n";
    return 2;
  }
  std::string html;
  if (!npapi::ReadPageFile(options.pagePath, &html, &error)) {
    err << "axcontainer: " << error << "\n";
    return 2;
  }
  std::string scriptPath = options.scriptPath;
  // With no script given, one beside the page is used when it exists as a regular file.
  if (scriptPath.empty() && fs::is_regular_file(npapi::ScriptBesidePage(options.pagePath), code))
    scriptPath = npapi::ScriptBesidePage(options.pagePath);
  std::unique_ptr<ContainerPlay> play;
  if (!scriptPath.empty()) {
    play = std::make_unique<ContainerPlay>();
    bool scriptFault = false;
    if (!play->Prepare(options.pagePath, html, scriptPath, &error, &scriptFault)) {
      err << "axcontainer: " << error << "\n";
      // A fault in the script itself leaves a one-line report.txt and exits 1; any other
      // preparation failure exits 2 without a report.
      if (scriptFault)
        std::ofstream((fs::path(options.outDir) / "report.txt").string(), std::ios::binary)
            << "[FAILED] script: " << error << "\n";
      return scriptFault ? 1 : 2;
    }
  }
  // The page URL comes from the options, then from the script, then from the page file's absolute
  // path as a file: URL.
  std::u16string pageUrl = options.pageUrl;
  if (pageUrl.empty() && play) pageUrl = play->PageUrl();
  if (pageUrl.empty()) pageUrl = win32::FromUtf8("file://" + fs::absolute(options.pagePath, code).string());

  OleInitialize(nullptr);
  int status = 0;
  {
    ContainerStandIn container(pageUrl);
    // Servers are registered in the order given; the first failure stops registration, and the
    // page is then not played.
    for (const auto& [built, windowsPath] : options.servers) {
      if (!RegisterServer(built, windowsPath, container, &error)) {
        err << "axcontainer: " << error << "\n";
        status = 2;
        break;
      }
    }
    if (status == 0 && !options.pluginPath.empty() &&
        !PlacePluginBesideControl(options.pluginPath, container, &error)) {
      err << "axcontainer: " << error << "\n";
      status = 2;
    }
    if (status == 0 && play) {
      play->Run(container, options.outDir);
      status = container.AllOk() ? 0 : 1;
    } else if (status == 0) {
      // Each way creation can fail records a failed step, so status becomes 1 and the report is
      // still written.
      container.CreateFromPage(html);
      if (container.HasObject()) {
        container.SavePng((fs::path(options.outDir) / "control.png").string());
        for (const std::u16string& name : options.calls) {
          Variant result;
          std::u16string errorText;
          // Each name is tried as a method or property get with no arguments. A result is recorded
          // as text, with booleans spelled out by VARIANT_ALPHABOOL, and a failure that carries
          // error text adds an error line.
          HRESULT hr = container.Call(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &result, &errorText);
          Variant text;
          if (SUCCEEDED(hr) && SUCCEEDED(VariantChangeType(&text, &result, VARIANT_ALPHABOOL, VT_BSTR)))
            container.Note("result " + win32::ToUtf8(name), win32::ToUtf8(BstrText(text.bstrVal)), true);
          else if (!errorText.empty())
            container.Note("error " + win32::ToUtf8(name), win32::ToUtf8(errorText), false);
        }
        container.Destroy();
      }
      status = container.AllOk() ? 0 : 1;
    }
    // The same report goes to out and to report.txt, written in binary so its line ends stay as
    // they are.
    std::string report = container.ReportText();
    out << report;
    std::ofstream((fs::path(options.outDir) / "report.txt").string(), std::ios::binary) << report;
  }
  OleUninitialize();
  return status;
}

}  // namespace npoveq::com
