// Formatted texts over engine documents that are not stored texts of a
// test: MLinkedText shows a document whose hyperlinks are live (a document
// of the second kind, or the document of an existing text, shared), and
// MWrappedText lends the text operations to a document someone else owns
// (an import filter's, an exporter's, the answer field's). Neither takes
// part in purging: both leave the active list when they are made.
//
// ovSourceCallback is the source-hyperlink callback of linked texts: a
// click on a link becomes control message 5152 to the document, which the
// control hands to its owner with the link's ID; the owner decides what
// the link does.
#pragma once

#include <cstdint>

#include "model/MFormattedText.h"
#include "richtext/core/LorimHyperlink.h"

namespace npoveq::model {

class MLinkedText : public MFormattedText {
 public:
  /// Over a source whose document can be locked: the same document,
  /// shared (never copied), with the source locked and marked changed
  /// meanwhile; state 1. Without one, an empty text whose first operation
  /// opens a document of its own.
  explicit MLinkedText(const CArxCountedRef<MFormattedText>& source);
  /// A shared document goes back to its source, which is unlocked; a
  /// document of its own is disposed of.
  ~MLinkedText() override;

  /// Imports, then makes the links live again (an import replaces the
  /// document's callbacks).
  void Import(const void* data, int32_t byteLength, int16_t kind) override;

  const CArxCountedRef<MFormattedText>& GetSource() const { return source_; }
  /// True when the document is the source's.
  bool SharesSource() const { return sharesSource_; }

 private:
  CArxCountedRef<MFormattedText> source_;
  MTextLock sourceLock_;
  bool sharesSource_ = false;
};

class MWrappedText : public MFormattedText {
 public:
  /// The text's document is the given one, state 1; the caller keeps
  /// owning it.
  explicit MWrappedText(lm_ref document);
  /// Leaves the document to its owner.
  ~MWrappedText() override;

  /// Nothing: the document keeps the area its owner gave it.
  void SetLayoutWidth(int32_t width) override {}
};

}  // namespace npoveq::model

extern "C" {

/// The source-hyperlink callback of linked texts: verb 1, or verb 0 on a
/// document whose attributes have bit 0x8, sends 5152 with the low 16 bits
/// of the link's ID; anything else does nothing. Always 0; the selection
/// never moves to a link's target here.
LM_EXPORT int32_t ovSourceCallback(lorim_rec* doc, lm_hyperlink* link, int16_t verb, int16_t value,
                                   int32_t position, const uint16_t* text);
}
