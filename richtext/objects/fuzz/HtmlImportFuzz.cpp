// Fuzz target for the HTML import: arbitrary bytes read as a page (UTF-16
// after a byte-order mark, else 8-bit) through the reader, with the
// elements that change how the reader goes on (script, listing, pre,
// title, tables measured and replayed) acted on as the filter does; then
// through the tag handlers into a recording; then imported with
// lmImportFileFromC into a document. Looks for crashes, reads outside the
// input, leaks and hangs.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "../tests/support/HtmlRecordingServices.h"
#include "../tests/support/HtmlStringHost.h"
#include "FuzzEngine.h"
#include "HtmlImporter.h"
#include "richtext/objects/LorimImportFilter.h"

namespace {

using namespace npoveq::richtext::objects::html;
using npoveq::richtext::objects::fuzzing::Engine;
using npoveq::richtext::objects::html::testing::HtmlRecordingServices;
using npoveq::richtext::objects::html::testing::HtmlStringHost;

std::u16string Decode(const uint8_t* data, size_t size) {
  std::u16string text;
  if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
    bool little = data[0] == 0xFF;
    for (size_t i = 2; i + 1 < size; i += 2) {
      text += static_cast<char16_t>(little ? data[i] | (data[i + 1] << 8) : (data[i] << 8) | data[i + 1]);
    }
  } else {
    text.assign(data, data + size);
  }
  return text;
}

void ReadPage(const std::u16string& page) {
  HtmlStringHost host(page);
  HtmlReader reader(host);
  int32_t table_depth = 0;
  host.dispatch = [&](int32_t group, int32_t code) {
    if (group == kGroupStructure) {
      switch (code) {
        case kTagScript:
          reader.SkipRawText(u"script");
          break;
        case kTagStyle:
          reader.SkipRawText(u"style");
          break;
        case kTagListing:
          reader.in_listing = reader.preformatted = true;
          break;
        case -kTagListing:
          host.RestoreOutputState();
          reader.in_listing = reader.preformatted = false;
          break;
        case kTagTitle:
          host.capturing_title = true;
          break;
        case -kTagTitle:
        case -kTagHead:
          host.capturing_title = false;
          break;
        default:
          break;
      }
    } else if (group == kGroupFormat && (code == kTagPre || code == -kTagPre)) {
      reader.preformatted = code > 0;
    } else if (group == kGroupTables && code == kTagTable) {
      if (table_depth++ == 0) {
        host.StartRecording();
        MeasureTables(reader, host, 256);
        host.ReplayRecorded();
      }
      reader.par_char = 10;
    } else if (group == kGroupTables && code == -kTagTable && table_depth > 0) {
      if (--table_depth == 0) reader.par_char = 13;
    }
    for (const HtmlAttribute& attribute : reader.Attributes()) {
      reader.ParseColourRef(attribute.value, false);
      HtmlReader::ParseAlignment(attribute.value);
    }
    return (code & 3) == 0;
  };
  host.unknown_tag = [](std::u16string_view name, std::u16string_view, bool) {
    return !name.empty() && name.front() == u'x';
  };
  host.full_at = 4096;
  while (reader.TranslateChunk()) host.Flush();
  if (host.Remaining() != 0) __builtin_trap();
}

// The whole translation, tags acting, into a recording over a document.
void ImportPage(const std::u16string& page) {
  static Engine engine;
  lm_ref doc = lmNew(engine.globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  if (doc == 0) return;
  {
    HtmlRecordingServices services(engine.globals.get(), doc, page, 0x3FFFFF | kImportFloatingPictures);
    HtmlImporter importer(services);
    importer.PrepareImport();
    while (importer.TranslateNextChunk() != 0) services.FlushText();
    services.FlushText();
    // The recording holds the objects of its runs; the pictures of the
    // frames it was handed are the fuzz target's to free, once each.
    std::set<memory_ref> pictures;
    for (const frame_rec& frame : services.frames) pictures.insert(frame.embed);
    // The bullets and pictures no text took in are the importer's.
    importer.FinishTranslation();
    for (memory_ref picture : pictures) lmEmbedDispose(picture);
  }
  lmDispose(doc);
}

// The bytes through the entry point into a document, as the system
// imports a page, with and without floating pictures.
void ImportBytes(const uint8_t* data, size_t size) {
  static Engine engine;
  lm_ref doc = lmNew(engine.globals.get(), LM_COPY_DEVICE, 0, 0, 0, 0);
  if (doc == 0) return;
  memory_ref source = Bytes2Memory(&engine.memory, data, 1, static_cast<int32_t>(size));
  int32_t flags = size > 0 && (data[0] & 1)
                      ? static_cast<int32_t>(LM_IMPORT_EVERYTHING | LM_IMPORT_FLOATING_PICTURES)
                      : 0;
  if (lmImportFileFromC(doc, LM_FILTER_KIND_HTML, flags, 0, source) == 0) {
    if (lmTextSize(doc) < 0) __builtin_trap();
  }
  DisposeMemory(source);
  lmDispose(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string page = Decode(data, size);
  ReadPage(page);
  ImportPage(page);
  ImportBytes(data, size);
  return 0;
}
