// The container stand-in playing a page as the browser stand-in does: the
// page's object element with its params (the result server's placeholders
// filled in), the file its src names served over loopback HTTP beside the
// page's address, the plug-in placed beside the control with the files it
// keeps beside itself, and the page's play script played on the plug-in's
// window by the browser stand-in's own ScriptPlayer: a picture per step,
// the message boxes, printed documents and result posts gathered into the
// output directory and the report.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "com/Container.h"
#include "npapi/EmbedPage.h"
#include "npapi/PlayScript.h"

namespace npoveq::npapi::testing {
class TestHttpServer;
}

namespace npoveq::com {

/// Places the built plug-in in the sandbox's IE plug-in folder as
/// "npoveqplugin.dll", with its resource file, fonts, equation data and
/// help page ("npOVEQhelp.html") from beside the built library. False with
/// error set.
bool PlacePluginBesideControl(const std::string& builtPath, ContainerStandIn& report, std::string* error);

class ContainerPlay {
 public:
  ContainerPlay();
  ~ContainerPlay();
  ContainerPlay(const ContainerPlay&) = delete;
  ContainerPlay& operator=(const ContainerPlay&) = delete;

  /// Reads the script and the page's object element, reads the file its
  /// src names beside the page and starts the page and result servers.
  /// False with error set; scriptFault tells a faulty script apart.
  bool Prepare(const std::string& pagePath, const std::string& html, const std::string& scriptPath,
               std::string* error, bool* scriptFault);

  /// The page's loopback address, beside which the src file is served.
  std::u16string PageUrl() const;

  /// Creates the control from the object element, plays the script on the
  /// plug-in's window and destroys the control, noting every step in the
  /// container's report; the step pictures, printed documents and posts go
  /// into outDir.
  void Run(ContainerStandIn& container, const std::string& outDir);

 private:
  void NoteRequests(ContainerStandIn& container);

  std::string pagePath;
  std::string pageName;
  std::string scriptPath;
  npapi::PlayScript script;
  npapi::ObjectPage object;
  std::string src;
  std::unique_ptr<npapi::testing::TestHttpServer> pageServer;
  std::unique_ptr<npapi::testing::TestHttpServer> resultServer;
};

}  // namespace npoveq::com
