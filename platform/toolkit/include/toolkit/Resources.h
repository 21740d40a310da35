// The toolkit's resource files: modules of windows, panels and widgets,
// named colours, pens, fill patterns, fonts, strings, string tables, images
// and image lists, read from a text file a person can edit and diff.
//
// The format is described in ResourceFormat.h beside the reader. Names of
// modules and of every resource are found without regard to case.
#pragma once

#include "toolkit/Types.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace npoveq::toolkit {

/// The widget kinds a resource file can describe.
enum class WidgetKind {
  Window,
  Panel,
  PageArea,  ///< a scrolling page area
  Widget,    ///< a plain widget its procedure draws
  Button,    ///< a push button
  ImageButton,
  TextArea,
  IconArea,
  Slider,
};

/// The resource-file keyword of a kind ("window", "pagearea", ...).
std::string_view WidgetKindKeyword(WidgetKind kind);

struct WidgetSpec {
  std::string name;
  WidgetKind kind = WidgetKind::Widget;
  std::string parent;    ///< empty for a window
  int parentIndex = -1;  ///< the parent's place in its module's Widgets(); -1 for a window
  Rect rect;             ///< in the parent (a window: its placement)
  int border = 0;
  bool visible = true;
  bool enabled = true;
  std::string text;       ///< UTF-8
  std::string image;      ///< an image of the module, or empty
  std::string imageList;  ///< an image list of the module, or empty
  int extentWidth = 0;    ///< scrollable extent; 0 = the widget's size
  int extentHeight = 0;
  int minimum = 0;  ///< sliders
  int maximum = 100;
  int value = 0;
  int line = 0;  ///< where the record stands in its file
};

struct ColourSpec {
  std::string name;
  Colour colour;
};

struct PatternSpec {
  std::string name;
  std::array<std::uint8_t, 8> rows{};  ///< top row first; bit 7 is the left pixel
};

struct PenSpec {
  std::string name;
  int width = 1;
  int height = 1;
  Colour colour;
  std::string pattern;  ///< a pattern of the module, or empty for solid
  /// The pattern's rows, taken when the file is read, so a pen copied into
  /// another module (ChangeModulePen) keeps its dashes there.
  std::array<std::uint8_t, 8> rows{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
};

/// Font style bits.
enum : int { kStyleBold = 1, kStyleItalic = 2, kStyleUnderline = 4 };

struct FontSpec {
  std::string name;
  std::string face;
  int size = 10;  ///< points
  int style = 0;
};

struct StringSpec {
  std::string name;
  std::string text;  ///< UTF-8
};

struct StringTableSpec {
  std::string name;
  std::vector<std::string> items;  ///< UTF-8; item 1 is items[0]
};

struct ImageSpec {
  std::string name;
  std::string path;                ///< native path of the image file; empty for an inline image
  std::vector<std::uint8_t> data;  ///< the PNG bytes of an inline image (checked when read)
};

struct ImageListSpec {
  std::string name;
  std::vector<std::string> images;  ///< names of images of the module
};

/// One module of a resource file. Lookups ignore case; null when absent.
class Module {
 public:
  explicit Module(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }

  /// The first widget of that name in file order (names repeat in
  /// different panels: walk Widgets() with parentIndex to tell them apart).
  const WidgetSpec* FindWidget(std::string_view name) const;
  /// The window of that name.
  const WidgetSpec* FindWindow(std::string_view name) const;
  const ColourSpec* FindColour(std::string_view name) const;
  const PatternSpec* FindPattern(std::string_view name) const;
  const PenSpec* FindPen(std::string_view name) const;
  const FontSpec* FindFont(std::string_view name) const;
  const StringSpec* FindString(std::string_view name) const;
  const StringTableSpec* FindStringTable(std::string_view name) const;
  const ImageSpec* FindImage(std::string_view name) const;
  const ImageListSpec* FindImageList(std::string_view name) const;

  /// Changes the colour of a colour resource at run time (the file stays
  /// as it is); false when the module has no such colour.
  bool SetColour(std::string_view name, const Colour& colour);
  /// Copies width, height, colour and pattern (name and rows) into a pen
  /// resource, which keeps its own name; false when the module has no such
  /// pen.
  bool SetPen(std::string_view name, const PenSpec& from);

  /// Widgets in file order (a window first, then its descendants).
  const std::vector<WidgetSpec>& Widgets() const { return widgets_; }
  /// Images in file order.
  const std::vector<ImageSpec>& Images() const { return images_; }

 private:
  friend class ResourceParser;
  std::string name_;
  std::vector<WidgetSpec> widgets_;
  std::vector<ColourSpec> colours_;
  std::vector<PatternSpec> patterns_;
  std::vector<PenSpec> pens_;
  std::vector<FontSpec> fonts_;
  std::vector<StringSpec> strings_;
  std::vector<StringTableSpec> stringTables_;
  std::vector<ImageSpec> images_;
  std::vector<ImageListSpec> imageLists_;
};

/// How a resource file is read.
struct ResourceReadOptions {
  /// False for a file that came from outside (a downloaded one): records
  /// naming a file beside it ("image ... file=", "string ... file=") are
  /// refused, so such a file never makes us read another local file. Its
  /// images must be inline.
  bool allowFileRecords = true;
};

/// A parsed resource file.
class ResourceFile {
 public:
  /// Reads and checks a file. Null on failure, with error set to a message
  /// "<file>:<line>: <what is wrong>" (or "<file>: <what>" for the file as
  /// a whole).
  static std::unique_ptr<ResourceFile> Load(const std::string& path, std::string& error,
                                            const ResourceReadOptions& options = {});
  /// Parses text; sourceName names it in messages and directory is where
  /// the files it names lie.
  static std::unique_ptr<ResourceFile> Parse(std::string_view text, const std::string& sourceName,
                                             const std::string& directory, std::string& error,
                                             const ResourceReadOptions& options = {});

  const std::string& LibraryName() const { return library_; }
  const std::string& Path() const { return path_; }
  const Module* FindModule(std::string_view name) const;
  const std::vector<std::unique_ptr<Module>>& Modules() const { return modules_; }

 private:
  friend class ResourceParser;
  std::string library_;
  std::string path_;
  std::vector<std::unique_ptr<Module>> modules_;
};

// The open resource libraries of the process. A module is looked for in
// every open library, the most recently opened first.

/// Opens a resource file as library `name` (a second library of the same
/// name replaces the first). False with a message (LastResourceError, and
/// the toolkit's error report) when the file is missing or bad.
bool OpenResourceLibrary(std::string_view name, const std::string& path,
                         const ResourceReadOptions& options = {});
/// Closes one library; false when none of that name is open.
bool CloseResourceLibrary(std::string_view name);
void CloseAllResourceLibraries();
bool IsResourceLibraryOpen(std::string_view name);
/// The message of the last failed open.
std::string LastResourceError();

/// A module of any open library, or null.
const Module* FindModule(std::string_view name);

/// Changes a colour or pen resource of a module of the open libraries
/// (the most recently opened library with that module); false when the
/// module or the resource is unknown. Drawing that reads the resource by
/// name sees the change from then on.
bool ChangeModuleColour(std::string_view module, std::string_view name, const Colour& colour);
bool ChangeModulePen(std::string_view module, std::string_view name, const PenSpec& from);

/// A font resource of any module of any open library (fonts are one class
/// of resources, named across modules), or null.
const FontSpec* FindFontResource(std::string_view name);

/// The text of "group.name": the string `name` of module `group`. A string
/// table answers its items joined by "\n". Null when unknown; the toolkit
/// then reports the missing resource through its error module.
const std::string* FindResourceString(std::string_view groupDotName);
/// The same as UTF-16; an empty text and found=false when unknown.
std::u16string ResourceText(std::string_view groupDotName, bool* found = nullptr);

/// Case-insensitive ASCII comparison used by every lookup.
bool SameName(std::string_view a, std::string_view b);

}  // namespace npoveq::toolkit
