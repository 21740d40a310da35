// The typed stream through which every stored record is read and written.
//
// The base class holds the position (the mark of the next byte), the logical
// length and the read and write formats, and gives default typed reads and
// writes in the machine's own byte order over the pure ReadBytes and
// WriteBytes. The buffered stream replaces them with the store's big-endian
// encodings. Every typed operation takes a trailing four-character tag that
// names the value for a tagged stream; store streams ignore it.
#pragma once

#include <cstdint>
#include <memory>

#include "store/ArxSelectRecord.h"

namespace npoveq::store {

class ArxStoredObject;
class ArxStoreSpace;
class CArxDatabase;
class CArxFormat;

/// A four-character code as the store writes it: "NPfl" is 0x4E50666C.
consteval int32_t ArxTag(const char (&code)[5]) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(code[3])));
}

inline constexpr int32_t kArxTagNull = ArxTag("null");
inline constexpr int32_t kArxTagList = ArxTag("list");

class CArxStream {
 public:
  CArxStream() = default;
  CArxStream(const CArxStream&) = delete;
  CArxStream& operator=(const CArxStream&) = delete;

  // State.
  virtual ~CArxStream() = default;
  virtual void Close() {}
  virtual void Flush() {}
  virtual int32_t GetUserValue() { return 0; }
  virtual int32_t GetLength() { return length_; }
  virtual int32_t GetMark() { return position_; }
  virtual int32_t GetKind() = 0;
  virtual int32_t GetFileTypeCode() { return 0; }
  virtual bool IsDatabaseStream() { return false; }
  virtual bool IsOpen() { return true; }
  virtual bool IsTagged() { return false; }
  virtual void SetUserValue(int32_t value) {}
  /// Sets the logical length; a file stream also extends its file when asked.
  virtual void SetLength(int32_t length, bool resizeFile = false) { length_ = length; }
  virtual void SetMark(int32_t mark) { position_ = mark; }
  virtual void SetFileTypeCode(int32_t code) {}
  virtual CArxDatabase* GetDatabase() = 0;
  /// The database as the objects it reads see it, or null.
  virtual ArxStoreSpace* GetStoreSpace() { return nullptr; }

  // Lists and select records.
  virtual void EndListAlias(int32_t tag = kArxTagNull) {}
  virtual void EndList(int32_t tag = kArxTagNull) {}
  virtual void ResetList(int32_t tag = kArxTagNull) {}
  virtual int16_t GetListCount() { return 0; }
  virtual bool HasListElements() { return false; }
  virtual int32_t PassValue(int32_t value) { return value; }
  virtual int32_t GetListTag() { return kArxTagNull; }
  virtual int32_t PeekLong(int32_t tag = kArxTagNull) { return 0; }
  virtual bool NextListElement(int32_t tag = kArxTagNull) { return false; }
  virtual void WriteSelectHeader(int32_t typeCode, const ArxSelectRecord& select, int32_t listTag) {}
  virtual void BeginList(int32_t tag = kArxTagNull) {}
  virtual void WriteCompoundHeader(int32_t tag) {}

  // Reads; each advances the position by the bytes read. A short read fails
  // with -1 "File read failed!".
  virtual void ReadFlagBytes(uint8_t* bytes, int32_t count, int32_t tag = kArxTagNull);
  /// A new block (std::malloc; the caller frees it) of *size bytes from the
  /// mark; mark 0 or size 0 gives null and size 0.
  virtual uint8_t* ReadBlock(int32_t mark, int32_t* size, int32_t tag = kArxTagNull);
  virtual bool ReadBoolean(int32_t tag = kArxTagNull);
  virtual char ReadChar(int32_t tag = kArxTagNull);
  virtual void ReadBytes(void* buffer, int32_t count, int32_t tag = kArxTagNull) = 0;
  virtual double ReadDouble(int32_t tag = kArxTagNull);
  virtual int32_t ReadNativeShort(int32_t tag = kArxTagNull);
  virtual float ReadFloat(int32_t tag = kArxTagNull);
  /// A select made by the registered factory; null from the base.
  virtual std::unique_ptr<ArxSelectRecord> ReadSelect(int32_t listTag = kArxTagList) { return nullptr; }
  virtual int32_t ReadLong(int32_t tag = kArxTagNull);
  virtual double ReadExtended(int32_t tag = kArxTagNull);
  /// A length-prefixed string; at most size - 1 characters kept and a 0
  /// added. The rest of a longer string is skipped.
  virtual void ReadString(char* buffer, int32_t size, int32_t tag = kArxTagNull);
  virtual void BeginObjectRead(ArxStoredObject& object) {}
  virtual void EndObjectRead(ArxStoredObject& object) {}
  virtual int16_t ReadShort(int32_t tag = kArxTagNull);
  virtual void ReadChars(char* buffer, int32_t count, int32_t tag = kArxTagNull);
  virtual uint32_t ReadUnsignedLong(int32_t tag = kArxTagNull);
  virtual uint16_t ReadUnsignedShort(int32_t tag = kArxTagNull);

  // Writes; each advances the position by the bytes written.
  virtual void WriteFlagBytes(const uint8_t* bytes, int32_t count, int32_t tag = kArxTagNull);
  /// Writes size bytes at the mark and returns to the position; nothing for
  /// a null block.
  virtual void WriteBlock(const uint8_t* block, int32_t mark, int32_t size, int32_t tag = kArxTagNull);
  virtual void WriteBoolean(bool value, int32_t tag = kArxTagNull);
  virtual void WriteChar(char value, int32_t tag = kArxTagNull);
  virtual void WriteBytes(const void* buffer, int32_t count, int32_t tag = kArxTagNull) = 0;
  virtual void WriteDouble(const double* value, int32_t tag = kArxTagNull);
  virtual void WriteNativeShort(int32_t value, int32_t tag = kArxTagNull);
  virtual void WriteFloat(const float* value, int32_t tag = kArxTagNull);
  virtual void WriteLong(int32_t value, int32_t tag = kArxTagNull);
  virtual void WriteExtended(const double* value, int32_t tag = kArxTagNull);
  /// A length byte min(string length, size - 1, 255), then those characters.
  virtual void WriteString(const char* string, int32_t size, int32_t tag = kArxTagNull);
  virtual void BeginObjectWrite(ArxStoredObject& object);
  virtual void WriteSelectPair(ArxSelectRecord* first, ArxSelectRecord* second, int32_t tag = kArxTagNull) {}
  virtual void WriteShort(int16_t value, int32_t tag = kArxTagNull);
  virtual void WriteChars(const char* buffer, int32_t count, int32_t tag = kArxTagNull);
  virtual void WriteUnsignedLong(uint32_t value, int32_t tag = kArxTagNull);
  virtual void WriteUnsignedShort(uint16_t value, int32_t tag = kArxTagNull);

  const CArxFormat* GetReadFormat() const { return readFormat_; }
  const CArxFormat* GetWriteFormat() const { return writeFormat_; }
  void SetReadFormat(const CArxFormat* format) { readFormat_ = format; }
  void SetWriteFormat(const CArxFormat* format) { writeFormat_ = format; }

 protected:
  int32_t position_ = 0;
  int32_t length_ = 0;
  const CArxFormat* readFormat_ = nullptr;
  const CArxFormat* writeFormat_ = nullptr;
};

}  // namespace npoveq::store
