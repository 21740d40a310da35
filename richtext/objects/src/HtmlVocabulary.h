// The words the HTML import knows: its four tag groups and their attribute
// lists, the elements it skips, alignment words, character entities and
// colour names. Lists are single strings of lower-case words each followed
// by a space; a word's code is its 1-based position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace npoveq::richtext::objects::html {

/// Tag groups, in the order tag names are looked up.
enum TagGroup : int32_t {
  kGroupStructure = 1,  ///< paragraphs, lists, breaks, title
  kGroupFormat = 2,     ///< character and block formatting
  kGroupObjects = 3,    ///< links, pictures, variables
  kGroupTables = 4,
  kGroupCount = 4
};

/// Codes of group 1.
enum StructureTag : int32_t {
  kTagBase = 1,
  kTagBasefont,
  kTagBody,
  kTagBr,
  kTagDir,
  kTagDl,
  kTagHead,
  kTagHr,
  kTagHtml,
  kTagLi,
  kTagListing,
  kTagMenu,
  kTagOl,
  kTagP,
  kTagScript,
  kTagTitle,
  kTagUl,
  kTagWbr,
  kTagStyle
};

/// Codes of group 2.
enum FormatTag : int32_t {
  kTagAddress = 1,
  kTagB,
  kTagBig,
  kTagBlink,
  kTagBlockquote,
  kTagCenter,
  kTagCite,
  kTagCode,
  kTagDd,
  kTagDfn,
  kTagDt,
  kTagEm,
  kTagFont,
  kTagH1,
  kTagH2,
  kTagH3,
  kTagH4,
  kTagH5,
  kTagH6,
  kTagI,
  kTagNobr,
  kTagPre,
  kTagS,
  kTagSmall,
  kTagStrike,
  kTagStrong,
  kTagSub,
  kTagSup,
  kTagTt,
  kTagU,
  kTagVar
};

/// Codes of group 3.
enum ObjectTag : int32_t { kTagA = 1, kTagImg, kTagVariable };

/// Codes of group 4.
enum TableTag : int32_t { kTagTable = 1, kTagTd, kTagTh, kTagTr };

/// Attribute codes of group 1.
enum StructureAttribute : int16_t {
  kAttrS1Align = 1,
  kAttrAlink,
  kAttrBackground,
  kAttrS1Bgcolor,
  kAttrS1Clear,
  kAttrS1Color,
  kAttrS1Href,
  kAttrLeftmargin,
  kAttrLink,
  kAttrNoshade,
  kAttrS1Size,
  kAttrStart,
  kAttrText,
  kAttrTopmargin,
  kAttrType,
  kAttrVlink,
  kAttrS1Width
};

/// Attribute codes of group 2.
enum FormatAttribute : int16_t { kAttrF2Align = 1, kAttrF2Clear, kAttrF2Color, kAttrFace, kAttrF2Size };

/// Attribute codes of groups 3 and 4 (one list).
enum ObjectAttribute : int16_t {
  kAttrAlign = 1,
  kAttrAlt,
  kAttrBgcolor,
  kAttrBorder,
  kAttrCellpadding,
  kAttrCellspacing,
  kAttrColspan,
  kAttrHeight,
  kAttrHspace,
  kAttrHref,
  kAttrIsmap,
  kAttrLowsrc,
  kAttrName,
  kAttrRowspan,
  kAttrSrc,
  kAttrValign,
  kAttrVspace,
  kAttrWidth
};

/// Error codes the HTML import logs.
enum HtmlError : int16_t {
  kErrorFrame = 2,
  kErrorForm = 3,
  kErrorTableAlign = 4,
  kErrorBackground = 6,
  kErrorApplet = 7,
  kErrorEntity = 8,
  kErrorColour = 9,
  kErrorMissingFace = 11,
  kErrorIsmap = 14,
  kErrorOrderedList = 15,
  kErrorInput = 16,
  kErrorFloatInTable = 17,
  kErrorCenterInRow = 18,
  kErrorOpenComment = 19,
  kErrorColspan = 20,
  kErrorRowspan = 21,
  /// A table nested deeper than a subref may go: its text joins the
  /// enclosing cell.
  kErrorTableTooDeep = 22
};

/// The tag names of a group (1-4).
std::u16string_view TagList(int32_t group);
/// The attribute names a group's tags take.
std::u16string_view AttributeList(int32_t group);
/// Elements that are logged and ignored (applet form frame input).
std::u16string_view SkippedList();
/// The error code logged for a skipped element (1-based position).
int16_t SkippedError(int32_t position);

/// The 1-based position of word in list, 0 when none.
int32_t FindListWord(std::u16string_view list, std::u16string_view word);
/// The first group (1-4) whose list holds the tag name, as
/// (group << 16) | position; 0 when none. FindListWord over the groups in
/// order, answered from a table.
int32_t TagCode(std::u16string_view name);
/// FindListWord(AttributeList(group), word), answered from a table.
int32_t AttributeCode(int32_t group, std::u16string_view word);

/// The characters of a named reference (exact case, without "&" and
/// ";"), empty when none: the HTML standard's names (without a semicolon
/// only its legacy names such as "amp" and "copy"), then the import's first
/// list, then "amp gt lt quot".
std::u16string NamedEntity(std::u16string_view name, bool semicolon);
/// The length of the longest legacy name (one the standard knows without
/// its semicolon) that begins name; 0 when none.
size_t BareEntityPrefix(std::u16string_view name);
/// Number of the standard's names in the table.
int32_t StandardEntityCount();

/// A colour name's 0xRRGGBB value (lower-case name), none when unknown.
std::optional<uint32_t> ColourName(std::u16string_view name);
/// Number of colour names known.
int32_t ColourNameCount();

/// Alignment words: 0-2 justification, 6-10 picture placement, 0 unknown.
/// The word is lowered first.
int32_t AlignmentValue(std::u16string_view word);

enum Alignment : int32_t {
  kAlignLeft = 0,
  kAlignCenter = 1,
  kAlignRight = 2,
  kAlignMiddle = 6,
  kAlignBottom = 7,
  kAlignAbsMiddle = 8,
  kAlignBaseline = 9,
  kAlignTop = 10
};

}  // namespace npoveq::richtext::objects::html
