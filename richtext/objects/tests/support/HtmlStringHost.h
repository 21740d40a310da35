// The HTML reader's host over a string: input with recording and replay,
// an output that collapses spaces, and lists of the tags and errors the
// reader reported. Used by the reader's tests and its fuzz target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HtmlReader.h"

namespace npoveq::richtext::objects::html::testing {

// The defaulted == compares all four fields, so tests can compare whole error lists.
struct LoggedError {
  int16_t code;
  int32_t start;
  int32_t end;
  std::u16string text;
  bool operator==(const LoggedError&) const = default;
};

class HtmlStringHost : public HtmlReaderHost {
 public:
  explicit HtmlStringHost(std::u16string input) : input_(std::move(input)) {}

  // Replayed characters come first, then the input. Only fresh input is recorded, so a replay is
  // never recorded again. At the end the character is 0, the result is -1, and the last two inputs
  // stay as they were.
  int16_t GetNextChar(uint16_t* ch) override {
    if (replay_pos_ < replay_.size()) {
      *ch = replay_[replay_pos_++];
    } else if (pos_ < input_.size()) {
      *ch = input_[pos_++];
      if (recording_) recorded_ += static_cast<char16_t>(*ch);
    } else {
      *ch = 0;
      return -1;
    }
    prev_in_ = last_in_;
    last_in_ = *ch;
    return 0;
  }
  // Looks ahead without taking the character, replay first, and gives 0 at the end.
  uint16_t PeekChar() override {
    if (replay_pos_ < replay_.size()) return replay_[replay_pos_];
    return pos_ < input_.size() ? input_[pos_] : 0;
  }
  // Reads until what was seen ends with the terminator, or with the alternative if the blocker was
  // not seen first. When exact_case is false, ASCII letters are compared in lower case. With an
  // empty terminator, or at the end of input, it gives -1 and rewinds.
  int16_t SkipPast(const char16_t* terminator, const char16_t* alternative, const char16_t* blocker,
                   bool exact_case) override {
    std::u16string term = Prepare(terminator, exact_case);
    std::u16string alt = Prepare(alternative, exact_case);
    std::u16string block = Prepare(blocker, exact_case);
    if (term.empty()) return -1;
    size_t saved_pos = pos_, saved_replay = replay_pos_, saved_recorded = recorded_.size();
    std::u16string seen;
    bool blocked = false;
    uint16_t c = 0;
    while (GetNextChar(&c) == 0) {
      // Only A to Z are folded; every other unit is kept as it is.
      seen += static_cast<char16_t>(exact_case || c < u'A' || c > u'Z' ? c : c + 32);
      // The blocker is checked before the alternative, so an alternative that ends on the same
      // character as the blocker is already blocked.
      if (!block.empty() && !blocked && EndsWith(seen, block)) blocked = true;
      if (EndsWith(seen, term)) return 0;
      if (!alt.empty() && !blocked && EndsWith(seen, alt)) return 0;
    }
    // Rewinds the input, the replay position and the recording to where the skip began.
    pos_ = saved_pos;
    replay_pos_ = saved_replay;
    recorded_.resize(saved_recorded);
    return -1;
  }
  uint16_t PreviousInput() override { return prev_in_; }

  // The result is 1 once the characters output since the last Flush reach full_at. Example: with
  // full_at 3 and nothing flushed, the third character gives 1.
  int16_t OutputChar(uint16_t ch) override {
    if (collapse && ch == u' ' && last_out_ <= u' ') return 0;
    if (ch == 0) ch = u' ';
    output += static_cast<char16_t>(ch);
    prev_out_ = last_out_;
    last_out_ = ch;
    return static_cast<int16_t>(full_at != 0 && static_cast<int32_t>(output.size() - flushed_) >= full_at);
  }
  uint16_t LastOutput() override { return last_out_; }
  void SetLastOutput(uint16_t ch) override { last_out_ = ch; }
  int32_t Pending() override { return static_cast<int32_t>(output.size() - flushed_); }
  int32_t OutputOffset() override { return static_cast<int32_t>(output.size()); }
  // Saves the output length and the last two output characters.
  void SaveOutputState() override { saved_ = {output.size(), last_out_, prev_out_}; }
  void RestoreOutputState() override {
    // The output is never cut below the part already flushed.
    output.resize(std::max(saved_.size, flushed_));
    last_out_ = saved_.last;
    prev_out_ = saved_.prev;
  }
  bool Cancelled() override { return false; }
  bool Replaying() override { return replay_pos_ < replay_.size(); }
  void LogError(int16_t code, int32_t start, int32_t end, std::u16string_view text, bool /*once*/) override {
    errors.push_back({code, start, end, std::u16string(text)});
  }
  bool HandleUnknownTag(std::u16string_view name, std::u16string_view rest, bool is_end) override {
    return unknown_tag ? unknown_tag(name, rest, is_end) : false;
  }
  // Every tag is listed before the hook, whether or not the hook claims it.
  bool DispatchTag(int32_t group, int32_t code) override {
    tags.emplace_back(group, code);
    return dispatch ? dispatch(group, code) : false;
  }
  // Goes through OutputChar, so spaces are collapsed here too.
  int16_t OutputText(uint16_t ch) override { return OutputChar(ch); }
  bool CapturingTitle() override { return capturing_title; }
  void AppendTitle(uint16_t ch) override { title += static_cast<char16_t>(ch); }

  /// Ends a chunk: the pending text counts as flushed.
  void Flush() { flushed_ = output.size(); }
  // Drops anything recorded earlier.
  void StartRecording() {
    recording_ = true;
    recorded_.clear();
  }
  /// Replays what was recorded, which stops the recording.
  void ReplayRecorded() {
    // Ends the recording and makes what was recorded the replay, read from its start.
    recording_ = false;
    replay_ = std::move(recorded_);
    recorded_.clear();
    replay_pos_ = 0;
  }
  /// Characters of the input not yet taken.
  size_t Remaining() const { return input_.size() - pos_ + (replay_.size() - replay_pos_); }

  std::u16string output;
  std::u16string title;
  std::vector<LoggedError> errors;
  std::vector<std::pair<int32_t, int32_t>> tags;
  std::function<bool(std::u16string_view, std::u16string_view, bool)> unknown_tag;
  std::function<bool(int32_t, int32_t)> dispatch;
  // When false, OutputChar keeps every space.
  bool collapse = true;
  bool capturing_title = false;
  int32_t full_at = 0;  ///< pending characters at which the output is full, 0 never

 private:
  // A null text gives an empty string, which SkipPast treats as no such text. Longer texts are cut
  // to 32 units.
  static std::u16string Prepare(const char16_t* text, bool exact_case) {
    std::u16string out = text != nullptr ? std::u16string(text).substr(0, 32) : std::u16string();
    if (!exact_case) {
      for (char16_t& c : out) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      }
    }
    return out;
  }
  static bool EndsWith(const std::u16string& text, const std::u16string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

  std::u16string input_;
  size_t pos_ = 0;
  std::u16string recorded_;
  bool recording_ = false;
  std::u16string replay_;
  size_t replay_pos_ = 0;
  uint16_t prev_in_ = 0;
  uint16_t last_in_ = 0;
  uint16_t last_out_ = 0;
  uint16_t prev_out_ = 0;
  // The output length at the last Flush; Pending and the full check count from here.
  size_t flushed_ = 0;
  struct Saved {
    size_t size = 0;
    uint16_t last = 0;
    uint16_t prev = 0;
  } saved_;
};

}  // namespace npoveq::richtext::objects::html::testing
