// PNG, JPEG and GIF decoding (libpng, libjpeg, giflib) into toolkit images,
// and PNG encoding (the serialised form of a picture, see Image.h). Every
// size is checked against the image limits before memory is taken, and a
// library's error ends the decode with a message.
#include "toolkit/Image.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace npoveq::toolkit {

namespace {

// Rejects a zero side, a side above kMaxImageSide or an area above kMaxImagePixels, and fills
// error with the kind and the size. The product is only evaluated after both sides have passed
// their own limit, because the || chain stops at the first test that fails.
bool SizeAllowed(std::uint64_t width, std::uint64_t height, std::string& error, const char* kind) {
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
      width * height > kMaxImagePixels) {
    error = std::string(kind) + ": image size " + std::to_string(width) + "x" + std::to_string(height) +
            " outside the limits";
    return false;
  }
  return true;
}

// ---- JPEG ----------------------------------------------------------------

struct JpegError {
  // Must stay the first member: libjpeg passes back a pointer to it through info->err, and
  // JpegErrorExit casts that pointer to the whole JpegError.
  jpeg_error_mgr base;
  // Set by the setjmp in DecodeJpegRaw; JpegErrorExit jumps back to it.
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Installed as libjpeg's error_exit, which must not return: it formats the library's message into
// the JpegError buffer and longjmps to the recovery branch in DecodeJpegRaw.
extern "C" void JpegErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

extern "C" void JpegOutputMessage(j_common_ptr) {}  // warnings stay quiet

// Only trivially destructible objects live in this frame between setjmp
// and a possible longjmp; the image is a raw pointer freed on the error path.
Image* DecodeJpegRaw(const std::uint8_t* data, std::size_t size, char* message, std::size_t messageSize) {
  jpeg_decompress_struct info;
  JpegError error;
  // volatile because it is assigned after setjmp and read again after a longjmp; a plain local
  // could hold an indeterminate value there, and the error branch could delete the wrong pointer.
  Image* volatile image = nullptr;
  info.err = jpeg_std_error(&error.base);
  error.base.error_exit = JpegErrorExit;
  error.base.output_message = JpegOutputMessage;
  error.message[0] = 0;
  // Returns zero on the way in. It returns again, with 1, whenever a libjpeg call below fails;
  // that branch copies the message out, releases the decompressor and deletes any image already
  // made.
  if (setjmp(error.jump)) {
    std::snprintf(message, messageSize, "JPEG: %s", error.message);
    jpeg_destroy_decompress(&info);
    delete image;
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // Set after the header is read and before decompression starts, so libjpeg converts the stored
  // colour space to three-component RGB on output.
  info.out_color_space = JCS_RGB;
  // Checked before jpeg_start_decompress, so an oversized header is refused before libjpeg or this
  // code allocates buffers for it.
  if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxImageSide ||
      info.image_height > kMaxImageSide ||
      static_cast<std::uint64_t>(info.image_width) * info.image_height > kMaxImagePixels) {
    std::snprintf(message, messageSize, "JPEG: image size %ux%u outside the limits", info.image_width,
                  info.image_height);
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  jpeg_start_decompress(&info);
  // Output with any other component count is refused rather than packed with the wrong layout.
  if (info.output_components != 3) {
    std::snprintf(message, messageSize, "JPEG: %d colour components", info.output_components);
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  image =
      Image::Create(static_cast<int>(info.output_width), static_cast<int>(info.output_height), 32).release();
  JSAMPLE* row = new JSAMPLE[info.output_width * 3];
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row};
    // Taken before the read, because jpeg_read_scanlines advances output_scanline past the row it
    // returns.
    int y = static_cast<int>(info.output_scanline);
    if (jpeg_read_scanlines(&info, rows, 1) != 1) {
      break;
    }
    std::uint8_t* out = image->Row(y);
    for (JDIMENSION x = 0; x < info.output_width; ++x) {
      // Each RGB triple becomes an opaque 0xAARRGGBB word: bytes 10, 20, 30 give 0xFF0A141E. It is
      // stored in host byte order, like the other 32-bit pixels.
      std::uint32_t argb = 0xFF000000u | (row[x * 3] << 16) | (row[x * 3 + 1] << 8) | row[x * 3 + 2];
      std::memcpy(out + x * 4, &argb, 4);
    }
  }
  delete[] row;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return image;
}

// ---- GIF -----------------------------------------------------------------

struct GifSource {
  const std::uint8_t* data;
  std::size_t size;
  // Read cursor; GifRead keeps it at or below size.
  std::size_t pos;
};

// Input callback for DGifOpen. It copies up to count bytes from the cursor and returns how many it
// copied, so a short count tells giflib that the data ran out. With size 10, pos 8 and count 5,
// two bytes are copied and pos becomes 10.
extern "C" int GifRead(GifFileType* gif, GifByteType* buffer, int count) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  // A non-positive count would otherwise turn into a huge size_t in the min below.
  if (count <= 0) {
    return 0;
  }
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), source->size - source->pos);
  std::memcpy(buffer, source->data + source->pos, n);
  source->pos += n;
  return static_cast<int>(n);
}

// ---- PNG -----------------------------------------------------------------

constexpr std::uint8_t kOpaque = 0xFF;

// A palette PNG keeps its depth: a two-entry white and black table makes a
// 1-bit picture, any other table an 8-bit one. A table with partial alpha,
// or with more than one transparent entry, cannot be an 8-bit picture's and
// is read as 32-bit pixels instead.
std::unique_ptr<Image> DecodeColourMappedPng(png_image& png, std::string& error) {
  // Asks libpng for one index byte per pixel plus an RGBA table, so each table entry comes back
  // with its alpha.
  png.format = PNG_FORMAT_RGBA_COLORMAP;
  // Zeroed, with room for the largest table of 256 RGBA entries.
  std::uint8_t colourMap[256 * 4] = {0};
  auto indexed = Image::Create(static_cast<int>(png.width), static_cast<int>(png.height), 8);
  // The 8-bit image's rows share one buffer at RowBytes stride, so its first row and stride
  // describe the whole area that libpng fills.
  if (!png_image_finish_read(&png, nullptr, indexed->Row(0), indexed->RowBytes(), colourMap)) {
    error = std::string("PNG: ") + png.message;
    png_image_free(&png);
    return nullptr;
  }
  // Clamped to the capacity of colourMap.
  int entries = static_cast<int>(std::min<png_uint_32>(png.colormap_entries, 256));
  int transparent = -1;
  // An empty table also counts as not fitting, which sends it down the 32-bit path.
  bool tableFits = entries > 0;
  // The first fully transparent entry becomes the transparent index. Any other entry that is not
  // fully opaque, a second transparent one included, makes the table unusable. Alphas 255, 0, 255
  // give transparent 1; alphas 0, 0 or 255, 128 clear tableFits.
  for (int i = 0; i < entries && tableFits; ++i) {
    std::uint8_t alpha = colourMap[i * 4 + 3];
    if (alpha == 0 && transparent < 0) {
      transparent = i;
    } else if (alpha != kOpaque) {
      tableFits = false;
    }
  }
  auto entry = [&](int i) {
    return PaletteEntry{colourMap[i * 4], colourMap[i * 4 + 1], colourMap[i * 4 + 2]};
  };
  // Builds a 32-bit pixel that keeps the entry's own alpha; an index past the table gives opaque
  // black.
  auto argbOf = [&](int i) -> std::uint32_t {
    if (i >= entries) {
      return 0xFF000000u;
    }
    const std::uint8_t* c = colourMap + i * 4;
    return (static_cast<std::uint32_t>(c[3]) << 24) | (c[0] << 16) | (c[1] << 8) | c[2];
  };
  int width = indexed->Width();
  int height = indexed->Height();
  // Every index is expanded through argbOf, so partial alpha survives in the 32-bit picture.
  if (!tableFits) {
    auto image = Image::Create(width, height, 32);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint32_t v = argbOf(indexed->Row(y)[x]);
        std::memcpy(image->Row(y) + x * 4, &v, 4);
      }
    }
    return image;
  }
  // Only an opaque white entry 0 and black entry 1 qualify. This matches the table Image::Create
  // gives a 1-bit picture, so index 1 sets the bit and shows black.
  bool whiteBlack = entries == 2 && transparent < 0 && argbOf(0) == 0xFFFFFFFFu && argbOf(1) == 0xFF000000u;
  if (whiteBlack) {
    auto image = Image::Create(width, height, 1);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        image->SetBit(x, y, indexed->Row(y)[x] == 1);
      }
    }
    return image;
  }
  // Otherwise the decoded 8-bit image is kept as it is. The table is copied in, and transparent
  // stays -1 when no entry was fully transparent.
  auto& table = indexed->ColourTable();
  for (int i = 0; i < entries; ++i) {
    table.push_back(entry(i));
  }
  indexed->SetTransparentIndex(transparent);
  return indexed;
}

// True when the picture goes out as a palette PNG: a 1-bit or 8-bit one
// whose table holds every index its pixels use.
bool HasPngColourTable(const Image& image) {
  const auto& table = image.ColourTable();
  // A 1-bit picture needs exactly the two entries its bits index.
  if (image.Depth() == 1) {
    return table.size() == 2;
  }
  if (image.Depth() != 8 || table.empty() || table.size() > 256) {
    return false;
  }
  // One pixel whose index is past the table, e.g. 20 with a 16-entry table, sends the picture to
  // the 32-bit path, where Argb turns that index into opaque black.
  for (int y = 0; y < image.Height(); ++y) {
    const std::uint8_t* row = image.Row(y);
    if (std::any_of(row, row + image.Width(), [&](std::uint8_t index) { return index >= table.size(); })) {
      return false;
    }
  }
  return true;
}

// Calls libpng twice. The first call, with no buffer, stores the needed size; the second writes
// into a buffer of that size and updates size to the bytes actually written. Any failure gives an
// empty vector.
std::vector<std::uint8_t> WritePng(png_image& png, const void* pixels, const void* colourMap) {
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, pixels, 0, colourMap)) {
    return {};
  }
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, pixels, 0, colourMap)) {
    return {};
  }
  out.resize(size);
  return out;
}

// libpng picks the smallest bit depth that holds the table, so a 1-bit
// picture goes out as a 1-bit palette PNG.
std::vector<std::uint8_t> EncodeColourMappedPng(const Image& image) {
  const auto& table = image.ColourTable();
  // Only an 8-bit picture carries a transparent index here, and an index past the table is
  // dropped.
  int transparent = image.Depth() == 8 ? image.TransparentIndex() : -1;
  if (transparent >= static_cast<int>(table.size())) {
    transparent = -1;
  }
  // Alpha is written only when an entry is transparent, so an opaque table goes out as RGB.
  int channels = transparent >= 0 ? 4 : 3;
  std::vector<std::uint8_t> colourMap(table.size() * channels);
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::uint8_t* c = &colourMap[i * channels];
    c[0] = table[i].red;
    c[1] = table[i].green;
    c[2] = table[i].blue;
    if (channels == 4) {
      c[3] = static_cast<int>(i) == transparent ? 0 : kOpaque;
    }
  }
  // libpng takes one index byte per pixel with unpadded rows, so 1-bit pixels are expanded to
  // indexes 0 and 1.
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(image.Width()) * image.Height());
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) {
      indices[static_cast<std::size_t>(y) * image.Width() + x] =
          image.Depth() == 1 ? (image.GetBit(x, y) ? 1 : 0) : image.Row(y)[x];
    }
  }
  png_image png;
  // The simplified libpng API expects a zeroed png_image with version set before the fields it
  // reads.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.Width());
  png.height = static_cast<png_uint_32>(image.Height());
  png.format = channels == 4 ? PNG_FORMAT_RGBA_COLORMAP : PNG_FORMAT_RGB_COLORMAP;
  png.colormap_entries = static_cast<png_uint_32>(table.size());
  return WritePng(png, indices.data(), colourMap.data());
}

}  // namespace

std::unique_ptr<Image> DecodeJpeg(const std::uint8_t* data, std::size_t size, std::string& error) {
  // Requires at least four bytes starting with the JPEG start-of-image marker FF D8 before libjpeg
  // sees the data.
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
    error = "JPEG: not a JPEG file";
    return nullptr;
  }
  // 16 bytes longer than a libjpeg message, which leaves room for the "JPEG: " prefix that
  // DecodeJpegRaw puts in front.
  char message[JMSG_LENGTH_MAX + 16] = {0};
  std::unique_ptr<Image> image(DecodeJpegRaw(data, size, message, sizeof message));
  if (!image) {
    error = message;
  }
  return image;
}

std::unique_ptr<Image> DecodePng(const std::uint8_t* data, std::size_t size, std::string& error) {
  png_image png;
  // Same zeroed-struct rule as in the encoders.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, size)) {
    error = std::string("PNG: ") + png.message;
    return nullptr;
  }
  // Only the header has been read at this point, so no pixel memory has been taken yet.
  if (!SizeAllowed(png.width, png.height, error, "PNG")) {
    png_image_free(&png);
    return nullptr;
  }
  // Palette files go through DecodeColourMappedPng, which finishes the read itself and keeps their
  // depth.
  if ((png.format & PNG_FORMAT_FLAG_COLORMAP) != 0) {
    return DecodeColourMappedPng(png, error);
  }
  png.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB words
  auto image = Image::Create(static_cast<int>(png.width), static_cast<int>(png.height), 32);
  if (!png_image_finish_read(&png, nullptr, image->Row(0), image->RowBytes(), nullptr)) {
    error = std::string("PNG: ") + png.message;
    png_image_free(&png);
    return nullptr;
  }
  return image;
}

std::unique_ptr<Image> DecodeGif(const std::uint8_t* data, std::size_t size, std::string& error) {
  GifSource source{data, size, 0};
  int code = 0;
  GifFileType* gif = DGifOpen(&source, GifRead, &code);
  if (!gif) {
    // GifErrorString can return null for a code it does not know.
    error = std::string("GIF: ") + (GifErrorString(code) ? GifErrorString(code) : "cannot open");
    return nullptr;
  }
  // Every exit after a successful open goes through close, either directly or through fail; the
  // error code from closing is ignored.
  auto close = [&] {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  };
  auto fail = [&](const std::string& what) -> std::unique_ptr<Image> {
    error = "GIF: " + what;
    close();
    return nullptr;
  };
  // A negative screen side becomes 0, so SizeAllowed rejects it instead of receiving a huge
  // unsigned value.
  if (!SizeAllowed(gif->SWidth > 0 ? gif->SWidth : 0, gif->SHeight > 0 ? gif->SHeight : 0, error, "GIF")) {
    close();
    return nullptr;
  }
  // Records are read one by one up to the first image, so its size is
  // checked before its pixels take memory.
  int transparent = -1;
  while (true) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) != GIF_OK) {
      return fail("truncated or bad record");
    }
    if (type == TERMINATE_RECORD_TYPE) {
      return fail("no image");
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int extCode = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &extCode, &ext) != GIF_OK) {
        return fail("bad extension");
      }
      // A graphic control block needs at least four data bytes after its length byte. Each one met
      // before the image overwrites transparent, so the last one wins; a negative value is treated
      // later as no transparency.
      if (extCode == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) {
          transparent = gcb.TransparentColor;
        }
      }
      // The extension's remaining sub-blocks must be consumed before the next record type can be
      // read; ext becomes null after the last one.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK) {
          return fail("bad extension");
        }
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) {
      return fail("unknown record");
    }
    if (DGifGetImageDesc(gif) != GIF_OK) {
      return fail("bad image descriptor");
    }
    break;
  }
  const GifImageDesc& desc = gif->Image;
  // A local colour table takes precedence over the screen's global one.
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!map || map->ColorCount <= 0 || map->ColorCount > 256) {
    return fail("image without a colour table");
  }
  // A non-positive side skips SizeAllowed, so error stays empty and the generic message is set
  // instead.
  if (desc.Width <= 0 || desc.Height <= 0 || !SizeAllowed(desc.Width, desc.Height, error, "GIF")) {
    if (error.empty()) {
      error = "GIF: empty image";
    }
    close();
    return nullptr;
  }
  // Holds only the frame, which can be smaller than the screen.
  std::vector<GifPixelType> raster(static_cast<std::size_t>(desc.Width) * desc.Height);
  auto readRow = [&](int row) {
    return DGifGetLine(gif, &raster[static_cast<std::size_t>(row) * desc.Width], desc.Width);
  };
  if (desc.Interlace) {
    // Interlaced rows arrive in four passes. With height 10 the passes read rows 0 and 8, then 4,
    // then 2 and 6, then 1, 3, 5, 7 and 9, each into its own place in raster.
    const int offsets[] = {0, 4, 2, 1};
    const int jumps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int row = offsets[pass]; row < desc.Height; row += jumps[pass]) {
        if (readRow(row) != GIF_OK) {
          return fail("truncated image data");
        }
      }
    }
  } else {
    for (int row = 0; row < desc.Height; ++row) {
      if (readRow(row) != GIF_OK) {
        return fail("truncated image data");
      }
    }
  }
  // The result has the logical screen's size, which was checked earlier, not the frame's size.
  auto image = Image::Create(gif->SWidth, gif->SHeight, 8);
  auto& table = image->ColourTable();
  table.resize(static_cast<std::size_t>(map->ColorCount));
  for (int i = 0; i < map->ColorCount; ++i) {
    table[i] = {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
  }
  if (transparent >= 0 && transparent < map->ColorCount) {
    image->SetTransparentIndex(transparent);
  }
  // Pixels the frame does not cover take the transparent index when there is one. Otherwise they
  // take the screen background colour if it lies in the table, and index 0 if it does not.
  int background = image->TransparentIndex() >= 0
                       ? image->TransparentIndex()
                       : (gif->SBackGroundColor < map->ColorCount ? gif->SBackGroundColor : 0);
  for (int y = 0; y < image->Height(); ++y) {
    std::memset(image->Row(y), background, static_cast<std::size_t>(image->Width()));
  }
  // The image is placed at its offset on the screen; parts outside it and
  // indexes beyond the colour table are dropped.
  for (int y = 0; y < desc.Height; ++y) {
    int sy = desc.Top + y;
    if (sy < 0 || sy >= image->Height()) {
      continue;
    }
    const GifPixelType* in = &raster[static_cast<std::size_t>(y) * desc.Width];
    for (int x = 0; x < desc.Width; ++x) {
      // With Left 5, frame width 10 and screen width 12, frame columns 0 to 6 land on screen
      // columns 5 to 11, and columns 7 to 9 are dropped.
      int sx = desc.Left + x;
      if (sx >= 0 && sx < image->Width() && in[x] < map->ColorCount) {
        image->Row(sy)[sx] = in[x];
      }
    }
  }
  close();
  return image;
}

std::vector<std::uint8_t> EncodePng(const Image& image) {
  // Palette pictures keep their indexes and table; HasPngColourTable decides which pictures
  // qualify.
  if (HasPngColourTable(image)) {
    return EncodeColourMappedPng(image);
  }
  // Everything else goes out as 32-bit BGRA words.
  std::vector<std::uint8_t> argb(static_cast<std::size_t>(image.Width()) * image.Height() * 4);
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) {
      // Argb resolves 1-bit and 8-bit pixels through their table, so pictures without a usable
      // table still encode.
      std::uint32_t v = image.Argb(x, y);
      std::memcpy(&argb[(static_cast<std::size_t>(y) * image.Width() + x) * 4], &v, 4);
    }
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.Width());
  png.height = static_cast<png_uint_32>(image.Height());
  png.format = PNG_FORMAT_BGRA;
  return WritePng(png, argb.data(), nullptr);
}

}  // namespace npoveq::toolkit
