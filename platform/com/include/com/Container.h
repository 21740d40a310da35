// The container stand-in: what a browser that hosts ActiveX controls does
// for a control, as the browser stand-in (platform/npapi) does for a
// plug-in. It reads a page's object element and params into a property
// bag, creates the control by its class id, gives it a client site whose
// browser reports the page's address and records navigation, activates it
// in place in the page's window, sizes it, routes mouse and keys to it,
// saves pictures, calls its members by name, and destroys it; a windowless
// object gets the same site through IObjectWithSite. Each step is recorded
// for the report.
//
// The stand-in acts through the Win32 layer's windows and message queue,
// so it runs on the thread that owns them, between OleInitialize and
// OleUninitialize.
#pragma once

#include "com/ComObject.h"
#include "com/ConnectionPoint.h"
#include "com/Dispatch.h"
#include "com/OleControls.h"

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace npoveq::npapi {
struct ObjectPage;
}

namespace npoveq::com {

/// A navigation the page's browser was asked for (IWebBrowser2::Navigate2).
struct Navigation {
  std::u16string url;
  LONG flags = 0;
  std::u16string target;
};

/// An event the object fired at the container: its id and its arguments
/// (first first) as text.
struct FiredEvent {
  DISPID id = 0;
  std::vector<std::u16string> args;
};

struct ContainerStep {
  std::string name;
  std::string detail;
  bool ok = true;
};

class ContainerSite;

class ContainerStandIn {
 public:
  /// A page whose address is pageUrl, in a window of the given size.
  explicit ContainerStandIn(std::u16string pageUrl, int pageWidth = 800, int pageHeight = 600);
  /// Destroys the object when it is still there.
  ~ContainerStandIn();
  ContainerStandIn(const ContainerStandIn&) = delete;
  ContainerStandIn& operator=(const ContainerStandIn&) = delete;

  HWND PageWindow() const { return page; }
  const std::u16string& PageUrl() const { return pageUrl; }

  /// Reads the page's object element: the class from classid="clsid:{...}"
  /// (braces optional), the params into the bag, the size from width and
  /// height when they are numbers. False when the page or the class id is
  /// refused or a creation step fails (see Steps).
  bool CreateFromPage(std::string_view html);
  /// The same for an object element already read (its params filled in,
  /// for example).
  bool CreateFromObject(const npapi::ObjectPage& objectPage);
  /// Creates the object of clsid with params (name, value) in order. A
  /// control goes at (left, top) of the page with size (the control's own
  /// extent when none is given); an object without IOleObject is
  /// windowless.
  bool Create(REFCLSID clsid, const std::vector<std::pair<std::u16string, std::u16string>>& params,
              std::optional<SIZE> size, POINT position = POINT{0, 0});

  bool HasObject() const { return static_cast<bool>(object); }
  bool IsWindowless() const { return HasObject() && !oleObject; }
  IUnknown* Object() const { return object.Get(); }
  /// The control's own window (IOleWindow), or null.
  HWND ControlWindow() const;
  /// Where the control is, in page coordinates.
  RECT ControlRect() const { return rect; }
  PropertyBag* Bag() const { return bag.Get(); }

  /// Gives the control a new size (SetObjectRects).
  bool Resize(int width, int height);
  /// A click at (x, y) of the page on the deepest visible window there:
  /// WM_MOUSEACTIVATE first (an "eat" answer stops the click), then the
  /// button's down and up (or a double click).
  void Click(int x, int y, bool right = false, bool doubleClick = false);
  /// A key pressed and released in the focused window, with Ctrl, Shift
  /// and Alt held as asked. Keyboard messages reach the active control's
  /// TranslateAccelerator before they are dispatched.
  void PressKey(WORD key, bool ctrl = false, bool shift = false, bool alt = false);
  /// Characters typed into the focused window.
  void Type(std::u16string_view text);
  /// Runs what the queue holds (posted messages, paints, due timers).
  void PumpMessages();
  /// Saves the page window, control included, as a PNG.
  bool SavePng(const std::string& path);

  /// Calls a member of the object by name (com/Dispatch.h).
  HRESULT Call(std::u16string_view name, WORD flags, std::span<Variant> args, VARIANT* result,
               std::u16string* errorText = nullptr);

  /// Deactivates the control, takes the site away, disconnects the events,
  /// releases the object and unloads servers that can go.
  bool Destroy();

  const std::vector<Navigation>& Navigations() const;
  const std::vector<FiredEvent>& Events() const;
  /// Runs for each event, with the arguments first first; it may change
  /// by-reference arguments (a key, for example).
  void SetEventHandler(std::function<void(DISPID id, std::span<VARIANT> args)> handler);
  /// The calls the object made on the site, in order ("OnInPlaceActivate",
  /// "OnUIActivate", "GetContainer", "QueryService", ...).
  const std::vector<std::string>& SiteCalls() const;

  const std::vector<ContainerStep>& Steps() const { return steps; }
  bool AllOk() const;
  /// One line per step: "[ok] CoCreateInstance: S_OK ...".
  std::string ReportText() const;
  void Note(std::string name, std::string detail, bool ok) {
    steps.push_back({std::move(name), std::move(detail), ok});
  }

 private:
  bool Step(const std::string& name, HRESULT hr, const std::string& detail = {});
  void PostKey(UINT message, WORD key);

  std::u16string pageUrl;
  HWND page = nullptr;
  ComPtr<ContainerSite> site;
  ComPtr<PropertyBag> bag;
  ComPtr<IUnknown> object;
  ComPtr<IOleObject> oleObject;
  ComPtr<IOleInPlaceActiveObject> activeObject;
  ComPtr<IConnectionPoint> connection;
  DWORD cookie = 0;
  RECT rect{};
  std::vector<ContainerStep> steps;
};

/// What the container program is told.
struct ContainerOptions {
  /// The sandbox root; default <outDir>/sandbox.
  std::string root;
  std::string outDir;
  std::string pagePath;
  /// The address the page's browser reports; default file:// and the
  /// page's absolute path.
  std::u16string pageUrl;
  /// Libraries to place in the sandbox (built path, Windows path) and
  /// register, in order, before the page is played.
  std::vector<std::pair<std::string, std::u16string>> servers;
  /// Members to call by name, without arguments, once the object is made.
  std::vector<std::u16string> calls;
  /// The built plug-in library to place in the IE plug-in folder, with the
  /// files it keeps beside itself; empty for none.
  std::string pluginPath;
  /// The play script; empty for the page's own (its path with ".play")
  /// when there is one. With a script the page's src file is served over
  /// loopback HTTP at the page's address, a result server takes the posts,
  /// and the script is played on the plug-in's window.
  std::string scriptPath;
};

/// Plays the page: 0 when every step went as it should, 1 when a step
/// failed or the script is faulty, 2 when the sandbox, a library, the page
/// or its servers could not be used. Writes "control.png" and "report.txt"
/// in the output directory; with a script also "NN-<step>.png" per step,
/// "printed-N.pdf" and "post-N.http" as the browser stand-in does.
int RunContainer(const ContainerOptions& options, std::ostream& out, std::ostream& err);

}  // namespace npoveq::com
