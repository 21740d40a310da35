// The character set of an HTML page: what its first bytes declare (a UTF-8
// byte-order mark, a meta charset or a content type), and its bytes read as
// UTF-16 in that set. A page that declares nothing is read as UTF-8 where
// its bytes are UTF-8 and as Windows-1252 where they are not; so is a page
// that declares UTF-8 but holds bytes of another set.
#pragma once

#include <cstdint>
#include <string_view>

namespace npoveq::richtext::objects::html {

/// The code page of a character-set label ("utf-8", "windows-1251",
/// "iso-8859-2", "shift_jis" ...), case ignored; 0 for a label this system
/// cannot read.
int32_t CodePageOfLabel(std::string_view label);

/// The code page the page's first bytes declare, 0 when they declare none
/// (or one this system cannot read). *mark gets the length of a UTF-8
/// byte-order mark at the start (0 or 3).
int32_t DeclaredCodePage(const uint8_t* bytes, int32_t count, int32_t* mark);

/// Reads count bytes of the page into out: code page 0 or UTF-8 as UTF-8
/// with Windows-1252 for bytes that are no UTF-8, others as their code
/// page. A byte that stands for no character comes out as itself, for the
/// import's character mapping to mark. *used gets the bytes read: all of
/// them at_end, else less a character cut off at the end. Returns the
/// characters written, at most count.
int32_t DecodePage(int32_t codePage, const uint8_t* bytes, int32_t count, bool at_end, uint16_t* out,
                   int32_t* used);

}  // namespace npoveq::richtext::objects::html
