// The resource-file format (private to the reader).
//
// A resource file is UTF-8 text, one record per line, so that a person can
// read it and git can diff it. Blank lines and lines whose first non-blank
// character is '#' are ignored; indentation only helps the eye.
//
//   line 1 (first record):  toolkit-resources 1        format and version
//   library NAME                                       the library's name (once, before any module)
//   module NAME                                        starts a module; records below belong to it
//   KIND NAME attr=value ...                           a window, panel or widget (kinds below)
//   colour NAME rgb=R,G,B                              R, G, B 0..255
//   colour NAME standard=S                             S: a named colour of the toolkit
//                                                      ("Transparent", "Invert", "Black", ...),
//                                                      with its transparent or invert mark
//   pattern NAME bits=HHHHHHHHHHHHHHHH                 8 rows of 8 pixels, hex, top row first
//   pen NAME width=W height=H colour=C [pattern=P]     C: a colour of the module, a standard
//                                                      colour name, or #RRGGBB
//   font NAME face="Face" size=N [style=bold,italic,underline]
//   string NAME "text"  |  string NAME file="x.txt"    a text (a file's bytes, UTF-8)
//   strings NAME "item1" "item2" ...                   a string table
//   image NAME file="x.png"                            PNG, JPEG or GIF beside the resource file
//   image NAME bytes=N png="BASE64"                    a PNG inside the file: its N bytes in
//                                                      base64 (RFC 4648, padded; quoted, as
//                                                      the padding is '='), N <= 32 KB so
//                                                      the record stays within a line. A file
//                                                      read without file records (a downloaded
//                                                      one) carries its images this way only.
//   imagelist NAME images=A,B                          images of the module, in order
//
// Widget kinds: window, panel, pagearea, widget, button, imagebutton,
// textarea, iconarea, slider. Widget attributes:
//   parent=NAME   an earlier window, panel or widget of the module (required
//                 except for a window); when several have that name, the
//                 nearest earlier one
//   rect=L,T,W,H  in the parent (a window: its placement); W, H >= 0
//   border=N      0..64;   visible=yes|no;   enabled=yes|no
//   text="..."    image=NAME   images=LISTNAME   extent=W,H
//   range=MIN,MAX value=N      (sliders)
//
// Tokens: a bare word runs to the next blank or '='; a quoted text takes
// the escapes \\ \" \n \r \t and \uXXXX. Numbers are decimal, optionally
// negative. Names are 1..63 characters of letters, digits, '_', '-' and
// '.'; they are unique per module and record type without regard to case,
// except widgets: panels repeat the names of their widgets, so a widget's
// name is unique among the children of its parent, and a window's among
// the module's windows.
//
// Limits (a file beyond them is refused): 16 MB per file or string file,
// 64 KB per line, 10000 records per module, coordinates within +-32767,
// 32 KB per inline image. An inline image is decoded when the file is read:
// a wrong count, bad base64 or a damaged PNG refuses the file.
//
// A reader refuses the whole file on the first fault, with the message
// "<file>:<line>: <fault>". Unknown records and attributes are faults, so
// a typing error never goes unnoticed.
//
// Example:
//   toolkit-resources 1
//   library PluginLib
//   module RMod1
//     window Win1 rect=0,0,640,480 text="Test"
//     panel PanelMain parent=Win1 rect=0,0,640,480
//
// Read by ResourceFile::Parse (ResourceFile.cpp); tested in ResourceFileTest.
#pragma once

#include <cstddef>

namespace npoveq::toolkit::format {

constexpr const char* kHeaderWord = "toolkit-resources";
constexpr int kVersion = 1;
constexpr std::size_t kMaxFileBytes = 16u << 20;
constexpr std::size_t kMaxLineBytes = 64u << 10;
constexpr std::size_t kMaxRecordsPerModule = 10000;
constexpr std::size_t kMaxInlineImageBytes = 32u << 10;
constexpr std::size_t kMaxNameLength = 63;
constexpr int kMaxCoordinate = 32767;
constexpr int kMaxBorder = 64;

}  // namespace npoveq::toolkit::format
