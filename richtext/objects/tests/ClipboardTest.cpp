// Scraps to and from the clipboard. The tests play "another program" by
// putting formats on the platform's clipboard themselves: text in both
// widths with and without terminators, line feeds and byte-order marks,
// metafile pictures of every mapping mode, bitmaps and damaged blocks;
// and they read back what lmPutScrap leaves there byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "EmbedTestSupport.h"
#include "richtext/objects/LorimClipboard.h"
#include "win32/Windows.h"

namespace npoveq::richtext::objects {
namespace {

using Bytes = std::vector<uint8_t>;

// One entry per callback call: the scrap, the picture handle passed in, the object kind, and a
// copy of the picture header as it was during the call.
struct CallbackCall {
  lm_ref scrap;
  HGLOBAL picture;
  int16_t kind;
  METAFILEPICT seen;
};
// These are globals because the callback is a plain function. SetUp clears both, and TearDown
// unhooks the callback.
std::vector<CallbackCall> gCalls;
int32_t gCallbackAnswer = 0;

// Copies the METAFILEPICT header only when the block is at least that size, so a short block is
// recorded as a zeroed header rather than read past its end. The return value is gCallbackAnswer:
// with 1 the scrap keeps no text (size 0), with 0 it gets the picture object (size 2).
int32_t ScrapCallback(lm_ref scrap, HGLOBAL picture, int16_t kind) {
  METAFILEPICT seen{};
  if (GlobalSize(picture) >= sizeof seen) {
    std::memcpy(&seen, GlobalLock(picture), sizeof seen);
    GlobalUnlock(picture);
  }
  gCalls.push_back({scrap, picture, kind, seen});
  return gCallbackAnswer;
}

class ClipboardTest : public testing::EmbedFixture {
 protected:
  // Each test starts holding the clipboard open and empty, with no owner window. Tests that need
  // it closed close it themselves.
  void SetUp() override {
    EmbedFixture::SetUp();
    privateFormat = RegisterClipboardFormatW(u"LORIM");
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    gCalls.clear();
    gCallbackAnswer = 0;
    // The screen's horizontal resolution. The expected pixel sizes in the picture tests are
    // derived from it.
    pixelsPerInch = GetDeviceCaps(Screen(), LOGPIXELSX);
  }
  // Disposes every scrap the helpers registered, then empties and closes the clipboard before the
  // fixture's own teardown.
  void TearDown() override {
    lmSetScrapCallback(nullptr);
    for (lm_ref scrap : scraps) {
      lmDispose(scrap);
    }
    EmptyClipboard();
    CloseClipboard();
    EmbedFixture::TearDown();
  }

  // Uses the library's screen DC when the globals hold one; otherwise it takes the desktop DC and
  // releases it before returning the handle.
  HDC Screen() {
    if (globals->screen_dc) {
      return globals->screen_dc;
    }
    HDC dc = GetDC(nullptr);
    ReleaseDC(nullptr, dc);
    return dc;
  }

  // Each shell is registered in scraps so TearDown disposes of it. An empty string inserts nothing
  // and leaves the scrap with no text.
  lm_ref NewScrap(const std::u16string& text = u"") {
    lm_ref scrap = lmNewShell(globals.get());
    scraps.push_back(scrap);
    if (!text.empty()) {
      lmInsert(scrap, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), 0, 2,
               0, 0);
    }
    return scrap;
  }
  // Only a scrap that was actually read is registered for disposal. kind receives the format the
  // read took.
  lm_ref GetScrap(int16_t* kind) {
    lm_ref scrap = lmGetScrap(globals.get(), privateFormat, nullptr, kind);
    if (scrap) {
      scraps.push_back(scrap);
    }
    return scrap;
  }
  // Joins end minus begin characters of every text block in order, read as 16-bit units. Blocks
  // without a text handle are skipped.
  static std::u16string TextOf(lm_ref scrap) {
    DocLock doc(scrap);
    std::u16string out;
    for (int32_t i = 0; i < GetMemorySize(doc->text_blocks); ++i) {
      text_block block;
      GetMemoryRecord(doc->text_blocks, i, &block);
      if (!block.text) {
        continue;
      }
      MemoryLock chars(block.text);
      out.append(chars.As<char16_t>(), static_cast<size_t>(block.end - block.begin));
    }
    return out;
  }

  /// Puts bytes under the format as another program would.
  static void PutBytes(UINT format, const Bytes& bytes) {
    // The block is exactly bytes.size() long. An empty vector still gives a zero-size block that
    // is set on the clipboard, which the empty-block rows depend on. An ASSERT here only leaves
    // this helper, not the test.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    ASSERT_NE(block, nullptr);
    if (!bytes.empty()) {
      std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
      GlobalUnlock(block);
    }
    ASSERT_NE(SetClipboardData(format, block), nullptr);
  }
  // Returns the whole block as GlobalSize reports it, terminator and any trailing bytes included.
  // Returns empty when the format is absent.
  static Bytes BytesOf(UINT format) {
    auto* block = static_cast<HGLOBAL>(GetClipboardData(format));
    if (!block) {
      return {};
    }
    const auto* data = static_cast<const uint8_t*>(GlobalLock(block));
    Bytes out(data, data + GlobalSize(block));
    GlobalUnlock(block);
    return out;
  }
  // Each unit is written low byte first, so Units({0xFEFF}) gives the bytes FF FE.
  static Bytes Units(std::initializer_list<uint16_t> units) {
    Bytes out;
    for (uint16_t unit : units) {
      out.push_back(static_cast<uint8_t>(unit & 0xFF));
      out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return out;
  }

  /// A metafile that draws one rectangle.
  static HMETAFILE SmallMetafile() {
    HDC recorder = CreateMetaFileW(nullptr);
    Rectangle(recorder, 0, 0, 10, 10);
    return CloseMetaFile(recorder);
  }
  static void PutPicture(LONG mode, LONG x, LONG y) {
    // The picture header wraps a freshly recorded metafile; its mode and extents are exactly the
    // arguments given.
    METAFILEPICT picture{mode, x, y, SmallMetafile()};
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof picture);
    std::memcpy(GlobalLock(block), &picture, sizeof picture);
    GlobalUnlock(block);
    ASSERT_NE(SetClipboardData(CF_METAFILEPICT, block), nullptr);
  }
  /// The one object of a scrap.
  lm_embed_rec ObjectOf(lm_ref scrap) {
    // Takes the first object from offset 0. It uses EXPECT rather than ASSERT, so a scrap with no
    // object yields a zeroed record and the test goes on.
    int32_t offset = 0;
    memory_ref embed = lmFindNextEmbed(scrap, &offset, 0, 0);
    EXPECT_NE(embed, 0u);
    lm_embed_rec object{};
    if (embed) {
      GetMemoryRecord(embed, 0, &object);
    }
    return object;
  }
  // Zero hExtent and vExtent leave the extents to be worked out from the size when the picture is
  // put out, as the rows of OneMetafileObjectGoesAsAPictureNeverAsText show.
  lm_ref MetafileScrap(int32_t width, int32_t height, int32_t mode = MM_ANISOTROPIC, int16_t hExtent = 0,
                       int16_t vExtent = 0) {
    lm_ref scrap = NewScrap();
    lm_metafile_block block{SmallMetafile(), mode, hExtent, vExtent, rectangle{0, 0, height, width}};
    memory_ref embed =
        lmNewEmbedRef(&memory, LM_EMBED_METAFILE, reinterpret_cast<intptr_t>(&block), 0, 0, 0, 0, 0);
    lmInsertEmbedRef(scrap, embed, 0, 0, nullptr, 0, 0);
    return scrap;
  }

  UINT privateFormat = 0;
  // The 96 is replaced by the screen's value in SetUp.
  int pixelsPerInch = 96;
  std::vector<lm_ref> scraps;
};

// Writing "a\rb" with the LM_SCRAP_TEXT selector puts the carriage return out as CR LF in both
// widths, each with a terminator, and leaves out the private format. Reading it back takes the
// wide text first and drops the line feed again.
TEST_F(ClipboardTest, TextGoesOutWithLineFeedsAndComesBackWithout) {
  lm_ref scrap = NewScrap(u"a\rb");
  lmPutScrap(scrap, privateFormat, LM_SCRAP_TEXT);
  EXPECT_EQ(BytesOf(CF_UNICODETEXT), Units({0x61, 0x0D, 0x0A, 0x62, 0}));
  EXPECT_EQ(BytesOf(CF_TEXT), (Bytes{0x61, 0x0D, 0x0A, 0x62, 0}));
  EXPECT_FALSE(IsClipboardFormatAvailable(privateFormat)) << "the text group only";
  int16_t kind = 0;
  lm_ref unicode = GetScrap(&kind);
  ASSERT_NE(unicode, 0u);
  EXPECT_EQ(kind, LM_SCRAP_UNICODE_TEXT);
  EXPECT_EQ(TextOf(unicode), u"a\rb");
  // The author of a scrap read from the clipboard is the negated kind it came from; the private
  // format gives -1.
  EXPECT_EQ(lmGetAuthor(unicode), -LM_SCRAP_UNICODE_TEXT);
  // Only the narrow text left.
  const Bytes narrow = BytesOf(CF_TEXT);
  EmptyClipboard();
  PutBytes(CF_TEXT, narrow);
  lm_ref bytes = GetScrap(&kind);
  ASSERT_NE(bytes, 0u);
  EXPECT_EQ(kind, LM_SCRAP_TEXT);
  EXPECT_EQ(TextOf(bytes), u"a\rb");
}

// The expected bytes assume a system code page where the euro sign is 0x80, é is 0xE9 and alpha
// has no mapping, so alpha becomes '_'. On the way in, unmapped 0x81 likewise becomes '_'.
TEST_F(ClipboardTest, NarrowTextUsesTheSystemCodePage) {
  lmPutScrap(NewScrap(u"\u20AC\u03B1\u00E9\r\n"), privateFormat, LM_SCRAP_UNICODE_TEXT);
  EXPECT_EQ(BytesOf(CF_TEXT), (Bytes{0x80, 0x5F, 0xE9, 0x0D, 0x0A, 0}));
  EmptyClipboard();
  PutBytes(CF_TEXT, Bytes{0x80, 0x81, 0xE9, 0x41, 0});
  int16_t kind = 0;
  lm_ref scrap = GetScrap(&kind);
  ASSERT_NE(scrap, 0u);
  EXPECT_EQ(TextOf(scrap), u"\u20AC_\u00E9A");
}

TEST_F(ClipboardTest, AnotherProgramsTextIsReadWithinItsBlock) {
  struct Row {
    const char* name;
    UINT format;
    Bytes bytes;
    std::u16string text;
  };
  // Traced rows: reading stops at the first terminator; an odd wide byte count loses its last
  // byte; a leading 0xFFFE unit is dropped and the rest read as is; a leading 0xFEFF makes the
  // reader swap the rest, so 0x6100 reads as 'a'; a lone line feed goes, and CR LF becomes CR.
  const Row rows[] = {
      {"narrow text without a terminator", CF_TEXT, Bytes{'a', 'b'}, u"ab"},
      {"narrow text stops at its terminator", CF_TEXT, Bytes{'a', 0x0D, 0x0A, 'b', 0, 'z', 'z'}, u"a\rb"},
      {"an empty narrow block", CF_TEXT, Bytes{}, u""},
      {"wide text without a terminator", CF_UNICODETEXT, Units({'x', 'y'}), u"xy"},
      {"an odd byte count drops the last byte", CF_UNICODETEXT, Bytes{'a', 0, 'b', 0, 'c'}, u"ab"},
      {"a swapped mark is dropped", CF_UNICODETEXT, Units({0xFFFE, 'q', 0}), u"q"},
      {"a native mark swaps the rest", CF_UNICODETEXT, Units({0xFEFF, 0x6100, 0x6200}), u"ab"},
      {"line feeds go", CF_UNICODETEXT, Units({0x0A, 'a', 0x0D, 0x0A, 'b', 0x0A}), u"a\rb"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EmptyClipboard();
    PutBytes(row.format, row.bytes);
    // Every row counts as available, the empty narrow block included.
    EXPECT_EQ(lmScrapAvail(privateFormat), 1);
    int16_t kind = 0;
    lm_ref scrap = GetScrap(&kind);
    ASSERT_NE(scrap, 0u);
    EXPECT_EQ(kind, row.format == CF_TEXT ? LM_SCRAP_TEXT : LM_SCRAP_UNICODE_TEXT);
    EXPECT_EQ(TextOf(scrap), row.text);
  }
}

TEST_F(ClipboardTest, NothingUsableGivesNoScrap) {
  struct Row {
    const char* name;
    UINT format;
    Bytes bytes;
    int16_t available;
  };
  // Format 0 means nothing is put, and 0xFFFF stands for the private format. The last two rows
  // report a format as available, yet no scrap can be built from them.
  const Row rows[] = {
      {"an empty clipboard", 0, {}, 0},
      {"only a format nobody reads", CF_DIB, Bytes{1, 2, 3, 4}, 0},
      {"a picture block too small for its record", CF_METAFILEPICT, Bytes(8, 0), 1},
      {"a private block that is no document", 0xFFFF, Bytes{'n', 'o', 't', ' ', 'k', 'e', 'y', 'e', 'd'}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EmptyClipboard();
    if (row.format) {
      PutBytes(row.format == 0xFFFF ? privateFormat : row.format, row.bytes);
    }
    // On failure the kind is reset from 99 to 0.
    EXPECT_EQ(lmScrapAvail(privateFormat), row.available);
    int16_t kind = 99;
    EXPECT_EQ(GetScrap(&kind), 0u);
    EXPECT_EQ(kind, 0);
  }
}

TEST_F(ClipboardTest, ThePriorityScanTakesTheBestFormat) {
  struct Row {
    const char* name;
    bool narrow;
    bool wide;
    bool picture;
    bool bitmap;
    int16_t kind;
  };
  // Priority as the rows show it: rich text, then wide text, then narrow text, then a metafile
  // picture, then a bitmap. The rich-text row also puts narrow, wide and picture formats.
  const Row rows[] = {
      {"wide text beats narrow text", true, true, false, false, LM_SCRAP_UNICODE_TEXT},
      {"narrow text beats a picture", true, false, true, false, LM_SCRAP_TEXT},
      {"a picture beats a bitmap", false, false, true, true, LM_SCRAP_PICTURE},
      {"a bitmap alone", false, false, false, true, LM_SCRAP_PICTURE},
      {"rich text beats wide text", true, true, true, false, LM_SCRAP_RTF},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EmptyClipboard();
    if (row.kind == LM_SCRAP_RTF) {
      const std::string rich = "{\\rtf1\\ansi {\\b r}ich}";
      Bytes bytes(rich.begin(), rich.end());
      bytes.push_back(0);
      bytes.push_back('x');  // past the terminator: never read
      PutBytes(RegisterClipboardFormatW(u"Rich Text Format"), bytes);
    }
    if (row.narrow) {
      PutBytes(CF_TEXT, Bytes{'n', 0});
    }
    if (row.wide) {
      PutBytes(CF_UNICODETEXT, Units({'w', 0}));
    }
    if (row.picture) {
      PutPicture(MM_TWIPS, 1440, 1440);
    }
    if (row.bitmap) {
      SetClipboardData(CF_BITMAP, CreateCompatibleBitmap(Screen(), 8, 8));
    }
    int16_t kind = 0;
    lm_ref scrap = GetScrap(&kind);
    ASSERT_NE(scrap, 0u);
    EXPECT_EQ(kind, row.kind);
    if (kind == LM_SCRAP_PICTURE) {
      // A picture put by PutPicture keeps MM_TWIPS. A bitmap read alone comes in as an anisotropic
      // metafile.
      EXPECT_EQ(PictureDesc(ObjectOf(scrap)).mapping_mode, row.picture ? MM_TWIPS : MM_ANISOTROPIC);
    }
    if (kind == LM_SCRAP_RTF) {
      // The group \b r makes the first character bold; a bold value of -1 is what the walk reports
      // at offset 0.
      EXPECT_EQ(TextOf(scrap).substr(0, 4), u"rich");
      auto* read = static_cast<lorim_rec*>(UseMemory(scrap));
      style_walk walk{};
      lmPrepareStyleWalk(read, 0, &walk, 0);
      EXPECT_EQ(walk.cur_style->styles[LM_STYLE_BOLD], -1);
      lmPrepareStyleWalk(read, 0, nullptr, 0);
      UnuseMemory(scrap);
    }
  }
}

// The private format carries the object and the bold run. The text size is 7 because "Hello" takes
// 5 and the object takes 2, the same 2 a lone metafile scrap reports.
TEST_F(ClipboardTest, ThePrivateFormatBeatsTextAndKeepsStylesAndObjects) {
  lm_ref scrap = NewScrap(u"Hello");
  memory_ref box = Box(30, 12);
  lmInsertEmbedRef(scrap, box, 5, 0, nullptr, 0, 0);
  style_info mask;
  lmInitStyleMask(&mask, 0);
  style_info bold{};
  bold.styles[LM_STYLE_BOLD] = 1;
  mask.styles[LM_STYLE_BOLD] = -1;
  const select_pair first{0, 2};
  lmSetStyleInfo(scrap, &first, &bold, &mask, 0);
  lmPutScrap(scrap, privateFormat, 0);
  EXPECT_TRUE(IsClipboardFormatAvailable(privateFormat));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_METAFILEPICT));
  int16_t kind = 0;
  lm_ref back = GetScrap(&kind);
  ASSERT_NE(back, 0u);
  EXPECT_EQ(kind, LM_SCRAP_NATIVE);
  EXPECT_EQ(lmGetAuthor(back), -1);
  EXPECT_EQ(lmTextSize(back), 7);
  EXPECT_EQ(TextOf(back).substr(0, 5), u"Hello");
  const select_pair whole{0, 7};
  EXPECT_EQ(lmNumEmbeds(back, &whole), 1);
  style_info style;
  style_info found;
  lmGetStyleInfo(back, &first, 0, &style, &found);
  EXPECT_NE(style.styles[LM_STYLE_BOLD], 0);
  // Selector 1 puts the private format alone.
  EmptyClipboard();
  lmPutScrap(scrap, privateFormat, LM_SCRAP_NATIVE);
  EXPECT_EQ(CountClipboardFormats(), 1);
}

TEST_F(ClipboardTest, OneMetafileObjectGoesAsAPictureNeverAsText) {
  struct Row {
    const char* name;
    int32_t mode;
    int16_t hExtent;
    int16_t vExtent;
    LONG xExt;
    LONG yExt;
  };
  const int r = pixelsPerInch;
  // In text mode the extents are the size itself. Given extents are kept. Zero extents become
  // pixels times 2540 over the resolution: at 96 per inch, 120 gives 3175 and 60 gives 1587, with
  // the remainder cut off.
  const Row rows[] = {
      {"text mode takes the size", 0, 0, 0, 120, 60},
      {"kept extents", MM_ANISOTROPIC, 500, 250, 500, 250},
      {"extents from the size", MM_ANISOTROPIC, 0, 0, static_cast<LONG>(120 * 2540 / r),
       static_cast<LONG>(60 * 2540 / r)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EmptyClipboard();
    lm_ref scrap = MetafileScrap(120, 60, row.mode, row.hExtent, row.vExtent);
    ASSERT_EQ(lmTextSize(scrap), 2);
    lmPutScrap(scrap, privateFormat, 0);
    EXPECT_TRUE(IsClipboardFormatAvailable(privateFormat));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    const Bytes bytes = BytesOf(CF_METAFILEPICT);
    ASSERT_EQ(bytes.size(), sizeof(METAFILEPICT));
    METAFILEPICT picture;
    std::memcpy(&picture, bytes.data(), sizeof picture);
    EXPECT_EQ(picture.mm, row.mode ? row.mode : MM_TEXT);
    EXPECT_EQ(picture.xExt, row.xExt);
    EXPECT_EQ(picture.yExt, row.yExt);
    EXPECT_NE(picture.hMF, nullptr);
    // The picture on the clipboard holds its own metafile, not the object's.
    EXPECT_NE(picture.hMF, MetafileOf(ObjectOf(scrap).data)) << "a copy goes";
  }
  // Only the picture, or only text: a picture scrap has no text to give.
  EmptyClipboard();
  lmPutScrap(MetafileScrap(10, 10), privateFormat, LM_SCRAP_TEXT);
  EXPECT_EQ(CountClipboardFormats(), 0);
  lmPutScrap(MetafileScrap(10, 10), privateFormat, LM_SCRAP_PICTURE);
  EXPECT_EQ(CountClipboardFormats(), 1);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_METAFILEPICT));
  // Any other object puts no picture.
  EmptyClipboard();
  lm_ref boxScrap = NewScrap();
  lmInsertEmbedRef(boxScrap, Box(20, 20), 0, 0, nullptr, 0, 0);
  lmPutScrap(boxScrap, privateFormat, LM_SCRAP_PICTURE);
  EXPECT_EQ(CountClipboardFormats(), 0);
}

TEST_F(ClipboardTest, PicturesBecomeMetafileObjectsSizedInPixels) {
  const int r = pixelsPerInch;
  struct Row {
    const char* name;
    LONG mode;
    LONG x;
    LONG y;
    int32_t width;
    int32_t height;
  };
  // 2540 hundredths of a millimetre and 1440 twips are each one inch, so r pixels. Negative
  // extents count by their size. MM_TEXT values are taken as pixels. Sizes past 0x7FFF are clamped
  // to it, and zero extents give a zero frame. The mode is kept in every case.
  const Row rows[] = {
      {"0.01 mm", MM_ANISOTROPIC, 2540, 1270, r, r / 2},
      {"negative extents count by size", MM_ISOTROPIC, -5080, -2540, 2 * r, r},
      {"twips", MM_TWIPS, 1440, 720, r, r / 2},
      {"device units stay", MM_TEXT, 33, 44, 33, 44},
      {"huge extents are clamped", MM_ANISOTROPIC, 0x7FFFFFFF, 0x40000000, 0x7FFF, 0x7FFF},
      {"no extent", MM_ANISOTROPIC, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EmptyClipboard();
    PutPicture(row.mode, row.x, row.y);
    int16_t kind = 0;
    lm_ref scrap = GetScrap(&kind);
    ASSERT_NE(scrap, 0u);
    EXPECT_EQ(kind, LM_SCRAP_PICTURE);
    EXPECT_EQ(lmTextSize(scrap), 2);
    const lm_embed_rec object = ObjectOf(scrap);
    EXPECT_EQ(KindOf(object), LM_EMBED_METAFILE);
    const lm_picture_desc desc = PictureDesc(object);
    EXPECT_EQ(desc.frame.right, row.width);
    EXPECT_EQ(desc.frame.bottom, row.height);
    EXPECT_EQ(desc.mapping_mode, row.mode);
    EXPECT_NE(object.data, 0u);
  }
}

TEST_F(ClipboardTest, ABitmapBecomesAMetafileObjectOfItsPixelSize) {
  HBITMAP bitmap = CreateCompatibleBitmap(Screen(), 100, 50);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_NE(SetClipboardData(CF_BITMAP, bitmap), nullptr);
  int16_t kind = 0;
  lm_ref scrap = GetScrap(&kind);
  ASSERT_NE(scrap, 0u);
  EXPECT_EQ(kind, LM_SCRAP_PICTURE);
  const lm_picture_desc desc = PictureDesc(ObjectOf(scrap));
  EXPECT_EQ(desc.mapping_mode, MM_ANISOTROPIC);
  EXPECT_EQ(desc.frame.bottom - desc.frame.top, 50);
  EXPECT_EQ(desc.frame.right - desc.frame.left, 100);
  // Reading converts the bitmap without taking it: the clipboard still holds the same handle.
  EXPECT_EQ(GetClipboardData(CF_BITMAP), bitmap) << "the clipboard keeps its bitmap";
}

TEST_F(ClipboardTest, TheScrapCallbackMayTakeThePicture) {
  lmSetScrapCallback(ScrapCallback);
  // The GDI count is taken before the loop and compared once every scrap is disposed and the
  // clipboard emptied. This shows that a taken picture and its copies leave nothing behind.
  const size_t before = testing::gdt::LiveGdiObjects();
  for (int32_t answer : {1, 0}) {
    SCOPED_TRACE(answer);
    gCalls.clear();
    gCallbackAnswer = answer;
    EmptyClipboard();
    PutPicture(MM_ANISOTROPIC, 2540, 2540);
    int16_t kind = 0;
    lm_ref scrap = GetScrap(&kind);
    ASSERT_NE(scrap, 0u);
    EXPECT_EQ(kind, LM_SCRAP_PICTURE);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].scrap, scrap);
    EXPECT_EQ(gCalls[0].kind, LM_EMBED_METAFILE);
    EXPECT_EQ(gCalls[0].seen.xExt, 2540);
    // The callback is given its own copy of the picture block, not the clipboard's handle.
    EXPECT_NE(gCalls[0].picture, GetClipboardData(CF_METAFILEPICT)) << "a copy, not the clipboard's block";
    EXPECT_NE(gCalls[0].seen.hMF, nullptr);
    EXPECT_EQ(lmTextSize(scrap), answer ? 0 : 2);
  }
  // The taken picture's copies are gone; the kept one lives in its object
  // and goes with its scrap.
  for (lm_ref scrap : scraps) {
    lmDispose(scrap);
  }
  // Cleared so that TearDown does not dispose of these scraps a second time.
  scraps.clear();
  EmptyClipboard();
  EXPECT_EQ(testing::gdt::LiveGdiObjects(), before);
}

TEST_F(ClipboardTest, BitmapToMetafileRecordsTheBitmapAtItsSize) {
  HBITMAP bitmap = CreateCompatibleBitmap(Screen(), 30, 20);
  // The 9s show the rectangle is overwritten with the bitmap's bounds from 0,0. A null bitmap
  // gives no metafile. The caller deletes both the metafile and the bitmap.
  RECT rect{9, 9, 9, 9};
  HMETAFILE metafile = lmBitmapToMetafile(bitmap, &rect);
  ASSERT_NE(metafile, nullptr);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right, 30);
  EXPECT_EQ(rect.bottom, 20);
  EXPECT_GT(GetMetaFileBitsEx(metafile, 0, nullptr), 0u);
  DeleteMetaFile(metafile);
  DeleteObject(bitmap);
  EXPECT_EQ(lmBitmapToMetafile(nullptr, &rect), nullptr);
}

intptr_t gPasteAnswer = 0;
int gPasteRequests = 0;
// Counts only paste requests and answers them with gPasteAnswer; every other notice gets 0.
intptr_t PasteOwner(lm_ref, int16_t code, uint16_t, intptr_t) {
  if (code != LMN_PASTEREQUEST) {
    return 0;
  }
  ++gPasteRequests;
  return gPasteAnswer;
}

TEST_F(ClipboardTest, CanPasteAsksTheOwnerThenTheClipboard) {
  lm_ref direct = lmNew(globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  // Registered so TearDown disposes of it.
  scraps.push_back(direct);
  InitDirectEQRef(direct);
  SetGlobalCallback(PasteOwner);
  CloseClipboard();  // the message opens it itself
  struct Row {
    const char* name;
    bool text;
    uint32_t mask;
    intptr_t answer;
    LRESULT result;
    int requests;
  };
  // With the mask bit set the owner is asked once: a nonzero answer becomes the result, otherwise
  // the result is 1 for text on the clipboard and 0 for nothing. Without the bit the owner is
  // never asked, so its 5 is not seen.
  const Row rows[] = {
      {"nothing anywhere", false, LMN_MASK_PASTEREQUEST, 0, 0, 1},
      {"text on the clipboard", true, LMN_MASK_PASTEREQUEST, 0, 1, 1},
      {"the owner offers a scrap", false, LMN_MASK_PASTEREQUEST, 5, 5, 1},
      {"an owner without the mask bit is not asked", false, 0, 5, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    if (row.text) {
      PutBytes(CF_TEXT, Bytes{'t', 0});
    }
    CloseClipboard();
    DocLock(direct)->control->notify_mask = row.mask;
    gPasteAnswer = row.answer;
    gPasteRequests = 0;
    EXPECT_EQ(SendDirectMessage(direct, LM_CANPASTE, 0, 0), row.result);
    EXPECT_EQ(gPasteRequests, row.requests);
    EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
  }
  SetGlobalCallback(nullptr);
  UnInitDirectEQRef(direct);
  // Reopened so TearDown's empty and close find the clipboard open, as they do for every other
  // test.
  ASSERT_TRUE(OpenClipboard(nullptr));
}

TEST_F(ClipboardTest, WritesFuzzSeedsWhenAsked) {
  const char* directory = std::getenv("NPOVEQ_CLIPBOARD_SEEDS");
  if (!directory) {
    GTEST_SKIP() << "set NPOVEQ_CLIPBOARD_SEEDS to a directory to write the private-format seeds";
  }
  lm_ref plain = NewScrap(u"Seed text\rwith two paragraphs");
  lm_ref withObject = NewScrap(u"Box:");
  lmInsertEmbedRef(withObject, Box(16, 8), 4, 0, nullptr, 0, 0);
  const struct {
    const char* name;
    lm_ref scrap;
  } seeds[] = {{"private-text.bin", plain}, {"private-object.bin", withObject}};
  for (const auto& seed : seeds) {
    EmptyClipboard();
    lmPutScrap(seed.scrap, privateFormat, LM_SCRAP_NATIVE);
    // Each seed file is a zero byte followed by the private-format block exactly as the clipboard
    // holds it.
    Bytes bytes{0};
    const Bytes data = BytesOf(privateFormat);
    bytes.insert(bytes.end(), data.begin(), data.end());
    std::ofstream out(std::string(directory) + "/" + seed.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace
}  // namespace npoveq::richtext::objects
