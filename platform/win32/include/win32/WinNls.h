// kernel32 code pages and character types. The system code page (CP_ACP)
// is Windows-1252 from a built-in table; UTF-8 is the only other one.
#pragma once

#include "win32/WinError.h"
#include "win32/WinTypes.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_WINDOWS_1252 1252
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400

#define CT_CTYPE1 0x00000001
#define CT_CTYPE2 0x00000002
#define CT_CTYPE3 0x00000004

#define C1_UPPER 0x0001
#define C1_LOWER 0x0002
#define C1_DIGIT 0x0004
#define C1_SPACE 0x0008
#define C1_PUNCT 0x0010
#define C1_CNTRL 0x0020
#define C1_BLANK 0x0040
#define C1_XDIGIT 0x0080
#define C1_ALPHA 0x0100
#define C1_DEFINED 0x0200

#define C3_NONSPACING 0x0001
#define C3_DIACRITIC 0x0002
#define C3_VOWELMARK 0x0004
#define C3_SYMBOL 0x0008
#define C3_KATAKANA 0x0010
#define C3_HIRAGANA 0x0020
#define C3_HALFWIDTH 0x0040
#define C3_FULLWIDTH 0x0080
#define C3_IDEOGRAPH 0x0100
#define C3_KASHIDA 0x0200
#define C3_LEXICAL 0x0400
#define C3_ALPHA 0x8000

extern "C" {

/// cbMultiByte -1 converts up to and including the terminating 0. With
/// cchWideChar 0 the needed count is returned. Undefined 1252 bytes map to
/// the code point of the same value, as Windows does; bad UTF-8, and a byte
/// of another code page that begins no character, becomes U+FFFD, or fails
/// with ERROR_NO_UNICODE_TRANSLATION under MB_ERR_INVALID_CHARS. Code pages
/// other than 1252 and UTF-8 (437, 850, 874, 932, 936, 949, 950, 1250 to
/// 1258, 10000 Macintosh, the ISO 8859 and KOI8 pages) come from the C
/// library's converters; one it lacks fails with ERROR_INVALID_PARAMETER.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte, LPWSTR wideChar,
                        int cchWideChar);
/// Whether the byte is the first of a two-byte character of the code page
/// (932, 936, 949, 950 and the like); FALSE for every byte of other pages.
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);
/// For 1252, characters without a byte become the default character ('?'
/// unless given) and set *usedDefaultChar.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int cchWideChar, LPSTR multiByte,
                        int cbMultiByte, LPCSTR defaultChar, LPBOOL usedDefaultChar);
UINT GetACP(void);
UINT GetOEMCP(void);
UINT GetConsoleOutputCP(void);
/// CT_CTYPE1 and CT_CTYPE3 (Latin, kana, CJK ideographs and the half- and
/// full-width forms); CT_CTYPE2 is refused.
BOOL GetStringTypeExW(LCID locale, DWORD infoType, LPCWSTR text, int count, LPWORD types);
LANGID GetSystemDefaultLangID(void);
LANGID GetUserDefaultLangID(void);

}  // extern "C"
