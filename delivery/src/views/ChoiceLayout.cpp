// Choice labels, the label column's sample, column fitting and the answer
// buttons' pictures.
#include "delivery/ChoiceLayout.h"

#include <string>

#include "toolkit/Image.h"

namespace npoveq::delivery {

shell::UnicodeString FormatChoiceLabel(int32_t form, int32_t index, bool shifted, bool punctuation) {
  if (index < 1) return shell::UnicodeString();
  shell::UnicodeString label;
  if (form == kLabelNumberParen || form == kLabelNumberDot) {
    label = shell::UnicodeString(static_cast<int>(index));
  } else {
    int32_t place = (index - 1) % kChoiceLetterCount;
    // The shift wraps within the 25 letters, so it never runs past Z into
    // the punctuation that follows it.
    if (shifted) place = (place + 5) % kChoiceLetterCount;
    const char16_t base = (form == kLabelLowerParen || form == kLabelLowerDot) ? u'a' : u'A';
    // I is left out: it reads like the number one.
    const char16_t letter = static_cast<char16_t>(base + place + (place >= 8 ? 1 : 0));
    const int32_t repeats = (index - 1) / kChoiceLetterCount + 1;
    std::u16string text(static_cast<size_t>(repeats), letter);
    label = shell::UnicodeString(text.c_str(), static_cast<int32_t>(text.size()));
  }
  if (punctuation) {
    const bool dot = form == kLabelUpperDot || form == kLabelLowerDot || form == kLabelNumberDot;
    label.Append(shell::UnicodeString(dot ? "." : ")"));
  }
  return label;
}

bool IsShiftedQuestionNumber(const shell::UnicodeString& number) {
  long value = 0;
  const char16_t* chars = number.Chars();
  const int32_t length = number.Length();
  int32_t i = 0;
  while (i < length && chars[i] == u' ') ++i;
  if (i < length && (chars[i] == u'-' || chars[i] == u'+')) ++i;
  // Only the parity matters, so the last digit read decides and a long
  // number cannot overflow; the sign changes no parity.
  for (; i < length && chars[i] >= u'0' && chars[i] <= u'9'; ++i) value = chars[i] - u'0';
  return value % 2 == 0;
}

shell::UnicodeString LabelColumnSample(int32_t form, int32_t count) {
  std::u16string sample;
  if (form == kLabelNumberParen || form == kLabelNumberDot) {
    sample = count > 9 ? u"AA" : u"A";
  } else {
    const int32_t repeats = count > 0 ? (count - 1) / kChoiceLetterCount + 1 : 1;
    sample.assign(static_cast<size_t>(repeats), count > 5 ? u'W' : u'A');
  }
  sample += u')';
  return shell::UnicodeString(sample.c_str(), static_cast<int32_t>(sample.size()));
}

int32_t ChoiceTextWidth(const ChoiceColumnFit& fit, int32_t columns) {
  if (columns < 1) columns = 1;
  return (fit.width - (fit.resolution / 4) * (columns - 1)) / columns - fit.labelColumnWidth;
}

int32_t FitChoiceColumns(const ChoiceColumnFit& fit) {
  const int32_t n = fit.count;
  if (n <= 0) return 1;
  int32_t columns = fit.singleColumn ? 1 : n;
  int32_t widest = 0;
  for (int32_t j = 0; j < n && columns > 1; ++j) {
    if (fit.trueFalse) {
      widest = ChoiceTextWidth(fit, 1);
      columns = 1;
      break;
    }
    if (j < static_cast<int32_t>(fit.naturalWidths.size()) && fit.naturalWidths[j] > widest) {
      widest = fit.naturalWidths[j];
    }
  }
  while (columns > 1 && ChoiceTextWidth(fit, columns) < widest) --columns;
  if (columns > 1 && columns < n) {
    while (n % columns != 0) --columns;
  }
  return columns;
}

shell::UnicodeString ChoiceIconName(int32_t index, bool chosen) {
  // Only A to Z name a picture; the character after Z would be "[".
  if (index < 1 || index > 26) return shell::UnicodeString();
  std::string name = "IconAns";
  name += static_cast<char>('@' + index);
  if (chosen) name += "Select";
  return shell::UnicodeString(name.c_str());
}

ChoiceButtonIcons LoadChoiceIcons(int32_t index) {
  ChoiceButtonIcons icons;
  if (index < 1 || index > 26) return icons;
  const shell::UnicodeString normal = ChoiceIconName(index, false);
  const shell::UnicodeString chosen = ChoiceIconName(index, true);
  icons.normal = toolkit::ModuleImage("NPIcons", normal.SystemText());
  icons.chosen = toolkit::ModuleImage("NPIcons", chosen.SystemText());
  return icons;
}

}  // namespace npoveq::delivery
