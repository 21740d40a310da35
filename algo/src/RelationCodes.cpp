// The relation and connective code tables.
#include "algo/RelationCodes.h"

namespace npoveq::algo {

char16_t RelationChar(int code) {
  // Codes 0 to 5 stand for not-equal, equal, less, less-or-equal, greater and greater-or-equal;
  // any other code gives "?".
  static constexpr char16_t kChars[] = {0x2260, u'=', u'<', 0x2264, u'>', 0x2265};
  return code >= 0 && code < 6 ? kChars[code] : u'?';
}

std::u16string_view RelationText(int code) {
  // The same six codes as ASCII text, with "<>" for not-equal.
  static constexpr std::u16string_view kTexts[] = {u"<>", u"=", u"<", u"<=", u">", u">="};
  return code >= 0 && code < 6 ? kTexts[code] : u"?";
}

char16_t ConnectiveChar(int code) {
  static constexpr char16_t kChars[] = {u'&', u'|', u'!'};
  return code >= 0 && code < 3 ? kChars[code] : u'?';
}

}  // namespace npoveq::algo
