// Format descriptors: what one store format version puts in a record.
//
// A descriptor names a file type and a format version, says whether object
// records carry the version long, which of the three optional part-list
// fields are present, and how many class entries a class node and how many
// index slots a class entry reserve. Readers and writers take every count
// and switch from the stream's descriptor, never from the version number
// alone.
#pragma once

#include <cstdint>

namespace npoveq::store {

/// File type of new stores.
inline constexpr int32_t kArxDefaultFileType = 0x4F56000B;

/// The format versions the store knows.
inline constexpr int32_t kArxVersion512 = 512;
inline constexpr int32_t kArxVersion768 = 768;
inline constexpr int32_t kArxVersion769 = 769;
inline constexpr int32_t kArxVersion1024 = 1024;

/// Answers of IsSame and Compare.
inline constexpr int16_t kArxFormatSame = 2;
inline constexpr int16_t kArxFormatDiffers = 0;
inline constexpr int16_t kArxFormatNewer = 1;
inline constexpr int16_t kArxFormatOlder = 6;

class CArxFormat {
 public:
  CArxFormat(int32_t fileType, int32_t version, uint8_t versionLong, uint8_t switchA, uint8_t switchB,
             uint8_t switchC, int32_t entriesPerNode, int32_t indexSlots);
  virtual ~CArxFormat() = default;

  /// kArxFormatSame when version and file type are both equal, else
  /// kArxFormatDiffers.
  virtual int16_t IsSame(const CArxFormat& other) const;
  /// kArxFormatOlder when the other's version or file type is lower (as
  /// unsigned values, tested first), else kArxFormatSame when both are equal,
  /// else kArxFormatNewer.
  virtual int16_t Compare(const CArxFormat& other) const;

  int32_t GetFileType() const { return fileType_; }
  /// The application's environment retypes a descriptor it hands out again.
  void SetFileType(int32_t fileType) { fileType_ = fileType; }
  int32_t GetVersion() const { return version_; }
  /// Whether object records carry the version long.
  bool HasVersionLong() const { return versionLong_ != 0; }
  /// The three part-list switches (0, 1, 2 for A, B, C).
  bool GetPartListSwitch(int which) const;
  /// Class entries per class node (16).
  int32_t GetEntriesPerNode() const { return entriesPerNode_; }
  /// Index slots per class entry (4, 6 or 16).
  int32_t GetIndexSlots() const { return indexSlots_; }

 private:
  int32_t fileType_;
  int32_t version_;
  uint8_t switchA_;
  uint8_t switchB_;
  uint8_t switchC_;
  uint8_t versionLong_;
  int32_t entriesPerNode_;
  int32_t indexSlots_;
};

}  // namespace npoveq::store
