// Fuzz target: outside bytes as a calculation variant's stored values and
// definition texts, read from a test file as the test window reads a
// download, then decoded, restored and rendered. Input: value count (2
// bytes, big-endian), has-values (1), pack methods (1: variables in the low
// two bits, calculations in the next two), the lengths of the values and
// the variables blocks (2 bytes each), then the three blocks, the
// calculations taking the rest. Any damage must end in a store failure or
// an empty text, never a crash, a hang or an over-read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "algo/VariableTable.h"
#include "model/MCalcVariant.h"
#include "model/MDocumentDatabase.h"
#include "model/MDocumentFile.h"
#include "model/MEnvironment.h"
#include "model/PackCodec.h"
#include "model/tests/support/ModelRecords.h"
#include "store/ArxFailure.h"
#include "store/testing/MemoryStore.h"

using namespace npoveq;
using model::testing::Handle;
using model::testing::RecordBytes;

namespace {

constexpr size_t kHeader = 8;

Handle Place(model::testing::ModelStoreWriter& writer, const uint8_t* bytes, size_t length) {
  if (length == 0) return Handle{};
  RecordBytes block;
  for (size_t i = 0; i < length; ++i) block.Byte(bytes[i]);
  return Handle{writer.PlaceRecord(block), static_cast<int32_t>(length)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static model::MEnvironment* environment = new model::MEnvironment();
  (void)environment;
  model::SetPackErrorProc([](const char*) {});
  if (size < kHeader || size > (1u << 16)) return 0;
  size_t valuesLength = static_cast<size_t>(data[4] << 8 | data[5]);
  size_t variablesLength = static_cast<size_t>(data[6] << 8 | data[7]);
  const uint8_t* rest = data + kHeader;
  size_t left = size - kHeader;
  valuesLength = valuesLength < left ? valuesLength : left;
  left -= valuesLength;
  variablesLength = variablesLength < left ? variablesLength : left;
  left -= variablesLength;

  model::testing::ModelStoreWriter writer(model::kCurrentFormatID);
  RecordBytes record;
  record.Persist(0, 0, 1);
  model::testing::AppendHandle(record, Place(writer, rest + valuesLength, variablesLength));
  model::testing::AppendHandle(record, Place(writer, rest + valuesLength + variablesLength, left));
  model::testing::AppendHandle(record, Place(writer, rest, valuesLength));
  model::testing::AppendHandle(record, Handle{});
  record.Byte(data[2]).Short(0).Short(data[0] << 8 | data[1]).Short(1).Byte(0).Short(0);
  record.Short(data[3] & 3).Short((data[3] >> 2) & 3);
  writer.Add(model::kCalcVariantClass, 5, record);

  store::testing::MemoryFile file;
  file.bytes = writer.Finish();
  model::CArxCountedRef<model::MTestDocumentFile> document(new model::MTestDocumentFile(shell::PathString()));
  if (!document->GetDatabase()->SetStreamParameter(&file)) return 0;
  if (!document->Open(false)) return 0;
  (void)store::ArxCatch([&] {
    store::CArxPersist* found = document->GetDatabase()->FindObjectByID(5, model::kCalcVariantClass);
    model::CArxCountedRef<model::MCalcVariant> variant(model::MCalcVariant::From(found));
    if (found) found->RemoveReference();
    if (variant.IsNull()) return;
    model::MCalcVariant::ForgetCurrent();
    algo::VariantValues record;
    variant->ReadStoredValues(record);
    shell::UnicodeString output;
    variant->RenderText(output, variant->GetCalculationsText());
    variant->RenderText(output, variant->GetVariablesText());
    (void)variant->SameValues(*variant);
    (void)variant->StoredEntries();
  });
  document->Close();
  return 0;
}
