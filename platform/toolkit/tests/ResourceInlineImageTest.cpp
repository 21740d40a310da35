// Images carried inside a resource file: a good record gives its picture,
// every damaged one refuses the file with the line and the fault, a file
// read without file records takes only inline images, and the built
// plug-in file, copied alone into another folder, opens with every image.
#include "toolkit/testing/ToolkitFixture.h"

#include "toolkit/Image.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace npoveq::toolkit {
namespace {

// Encodes three bytes at a time into four characters of the standard alphabet, with '=' for each
// byte missing from a short last group. For example, the two bytes 0x4D 0x61 make the group
// 0x4D6100, whose 6-bit indices 19, 22 and 4 give "TWE", followed by one '='.
std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Bytes past the end stay as zero bits, so the indices of the last group are defined before
    // padding replaces them.
    std::uint32_t group = bytes[i] << 16;
    if (i + 1 < bytes.size()) group |= bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) group |= bytes[i + 2];
    out += kAlphabet[group >> 18];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return out;
}

// A 3 x 2 picture whose every pixel differs, as PNG bytes.
std::vector<std::uint8_t> SmallPng() {
  // A 32-bit image takes four bytes per pixel here, so pixel x of a row starts at byte x * 4 of
  // Row(y).
  auto image = Image::Create(3, 2, 32);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      // Red grows by 80 per column and green by 200 per row, with blue fixed at 7. So pixel (2, 1)
      // is 0xFFA0C807 and pixel (0, 0) is 0xFF000007, the two values the first test reads back.
      const std::uint32_t argb = 0xFF000000u | static_cast<std::uint32_t>(x * 80) << 16 | (y * 200) << 8 | 7;
      std::memcpy(image->Row(y) + x * 4, &argb, 4);
    }
  }
  return EncodePng(*image);
}

std::string Record(const std::string& name, std::size_t count, const std::string& base64) {
  return "  image " + name + " bytes=" + std::to_string(count) + " png=\"" + base64 + "\"\n";
}

std::string InModule(const std::string& records) { return "toolkit-resources 1\nmodule M\n" + records; }

TEST_F(ToolkitFixture, AnInlineImageGivesItsPicture) {
  const std::vector<std::uint8_t> png = SmallPng();
  // The image list and the icon area name the image only by its record name, so each must resolve
  // to the inline record.
  ASSERT_TRUE(OpenText(InModule("  window W\n" + Record("Small", png.size(), Base64(png)) +
                                "  imagelist L images=Small\n  iconarea A parent=W image=Small\n")))
      << LastResourceError();
  // Names are found without regard to case: "small", and below "m" and "SMALL", find the module M
  // and the record Small.
  const ImageSpec* spec = FindModule("M")->FindImage("small");
  ASSERT_TRUE(spec);
  // An inline record keeps no path, and its decoded bytes must equal the encoded PNG exactly.
  EXPECT_TRUE(spec->path.empty());
  EXPECT_EQ(spec->data, png);
  Image* image = ModuleImage("m", "SMALL");
  ASSERT_TRUE(image);
  ASSERT_EQ(image->Width(), 3);
  ASSERT_EQ(image->Height(), 2);
  EXPECT_EQ(image->Argb(2, 1), 0xFFA0C807u);
  EXPECT_EQ(image->Argb(0, 0), 0xFF000007u);
  ASSERT_TRUE(ModuleImageList("M", "L"));
  // The list's first entry is the very Image object that ModuleImage returned.
  EXPECT_EQ(ModuleImageList("M", "L")->Get(0), image);
}

TEST_F(ToolkitFixture, EveryLengthOfAnInlineImageDecodes) {
  // Pictures of a few widths give PNGs of every length modulo 3, so the
  // last group of the base64 holds one, two or three bytes.
  std::set<std::size_t> remainders;
  // Twelve widths give twelve PNG lengths, and the set checked at the end must have seen
  // remainders 0, 1 and 2.
  for (int width = 1; width <= 12; ++width) {
    SCOPED_TRACE(width);
    auto image = Image::Create(width, 2, 32);
    for (int x = 0; x < width * 2; ++x) {
      const std::uint32_t argb = 0xFF000000u | static_cast<std::uint32_t>(x * 2654435761u) >> 8;
      // Index x walks both rows: with width 3, x = 4 lands in row 1, column 1.
      std::memcpy(image->Row(x / width) + (x % width) * 4, &argb, 4);
    }
    const std::vector<std::uint8_t> png = EncodePng(*image);
    std::string error;
    auto file = ResourceFile::Parse(InModule(Record("I", png.size(), Base64(png))), "x.dat", root, error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->FindModule("M")->FindImage("I")->data, png);
    remainders.insert(png.size() % 3);
  }
  EXPECT_EQ(remainders.size(), 3u);
}

TEST_F(ToolkitFixture, EveryBase64CharacterDecodes) {
  // The decoder ignores bytes after the PNG's end, so the bytes whose
  // base64 is the whole alphabet can follow it.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> bytes = SmallPng();
  while (bytes.size() % 3 != 0) bytes.push_back(0);
  const std::size_t start = bytes.size();
  for (std::size_t i = 0; i < alphabet.size(); i += 4) {
    std::uint32_t group = 0;
    // Packs the four alphabet indices i..i+3 into 24 bits. For i = 0, the indices 0, 1, 2 and 3
    // give 0x001083, the bytes 0x00 0x10 0x83, which encode as "ABCD"; sixteen such groups cover
    // all 64 characters.
    for (std::size_t j = 0; j < 4; ++j) group = group << 6 | static_cast<std::uint32_t>(i + j);
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    bytes.push_back(static_cast<std::uint8_t>(group));
  }
  const std::string text = Base64(bytes);
  // Confirms that the helper produced the whole alphabet, in order, after the PNG's part.
  ASSERT_EQ(text.substr(start / 3 * 4), alphabet);
  std::string error;
  auto file = ResourceFile::Parse(InModule(Record("I", bytes.size(), text)), "x.dat", root, error);
  ASSERT_TRUE(file) << error;
  // The count given is the full length, so the decoded data keeps the zero padding and the
  // appended bytes.
  EXPECT_EQ(file->FindModule("M")->FindImage("I")->data, bytes);
}

TEST_F(ToolkitFixture, DamagedInlineImagesRefuseTheFile) {
  const std::vector<std::uint8_t> png = SmallPng();
  const std::string good = Base64(png);
  const std::size_t n = png.size();
  std::vector<std::uint8_t> flipped = png;
  flipped[n - 20] ^= 0x40;  // inside the picture data, so its checksum fails
  std::vector<std::uint8_t> cut(png.begin(),
                                png.begin() + static_cast<std::ptrdiff_t>(n - 24));  // within IDAT
  std::string badChar = good;
  // Index 5 is the sixth character, and the message counts from 1: "at character 6".
  badChar[5] = '*';
  std::string earlyPad = good;
  // An '=' at index 8 is padding before the end, reported as character 9.
  earlyPad[8] = '=';
  // Bytes after the PNG's end are ignored by the decoder, so a count that
  // needs padding can be had; its padding place then holds data.
  std::vector<std::uint8_t> padded = png;
  // One zero byte, plus a second if the first made the length a multiple of 3, leaves a remainder
  // of 1 or 2, so the base64 ends in '='. Putting 'A' in the last place makes the decoder fail at
  // its last character, wrongPad.size() counted from 1.
  padded.push_back(0);
  if (padded.size() % 3 == 0) padded.push_back(0);
  std::string wrongPad = Base64(padded);
  ASSERT_EQ(wrongPad.back(), '=');
  wrongPad.back() = 'A';
  // A picture wider than the decoders take, in a few bytes.
  auto wide = Image::Create(kMaxImageSide + 1, 1, 1);
  const std::vector<std::uint8_t> widePng = EncodePng(*wide);

  struct Case {
    std::string record;
    std::string message;
  };
  const Case cases[] = {
      {"  image I bytes=4 png=\n", "bad.dat:3: attribute png has no value"},
      {"  image I bytes=0 png=AAAA\n", "bad.dat:3: bytes: 0 out of range 1..32768"},
      {"  image I bytes=32769 png=AAAA\n", "bad.dat:3: bytes: 32769 out of range 1..32768"},
      {"  image I bytes=32768 png=AAAA\n", "png= has 4 characters where bytes=32768 needs 43692"},
      {"  image I bytes=-4 png=AAAA\n", "out of range"},
      {"  image I bytes=many png=AAAA\n", "bytes: \"many\" is not a number"},
      {Record("I", n + 3, good), "bad.dat:3: image I: png= has"},
      {Record("I", n, good.substr(0, good.size() - 4)), "where bytes=" + std::to_string(n) + " needs"},
      {Record("I", n, good + "AAAA"), "png= has"},
      {Record("I", n, badChar), "bad.dat:3: image I: png= is not base64 at character 6"},
      {Record("I", n, earlyPad), "png= is not base64 at character 9"},
      {Record("I", padded.size(), wrongPad),
       "png= is not base64 at character " + std::to_string(wrongPad.size())},
      {Record("I", flipped.size(), Base64(flipped)), "bad.dat:3: image I: damaged PNG ("},
      {Record("I", cut.size(), Base64(cut)), "image I: damaged PNG ("},
      {Record("I", 6, Base64({'G', 'I', 'F', '8', '9', 'a'})), "image I: damaged PNG ("},
      {Record("I", widePng.size(), Base64(widePng)), "image I: damaged PNG ("},
      {"  image I png=" + good + "\n", "image I needs file= or both bytes= and png="},
      {"  image I bytes=" + std::to_string(n) + "\n", "image I needs file= or both bytes= and png="},
      {"  image I file=\"i.png\" bytes=" + std::to_string(n) + " png=" + good + "\n",
       "image I needs file= or both bytes= and png="},
      {"  image I file=\"i.png\" png=" + good + "\n", "image I needs file= or both bytes= and png="},
      {"  image I\n", "image I needs file= or both bytes= and png="},
      {Record("I", n, good) + Record("i", n, good), "bad.dat:4: image i defined twice in module M"},
      {"  image I bytes=4 png=AAAA quality=9\n", "image I: unknown attribute quality"},
  };
  for (const Case& c : cases) {
    // The trace keeps only 60 characters of the record, since the good records carry the whole
    // base64 text.
    SCOPED_TRACE(c.message + " <- " + c.record.substr(0, 60));
    std::string error;
    // Every case must make Parse return nothing and leave an error containing the expected
    // message.
    EXPECT_FALSE(ResourceFile::Parse(InModule(c.record), "bad.dat", root, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST_F(ToolkitFixture, AFileReadWithoutFileRecordsTakesOnlyInlineImages) {
  const std::vector<std::uint8_t> png = SmallPng();
  // Both named files exist, so each refusal below comes from the read options and not from a
  // missing file.
  WriteFile("i.png", std::string(png.begin(), png.end()));
  WriteFile("t.txt", "secret");
  const std::string inlineOnly = InModule(Record("I", png.size(), Base64(png)) + "  string S \"text\"\n");
  const std::string imageFile = InModule("  image I file=\"i.png\"\n");
  const std::string stringFile = InModule("  string S file=\"t.txt\"\n");
  // With its first field false, the options make Parse refuse every file= record, image or string.
  // Inline images and plain strings still pass.
  const ResourceReadOptions strict{false};

  std::string error;
  EXPECT_TRUE(ResourceFile::Parse(inlineOnly, "x.dat", root, error, strict)) << error;
  EXPECT_FALSE(ResourceFile::Parse(imageFile, "x.dat", root, error, strict));
  EXPECT_EQ(error,
            "x.dat:3: image I: file= is not allowed in this resource file (its images must be inline)");
  EXPECT_FALSE(ResourceFile::Parse(stringFile, "x.dat", root, error, strict));
  EXPECT_EQ(error, "x.dat:3: string S: file= is not allowed in this resource file");

  // Through the libraries, and the default for our own file unchanged.
  EXPECT_FALSE(OpenResourceLibrary("Extra", WriteFile("extra.dat", imageFile), strict));
  EXPECT_NE(LastResourceError().find("extra.dat:3: image I: file= is not allowed"), std::string::npos);
  EXPECT_FALSE(IsResourceLibraryOpen("Extra"));
  // Without options, the default accepts file= records, so the image and the string from t.txt
  // both load.
  ASSERT_TRUE(OpenResourceLibrary("Own", WriteFile("own.dat", imageFile + "  string S file=\"t.txt\"\n")))
      << LastResourceError();
  EXPECT_TRUE(ModuleImage("M", "I"));
  EXPECT_EQ(*FindResourceString("M.S"), "secret");
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST_F(ToolkitFixture, TheBuiltPluginFileCopiedAloneOpensWithEveryImage) {
  const std::string folder = root + "/alone";
  // The copy sits alone in a new folder, with no other file beside it.
  std::filesystem::create_directories(folder);
  const std::string copy = folder + "/npoveqplugin.dat";
  // The build also runs this on the file beside the plug-in (the toolkit's
  // file with the equation data added), which the installer takes.
  const char* underTest = std::getenv("TOOLKIT_RESOURCE_FILE_UNDER_TEST");
  // The environment variable, when set, names the file to check; otherwise the file the build
  // produced is used.
  std::filesystem::copy_file(underTest ? underTest : TOOLKIT_BUILT_RESOURCE_FILE, copy);
  // Read as a downloaded file would be: not one image may come from a file.
  ASSERT_TRUE(OpenResourceLibrary("PluginLib", copy, ResourceReadOptions{false})) << LastResourceError();

  std::string error;
  // The source declares its images by file. Each one must appear in the opened library with bytes
  // equal to the file its record names, and must decode.
  auto source = ResourceFile::Load(TOOLKIT_RESOURCE_FILE, error);
  ASSERT_TRUE(source) << error;
  int images = 0;
  for (const auto& sourceModule : source->Modules()) {
    const Module* module = FindModule(sourceModule->Name());
    ASSERT_TRUE(module) << sourceModule->Name();
    for (const ImageSpec& sourceImage : sourceModule->Images()) {
      SCOPED_TRACE(sourceModule->Name() + "." + sourceImage.name);
      const ImageSpec* built = module->FindImage(sourceImage.name);
      ASSERT_TRUE(built);
      EXPECT_EQ(built->data, FileBytes(sourceImage.path));
      EXPECT_TRUE(ModuleImage(module->Name(), built->name)) << LastImageError();
      ++images;
    }
  }
  EXPECT_GE(images, 60);  // our own icons at least

  struct Size {
    const char* module;
    const char* name;
    int width, height;
  };
  const Size sizes[] = {
      {"OVIcons", "CorrectAnswerMark", 10, 10},
      {"OVIcons", "LockAnsPos", 10, 10},
      {"OVIcons", "LockAnsPosRed", 10, 10},
      {"OVIcons", "BookBI", 10, 10},
      {"OVIcons", "BookArrowUp", 10, 10},
      {"OVIcons", "BookArrowDown", 10, 10},
      {"CExam", "IconEAnsGrn", 12, 10},
      {"TBarIcons", "CMD_Pin", 16, 16},
      {"NPIcons", "IconAnsA", 20, 20},
      {"npIcons", "IconAnsZSelect", 20, 20},
      {"npIcons", "IconMark", 12, 12},
      {"npIcons", "IconCorrect", 12, 12},
      {"npIcons", "IconIncorrect", 12, 12},
      {"npIcons", "IconYouAreHere", 12, 12},
      {"RMod1", "IconMark", 12, 12},
  };
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.name);
    Image* image = ModuleImage(s.module, s.name);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Width(), s.width);
    EXPECT_EQ(image->Height(), s.height);
  }
  // All 26 answer letters, each in a plain and a "Select" form, must load: 52 images in all.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    EXPECT_TRUE(ModuleImage("NPIcons", std::string("IconAns") + letter)) << letter;
    EXPECT_TRUE(ModuleImage("NPIcons", std::string("IconAns") + letter + "Select")) << letter;
  }
}

}  // namespace
}  // namespace npoveq::toolkit
