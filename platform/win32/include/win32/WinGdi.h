// gdi32: device contexts, GDI objects, drawing, text measuring, metafiles
// and printing, under the platform's own names and signatures.
//
// Handles are 32-bit table ids (see WinTypes.h). Record types that cross
// into files (metafile records, LOGFONTW in the engine's font key) are read
// and written field by field by the layer, never as raw memory.
#pragma once

#include "win32/WinTypes.h"

// Stock objects.
#define WHITE_BRUSH 0
// Indexes for GetStockObject. The values run from 0 to 19 with no 9.
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
// HOLLOW_BRUSH is the same index as NULL_BRUSH, so both name one stock object.
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
// DC_BRUSH and DC_PEN name stock objects whose colour is kept by each DC rather than by the
// object.
#define DC_BRUSH 18
#define DC_PEN 19

// GetObjectType results.
#define OBJ_PEN 1
// Kinds of GDI handle. A DC made by CreateCompatibleDC, such as the fuzz target's Canvas, is a
// memory DC (OBJ_MEMDC). A DC recording with CreateEnhMetaFileW is OBJ_ENHMETADC.
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_METADC 4
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_METAFILE 9
#define OBJ_MEMDC 10
#define OBJ_ENHMETADC 12
#define OBJ_ENHMETAFILE 13

// HGDI_ERROR is the all-ones handle that SelectObject answers on failure, which is not the same as
// a null handle. GDI_ERROR and CLR_INVALID are the matching all-ones failure values of calls that
// answer a number or a colour.
#define HGDI_ERROR ((HGDIOBJ)(LONG_PTR)-1)
#define GDI_ERROR 0xFFFFFFFFL
#define CLR_INVALID 0xFFFFFFFF

// Mapping modes.
#define MM_TEXT 1
// One logical unit is a pixel in MM_TEXT, 0.1 mm in LOMETRIC, 0.01 mm in HIMETRIC, 0.01 inch in
// LOENGLISH, 0.001 inch in HIENGLISH and 1/1440 inch in TWIPS. Only the two last modes take their
// scale from the window and viewport extents.
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8

// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2

// Text alignment.
#define TA_NOUPDATECP 0
// Alignment is three groups of values rather than independent bits: horizontal (0, 2, 6), vertical
// (0, 8, 24) and the update flag. TA_CENTER 6 contains TA_RIGHT's bit 2, so it must be tested as
// (align & TA_CENTER) == TA_CENTER. TA_MASK is 24 + 6 + 1 + 256 = 287, covering every group.
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define TA_RTLREADING 256
#define TA_MASK (TA_BASELINE + TA_CENTER + TA_UPDATECP + TA_RTLREADING)

// ExtTextOut options.
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define ETO_GLYPH_INDEX 0x0010
#define ETO_IGNORELANGUAGE 0x1000

// ROP2 modes.
#define R2_BLACK 1
// Binary raster modes run from 1 to 16; 0 is not a mode.
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// Ternary raster operations.
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

// Stretch modes.
#define BLACKONWHITE 1
// The STRETCH_ names are aliases of the four modes above, not further modes.
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

// Polygon fill modes.
#define ALTERNATE 1
#define WINDING 2

// Pen styles.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_STYLE_MASK 0x0000000F

// Brush styles.
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERN 5
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

// Region kinds and combine modes.
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// GetDeviceCaps indexes.
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2
#define DT_METAFILE 5
#define RC_BITBLT 1
#define RC_PALETTE 0x0100
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000

// Font constants.
#define LF_FACESIZE 32
#define LF_FULLFACESIZE 64
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define OEM_CHARSET 255
#define OUT_DEFAULT_PRECIS 0
#define OUT_TT_PRECIS 4
#define OUT_STROKE_PRECIS 3
#define CLIP_DEFAULT_PRECIS 0
#define CLIP_STROKE_PRECIS 2
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TMPF_DEVICE 0x08
// These font-type bits are what a FONTENUMPROCW callback receives in its DWORD argument.
#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

// DIBs.
#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
#define BI_BITFIELDS 3L
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1
#define CBM_INIT 0x04L

// Metafile record functions (the 16-bit format's function numbers).
#define META_SETBKCOLOR 0x0201
#define META_SETBKMODE 0x0102
#define META_SETMAPMODE 0x0103
#define META_SETROP2 0x0104
#define META_SETRELABS 0x0105
#define META_SETPOLYFILLMODE 0x0106
#define META_SETSTRETCHBLTMODE 0x0107
#define META_SETTEXTCHAREXTRA 0x0108
#define META_SETTEXTCOLOR 0x0209
#define META_SETTEXTJUSTIFICATION 0x020A
#define META_SETWINDOWORG 0x020B
#define META_SETWINDOWEXT 0x020C
#define META_SETVIEWPORTORG 0x020D
#define META_SETVIEWPORTEXT 0x020E
#define META_OFFSETWINDOWORG 0x020F
#define META_SCALEWINDOWEXT 0x0410
#define META_OFFSETVIEWPORTORG 0x0211
#define META_SCALEVIEWPORTEXT 0x0412
#define META_LINETO 0x0213
#define META_MOVETO 0x0214
#define META_EXCLUDECLIPRECT 0x0415
#define META_INTERSECTCLIPRECT 0x0416
#define META_ARC 0x0817
#define META_ELLIPSE 0x0418
#define META_FLOODFILL 0x0419
#define META_PIE 0x081A
#define META_RECTANGLE 0x041B
#define META_ROUNDRECT 0x061C
#define META_PATBLT 0x061D
#define META_SAVEDC 0x001E
#define META_SETPIXEL 0x041F
#define META_OFFSETCLIPRGN 0x0220
#define META_TEXTOUT 0x0521
#define META_BITBLT 0x0922
#define META_STRETCHBLT 0x0B23
#define META_POLYGON 0x0324
#define META_POLYLINE 0x0325
#define META_ESCAPE 0x0626
#define META_RESTOREDC 0x0127
#define META_FILLREGION 0x0228
#define META_FRAMEREGION 0x0429
#define META_INVERTREGION 0x012A
#define META_PAINTREGION 0x012B
#define META_SELECTCLIPREGION 0x012C
#define META_SELECTOBJECT 0x012D
#define META_SETTEXTALIGN 0x012E
#define META_CHORD 0x0830
#define META_SETMAPPERFLAGS 0x0231
#define META_EXTTEXTOUT 0x0A32
#define META_SETDIBTODEV 0x0D33
#define META_SELECTPALETTE 0x0234
#define META_REALIZEPALETTE 0x0035
#define META_ANIMATEPALETTE 0x0436
#define META_SETPALENTRIES 0x0037
#define META_POLYPOLYGON 0x0538
#define META_RESIZEPALETTE 0x0139
#define META_DIBBITBLT 0x0940
#define META_DIBSTRETCHBLT 0x0B41
#define META_DIBCREATEPATTERNBRUSH 0x0142
#define META_STRETCHDIB 0x0F43
#define META_EXTFLOODFILL 0x0548
#define META_DELETEOBJECT 0x01F0
#define META_CREATEPALETTE 0x00F7
#define META_CREATEPATTERNBRUSH 0x01F9
#define META_CREATEPENINDIRECT 0x02FA
#define META_CREATEFONTINDIRECT 0x02FB
#define META_CREATEBRUSHINDIRECT 0x02FC
#define META_CREATEREGION 0x06FF

// Five LONGs (20 bytes), eight BYTEs (8) and 32 WCHARs (64) make 92 bytes. The assertion fails the
// build if LONG is not 32 bits, if WCHAR is not 16 bits, or if padding creeps in.
typedef struct tagLOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW is the 92-byte record");

// A LOGFONTW followed by the full name (64 WCHARs), the style (32) and the script (32), each
// zero-terminated.
typedef struct tagENUMLOGFONTEXW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[LF_FULLFACESIZE];
  WCHAR elfStyle[LF_FACESIZE];
  WCHAR elfScript[LF_FACESIZE];
} ENUMLOGFONTEXW, *LPENUMLOGFONTEXW;

// tmHeight is tmAscent + tmDescent, and tmInternalLeading lies inside that height.
// tmExternalLeading is extra space to add between lines.
typedef struct tagTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICW, *LPTEXTMETRICW;

// Begins with a whole TEXTMETRICW, so a pointer to this record can be handed on where a const
// TEXTMETRICW* is expected, as FONTENUMPROCW does.
typedef struct tagNEWTEXTMETRICW {
  TEXTMETRICW tm;
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
} NEWTEXTMETRICW;

// fsUsb holds 128 Unicode-subset bits and fsCsb 64 code-page bits.
typedef struct tagFONTSIGNATURE {
  DWORD fsUsb[4];
  DWORD fsCsb[2];
} FONTSIGNATURE;

typedef struct tagNEWTEXTMETRICEXW {
  NEWTEXTMETRICW ntmTm;
  FONTSIGNATURE ntmFontSig;
} NEWTEXTMETRICEXW;

// The callback answers nonzero to go on enumerating and 0 to stop. EnumFontFamiliesExW then
// answers the callback's last value.
typedef int(CALLBACK* FONTENUMPROCW)(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM);

// A run of cGlyphs consecutive code points starting at wcLow.
typedef struct tagWCRANGE {
  WCHAR wcLow;
  USHORT cGlyphs;
} WCRANGE;

// A variable-length record whose ranges array actually holds cRanges entries. Four DWORDs put
// ranges at offset 16, and a WCRANGE is 4 bytes, so three ranges need 16 + 3 * 4 = 28 bytes;
// cbThis holds that size. GetFontUnicodeRanges with a null set answers the size to allocate.
typedef struct tagGLYPHSET {
  DWORD cbThis;
  DWORD flAccel;
  DWORD cGlyphsSupported;
  DWORD cRanges;
  WCRANGE ranges[1];
} GLYPHSET, *LPGLYPHSET;

// Only lopnWidth.x carries the pen width; y is not used.
typedef struct tagLOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;
  COLORREF lopnColor;
} LOGPEN, *LPLOGPEN;

// lbHatch is wide enough to hold a pointer-sized value. For a hatched brush it holds an HS_ value.
typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
} LOGBRUSH, *LPLOGBRUSH;

// bmWidthBytes is the length of one scan line in bytes. For the fuzz Canvas bitmap it is 32 pixels
// * 32 bits / 8 = 128.
typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *LPBITMAP;

// Bytes run blue, green, red. A COLORREF is laid out the other way, with red in its lowest byte,
// so colours are converted field by field and never copied as a whole.
typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

// A positive biHeight stores rows bottom-up and a negative one stores them top-down. Each row is
// padded to a multiple of 4 bytes, ((width * bits + 31) / 32) * 4: for 10 pixels at 24 bits that
// is 32 bytes, not 30.
typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER;

// bmiColors is the first entry of a colour table that follows the header. With DIB_PAL_COLORS it
// holds WORD palette indexes instead of RGBQUADs.
typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO;

// Unlike RGBQUAD, red comes first here.
typedef struct tagPALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY;

// palPalEntry really holds palNumEntries entries, so the record needs 4 + 4 * n bytes for n
// colours.
typedef struct tagLOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
} LOGPALETTE;

// With MM_ANISOTROPIC or MM_ISOTROPIC, xExt and yExt give the picture's size in 0.01 mm. The fuzz
// target passes such a picture (1000 by 800, no hMF) to SetWinMetaFileBits.
typedef struct tagMETAFILEPICT {
  LONG mm;
  LONG xExt;
  LONG yExt;
  HMETAFILE hMF;
} METAFILEPICT, *LPMETAFILEPICT;

/// One record of a 16-bit metafile as EnumMetaFile hands it out: the size in
/// 16-bit words, the function number and its parameter words.
typedef struct tagMETARECORD {
  DWORD rdSize;
  WORD rdFunction;
  WORD rdParm[1];
} METARECORD, *LPMETARECORD;

// objectHandle really has as many slots as the object count handed to the callback. A record that
// makes an object puts it in a free slot, and a later select or delete record refers to that slot
// by index.
typedef struct tagHANDLETABLE {
  HGDIOBJ objectHandle[1];
} HANDLETABLE, *LPHANDLETABLE;

// EnumMetaFile stops when the callback answers 0. The fuzz target's EveryRecord plays each record
// with the table and count it was given, and answers 1 so that every record is reached.
typedef int(CALLBACK* MFENUMPROC)(HDC, HANDLETABLE*, METARECORD*, int, LPARAM);

// rclBounds is in device units and rclFrame in 0.01 mm, so the fuzz recorder's frame of 800 by 600
// is 8 mm by 6 mm. nHandles counts the handle table's slots, and nBytes is the whole metafile's
// size.
typedef struct tagENHMETAHEADER {
  DWORD iType;
  DWORD nSize;
  RECT rclBounds;
  RECT rclFrame;
  DWORD dSignature;
  DWORD nVersion;
  DWORD nBytes;
  DWORD nRecords;
  WORD nHandles;
  WORD sReserved;
  DWORD nDescription;
  DWORD offDescription;
  DWORD nPalEntries;
  SIZE szlDevice;
  SIZE szlMillimeters;
} ENHMETAHEADER;

// cbSize must hold sizeof(DOCINFOW).
typedef struct _DOCINFOW {
  int cbSize;
  LPCWSTR lpszDocName;
  LPCWSTR lpszOutput;
  LPCWSTR lpszDatatype;
  DWORD fwType;
} DOCINFOW, *LPDOCINFOW;

// Device modes (printers only: the display variant of the union is not
// used). A printer DC honours the orientation; the other fields describe
// the PDF printer as the print dialog reports it.
#define CCHDEVICENAME 32
#define CCHFORMNAME 32
#define DM_SPECVERSION 0x0401
#define DM_ORIENTATION 0x00000001L
#define DM_PAPERSIZE 0x00000002L
#define DM_PAPERLENGTH 0x00000004L
#define DM_PAPERWIDTH 0x00000008L
#define DM_SCALE 0x00000010L
#define DM_COPIES 0x00000100L
#define DM_DEFAULTSOURCE 0x00000200L
#define DM_PRINTQUALITY 0x00000400L
#define DM_COLOR 0x00000800L
#define DM_DUPLEX 0x00001000L
#define DM_YRESOLUTION 0x00002000L
#define DM_TTOPTION 0x00004000L
#define DM_COLLATE 0x00008000L
#define DM_FORMNAME 0x00010000L
#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2
#define DMPAPER_LETTER 1
#define DMPAPER_A4 9
#define DMCOLOR_MONOCHROME 1
#define DMCOLOR_COLOR 2
#define DMCOLLATE_FALSE 0
#define DMCOLLATE_TRUE 1

// The sizes add up as 64 + 4 * 2 + 4 + 13 * 2 + 64 + 2 + 13 * 4 = 220 bytes. Every DWORD falls on
// a multiple of 4, so no padding is added; the assertion keeps that layout.
typedef struct _devicemodeW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;  ///< sizeof(DEVMODEW); dmDriverExtra bytes of driver data follow
  WORD dmDriverExtra;
  DWORD dmFields;  ///< DM_* bits: which of the fields below are set
  // Read only when dmFields has DM_ORIENTATION; a printer DC turns its page for
  // DMORIENT_LANDSCAPE.
  SHORT dmOrientation;
  SHORT dmPaperSize;
  SHORT dmPaperLength;  ///< 0.1 mm
  SHORT dmPaperWidth;   ///< 0.1 mm
  SHORT dmScale;
  // PrintDlgW keeps dmCopies and dmCollate from an earlier call's block. With
  // PD_USEDEVMODECOPIESANDCOLLATE, the count is kept here instead of in nCopies.
  SHORT dmCopies;
  SHORT dmDefaultSource;
  SHORT dmPrintQuality;  ///< dots per inch across when positive
  SHORT dmColor;
  SHORT dmDuplex;
  SHORT dmYResolution;  ///< dots per inch down
  SHORT dmTTOption;
  SHORT dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmNup;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
} DEVMODEW, *PDEVMODEW, *LPDEVMODEW;
static_assert(sizeof(DEVMODEW) == 220, "DEVMODEW is the 220-byte record");

#ifdef __cplusplus
extern "C" {
#endif

// Device contexts. Driver "DISPLAY" is the screen (96 dpi); any other driver
// or device is the PDF printer (win32/testing/GdiTesting.h sets its
// resolution and page), whose page turns on its side for a device mode with
// DM_ORIENTATION and DMORIENT_LANDSCAPE.
HDC WINAPI CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* mode);
// An information context answers GetDeviceCaps and text measuring like a DC of the same device,
// but is not meant for drawing.
HDC WINAPI CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* mode);
// A memory DC is made with a default bitmap selected. The caller selects its own bitmap and puts
// the old one back before DeleteDC, as Canvas does.
HDC WINAPI CreateCompatibleDC(HDC dc);
BOOL WINAPI DeleteDC(HDC dc);
// SaveDC answers a level, and RestoreDC takes that level or a negative count back from the latest
// save (-1 is the last).
int WINAPI SaveDC(HDC dc);
BOOL WINAPI RestoreDC(HDC dc, int savedDc);
int WINAPI GetDeviceCaps(HDC dc, int index);
HGDIOBJ WINAPI GetCurrentObject(HDC dc, UINT type);

// Mapping.
int WINAPI SetMapMode(HDC dc, int mode);
int WINAPI GetMapMode(HDC dc);
BOOL WINAPI SetWindowExtEx(HDC dc, int x, int y, LPSIZE old);
BOOL WINAPI SetViewportExtEx(HDC dc, int x, int y, LPSIZE old);
BOOL WINAPI SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL WINAPI SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL WINAPI OffsetWindowOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL WINAPI OffsetViewportOrgEx(HDC dc, int x, int y, LPPOINT old);
BOOL WINAPI ScaleWindowExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, LPSIZE old);
BOOL WINAPI ScaleViewportExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, LPSIZE old);
BOOL WINAPI GetWindowExtEx(HDC dc, LPSIZE size);
BOOL WINAPI GetViewportExtEx(HDC dc, LPSIZE size);
BOOL WINAPI GetWindowOrgEx(HDC dc, LPPOINT point);
BOOL WINAPI GetViewportOrgEx(HDC dc, LPPOINT point);
BOOL WINAPI LPtoDP(HDC dc, LPPOINT points, int count);
BOOL WINAPI DPtoLP(HDC dc, LPPOINT points, int count);

// Attributes.
COLORREF WINAPI SetTextColor(HDC dc, COLORREF color);
COLORREF WINAPI GetTextColor(HDC dc);
COLORREF WINAPI SetBkColor(HDC dc, COLORREF color);
COLORREF WINAPI GetBkColor(HDC dc);
int WINAPI SetBkMode(HDC dc, int mode);
int WINAPI GetBkMode(HDC dc);
UINT WINAPI SetTextAlign(HDC dc, UINT align);
UINT WINAPI GetTextAlign(HDC dc);
int WINAPI SetROP2(HDC dc, int rop2);
int WINAPI GetROP2(HDC dc);
int WINAPI SetStretchBltMode(HDC dc, int mode);
int WINAPI GetStretchBltMode(HDC dc);
int WINAPI SetPolyFillMode(HDC dc, int mode);
// Spreads extra logical units over count break characters of the next text output.
BOOL WINAPI SetTextJustification(HDC dc, int extra, int count);
int WINAPI SetTextCharacterExtra(HDC dc, int extra);
BOOL WINAPI GetCurrentPositionEx(HDC dc, LPPOINT point);
BOOL WINAPI SetBrushOrgEx(HDC dc, int x, int y, LPPOINT old);

// Clipping.
int WINAPI SelectClipRgn(HDC dc, HRGN region);
int WINAPI ExtSelectClipRgn(HDC dc, HRGN region, int mode);
int WINAPI IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int WINAPI ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int WINAPI GetClipBox(HDC dc, LPRECT rect);
// Answers 1 with the clip region copied into region, 0 when the DC has no clip region, and -1 on
// error.
int WINAPI GetClipRgn(HDC dc, HRGN region);
BOOL WINAPI PtVisible(HDC dc, int x, int y);
BOOL WINAPI RectVisible(HDC dc, const RECT* rect);

// Objects.
HGDIOBJ WINAPI GetStockObject(int index);
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
BOOL WINAPI DeleteObject(HGDIOBJ object);
int WINAPI GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
DWORD WINAPI GetObjectType(HGDIOBJ object);
HFONT WINAPI CreateFontIndirectW(const LOGFONTW* font);
HFONT WINAPI CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                         DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR face);
HPEN WINAPI CreatePen(int style, int width, COLORREF color);
HPEN WINAPI CreatePenIndirect(const LOGPEN* pen);
HBRUSH WINAPI CreateSolidBrush(COLORREF color);
HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* brush);
HBRUSH WINAPI CreatePatternBrush(HBITMAP bitmap);
HBRUSH WINAPI CreateHatchBrush(int hatch, COLORREF color);
// Canvas uses one plane of 32 bits per pixel at 32 by 32.
HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP WINAPI CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                              const BITMAPINFO* info, UINT usage);
int WINAPI GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info,
                     UINT usage);
int WINAPI SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
                     UINT usage);
HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette);
HPALETTE WINAPI SelectPalette(HDC dc, HPALETTE palette, BOOL background);
UINT WINAPI RealizePalette(HDC dc);
UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);

// Regions.
HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom);
HRGN WINAPI CreateRectRgnIndirect(const RECT* rect);
BOOL WINAPI SetRectRgn(HRGN region, int left, int top, int right, int bottom);
int WINAPI CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
int WINAPI OffsetRgn(HRGN region, int x, int y);
int WINAPI GetRgnBox(HRGN region, LPRECT rect);
BOOL WINAPI PtInRegion(HRGN region, int x, int y);
BOOL WINAPI RectInRegion(HRGN region, const RECT* rect);
BOOL WINAPI EqualRgn(HRGN a, HRGN b);
BOOL WINAPI FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL WINAPI PaintRgn(HDC dc, HRGN region);
BOOL WINAPI InvertRgn(HDC dc, HRGN region);

// Drawing.
BOOL WINAPI MoveToEx(HDC dc, int x, int y, LPPOINT old);
BOOL WINAPI LineTo(HDC dc, int x, int y);
BOOL WINAPI Polyline(HDC dc, const POINT* points, int count);
BOOL WINAPI Polygon(HDC dc, const POINT* points, int count);
BOOL WINAPI PolyPolygon(HDC dc, const POINT* points, const INT* counts, int polygons);
BOOL WINAPI Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL WINAPI RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
BOOL WINAPI Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL WINAPI Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
BOOL WINAPI Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
BOOL WINAPI Chord(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
                  int yEnd);
// SetPixel answers the colour it actually set, and GetPixel answers CLR_INVALID for a point
// outside the clip region.
COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF WINAPI GetPixel(HDC dc, int x, int y);
// PatBlt paints with the selected brush, so a PAT raster operation takes its pattern from that
// brush.
BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL WINAPI BitBlt(HDC dc, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop);
BOOL WINAPI StretchBlt(HDC dc, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                       int srcHeight, DWORD rop);
// Answers the number of scan lines it painted.
int WINAPI StretchDIBits(HDC dc, int x, int y, int width, int height, int xSrc, int ySrc, int srcWidth,
                         int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
int WINAPI SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int xSrc, int ySrc, UINT start,
                             UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
BOOL WINAPI ScrollDC(HDC dc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
                     LPRECT updateRect);

// Text.
BOOL WINAPI TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
// dx, when given, holds count advances in logical units, one per character.
BOOL WINAPI ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                        const INT* dx);
BOOL WINAPI GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
// fit receives how many characters fit within maxExtent, and dx the extent from the start to the
// end of each character.
BOOL WINAPI GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, LPINT fit, LPINT dx,
                                  LPSIZE size);
// widths must hold last - first + 1 entries: 'A' to 'Z' (65 to 90) needs 26.
BOOL WINAPI GetCharWidth32W(HDC dc, UINT first, UINT last, LPINT widths);
BOOL WINAPI GetCharWidthW(HDC dc, UINT first, UINT last, LPINT widths);
BOOL WINAPI GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);
int WINAPI GetTextFaceW(HDC dc, int count, LPWSTR face);
int WINAPI GetTextCharset(HDC dc);
DWORD WINAPI GetFontLanguageInfo(HDC dc);
// With a null set it answers the size the GLYPHSET needs.
DWORD WINAPI GetFontUnicodeRanges(HDC dc, LPGLYPHSET set);
// font selects faces by lfFaceName and lfCharSet, and each match is reported to proc along with
// param.
int WINAPI EnumFontFamiliesExW(HDC dc, LPLOGFONTW font, FONTENUMPROCW proc, LPARAM param, DWORD flags);

// Font files added for this process. The Add calls return the number of
// faces the file adds (0 on failure); each Add is undone by one Remove.
// Only FR_PRIVATE is taken as a flag: every font here is the process's own.
#define FR_PRIVATE 0x10
#define FR_NOT_ENUM 0x20
int WINAPI AddFontResourceA(LPCSTR file);
int WINAPI AddFontResourceW(LPCWSTR file);
int WINAPI AddFontResourceExW(LPCWSTR file, DWORD flags, PVOID reserved);
BOOL WINAPI RemoveFontResourceA(LPCSTR file);
BOOL WINAPI RemoveFontResourceW(LPCWSTR file);
BOOL WINAPI RemoveFontResourceExW(LPCWSTR file, DWORD flags, PVOID reserved);

// 16-bit metafiles.
HDC WINAPI CreateMetaFileW(LPCWSTR file);
HMETAFILE WINAPI CloseMetaFile(HDC dc);
BOOL WINAPI DeleteMetaFile(HMETAFILE metafile);
HMETAFILE WINAPI CopyMetaFileW(HMETAFILE metafile, LPCWSTR file);
HMETAFILE WINAPI GetMetaFileW(LPCWSTR file);
HMETAFILE WINAPI SetMetaFileBitsEx(UINT size, const BYTE* data);
// With size 0 and null data it answers the byte count. The fuzz target sizes its buffer so, and
// then checks that the second call writes that same count.
UINT WINAPI GetMetaFileBitsEx(HMETAFILE metafile, UINT size, LPVOID data);
BOOL WINAPI PlayMetaFile(HDC dc, HMETAFILE metafile);
BOOL WINAPI EnumMetaFile(HDC dc, HMETAFILE metafile, MFENUMPROC proc, LPARAM param);
// Plays one record with the enumeration's handle table and its slot count.
BOOL WINAPI PlayMetaFileRecord(HDC dc, LPHANDLETABLE table, LPMETARECORD record, UINT handles);

// Enhanced metafiles.
HDC WINAPI CreateEnhMetaFileW(HDC reference, LPCWSTR file, const RECT* frame, LPCWSTR description);
HENHMETAFILE WINAPI CloseEnhMetaFile(HDC dc);
BOOL WINAPI DeleteEnhMetaFile(HENHMETAFILE metafile);
HENHMETAFILE WINAPI CopyEnhMetaFileW(HENHMETAFILE metafile, LPCWSTR file);
// Maps the picture's frame onto rect in the DC's logical units. The fuzz target plays into (2,
// 3)-(30, 29), inside its 32 by 32 canvas.
BOOL WINAPI PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* rect);
// Sized the same way as GetMetaFileBitsEx: size 0 and null data answer the byte count.
UINT WINAPI GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, LPBYTE data);
HENHMETAFILE WINAPI SetEnhMetaFileBits(UINT size, const BYTE* data);
// Builds an enhanced metafile from 16-bit metafile bytes, with picture giving the mapping mode and
// extents to scale it by.
HENHMETAFILE WINAPI SetWinMetaFileBits(UINT size, const BYTE* data, HDC reference,
                                       const METAFILEPICT* picture);
// With a null header it answers the header's size.
UINT WINAPI GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* header);

// Printing.
int WINAPI StartDocW(HDC dc, const DOCINFOW* info);
int WINAPI EndDoc(HDC dc);
int WINAPI AbortDoc(HDC dc);
int WINAPI StartPage(HDC dc);
int WINAPI EndPage(HDC dc);

// Rectangle painting. On Windows these live in user32; here they sit with
// the drawing code they share.
int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int WINAPI FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL WINAPI InvertRect(HDC dc, const RECT* rect);

#ifdef __cplusplus
}
#endif
