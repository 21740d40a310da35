// Short names of a folder's entries, and GetShortPathNameW.
#include "kernel32/ShortNames.h"

#include "common/LayerInternals.h"
#include "win32/LayerConfig.h"
#include "win32/WinBase.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace npoveq::win32 {
namespace {

// A char is tested against the whole list, so '~' counts here too; generated names depend on that
// to pass IsShortName.
bool IsAllowedSpecial(char c) {
  static constexpr std::string_view kSpecial = "!#$%&'()-@^_`{}~";
  return kSpecial.find(c) != std::string_view::npos;
}

// Only ASCII letters, digits and the special list pass; a space, a dot or any byte of 0x80 or
// above is rejected.
bool IsShortCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || IsAllowedSpecial(c);
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}

/// The characters of part that a short name may hold: spaces and dots
/// dropped, letters upper-cased, anything else one "_" (a multi-byte
/// character as one).
std::string ShortCharacters(std::string_view part) {
  std::string out;
  for (char c : part) {
    auto byte = static_cast<unsigned char>(c);
    // Dropped characters leave nothing behind; "Program Files" becomes "PROGRAMFILES".
    if (c == ' ' || c == '.') continue;
    // UTF-8 continuation bytes are skipped, so only the lead byte of a multi-byte character adds
    // the one "_".
    if ((byte & 0xC0) == 0x80) continue;  // the rest of a multi-byte character
    if (byte < 0x80 && IsShortCharacter(c))
      out += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    else
      out += '_';
  }
  return out;
}

struct Basis {
  std::string base;
  std::string extension;
};

// Leading dots are stripped first, so ".profile" has no extension and its base is "PROFIL". The
// base is cut to six characters, and the extension comes after the last dot.
Basis BasisOf(const std::string& name) {
  std::size_t first = name.find_first_not_of('.');
  std::string trimmed = first == std::string::npos ? std::string() : name.substr(first);
  std::size_t dot = trimmed.rfind('.');
  Basis basis;
  basis.base = ShortCharacters(dot == std::string::npos ? trimmed : trimmed.substr(0, dot)).substr(0, 6);
  if (dot != std::string::npos) basis.extension = ShortCharacters(trimmed.substr(dot + 1)).substr(0, 3);
  // A name made only of dots or spaces still gets a base, so a candidate such as "_~1" can always
  // be formed.
  if (basis.base.empty()) basis.base = "_";
  return basis;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  // An empty dir stands for the root, since an absolute path starts its walk with dir empty.
  DIR* handle = ::opendir(dir.empty() ? "/" : dir.c_str());
  if (!handle) return names;
  while (dirent* entry = ::readdir(handle)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(handle);
  return names;
}

/// Every long name of the folder with its short name (rules in the header).
std::map<std::string, std::string> ShortNamesOf(const std::string& dir) {
  std::vector<std::string> names = Entries(dir);
  // Numbers are handed out in sorted order, so the same folder contents always give the same short
  // names whatever order readdir returns.
  std::sort(names.begin(), names.end());
  std::set<std::string> taken;
  // Names already short reserve their upper-case form, so a generated name never repeats one of
  // them; comparing in upper case makes the check case-blind.
  for (const std::string& name : names)
    if (IsShortName(name)) taken.insert(Upper(name));
  std::map<std::string, std::string> shortNames;
  for (const std::string& name : names) {
    if (IsShortName(name)) continue;
    Basis basis = BasisOf(name);
    // With "PROGRA" and N=1 the candidate is "PROGRA~1". From N=10 the base is cut to five, giving
    // "PROGR~10", so the name stays at eight characters.
    for (std::size_t number = 1;; ++number) {
      std::string digits = std::to_string(number);
      std::string candidate =
          basis.base.substr(0, std::min<std::size_t>(6, 7 - digits.size())) + "~" + digits;
      if (!basis.extension.empty()) candidate += "." + basis.extension;
      // insert fails when the form is already taken, either by a short entry or by an earlier long
      // name, and the loop then tries the next N.
      if (taken.insert(candidate).second) {
        shortNames[name] = candidate;
        break;
      }
    }
  }
  return shortNames;
}

}  // namespace

// Example: "a.b.c" has the stem "a" and the extension "b.c", which fails because '.' is not a
// short character; "file." fails because its extension is empty.
bool IsShortName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  std::size_t dot = name.find('.');
  std::string_view stem = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (stem.size() > 8 || extension.size() > 3 || (dot != std::string_view::npos && extension.empty()))
    return false;
  return std::all_of(stem.begin(), stem.end(), IsShortCharacter) &&
         std::all_of(extension.begin(), extension.end(), IsShortCharacter);
}

std::string ShortNameIn(const std::string& dir, const std::string& name) {
  // Every call rebuilds the whole folder's map, because a name's number depends on every other
  // entry.
  if (IsShortName(name)) return name;
  std::map<std::string, std::string> shortNames = ShortNamesOf(dir);
  auto found = shortNames.find(name);
  // When name is not an entry of dir, the short form is built from its basis alone, as if it were
  // number 1 and had no extension.
  return found != shortNames.end() ? found->second : Upper(BasisOf(name).base) + "~1";
}

std::string EntryByShortName(const std::string& dir, std::string_view shortName) {
  // Only a generated name contains '~' and is absent from the map as a long name; a short name
  // without '~' is the entry itself, so empty is returned.
  if (!IsShortName(shortName) || shortName.find('~') == std::string_view::npos) return {};
  std::string wanted = Upper(shortName);
  for (const auto& [name, given] : ShortNamesOf(dir))
    if (given == wanted) return name;
  return {};
}

}  // namespace npoveq::win32

using namespace npoveq::win32;

extern "C" DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD size) {
  if (!longPath || !*longPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string given = ToUtf8(longPath);
  for (char& c : given)
    if (c == '\\') c = '/';
  // A drive path is a letter followed by ':' or '|'. It keeps backslashes in the output, while
  // other paths keep '/'.
  bool drive = given.size() >= 2 && (given[1] == ':' || given[1] == '|') &&
               ((given[0] >= 'A' && given[0] <= 'Z') || (given[0] >= 'a' && given[0] <= 'z'));
  char separator = drive ? '\\' : '/';
  // given cannot be empty here, because longPath had at least one character.
  bool trailing = given.back() == '/';
  std::string out;
  std::string dir;
  std::string rest;
  // For "C:\Program Files\x" the output starts as "C:" and dir becomes the native folder for the
  // drive; the walk then adds "\PROGRA~1\X" or whatever the entry's short form is.
  if (drive) {
    out = given.substr(0, 1) + ":";
    dir = NativePath(std::string_view(given.substr(0, 2)));
    rest = given.substr(2);
  } else if (given.front() == '/') {
    rest = given;
  } else {
    dir = ".";
    rest = given;
  }
  // Each component is matched to its on-disk spelling in dir before it is shortened, so
  // ShortNameIn gets the name exactly as readdir lists it.
  std::vector<std::string> names = Normalised(rest);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string actual = MatchInDirectory(dir, names[i]);
    // For a relative path the first component is used bare, so that "." is not joined in front;
    // after the first step dir no longer equals ".".
    std::string path = (dir == "." && !drive && given.front() != '/') ? actual : dir + "/" + actual;
    if (!PathExists(path)) {
      // A missing component before the last one reports the path as missing; a missing last
      // component reports the file as missing.
      SetLastError(i + 1 < names.size() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
      return 0;
    }
    if (!out.empty() || drive || given.front() == '/') out += separator;
    out += ShortNameIn(dir, actual);
    dir = path;
  }
  // An empty relative path gives "." and a bare root or drive gives a lone separator ("C:" becomes
  // "C:\"). A trailing separator in the input is kept.
  if (names.empty() && !drive && given.front() != '/')
    out = ".";
  else if (names.empty() || (trailing && !out.empty() && out.back() != separator))
    out += separator;
  std::u16string text = FromUtf8(out);
  // When the buffer is missing or too small, the size needed including the terminator is returned;
  // on success the length without it is returned.
  if (!shortPath || size < text.size() + 1) return DWORD(text.size() + 1);
  text.copy(shortPath, text.size());
  shortPath[text.size()] = 0;
  return DWORD(text.size());
}
