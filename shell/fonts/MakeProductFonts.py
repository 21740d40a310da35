#!/usr/bin/env python3
"""Makes the product's four font files, family "Orvanta", from a free font.

The source family (STIX, from Debian's fonts-stix) covers Latin, Greek and
mathematical symbols. It is licensed under the SIL Open Font License 1.1,
which lets a modified copy be distributed under a name that is not one of
the source's reserved names: every name record and the CFF names are
replaced; copyright, trademark and licence records are kept as they are.

usage: MakeProductFonts.py <source dir> <output dir>
"""
import os
import sys

from fontTools.ttLib import TTFont

FAMILY = "Orvanta"
# output base name, source file, style name, PostScript style, bold, italic
FONTS = [
    ("orvantarg", "STIX-Regular.otf", "Regular", "Regular", False, False),
    ("orvantabd", "STIX-Bold.otf", "Bold", "Bold", True, False),
    ("orvantait", "STIX-Italic.otf", "Italic", "Italic", False, True),
    ("orvantabdit", "STIX-BoldItalic.otf", "Bold Italic", "BoldItalic", True, True),
]
NOTE = ("Orvanta is a renamed copy of the STIX fonts, distributed under the "
        "SIL Open Font License 1.1 (see the licence record).")
# Name records that carry the family's own name; all others are kept.
NAME_IDS = (1, 2, 3, 4, 6, 10, 16, 17, 18, 20, 21, 22, 25)


def rename(font, style, ps_style):
    full = FAMILY if style == "Regular" else FAMILY + " " + style
    postscript = FAMILY + "-" + ps_style
    names = font["name"]
    names.names = [r for r in names.names if r.nameID not in NAME_IDS]
    for name_id, text in ((1, FAMILY), (2, style), (3, postscript + ";1.0"), (4, full), (6, postscript),
                          (10, NOTE)):
        names.setName(text, name_id, 3, 1, 0x409)
        names.setName(text, name_id, 1, 0, 0)
    if "CFF " in font:
        cff = font["CFF "].cff
        top = cff.topDictIndex[0]
        cff.fontNames = [postscript]
        top.FamilyName = FAMILY
        top.FullName = full
        if hasattr(top, "Weight"):
            top.Weight = "Bold" if "Bold" in style else "Regular"


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    source_dir, output_dir = argv[1], argv[2]
    os.makedirs(output_dir, exist_ok=True)
    for base, source, style, ps_style, bold, italic in FONTS:
        font = TTFont(os.path.join(source_dir, source))
        rename(font, style, ps_style)
        os2 = font["OS/2"]
        os2.fsSelection = (os2.fsSelection & ~0x61) | (0x20 if bold else 0) | (0x01 if italic else 0) | \
            (0x40 if not bold and not italic else 0)
        font["head"].macStyle = (1 if bold else 0) | (2 if italic else 0)
        target = os.path.join(output_dir, base + ".otf")
        temporary = target + ".part"
        font.save(temporary)
        os.replace(temporary, target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
