// The preference table and the title configuration.
#include "model/PreferenceTable.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/PluginDirectories.h"
#include "model/MDocumentFile.h"
#include "model/MProblemSet.h"
#include "model/testing/PreferenceTesting.h"
#include "toolkit/Streams.h"
#include "win32/LayerConfig.h"

namespace npoveq::model {
namespace {

constexpr char kTitleConfigurationName[] = "title1.cfg";

// Ranges of ids by who answers them.
constexpr int32_t kFirstTitleOption = 1914;
constexpr int32_t kLastTitleOption = 1999;
constexpr int32_t kFirstProblemSetOption = 1500;
constexpr int32_t kLastProblemSetOption = 1504;
constexpr int32_t kFirstExamOption = 2000;
constexpr int32_t kLastExamOption = 2099;

// The screen resolution option: an eighth of what the text engine records
// when it starts, which is after the table is made, so always 0 here.
constexpr int32_t kResolutionOption = 1503;

struct BuiltIn {
  int32_t id;
  int32_t value;
};

// The 90 options in id order with their built-in values.
constexpr BuiltIn kBuiltIns[] = {
    {1000, 1}, {1001, 1},  {1002, 1}, {1003, 1},  {1004, 0}, {1005, 0},  {1007, 0},  {1009, 0}, {1010, 0},
    {1011, 0}, {1013, 0},  {1014, 0}, {1015, 0},  {1016, 1}, {1017, 0},  {1018, 0},  {1019, 0}, {1020, 0},
    {1021, 1}, {1022, 1},  {1302, 0}, {1303, 0},  {1304, 0}, {1400, 44}, {1401, 46}, {1402, 1}, {1403, 0},
    {1500, 0}, {1501, 0},  {1502, 1}, {1503, 0},  {1504, 0}, {1700, 1},  {1701, 0},  {1702, 0}, {1703, 0},
    {1704, 0}, {1705, 1},  {1706, 0}, {1707, 0},  {1708, 0}, {1709, 0},  {1710, 0},  {1711, 0}, {1712, 0},
    {1713, 0}, {1714, 1},  {1715, 1}, {1716, 1},  {1717, 0}, {1718, 1},  {1901, 1},  {1902, 1}, {1903, 1},
    {1904, 1}, {1905, 0},  {1906, 1}, {1907, 1},  {1908, 0}, {1909, 0},  {1910, 1},  {1911, 1}, {1912, 0},
    {1914, 0}, {1915, 0},  {1916, 0}, {1917, 0},  {1918, 0}, {1923, 0},  {1924, 0},  {1925, 0}, {1926, 1},
    {1932, 0}, {1933, 75}, {1934, 0}, {1935, 20}, {1936, 0}, {1937, 0},  {2001, 1},  {2002, 1}, {2003, 1},
    {2004, 1}, {2005, 0},  {2006, 0}, {2007, 0},  {2008, 0}, {2009, 0},  {2010, 0},  {2011, 0}, {2201, 1},
};
static_assert(std::size(kBuiltIns) == 90);

// Position of the id among the built-ins; -1 for any other id.
int IndexOf(int32_t id) {
  const BuiltIn* end = std::end(kBuiltIns);
  const BuiltIn* at = std::lower_bound(std::begin(kBuiltIns), end, id,
                                       [](const BuiltIn& entry, int32_t key) { return entry.id < key; });
  if (at == end || at->id != id) return -1;
  return static_cast<int>(at - std::begin(kBuiltIns));
}

// One line of the title configuration, folded to lower case.
class TitleLine {
 public:
  explicit TitleLine(const std::string& bytes) : text_(bytes.data(), static_cast<int32_t>(bytes.size())) {
    text_.FoldCase();
  }

  bool Has(const char* phrase) const { return text_.Contains(shell::UnicodeString(phrase)); }
  bool HasAll(std::initializer_list<const char*> phrases) const {
    return std::all_of(phrases.begin(), phrases.end(), [&](const char* phrase) { return Has(phrase); });
  }
  // 1 when the line holds the word, else 0.
  int32_t Flag(const char* word) const { return Has(word) ? 1 : 0; }
  // The text after the first "=" without its spaces, read as a whole
  // decimal number; 0 without "=" or when it is no whole number. A number
  // beyond 32 bits is taken as the nearest 32-bit one, as a 32-bit long
  // would hold it.
  int32_t NumberAfterEquals() const {
    int32_t equals = text_.Find(shell::UnicodeString("="));
    if (equals < 0) return 0;
    shell::UnicodeString rest = text_.Substring(equals + 1, text_.Length() - equals - 1);
    rest.Replace(shell::UnicodeString(" "), shell::UnicodeString(), /*all=*/true);
    long value = 0;
    if (!rest.ToLong(&value, 10)) return 0;
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
  }

 private:
  shell::UnicodeString text_;
};

// The rule of the id for one line: overwrites out when the line matches.
void ApplyTitleRule(int32_t id, const TitleLine& line, int32_t* out) {
  switch (id) {
    case 1914:
      if (line.Has("last page footers")) *out = line.Flag("true");
      break;
    case 1915:
      if (line.Has("auto-open")) *out = line.Flag("exam");
      break;
    case 1916:
      if (line.Has("instruction")) *out = line.Flag("true");
      break;
    case 1917:
      *out = 1;
      break;
    case 1918:
      if (line.Has("shuffle answers")) *out = line.Flag("true");
      break;
    case 1923:
      if (line.HasAll({"group", "matching"})) *out = line.Flag("true");
      break;
    case 1924:
      if (line.Has("autofitter")) *out = line.Has("false") ? 0 : 1;
      break;
    case 1925:
      if (line.HasAll({"book", "page"})) *out = line.Flag("true");
      break;
    case 1926:
      if (line.HasAll({"auto-save", "book"})) *out = line.Flag("true");
      break;
    case 1932:
      if (line.HasAll({"auto-save", "editor"})) *out = line.Flag("true");
      break;
    case 1933:
      if (line.HasAll({"question", "split", "percent"})) *out = line.NumberAfterEquals();
      break;
    case 1934:
      if (line.HasAll({"rtf", "grouping"})) *out = line.Flag("true");
      break;
    case 1935:
      if (line.HasAll({"max", "short", "answer"})) *out = line.NumberAfterEquals();
      break;
    case 1936:
      if (line.Has("examwarden")) *out = line.Flag("true");
      break;
    case 1937:
      if (!line.Has("user-mode")) break;
      if (line.Has("developer")) {
        *out = 2;
      } else if (line.Has("production")) {
        *out = 1;
      }
      break;
    default:
      break;
  }
}

PreferenceTable* theTable = nullptr;

}  // namespace

PreferenceTable::PreferenceTable() { Reset(); }

PreferenceTable::~PreferenceTable() {
  if (theTable == this) theTable = nullptr;
}

void PreferenceTable::GetOption(int32_t id, int32_t* out) const {
  int index = IndexOf(id);
  if (index >= 0 && out) *out = values_[index];
}

void PreferenceTable::Lookup(int32_t id, int32_t* out) {
  if (!out) return;
  GetOption(id, out);
  if (storeUnavailable_) return;
  if (id >= kFirstTitleOption && id <= kLastTitleOption) {
    ReadTitleConfiguration(id, out);
    return;
  }
  bool problemSetOption = (id >= kFirstProblemSetOption && id <= kLastProblemSetOption) ||
                          (id >= kFirstExamOption && id <= kLastExamOption);
  // Neither a problem set nor a preference store is attached in this
  // system: both answer the built-in value, and only asking the store
  // changes the table.
  if (problemSetOption) return;
  (void)SetStoreUnavailable();
}

bool PreferenceTable::SetStoreUnavailable() {
  storeUnavailable_ = true;
  return false;
}

void PreferenceTable::Reset() {
  storeUnavailable_ = false;
  for (size_t i = 0; i < std::size(kBuiltIns); ++i) values_[i] = kBuiltIns[i].value;
  values_[IndexOf(kResolutionOption)] = 0;
}

int32_t PreferenceTable::SetBuiltInValue(int32_t id, int32_t value) {
  int index = IndexOf(id);
  if (index < 0) return 0;
  return std::exchange(values_[index], value);
}

void PreferenceTable::ReadTitleConfiguration(int32_t id, int32_t* out) const {
  // Without a plug-in directory there is no configuration to read.
  if (*shell::PluginDirectory() == '\0') return;
  shell::PathString path = shell::PluginDirPath(kTitleConfigurationName);
  toolkit::FileObject file(
      win32::ToUtf8(std::u16string_view(path.Chars(), static_cast<size_t>(path.Length()))));
  if (!file.OpenRead()) return;
  // An empty line ends the configuration, as does a line that cannot be
  // read; the last matching line wins.
  for (std::optional<std::string> line = file.ReadLine(); line && !line->empty(); line = file.ReadLine())
    ApplyTitleRule(id, TitleLine(*line), out);
  file.Close();
}

void InitPreferenceTable() {
  if (theTable) return;
  static PreferenceTable table;
  theTable = &table;
}

PreferenceTable& GetPreferenceTable() {
  InitPreferenceTable();
  return *theTable;
}

namespace {

// The table is made while the library loads, before any engine starts.
[[maybe_unused]] const bool preferenceTableMade = (InitPreferenceTable(), true);

}  // namespace

int32_t GetDeveloperOption() {
  PreferenceTable& table = GetPreferenceTable();
  int32_t userMode = 0;
  table.Lookup(kUserModeOption, &userMode);
  if (userMode == 0) return 0;
  int32_t level = 0;
  table.Lookup(kDeveloperLevelOption, &level);
  return level;
}

namespace testing {

void ResetPreferenceTable() { GetPreferenceTable().Reset(); }

int32_t SetBuiltInOption(int32_t id, int32_t value) {
  return GetPreferenceTable().SetBuiltInValue(id, value);
}

int32_t SetDeveloperLevel(int32_t level) {
  SetBuiltInOption(kUserModeOption, level != 0 ? 2 : 0);
  return SetBuiltInOption(kDeveloperLevelOption, level);
}

}  // namespace testing

}  // namespace npoveq::model
