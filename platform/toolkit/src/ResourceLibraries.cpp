// The open resource libraries of the process and lookups across them.
#include "toolkit/Resources.h"

#include "toolkit/Toolkit.h"

#include "win32/LayerConfig.h"

#include <algorithm>
#include <map>

namespace npoveq::toolkit {

namespace {

// One open resource file together with the name it was opened under. Names are compared with
// SameName when the library is closed or checked, so case does not matter.
struct Library {
  std::string name;
  std::unique_ptr<ResourceFile> file;
};

// Every lookup walks libraries from the back, so a module in a later library shadows one of the
// same name opened earlier. joinedTables is keyed by table address, so it must be emptied whenever
// a file holding those tables goes away.
struct LibraryState {
  std::vector<Library> libraries;  // most recently opened last
  std::string lastError;
  std::map<const StringTableSpec*, std::string> joinedTables;  // texts of string tables, kept while open
};

// A function-local static, built on first use and shared by every function in this file.
LibraryState& Libraries() {
  static LibraryState state;
  return state;
}

}  // namespace

// Loads first and replaces any library of the same name only after a successful load, so a failed
// reopen leaves the old library open. lastError is set on failure only and keeps its text after a
// later success.
bool OpenResourceLibrary(std::string_view name, const std::string& path, const ResourceReadOptions& options) {
  std::string error;
  // The system's own files are found without regard to case.
  auto file = ResourceFile::Load(win32::NativePath(std::string_view(path)), error, options);
  LibraryState& state = Libraries();
  if (!file) {
    state.lastError = error;
    ReportError("resource library " + std::string(name) + ": " + error);
    return false;
  }
  CloseResourceLibrary(name);
  state.libraries.push_back({std::string(name), std::move(file)});
  return true;
}

bool CloseResourceLibrary(std::string_view name) {
  auto& libs = Libraries().libraries;
  auto it = std::find_if(libs.begin(), libs.end(), [&](const Library& l) { return SameName(l.name, name); });
  if (it == libs.end()) {
    return false;
  }
  Libraries().joinedTables.clear();  // they may point into the closed file
  libs.erase(it);
  return true;
}

void CloseAllResourceLibraries() {
  Libraries().libraries.clear();
  Libraries().joinedTables.clear();
}

bool IsResourceLibraryOpen(std::string_view name) {
  const auto& libs = Libraries().libraries;
  return std::any_of(libs.begin(), libs.end(), [&](const Library& l) { return SameName(l.name, name); });
}

std::string LastResourceError() { return Libraries().lastError; }

// Searches newest library first; the first file that has the module wins, matching what
// ModuleToChange picks for changes.
const Module* FindModule(std::string_view name) {
  const auto& libs = Libraries().libraries;
  for (auto it = libs.rbegin(); it != libs.rend(); ++it) {
    if (const Module* module = it->file->FindModule(name)) {
      return module;
    }
  }
  return nullptr;
}

namespace {

// The open module of that name, to change: the same one FindModule finds.
Module* ModuleToChange(std::string_view name) {
  const auto& libs = Libraries().libraries;
  for (auto it = libs.rbegin(); it != libs.rend(); ++it) {
    for (const auto& module : it->file->Modules()) {
      if (SameName(module->Name(), name)) {
        return module.get();
      }
    }
  }
  return nullptr;
}

}  // namespace

// False both when no open module has that name and when the module's SetColour refuses the name.
bool ChangeModuleColour(std::string_view module, std::string_view name, const Colour& colour) {
  Module* target = ModuleToChange(module);
  return target != nullptr && target->SetColour(name, colour);
}

bool ChangeModulePen(std::string_view module, std::string_view name, const PenSpec& from) {
  Module* target = ModuleToChange(module);
  return target != nullptr && target->SetPen(name, from);
}

// Font names are not qualified by module: libraries are searched newest first, then each file's
// modules in order, and the first font of that name is returned.
const FontSpec* FindFontResource(std::string_view name) {
  const auto& libs = Libraries().libraries;
  for (auto it = libs.rbegin(); it != libs.rend(); ++it) {
    for (const auto& module : it->file->Modules()) {
      if (const FontSpec* font = module->FindFont(name)) {
        return font;
      }
    }
  }
  return nullptr;
}

// The name must be "module.name", split at the first dot, so "Mod.a.b" looks for "a.b" in Mod; a
// name without a dot always ends in the not-found report. A plain string wins over a string table
// of the same name. Table items are joined with "\n" (items "a", "b" give "a\nb") and cached, so
// the returned pointer stays valid until any library is closed.
const std::string* FindResourceString(std::string_view groupDotName) {
  std::size_t dot = groupDotName.find('.');
  const Module* module = nullptr;
  std::string_view name;
  if (dot != std::string_view::npos) {
    module = FindModule(groupDotName.substr(0, dot));
    name = groupDotName.substr(dot + 1);
  }
  if (module) {
    if (const StringSpec* s = module->FindString(name)) {
      return &s->text;
    }
    if (const StringTableSpec* table = module->FindStringTable(name)) {
      // The entry is created empty on the first request for this table and joined only then; later
      // requests reuse the text.
      auto [it, added] = Libraries().joinedTables.try_emplace(table);
      if (added) {
        for (std::size_t i = 0; i < table->items.size(); ++i) {
          it->second += (i ? "\n" : "") + table->items[i];
        }
      }
      return &it->second;
    }
  }
  // Every miss is reported: no dot, unknown module, or unknown name.
  ReportError("resource string " + std::string(groupDotName) + " not found");
  return nullptr;
}

// An empty result is ambiguous between a missing and an empty text; found tells them apart.
std::u16string ResourceText(std::string_view groupDotName, bool* found) {
  const std::string* text = FindResourceString(groupDotName);
  if (found) {
    *found = text != nullptr;
  }
  return text ? win32::FromUtf8(*text) : std::u16string();
}

}  // namespace npoveq::toolkit
