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

from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.transformPen import TransformPen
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


# Characters the product's symbols use that the source lacks, each drawn
# from a source glyph: (code point, new glyph, source glyph, scale, raise as
# a share of the em). The raised signs are the equation symbols "raised
# plus" and "raised minus".
ADDED_GLYPHS = [
    (0x207A, "uni207A", "plus", 0.6, 0.33),
    (0x207B, "uni207B", "minus", 0.6, 0.33),
]


def add_glyphs(font):
    cff = font["CFF "].cff
    top = cff.topDictIndex[0]
    char_strings = top.CharStrings
    glyphs = font.getGlyphSet()
    em = font["head"].unitsPerEm
    cmaps = [table for table in font["cmap"].tables if table.isUnicode()]
    for code, name, source, scale, lift in ADDED_GLYPHS:
        if any(code in table.cmap for table in cmaps) or source not in glyphs:
            continue
        transform = (scale, 0, 0, scale, 0, round(em * lift))
        width = round(glyphs[source].width * scale)
        pen = T2CharStringPen(width, glyphs)
        glyphs[source].draw(TransformPen(pen, transform))
        char_strings.charStringsIndex.append(pen.getCharString(private=top.Private, globalSubrs=cff.GlobalSubrs))
        char_strings.charStrings[name] = len(char_strings.charStringsIndex) - 1
        order = list(font.getGlyphOrder())
        if name not in top.charset:
            top.charset.append(name)
        if name not in order:
            order.append(name)
        font.setGlyphOrder(order)
        bounds = BoundsPen(glyphs)
        glyphs[source].draw(TransformPen(bounds, transform))
        font["hmtx"].metrics[name] = (width, round(bounds.bounds[0]) if bounds.bounds else 0)
        for table in cmaps:
            table.cmap[code] = name


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    source_dir, output_dir = argv[1], argv[2]
    os.makedirs(output_dir, exist_ok=True)
    for base, source, style, ps_style, bold, italic in FONTS:
        font = TTFont(os.path.join(source_dir, source))
        rename(font, style, ps_style)
        add_glyphs(font)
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
