// The HTML importer's services over a string and a real document: input
// from the string host, and an output that records each flushed run of
// text with its style and font, each paragraph format applied with its
// offset, the links and frames handed over, and the errors logged.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "HtmlImporter.h"
#include "HtmlStringHost.h"
#include "richtext/objects/LorimEmbed.h"
#include "richtext/objects/LorimSubrefs.h"

namespace npoveq::richtext::objects::html::testing {

// One recorded run: the text pending when FlushText ran, the translator's style at that moment,
// and the face taken from the font's length-prefixed name.
struct FlushedRun {
  std::u16string text;
  style_info style;
  std::u16string font;
};

// A paragraph format as applied; a negative offset from the importer is stored as the length of
// the text after any paragraph end was added.
struct AppliedPar {
  int32_t offset;
  par_info par;
  bool no_paragraph_end;
};

class HtmlRecordingServices : public HtmlImportServices {
 public:
  // The translator starts from the globals' default style, paragraph and font, so the first
  // flushed run carries them unless the importer changes them first.
  HtmlRecordingServices(lm_globals* globals, lm_ref doc, std::u16string input, uint32_t flags = 0x3FFFFF)
      : input_(std::move(input)), globals_(globals), doc_(doc), flags_(flags) {
    translator_.style = globals->default_style;
    translator_.par = globals->default_par;
    translator_.font = globals->default_font;
  }

  // Input calls go to the string host. Output is kept here instead: pending_ holds text not yet
  // flushed, and text holds text already flushed.
  int16_t GetNextChar(uint16_t* ch) override { return input_.GetNextChar(ch); }
  uint16_t PeekChar() override { return input_.PeekChar(); }
  int16_t SkipPast(const char16_t* terminator, const char16_t* alternative, const char16_t* blocker,
                   bool exact_case) override {
    return input_.SkipPast(terminator, alternative, blocker, exact_case);
  }
  uint16_t PreviousInput() override { return input_.PreviousInput(); }
  void StartRecording() override { input_.StartRecording(); }
  void ReplayRecorded() override { input_.ReplayRecorded(); }
  bool Replaying() override { return input_.Replaying(); }
  bool Cancelled() override { return false; }

  // A space after a space or control character is dropped, and that includes a leading space,
  // because last_out_ starts at 0. A NUL is written as a space. For example, the input "a", " ", "
  // " leaves "a " pending. text_count always follows the pending length.
  int16_t OutputChar(uint16_t ch) override {
    if (ch == u' ' && last_out_ <= u' ') return 0;
    if (ch == 0) ch = u' ';
    pending_ += static_cast<char16_t>(ch);
    translator_.text_count = static_cast<int32_t>(pending_.size());
    prev_out_ = last_out_;
    last_out_ = ch;
    return 0;
  }
  uint16_t LastOutput() override { return last_out_; }
  uint16_t PreviousOutput() override { return prev_out_; }
  void SetLastOutput(uint16_t ch) override { last_out_ = ch; }
  // The offset the next character will get: the flushed text plus the pending text.
  int32_t OutputOffset() override { return static_cast<int32_t>(text.size() + pending_.size()); }
  // Only the pending length is saved, so a restore cannot undo a flush that happened after the
  // save.
  void SaveOutputState() override { saved_ = {pending_.size(), last_out_, prev_out_}; }
  void RestoreOutputState() override {
    // min() lets the restore only shorten the pending text; it never pads it.
    pending_.resize(std::min(saved_.size, pending_.size()));
    translator_.text_count = static_cast<int32_t>(pending_.size());
    last_out_ = saved_.last;
    prev_out_ = saved_.prev;
  }
  // Link flags are recorded and cleared even when nothing is pending, so each link is recorded
  // once.
  void FlushText() override {
    if (translator_.source_present) sources.push_back(translator_.source_link);
    if (translator_.target_present) targets.push_back(translator_.target_link);
    translator_.source_present = translator_.target_present = 0;
    if (!pending_.empty()) {
      // The font name's first unit is the length, and the characters follow it.
      std::u16string face(reinterpret_cast<const char16_t*>(translator_.font.name + 1),
                          translator_.font.name[0]);
      runs.push_back({pending_, translator_.style, face});
      memory_ref object = translator_.style.embed_ref;
      // Each object is held once however many runs use it; the destructor gives back the count
      // taken here.
      if (object && std::find(held_.begin(), held_.end(), object) == held_.end()) {
        // As a document's style would, the run holds its object.
        held_.push_back(object);
        ++static_cast<lm_embed_rec*>(UseMemory(object))->use_count;
        UnuseMemory(object);
      }
      text += pending_;
      pending_.clear();
    }
    translator_.text_count = 0;
  }
  // A negative offset means the current end. Unless no_paragraph_end is set, the last output was
  // already CR (13) or nothing has been output yet, the pending text is flushed and a CR is added.
  // Example: text "ab" and pending "c" give "abc\r" and offset 4.
  void ApplyParFormat(par_info* par, int32_t offset, bool no_paragraph_end) override {
    if (offset < 0) {
      if (!no_paragraph_end && last_out_ != 13 && !(text.empty() && pending_.empty())) {
        FlushText();
        text += u'\r';
        prev_out_ = last_out_;
        last_out_ = 13;
      }
      offset = static_cast<int32_t>(text.size());
    }
    pars.push_back({offset, *par, no_paragraph_end});
  }
  void QueueFrame(const frame_rec* frame) override { frames.push_back(*frame); }
  // With once set, an error with the same code and text as an earlier one is dropped even if its
  // range differs.
  void LogError(int16_t code, int32_t start, int32_t end, std::u16string_view what, bool once) override {
    for (const LoggedError& error : errors) {
      if (once && error.code == code && error.text == what) return;
    }
    errors.push_back({code, start, end, std::u16string(what)});
  }
  lm_translator_rec& Translator() override { return translator_; }
  lm_ref ImportDoc() override { return doc_; }
  lm_ref TargetDoc() override { return 0; }
  lm_globals* Globals() override { return globals_; }
  uint32_t ImportFlags() override { return flags_; }
  // Only these two faces count as missing; the formatting fixture page names NoSuchFace first.
  bool IsRealFont(font_info* font) override {
    std::u16string face(reinterpret_cast<const char16_t*>(font->name + 1), font->name[0]);
    return face != u"NoSuchFace" && face != u"Missing";
  }
  void AddSubref(memory_ref subref) override { subrefs.push_back(subref); }
  // The outer text and last characters are stacked and the record starts empty, so a nested
  // import's text is kept apart. The flush first means nothing pending is stacked.
  void BeginNestedImport() override {
    FlushText();
    outer_.push_back({text, last_out_, prev_out_});
    text.clear();
    last_out_ = prev_out_ = 0;
  }
  // Pairs the subref with the text written since BeginNestedImport. An end with nothing stacked
  // leaves that text as the current text.
  void EndNestedImport(memory_ref subref) override {
    FlushText();
    nested.push_back({subref, text});
    if (outer_.empty()) return;
    text = outer_.back().text;
    last_out_ = outer_.back().last;
    prev_out_ = outer_.back().prev;
    outer_.pop_back();
  }
  bool HandleTag(int32_t group, int32_t code, const std::vector<HtmlAttribute>& attributes) override {
    return handle_tag ? handle_tag(group, code, attributes) : false;
  }
  // Only a tag named "custom" is claimed.
  bool HandleUnknownTag(std::u16string_view name, std::u16string_view, bool) override {
    return name == u"custom";
  }

  /// Everything flushed, paragraph ends included.
  std::u16string text;
  std::vector<FlushedRun> runs;
  std::vector<AppliedPar> pars;
  std::vector<lm_hyperlink> sources;
  std::vector<lm_hyperlink> targets;
  std::vector<frame_rec> frames;
  std::vector<LoggedError> errors;
  /// The application's tag hook, when set.
  std::function<bool(int32_t, int32_t, const std::vector<HtmlAttribute>&)> handle_tag;
  /// Subrefs handed over, and the text each nested import wrote.
  std::vector<memory_ref> subrefs;
  std::vector<std::pair<memory_ref, std::u16string>> nested;

  // Disposes every subref handed over. Each held object loses the count FlushText gave it and is
  // disposed when that count reaches zero.
  ~HtmlRecordingServices() override {
    for (memory_ref subref : subrefs) lmDisposeSubRef(subref);
    for (memory_ref object : held_) {
      auto* record = static_cast<lm_embed_rec*>(UseMemory(object));
      const bool last = --record->use_count <= 0;
      UnuseMemory(object);
      if (last) lmEmbedDispose(object);
    }
  }

 private:
  struct Outer {
    std::u16string text;
    uint16_t last;
    uint16_t prev;
  };
  // A stack of outer states, one per open nested import.
  std::vector<Outer> outer_;
  // Embedded objects whose use count this recorder raised.
  std::vector<memory_ref> held_;
  HtmlStringHost input_;
  lm_globals* globals_;
  lm_ref doc_;
  uint32_t flags_;
  lm_translator_rec translator_{};
  std::u16string pending_;
  uint16_t last_out_ = 0;
  uint16_t prev_out_ = 0;
  // Filled by SaveOutputState and read by RestoreOutputState.
  struct {
    size_t size = 0;
    uint16_t last = 0;
    uint16_t prev = 0;
  } saved_;
};

}  // namespace npoveq::richtext::objects::html::testing
