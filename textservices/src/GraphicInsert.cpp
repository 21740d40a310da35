// Pictures put into formatted texts.
#include "textservices/GraphicInsert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "equation/EquationTemplates.h"
#include "model/GraphicObject.h"
#include "model/MDocumentFile.h"
#include "model/MFormattedText.h"
#include "model/MGraphicResource.h"
#include "model/MResourceManager.h"
#include "richtext/objects/LorimEmbed.h"
#include "richtext/windows/LorimControl.h"
#include "store/CArxDatabase.h"
#include "textservices/SmartFields.h"
#include "win32/Windows.h"

namespace npoveq::equation {

namespace {

// Control messages sent to the text's document.
constexpr UINT kInsertObjectMessage = 0x3000;
constexpr UINT kAddBackgroundMessage = 12300;
constexpr UINT kChangeNoticeMessage = 5153;
constexpr UINT kRefreshMessage = 5148;

/// Places a background picture carrying the name at the size.
void AddNamedPicture(model::MFormattedText& text, const shell::UnicodeString& name, int32_t width,
                     int32_t height) {
  eq_object_rec record{};
  record.embed.kind = kNamedPictureKind;
  record.embed.width = static_cast<int16_t>(width);
  record.embed.height = static_cast<int16_t>(height);
  // The name block is read back as zero-terminated text: at most 31
  // characters keep its terminator.
  const char* bytes = name.SystemText();
  size_t length = std::min(std::strlen(bytes), static_cast<size_t>(kEmbedNameBytes - 1));
  std::memcpy(record.embed.kind_area, bytes, length);
  text.SendMessage(kAddBackgroundMessage, 1, reinterpret_cast<LPARAM>(&record));
}

/// Inserts the picture's metafile, made 16-bit, at the insertion point.
void InsertMetafileObject(model::MFormattedText& text, model::MGraphicResource& picture) {
  HENHMETAFILE enhanced = picture.GetEnhMetaFile(false);
  if (!enhanced) return;
  int32_t width = 0;
  int32_t height = 0;
  picture.GetPixelSize(width, height, false);
  HMETAFILE metafile = ConvertToWindowsMetafile(enhanced);
  if (!metafile) return;
  eq_object_rec record{};
  record.embed.kind = LM_EMBED_METAFILE;
  record.embed.width = static_cast<int16_t>(width);
  record.embed.height = static_cast<int16_t>(height);
  record.embed.text_offset = -1;
  record.embed.data = reinterpret_cast<intptr_t>(metafile);
  record.embed.map_mode = MM_ANISOTROPIC;
  record.embed.extent_x = static_cast<int16_t>(width);
  record.embed.extent_y = static_cast<int16_t>(height);
  text.SendMessage(kInsertObjectMessage, 1, reinterpret_cast<LPARAM>(&record));
  // The object owns the metafile once made; without one nobody does.
  if (!record.embed.embed_ref) DeleteMetaFile(metafile);
}

/// The picture's frame in the pixels of the device it was recorded on;
/// empty when the header gives no device size.
RECT FramePixels(const ENHMETAHEADER& header) {
  if (header.szlMillimeters.cx <= 0 || header.szlMillimeters.cy <= 0) return RECT{};
  const double perHundredthX = header.szlDevice.cx / (header.szlMillimeters.cx * 100.0);
  const double perHundredthY = header.szlDevice.cy / (header.szlMillimeters.cy * 100.0);
  // Edges far outside any picture come from damaged bytes.
  static constexpr double kLimit = 1 << 24;
  auto pixels = [](double value) {
    return static_cast<LONG>(std::lround(std::clamp(value, -kLimit, kLimit)));
  };
  return RECT{pixels(header.rclFrame.left * perHundredthX), pixels(header.rclFrame.top * perHundredthY),
              pixels(header.rclFrame.right * perHundredthX), pixels(header.rclFrame.bottom * perHundredthY)};
}

/// Pastes at the text's selection a new text of the same test file holding
/// one picture or plot template that shows the name.
void PasteFieldTemplate(model::MFormattedText& text, int16_t code, const shell::UnicodeString& name) {
  model::CArxCountedRef<model::MDocumentFile> file = model::GetDocumentFileOf(&text);
  if (file.IsNull()) return;
  model::CArxCountedRef<model::MFormattedText> holder = file->NewFormattedText();
  if (holder.IsNull()) return;
  {
    model::MTextLock lock(holder);
    if (!lock.GetDocument()) return;
    eq_object_rec made{};
    eqInsertTemplate(lock.GetDocument(), code, &made, 0, 0, 0);
    if (!made.subref.subref) return;
    if (code == kGraphicTemplate) {
      GraphicField(holder, made.subref.subref).Rebuild(name);
    } else {
      FunctionPlotField(holder, made.subref.subref).Rebuild(name);
    }
  }
  text.InsertText(holder, /*withUndo=*/false);
  text.SendMessage(kRefreshMessage, 0, 0);
}

}  // namespace

HMETAFILE ConvertToWindowsMetafile(HENHMETAFILE metafile) {
  ENHMETAHEADER header{};
  if (!metafile || GetEnhMetaFileHeader(metafile, sizeof header, &header) == 0) return nullptr;
  const RECT frame = FramePixels(header);
  if (frame.right <= frame.left || frame.bottom <= frame.top) return nullptr;
  HDC recording = CreateMetaFileW(nullptr);
  if (!recording) return nullptr;
  // The records keep the enhanced picture's own coordinates; its frame
  // travels as the window, which a player maps onto the object's frame.
  SetWindowOrgEx(recording, frame.left, frame.top, nullptr);
  SetWindowExtEx(recording, frame.right - frame.left, frame.bottom - frame.top, nullptr);
  const bool played = PlayEnhMetaFile(recording, metafile, &frame) != FALSE;
  HMETAFILE made = CloseMetaFile(recording);
  if (!played && made) {
    DeleteMetaFile(made);
    return nullptr;
  }
  return made;
}

void InsertGraphicIntoText(const model::CArxCountedRef<model::MFormattedText>& text,
                           const model::CArxCountedRef<model::MGraphicResource>& picture, int32_t mode) {
  if (text.IsNull()) return;
  model::MTextLock lock(text);
  if (picture.IsNull()) return;
  shell::UnicodeString name = picture->GetName();
  if (text->GetDatabase()) {
    picture->AddUse();
    if (mode == kInsertAsTemplate) {
      PasteFieldTemplate(*text, kGraphicTemplate, name);
    } else {
      int32_t width = 0;
      int32_t height = 0;
      picture->GetScaledSize(width, height);
      AddNamedPicture(*text, name, width, height);
    }
  } else {
    InsertMetafileObject(*text, *picture);
  }
  text->SendMessage(kChangeNoticeMessage, 0, 0);
  text->SendMessage(kRefreshMessage, 0, 0);
}

void InsertFunctionPlot(shell::UnicodeString& name, const model::CArxCountedRef<model::MFormattedText>& text,
                        plot::Plot& plot, int32_t mode) {
  name = shell::UnicodeString();
  if (text.IsNull()) return;
  auto* database = dynamic_cast<store::CArxDatabase*>(text->GetDatabase());
  model::GraphicObject object(model::GetResourceManagerOf(database), model::MResourceName());
  object.StorePlot(plot);
  object.GetResourceName(name);
  if (name.IsEmpty()) return;
  if (mode == kInsertAsTemplate) {
    PasteFieldTemplate(*text, kFunctionPlotTemplate, name);
    text->SendMessage(kChangeNoticeMessage, 0, 0);
    text->SendMessage(kRefreshMessage, 0, 0);
    return;
  }
  int32_t width = 0;
  int32_t height = 0;
  object.GetSize(width, height);
  AddNamedPicture(*text, name, width, height);
}

}  // namespace npoveq::equation
