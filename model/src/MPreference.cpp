// Preference records.
#include "model/MPreference.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "store/ArxFailure.h"
#include "store/ArxMemory.h"
#include "store/CArxStream.h"

namespace npoveq::model {
namespace {

// Length of the text in data of size bytes, in units of unitSize bytes:
// up to the first zero unit, or all of it when none ends it.
int32_t UnitsBeforeZero(const uint8_t* data, int32_t size, int32_t unitSize) {
  int32_t units = size / unitSize;
  for (int32_t i = 0; i < units; ++i) {
    bool zero = unitSize == 2 ? data[2 * i] == 0 && data[2 * i + 1] == 0 : data[i] == 0;
    if (zero) return i;
  }
  return units;
}

}  // namespace

MPreference::MPreference() : data_(this) {}

int32_t MPreference::GetFileLength(const store::CArxFormat* format) const {
  return CArxPersist::GetFileLength(format) + store::CArxHandle::GetFileLength() + 4;
}

bool MPreference::Commit(store::CArxStream& stream, bool force, bool relocate, bool children) {
  bool dataMoved = data_.Commit(stream, force, relocate);
  bool moved = CArxPersist::Commit(stream, force || dataMoved, relocate, children);
  return dataMoved || moved;
}

void MPreference::ReadObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::ReadObject(stream, tag);
  data_.Read(stream);
  value_ = stream.ReadLong(store::ArxTag("valu"));
}

void MPreference::WriteObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::WriteObject(stream, tag);
  data_.Write(stream);
  stream.WriteLong(value_, store::ArxTag("valu"));
}

void MPreference::AddToDatabase(store::ArxStoreSpace* database) {
  CArxPersist::AddToDatabase(database);
  data_.AllocateSpace();
}

void MPreference::RemoveFromFile() {
  // Read while the extent is still ours: once free, the next allocation may
  // overwrite it.
  data_.GetData();
  data_.FreeSpace();
  CArxPersist::RemoveFromFile();
}

bool MPreference::ReleaseIfUnused() {
  data_.Forget();
  return CArxPersist::ReleaseIfUnused();
}

void MPreference::CopyFrom(store::CArxPersist& other) {
  CArxPersist::CopyFrom(other);
  if (&other == this || other.GetClassID() != kPreferenceClass) return;
  auto& preference = static_cast<MPreference&>(other);
  data_.CopyFrom(preference.data_);
  value_ = preference.value_;
}

bool MPreference::CanPurge(int32_t* request) {
  int32_t amount = request ? *request : 0;
  data_.PurgeData(amount);
  return CArxPersist::CanPurge(request);
}

bool MPreference::Purge(int32_t* request) {
  int32_t amount = request ? *request : 0;
  data_.PurgeData(amount);
  if (request && amount == 0) *request = 0;
  return CArxPersist::Purge(request);
}

void MPreference::SetText(const shell::UnicodeString& text, bool perCharacter, bool wide) {
  int32_t length = text.Length();
  int32_t unitSize = wide ? 2 : 1;
  auto size = static_cast<size_t>(length + 1) * static_cast<size_t>(unitSize);
  auto* buffer = static_cast<uint8_t*>(store::ArxAlloc(size));
  store::ArxFailIfNull(buffer);
  std::memset(buffer, 0, size);
  if (perCharacter) {
    const char16_t* characters = text.Chars();
    for (int32_t i = 0; i < length; ++i) {
      if (wide) {
        buffer[2 * i] = static_cast<uint8_t>(characters[i] & 0xFF);
        buffer[2 * i + 1] = static_cast<uint8_t>(characters[i] >> 8);
      } else {
        buffer[i] = static_cast<uint8_t>(characters[i] & 0xFF);
      }
    }
  } else {
    // One byte per character in the system code page, so the bytes and
    // their zero fit the buffer.
    const char* bytes = text.SystemText();
    std::memcpy(buffer, bytes, std::min(std::strlen(bytes), size - 1));
  }
  data_.SetData(buffer, static_cast<int32_t>(size));
  SetDirty(store::kArxChanged);
}

shell::UnicodeString MPreference::GetText(bool unicode, bool wide) {
  const uint8_t* data = data_.GetData();
  int32_t size = data_.GetSize();
  if (!data || size <= 0) return shell::UnicodeString();
  if (unicode && wide) {
    int32_t units = UnitsBeforeZero(data, size, 2);
    std::u16string characters(static_cast<size_t>(units), u'\0');
    for (int32_t i = 0; i < units; ++i)
      characters[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    return shell::UnicodeString(characters.c_str(), units);
  }
  // As system-code-page bytes or as a C string: either way up to the first
  // zero byte and never past the data.
  return shell::UnicodeString(reinterpret_cast<const char*>(data), UnitsBeforeZero(data, size, 1));
}

void MPreference::SetValue(int32_t value) {
  value_ = value;
  SetDirty(store::kArxChanged);
}

}  // namespace npoveq::model
