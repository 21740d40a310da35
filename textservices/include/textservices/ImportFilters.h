// The application's import filters: the engine's RTF and HTML filters made
// to put the test's pictures and fields into the text being imported, and
// the clipboard's scrap callback that turns a pasted metafile into a
// picture of the test. They act only while the model imports a text
// (model::CurrentImportText); without a test at hand the engine's own
// treatment applies. InstallImportFilters puts them behind
// lmImportFileFromC (kinds 2 and 4) and the clipboard.
//
// A field goes into the import as a copy of a ~graphic or ~variable
// template built in a scratch text: the import collects its text on the
// side, so nothing is inserted into the document while it runs.
//
// Nothing here opens a file or an address: a picture named by an "img"
// tag is looked for by its file name among the test's own pictures only.
#pragma once

#include <cstdint>

#include "base/UnicodeString.h"
#include "richtext/objects/LorimHTMLImportFilter.h"
#include "richtext/objects/LorimRTFImportFilter.h"
#include "win32/WinTypes.h"

namespace npoveq::equation {

/// The picture name imported pictures are filed under.
inline constexpr const char* kImportedPictureName = "Miscellaneous";

/// RTF whose Windows metafile pictures become picture resources of the
/// test shown by ~graphic fields.
class OVEQRTFImportFilter : public richtext::objects::LorimRTFImportFilter {
 public:
  OVEQRTFImportFilter() = default;
  ~OVEQRTFImportFilter() override = default;
  /// A metafile picture (kind 9) with a test at hand becomes a new picture
  /// resource and a field (1; the data is freed). 0 for every other kind,
  /// an object's data, no test, or bytes that make no metafile.
  int32_t ImportPicture(int32_t picture_kind, memory_ref data, int16_t width, int16_t height) override;
};

/// The second base of the application's HTML filter.
class ImportFilterMixin {
 public:
  ImportFilterMixin() = default;
  virtual ~ImportFilterMixin() = default;
  ImportFilterMixin(const ImportFilterMixin&) = delete;
  ImportFilterMixin& operator=(const ImportFilterMixin&) = delete;
};

/// HTML whose "img" tags show the test's pictures and whose "variable"
/// tags become ~variable fields.
class OVEQHTMLImportFilter : public richtext::objects::LorimHTMLImportFilter, public ImportFilterMixin {
 public:
  OVEQHTMLImportFilter() = default;
  ~OVEQHTMLImportFilter() override = default;
  /// "img" start tags are always taken (1): with a "src" and a test at
  /// hand, a field showing the test's "Miscellaneous:" picture of the
  /// src's file name (nothing when there is none); without a test, the
  /// src text. "variable" start tags with a "name" get a ~variable field
  /// whose formula is the name, and are then left to the filter (0), as
  /// is every other tag.
  int16_t HandleTag(int16_t group, int16_t code, const lm_html_attribute* attributes, int32_t count) override;
};

class OVEQImportFilter {
 public:
  /// The clipboard's scrap callback: a metafile picture (embed kind 9)
  /// pasted while a test's text is imported becomes a new picture resource
  /// of the test and a ~graphic field at the scrap's insertion point (1).
  /// 0 (the clipboard makes its own object) without a test and its
  /// resource manager, for another kind, or when nothing was stored. The
  /// block and its metafile stay the clipboard's.
  static int32_t handleScrapImage(lm_ref scrap, HGLOBAL picture, int16_t embed_kind);
};

/// A scrap picture's extent as pixels of the context, as the clipboard
/// converts it.
int32_t ScrapImageExtentToPixels(HDC dc, int32_t mapping_mode, int32_t extent);

/// Puts the filters behind lmImportFileFromC and the scrap callback into
/// the clipboard; Remove takes both away.
void InstallImportFilters();
void RemoveImportFilters();

}  // namespace npoveq::equation
