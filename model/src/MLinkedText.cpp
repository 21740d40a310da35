// Linked and wrapped texts, and the hyperlink callback of linked texts.
#include "model/MLinkedText.h"

#include "richtext/objects/LorimHyperlinks.h"
#include "richtext/windows/LorimControl.h"

namespace npoveq::model {
namespace {

// A click (verb 0) counts only in documents whose links answer single
// clicks.
constexpr uint32_t kClickFollowsLinks = 0x8;

}  // namespace

MLinkedText::MLinkedText(const CArxCountedRef<MFormattedText>& source)
    : source_(source), sourceLock_(source) {
  if (source_.IsSet() && sourceLock_.GetDocument()) {
    AdoptDocument(sourceLock_.GetDocument());
    sharesSource_ = true;
    MarkTextChanged(source_);
    lmSetHyperlinkCallback(GetDocument(), ovSourceCallback, nullptr);
  }
  RemoveFromActiveList();
}

MLinkedText::~MLinkedText() {
  // Only the source's document is left alone; one this text opened for
  // itself goes with it.
  if (sharesSource_) ForgetDocument();
}

void MLinkedText::Import(const void* data, int32_t byteLength, int16_t kind) {
  MFormattedText::Import(data, byteLength, kind);
  if (const lm_ref document = GetDocument()) lmSetHyperlinkCallback(document, ovSourceCallback, nullptr);
}

MWrappedText::MWrappedText(lm_ref document) {
  AdoptDocument(document);
  RemoveFromActiveList();
}

MWrappedText::~MWrappedText() { ForgetDocument(); }

}  // namespace npoveq::model

extern "C" int32_t ovSourceCallback(lorim_rec* doc, lm_hyperlink* link, int16_t verb, int16_t value,
                                    int32_t position, const uint16_t* text) {
  if (!doc || !link) return 0;
  const lm_ref self = doc->self;
  const bool follows =
      verb == LM_LINK_CLICK_WORD ||
      (verb == LM_LINK_CLICK && (lmGetAttributes(self) & npoveq::model::kClickFollowsLinks) != 0);
  if (!follows) return 0;
  SendDirectMessage(self, LM_ASKOWNER, static_cast<WPARAM>(static_cast<uint16_t>(link->id)), 0);
  return 0;
}
