// The application's import filters and scrap callback.
#include "textservices/ImportFilters.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "base/PathString.h"
#include "equation/EquationTemplates.h"
#include "model/GraphicObject.h"
#include "model/MDocumentFile.h"
#include "model/MFormattedText.h"
#include "model/MGraphicResource.h"
#include "model/MResourceManager.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimClipboard.h"
#include "richtext/objects/LorimEmbed.h"
#include "richtext/windows/LorimScrap.h"
#include "textservices/SmartFields.h"
#include "textservices/VariableFields.h"
#include "win32/Windows.h"

namespace npoveq::equation {

namespace {

using model::CArxCountedRef;
using richtext::objects::LorimImportFilter;

/// Windows metafile bits, as the RTF filter and the clipboard name them.
constexpr int32_t kMetafilePicture = LM_EMBED_METAFILE;
/// The kind prefix of a picture resource's name ("GR:"), left out of the
/// file name an imported picture is given.
constexpr int32_t kNamePrefixLength = 3;
constexpr int32_t kFileNameLength = 32;

/// The test whose text is being imported, and its resource manager; both
/// empty without one.
struct TestAtHand {
  CArxCountedRef<model::MDocumentFile> file;
  CArxCountedRef<model::MResourceManager> manager;
};

TestAtHand TestOfImport() {
  TestAtHand test;
  const CArxCountedRef<model::MFormattedText>& text = model::CurrentImportText();
  if (text.IsNull()) return test;
  test.file = model::GetDocumentFileOf(text.Get());
  if (test.file.IsSet()) test.manager = test.file->GetResourceManager();
  return test;
}

/// An imported picture is filed as "Miscellaneous" under the file name its
/// resource name gives.
void FileImportedPicture(model::MGraphicResource& picture) {
  const shell::UnicodeString name = picture.GetName();
  const int32_t length = std::clamp(name.Length() - kNamePrefixLength, 0, kFileNameLength);
  picture.SetFileName(name.Substring(std::min(kNamePrefixLength, name.Length()), length));
  picture.SetName(shell::UnicodeString(kImportedPictureName));
}

/// A scratch text holding one template of the code, which fill makes into
/// its field; the text's document and the template's subref go to use.
/// Nothing is used when the template cannot be made.
template <class Fill, class Use>
void WithTemplate(int16_t code, Fill&& fill, Use&& use) {
  CArxCountedRef<model::MFormattedText> scratch(new model::MFormattedText());
  scratch->RemoveReference();
  model::MTextLock lock(scratch);
  const lm_ref document = lock.GetDocument();
  if (!document) return;
  eq_object_rec made{};
  eqInsertTemplate(document, code, &made, 0, 0, 0);
  if (!made.subref.subref) return;
  fill(scratch, made.subref.subref);
  use(document, made.subref.subref);
}

/// Writes a ~graphic field showing the resource at the filter's import
/// offset.
void OutputGraphicField(LorimImportFilter& filter, const shell::UnicodeString& name) {
  WithTemplate(
      kGraphicTemplate,
      [&](const CArxCountedRef<model::MFormattedText>& text, memory_ref subref) {
        GraphicField(text, subref).Rebuild(name);
      },
      [&](lm_ref document, memory_ref subref) { filter.OutputSubref(document, subref); });
}

/// A new enhanced metafile of Windows metafile bits (or, failing that, of
/// enhanced metafile bits); null when the bytes make neither.
HENHMETAFILE MetafileOf(memory_ref data) {
  const int32_t size = GetMemorySize(data);
  if (size <= 0) return nullptr;
  richtext::MemoryLock bytes(data);
  const auto* start = bytes.As<const BYTE>();
  HENHMETAFILE made = SetWinMetaFileBits(static_cast<UINT>(size), start, nullptr, nullptr);
  return made ? made : SetEnhMetaFileBits(static_cast<UINT>(size), start);
}

/// The attribute of the code, or null.
const lm_html_attribute* FindAttribute(const lm_html_attribute* attributes, int32_t count, int16_t code) {
  for (int32_t i = 0; attributes && i < count; ++i) {
    if (attributes[i].code == code) return &attributes[i];
  }
  return nullptr;
}

shell::UnicodeString ValueOf(const lm_html_attribute& attribute) {
  const int32_t length = std::clamp<int32_t>(attribute.length, 0, std::size(attribute.value));
  return shell::UnicodeString(reinterpret_cast<const char16_t*>(attribute.value), length);
}

/// An "img" tag's picture: the test's picture filed under the src's file
/// name, or, with no test at hand, the src text.
void ImportImage(LorimImportFilter& filter, const lm_html_attribute& src) {
  const CArxCountedRef<model::MFormattedText>& text = model::CurrentImportText();
  CArxCountedRef<model::MDocumentFile> file;
  if (text.IsSet()) file = model::GetDocumentFileOf(text.Get());
  if (file.IsNull()) {
    const int32_t length = std::clamp<int32_t>(src.length, 0, std::size(src.value));
    std::vector<uint16_t> characters(src.value, src.value + length);
    characters.push_back(0);
    filter.OutputString(characters.data());
    return;
  }
  CArxCountedRef<model::MResourceManager> manager = file->GetResourceManager();
  if (manager.IsNull()) return;
  // Only the file name counts: the path or address chooses nothing.
  const shell::PathString path(ValueOf(src));
  const shell::UnicodeString wanted =
      shell::UnicodeString(kImportedPictureName) + shell::UnicodeString(":") + path.FileName();
  model::GraphicObject picture(manager, model::MResourceName());
  if (!picture.InitFromFirstResource(wanted, manager)) return;
  shell::UnicodeString name;
  picture.GetResourceName(name);
  OutputGraphicField(filter, name);
}

/// The picture record of a scrap's picture block; false when the block is
/// too small for one.
bool ReadPictureBlock(HGLOBAL block, METAFILEPICT* picture) {
  if (!block || GlobalSize(block) < sizeof *picture) return false;
  const void* bytes = GlobalLock(block);
  if (!bytes) return false;
  std::memcpy(picture, bytes, sizeof *picture);
  GlobalUnlock(block);
  return true;
}

std::unique_ptr<LorimImportFilter> MakeApplicationFilter(int32_t kind) {
  switch (kind) {
    case LM_FILTER_KIND_RTF:
      return std::make_unique<OVEQRTFImportFilter>();
    case LM_FILTER_KIND_HTML:
      return std::make_unique<OVEQHTMLImportFilter>();
    default:
      return nullptr;
  }
}

const richtext::objects::ImportFilterFactory kFactory{MakeApplicationFilter};

}  // namespace

int32_t OVEQRTFImportFilter::ImportPicture(int32_t picture_kind, memory_ref data, int16_t width,
                                           int16_t height) {
  if (picture_kind != kMetafilePicture || !data) return 0;
  const TestAtHand test = TestOfImport();
  if (test.manager.IsNull()) return 0;
  HENHMETAFILE metafile = MetafileOf(data);
  if (!metafile) return 0;
  model::GraphicObject object(test.manager, model::MResourceName());
  const bool stored = object.StoreImportedImage(metafile, width, height, /*render=*/true);
  DeleteEnhMetaFile(metafile);
  CArxCountedRef<model::MGraphicResource> picture;
  if (stored) object.CopyPictureTo(picture);
  if (picture.IsNull()) return 0;
  FileImportedPicture(*picture);
  OutputGraphicField(*this, picture->GetName());
  DisposeMemory(data);
  return 1;
}

int16_t OVEQHTMLImportFilter::HandleTag(int16_t group, int16_t code, const lm_html_attribute* attributes,
                                        int32_t count) {
  if (group != LM_HTML_GROUP_OBJECTS) return 0;
  if (code == LM_HTML_TAG_IMG) {
    if (const lm_html_attribute* src = FindAttribute(attributes, count, LM_HTML_ATTR_SRC)) {
      ImportImage(*this, *src);
    }
    return 1;
  }
  if (code == LM_HTML_TAG_VARIABLE) {
    if (const lm_html_attribute* name = FindAttribute(attributes, count, LM_HTML_ATTR_NAME)) {
      const shell::UnicodeString formula = ValueOf(*name);
      WithTemplate(
          kVariableTemplate,
          [&](const CArxCountedRef<model::MFormattedText>& text, memory_ref subref) {
            VariableField(text, subref).SetFormulaText(formula);
          },
          [&](lm_ref document, memory_ref subref) { OutputSubref(document, subref); });
    }
  }
  return 0;
}

int32_t OVEQImportFilter::handleScrapImage(lm_ref scrap, HGLOBAL block, int16_t embed_kind) {
  if (!scrap || embed_kind != kMetafilePicture) return 0;
  const TestAtHand test = TestOfImport();
  if (test.manager.IsNull()) return 0;
  METAFILEPICT record{};
  if (!ReadPictureBlock(block, &record) || !record.hMF) return 0;
  HDC screen = GetDC(nullptr);
  const int32_t width = ScrapImageExtentToPixels(screen, record.mm, record.xExt);
  const int32_t height = ScrapImageExtentToPixels(screen, record.mm, record.yExt);
  if (screen) ReleaseDC(nullptr, screen);
  // The block and its metafile are only read: the clipboard frees both.
  model::GraphicObject object(test.manager, model::MResourceName());
  if (!object.StoreScrapImage(record.hMF, static_cast<int16_t>(width), static_cast<int16_t>(height),
                              /*render=*/true)) {
    return 0;
  }
  CArxCountedRef<model::MGraphicResource> picture;
  object.CopyPictureTo(picture);
  if (picture.IsNull()) return 0;
  FileImportedPicture(*picture);
  const shell::UnicodeString name = picture->GetName();
  bool pasted = false;
  // Pasted as the engine pastes a scrap: no undo step is recorded.
  WithTemplate(
      kGraphicTemplate,
      [&](const CArxCountedRef<model::MFormattedText>& text, memory_ref subref) {
        GraphicField(text, subref).Rebuild(name);
      },
      [&](lm_ref document, memory_ref) {
        lmPaste(scrap, document, -1, 0, 0);
        pasted = true;
      });
  return pasted ? 1 : 0;
}

int32_t ScrapImageExtentToPixels(HDC dc, int32_t mapping_mode, int32_t extent) {
  return lmExtentToPixels(dc, mapping_mode, extent);
}

void InstallImportFilters() {
  richtext::objects::SetImportFilterFactory(&kFactory);
  lmSetScrapCallback(OVEQImportFilter::handleScrapImage);
}

void RemoveImportFilters() {
  lmSetScrapCallback(nullptr);
  richtext::objects::SetImportFilterFactory(nullptr);
}

}  // namespace npoveq::equation
