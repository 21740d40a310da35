// Reading resource files (format in ResourceFormat.h) and the module
// lookups.
#include "toolkit/Resources.h"

#include "ResourceFormat.h"

#include "toolkit/Image.h"

#include "win32/LayerConfig.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace npoveq::toolkit {

namespace {

// A token of one record line. quoted is set for a "..." text, whose escapes are already resolved
// in text. Records use it to refuse quoted keywords, names and numbers, and to demand quoted
// strings.
struct Token {
  std::string text;
  bool quoted = false;
};

// One attribute "key=value" or a positional token.
struct Item {
  std::string key;  // empty for a positional token
  Token value;
};

// Letters, digits, '_', '-' and '.' are the only characters CheckName allows in a record name.
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

// A linear search that returns the first entry, in file order, whose name matches under SameName,
// or nullptr. The one-line Find methods of Module use it, so their lookups ignore case.
template <typename T>
const T* FindByName(const std::vector<T>& list, std::string_view name) {
  for (const T& item : list) {
    if (SameName(item.name, name)) {
      return &item;
    }
  }
  return nullptr;
}

// The position of a keyword here is cast to WidgetKind by Record and back by WidgetKindKeyword, so
// this order is the order of the enum's values.
const char* const kWidgetKeywords[] = {"window",      "panel",    "pagearea", "widget", "button",
                                       "imagebutton", "textarea", "iconarea", "slider"};

}  // namespace

// Compares byte by byte after std::tolower, so "Main" and "MAIN" match, while names of different
// lengths never do. Record keywords and attribute keys are compared with == instead and stay
// case-sensitive.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// kind must be a valid WidgetKind, because its value indexes kWidgetKeywords directly.
std::string_view WidgetKindKeyword(WidgetKind kind) { return kWidgetKeywords[static_cast<int>(kind)]; }

// Returns the first widget of that name in file order, of any kind and under any parent;
// FindWindow narrows the search to windows, whose names are unique.
const WidgetSpec* Module::FindWidget(std::string_view name) const { return FindByName(widgets_, name); }
const WidgetSpec* Module::FindWindow(std::string_view name) const {
  for (const WidgetSpec& spec : widgets_) {
    if (spec.kind == WidgetKind::Window && SameName(spec.name, name)) {
      return &spec;
    }
  }
  return nullptr;
}
const ColourSpec* Module::FindColour(std::string_view name) const { return FindByName(colours_, name); }
const PatternSpec* Module::FindPattern(std::string_view name) const { return FindByName(patterns_, name); }
const PenSpec* Module::FindPen(std::string_view name) const { return FindByName(pens_, name); }
const FontSpec* Module::FindFont(std::string_view name) const { return FindByName(fonts_, name); }
const StringSpec* Module::FindString(std::string_view name) const { return FindByName(strings_, name); }
const StringTableSpec* Module::FindStringTable(std::string_view name) const {
  return FindByName(stringTables_, name);
}
const ImageSpec* Module::FindImage(std::string_view name) const { return FindByName(images_, name); }
const ImageListSpec* Module::FindImageList(std::string_view name) const {
  return FindByName(imageLists_, name);
}

// Changes only an existing entry and never adds one; it returns false when no colour of that name
// exists. A pen copies its colour= at parse time, so a pen built from this colour keeps the old
// value.
bool Module::SetColour(std::string_view name, const Colour& colour) {
  for (ColourSpec& spec : colours_) {
    if (SameName(spec.name, name)) {
      spec.colour = colour;
      return true;
    }
  }
  return false;
}

// Replaces the drawing fields of the pen of that name with those of from and keeps the stored
// name. The pattern name and rows are both taken from from and are not looked up again. Returns
// false, changing nothing, when no pen matches.
bool Module::SetPen(std::string_view name, const PenSpec& from) {
  for (PenSpec& spec : pens_) {
    if (SameName(spec.name, name)) {
      spec.width = from.width;
      spec.height = from.height;
      spec.colour = from.colour;
      spec.pattern = from.pattern;
      spec.rows = from.rows;
      return true;
    }
  }
  return false;
}

// Case-insensitive like the other lookups; the parser also calls it to refuse a second module with
// the same name.
const Module* ResourceFile::FindModule(std::string_view name) const {
  for (const auto& module : modules_) {
    if (SameName(module->Name(), name)) {
      return module.get();
    }
  }
  return nullptr;
}

// The parser keeps the current file, line and module; every fault ends the
// parse with one message.
class ResourceParser {
 public:
  // text is held as a view, so the caller's buffer must outlive Run; Load keeps its buffer alive
  // for the whole call.
  ResourceParser(std::string_view text, std::string sourceName, std::string directory,
                 const ResourceReadOptions& options)
      : text_(text), source_(std::move(sourceName)), directory_(std::move(directory)), options_(options) {}

  // Parses the text once, line by line. On success it returns the file and clears error; on
  // failure it returns nullptr, and error holds the first message as "source:line: message".
  std::unique_ptr<ResourceFile> Run(std::string& error);

 private:
  // Only the first message is kept, so a caller that fails after a helper has already failed does
  // not overwrite it. Because this always returns false, every check can end with return
  // Fail(...). The line number is whatever line_ holds at the call.
  bool Fail(const std::string& what) {
    if (error_.empty()) {
      error_ = source_ + ":" + std::to_string(line_) + ": " + what;
    }
    return false;
  }

  bool Tokenize(std::string_view line, std::vector<Item>& items);
  bool ReadToken(std::string_view line, std::size_t& pos, Token& token);
  bool Record(const std::vector<Item>& items);
  bool WidgetRecord(WidgetKind kind, const std::string& name, const std::vector<Item>& items);
  bool CheckName(const std::string& name);
  bool ParseInt(const Token& token, int& value, int minimum, int maximum, const char* what);
  bool ParseInts(const Token& token, int* values, int count, int minimum, int maximum, const char* what);
  bool ParseBool(const Token& token, bool& value, const char* what);
  bool ParseColour(const Token& token, Colour& colour);
  bool ReadFileText(const std::string& name, std::string& text);
  bool NeedModule(const char* keyword);
  bool InlineImage(const std::string& name, const Token& bytes, const Token& png, ImageSpec& spec);

  // A view of the whole input; the parser does not own it.
  std::string_view text_;
  std::string source_;
  // The directory that file= names are joined to.
  std::string directory_;
  ResourceReadOptions options_;
  // The 1-based number of the line being parsed; Fail uses it and WidgetRecord stores it in
  // spec.line.
  int line_ = 0;
  std::string error_;
  // Set by the header record; no other record is accepted until it is seen.
  bool sawHeader_ = false;
  std::unique_ptr<ResourceFile> file_;
  // The module being filled, null before the first module record. It points into an element that a
  // unique_ptr in file_'s module list owns, so it stays valid as later modules are pushed.
  Module* module_ = nullptr;
  // Records counted by NeedModule in the current module; each module record resets it.
  std::size_t records_ = 0;
};

// Entry point for text already in memory; directory is where file= names are looked up.
std::unique_ptr<ResourceFile> ResourceFile::Parse(std::string_view text, const std::string& sourceName,
                                                  const std::string& directory, std::string& error,
                                                  const ResourceReadOptions& options) {
  ResourceParser parser(text, sourceName, directory, options);
  return parser.Run(error);
}

// Reads the whole file in binary mode and refuses it above format::kMaxFileBytes before
// allocating. It then parses the text with the file's directory as the place for file= names.
// path_ is set only when the parse succeeds.
std::unique_ptr<ResourceFile> ResourceFile::Load(const std::string& path, std::string& error,
                                                 const ResourceReadOptions& options) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open the resource file";
    return nullptr;
  }
  // The size is found by seeking to the end; tellg gives -1 on failure, which the size < 0 test
  // catches.
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0 || static_cast<std::size_t>(size) > format::kMaxFileBytes) {
    error = path + ": resource file larger than 16 MB";
    return nullptr;
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  if (size > 0 && !in.read(text.data(), size)) {
    error = path + ": read error";
    return nullptr;
  }
  // Only '/' separates directories here. "res/app.txt" gives "res", "/app.txt" gives "/" because a
  // slash at 0 keeps the root, and "app.txt" gives ".".
  std::string directory = ".";
  if (auto slash = path.find_last_of('/'); slash != std::string::npos) {
    directory = path.substr(0, slash == 0 ? 1 : slash);
  }
  auto file = Parse(text, path, directory, error, options);
  if (file) {
    file->path_ = path;
  }
  return file;
}

std::unique_ptr<ResourceFile> ResourceParser::Run(std::string& error) {
  file_ = std::make_unique<ResourceFile>();
  // Checked again here because Parse can be called directly with text that never went through
  // Load.
  if (text_.size() > format::kMaxFileBytes) {
    error = source_ + ": resource file larger than 16 MB";
    return nullptr;
  }
  std::size_t pos = 0;
  bool ok = true;
  while (ok && pos < text_.size()) {
    // Lines end at '\n', but the last line need not. Setting pos to end + 1 past the text's size
    // ends the loop.
    std::size_t end = text_.find('\n', pos);
    if (end == std::string_view::npos) {
      end = text_.size();
    }
    std::string_view line = text_.substr(pos, end - pos);
    pos = end + 1;
    ++line_;
    // Only one trailing '\r' is removed, so CRLF text reads like LF text.
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.size() > format::kMaxLineBytes) {
      ok = Fail("line longer than 64 KB");
      break;
    }
    // A line that is blank, or whose first non-blank character is '#', is skipped. A '#' later in
    // a line is ordinary text, which is how an unquoted colour such as #FF8000 reaches
    // ParseColour.
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') {
      continue;
    }
    std::vector<Item> items;
    // Record runs only when Tokenize succeeds, and any failure stops the loop at this line.
    ok = Tokenize(line, items) && Record(items);
  }
  if (ok && !sawHeader_) {
    line_ = std::max(line_, 1);
    ok = Fail("not a toolkit resource file (no \"toolkit-resources 1\" line)");
  }
  if (!ok) {
    error = error_;
    return nullptr;
  }
  error.clear();
  // file_ is moved out, so the parser holds nothing afterwards.
  return std::move(file_);
}

// Reads one token starting at pos, which must point at a non-blank character, and leaves pos just
// past the token. A quoted text runs to its closing quote with escapes resolved. A bare token runs
// to the next space, tab, '=' or '"'.
bool ResourceParser::ReadToken(std::string_view line, std::size_t& pos, Token& token) {
  token = {};
  if (line[pos] == '"') {
    token.quoted = true;
    ++pos;
    while (true) {
      if (pos >= line.size()) {
        return Fail("unterminated text");
      }
      // Inline pictures make texts of many kilobytes: plain runs are
      // copied whole rather than a character at a time.
      const std::size_t stop = line.find_first_of("\"\\", pos);
      if (stop == std::string_view::npos) {
        return Fail("unterminated text");
      }
      token.text.append(line.substr(pos, stop - pos));
      pos = stop;
      // c is either the closing quote or a backslash, since find_first_of stopped at one of them.
      char c = line[pos++];
      if (c == '"') {
        return true;
      }
      // A backslash as the last character of the line leaves the text open.
      if (pos >= line.size()) {
        return Fail("unterminated text");
      }
      char e = line[pos++];
      switch (e) {
        case '\\':
          token.text += '\\';
          break;
        case '"':
          token.text += '"';
          break;
        case 'n':
          token.text += '\n';
          break;
        case 'r':
          token.text += '\r';
          break;
        case 't':
          token.text += '\t';
          break;
        case 'u': {
          if (pos + 4 > line.size()) {
            return Fail("\\u needs four hex digits");
          }
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            char h = line[pos++];
            if (!std::isxdigit(static_cast<unsigned char>(h))) {
              return Fail("\\u needs four hex digits");
            }
            code = code * 16 +
                   (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10));
          }
          // Code points D800 to DFFF are refused: a lone surrogate half has no UTF-8 form, and
          // pairs are not combined here.
          if (code >= 0xD800 && code < 0xE000) {
            return Fail("\\u of a surrogate");
          }
          // UTF-8 of a BMP code point.
          if (code < 0x80) {
            token.text += static_cast<char>(code);
          } else if (code < 0x800) {
            // For 0xE9 this writes 0xC0|3 = 0xC3 and then 0x80|0x29 = 0xA9.
            token.text += static_cast<char>(0xC0 | (code >> 6));
            token.text += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            // Codes from 0x800 up take three bytes; for example, 0x20AC gives 0xE2 0x82 0xAC.
            token.text += static_cast<char>(0xE0 | (code >> 12));
            token.text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            token.text += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default:
          return Fail(std::string("unknown escape \\") + e);
      }
    }
  }
  // find_first_of gives npos at the end of the line, and min turns that into line.size().
  const std::size_t end = std::min(line.find_first_of(" \t=\"", pos), line.size());
  token.text.assign(line.substr(pos, end - pos));
  pos = end;
  // Tokenize has already skipped blanks, and a '"' starts a quoted text, so an empty bare token
  // means pos sits on '='. For example, "rect = 1" fails here on the lone '='.
  if (token.text.empty()) {
    return Fail("unexpected character '" + std::string(1, line[pos]) + "'");
  }
  return true;
}

// Splits a line into items. A bare token followed directly by '=' becomes the key of an attribute,
// and its value must follow at once: rect=0,0,10,10 is one item, and text="Hello world" carries a
// quoted value. Every other token becomes a positional item with an empty key.
bool ResourceParser::Tokenize(std::string_view line, std::vector<Item>& items) {
  std::size_t pos = 0;
  while (true) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) {
      ++pos;
    }
    if (pos >= line.size()) {
      return true;
    }
    Token token;
    if (!ReadToken(line, pos, token)) {
      return false;
    }
    if (pos < line.size() && line[pos] == '=') {
      if (token.quoted) {
        return Fail("an attribute name cannot be quoted");
      }
      ++pos;
      // "key=" at the end of the line, or followed by a blank, has no value.
      if (pos >= line.size() || line[pos] == ' ' || line[pos] == '\t') {
        return Fail("attribute " + token.text + " has no value");
      }
      Item item;
      item.key = token.text;
      if (!ReadToken(line, pos, item.value)) {
        return false;
      }
      items.push_back(std::move(item));
    } else {
      items.push_back({{}, std::move(token)});
    }
  }
}

// Applied to every record's name. It rejects an empty name, one longer than
// format::kMaxNameLength, and any character that IsNameChar refuses.
bool ResourceParser::CheckName(const std::string& name) {
  if (name.empty() || name.size() > format::kMaxNameLength ||
      !std::all_of(name.begin(), name.end(), IsNameChar)) {
    return Fail("bad name \"" + name + "\" (1 to 63 letters, digits, '_', '-', '.')");
  }
  return true;
}

// Accepts an optional leading '-' followed by decimal digits only, with no '+', blanks or quotes.
// The result must lie in minimum..maximum.
bool ResourceParser::ParseInt(const Token& token, int& value, int minimum, int maximum, const char* what) {
  const std::string& s = token.text;
  std::size_t i = 0;
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    i = 1;
  }
  if (i >= s.size() || token.quoted) {
    return Fail(std::string(what) + ": \"" + s + "\" is not a number");
  }
  long long v = 0;
  for (; i < s.size(); ++i) {
    // Stopping once v passes 1000000000, before another digit is added, keeps v well inside long
    // long. A longer digit string such as 12345678901 is reported as not a number rather than as
    // out of range.
    if (!std::isdigit(static_cast<unsigned char>(s[i])) || v > 1000000000) {
      return Fail(std::string(what) + ": \"" + s + "\" is not a number");
    }
    v = v * 10 + (s[i] - '0');
  }
  v = negative ? -v : v;
  if (v < minimum || v > maximum) {
    return Fail(std::string(what) + ": " + s + " out of range " + std::to_string(minimum) + ".." +
                std::to_string(maximum));
  }
  value = static_cast<int>(v);
  return true;
}

// Splits the token on ',' and parses each part with ParseInt against the same range; for example,
// "0,0,640,480" with count 4 gives four values.
bool ResourceParser::ParseInts(const Token& token, int* values, int count, int minimum, int maximum,
                               const char* what) {
  std::vector<std::string> parts;
  std::stringstream ss(token.text);
  std::string part;
  while (std::getline(ss, part, ',')) {
    parts.push_back(part);
  }
  // getline yields no empty last part after a trailing comma, so "1,2," splits into two parts and
  // would pass the count test; the back() check refuses it. An empty middle part, as in "1,,2",
  // fails later in ParseInt.
  if (static_cast<int>(parts.size()) != count || token.text.back() == ',') {
    return Fail(std::string(what) + " needs " + std::to_string(count) + " numbers separated by commas");
  }
  for (int i = 0; i < count; ++i) {
    // Each part is passed as unquoted, so the quoting of the whole token is not looked at here.
    if (!ParseInt({parts[i], false}, values[i], minimum, maximum, what)) {
      return false;
    }
  }
  return true;
}

// Accepts yes, true, no and false in any case, and exactly "1" or "0".
bool ResourceParser::ParseBool(const Token& token, bool& value, const char* what) {
  if (SameName(token.text, "yes") || SameName(token.text, "true") || token.text == "1") {
    value = true;
    return true;
  }
  if (SameName(token.text, "no") || SameName(token.text, "false") || token.text == "0") {
    value = false;
    return true;
  }
  return Fail(std::string(what) + ": \"" + token.text + "\" is not yes or no");
}

// Tries three readings in order: #rrggbb, then a colour already defined in the current module,
// then a standard colour name. A module colour therefore shadows a standard one of the same name.
// module_ must be set; the only caller is the pen record, which has already passed NeedModule.
bool ResourceParser::ParseColour(const Token& token, Colour& colour) {
  const std::string& s = token.text;
  if (s.size() == 7 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
      })) {
    // For "#FF8000", v is 0xFF8000, which gives red 255, green 128 and blue 0.
    unsigned v = static_cast<unsigned>(std::stoul(s.substr(1), nullptr, 16));
    colour = Colour::FromRgb8((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    return true;
  }
  if (const ColourSpec* named = module_->FindColour(s)) {
    colour = named->colour;
    return true;
  }
  if (StandardColour(s, colour)) {
    return true;
  }
  return Fail("unknown colour \"" + s + "\"");
}

// name must be a bare file name. "..", a leading '/' and any backslash are refused before the name
// is joined to directory_ and converted to a native path.
bool ResourceParser::ReadFileText(const std::string& name, std::string& text) {
  if (name.empty() || name.find("..") != std::string::npos || name[0] == '/' ||
      name.find('\\') != std::string::npos) {
    return Fail("file \"" + name + "\" must be a plain name beside the resource file");
  }
  std::ifstream in(win32::NativePath(std::string_view(directory_ + "/" + name)), std::ios::binary);
  if (!in) {
    return Fail("cannot open \"" + name + "\"");
  }
  std::ostringstream out;
  // The file is read whole and only then compared with format::kMaxFileBytes.
  out << in.rdbuf();
  text = out.str();
  if (text.size() > format::kMaxFileBytes) {
    return Fail("\"" + name + "\" is larger than 16 MB");
  }
  return true;
}

// Every widget and resource record calls this. It refuses records that come before the first
// module and counts records in the current module against format::kMaxRecordsPerModule.
bool ResourceParser::NeedModule(const char* keyword) {
  if (!module_) {
    return Fail(std::string(keyword) + " outside a module");
  }
  if (++records_ > format::kMaxRecordsPerModule) {
    return Fail("more than 10000 records in module " + module_->Name());
  }
  return true;
}

// Handles one tokenized line. The first record must be the header: keyword format::kHeaderWord
// with one positional version equal to format::kVersion. After it, each record is a keyword, an
// unquoted name checked by CheckName, and the record's own attributes and positional items.
bool ResourceParser::Record(const std::vector<Item>& items) {
  if (items.empty() || !items[0].key.empty() || items[0].value.quoted) {
    return Fail("a record starts with its keyword");
  }
  const std::string& keyword = items[0].value.text;
  if (!sawHeader_) {
    int version = 0;
    // The header takes exactly one positional value and no attributes.
    if (keyword != format::kHeaderWord || items.size() != 2 || !items[1].key.empty()) {
      return Fail("not a toolkit resource file (first record must be \"toolkit-resources 1\")");
    }
    if (!ParseInt(items[1].value, version, 0, 1000000, "format version")) {
      return false;
    }
    if (version != format::kVersion) {
      return Fail("unsupported format version " + std::to_string(version));
    }
    sawHeader_ = true;
    return true;
  }
  if (items.size() < 2 || !items[1].key.empty() || items[1].value.quoted) {
    return Fail(keyword + " needs a name");
  }
  const std::string& name = items[1].value.text;
  if (!CheckName(name)) {
    return false;
  }
  // rest holds the items after the keyword and the name; the lambdas below look only at it.
  std::vector<Item> rest(items.begin() + 2, items.end());
  // Returns the first value given for key; the records call allowOnly first, so a key is never
  // present twice by the time this is used.
  auto attribute = [&](const char* key) -> const Token* {
    for (const Item& item : rest) {
      if (item.key == key) {
        return &item.value;
      }
    }
    return nullptr;
  };
  // Every attribute must be one the record knows; positional tokens are
  // checked by the record itself.
  auto allowOnly = [&](std::initializer_list<const char*> keys) {
    for (const Item& item : rest) {
      if (item.key.empty()) {
        continue;
      }
      bool known = std::any_of(keys.begin(), keys.end(), [&](const char* k) { return item.key == k; });
      if (!known) {
        return Fail(keyword + " " + name + ": unknown attribute " + item.key);
      }
      // Counts every item with this key, the item itself included, so a count above one means the
      // key was repeated.
      int seen = 0;
      for (const Item& other : rest) {
        seen += other.key == item.key;
      }
      if (seen > 1) {
        return Fail(keyword + " " + name + ": attribute " + item.key + " given twice");
      }
    }
    return true;
  };
  // Allows at most allowed positional items in rest.
  auto noPositional = [&](std::size_t allowed) {
    std::size_t count = 0;
    for (const Item& item : rest) {
      count += item.key.empty();
    }
    if (count > allowed) {
      return Fail(keyword + " " + name + ": unexpected value");
    }
    return true;
  };
  // When the attribute is absent, this records the error and returns nullptr, so it can close a ||
  // chain as !(x = required(...)).
  auto required = [&](const char* key) -> const Token* {
    const Token* token = attribute(key);
    if (!token) {
      Fail(keyword + " " + name + ": missing " + key + "=");
    }
    return token;
  };

  // A library record may appear at most once, before any module, with no attributes or values; its
  // name is stored on the file.
  if (keyword == "library") {
    if (!file_->library_.empty()) {
      return Fail("library named twice");
    }
    if (module_) {
      return Fail("library must come before the first module");
    }
    if (!allowOnly({}) || !noPositional(0)) {
      return false;
    }
    file_->library_ = name;
    return true;
  }
  // Starts a new current module and restarts the record count. Module names must be unique across
  // the file regardless of case.
  if (keyword == "module") {
    if (!allowOnly({}) || !noPositional(0)) {
      return false;
    }
    if (file_->FindModule(name)) {
      return Fail("module " + name + " defined twice");
    }
    file_->modules_.push_back(std::make_unique<Module>(name));
    module_ = file_->modules_.back().get();
    records_ = 0;
    return true;
  }
  // Widget keywords are tried before resource keywords. Attributes are checked here against the
  // union of all widget attributes, so WidgetRecord never sees an unknown key or a repeated one.
  // Any widget kind accepts, for example, range=.
  for (int k = 0; k < static_cast<int>(std::size(kWidgetKeywords)); ++k) {
    if (keyword == kWidgetKeywords[k]) {
      if (!NeedModule(keyword.c_str()) || !noPositional(0) ||
          !allowOnly({"parent", "rect", "border", "visible", "enabled", "text", "image", "images", "extent",
                      "range", "value"})) {
        return false;
      }
      return WidgetRecord(static_cast<WidgetKind>(k), name, rest);
    }
  }
  static const char* const kResourceKeywords[] = {"colour", "color",   "pattern", "pen",      "font",
                                                  "string", "strings", "image",   "imagelist"};
  // An unknown keyword is reported as unknown even outside a module, because this check comes
  // before NeedModule.
  if (std::none_of(std::begin(kResourceKeywords), std::end(kResourceKeywords),
                   [&](const char* k) { return keyword == k; })) {
    return Fail("unknown record \"" + keyword + "\"");
  }
  if (!NeedModule(keyword.c_str())) {
    return false;
  }
  // Reports a duplicate and returns true, so in a || chain a duplicate stops the record with its
  // message already set.
  auto duplicate = [&](bool exists) {
    if (exists) {
      Fail(keyword + " " + name + " defined twice in module " + module_->Name());
    }
    return exists;
  };
  // Both spellings give the same record, and exactly one of rgb= and standard= is required.
  if (keyword == "colour" || keyword == "color") {
    if (!allowOnly({"rgb", "standard"}) || !noPositional(0) || duplicate(module_->FindColour(name))) {
      return false;
    }
    // A named colour of the toolkit's own ("Transparent", "Invert", ...)
    // keeps what no RGB value can say.
    const Token* rgb = attribute("rgb");
    const Token* standard = attribute("standard");
    if ((rgb != nullptr) == (standard != nullptr)) {
      return Fail("colour " + name + " needs rgb= or standard=");
    }
    Colour colour;
    if (standard && !StandardColour(standard->text, colour)) {
      return Fail("colour " + name + ": unknown standard colour \"" + standard->text + "\"");
    }
    // rgb= takes three numbers from 0 to 255, as in rgb=255,128,0.
    int v[3];
    if (rgb) {
      if (!ParseInts(*rgb, v, 3, 0, 255, "rgb")) {
        return false;
      }
      colour = Colour::FromRgb8(v[0], v[1], v[2]);
    }
    module_->colours_.push_back({name, colour});
    return true;
  }
  if (keyword == "pattern") {
    const Token* bits = nullptr;
    if (!allowOnly({"bits"}) || !noPositional(0) || duplicate(module_->FindPattern(name)) ||
        !(bits = required("bits"))) {
      return false;
    }
    // bits= is 16 hex digits, two per row for 8 rows; FF00FF00FF00FF00 gives rows that alternate
    // between 0xFF and 0x00.
    if (bits->text.size() != 16 || !std::all_of(bits->text.begin(), bits->text.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c));
        })) {
      return Fail("pattern " + name + ": bits= needs 16 hex digits");
    }
    PatternSpec spec{name, {}};
    for (int i = 0; i < 8; ++i) {
      spec.rows[i] = static_cast<std::uint8_t>(std::stoul(bits->text.substr(i * 2, 2), nullptr, 16));
    }
    module_->patterns_.push_back(spec);
    return true;
  }
  // width= and height= take values from 0 to 255. pattern= must name a pattern defined earlier in
  // this module, and that pattern's rows are copied into the pen here.
  if (keyword == "pen") {
    if (!allowOnly({"width", "height", "colour", "pattern"}) || !noPositional(0) ||
        duplicate(module_->FindPen(name))) {
      return false;
    }
    PenSpec spec;
    spec.name = name;
    if (const Token* t = attribute("width"); t && !ParseInt(*t, spec.width, 0, 255, "width")) return false;
    if (const Token* t = attribute("height"); t && !ParseInt(*t, spec.height, 0, 255, "height")) return false;
    if (const Token* t = attribute("colour"); t && !ParseColour(*t, spec.colour)) return false;
    if (const Token* t = attribute("pattern")) {
      const PatternSpec* pattern = module_->FindPattern(t->text);
      if (!pattern) {
        return Fail("pen " + name + ": unknown pattern " + t->text);
      }
      spec.pattern = t->text;
      spec.rows = pattern->rows;
    }
    module_->pens_.push_back(spec);
    return true;
  }
  // face= is required, size= may range from 1 to 1000, and style= is a comma list of bold, italic,
  // underline and plain in any case. For example, style=bold,italic sets both bits, while plain
  // adds nothing.
  if (keyword == "font") {
    const Token* face = nullptr;
    if (!allowOnly({"face", "size", "style"}) || !noPositional(0) || duplicate(module_->FindFont(name)) ||
        !(face = required("face"))) {
      return false;
    }
    FontSpec spec{name, face->text, 10, 0};
    if (const Token* t = attribute("size"); t && !ParseInt(*t, spec.size, 1, 1000, "size")) return false;
    if (const Token* t = attribute("style")) {
      std::stringstream ss(t->text);
      std::string part;
      while (std::getline(ss, part, ',')) {
        if (SameName(part, "bold"))
          spec.style |= kStyleBold;
        else if (SameName(part, "italic"))
          spec.style |= kStyleItalic;
        else if (SameName(part, "underline"))
          spec.style |= kStyleUnderline;
        else if (!SameName(part, "plain"))
          return Fail("font " + name + ": unknown style " + part);
      }
    }
    module_->fonts_.push_back(spec);
    return true;
  }
  // A string is one text, given either as a single quoted positional item or by file=. file= needs
  // options_.allowFileRecords, and the file is read now through ReadFileText.
  if (keyword == "string") {
    if (!allowOnly({"file"}) || !noPositional(1) || duplicate(module_->FindString(name))) {
      return false;
    }
    const Token* file = attribute("file");
    bool positional = rest.size() == 1 && rest[0].key.empty();
    if ((file != nullptr) == positional || (positional && !rest[0].value.quoted)) {
      return Fail("string " + name + " needs one quoted text or file=");
    }
    StringSpec spec{name, {}};
    if (file) {
      if (!options_.allowFileRecords) {
        return Fail("string " + name + ": file= is not allowed in this resource file");
      }
      if (!ReadFileText(file->text, spec.text)) return false;
    } else {
      spec.text = rest[0].value.text;
    }
    module_->strings_.push_back(std::move(spec));
    return true;
  }
  // A table of quoted texts kept in their given order. Attributes are refused, and an empty list
  // is allowed.
  if (keyword == "strings") {
    if (!allowOnly({}) || duplicate(module_->FindStringTable(name))) {
      return false;
    }
    StringTableSpec spec{name, {}};
    for (const Item& item : rest) {
      if (!item.value.quoted) {
        return Fail("strings " + name + ": items must be quoted texts");
      }
      spec.items.push_back(item.value.text);
    }
    module_->stringTables_.push_back(std::move(spec));
    return true;
  }
  // An image is either file= alone, stored as a path under directory_ and not read here, or bytes=
  // with png=, decoded now by InlineImage. file= needs options_.allowFileRecords.
  if (keyword == "image") {
    if (!allowOnly({"file", "bytes", "png"}) || !noPositional(0) || duplicate(module_->FindImage(name))) {
      return false;
    }
    const Token* file = attribute("file");
    const Token* bytes = attribute("bytes");
    const Token* png = attribute("png");
    if (file ? (bytes || png) : !(bytes && png)) {
      return Fail("image " + name + " needs file= or both bytes= and png=");
    }
    if (!file) {
      ImageSpec spec{name, {}, {}};
      if (!InlineImage(name, *bytes, *png, spec)) {
        return false;
      }
      module_->images_.push_back(std::move(spec));
      return true;
    }
    if (!options_.allowFileRecords) {
      return Fail("image " + name +
                  ": file= is not allowed in this resource file (its images must be inline)");
    }
    const std::string& f = file->text;
    // The same bare-name rule as in ReadFileText applies.
    if (f.empty() || f.find("..") != std::string::npos || f[0] == '/' || f.find('\\') != std::string::npos) {
      return Fail("image " + name + ": file must be a plain name beside the resource file");
    }
    module_->images_.push_back({name, directory_ + "/" + f, {}});
    return true;
  }
  // images= is a comma list of images already defined in this module, kept by name in the order
  // given.
  if (keyword == "imagelist") {
    const Token* list = nullptr;
    if (!allowOnly({"images"}) || !noPositional(0) || duplicate(module_->FindImageList(name)) ||
        !(list = required("images"))) {
      return false;
    }
    ImageListSpec spec{name, {}};
    std::stringstream ss(list->text);
    std::string part;
    while (std::getline(ss, part, ',')) {
      if (!module_->FindImage(part)) {
        return Fail("imagelist " + name + ": unknown image " + part);
      }
      spec.images.push_back(part);
    }
    module_->imageLists_.push_back(std::move(spec));
    return true;
  }
  // Reached only if a keyword in kResourceKeywords has no branch above.
  return Fail("unknown record \"" + keyword + "\"");
}

namespace {

// Maps the standard base64 alphabet to 0..63. '=' and every other character give -1, which
// InlineImage treats as an error outside the padding positions.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// The count is checked against the limit and against what the record
// holds before anything is decoded; the picture is decoded here so that a
// damaged one refuses the file rather than failing later on screen.
bool ResourceParser::InlineImage(const std::string& name, const Token& bytes, const Token& png,
                                 ImageSpec& spec) {
  // bytes= is the decoded length, from 1 up to format::kMaxInlineImageBytes.
  int count = 0;
  if (!ParseInt(bytes, count, 1, static_cast<int>(format::kMaxInlineImageBytes), "bytes")) {
    return false;
  }
  const std::string& text = png.text;
  // Base64 takes 4 characters for each started group of 3 bytes: bytes=5 needs (5+2)/3*4 = 8
  // characters, and bytes=6 also needs 8.
  const std::size_t expected = (static_cast<std::size_t>(count) + 2) / 3 * 4;
  if (text.size() != expected) {
    return Fail("image " + name + ": png= has " + std::to_string(text.size()) +
                " characters where bytes=" + std::to_string(count) + " needs " + std::to_string(expected));
  }
  // The number of '=' characters that must end the last group: bytes=5 gives (3-2)%3 = 1, bytes=4
  // gives 2, and bytes=6 gives 0.
  const std::size_t padding = (3 - static_cast<std::size_t>(count) % 3) % 3;
  spec.data.resize(static_cast<std::size_t>(count));
  std::size_t filled = 0;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t group = 0;
    const bool last = i + 4 == text.size();
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // Only the trailing padding positions of the last group may hold '=', and there it is
      // required. Anywhere else, '=' fails through Base64Value.
      const bool padded = last && j >= 4 - padding;
      const int value = padded ? (c == '=' ? 0 : -1) : Base64Value(c);
      if (value < 0) {
        // The reported position counts from 1.
        return Fail("image " + name + ": png= is not base64 at character " + std::to_string(i + j + 1));
      }
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    // Each group's 24 bits give up to three bytes, high byte first. filled stops at count, so the
    // padding bits are never written.
    for (int k = 0; k < 3 && filled < spec.data.size(); ++k) {
      spec.data[filled++] = static_cast<std::uint8_t>(group >> (16 - 8 * k));
    }
  }
  std::string error;
  // The picture is decoded here only as a check; spec.data keeps the PNG bytes.
  if (!DecodePng(spec.data.data(), spec.data.size(), error)) {
    return Fail("image " + name + ": damaged PNG (" + error + ")");
  }
  return true;
}

// Builds one widget from attributes that Record has already screened, and keeps the source line in
// spec.line.
bool ResourceParser::WidgetRecord(WidgetKind kind, const std::string& name, const std::vector<Item>& rest) {
  const char* keyword = kWidgetKeywords[static_cast<int>(kind)];
  WidgetSpec spec;
  spec.name = name;
  spec.kind = kind;
  spec.line = line_;
  for (const Item& item : rest) {
    const Token& v = item.value;
    const std::string& key = item.key;
    if (key == "parent") {
      if (kind == WidgetKind::Window) {
        return Fail(std::string("window ") + name + " cannot have a parent");
      }
      // Panels repeat the names of their widgets: the parent is the nearest
      // earlier widget of that name, which is the one a file written as a
      // tree (children below their parent) means.
      const std::vector<WidgetSpec>& widgets = module_->widgets_;
      auto parent = std::find_if(widgets.rbegin(), widgets.rend(),
                                 [&](const WidgetSpec& w) { return SameName(w.name, v.text); });
      if (parent == widgets.rend()) {
        return Fail(std::string(keyword) + " " + name + ": parent " + v.text +
                    " is not an earlier widget of module " + module_->Name());
      }
      spec.parent = parent->name;
      // Converts the reverse iterator to a forward index: with five widgets and the match at the
      // fourth, rend() - parent is 4 and parentIndex is 3. The parent is always an earlier widget,
      // so no cycle can form.
      spec.parentIndex = static_cast<int>(widgets.rend() - parent) - 1;
    } else if (key == "rect") {
      int r[4];
      if (!ParseInts(v, r, 4, -format::kMaxCoordinate, format::kMaxCoordinate, "rect")) return false;
      // x and y may be negative within format::kMaxCoordinate; width and height may not.
      if (r[2] < 0 || r[3] < 0) return Fail("rect: negative width or height");
      spec.rect = {r[0], r[1], r[2], r[3]};
    } else if (key == "border") {
      if (!ParseInt(v, spec.border, 0, format::kMaxBorder, "border")) return false;
    } else if (key == "visible") {
      if (!ParseBool(v, spec.visible, "visible")) return false;
    } else if (key == "enabled") {
      if (!ParseBool(v, spec.enabled, "enabled")) return false;
    } else if (key == "text") {
      spec.text = v.text;
    } else if (key == "image") {
      if (!module_->FindImage(v.text))
        return Fail(std::string(keyword) + " " + name + ": unknown image " + v.text);
      spec.image = v.text;
    } else if (key == "images") {
      if (!module_->FindImageList(v.text)) {
        return Fail(std::string(keyword) + " " + name + ": unknown image list " + v.text);
      }
      spec.imageList = v.text;
    } else if (key == "extent") {
      int e[2];
      if (!ParseInts(v, e, 2, 0, format::kMaxCoordinate, "extent")) return false;
      spec.extentWidth = e[0];
      spec.extentHeight = e[1];
    } else if (key == "range") {
      int e[2];
      if (!ParseInts(v, e, 2, -1000000, 1000000, "range")) return false;
      // The minimum may equal the maximum, and value= is not compared with the range here.
      if (e[0] > e[1]) return Fail("range: minimum above maximum");
      spec.minimum = e[0];
      spec.maximum = e[1];
    } else if (key == "value") {
      if (!ParseInt(v, spec.value, -1000000, 1000000, "value")) return false;
    }
  }
  // Windows were refused a parent above and every other kind needs one, so windows are exactly the
  // top-level widgets.
  if (kind != WidgetKind::Window && spec.parent.empty()) {
    return Fail(std::string(keyword) + " " + name + ": missing parent=");
  }
  // A name is found within its parent, and a window by its name alone: no
  // two children of one parent, and no two windows, share a name.
  for (const WidgetSpec& other : module_->widgets_) {
    // Windows never set parentIndex, so they share one value and are compared only with each
    // other. Other widgets are compared with the siblings that share their parentIndex.
    if (other.parentIndex == spec.parentIndex && SameName(other.name, name)) {
      return Fail(std::string(keyword) + " " + name + ": a widget of that name exists in " +
                  (spec.parentIndex < 0 ? "module " + module_->Name() : spec.parent));
    }
  }
  // Later children store this widget's position in widgets_ as their parentIndex.
  module_->widgets_.push_back(std::move(spec));
  return true;
}

}  // namespace npoveq::toolkit
