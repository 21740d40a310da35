// Reading and writing the registry file, field by field.
#include "advapi32/RegistryFile.h"

#include "common/LayerInternals.h"

#include <cstring>

namespace npoveq::win32 {
namespace {

constexpr std::uint8_t kMagic[8] = {'N', 'P', 'V', 'R', 'E', 'G', 0, 1};
// Depth and data limits the reader enforces, so a bad file cannot recurse without bound or make
// huge values.
constexpr std::size_t kMaxDepth = 512;
constexpr std::uint32_t kMaxData = 1u << 20;

// Little-endian, low byte first, as the format requires.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

void PutName(std::vector<std::uint8_t>& out, const std::u16string& name) {
  // The length is cut to 16 bits; the write calls keep key names at 255 and value names at 16383
  // units, within that range.
  Put16(out, std::uint16_t(name.size()));
  for (char16_t c : name) Put16(out, std::uint16_t(c));
}

void PutKey(std::vector<std::uint8_t>& out, const RegistryKey& key) {
  PutName(out, key.name);
  Put32(out, std::uint32_t(key.values.size()));
  // Maps iterate by folded name, so the same tree always gives the same bytes.
  for (const auto& [fold, value] : key.values) {
    PutName(out, value.name);
    Put32(out, value.type);
    Put32(out, std::uint32_t(value.data.size()));
    out.insert(out.end(), value.data.begin(), value.data.end());
  }
  Put32(out, std::uint32_t(key.subkeys.size()));
  for (const auto& [fold, sub] : key.subkeys) PutKey(out, *sub);
}

/// A bounded cursor: a read past the end gives 0 and sets the sticky error.
struct Reader {
  const std::vector<std::uint8_t>& bytes;
  std::size_t pos = 0;
  std::string error;

  // Get keeps pos at most bytes.size(), so this never underflows.
  std::size_t Left() const { return bytes.size() - pos; }
  bool Fail(std::string message) {
    // Only the first failure is kept, with the offset where it happened.
    if (error.empty()) error = std::move(message) + " at offset " + std::to_string(pos);
    return false;
  }
  std::uint32_t Get(int size) {
    if (Left() < std::size_t(size)) {
      Fail("registry file: truncated");
      // Jumping to the end makes every later read fail too, so callers may check error once after
      // several reads.
      pos = bytes.size();
      return 0;
    }
    std::uint32_t v = 0;
    for (int i = 0; i < size; ++i) v |= std::uint32_t(bytes[pos + std::size_t(i)]) << (8 * i);
    pos += std::size_t(size);
    return v;
  }
  bool Name(std::u16string* out, std::size_t min, std::size_t max) {
    std::uint16_t length = std::uint16_t(Get(2));
    if (!error.empty()) return false;
    if (length < min || length > max)
      return Fail("registry file: name length " + std::to_string(length) + " out of range");
    // The whole name is checked against the bytes left before reading, so the per-unit reads below
    // cannot fail.
    if (Left() < std::size_t(length) * 2)
      return Fail("registry file: name of " + std::to_string(length) + " units runs past the end");
    out->clear();
    for (std::uint16_t i = 0; i < length; ++i) out->push_back(char16_t(Get(2)));
    return true;
  }
};

bool ReadKey(Reader& in, RegistryKey* key, std::size_t depth) {
  if (depth > kMaxDepth) return in.Fail("registry file: keys nested deeper than 512");
  if (!in.Name(&key->name, 1, 255)) return false;
  // Example: with 25 bytes left, a count of 2 passes the check below and 3 is refused, before any
  // value is read.
  std::uint32_t values = in.Get(4);
  // Each value record takes at least 10 bytes.
  if (!in.error.empty() || values > in.Left() / 10)
    return in.Fail("registry file: value count " + std::to_string(values) + " exceeds the bytes left");
  for (std::uint32_t i = 0; i < values; ++i) {
    RegistryValue value;
    if (!in.Name(&value.name, 0, 16383)) return false;
    value.type = in.Get(4);
    std::uint32_t length = in.Get(4);
    if (!in.error.empty()) return false;
    // kMaxData matches RegSetValueExW's 1 MiB cap.
    if (length > kMaxData || length > in.Left())
      return in.Fail("registry file: value data of " + std::to_string(length) + " bytes is too long");
    value.data.assign(in.bytes.begin() + std::ptrdiff_t(in.pos),
                      in.bytes.begin() + std::ptrdiff_t(in.pos + length));
    in.pos += length;
    // A later value whose name folds the same as an earlier one replaces it.
    key->values[RegistryFold(value.name)] = std::move(value);
  }
  std::uint32_t subkeys = in.Get(4);
  // The same 10-byte bound is used for sub-keys, though a key record takes at least 12 (length,
  // one unit, two counts).
  if (!in.error.empty() || subkeys > in.Left() / 10)
    return in.Fail("registry file: sub-key count " + std::to_string(subkeys) + " exceeds the bytes left");
  for (std::uint32_t i = 0; i < subkeys; ++i) {
    auto sub = std::make_unique<RegistryKey>();
    if (!ReadKey(in, sub.get(), depth + 1)) return false;
    std::u16string fold = RegistryFold(sub->name);
    // Duplicate folded sub-key names likewise keep the last.
    key->subkeys[fold] = std::move(sub);
  }
  return true;
}

}  // namespace

// Every map key in the tree goes through this one folding, so the reader and the registry calls
// agree.
std::u16string RegistryFold(std::u16string_view name) { return FoldCase(name); }

std::vector<std::uint8_t> WriteRegistryFile(
    const std::map<std::u16string, std::unique_ptr<RegistryKey>>& roots) {
  std::vector<std::uint8_t> out(std::begin(kMagic), std::end(kMagic));
  Put32(out, std::uint32_t(roots.size()));
  for (const auto& [fold, root] : roots) PutKey(out, *root);
  return out;
}

std::optional<std::map<std::u16string, std::unique_ptr<RegistryKey>>> ReadRegistryFile(
    const std::vector<std::uint8_t>& bytes, std::string* error) {
  Reader in{bytes, 0, {}};
  // Twelve bytes cover the magic and the root count, so the Get at offset 8 cannot fail.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), kMagic, 8) != 0) {
    *error = "registry file: not a registry file";
    return std::nullopt;
  }
  in.pos = 8;
  std::uint32_t count = in.Get(4);
  std::map<std::u16string, std::unique_ptr<RegistryKey>> roots;
  // More than four roots is refused, matching the four predefined root handles.
  if (count > 4) {
    *error = "registry file: " + std::to_string(count) + " root keys";
    return std::nullopt;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    auto root = std::make_unique<RegistryKey>();
    if (!ReadKey(in, root.get(), 0)) {
      *error = in.error;
      return std::nullopt;
    }
    std::u16string fold = RegistryFold(root->name);
    roots[fold] = std::move(root);
  }
  // Bytes after the last root refuse the file instead of being ignored.
  if (in.Left() != 0) {
    *error = "registry file: " + std::to_string(in.Left()) + " bytes after the last key";
    return std::nullopt;
  }
  return roots;
}

}  // namespace npoveq::win32
