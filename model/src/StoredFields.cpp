// Persistent operations over the owned texts of stored model objects.
#include "StoredFields.h"

namespace npoveq::model::fields {

void ReadText(shell::UnicodeString& text, store::CArxStream& stream) {
  // Drops what is held so the read leaves nothing from before beside the new text.
  text.FreeConversions();
  text.FreeData();
  text.Read(stream);
}

bool CommitTexts(Texts texts, store::CArxStream& stream, bool force, bool relocate) {
  bool moved = false;
  // The call comes before `|| moved` so every text commits even after one has moved.
  for (shell::UnicodeString* text : texts) moved = text->Commit(stream, force, relocate) || moved;
  return moved;
}

void AllocateTextSpace(Texts texts) {
  for (shell::UnicodeString* text : texts) text->AllocateSpace();
}

void ReleaseTextSpace(Texts texts) {
  for (shell::UnicodeString* text : texts) text->ReleaseFileSpace();
}

void ForgetTexts(Texts texts) {
  for (shell::UnicodeString* text : texts) {
    text->FreeConversions();
    text->Forget();
  }
}

void PurgeTexts(Texts texts, int32_t& amount) {
  for (shell::UnicodeString* text : texts) text->PurgeData(amount);
}

void CanPurgeTexts(Texts texts, const int32_t* request) {
  // Only this local copy is worked down, so the caller's request stays as it was.
  int32_t amount = request ? *request : 0;
  PurgeTexts(texts, amount);
}

void PurgeTexts(Texts texts, int32_t* request) {
  int32_t amount = request ? *request : 0;
  PurgeTexts(texts, amount);
  // The request is written only once met, and then to 0.
  if (request && amount == 0) *request = 0;
}

shell::UnicodeString WithoutLineFeeds(const shell::UnicodeString& text) {
  shell::UnicodeString copy(text);
  // Each "\n" is removed; carriage returns stay.
  copy.Replace(shell::UnicodeString("\n"), shell::UnicodeString(), /*all=*/true);
  return copy;
}

}  // namespace npoveq::model::fields
