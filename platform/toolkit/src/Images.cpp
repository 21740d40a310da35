// Images, the image-format registry and the images of resource modules.
#include "toolkit/Image.h"

#include "ToolkitInternals.h"
#include "toolkit/Resources.h"
#include "toolkit/Toolkit.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace npoveq::toolkit {

namespace {

// Process-wide state behind Images(): the registered formats, the message of the last failed read,
// and caches that own module images and lists until StopImageModule.
struct ImageState {
  std::vector<ImageFormat> formats;
  std::string lastError;
  // Module images and lists, keyed by "module\nname" in lower case.
  std::map<std::string, std::unique_ptr<Image>> moduleImages;
  // Each list holds raw pointers to images owned by moduleImages.
  std::map<std::string, std::unique_ptr<ImageList>> moduleLists;
};

// Built on first use and shared by every function in this file.
ImageState& Images() {
  static ImageState state;
  return state;
}

// Lower-casing makes module and image lookups case-insensitive, and the newline keeps pairs such
// as "ab"/"c" and "a"/"bc" apart. Each char is passed as unsigned char, so std::tolower never sees
// a negative value.
std::string Key(std::string_view module, std::string_view name) {
  std::string key = std::string(module) + "\n" + std::string(name);
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  return key;
}

// 64 MiB, which is 67108864 bytes.
constexpr std::size_t kMaxImageFileBytes = 64u << 20;

// Looks at the first six bytes only: the start of the PNG signature, a JPEG start-of-image
// followed by a marker byte, or "GIF8", where a GIF needs all six bytes present. The stream is
// left advanced; ReadImage seeks it back.
bool BuiltInTest(Stream& stream) {
  std::uint8_t head[6] = {0};
  std::size_t n = stream.Read(head, sizeof head);
  if (n >= 4 && head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G') {
    return true;
  }
  if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
    return true;
  }
  return n >= 6 && std::memcmp(head, "GIF8", 4) == 0;
}

// Reads the whole rest of the stream up to the limit, then picks a decoder by the first byte,
// which BuiltInTest has already checked: 0x89 means PNG, 0xFF means JPEG and anything else means
// GIF. The decoder's message goes into lastError.
std::unique_ptr<Image> BuiltInLoad(Stream& stream) {
  auto bytes = stream.ReadRest(kMaxImageFileBytes);
  // Getting no bytes back is taken to mean the stream is longer than the limit.
  if (!bytes) {
    Images().lastError = "image larger than 64 MB";
    return nullptr;
  }
  std::string error;
  std::unique_ptr<Image> image;
  const std::uint8_t* d = bytes->data();
  std::size_t size = bytes->size();
  if (size >= 4 && d[0] == 0x89) {
    image = DecodePng(d, size, error);
  } else if (size >= 2 && d[0] == 0xFF) {
    image = DecodeJpeg(d, size, error);
  } else {
    image = DecodeGif(d, size, error);
  }
  if (!image) {
    Images().lastError = error;
  }
  return image;
}

}  // namespace

std::unique_ptr<Image> Image::Create(int width, int height, int depth) {
  // A side above 32767 or a depth other than 1, 8 or 32 gives no image; a zero side gives an empty
  // one.
  if (width < 0 || height < 0 || width > 32767 || height > 32767 ||
      (depth != 1 && depth != 8 && depth != 32)) {
    return nullptr;
  }
  std::unique_ptr<Image> image(new Image);
  image->width_ = width;
  image->height_ = height;
  image->depth_ = depth;
  // A 1-bit row packs eight pixels per byte, rounded up, so width 10 takes 2 bytes. An 8-bit row
  // takes one byte per pixel and a 32-bit row four. All rows share one zero-filled buffer.
  image->rowBytes_ = depth == 1 ? (width + 7) / 8 : depth == 8 ? width : width * 4;
  image->pixels_.assign(static_cast<std::size_t>(image->rowBytes_) * height, 0);
  if (depth == 1) {
    // Bit 0 shows white and bit 1 shows black.
    image->palette_ = {{255, 255, 255}, {0, 0, 0}};
  }
  return image;
}

void Image::SetBit(int x, int y, bool on) {
  // A wrong depth or out-of-range coordinates are ignored.
  if (depth_ != 1 || x < 0 || y < 0 || x >= width_ || y >= height_) {
    return;
  }
  // The leftmost pixel is the byte's high bit, so x 10 is bit 0x20 of byte 1.
  std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
  std::uint8_t& byte = Row(y)[x >> 3];
  byte = on ? (byte | mask) : (byte & ~mask);
}

bool Image::GetBit(int x, int y) const {
  if (depth_ != 1 || x < 0 || y < 0 || x >= width_ || y >= height_) {
    return false;
  }
  return (Row(y)[x >> 3] & (0x80 >> (x & 7))) != 0;
}

std::uint32_t Image::Argb(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    return 0;
  }
  auto fromTable = [&](int index) -> std::uint32_t {
    // The transparent index is tested first and yields 0, which is fully transparent. An index
    // with no table entry yields opaque black.
    if (index == transparentIndex_) {
      return 0;
    }
    if (index < 0 || index >= static_cast<int>(palette_.size())) {
      return 0xFF000000u;
    }
    const PaletteEntry& e = palette_[index];
    return 0xFF000000u | (e.red << 16) | (e.green << 8) | e.blue;
  };
  switch (depth_) {
    case 1:
      return fromTable(GetBit(x, y) ? 1 : 0);
    case 8:
      return fromTable(Row(y)[x]);
    default: {
      std::uint32_t v;
      // 32-bit pixels are stored as host-order 0xAARRGGBB words and are returned unchanged.
      std::memcpy(&v, Row(y) + x * 4, 4);
      return v;
    }
  }
}

std::vector<std::uint8_t> Image::Serialize() const { return EncodePng(*this); }

// Builds a 40-byte BITMAPINFOHEADER followed by 32-bit pixels, with every field little-endian.
std::vector<std::uint8_t> Image::PackedDib() const {
  std::vector<std::uint8_t> out;
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  };
  auto put16 = [&](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  std::uint32_t imageBytes = static_cast<std::uint32_t>(width_) * height_ * 4;
  put32(40);  // header size
  put32(static_cast<std::uint32_t>(width_));
  put32(static_cast<std::uint32_t>(height_));  // positive: bottom-up rows
  put16(1);                                    // planes
  put16(32);                                   // bits per pixel
  put32(0);                                    // BI_RGB
  put32(imageBytes);
  put32(3780);  // 96 dpi in pixels per metre
  put32(3780);
  // Colours used and colours important are both zero, since a 32-bit bitmap carries no table.
  put32(0);
  put32(0);
  out.reserve(out.size() + imageBytes);
  // Rows go out bottom-up to match the positive height. At four bytes per pixel, rows never need
  // padding.
  for (int y = height_ - 1; y >= 0; --y) {
    for (int x = 0; x < width_; ++x) {
      put32(Argb(x, y));  // B, G, R, A in memory
    }
  }
  return out;
}

std::vector<std::uint8_t> Image::PackedDib8() const {
  // Only 1-bit and 8-bit pictures have indexes to write; any other depth gives an empty vector.
  if (depth_ != 1 && depth_ != 8) {
    return {};
  }
  constexpr std::uint32_t kTableEntries = 256;
  // Each row is padded to a multiple of four bytes, so width 10 gives stride 12.
  std::uint32_t stride = (static_cast<std::uint32_t>(width_) + 3) & ~3u;
  std::uint32_t imageBytes = stride * static_cast<std::uint32_t>(height_);
  std::vector<std::uint8_t> out;
  out.reserve(40 + kTableEntries * 4 + imageBytes);
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  };
  put32(40);  // header size
  put32(static_cast<std::uint32_t>(width_));
  put32(static_cast<std::uint32_t>(height_));  // positive: bottom-up rows
  out.push_back(1);                            // planes
  out.push_back(0);
  out.push_back(8);  // bits per pixel
  out.push_back(0);
  put32(0);  // BI_RGB
  put32(imageBytes);
  put32(3780);  // 96 dpi in pixels per metre
  put32(3780);
  put32(kTableEntries);  // colours used
  put32(0);              // colours important: all
  // Always writes a full 256-entry table in blue, green, red, reserved order; entries past the
  // picture's table are black.
  for (std::uint32_t i = 0; i < kTableEntries; ++i) {
    PaletteEntry e = i < palette_.size() ? palette_[i] : PaletteEntry{};
    out.insert(out.end(), {e.blue, e.green, e.red, 0});
  }
  for (int y = height_ - 1; y >= 0; --y) {
    std::size_t rowStart = out.size();
    // The resize zero-fills the padding, and 1-bit pixels become index 0 or 1.
    out.resize(rowStart + stride, 0);
    for (int x = 0; x < width_; ++x) {
      out[rowStart + x] = depth_ == 1 ? (GetBit(x, y) ? 1 : 0) : Row(y)[x];
    }
  }
  return out;
}

ImageFormat BuiltInImageFormat() { return {"ToolkitFormat", BuiltInTest, BuiltInLoad}; }

// A format whose name matches by SameName replaces the old entry in place and keeps its position;
// any other format is appended. ReadImage tries formats in this order.
void AddImageFormat(const ImageFormat& format) {
  auto& formats = Images().formats;
  for (ImageFormat& f : formats) {
    if (SameName(f.name, format.name)) {
      f = format;
      return;
    }
  }
  formats.push_back(format);
}

const std::vector<ImageFormat>& ImageFormats() { return Images().formats; }

std::unique_ptr<Image> ReadImage(Stream& stream) {
  ImageState& state = Images();
  // A test may read ahead, so every test is followed by a seek back to this position, and each
  // load starts from the same place.
  std::uint64_t start = stream.Position();
  // Without any format registered the built-in one still reads.
  std::vector<ImageFormat> formats =
      state.formats.empty() ? std::vector<ImageFormat>{BuiltInImageFormat()} : state.formats;
  for (const ImageFormat& format : formats) {
    if (!format.test || !format.load) {
      continue;
    }
    bool accepted = format.test(stream);
    stream.Seek(start);
    if (!accepted) {
      continue;
    }
    // Cleared so that a load failing without its own message is not reported with an older error.
    state.lastError.clear();
    auto image = format.load(stream);
    // The first format whose test accepts decides the result; a failed load does not fall through
    // to later formats.
    if (image) {
      return image;
    }
    if (state.lastError.empty()) {
      state.lastError = format.name + ": the picture cannot be read";
    }
    return nullptr;
  }
  state.lastError = "no image format accepts the picture";
  return nullptr;
}

std::unique_ptr<Image> ReadImageFile(const std::string& path) {
  FileObject file(path);
  if (!file.OpenRead()) {
    Images().lastError = path + ": cannot open";
    return nullptr;
  }
  auto image = ReadImage(file);
  if (!image) {
    // ReadImage has already set the message; the path is put in front of it.
    Images().lastError = path + ": " + Images().lastError;
  }
  return image;
}

std::unique_ptr<Image> ReadImageBuffer(const void* data, std::size_t size) {
  MemoryStream stream(data, size);
  return ReadImage(stream);
}

std::string LastImageError() { return Images().lastError; }

Image* ModuleImage(std::string_view moduleName, std::string_view name) {
  ImageState& state = Images();
  std::string key = Key(moduleName, name);
  // Only successes are cached, so a missing or unreadable image is looked up and reported again on
  // the next call.
  if (auto it = state.moduleImages.find(key); it != state.moduleImages.end()) {
    return it->second.get();
  }
  const Module* module = FindModule(moduleName);
  const ImageSpec* spec = module ? module->FindImage(name) : nullptr;
  if (!spec) {
    return nullptr;
  }
  // An empty path means the picture's bytes are embedded in the module spec.
  auto image =
      spec->path.empty() ? ReadImageBuffer(spec->data.data(), spec->data.size()) : ReadImageFile(spec->path);
  if (!image) {
    ReportError("image " + std::string(name) + " of module " + std::string(moduleName) + ": " +
                LastImageError());
    return nullptr;
  }
  image->SetName(spec->name);
  // The cache keeps ownership, and the returned pointer stays valid until StopImageModule clears
  // the cache.
  Image* raw = image.get();
  state.moduleImages[key] = std::move(image);
  return raw;
}

ImageList* ModuleImageList(std::string_view moduleName, std::string_view name) {
  ImageState& state = Images();
  std::string key = Key(moduleName, name);
  if (auto it = state.moduleLists.find(key); it != state.moduleLists.end()) {
    return it->second.get();
  }
  const Module* module = FindModule(moduleName);
  const ImageListSpec* spec = module ? module->FindImageList(name) : nullptr;
  if (!spec) {
    return nullptr;
  }
  auto list = std::make_unique<ImageList>();
  for (const std::string& imageName : spec->images) {
    // Images that fail to load are left out; ModuleImage has already reported them.
    if (Image* image = ModuleImage(moduleName, imageName)) {
      list->Add(image);
    }
  }
  ImageList* raw = list.get();
  state.moduleLists[key] = std::move(list);
  return raw;
}

namespace detail {

void StartImageModule() {}

void StopImageModule() {
  ImageState& state = Images();
  // Lists are cleared first because they point at images held in moduleImages.
  state.moduleLists.clear();
  state.moduleImages.clear();
  state.formats.clear();
}

void InstallDefaultImageFormats() {
  // An existing registration is left untouched.
  if (Images().formats.empty()) {
    AddImageFormat(BuiltInImageFormat());
  }
}

}  // namespace detail

}  // namespace npoveq::toolkit
