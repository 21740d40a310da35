// The model's rich-text object.
// TODO [MODEL-TEXT]: the formatted text with its engine document and its
// record; until then a text loads and is made as a plain object of class 26,
// so adornments and the document files can hold and hand out texts.
#pragma once

#include <cstdint>

#include "model/MPlainObject.h"
#include "model/MResourceName.h"

namespace npoveq::model {

inline constexpr int32_t kFormattedTextClass = 26;

class MFormattedText : public MPlainObject {
 public:
  MFormattedText() : MPlainObject(kFormattedTextClass) {}
  static store::CArxPersist* Create() { return new MFormattedText(); }

  /// Characters in the text's document; a plain text has no document yet.
  int32_t GetTextSize(bool selectionOnly) { return 0; }
  /// True when the document holds at least one character.
  bool HasText() { return GetTextSize(false) > 0; }
  /// Gives the picture and plot fields that show the old name the new one.
  /// TODO [MODEL-TEXT]: a plain text has no fields yet.
  void RenameResource(const MResourceName& oldName, const MResourceName& newName) {}
};

}  // namespace npoveq::model
