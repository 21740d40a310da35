// Calculation variants: the stored record, decoding of the definition
// texts, generation, counting and rendering.
#include "model/MCalcVariant.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "algo/CalcMessages.h"
#include "algo/DeveloperOption.h"
#include "algo/StringEscapeRenderer.h"
#include "algo/VariableTable.h"
#include "equation/EquationEngine.h"
#include "model/MNode.h"
#include "model/MProblemSet.h"
#include "model/PackCodec.h"
#include "model/PreferenceTable.h"
#include "store/ArxFailure.h"
#include "store/CArxDatabase.h"
#include "store/CArxStream.h"

namespace npoveq::model {
namespace {

// The formatter's size warnings follow the title configuration.
[[maybe_unused]] const bool developerOptionInstalled =
    (algo::SetDeveloperOptionProc([] { return static_cast<int>(GetDeveloperOption()); }), true);

MCalcVariant* currentVariant = nullptr;
// The equation engine's symbol table names the characters of old 8-bit
// definition texts; a character beyond 16 bits has no place in them.
char16_t EngineSymbolChar(const char16_t* name) {
  // eqTranslateGreekChar gives a 32-bit result; anything above 0xFFFF becomes 0, which
  // LegacyByteChar treats like an unknown name and shows as an underscore.
  uint32_t character = eqTranslateGreekChar(reinterpret_cast<const uint16_t*>(name));
  return character <= 0xFFFF ? static_cast<char16_t>(character) : 0;
}
// The lookup LegacyByteChar uses for named entries; SetSymbolCharProc swaps it and hands back the
// one it replaced.
SymbolCharProc symbolCharProc = EngineSymbolChar;

// With the developer option at this level a calculation error ends the
// generation at once and the failed variant is kept.
constexpr int32_t kKeepFailedVariantLevel = 11;
// CountVariants stops once it has kept this many distinct value sets.
constexpr int kMaxKeptVariants = 100;
// CountVariants also stops after this many consecutive generations that repeat a set already kept.
constexpr int kMaxDuplicateRun = 100;

// Bytes 128 to 255 of 8-bit definition texts: a symbol name starting with
// "~" (its character comes from the equation engine), or a character, or
// neither ("_").
struct LegacyByte {
  // Set for entries resolved by name at decode time; null otherwise.
  const char16_t* name;
  // A fixed character; zero for named entries and for kNone.
  char16_t character;
};

constexpr LegacyByte kNone{nullptr, 0};

constexpr LegacyByte Named(const char16_t* name) { return {name, 0}; }
constexpr LegacyByte Char(char16_t character) { return {nullptr, character}; }

// Indexed by the byte minus 128, so byte 200 reads entry 72.
constexpr std::array<LegacyByte, 128> kLegacyByteTable = {
    kNone,                   // 128
    kNone,                   // 129
    Char(0x2713),            // 130
    kNone,                   // 131
    kNone,                   // 132
    Named(u"~existent"),     // 133
    Named(u"~absvalue"),     // 134
    Named(u"~universa"),     // 135
    kNone,                   // 136
    kNone,                   // 137
    kNone,                   // 138
    kNone,                   // 139
    Char(0x00C5),            // 140
    kNone,                   // 141
    kNone,                   // 142
    kNone,                   // 143
    kNone,                   // 144
    Char(0x00A9),            // 145
    kNone,                   // 146
    Named(u"~perpndto"),     // 147
    kNone,                   // 148
    kNone,                   // 149
    Char(0x00B1),            // 150
    Named(u"~Pi"),           // 151
    Named(u"~dotmath"),      // 152
    Named(u"~divide"),       // 153
    Named(u"~plusminus"),    // 154
    Named(u"~notequal"),     // 155
    Named(u"~lessoreq"),     // 156
    Named(u"~gretoreq"),     // 157
    Named(u"~dbtiprox"),     // 158
    Named(u"~dotprox"),      // 159
    Named(u"~infinity"),     // 160
    Named(u"~infinity"),     // 161
    Char(0x00B2),            // 162
    Char(0x00B3),            // 163
    Char(0x2074),            // 164
    Named(u"~degree"),       // 165
    Char(0x2076),            // 166
    Char(0x2077),            // 167
    Char(0x2078),            // 168
    Char(0x2079),            // 169
    Char(0x2080),            // 170
    Char(0x2081),            // 171
    Char(0x2082),            // 172
    Char(0x2083),            // 173
    Char(0x2084),            // 174
    Char(0x2085),            // 175
    Char(0x2086),            // 176
    Char(0x2087),            // 177
    Named(u"~nabla"),        // 178
    Named(u"~reflexsub"),    // 179
    Named(u"~supe"),         // 180
    Named(u"~tilde"),        // 181
    Named(u"~angle"),        // 182
    Named(u"~rightang"),     // 183
    Named(u"~triangle"),     // 184
    Named(u"~circle"),       // 185
    Named(u"~square"),       // 186
    Named(u"~rectang"),      // 187
    kNone,                   // 188
    Named(u"~therefor"),     // 189
    Named(u"~arrowrig"),     // 190
    Named(u"~arrowlef"),     // 191
    Named(u"~arrowbot"),     // 192
    Named(u"~arrowdbri"),    // 193
    Named(u"~arrowdble"),    // 194
    Named(u"~arrowup"),      // 195
    Named(u"~arrowdow"),     // 196
    Named(u"~propersub"),    // 197
    Named(u"~notsubse"),     // 198
    Named(u"~nsupe"),        // 199
    Named(u"~noteleme"),     // 200
    Named(u"~union"),        // 201
    Named(u"~intersect"),    // 202
    Named(u"~Gamma"),        // 203
    Named(u"~Delta"),        // 204
    Named(u"~theta_l"),      // 205
    Named(u"~Lambda"),       // 206
    Named(u"~Sigma"),        // 207
    Named(u"~Omega"),        // 208
    Named(u"~alpha_l"),      // 209
    Named(u"~beta_l"),       // 210
    Named(u"~gamma_l"),      // 211
    Named(u"~delta_l"),      // 212
    Named(u"~epsilon_l"),    // 213
    Named(u"~zeta_l"),       // 214
    Named(u"~eta_l"),        // 215
    Named(u"~iota_l"),       // 216
    Named(u"~kappa_l"),      // 217
    Named(u"~lambda_l"),     // 218
    Named(u"~mu_l"),         // 219
    Named(u"~nu_l"),         // 220
    Named(u"~xi_l"),         // 221
    Named(u"~pi_l"),         // 222
    Named(u"~rho_l"),        // 223
    Named(u"~sigma"),        // 224
    Named(u"~tau_l"),        // 225
    Named(u"~Upsilon"),      // 226
    Named(u"~Phi"),          // 227
    Named(u"~chi_l"),        // 228
    Named(u"~Psi"),          // 229
    Named(u"~omega_l"),      // 230
    Named(u"~derivative"),   // 231
    kNone,                   // 232
    Named(u"~emptyset"),     // 233
    Named(u"~parallel"),     // 234
    Named(u"~congruent"),    // 235
    Named(u"~absvalue"),     // 236
    Named(u"~dotmath"),      // 237
    Char(0x21D4),            // 238
    Char(0x21D0),            // 239
    Named(u"~exponential"),  // 240
    Named(u"~equiv"),        // 241
    Named(u"~psi_l"),        // 242
    kNone,                   // 243
    kNone,                   // 244
    Char(0xE008),            // 245
    kNone,                   // 246
    kNone,                   // 247
    Named(u"~cir"),          // 248
    Named(u"~ccir"),         // 249
    Char(0x2194),            // 250
    Char(0x2191),            // 251
    kNone,                   // 252
    Char(0x2921),            // 253
    Named(u"~upsilon_l"),    // 254
    Named(u"~phi_l"),        // 255
};

// The Greek names whose closed symbol groups Regenerate gives the
// lower-case suffix.
constexpr const char* kGreekNames[] = {
    "~alpha",  "~beta",  "~chi", "~delta", "~epsilon", "~eta", "~gamma",    "~iota", "~kappa",
    "~lambda", "~mu",    "~nu",  "~omega", "~omicron", "~phi", "~thetaphi", "~pi",   "~psi",
    "~rho",    "~sigma", "~tau", "~theta", "~upsilon", "~xi",  "~zeta"};

// One stored entry.
struct Entry {
  // The slot in the value record, read as a signed 16-bit number and widened.
  int32_t index;
  float value;
};

// Unswapped reads little-endian: bytes 0x34 0x12 give 0x1234; swapped reads the same bytes as
// 0x3412.
uint16_t Read16(const uint8_t* p, bool swapped) {
  return swapped ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

// Same convention as Read16: swapped means the most significant byte comes first.
uint32_t Read32(const uint8_t* p, bool swapped) {
  if (swapped) return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// Entries of the other byte order show as a first index that is negative
// or at least 256.
bool EntriesSwapped(const uint8_t* data, int32_t count) {
  // Only the first entry is tested, and only as little-endian. Index 5 written big-endian reads as
  // 0x0500, which is 1280 and so at least 256. The whole block is then taken as swapped.
  if (count <= 0) return false;
  auto first = static_cast<int16_t>(Read16(data, /*swapped=*/false));
  return first < 0 || first >= 256;
}

Entry ReadEntry(const uint8_t* data, int32_t k, bool swapped) {
  // The index sits in bytes 0 and 1 and the float's bits in bytes 4 to 7; bytes 2 and 3 are not
  // read.
  const uint8_t* p = data + static_cast<size_t>(k) * kVariantEntrySize;
  uint32_t bits = Read32(p + 4, swapped);
  float value = 0;
  // The float is rebuilt from its bit pattern with memcpy, so no pointer is reinterpreted.
  std::memcpy(&value, &bits, sizeof value);
  return {static_cast<int16_t>(Read16(p, swapped)), value};
}

void WriteEntry(uint8_t* p, int32_t index, float value) {
  // Always written little-endian with the gap bytes zeroed, so blocks written here read back
  // unswapped.
  std::memset(p, 0, kVariantEntrySize);
  auto unsignedIndex = static_cast<uint16_t>(index);
  p[0] = static_cast<uint8_t>(unsignedIndex & 0xFF);
  p[1] = static_cast<uint8_t>(unsignedIndex >> 8);
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Returns a separate copy of the block, so a caller may keep it while the same handle is
// overwritten. A missing or empty block gives an empty vector.
std::vector<uint8_t> HandleBytes(store::CArxHandle& handle) {
  const uint8_t* data = handle.GetData();
  int32_t size = handle.GetSize();
  if (!data || size <= 0) return {};
  return std::vector<uint8_t>(data, data + size);
}

void SetHandleBytes(store::CArxHandle& handle, const std::vector<uint8_t>& bytes) {
  handle.SetBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Messages quiet for a scope.
class QuietMessages {
 public:
  // Saves the quiet state it replaced and restores it on destruction, so nested scopes work, such
  // as MakeCurrent running inside CountVariants.
  explicit QuietMessages(bool quiet = true) : previous_(algo::SetCalcMessagesQuiet(quiet)) {}
  ~QuietMessages() { algo::SetCalcMessagesQuiet(previous_); }
  QuietMessages(const QuietMessages&) = delete;
  QuietMessages& operator=(const QuietMessages&) = delete;

 private:
  bool previous_;
};

// A block outside the file is damage, found before the data is ever read.
void CheckBlock(store::CArxStream& stream, const store::CArxHandle& handle) {
  int32_t mark = handle.GetMark();
  int32_t size = handle.GetSize();
  // A mark of 0 means the block has no place in the file yet and passes. Otherwise the block must
  // fit before the stream's end: with length 1000, mark 900 and size 200, 200 exceeds 100 and the
  // read fails.
  bool sound = mark >= 0 && size >= 0 && (mark == 0 || size <= stream.GetLength() - mark);
  if (!sound) store::ArxFail(-1, "File read failed!");
}

}  // namespace

SymbolCharProc SetSymbolCharProc(SymbolCharProc proc) { return std::exchange(symbolCharProc, proc); }

char16_t LegacyByteChar(uint8_t byte) {
  // Bytes below 128 pass through as the same code unit.
  if (byte < 128) return byte;
  const LegacyByte& entry = kLegacyByteTable[byte - 128];
  if (entry.name) {
    // With no lookup installed every named entry comes out as an underscore.
    char16_t character = symbolCharProc ? symbolCharProc(entry.name) : 0;
    // A name the engine does not know must not end the text.
    return character != 0 ? character : u'_';
  }
  // Entries with neither a name nor a character also give an underscore.
  return entry.character != 0 ? entry.character : u'_';
}

// Turns each closed group "\h\o~alpha\h" into "\h\o~alpha_l\h" and returns the total number of
// replacements. A group that already ends in "_l" no longer matches the pattern, so a second pass
// over the same text returns 0.
int32_t LowerCaseGreekGroups(shell::UnicodeString& text) {
  int32_t replaced = 0;
  for (const char* name : kGreekNames) {
    shell::UnicodeString plain = shell::UnicodeString("\\h\\o") + name + "\\h";
    shell::UnicodeString lower = shell::UnicodeString("\\h\\o") + name + "_l\\h";
    replaced += text.Replace(plain, lower, /*all=*/true);
  }
  return replaced;
}

shell::UnicodeString DecodeDefinitionBytes(const uint8_t* bytes, size_t length) {
  std::u16string text;
  // A leading FE FF, the mark PackText writes, selects little-endian units; FF FE selects
  // big-endian units.
  if (length >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE))) {
    bool bigEndian = bytes[0] == 0xFF;
    // Decoding stops at the first zero unit; a trailing odd byte is dropped.
    for (size_t i = 2; i + 1 < length; i += 2) {
      auto unit = bigEndian ? static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1])
                            : static_cast<char16_t>(bytes[i + 1] << 8 | bytes[i]);
      if (unit == 0) break;
      text.push_back(unit);
    }
  } else {
    // Without a mark, each byte up to the first zero goes through the legacy table.
    for (size_t i = 0; i < length && bytes[i] != 0; ++i) text.push_back(LegacyByteChar(bytes[i]));
  }
  return shell::UnicodeString(text.c_str(), static_cast<int32_t>(text.size()));
}

// ---- Construction.

MCalcVariant::MCalcVariant()
    : variablesBlob_(this), calculationsBlob_(this), valuesBlob_(this), backupBlob_(this) {}

// Clears the shared pointer so it cannot dangle after this object is gone.
MCalcVariant::~MCalcVariant() {
  if (currentVariant == this) currentVariant = nullptr;
}

// Checked downcast by class ID: null for a null object or any other class.
MCalcVariant* MCalcVariant::From(store::CArxPersist* object) {
  if (!object || object->GetClassID() != kCalcVariantClass) return nullptr;
  return static_cast<MCalcVariant*>(object);
}

MCalcVariant* MCalcVariant::Current() { return currentVariant; }

void MCalcVariant::ForgetCurrent() { currentVariant = nullptr; }

// ReadObject, WriteObject and SetID's four-slot lock array all walk the handles in this same
// order.
std::vector<store::CArxHandle*> MCalcVariant::Handles() {
  return {&variablesBlob_, &calculationsBlob_, &valuesBlob_, &backupBlob_};
}

// ---- The record.

int32_t MCalcVariant::GetFileLength(const store::CArxFormat* format) const {
  // The 14 bytes are the scalar fields WriteObject writes after the four handles: two chars and
  // six shorts, 2·1 + 6·2.
  return CArxPersist::GetFileLength(format) + 4 * store::CArxHandle::GetFileLength() + 14;
}

bool MCalcVariant::Commit(store::CArxStream& stream, bool force, bool relocate, bool children) {
  bool moved = false;
  // `moved` sits on the right of `||`, so every handle commits even after one has moved. If any
  // block moved, the record itself is forced to commit so its stored block positions are
  // rewritten.
  for (store::CArxHandle* handle : Handles()) moved = handle->Commit(stream, force, relocate) || moved;
  bool recordMoved = CArxPersist::Commit(stream, force || moved, relocate, children);
  return moved || recordMoved;
}

// The field order must match WriteObject exactly.
void MCalcVariant::ReadObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::ReadObject(stream, tag);
  for (store::CArxHandle* handle : Handles()) {
    handle->Read(stream);
    // Each block is checked right after its handle is read.
    CheckBlock(stream, *handle);
  }
  hasValues_ = static_cast<uint8_t>(stream.ReadChar(store::ArxTag("HASV")));
  attempts_ = static_cast<uint16_t>(stream.ReadShort(store::ArxTag("ATMP")));
  valueCount_ = stream.ReadShort(store::ArxTag("VCNT"));
  variantCount_ = stream.ReadShort(store::ArxTag("NVAR"));
  backupHeld_ = static_cast<uint8_t>(stream.ReadChar(store::ArxTag("BKUP")));
  unused_ = stream.ReadShort(store::ArxTag("RSRV"));
  variablesPack_ = static_cast<uint16_t>(stream.ReadShort(store::ArxTag("VPAK")));
  calculationsPack_ = static_cast<uint16_t>(stream.ReadShort(store::ArxTag("CPAK")));
  // A count equal to the block's size in bytes is taken as a byte count and converted to an entry
  // count.
  if (valueCount_ > 0 && valuesBlob_.GetSize() == valueCount_) valueCount_ /= kVariantEntrySize;
  // The texts are decoded again on next access, from the blocks just read.
  textsDecoded_ = false;
}

void MCalcVariant::WriteObject(store::CArxStream& stream, int32_t tag) {
  CArxPersist::WriteObject(stream, tag);
  for (store::CArxHandle* handle : Handles()) handle->Write(stream);
  stream.WriteChar(static_cast<char>(hasValues_), store::ArxTag("HASV"));
  stream.WriteShort(static_cast<int16_t>(attempts_), store::ArxTag("ATMP"));
  stream.WriteShort(valueCount_, store::ArxTag("VCNT"));
  stream.WriteShort(variantCount_, store::ArxTag("NVAR"));
  stream.WriteChar(static_cast<char>(backupHeld_), store::ArxTag("BKUP"));
  stream.WriteShort(unused_, store::ArxTag("RSRV"));
  stream.WriteShort(static_cast<int16_t>(variablesPack_), store::ArxTag("VPAK"));
  stream.WriteShort(static_cast<int16_t>(calculationsPack_), store::ArxTag("CPAK"));
}

// Each handle gets file space once the record belongs to a database.
void MCalcVariant::AddToDatabase(store::ArxStoreSpace* database) {
  CArxPersist::AddToDatabase(database);
  for (store::CArxHandle* handle : Handles()) handle->AllocateSpace();
}

void MCalcVariant::RemoveFromFile() {
  // Read while the extents are still ours: once free, the next allocation
  // may overwrite them.
  for (store::CArxHandle* handle : Handles()) {
    handle->GetData();
    handle->FreeSpace();
  }
  CArxPersist::RemoveFromFile();
}

bool MCalcVariant::ReleaseIfUnused() {
  // The handles drop their data before the base class decides on release.
  for (store::CArxHandle* handle : Handles()) handle->Forget();
  return CArxPersist::ReleaseIfUnused();
}

void MCalcVariant::SetID(int32_t id) {
  // Records with no file position or no database need no lock handling.
  if (GetMark() == 0 || !GetDatabase()) {
    CArxPersist::SetID(id);
    return;
  }
  std::vector<store::CArxHandle*> handles = Handles();
  std::array<bool, 4> was{};
  // Each handle is locked for the base SetID. Unlock's destructor restores the state SetLocked
  // returned, even if SetID throws.
  for (size_t i = 0; i < handles.size(); ++i) was[i] = handles[i]->SetLocked(true);
  struct Unlock {
    std::vector<store::CArxHandle*>& handles;
    std::array<bool, 4>& was;
    ~Unlock() {
      for (size_t i = 0; i < handles.size(); ++i) handles[i]->SetLocked(was[i]);
    }
  } unlock{handles, was};
  CArxPersist::SetID(id);
}

void MCalcVariant::CopyFrom(store::CArxPersist& other) {
  CArxPersist::CopyFrom(other);
  // Definitions and values are copied only when the other object is also a calculation variant.
  MCalcVariant* variant = From(&other);
  if (variant) CopyDefinitionsFrom(*variant);
}

void MCalcVariant::CopyDefinitionsFrom(MCalcVariant& other) {
  // The texts are copied into locals before being assigned.
  if (&other == this) return;
  shell::UnicodeString variables(other.GetVariablesText());
  shell::UnicodeString calculations(other.GetCalculationsText());
  variablesText_ = variables;
  calculationsText_ = calculations;
  textsDecoded_ = true;
  // The value and backup blocks are copied as raw bytes. The texts are repacked with this
  // variant's own pack method, so the pack fields follow this record rather than the source.
  SetHandleBytes(valuesBlob_, HandleBytes(other.valuesBlob_));
  SetHandleBytes(backupBlob_, HandleBytes(other.backupBlob_));
  hasValues_ = other.hasValues_;
  attempts_ = other.attempts_;
  valueCount_ = other.valueCount_;
  variantCount_ = other.variantCount_;
  backupHeld_ = other.backupHeld_;
  PackText(variablesText_, variablesBlob_, variablesPack_);
  PackText(calculationsText_, calculationsBlob_, calculationsPack_);
  MarkChanged();
}

bool MCalcVariant::CanPurge(int32_t* request) {
  int32_t amount = request ? *request : 0;
  // Handle data is dropped with the requested amount before the base class answers.
  for (store::CArxHandle* handle : Handles()) handle->PurgeData(amount);
  return CArxPersist::CanPurge(request);
}

bool MCalcVariant::Purge(int32_t* request) {
  // The shared table may hold this variant's values, and the pointer is cleared so the next use
  // reloads them.
  algo::CurrentVariableTable().Clear();
  if (currentVariant == this) currentVariant = nullptr;
  int32_t amount = request ? *request : 0;
  for (store::CArxHandle* handle : Handles()) handle->PurgeData(amount);
  // When the amount is zero after the handles' purges, the request is reported as zero.
  if (request && amount == 0) *request = 0;
  return CArxPersist::Purge(request);
}

// ---- Texts.

void MCalcVariant::PackText(const shell::UnicodeString& text, store::CArxHandle& blob, uint16_t& method) {
  int32_t length = text.Length();
  // An empty text stores no block and method 0, which UnpackText decodes as an empty text.
  if (length == 0) {
    blob.SetBytes(nullptr, 0);
    method = 0;
    return;
  }
  // The stored form: the mark, the units and a zero unit, little-endian.
  std::vector<uint8_t> bytes(static_cast<size_t>(length + 2) * 2, 0);
  bytes[0] = 0xFE;
  bytes[1] = 0xFF;
  const char16_t* units = text.Chars();
  for (int32_t i = 0; i < length; ++i) {
    bytes[2 + 2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
    bytes[3 + 2 * i] = static_cast<uint8_t>(units[i] >> 8);
  }
  auto n = static_cast<uint32_t>(bytes.size());
  uint32_t wanted = static_cast<uint32_t>(GetPackMethodOf(this));
  std::vector<uint8_t> packed(PackedSizeBound(n, wanted));
  uint32_t packedLength = 0;
  uint32_t used = 0;
  // PackBlock may use a method other than the one asked for. The method it reports is stored so
  // UnpackText reverses the right one; method 0 means the bytes are stored raw.
  PackBlock(bytes.data(), packed.data(), n, wanted, &packedLength, &used);
  // The buffer is sized by PackedSizeBound and then cut to the length actually produced.
  packed.resize(packedLength);
  SetHandleBytes(blob, packed);
  method = static_cast<uint16_t>(used);
}

shell::UnicodeString MCalcVariant::UnpackText(store::CArxHandle& blob, uint16_t method) {
  const uint8_t* data = blob.GetData();
  int32_t size = blob.GetSize();
  if (!data || size <= 0) return shell::UnicodeString();
  auto length = static_cast<uint32_t>(size);
  // Method 0 blocks are raw text bytes, either marked 16-bit or 8-bit legacy.
  if (method == 0) return DecodeDefinitionBytes(data, length);
  uint32_t original = PackedOriginalSize(data, length, method);
  // A damaged block decodes as no text rather than as a huge allocation.
  if (original == 0 || !IsPlausibleUnpackedSize(length, original)) return shell::UnicodeString();
  std::vector<uint8_t> unpacked(original);
  if (!UnpackBlock(data, length, unpacked.data(), original, method)) return shell::UnicodeString();
  return DecodeDefinitionBytes(unpacked.data(), unpacked.size());
}

void MCalcVariant::DecodeTexts() {
  // Texts are decoded once and then served from the cache until ReadObject resets the flag.
  if (textsDecoded_) return;
  variablesText_ = UnpackText(variablesBlob_, variablesPack_);
  calculationsText_ = UnpackText(calculationsBlob_, calculationsPack_);
  textsDecoded_ = true;
}

const shell::UnicodeString& MCalcVariant::GetVariablesText() {
  DecodeTexts();
  return variablesText_;
}

const shell::UnicodeString& MCalcVariant::GetCalculationsText() {
  DecodeTexts();
  return calculationsText_;
}

void MCalcVariant::SetDefinitions(const shell::UnicodeString& variables,
                                  const shell::UnicodeString& calculations) {
  // New definitions make the shared table stale.
  algo::CurrentVariableTable().Clear();
  // Either may be one of this variant's own texts.
  shell::UnicodeString newVariables(variables);
  shell::UnicodeString newCalculations(calculations);
  variablesText_ = newVariables;
  calculationsText_ = newCalculations;
  textsDecoded_ = true;
  PackText(variablesText_, variablesBlob_, variablesPack_);
  PackText(calculationsText_, calculationsBlob_, calculationsPack_);
  // The stored values, the value count and the variant count belong to the old definitions, so all
  // are dropped.
  variantCount_ = 0;
  hasValues_ = 0;
  valuesBlob_.SetBytes(nullptr, 0);
  valueCount_ = 0;
  MarkChanged();
}

// ---- Stored values.

void MCalcVariant::CheckStoredValues() {
  // The block must be exactly count times kVariantEntrySize bytes, otherwise every stored value is
  // discarded. A negative count acts as 0, so a non-empty block with a negative count is cleared.
  int32_t count = std::max<int32_t>(valueCount_, 0);
  if (valuesBlob_.GetSize() == count * kVariantEntrySize) return;
  valueCount_ = 0;
  hasValues_ = 0;
  valuesBlob_.SetBytes(nullptr, 0);
}

std::vector<uint8_t> MCalcVariant::StoredEntries() {
  CheckStoredValues();
  return HandleBytes(valuesBlob_);
}

void MCalcVariant::ReadStoredValues(algo::VariantValues& record) {
  CheckStoredValues();
  int32_t count = std::max<int32_t>(valueCount_, 0);
  // The record's count is a byte, so it is capped at 255.
  record.count = static_cast<uint8_t>(std::min<int32_t>(count, 255));
  const uint8_t* data = count > 0 ? valuesBlob_.GetData() : nullptr;
  if (!data) return;
  bool swapped = EntriesSwapped(data, count);
  for (int32_t k = 0; k < count; ++k) {
    Entry entry = ReadEntry(data, k, swapped);
    // The record has slots 0 .. 100 only; other entries are skipped.
    if (entry.index < 0 || entry.index >= algo::VariantValues::kSlotCount) continue;
    record.values[entry.index] = entry.value;
    // order[0] is unused; order[1..] lists the slot indices in stored order. Entries at or beyond
    // kSlotCount − 1 keep their value but get no place in order.
    if (k + 1 < algo::VariantValues::kSlotCount) record.order[k + 1] = static_cast<uint8_t>(entry.index);
  }
}

void MCalcVariant::WriteStoredValues(const algo::VariantValues& record) {
  // Capped so that every order[k + 1] read below stays within the record.
  int32_t count = std::min<int32_t>(record.count, algo::VariantValues::kSlotCount - 1);
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * kVariantEntrySize);
  for (int32_t k = 0; k < count; ++k) {
    int32_t index = record.order[k + 1];
    // An index outside the record is written with value 0.
    float value = index < algo::VariantValues::kSlotCount ? record.values[index] : 0.0f;
    WriteEntry(bytes.data() + static_cast<size_t>(k) * kVariantEntrySize, index, value);
  }
  SetHandleBytes(valuesBlob_, bytes);
  valueCount_ = static_cast<int16_t>(count);
  MarkChanged();
}

bool MCalcVariant::SameValues(MCalcVariant& other) {
  std::vector<uint8_t> mine = StoredEntries();
  // A variant that has values but no stored entries counts as equal to any other.
  if (hasValues_ && mine.empty()) return true;
  return valueCount_ == other.valueCount_ && mine == other.StoredEntries();
}

// ---- Generation.

void MCalcVariant::ClearInfo() {
  ClearGeneratedInfo();
  ClearCalculatedInfo();
  ClearConditionInfo();
}

bool MCalcVariant::GenerateVariant() {
  MarkChanged();
  DecodeTexts();
  // The earlier entries serve both to restore them on failure and to detect a generation that
  // merely repeats them.
  std::vector<uint8_t> earlier = StoredEntries();
  bool hadEntries = !earlier.empty();
  int16_t earlierCount = valueCount_;
  uint8_t earlierHasValues = hasValues_;

  algo::VariableTable& table = algo::CurrentVariableTable();
  algo::VariantValues& record = algo::CurrentVariantValues();
  table.Clear();
  currentVariant = this;
  const char16_t* variables = variablesText_.Chars();
  const char16_t* calculations = calculationsText_.Chars();
  int32_t developer = GetDeveloperOption();
  bool failed = false;
  // The outer loop tries again when the result repeats the earlier entries or has an arithmetic
  // error, up to kMaxVariantAttempts times. The inner loop redraws while the trailing expression
  // text evaluates to 1, also up to that limit, unless a structural error appears.
  for (int tries = 0;;) {
    attempts_ = 0;
    // Each attempt starts without the errors of the one before.
    table.errors = 0;
    ClearInfo();
    for (;;) {
      const char16_t* rest = ParseVariableDefinitions(variables, table, &record, /*store=*/true);
      bool rejected = EvaluateExpressionText(rest, table, /*evaluateAll=*/false) == 1;
      if (!rejected) {
        rest = EvaluateDefinitions(calculations, table);
        rejected = EvaluateExpressionText(rest, table, /*evaluateAll=*/false) == 1;
      }
      if (!rejected) break;
      ++attempts_;
      if (attempts_ >= kMaxVariantAttempts || (table.errors & algo::kCalcStructuralError)) break;
    }
    WriteStoredValues(record);
    // A structural error or an exhausted inner loop ends generation with no values.
    if ((table.errors & algo::kCalcStructuralError) || attempts_ >= kMaxVariantAttempts) {
      hasValues_ = 0;
      failed = true;
      break;
    }
    if (table.errors & algo::kCalcArithmeticError) {
      hasValues_ = 0;
      failed = true;
      // An arithmetic error normally triggers another try. At developer level 11 generation stops
      // and, since 639 then skips the restore, the failed values stay.
      if (developer == kKeepFailedVariantLevel) break;
    } else {
      hasValues_ = 1;
      failed = false;
      // With no earlier entries any success ends the loop. Otherwise the loop goes on until the
      // values differ: earlier A, then A again, then B stops at B.
      if (!hadEntries || StoredEntries() != earlier) break;
    }
    if (++tries >= kMaxVariantAttempts) break;
  }
  // Level 11 and above keep the failed values. Below that, earlier entries are restored when there
  // were any.
  if (failed && developer < kKeepFailedVariantLevel && hadEntries) {
    SetHandleBytes(valuesBlob_, earlier);
    valueCount_ = earlierCount;
    hasValues_ = earlierHasValues;
  }
  // A variant without values has no variant count either.
  if (!hasValues_) variantCount_ = 0;
  return hasValues_ != 0;
}

void MCalcVariant::MakeCurrent() {
  if (currentVariant == this) return;
  CheckStoredValues();
  // Nothing stored to replay, so new values are drawn instead.
  if (valueCount_ <= 0) {
    GenerateVariant();
    return;
  }
  DecodeTexts();
  // Replaying stored values runs with messages silenced.
  QuietMessages quiet;
  algo::VariableTable& table = algo::CurrentVariableTable();
  algo::VariantValues& record = algo::CurrentVariantValues();
  table.Clear();
  // The record is emptied and refilled from the stored entries. Parsing with store false then
  // works from that record.
  record.Clear();
  ReadStoredValues(record);
  ClearInfo();
  const char16_t* rest = ParseVariableDefinitions(variablesText_.Chars(), table, &record, /*store=*/false);
  // As in GenerateVariant, the calculations are evaluated only when the variables' trailing text
  // did not evaluate to 1.
  if (EvaluateExpressionText(rest, table, /*evaluateAll=*/false) != 1) {
    rest = EvaluateDefinitions(calculationsText_.Chars(), table);
    EvaluateExpressionText(rest, table, /*evaluateAll=*/false);
  }
  currentVariant = this;
}

int32_t MCalcVariant::GetCurrentVariant() {
  MakeCurrent();
  return valueCount_;
}

bool MCalcVariant::Regenerate() {
  DecodeTexts();
  algo::VariableTable& table = algo::CurrentVariableTable();
  algo::VariantValues& record = algo::CurrentVariantValues();
  table.Clear();
  CheckStoredValues();
  // When values are stored they are replayed quietly. Otherwise new ones are drawn with messages
  // shown, since parsing then runs with store true.
  bool restore = valueCount_ > 0;
  if (restore) {
    ReadStoredValues(record);
  } else {
    record.Clear();
  }
  shell::UnicodeString variables(variablesText_);
  // The record is loaded before SetDefinitions empties the value block, so parsing below still
  // sees the earlier values.
  if (LowerCaseGreekGroups(variables) > 0) {
    shell::UnicodeString calculations(calculationsText_);
    SetDefinitions(variables, calculations);
  }
  QuietMessages quiet(restore);
  ClearInfo();
  const char16_t* rest = ParseVariableDefinitions(variablesText_.Chars(), table, &record, !restore);
  // Unlike GenerateVariant and MakeCurrent, evaluateAll is true here, and the calculations always
  // run.
  EvaluateExpressionText(rest, table, /*evaluateAll=*/true);
  rest = EvaluateDefinitions(calculationsText_.Chars(), table);
  EvaluateExpressionText(rest, table, /*evaluateAll=*/true);
  currentVariant = this;
  return true;
}

void MCalcVariant::CountVariants() {
  QuietMessages quiet;
  // A backup already held is kept rather than overwritten. backupHeld_ is part of the stored
  // record.
  if (!backupHeld_) {
    SetHandleBytes(backupBlob_, StoredEntries());
    backupHeld_ = 1;
  }
  int16_t storedCount = valueCount_;
  uint8_t storedHasValues = hasValues_;
  std::vector<std::vector<uint8_t>> kept;
  int duplicates = 0;
  // Each GenerateVariant call tries to differ from the values just before it. A set can still
  // repeat one kept earlier, and such repeats count as duplicates.
  while (static_cast<int>(kept.size()) < kMaxKeptVariants && duplicates < kMaxDuplicateRun) {
    if (!GenerateVariant()) break;
    std::vector<uint8_t> entries = StoredEntries();
    if (std::find(kept.begin(), kept.end(), entries) != kept.end()) {
      ++duplicates;
    } else {
      kept.push_back(std::move(entries));
      duplicates = 0;
    }
  }
  // At least 1: if the first generation fails, nothing is kept and the count is still 1.
  variantCount_ = static_cast<int16_t>(std::max<size_t>(kept.size(), 1));
  // The values from before counting come back. Clearing the pointer makes MakeCurrent replay them
  // into the shared table.
  SetHandleBytes(valuesBlob_, HandleBytes(backupBlob_));
  valueCount_ = storedCount;
  hasValues_ = storedHasValues;
  CheckStoredValues();
  backupBlob_.SetBytes(nullptr, 0);
  backupHeld_ = 0;
  currentVariant = nullptr;
  MakeCurrent();
  MarkChanged();
}

int32_t MCalcVariant::GetVariantCount() {
  // Zero with values means not yet counted. SetDefinitions and failed generations reset the count
  // to zero, so counting reruns after them.
  if (variantCount_ == 0 && hasValues_) CountVariants();
  return variantCount_;
}

shell::UnicodeString MCalcVariant::GetVariantCountText() {
  int32_t count = GetVariantCount();
  // Counts from 51 up to the limit of 100 all show as "50+".
  if (count > 50) return shell::UnicodeString("50+");
  return shell::UnicodeString(static_cast<int>(count));
}

// True only for the variant loaded in the shared table that also has values.
bool MCalcVariant::IsCurrent() const { return hasValues_ && currentVariant == this; }

// ---- Rendering and values.

void MCalcVariant::RenderText(shell::UnicodeString& output, const shell::UnicodeString& text) {
  if (currentVariant != this) MakeCurrent();
  // With no stored values there is nothing to substitute, so the output is "NaN".
  if (valueCount_ <= 0) {
    output = shell::UnicodeString("NaN");
    return;
  }
  // The text may be the output itself.
  shell::UnicodeString source(text);
  std::u16string rendered =
      algo::RenderEscapeText(source.Chars(), algo::CurrentVariableTable(), NumberSeparatorsOf());
  output = shell::UnicodeString(rendered.c_str(), static_cast<int32_t>(rendered.size()));
}

shell::UnicodeString* MCalcVariant::GetField(const shell::UnicodeString& name) {
  // Returns a new heap string that the caller owns.
  auto* field = new shell::UnicodeString();
  RenderText(*field, name);
  return field;
}

algo::NumberSeparators MCalcVariant::NumberSeparatorsOf() const {
  auto* database = dynamic_cast<store::CArxDatabase*>(GetDatabase());
  // Without a database or problem set the default separators apply.
  if (!database || GetProblemSetOf(database).IsNull()) {
    return algo::NumberSeparators::FromText(algo::kDefaultSeparatorText);
  }
  shell::UnicodeString texts = GetNumberFormatTexts();
  return algo::NumberSeparators::FromText(std::u16string_view(texts.Chars(), texts.Length()));
}

CArxCountedRef<MNode> MCalcVariant::GetRootNode() {
  auto* database = dynamic_cast<store::CArxDatabase*>(GetDatabase());
  CArxCountedRef<MProblemSet> problemSet = GetProblemSetOf(database);
  // An empty reference when no problem set is found.
  if (problemSet.IsNull()) return CArxCountedRef<MNode>();
  return problemSet->GetRootNode();
}

bool MCalcVariant::SetVariable(int32_t index, const shell::UnicodeString& text, bool check) {
  // The table is cleared and the record reloaded from the stored entries.
  algo::CurrentVariableTable().Clear();
  algo::VariantValues& record = algo::CurrentVariantValues();
  ReadStoredValues(record);
  // With check set, nothing changes and the result is false.
  if (check) return false;
  double value = 0;
  text.ToDouble(&value);
  for (int32_t k = 1; k <= record.count && k < algo::VariantValues::kSlotCount; ++k) {
    // The value is stored only when the index appears among order[1..count]. Writing it then drops
    // the current state so the next use replays the new value.
    if (record.order[k] != index || index < 0 || index >= algo::VariantValues::kSlotCount) continue;
    record.values[index] = static_cast<float>(value);
    WriteStoredValues(record);
    if (currentVariant == this) currentVariant = nullptr;
    return true;
  }
  // An index not in the order leaves the values as they were, but they are written back in
  // normalized form.
  WriteStoredValues(record);
  return false;
}

}  // namespace npoveq::model
