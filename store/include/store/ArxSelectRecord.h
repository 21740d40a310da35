// What a store stream needs of a select (a query term) to write and read its
// record. The select classes implement it and register a factory by type code.
#pragma once

#include <cstdint>
#include <memory>

namespace npoveq::store {

class CArxStream;

class ArxSelectRecord {
 public:
  virtual ~ArxSelectRecord() = default;
  /// The four-character type code ("long", "OR  ", ...).
  virtual int32_t GetSelectTypeCode() const = 0;
  virtual int32_t GetSelectMode() const = 0;
  virtual int32_t GetSelectTag() const = 0;
  virtual bool IsSelectMatchAll() const = 0;
  /// Writes the whole select record (header included).
  virtual void WriteSelect(CArxStream& stream, int32_t tag) = 0;
  /// Reads the rest of the record after the stream read the type code, mode
  /// and tag and began its list.
  virtual void ReadSelect(CArxStream& stream, int32_t tag, int32_t mode, int32_t listTag) = 0;
};

/// Makes an empty select of a type code; null for an unknown code.
using ArxSelectFactory = std::unique_ptr<ArxSelectRecord> (*)(int32_t typeCode);
ArxSelectFactory ArxSetSelectFactory(ArxSelectFactory factory);
ArxSelectFactory ArxGetSelectFactory();

}  // namespace npoveq::store
