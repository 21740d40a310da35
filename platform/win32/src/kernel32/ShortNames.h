// Short (8.3) names: which names are short already, the short name the
// layer gives any other name of a folder, and the way back from a short
// name to the folder's entry. GetShortPathNameW makes short paths and the
// path map (NativePath) finds files by them, so a short path names the same
// file as its long one.
//
// A name is short when it has one to eight characters, at most one dot and
// then one to three more, no leading dot, and only letters, digits and
// ! # $ % & ' ( ) - @ ^ _ ` { } ~. Any other name gets BASE~N.EXT: BASE is
// the first six characters of the name before its last dot (spaces and
// dots dropped, letters in upper case, a character that is not allowed
// becomes "_"), EXT the first three of the extension likewise. N counts
// from 1 over the folder's long names in bytewise order, skipping a form
// that another entry already has; BASE is cut further when N has more than
// one digit, so the name keeps eight characters.
// Example: "Program Files" and "Program Data" in one folder become
// "PROGRA~2" and "PROGRA~1" ("Program Data" sorts first).
#pragma once

#include <string>
#include <string_view>

namespace npoveq::win32 {

bool IsShortName(std::string_view name);
/// The short name of the entry name (as it is spelt on disk) of the folder
/// dir; name itself when it is short.
std::string ShortNameIn(const std::string& dir, const std::string& name);
/// The entry of dir whose short name is shortName (any case); empty when
/// there is none.
std::string EntryByShortName(const std::string& dir, std::string_view shortName);

}  // namespace npoveq::win32
