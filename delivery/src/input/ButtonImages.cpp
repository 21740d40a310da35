// The navigation buttons' images, from the page's resource file, from the
// image files the page names, or from the theme; and the procedures that
// draw the buttons with or without them.
//
// Design notes.
//  1. A downloaded resource file is read by the toolkit's reader with file
//     records refused, and only its module "npGIFS" is used. It is not
//     registered among the open resource libraries: its modules could
//     otherwise stand in for the plug-in's own, and images cached from one
//     page's file would show on a later page with another file.
//  2. The images of each button belong to its list (owned, or borrowed
//     from the theme, which lives until shutdown); the list is the button's
//     owner object while this window lives.
#include <memory>
#include <string>
#include <vector>

#include "delivery/Buttons.h"
#include "delivery/TestWindow.h"
#include "model/ColorCodes.h"
#include "shell/DataBuffer.h"
#include "shell/HttpConnection.h"
#include "shell/PageParameters.h"
#include "shell/PluginInstance.h"
#include "toolkit/Drawing.h"
#include "toolkit/Image.h"
#include "toolkit/Resources.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Widget.h"

namespace npoveq::delivery {

namespace {

constexpr char kExtraFile[] = "npextra.dat";
constexpr char kExtraModule[] = "npGIFS";
constexpr char kThemeModule[] = "themeicons";
// InstallButtonProcs searches these panels; each navigation button on them gets either an image
// procedure or a plain one.
constexpr const char* kImagePanels[] = {"PanelTest",   "PanelReplay", "PanelSummary", "PanelGoTo",
                                        "PanelScores", "PanelHelp",   "PanelError"};

// Image names come from each navigation button's stem: a stem s gives s_but_active and
// s_but_depressed.
std::string FaceName(int index) { return std::string(kNavigationButtons[index].stem) + "_but_active"; }
std::string PressedName(int index) { return std::string(kNavigationButtons[index].stem) + "_but_depressed"; }

// An image spec with a path is read from that file, otherwise from its embedded bytes. An absent
// name gives null.
std::unique_ptr<toolkit::Image> SpecImage(const toolkit::Module& module, const std::string& name) {
  const toolkit::ImageSpec* spec = module.FindImage(name);
  if (spec == nullptr) return nullptr;
  return spec->path.empty() ? toolkit::ReadImageBuffer(spec->data.data(), spec->data.size())
                            : toolkit::ReadImageFile(spec->path);
}

// The picture in a fetched buffer, or null.
std::unique_ptr<toolkit::Image> BufferImage(shell::DataBuffer* root, const std::string& name) {
  shell::DataBuffer* buffer = root != nullptr ? root->Find(name.c_str()) : nullptr;
  // A missing or empty buffer, or a read that returns fewer bytes than its size, gives null.
  if (buffer == nullptr || buffer->Size() <= 0) return nullptr;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(buffer->Size()));
  if (buffer->Read(bytes.data(), buffer->Size(), 0) != buffer->Size()) return nullptr;
  return toolkit::ReadImageBuffer(bytes.data(), bytes.size());
}

// The downloaded file, read without its file records; null (reported)
// when damaged.
std::unique_ptr<toolkit::ResourceFile> ReadExtraFile(const char* path) {
  toolkit::ResourceReadOptions downloaded;
  downloaded.allowFileRecords = false;
  std::string error;
  std::unique_ptr<toolkit::ResourceFile> file = toolkit::ResourceFile::Load(path, error, downloaded);
  if (file == nullptr) toolkit::ReportError(std::string("button images ") + kExtraFile + ": " + error);
  return file;
}

}  // namespace

// Returns false only when the page names no buttondat file or nothing could be fetched. Once a
// file is fetched it returns true, even when unpacking, reading or finding the module fails; those
// buttons keep whatever images they had.
bool TestWindow::LoadButtonImages(shell::PluginInstance* instance, shell::HttpConnection& connection) {
  shell::PageParameters* parameters = instance != nullptr ? instance->Parameters() : nullptr;
  const char* fileName = parameters != nullptr ? parameters->Get("buttondat") : "";
  // A null parameter table gives an empty name and returns here, so instance and parameters are
  // non-null below.
  if (fileName[0] == '\0') return false;
  const char* base = instance->BaseUrl() != nullptr ? instance->BaseUrl() : "";
  shell::DataBuffer* fetched = nullptr;
  // A base URL containing file: anywhere, in any case, is loaded from the local disk instead of
  // over HTTP.
  if (shell::FindTextNoCase(base, "file:", -1) >= 0) {
    fetched = shell::LoadLocalFileBuffer(base, fileName, kExtraFile);
  } else {
    std::string proxyHost;
    // With a proxy, the proxy's host and port are used. Otherwise the host string stays empty, and
    // a target_port parameter, if given, replaces the default port.
    std::int32_t port = shell::ProxyPort();
    if (shell::ProxyEnabled()) {
      proxyHost = shell::ProxyHost();
    } else if (parameters->Get("target_port")[0] != '\0') {
      port = parameters->GetInt("target_port", port);
    }
    fetched = connection.Get(base, fileName, kExtraFile, proxyHost.c_str(), port);
  }
  if (fetched == nullptr) return false;

  // A buffer of that name held already stays, and the new one would be
  // deleted on insertion: this one is then used and freed here.
  std::unique_ptr<shell::DataBuffer> unplaced;
  shell::DataBuffer* root = instance->DataBuffers();
  // Without a buffer tree, the fetched buffer is likewise kept only here.
  if (root != nullptr && root->Find(kExtraFile) == nullptr) {
    root->Insert(fetched);
  } else {
    unplaced.reset(fetched);
  }
  if (fetched->IsCompressed() && !fetched->Decompress()) {
    toolkit::ReportError(std::string("button images ") + kExtraFile + ": the file cannot be unpacked");
    return true;
  }
  fetched->CloseFile();
  // Without a file path on disk, there is nothing for the resource reader to open.
  if (fetched->FilePath() == nullptr) return true;
  const std::unique_ptr<toolkit::ResourceFile> file = ReadExtraFile(fetched->FilePath());
  const toolkit::Module* module = file != nullptr ? file->FindModule(kExtraModule) : nullptr;
  if (module == nullptr) return true;
  // Only a button whose face image is found gets a list, replacing any it had. The pressed image
  // is an optional second entry.
  for (int i = 0; i < kButtonImageCount; ++i) {
    std::unique_ptr<toolkit::Image> face = SpecImage(*module, FaceName(i));
    if (face == nullptr) continue;
    auto list = std::make_unique<toolkit::ImageList>();
    list->Add(std::move(face));
    if (std::unique_ptr<toolkit::Image> pressed = SpecImage(*module, PressedName(i)))
      list->Add(std::move(pressed));
    buttonImages[static_cast<std::size_t>(i)] = std::move(list);
  }
  return true;
}

// Reads the face and pressed images from buffers already fetched under their names, then discards
// every such buffer, used or not.
void TestWindow::TakeFetchedButtonImages(shell::PluginInstance* instance) {
  shell::DataBuffer* root = instance != nullptr ? instance->DataBuffers() : nullptr;
  if (root == nullptr) return;
  for (int i = 0; i < kButtonImageCount; ++i) {
    std::unique_ptr<toolkit::Image> face = BufferImage(root, FaceName(i));
    if (face == nullptr) continue;
    auto list = std::make_unique<toolkit::ImageList>();
    list->Add(std::move(face));
    if (std::unique_ptr<toolkit::Image> pressed = BufferImage(root, PressedName(i)))
      list->Add(std::move(pressed));
    buttonImages[static_cast<std::size_t>(i)] = std::move(list);
  }
  for (int i = 0; i < kButtonImageCount; ++i) {
    for (const std::string& name : {FaceName(i), PressedName(i)}) {
      if (shell::DataBuffer* buffer = root->Find(name.c_str())) buffer->Discard();
    }
  }
}

// Fills only slots that are still empty, so images loaded from the page win when this runs after
// those loaders.
void TestWindow::FillThemeButtonImages() {
  for (int i = 0; i < kButtonImageCount; ++i) {
    std::unique_ptr<toolkit::ImageList>& slot = buttonImages[static_cast<std::size_t>(i)];
    if (slot != nullptr) continue;
    toolkit::Image* face = toolkit::ModuleImage(kThemeModule, FaceName(i));
    if (face == nullptr) continue;
    slot = std::make_unique<toolkit::ImageList>();
    slot->Add(face);
    if (toolkit::Image* pressed = toolkit::ModuleImage(kThemeModule, PressedName(i))) slot->Add(pressed);
  }
}

// A button found on several panels gets the same image list as owner, so one list can serve many
// buttons. Each image button is also recorded in imageButtons.
void TestWindow::InstallButtonProcs() {
  if (toolkitWindow == nullptr) return;
  for (const char* panelName : kImagePanels) {
    toolkit::Widget* panel = toolkitWindow->Find(panelName);
    if (panel == nullptr) continue;
    for (int i = 0; i < kButtonImageCount; ++i) {
      toolkit::Widget* button = panel->Find(kNavigationButtons[i].button);
      if (button == nullptr) continue;
      toolkit::ImageList* images = buttonImages[static_cast<std::size_t>(i)].get();
      if (images != nullptr) {
        button->SetOwner(images);
        imageButtons.push_back(button);
        Bind(button, ImageButtonProc);
      } else {
        Bind(button, PlainButtonProc);
      }
    }
  }
}

namespace {

// The click handler bound to a button of a test window's panels.
void RunClickHandler(toolkit::Widget* button) {
  toolkit::Window* window = button->GetWindow();
  TestWindow* self = window != nullptr ? TestWindow::FromToolkitWindow(window) : nullptr;
  // A click does nothing unless the window maps to a TestWindow that has a handler for this
  // button.
  TestWindow::ClickHandler handler = self != nullptr ? self->HandlerOf(button) : nullptr;
  if (handler != nullptr) handler(window);
}

enum class Look { Normal, Pressed, Disabled };

// The three things that decide an image button's appearance; RedrawUnlessSame compares them field
// by field.
struct Drawn {
  Look look = Look::Normal;
  const toolkit::Image* image = nullptr;
  bool framed = false;
};
// What the last image button drawn looked like.
Drawn g_lastDrawn;
// Stays false until the first image button is drawn, so the first redraw is never skipped. The
// record is shared by all image buttons, so a comparison is against whichever button was drawn
// last.
bool g_anyDrawn = false;

// An owner list that is missing or empty gives a normal look with no image, and nothing is drawn.
Drawn LookOf(toolkit::Widget* button) {
  Drawn drawn;
  const auto* images = static_cast<const toolkit::ImageList*>(button->Owner());
  if (images == nullptr || images->Count() == 0) return drawn;
  toolkit::Window* window = button->GetWindow();
  const bool single = images->Count() == 1;
  drawn.image = images->Get(0);
  // A disabled button, or any button in an inactive window, looks disabled.
  if (!button->IsEnabledWithAncestors() || (window != nullptr && !window->IsActive())) {
    drawn.look = Look::Disabled;
  } else if (IsTrackedInside(button)) {
    drawn.look = Look::Pressed;
    if (!single) drawn.image = images->Get(1);
    drawn.framed = single;
  } else {
    const toolkit::Widget* tracked = TrackedButton();
    // A single-image button otherwise gets a raised frame while it holds the window's capture with
    // nothing tracked, or while another button is being tracked.
    const bool captured = window != nullptr && window->Capture() == button && tracked == nullptr;
    drawn.framed = single && (captured || (tracked != nullptr && tracked != button));
  }
  return drawn;
}

void DrawImageButton(toolkit::Widget* button) {
  const Drawn drawn = LookOf(button);
  // The record is updated even when no image is drawn.
  g_lastDrawn = drawn;
  g_anyDrawn = true;
  if (drawn.image == nullptr) return;
  const toolkit::Rect inner = button->InnerRect();
  toolkit::Rect place = inner;
  switch (drawn.look) {
    // A disabled button is first covered with a grey pattern on white, then the colours are
    // restored and the solid pattern set back. The image is drawn over the fill.
    case Look::Disabled: {
      const toolkit::Colour fore = toolkit::GetForeColour();
      const toolkit::Colour back = toolkit::GetBackColour();
      toolkit::SetForeColour(toolkit::Colour::FromRgb8(128, 128, 128));
      toolkit::SetBackColour(toolkit::Colour::FromRgb8(255, 255, 255));
      toolkit::SetPattern(toolkit::kGreyPattern1);
      toolkit::FillRectangle(inner);
      toolkit::SetPattern(toolkit::kSolidPattern);
      toolkit::SetForeColour(fore);
      toolkit::SetBackColour(back);
      break;
    }
    case Look::Pressed:
      if (drawn.framed) {
        toolkit::DrawPressedFrame(inner);
        // A framed pressed image is drawn one pixel right and down from centre.
        place = inner.Offset(1, 1);
      }
      break;
    case Look::Normal:
      if (drawn.framed) toolkit::DrawRaisedFrame(inner);
      break;
  }
  toolkit::DrawImageCentred(*drawn.image, place);
}

// A redraw that is not forced is left out when the button would look as
// the last image button drawn.
void RedrawUnlessSame(toolkit::Widget* button) {
  const Drawn now = LookOf(button);
  if (g_anyDrawn && now.look == g_lastDrawn.look && now.image == g_lastDrawn.image &&
      now.framed == g_lastDrawn.framed) {
    return;
  }
  button->Redraw();
}

}  // namespace

std::intptr_t ImageButtonProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  switch (event) {
    case toolkit::kEventMouseHover:
    case toolkit::kEventMouseLeave: {
      const std::intptr_t result = widget->DefaultProc(event, data);
      RedrawUnlessSame(widget);
      return result;
    }
    case toolkit::kEventMouseDown: {
      const std::intptr_t result = widget->DefaultProc(event, data);
      TrackButtonPress(widget);
      ReleasePress(widget);
      return result;
    }
    case toolkit::kEventFocusGained:
    case toolkit::kEventActivated:
    case toolkit::kEventFocusLost:
    case toolkit::kEventEnabled:
    case toolkit::kEventDisabled: {
      // These events always redraw, without the comparison used for hover and leave.
      const std::intptr_t result = widget->DefaultProc(event, data);
      widget->Redraw();
      return result;
    }
    case toolkit::kEventDraw:
      DrawImageButton(widget);
      return 1;
    case toolkit::kEventClick:
      RunClickHandler(widget);
      return 1;
    default:
      return widget->DefaultProc(event, data);
  }
}

std::intptr_t PlainButtonProc(toolkit::Widget* widget, int event, std::intptr_t data) {
  if (event == toolkit::kEventClick) {
    RunClickHandler(widget);
    return 1;
  }
  if (event != toolkit::kEventDraw) return widget->DefaultProc(event, data);
  // Draws the toolkit's own button in the window's button colour, then puts the previous
  // foreground colour back. Without a TestWindow, nothing is drawn and 0 is returned.
  toolkit::Window* window = widget->GetWindow();
  TestWindow* self = window != nullptr ? TestWindow::FromToolkitWindow(window) : nullptr;
  if (self == nullptr) return 0;
  const toolkit::Colour saved = toolkit::GetForeColour();
  toolkit::SetForeColour(model::ColorFromCode(self->ButtonColor()));
  const std::intptr_t result = widget->DefaultProc(event, data);
  toolkit::SetForeColour(saved);
  return result;
}

}  // namespace npoveq::delivery
