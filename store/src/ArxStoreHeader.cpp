// Reading, opening and writing the store file header.
#include "ArxStoreHeader.h"

#include "ArxFileLayout.h"
#include "store/ArxFailure.h"
#include "store/CArxEnvironment.h"
#include "store/CArxStream.h"

namespace npoveq::store {
namespace {

constexpr int32_t kRegistryClasses = CArxMetaClass::kSlotCount - 1;

bool IsKnownVersion(int32_t version) {
  return version == kArxVersion512 || version == kArxVersion768 || version == kArxVersion769 ||
         version == kArxVersion1024;
}

}  // namespace

// Treats any stored value whose upper 16 bits equal kArxVersion769 as kArxVersion769, whatever the
// lower half holds; every other value is returned unchanged.
int32_t ArxHeaderVersion(int32_t stored) {
  if ((static_cast<uint32_t>(stored) >> 16) == static_cast<uint32_t>(kArxVersion769)) return kArxVersion769;
  return stored;
}

ArxStoreHeader ArxReadStoreHeader(CArxStream& stream) {
  // A stream of exactly 256 bytes is refused too: it has room for the header but for no record
  // after it.
  if (stream.GetLength() <= kArxHeaderSize) ArxFail(kArxNoHeader);
  stream.SetMark(0);
  ArxStoreHeader header;
  header.fileType = stream.ReadLong(ArxTag("type"));
  header.freeListRoot = stream.ReadLong(ArxTag("free"));
  header.classListRoot = stream.ReadLong(ArxTag("clas"));
  header.classCount = stream.ReadLong(ArxTag("ncls"));
  header.nextID = stream.ReadLong(ArxTag("next"));
  // The version is checked before the marks and counts, because an unknown version fails with
  // kArxNoHeader rather than as damage.
  header.version = ArxHeaderVersion(stream.ReadLong(ArxTag("vers")));
  // A version the store does not know is refused outright: no record of the
  // file could be laid out.
  if (!IsKnownVersion(header.version)) ArxFail(kArxNoHeader);
  ArxCheckMark(stream, header.freeListRoot);
  ArxCheckMark(stream, header.classListRoot);
  // The class count must fit in the registry, from 0 to one less than its slot count.
  ArxCheckRead(header.classCount >= 0 && header.classCount <= kRegistryClasses);
  ArxCheckRead(header.nextID >= 1);
  return header;
}

ArxStoreHeader ArxOpenStoreHeader(CArxStream& stream, bool create, CArxEnvironment& environment,
                                  int32_t newVersion) {
  ArxStoreHeader header;
  // Uses the same length threshold as ArxReadStoreHeader, so a short file is either created or
  // refused with kArxNoHeader.
  if (stream.GetLength() > kArxHeaderSize) {
    header = ArxReadStoreHeader(stream);
  } else {
    if (!create) ArxFail(kArxNoHeader);
    header.fileType = environment.GetFileType(nullptr);
    header.version = newVersion;
  }
  const CArxFormat* format = environment.GetFormat(&stream, false, header.version, header.fileType);
  if (!format) ArxFail(kArxNoHeader);
  // A format the stream already has is kept; only the missing read or write format is filled in.
  if (!stream.GetReadFormat()) stream.SetReadFormat(format);
  if (!stream.GetWriteFormat()) stream.SetWriteFormat(format);
  return header;
}

void ArxWriteStoreHeader(CArxStream& stream, const ArxStoreHeader& header, const CArxFormat& format) {
  // Padding happens only for a file shorter than the header, such as a new one.
  bool layOut = stream.GetLength() < kArxHeaderSize;
  stream.SetMark(0);
  stream.WriteLong(format.GetFileType(), ArxTag("type"));
  stream.WriteLong(header.freeListRoot, ArxTag("free"));
  stream.WriteLong(header.classListRoot, ArxTag("clas"));
  stream.WriteLong(header.classCount, ArxTag("ncls"));
  stream.WriteLong(header.nextID, ArxTag("next"));
  // The stored type and version come from the format, not from the header's fields.
  stream.WriteLong(format.GetVersion(), ArxTag("vers"));
  if (!layOut) return;
  static constexpr uint8_t kZeros[kArxHeaderSize - 4 * kArxHeaderLongs] = {};
  stream.WriteBytes(kZeros, sizeof kZeros);
  // Makes the file at least 256 bytes long even when the writes ended short of that.
  if (stream.GetLength() < kArxHeaderSize) stream.SetLength(kArxHeaderSize, /*resizeFile=*/true);
}

}  // namespace npoveq::store
