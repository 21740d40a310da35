// Writers of small PNG, GIF and JPEG pictures for tests (see ImageWriters.h).
#include "ImageWriters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>

namespace npoveq::toolkit::testwriters {

namespace {

// Output callback for EGifOpen: giflib hands back the UserData pointer given to EGifOpen, here the
// caller's byte vector, and each block of encoded bytes is appended to it; returning count reports
// the whole block as written.
extern "C" int GifWrite(GifFileType* gif, const GifByteType* data, int count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + count);
  return count;
}

}  // namespace

std::vector<std::uint8_t> TwoColourPng(int width, int height) {
  auto image = Image::Create(width, height, 32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // x < width / 2 picks the first value, so for width 5 columns 0 and 1 take it and columns 2
      // to 4 the second; memcpy stores the value in host byte order.
      std::uint32_t v = x < width / 2 ? 0xFFFF0000u : 0xFF0000FFu;
      // Only the top-left pixel is overwritten, giving a test one pixel whose position it can
      // check.
      if (x == 0 && y == 0) {
        v = 0xFF00FF00u;
      }
      std::memcpy(image->Row(y) + x * 4, &v, 4);
    }
  }
  return EncodePng(*image);
}

std::vector<std::uint8_t> StripedGif(int width, int height, bool transparentBlue) {
  std::vector<std::uint8_t> out;
  int error = 0;
  // Everything encoded reaches out through GifWrite, so out must outlive the handle until
  // EGifCloseFile.
  GifFileType* gif = EGifOpen(&out, GifWrite, &error);
  GifColorType colours[4] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  // true selects GIF89, which the graphics control extension below needs.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 2, 0, map);
  if (transparentBlue) {
    GraphicsControlBlock gcb{};
    // Index 3 is the blue entry of colours.
    gcb.TransparentColor = 3;
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    GifByteType ext[4];
    std::size_t len = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext);
  }
  // No local colour map is given, so the four-entry screen map applies; not interlaced, so lines
  // go top to bottom.
  EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
  std::vector<GifPixelType> row(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Each row shifts the cycle by one: at y = 1 the row starts 1, 2, 3, 0.
      row[x] = static_cast<GifPixelType>((x + y) % 4);
    }
    EGifPutLine(gif, row.data(), width);
  }
  // Closing writes the trailer through GifWrite and frees gif; the map is freed only after that.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

std::vector<std::uint8_t> GreyJpeg(int width, int height, int level) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the buffer, and its size is known only after jpeg_finish_compress; it is
  // released with std::free below.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so it must follow the fields above.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  // Equal R, G and B in every sample give the grey; the same row is fed for each scanline.
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3, static_cast<JSAMPLE>(level));
  // jpeg_write_scanlines advances next_scanline, which ends the loop.
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

}  // namespace npoveq::toolkit::testwriters
