// The HTML import filter (translator kind 4): HTML read into styled rich
// text through the import framework. The application derives its own
// filter from it and hooks in through HandleTag and HandleUnknownTag.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "richtext/objects/LorimImportFilter.h"

/// One attribute of the tag being handled: its 1-based position in the
/// tag group's attribute list, the value's length and up to 255 UTF-16
/// characters of value.
typedef struct lm_html_attribute {
  int16_t code;
  int16_t length;
  uint16_t value[255];
} lm_html_attribute;

/// What HandleTag is given for the object tags: their group, the codes of
/// "img" and "variable" (negated for an end tag) and the codes of the
/// "name" and "src" attributes.
enum {
  LM_HTML_GROUP_OBJECTS = 3,
  LM_HTML_TAG_IMG = 2,
  LM_HTML_TAG_VARIABLE = 3,
  LM_HTML_ATTR_NAME = 13,
  LM_HTML_ATTR_SRC = 15
};

namespace npoveq::richtext::objects {

namespace html {
class HtmlImporter;
class FilterServices;
}  // namespace html

class LorimHTMLImportFilter : public LorimImportFilter {
 public:
  LorimHTMLImportFilter();
  ~LorimHTMLImportFilter() override;

  int16_t VerifyFormat() override;
  int32_t PrepareImport() override;
  int32_t TranslateNextChunk() override;
  int32_t FinishTranslation() override;
  void CompleteImport() override;
  /// The page's bytes in the character set its first bytes declare (a
  /// UTF-8 mark, a meta charset or content type); a page that declares
  /// none reads as UTF-8 where its bytes are UTF-8, else as Windows-1252.
  int32_t DecodeInput(const uint8_t* bytes, int32_t count, bool first, bool at_end, uint16_t* out,
                      int32_t* used) override;

  /// A known tag (code negated for an end tag) before the filter acts on
  /// it; nonzero when the tag was handled whole.
  virtual int16_t HandleTag(int16_t group, int16_t code, const lm_html_attribute* attributes, int32_t count);
  /// A tag the filter does not know; nonzero when handled.
  virtual int16_t HandleUnknownTag(const uint16_t* name, const uint16_t* rest, int16_t is_end);

  /// The page's title (the text of its title element).
  std::u16string Title() const;

  /// The font of the whole import; "Palatino Linotype" when left empty.
  font_info base_font{};

 private:
  friend class html::FilterServices;
  std::unique_ptr<html::FilterServices> services_;
  std::unique_ptr<html::HtmlImporter> importer_;
  int32_t pageCodePage_ = 0;  ///< 0: UTF-8 where the bytes are, else Windows-1252
  struct NestedImport {
    int32_t insert_offset;
    int32_t inserted_count;
  };
  std::vector<NestedImport> nested_;
};

}  // namespace npoveq::richtext::objects
