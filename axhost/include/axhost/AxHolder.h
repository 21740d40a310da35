// The ActiveX host control's identifiers and the rules it applies to a
// page's parameters: which plug-in a page needs, how the plug-in instance is
// shown and sized, which URLs may be opened, and the log's time stamps.
#pragma once

#include "com/ComTypes.h"
#include "win32/WinBase.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace npoveq::axhost {

inline constexpr CLSID kActiveFormXClass{
    0x3E7B5A20, 0x81C4, 0x4D2F, {0x9A, 0x61, 0x5C, 0x0E, 0x73, 0xB2, 0x44, 0x19}};
inline constexpr IID kIActiveFormX{
    0x3E7B5A21, 0x81C4, 0x4D2F, {0x9A, 0x61, 0x5C, 0x0E, 0x73, 0xB2, 0x44, 0x19}};
inline constexpr IID kIActiveFormXEvents{
    0x3E7B5A22, 0x81C4, 0x4D2F, {0x9A, 0x61, 0x5C, 0x0E, 0x73, 0xB2, 0x44, 0x19}};
inline constexpr GUID kActiveFormProj1Library{
    0x3E7B5A23, 0x81C4, 0x4D2F, {0x9A, 0x61, 0x5C, 0x0E, 0x73, 0xB2, 0x44, 0x19}};

inline constexpr const char16_t* kProgId = u"ActiveFormProj1.ActiveFormX";
inline constexpr const char16_t* kControlDescription = u"AxHolder Control";
/// Simple frame, acts like a label.
inline constexpr DWORD kMiscStatus = 0x12000;
inline constexpr int kToolboxBitmap = 1;

inline constexpr char kUserAgent[] = "AxHolder 1.1b";
/// The browser interface version the control offers: 0.9.
inline constexpr std::uint16_t kBrowserVersion = 9;

inline constexpr char kTstType[] = "application/x-tst-file";
inline constexpr char kIwkType[] = "application/x-iwk-file";
inline constexpr char kConveneType[] = "application/x-convene";
inline constexpr char kConveneTestType[] = "application/x-convenetest";
inline constexpr char16_t kTestPluginLibrary[] = u"npoveqplugin.dll";
inline constexpr char16_t kConvenePluginLibrary[] = u"npqlrk32.dll";
/// The size the convene types get when a size parameter is no number.
inline constexpr int kConveneWidth = 582;
inline constexpr int kConveneHeight = 390;
/// Where the plug-in's window sits in the control's panel.
inline constexpr int kWindowOffset = 5;

/// The MIME type a page asks for: "type" lower-cased, unless "src" holds
/// one of the hints "cvp", "cvt", "tst", "iwk" (case-sensitive, anywhere;
/// the first in that order wins).
std::string DecideMimeType(std::string_view type, std::string_view src);

/// The plug-in library of a MIME type; empty for a type no library takes.
std::u16string PluginLibraryFor(std::string_view mimeType);

bool IsConveneType(std::string_view mimeType);

/// Full page (2) when "fullscreen" begins with 'Y' or 'y', else embedded (1).
std::uint16_t InstanceMode(std::string_view fullscreen);

/// A size parameter: 0 when empty; its value when it reads as a whole
/// number (surrounding blanks and a sign allowed, negative values taken as
/// 0, values beyond 32767 as 32767); otherwise fallback.
int SizeFromParameter(std::string_view text, int fallback);

/// Whether a page or the plug-in may have an absolute URL opened: http and
/// https, and file URLs that name a file inside a browser's plug-in folder
/// of the sandbox. Every other scheme, and relative URLs, are refused.
bool IsAllowedUrl(std::string_view url);

/// A time in the log's "c" format: "12/13/2026 1:05:09 AM"; the time part
/// is left out at midnight.
std::string LogTimeText(const SYSTEMTIME& time);

/// The "FileVersion" text of the file's version resource, under its first
/// translation; empty when the file has none or anything fails.
std::u16string GetFileVersion(std::u16string_view file);

/// Appends a trailing backslash unless text ends with one.
std::u16string AddTrailingBackslash(std::u16string text);

}  // namespace npoveq::axhost
