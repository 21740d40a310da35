// The HTML import filter over the import framework: the importer's
// services forwarded to the framework's input, output and import record,
// and nested imports for the tables inside table cells.
#include "richtext/objects/LorimHTMLImportFilter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "HtmlCharset.h"
#include "HtmlImporter.h"
#include "richtext/core/Engine.h"
#include "richtext/objects/LorimEmbed.h"
#include "richtext/objects/LorimSubrefs.h"
#include "richtext/windows/LorimWindows.h"

namespace npoveq::richtext::objects {
// The codes the application's filter compares are the vocabulary's.
static_assert(int{LM_HTML_GROUP_OBJECTS} == int{html::kGroupObjects});
// A vocabulary code that changes value stops the build here. It cannot reach the application's
// HandleTag meaning a different tag or attribute.
static_assert(int{LM_HTML_TAG_IMG} == int{html::kTagImg} &&
              int{LM_HTML_TAG_VARIABLE} == int{html::kTagVariable});
static_assert(int{LM_HTML_ATTR_NAME} == int{html::kAttrName} && int{LM_HTML_ATTR_SRC} == int{html::kAttrSrc});

namespace html {

namespace {

constexpr uint32_t kHtmlFeatures = 0x0F00050F;

// A zero-terminated copy the framework may lower-case in place.
std::array<uint16_t, 33> Pattern(const char16_t* text) {
  // Index 32 is never written, so the copy is always zero-terminated. A null pointer gives an
  // all-zero array (an empty pattern), and text past 32 units is dropped.
  std::array<uint16_t, 33> out{};
  for (size_t i = 0; text != nullptr && text[i] != 0 && i < 32; ++i) out[i] = text[i];
  return out;
}

}  // namespace

// Adapts the filter to the importer's service interface. Each call forwards to the filter member
// of the same purpose, turning bools into 0/1 flags and string views into zero-terminated buffers
// that live for the duration of the call.
class FilterServices : public HtmlImportServices {
 public:
  explicit FilterServices(LorimHTMLImportFilter& filter) : f_(filter) {}

  int16_t GetNextChar(uint16_t* ch) override { return f_.GetNextChar(ch); }
  uint16_t PeekChar() override { return f_.PeekChar(); }
  int16_t SkipPast(const char16_t* terminator, const char16_t* alternative, const char16_t* blocker,
                   bool exact_case) override {
    // Copies, because the framework may lower-case the patterns in place and must not touch the
    // caller's literals.
    std::array<uint16_t, 33> t = Pattern(terminator);
    std::array<uint16_t, 33> a = Pattern(alternative);
    std::array<uint16_t, 33> b = Pattern(blocker);
    return f_.SkipPast(t.data(), a.data(), b.data(), exact_case ? 1 : 0);
  }
  uint16_t PreviousInput() override { return f_.prev_in; }
  void StartRecording() override { f_.StartRecording(); }
  // Reads again what was recorded since StartRecording; StartTable uses this pair to read a table
  // ahead and then for real.
  void ReplayRecorded() override { f_.ReplayInput(0); }
  bool Replaying() override { return f_.replay_left > 0; }
  bool Cancelled() override { return f_.cancelled != 0; }

  int16_t OutputChar(uint16_t ch) override { return f_.OutputChar(ch); }
  uint16_t LastOutput() override { return f_.last_out; }
  uint16_t PreviousOutput() override { return f_.prev_out; }
  void SetLastOutput(uint16_t ch) override { f_.last_out = ch; }
  int32_t OutputOffset() override { return f_.OutputOffset(); }
  void SaveOutputState() override { f_.SaveOutputState(); }
  void RestoreOutputState() override { f_.RestoreOutputState(); }
  void FlushText() override { f_.FlushText(); }
  void ApplyParFormat(par_info* par, int32_t offset, bool no_paragraph_end) override {
    f_.ApplyParFormat(par, offset, no_paragraph_end ? 1 : 0);
  }
  void QueueFrame(const frame_rec* frame) override { f_.QueueFrame(frame); }
  // The text is cut to LM_ERROR_TEXT_UNITS code units; an empty text reaches the framework as a
  // null pointer. The copy keeps the buffer zero-terminated while LogError runs.
  void LogError(int16_t code, int32_t start, int32_t end, std::u16string_view text, bool once) override {
    std::u16string copy(text.substr(0, LM_ERROR_TEXT_UNITS));
    f_.LogError(code, start, end, copy.empty() ? nullptr : reinterpret_cast<const uint16_t*>(copy.c_str()),
                once ? 1 : 0);
  }
  lm_translator_rec& Translator() override { return f_.translator; }
  lm_ref ImportDoc() override { return f_.import_doc; }
  lm_ref TargetDoc() override { return f_.target_doc; }
  lm_globals* Globals() override { return f_.globals; }
  uint32_t ImportFlags() override { return f_.import_flags; }
  int32_t CellBorder() override { return f_.cell_border; }
  bool IsRealFont(font_info* font) override { return lmIsRealFont(f_.globals, font, 0, 0) != 0; }

  // Appends the subref to the import base's subref list so it is kept with the import. With no
  // import record, no base or no list, the subref is not recorded and nothing fails.
  void AddSubref(memory_ref subref) override {
    if (f_.import_rec == nullptr || f_.import_rec->import_base == 0) return;
    lm_import_base base;
    GetMemoryRecord(f_.import_rec->import_base, 0, &base);
    if (base.subrefs == 0) return;
    *static_cast<memory_ref*>(AppendMemory(base.subrefs, 1, 0)) = subref;
    UnuseMemory(base.subrefs);
  }
  // Saves the insertion point and count and starts them again at 0, so a nested table's text
  // counts from the start of its subref. Every call must be matched by EndNestedImport, which
  // restores them in reverse order.
  void BeginNestedImport() override {
    f_.nested_.push_back({f_.insert_offset, f_.inserted_count});
    lmBeginImport(f_.import_doc, 0);
    f_.insert_offset = 0;
    f_.inserted_count = 0;
  }
  void EndNestedImport(memory_ref subref) override {
    // The subref is entered only while lmEndImport runs, so the nested import's text ends up in
    // it; the document is then back at the level it was at.
    lmUseSubRef(f_.import_rec, subref, nullptr, nullptr);
    lmEndImport(f_.import_doc, 1, 0);
    lmUnuseSubRef(f_.import_rec);
    // With nothing saved, the insertion point and count are left as the nested import set them.
    if (f_.nested_.empty()) return;
    f_.insert_offset = f_.nested_.back().insert_offset;
    f_.inserted_count = f_.nested_.back().inserted_count;
    f_.nested_.pop_back();
  }

  bool HandleTag(int32_t group, int32_t code, const std::vector<HtmlAttribute>& attributes) override {
    std::vector<lm_html_attribute> records(attributes.size());
    for (size_t i = 0; i < attributes.size(); ++i) {
      records[i].code = attributes[i].code;
      // Attribute values are capped at 255 units: a 300-unit href reaches the application as its
      // first 255.
      records[i].length = static_cast<int16_t>(std::min<size_t>(attributes[i].value.size(), 255));
      std::copy_n(attributes[i].value.begin(), records[i].length, records[i].value);
    }
    // True means the application took the tag: DispatchTag then skips the importer's own handling
    // and ends the chunk.
    return f_.HandleTag(static_cast<int16_t>(group), static_cast<int16_t>(code), records.data(),
                        static_cast<int32_t>(records.size())) != 0;
  }
  bool HandleUnknownTag(std::u16string_view name, std::u16string_view rest, bool is_end) override {
    std::u16string n(name);
    std::u16string r(rest);
    return f_.HandleUnknownTag(reinterpret_cast<const uint16_t*>(n.c_str()),
                               reinterpret_cast<const uint16_t*>(r.c_str()), is_end ? 1 : 0) != 0;
  }

 private:
  LorimHTMLImportFilter& f_;
};

}  // namespace html

// importer_ is handed *services_, so it depends on services_ being declared, and so constructed,
// before importer_.
LorimHTMLImportFilter::LorimHTMLImportFilter()
    : services_(std::make_unique<html::FilterServices>(*this)),
      importer_(std::make_unique<html::HtmlImporter>(*services_)) {
  kind = LM_FILTER_KIND_HTML;
  features = html::kHtmlFeatures;
}

LorimHTMLImportFilter::~LorimHTMLImportFilter() = default;

int16_t LorimHTMLImportFilter::VerifyFormat() { return lmVerifyHTML(file_ref, read_proc, start_pos); }

// The first chunk fixes the page's code page for all later ones. A UTF-8 byte-order mark is
// skipped but counted in *used, so the caller moves past it. Example: a first chunk of 100 bytes
// starting with the 3-byte mark has 97 bytes decoded, and *used comes back as DecodePage's count
// plus 3. Later chunks have mark 0.
int32_t LorimHTMLImportFilter::DecodeInput(const uint8_t* bytes, int32_t count, bool first, bool at_end,
                                           uint16_t* out, int32_t* used) {
  int32_t mark = 0;
  if (first) {
    pageCodePage_ = html::DeclaredCodePage(bytes, count, &mark);
  }
  int32_t chars = html::DecodePage(pageCodePage_, bytes + mark, count - mark, at_end, out, used);
  *used += mark;
  return chars;
}

int32_t LorimHTMLImportFilter::PrepareImport() {
  importer_->base_font = base_font;
  // With no embed callback in the globals, pictures and bullets use the library's default
  // callback.
  importer_->embed_callback = globals->embed_callback != nullptr
                                  ? reinterpret_cast<lm_embed_callback>(globals->embed_callback)
                                  : lmDefaultEmbedCallback;
  return importer_->PrepareImport();
}

int32_t LorimHTMLImportFilter::TranslateNextChunk() {
  int32_t more = importer_->TranslateNextChunk();
  // Updated after every chunk, so the framework sees the bytes read so far, counted from where the
  // page starts.
  consumed = file_pos - start_pos;
  return more;
}

int32_t LorimHTMLImportFilter::FinishTranslation() { return importer_->FinishTranslation(); }

void LorimHTMLImportFilter::CompleteImport() { importer_->CompleteImport(); }

// The defaults take no tag, so the importer's own handling runs; an application filter overrides
// these to take tags first.
int16_t LorimHTMLImportFilter::HandleTag(int16_t, int16_t, const lm_html_attribute*, int32_t) { return 0; }

int16_t LorimHTMLImportFilter::HandleUnknownTag(const uint16_t*, const uint16_t*, int16_t) { return 0; }

std::u16string LorimHTMLImportFilter::Title() const { return importer_->Title(); }

}  // namespace npoveq::richtext::objects
