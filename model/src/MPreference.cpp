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

int32_t MPreference::GetFileLength(const store::CArxFormat* format) const {
  return CArxBlob::GetFileLength(format) + 4;
}

void MPreference::ReadObject(store::CArxStream& stream, int32_t tag) {
  CArxBlob::ReadObject(stream, tag);
  value_ = stream.ReadLong(store::ArxTag("valu"));
}

void MPreference::WriteObject(store::CArxStream& stream, int32_t tag) {
  CArxBlob::WriteObject(stream, tag);
  stream.WriteLong(value_, store::ArxTag("valu"));
}

void MPreference::CopyFrom(store::CArxPersist& other) {
  CArxBlob::CopyFrom(other);
  if (&other == this || other.GetClassID() != kPreferenceClass) return;
  auto& preference = static_cast<MPreference&>(other);
  GetHandle().CopyFrom(preference.GetHandle());
  value_ = preference.value_;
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
  GetHandle().SetData(buffer, static_cast<int32_t>(size));
  SetDirty(store::kArxChanged);
}

shell::UnicodeString MPreference::GetText(bool unicode, bool wide) {
  const uint8_t* data = GetHandle().GetData();
  int32_t size = GetHandle().GetSize();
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
