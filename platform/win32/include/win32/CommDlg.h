// comdlg32: the print dialog.
//
// Nothing is shown. The machine has one printer, the layer's PDF printer
// (device "PDF Printer" on driver "winspool", port "PDF:"), which is also
// the default one; a dialog is answered from the test script
// (win32/testing/CommDlgTesting.h): OK unless the script says cancel or an
// error. Dialog templates and hook procedures are not supported.
#pragma once

#include "win32/WinGdi.h"
#include "win32/WinTypes.h"

typedef UINT_PTR(CALLBACK* LPPRINTHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR(CALLBACK* LPSETUPHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagPDW {
  DWORD lStructSize;  ///< sizeof(PRINTDLGW), else CDERR_STRUCTSIZE
  HWND hwndOwner;
  /// Moveable global blocks holding a DEVMODEW and a DEVNAMES. In: null, or
  /// the blocks of an earlier call (the device mode's orientation, copies
  /// and collation are kept). Out: the chosen printer's; the caller frees
  /// them with GlobalFree.
  HGLOBAL hDevMode;
  HGLOBAL hDevNames;
  HDC hDC;  ///< out, with PD_RETURNDC or PD_RETURNIC; the caller deletes it
  DWORD Flags;
  WORD nFromPage;
  WORD nToPage;
  WORD nMinPage;
  WORD nMaxPage;
  WORD nCopies;
  HINSTANCE hInstance;
  LPARAM lCustData;
  LPPRINTHOOKPROC lpfnPrintHook;
  LPSETUPHOOKPROC lpfnSetupHook;
  LPCWSTR lpPrintTemplateName;
  LPCWSTR lpSetupTemplateName;
  HGLOBAL hPrintTemplate;
  HGLOBAL hSetupTemplate;
} PRINTDLGW, *LPPRINTDLGW;

/// Names of a printer: offsets, in WCHARs from the start of the record, of
/// three zero-terminated strings that follow it (driver, device, port).
typedef struct tagDEVNAMES {
  WORD wDriverOffset;
  WORD wDeviceOffset;
  WORD wOutputOffset;
  WORD wDefault;  ///< DN_DEFAULTPRN for the default printer
} DEVNAMES, *LPDEVNAMES;
#define DN_DEFAULTPRN 0x0001

// PRINTDLGW flags.
#define PD_ALLPAGES 0x00000000
#define PD_SELECTION 0x00000001
#define PD_PAGENUMS 0x00000002
#define PD_NOSELECTION 0x00000004
#define PD_NOPAGENUMS 0x00000008
#define PD_COLLATE 0x00000010
#define PD_PRINTTOFILE 0x00000020
#define PD_PRINTSETUP 0x00000040
#define PD_NOWARNING 0x00000080
#define PD_RETURNDC 0x00000100
#define PD_RETURNIC 0x00000200
#define PD_RETURNDEFAULT 0x00000400
#define PD_SHOWHELP 0x00000800
#define PD_ENABLEPRINTHOOK 0x00001000
#define PD_ENABLESETUPHOOK 0x00002000
#define PD_ENABLEPRINTTEMPLATE 0x00004000
#define PD_ENABLESETUPTEMPLATE 0x00008000
#define PD_ENABLEPRINTTEMPLATEHANDLE 0x00010000
#define PD_ENABLESETUPTEMPLATEHANDLE 0x00020000
#define PD_USEDEVMODECOPIES 0x00040000
#define PD_USEDEVMODECOPIESANDCOLLATE 0x00040000
#define PD_DISABLEPRINTTOFILE 0x00080000
#define PD_HIDEPRINTTOFILE 0x00100000
#define PD_NONETWORKBUTTON 0x00200000

// CommDlgExtendedError codes.
#define CDERR_DIALOGFAILURE 0xFFFF
#define CDERR_GENERALCODES 0x0000
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define CDERR_NOTEMPLATE 0x0003
#define CDERR_NOHINSTANCE 0x0004
#define CDERR_LOADSTRFAILURE 0x0005
#define CDERR_FINDRESFAILURE 0x0006
#define CDERR_LOADRESFAILURE 0x0007
#define CDERR_LOCKRESFAILURE 0x0008
#define CDERR_MEMALLOCFAILURE 0x0009
#define CDERR_MEMLOCKFAILURE 0x000A
#define CDERR_NOHOOK 0x000B
#define CDERR_REGISTERMSGFAIL 0x000C
#define PDERR_PRINTERCODES 0x1000
#define PDERR_SETUPFAILURE 0x1001
#define PDERR_PARSEFAILURE 0x1002
#define PDERR_RETDEFFAILURE 0x1003
#define PDERR_LOADDRVFAILURE 0x1004
#define PDERR_GETDEVMODEFAIL 0x1005
#define PDERR_INITFAILURE 0x1006
#define PDERR_NODEVICES 0x1007
#define PDERR_NODEFAULTPRN 0x1008
#define PDERR_DNDMMISMATCH 0x1009
#define PDERR_CREATEICFAILURE 0x100A
#define PDERR_PRINTERNOTFOUND 0x100B
#define PDERR_DEFAULTDIFFERENT 0x100C

#ifdef __cplusplus
extern "C" {
#endif

/// TRUE when the dialog answered OK: hDevMode and hDevNames hold the PDF
/// printer's, hDC its DC or information context when asked for; the page
/// range and options are as the caller set them, and nCopies is at least 1
/// (1 with PD_USEDEVMODECOPIESANDCOLLATE, the copies then being in the
/// device mode). PD_RETURNDEFAULT asks for the default printer without a
/// dialog; hDevMode and hDevNames must then be null (else
/// PDERR_RETDEFFAILURE). FALSE when the dialog was cancelled
/// (CommDlgExtendedError 0) or failed (its code): a bad lStructSize, a
/// hook or template flag (CDERR_NOHOOK, CDERR_NOTEMPLATE), an owner that is
/// not a window (CDERR_DIALOGFAILURE), blocks that cannot be locked
/// (CDERR_MEMLOCKFAILURE), or a scripted error. On failure the record is
/// left as it was.
BOOL WINAPI PrintDlgW(LPPRINTDLGW pd);

/// The code of the last common-dialog call's failure; 0 after a success or
/// a cancel.
DWORD WINAPI CommDlgExtendedError(void);

#ifdef __cplusplus
}
#endif
