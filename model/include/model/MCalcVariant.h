// The calculation variant of an algorithmic question (class id 44): its
// variables and calculations texts, packed; the values of the variant drawn
// last; and the number of distinct variants its definitions allow. It
// draws new variants, makes its values the process's current table and
// renders question texts with them.
//
// Record, after the persistent header (big-endian): the variables,
// calculations, values and backup blocks (8 bytes each: mark and size),
// then has-values (1), attempts (2), value count (2), variant count (2),
// backup held (1), a value without a role (2) and the two texts' pack
// methods (2 each).
//
// The values block holds one 12-byte entry per variable in definition
// order: index (16-bit), two zero bytes, the value as a single-precision
// real, four zero bytes, little-endian. Entries whose first index reads as
// negative or at least 256 were written in the other byte order. Values of
// more than seven significant digits change when stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "algo/CalculationParser.h"
#include "algo/NumberFormat.h"
#include "base/UnicodeString.h"
#include "model/CArxCountedRef.h"
#include "model/FieldProvider.h"
#include "model/MObject.h"
#include "store/CArxHandle.h"
#include "store/CArxPersist.h"

namespace npoveq::algo {
struct VariantValues;
}

namespace npoveq::model {

class MNode;

inline constexpr int32_t kCalcVariantClass = 44;
/// Bytes of one stored value entry.
inline constexpr int32_t kVariantEntrySize = 12;
/// Draws rejected by conditions before a generation gives up.
inline constexpr int32_t kMaxVariantAttempts = 255;

/// Answers the character of an equation symbol name ("~alpha_l", zero
/// terminated), or 0 when the name is unknown.
using SymbolCharProc = char16_t (*)(const char16_t* name);
/// Installs the name-to-character function that decodes 8-bit definition
/// texts (or none); returns the previous one.
SymbolCharProc SetSymbolCharProc(SymbolCharProc proc);
/// The character of a byte of an 8-bit definition text: itself below 128,
/// else the legacy table's symbol, and "_" for bytes without one.
char16_t LegacyByteChar(uint8_t byte);
/// The text stored in definition bytes: UTF-16 after FE FF (little-endian)
/// or FF FE (big-endian), else 8-bit text; either up to its first zero.
shell::UnicodeString DecodeDefinitionBytes(const uint8_t* bytes, size_t length);
/// Gives every closed symbol group of a Greek name ("\h\o~alpha\h") the
/// lower-case suffix ("\h\o~alpha_l\h"), name by name from the start of
/// the text; the number of groups changed.
int32_t LowerCaseGreekGroups(shell::UnicodeString& text);

class MCalcVariant : public store::CArxPersist,
                     public FieldProvider,
                     public MOwnerObject,
                     public algo::CalculationParser {
 public:
  /// Value count -1, variant count 1, no values.
  MCalcVariant();
  /// Leaves no current variant behind.
  ~MCalcVariant() override;
  static store::CArxPersist* Create() { return new MCalcVariant(); }
  /// The object as a variant; null for anything else.
  static MCalcVariant* From(store::CArxPersist* object);
  /// The variant whose values the current table holds, or null.
  static MCalcVariant* Current();
  /// No variant holds the current table any more.
  static void ForgetCurrent();

  // Stored object.
  int32_t GetClassID() const override { return kCalcVariantClass; }
  int32_t GetFileLength(const store::CArxFormat* format) const override;
  bool Commit(store::CArxStream& stream, bool force, bool relocate, bool children) override;
  /// A values block whose size is the value count in bytes gives the count
  /// in entries.
  void ReadObject(store::CArxStream& stream, int32_t tag) override;
  void WriteObject(store::CArxStream& stream, int32_t tag) override;
  void AddToDatabase(store::ArxStoreSpace* database) override;
  void RemoveFromFile() override;
  bool ReleaseIfUnused() override;
  void SetID(int32_t id) override;
  /// The store's copy (the other's id included), then
  /// CopyDefinitionsFrom.
  void CopyFrom(store::CArxPersist& other) override;
  /// The other's texts, stored values and counts; this variant keeps its
  /// id and place, so the copy may live in another document.
  void CopyDefinitionsFrom(MCalcVariant& other);
  bool CanPurge(int32_t* request) override;
  /// Also clears the current table.
  bool Purge(int32_t* request) override;

  // Model object.
  void AddReference() override { CArxPersist::AddReference(); }
  void RemoveReference() override { CArxPersist::RemoveReference(); }
  CArxCountedRef<MObject> GetOuterObject() override { return CArxCountedRef<MObject>(); }

  // Field provider; the stored object's fields stay reachable too.
  using store::CArxPersist::GetField;
  void Release() override { CArxPersist::RemoveReference(); }
  /// The name rendered with the variant's values.
  shell::UnicodeString* GetField(const shell::UnicodeString& name) override;

  /// Counts the distinct variants: up to 100, or until 100 draws in a row
  /// gave one already seen. The stored variant is kept.
  void CountVariants();
  /// The root node of the owning database's problem set; empty without.
  CArxCountedRef<MNode> GetRootNode();
  /// Has values and holds the current table.
  bool IsCurrent() const;
  /// Draws a new variant (rejecting draws whose conditions fail, up to 255
  /// times) and stores it; true when it has values.
  bool GenerateVariant();
  /// Loads the stored variant into the current table (draws one when none
  /// is stored).
  void MakeCurrent();
  int32_t GetAttempts() const { return attempts_; }
  /// The text rendered with this variant's values; "NaN" without values.
  void RenderText(shell::UnicodeString& output, const shell::UnicodeString& text);
  /// Counts first when not counted yet and values are stored.
  int32_t GetVariantCount();
  /// "50+" above 50, else the count.
  shell::UnicodeString GetVariantCountText();
  const shell::UnicodeString& GetVariablesText();
  const shell::UnicodeString& GetCalculationsText();
  /// The stored entries into the record: count, values and order.
  void ReadStoredValues(algo::VariantValues& record);
  /// One entry per variable of the record, in its order; marks changed.
  void WriteStoredValues(const algo::VariantValues& record);
  /// The same stored entries byte for byte.
  bool SameValues(MCalcVariant& other);
  /// Stores and packs both texts; the stored variant and count go.
  void SetDefinitions(const shell::UnicodeString& variables, const shell::UnicodeString& calculations);

  /// Decodes both definition texts once.
  void DecodeTexts();
  /// The separators of the owning test; ",.10" without one.
  algo::NumberSeparators NumberSeparatorsOf() const;
  /// Makes the variant current; its number of stored entries.
  int32_t GetCurrentVariant();
  /// Sets the stored value of variable `index` from the text; true when it
  /// is one of the variant's variables. Nothing changes with `check`.
  bool SetVariable(int32_t index, const shell::UnicodeString& text, bool check);
  /// Regenerates the current values once from the stored entries (or new
  /// draws without), conditions rejecting nothing.
  bool Regenerate();

  bool HasValues() const { return hasValues_ != 0; }
  int32_t GetValueCount() const { return valueCount_; }
  /// The stored entries' bytes.
  std::vector<uint8_t> StoredEntries();

 private:
  std::vector<store::CArxHandle*> Handles();
  void MarkChanged() { SetDirty(store::kArxChanged); }
  // Clears the information lists (they are never filled).
  void ClearInfo();
  // Empties the values block when its size does not match the count.
  void CheckStoredValues();
  void PackText(const shell::UnicodeString& text, store::CArxHandle& blob, uint16_t& method);
  shell::UnicodeString UnpackText(store::CArxHandle& blob, uint16_t method);

  store::CArxHandle variablesBlob_;
  store::CArxHandle calculationsBlob_;
  store::CArxHandle valuesBlob_;
  store::CArxHandle backupBlob_;
  uint8_t hasValues_ = 0;
  uint16_t attempts_ = 0;
  int16_t valueCount_ = -1;
  int16_t variantCount_ = 1;
  uint8_t backupHeld_ = 0;
  int16_t unused_ = 0;
  uint16_t variablesPack_ = 0;
  uint16_t calculationsPack_ = 0;
  shell::UnicodeString variablesText_;
  shell::UnicodeString calculationsText_;
  bool textsDecoded_ = false;
};

}  // namespace npoveq::model
