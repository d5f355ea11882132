#!/usr/bin/env python3
"""Makes one face of the document font from an Inter face.

The contextual alternates feature (`calt`) swaps ":" and "-" for their
case forms next to capitals and digits; those glyphs carry no character
code, so text read back from a PDF lost them. The feature is emptied and
the face is renamed so that it never stands in for the system's Inter.

usage: make_document_face.py SOURCE.otf OUTPUT.otf STYLE
"""

import sys

from fontTools.ttLib import TTFont

FAMILY = "Veltmark Doc"


def main(source, output, style):
    font = TTFont(source)
    if "GSUB" in font:
        for record in font["GSUB"].table.FeatureList.FeatureRecord:
            if record.FeatureTag == "calt":
                record.Feature.LookupListIndex = []
                record.Feature.LookupCount = 0
    postscript = FAMILY.replace(" ", "") + "-" + style
    names = font["name"]
    ribbi = style in ("Regular", "Bold")
    legacy_family = FAMILY if ribbi else FAMILY + " " + style
    values = {
        1: legacy_family,
        2: style if ribbi else "Regular",
        3: postscript,
        4: FAMILY + " " + style,
        6: postscript,
        16: FAMILY,
        17: style,
    }
    names.names = [n for n in names.names if n.nameID in (0, 5, 7, 8, 9, 11, 12, 13, 14) or n.nameID >= 256]
    for name_id, text in values.items():
        names.setName(text, name_id, 3, 1, 0x409)
        names.setName(text, name_id, 1, 0, 0)
    if "CFF " in font:
        cff = font["CFF "].cff
        top = cff[cff.fontNames[0]]
        top.FamilyName = FAMILY
        top.FullName = FAMILY + " " + style
        cff.fontNames = [postscript]
    font.save(output)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
