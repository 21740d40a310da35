// Font files added for the process: the faces they add, the enumeration and
// the existence test that see them, their files taking over their family
// (and a face the alias table maps) with the right style, use counts, and
// removal that gives the names back.
#include "GdiTestSupport.h"
#include "win32/WinBase.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>

using namespace npoveq::win32::gditest;

namespace {

const char kDejaVuDir[] = "/usr/share/fonts/truetype/dejavu/";
const char kLiberationDir[] = "/usr/share/fonts/truetype/liberation/";

// A copy of a Debian font file whose family is renamed in place: the new
// name has the old one's length, so no table moves. FreeType and fontconfig
// read the names without checking table sums.
std::string RenamedCopy(const std::string& dir, const std::string& fontDir, const std::string& source,
                        const std::string& from, const std::string& to) {
  std::ifstream in(fontDir + source, std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto replaceAll = [&bytes](const std::string& a, const std::string& b) {
    for (size_t at = bytes.find(a); at != std::string::npos; at = bytes.find(a, at + b.size()))
      bytes.replace(at, a.size(), b);
  };
  auto utf16be = [](const std::string& s) {
    std::string out;
    for (char c : s) out += {'\0', c};
    return out;
  };
  replaceAll(from, to);
  replaceAll(utf16be(from), utf16be(to));
  std::string path = dir + "/" + source;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::set<std::u16string> AllFaces(HDC dc) {
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  std::set<std::u16string> faces;
  EnumFontFamiliesExW(
      dc, &lf,
      [](const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM param) -> int {
        reinterpret_cast<std::set<std::u16string>*>(param)->insert(font->lfFaceName);
        return 1;
      },
      reinterpret_cast<LPARAM>(&faces), 0);
  return faces;
}

TEXTMETRICW MetricsOf(HDC dc, const char16_t* face, int weight = FW_NORMAL, bool italic = false) {
  LOGFONTW lf = Font(face, -40, weight);
  lf.lfItalic = italic ? 1 : 0;
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SIZE size{};
  GetTextExtentPoint32W(dc, u"Wide text", 9, &size);
  tm.tmOverhang = size.cx;  // the extent rides along, to compare widths too
  SelectObject(dc, old);
  DeleteObject(font);
  return tm;
}

void ExpectSameMetrics(const TEXTMETRICW& a, const TEXTMETRICW& b) {
  EXPECT_EQ(a.tmHeight, b.tmHeight);
  EXPECT_EQ(a.tmAscent, b.tmAscent);
  EXPECT_EQ(a.tmAveCharWidth, b.tmAveCharWidth);
  EXPECT_EQ(a.tmOverhang, b.tmOverhang);
}

class FontResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/npoveq-fontres-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    DeleteDC(dc);
    for (const std::string& file : files) std::remove(file.c_str());
    ::rmdir(dir.c_str());
  }
  std::string Copy(const std::string& source, const std::string& to, const char* fontDir = kDejaVuDir,
                   const char* from = "DejaVu Sans") {
    std::string path = RenamedCopy(dir, fontDir, source, from, to);
    if (!path.empty()) files.push_back(path);
    return path;
  }
  std::string dir;
  std::vector<std::string> files;
  HDC dc = nullptr;
};

TEST_F(FontResourceTest, RegisteredFamilyIsEnumeratedMeasuredAndRemoved) {
  std::string regular = Copy("DejaVuSans.ttf", "Npoveq Test");
  std::string bold = Copy("DejaVuSans-Bold.ttf", "Npoveq Test");
  if (regular.empty() || bold.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  EXPECT_EQ(CountFaces(dc, u"Npoveq Test"), 0);

  EXPECT_EQ(AddFontResourceA(regular.c_str()), 1);
  std::u16string boldWide(bold.begin(), bold.end());
  EXPECT_EQ(AddFontResourceExW(boldWide.c_str(), FR_PRIVATE, nullptr), 1);
  EXPECT_EQ(CountFaces(dc, u"Npoveq Test"), 1);
  EXPECT_EQ(CountFaces(dc, u"npoveq test"), 1);
  EXPECT_EQ(AllFaces(dc).count(u"Npoveq Test"), 1u);

  // Each style takes the registered file of that style: the originals'
  // metrics, not the default face's.
  ExpectSameMetrics(MetricsOf(dc, u"Npoveq Test"), MetricsOf(dc, u"DejaVu Sans"));
  ExpectSameMetrics(MetricsOf(dc, u"Npoveq Test", FW_BOLD), MetricsOf(dc, u"DejaVu Sans", FW_BOLD));
  EXPECT_NE(MetricsOf(dc, u"Npoveq Test", FW_BOLD).tmOverhang, MetricsOf(dc, u"Npoveq Test").tmOverhang);
  // A full name picks its face whatever the weight asked; a missing slant
  // takes the nearest face.
  ExpectSameMetrics(MetricsOf(dc, u"Npoveq Test Bold"), MetricsOf(dc, u"DejaVu Sans", FW_BOLD));
  ExpectSameMetrics(MetricsOf(dc, u"Npoveq Test", FW_BOLD, true), MetricsOf(dc, u"DejaVu Sans", FW_BOLD));
  {
    LOGFONTW lf = Font(u"Npoveq Test", -12);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    WCHAR name[LF_FACESIZE];
    GetTextFaceW(dc, LF_FACESIZE, name);
    EXPECT_EQ(std::u16string(name), u"Npoveq Test");
    SelectObject(dc, old);
    DeleteObject(font);
  }

  EXPECT_TRUE(RemoveFontResourceA(regular.c_str()));
  EXPECT_TRUE(RemoveFontResourceExW(boldWide.c_str(), FR_PRIVATE, nullptr));
  EXPECT_EQ(CountFaces(dc, u"Npoveq Test"), 0);
  EXPECT_EQ(AllFaces(dc).count(u"Npoveq Test"), 0u);
  SetLastError(0);
  EXPECT_FALSE(RemoveFontResourceA(regular.c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(FontResourceTest, FamilyNamePicksByStyleWhenTheRegularFullNameIsTheFamily) {
  // Liberation's regular face is named by its family alone, as the
  // product's regular file is.
  std::string regular =
      Copy("LiberationSans-Regular.ttf", "Registered Sans", kLiberationDir, "Liberation Sans");
  std::string bold = Copy("LiberationSans-Bold.ttf", "Registered Sans", kLiberationDir, "Liberation Sans");
  if (regular.empty() || bold.empty()) GTEST_SKIP() << "fonts-liberation is not installed";
  ASSERT_EQ(AddFontResourceA(regular.c_str()), 1);
  ASSERT_EQ(AddFontResourceA(bold.c_str()), 1);
  ExpectSameMetrics(MetricsOf(dc, u"Registered Sans", FW_BOLD), MetricsOf(dc, u"Liberation Sans", FW_BOLD));
  ExpectSameMetrics(MetricsOf(dc, u"Registered Sans"), MetricsOf(dc, u"Liberation Sans"));
  ExpectSameMetrics(MetricsOf(dc, u"Registered Sans Bold"), MetricsOf(dc, u"Liberation Sans", FW_BOLD));
  EXPECT_TRUE(RemoveFontResourceA(regular.c_str()));
  EXPECT_TRUE(RemoveFontResourceA(bold.c_str()));
}

TEST_F(FontResourceTest, RegisteredFileComesBeforeTheAliasTableUntilRemoved) {
  // "Courier New" has the length of "DejaVu Sans" and an alias to a fixed-pitch face.
  std::string file = Copy("DejaVuSans.ttf", "Courier New");
  if (file.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  TEXTMETRICW aliased = MetricsOf(dc, u"Courier New");
  EXPECT_EQ(aliased.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);  // bit clear: fixed pitch

  // Two registrations need two removals.
  EXPECT_EQ(AddFontResourceA(file.c_str()), 1);
  EXPECT_EQ(AddFontResourceA(file.c_str()), 1);
  TEXTMETRICW registered = MetricsOf(dc, u"Courier New");
  ExpectSameMetrics(registered, MetricsOf(dc, u"DejaVu Sans"));
  EXPECT_NE(registered.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);

  EXPECT_TRUE(RemoveFontResourceA(file.c_str()));
  ExpectSameMetrics(MetricsOf(dc, u"Courier New"), registered);
  EXPECT_TRUE(RemoveFontResourceA(file.c_str()));
  ExpectSameMetrics(MetricsOf(dc, u"Courier New"), aliased);
  EXPECT_EQ(CountFaces(dc, u"Courier New"), 1);
}

TEST_F(FontResourceTest, AFontKeptSelectedSeesFilesAddedAndRemoved) {
  // The same font object stays selected in one DC while its family is added
  // and removed: each measure follows the set of fonts of the moment.
  std::string regular = Copy("DejaVuSans.ttf", "Npoveq Kept");
  if (regular.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const TEXTMETRICW missing = MetricsOf(dc, u"Npoveq Kept");
  const TEXTMETRICW dejaVu = MetricsOf(dc, u"DejaVu Sans");
  ASSERT_NE(missing.tmOverhang, dejaVu.tmOverhang) << "the stand-in face must measure differently";

  LOGFONTW lf = Font(u"Npoveq Kept", -40);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  auto extent = [&] {
    SIZE size{};
    GetTextExtentPoint32W(dc, u"Wide text", 9, &size);
    return size.cx;
  };
  EXPECT_EQ(extent(), missing.tmOverhang);
  ASSERT_EQ(AddFontResourceA(regular.c_str()), 1);
  EXPECT_EQ(extent(), dejaVu.tmOverhang);
  EXPECT_TRUE(RemoveFontResourceA(regular.c_str()));
  EXPECT_EQ(extent(), missing.tmOverhang);
  SelectObject(dc, old);
  DeleteObject(font);
}

TEST_F(FontResourceTest, FilesThatAreNotFontsAddNothing) {
  std::string text = dir + "/notes.otf";
  std::ofstream(text) << "not a font";
  files.push_back(text);
  std::u16string textWide(text.begin(), text.end());
  SetLastError(0);
  EXPECT_EQ(AddFontResourceA((dir + "/missing.otf").c_str()), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(AddFontResourceA(dir.c_str()), 0);  // a directory
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(AddFontResourceW(textWide.c_str()), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
  SetLastError(0);
  EXPECT_EQ(AddFontResourceA(""), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(AddFontResourceW(nullptr), 0);
  SetLastError(0);
  EXPECT_EQ(AddFontResourceExW(textWide.c_str(), FR_NOT_ENUM, nullptr), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(RemoveFontResourceW(textWide.c_str()));
}

}  // namespace
