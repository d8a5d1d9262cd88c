#!/usr/bin/python3
"""Builds the music font halvik/font/vestrin4.fon ("Music Screen") from Emmentaler.

Needs Debian's python3-fontforge (run with /usr/bin/python3) and lilypond-fonts. The
result is committed, so a normal build never runs this script.

Metrics (see halvik/music_font.h, which the drawing code relies on):
  - em = 1000 units; the character cell (winAscent + winDescent) is 1000 units and spans
    two staff spaces, so one staff space is 500 units and V = cell height / 2;
  - each glyph's reference point (its staff position: the centre of a note head, the line
    a whole rest hangs from, the stem end a flag attaches to) lies on the baseline, which
    is 0.45 of the cell below its top (winAscent 450, winDescent 550), so drawing with the
    cell top at y - 0.9 V puts the reference on y;
  - every glyph lies inside the cell (GDI clips to it); tall glyphs are scaled down about
    their reference point until they fit;
  - xAvgCharWidth is 1000 units, so H (half of it) is one staff space; note heads are
    exactly H wide and start at the glyph origin (the drawing puts a head at x - H/2 and
    its stem at x + H/2 or x - H/2); accidentals fit the H between their place (x - 3H/2)
    and the head; flags start at the origin (the stem).
"""
import os
import sys

# Fixed creation and modification dates, so that the same sources give the same file.
os.environ.setdefault("SOURCE_DATE_EPOCH", "1700000000")

import fontforge  # noqa: E402
import psMat  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SOURCE = "/usr/share/lilypond/2.24.1/fonts/otf/emmentaler-20.otf"
OUT = os.path.join(ROOT, "halvik", "font", "vestrin4.fon")

SPACE = 500                  # one staff space in our units
SOURCE_SPACE = 250           # one staff space in Emmentaler's units
ASCENT, DESCENT = 450, 550   # the cell: 0.9 and 1.1 staff spaces about the baseline
MARGIN = 12                  # keep antialiased edges inside the cell
MIN_WIDTH_SCALE = 0.72       # least horizontal scale of a glyph shrunk to fit the cell
RASTER = os.path.join(ROOT, "halvik", "font", "raster")

# (character, source glyph, placement). Placement:
#   "ref"      the source's own reference point stays on the baseline
#   "head"     as "ref", then exactly one staff space wide and high
#   "centre"   the glyph is centred vertically on the baseline
#   ("size", f) centred and scaled to f staff spaces high
GLYPHS = [
    (0x20, "noteheads.s2", "head"),           # filled note head
    (0x21, "noteheads.s1", "head"),           # hollow note head
    (0x38, "dots.dot", "ref"),                # augmentation dot
    (0x26, "accidentals.flatflat", "ref"),    # double flat
    (0x23, "accidentals.flat", "ref"),        # flat
    (0x24, "accidentals.natural", "ref"),     # natural
    (0x22, "accidentals.sharp", "ref"),       # sharp
    (0x25, "accidentals.doublesharp", "ref"), # double sharp
    (0x32, "flags.u3", "ref"),                # flag of an up-stem note, from the stem end down
    (0x33, "flags.d3", "ref"),                # flag of a down-stem note, from the stem end up
    (0x34, "rests.0", "ref"),                 # whole rest, hanging from the line
    (0x35, "rests.1", "ref"),                 # half rest, sitting on the line
    (0x36, "rests.2", "centre"),              # quarter rest
    (0x27, "rests.3", "centre"),              # eighth rest
    (0x37, "rests.4", "centre"),              # sixteenth rest
    (0x39, "rests.3", ("size", 0.9)),         # one stroke of a rest with 3 or more flags
]
ACCIDENTALS = {0x22, 0x23, 0x24, 0x25, 0x26}
FLUSH_LEFT = ACCIDENTALS | {0x20, 0x21, 0x32, 0x33, 0x38}
DIGITS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]
for d, name in enumerate(DIGITS):             # time-signature digits at "(" + d
    GLYPHS.append((0x28 + d, name, ("size", 1.9)))


HEAD_WIDTH = SPACE             # H: the stems stand at the head's two edges
ACCIDENTAL_WIDTH = 430         # room between an accidental's place and its head: H
AVG_CHAR_WIDTH = 2 * SPACE     # H = half the average width


def place(glyph, placement, code):
    glyph.transform(psMat.scale(SPACE / SOURCE_SPACE))
    if placement == "head":
        x0, y0, x1, y1 = glyph.boundingBox()
        glyph.transform(psMat.scale(HEAD_WIDTH / (x1 - x0), SPACE / (y1 - y0)))
        placement = "ref"
    x0, y0, x1, y1 = glyph.boundingBox()
    if placement != "ref":
        glyph.transform(psMat.translate(0, -(y0 + y1) / 2.0))
        x0, y0, x1, y1 = glyph.boundingBox()
        if isinstance(placement, tuple):
            f = placement[1] * SPACE / (y1 - y0)
            glyph.transform(psMat.scale(f))
    x0, y0, x1, y1 = glyph.boundingBox()
    top, bottom = ASCENT - MARGIN, -(DESCENT - MARGIN)
    f = 1.0
    if y1 > top:
        f = min(f, top / y1)
    if y0 < bottom:
        f = min(f, bottom / y0)
    if f < 1.0:
        # Height must fit the cell; the width shrinks less, so a shortened flag or flat
        # keeps a readable shape instead of becoming a speck.
        glyph.transform(psMat.scale(max(f, MIN_WIDTH_SCALE), f))
    x0, y0, x1, y1 = glyph.boundingBox()
    if code in ACCIDENTALS and x1 - x0 > ACCIDENTAL_WIDTH:
        glyph.transform(psMat.scale(ACCIDENTAL_WIDTH / (x1 - x0), 1.0))
    # Heads, accidentals, flags and the dot start at the origin, where the drawing puts
    # them; the others keep a small bearing. The advance follows the ink.
    x0, y0, x1, y1 = glyph.boundingBox()
    bearing = 0 if code in FLUSH_LEFT else 30
    glyph.transform(psMat.translate(bearing - x0, 0))
    glyph.width = int(round(x1 - x0 + 2 * bearing)) if bearing else int(round(x1 - x0 + 30))


def main():
    src = fontforge.open(SOURCE)
    font = fontforge.font()
    font.encoding = "UnicodeBmp"
    font.em = 1000
    font.ascent, font.descent = ASCENT, DESCENT
    font.fontname = "MusicScreen"
    font.familyname = "Music Screen"
    font.fullname = "Music Screen"
    font.weight = "Regular"
    font.version = "1.0"
    font.copyright = ("Glyphs from Emmentaler, (c) 1996-2017 The LilyPond authors, "
                      "licensed under the SIL Open Font License 1.1. Modified: selected "
                      "glyphs rescaled and placed at new code points for Norvane.")
    font.appendSFNTName("English (US)", "License",
                        "This Font Software is licensed under the SIL Open Font License, Version 1.1.")
    font.appendSFNTName("English (US)", "License URL", "https://openfontlicense.org")

    # .notdef first, empty.
    font.createChar(-1, ".notdef").width = 500

    for code, name, placement in GLYPHS:
        src.selection.select(name)
        src.copy()
        font.selection.select(code)
        font.paste()
        g = font[code]
        g.glyphname = "uni%04X" % code if code != 0x20 else "space"
        place(g, placement, code)

    export_rasters(src)

    font.os2_version = 4
    font.os2_winascent, font.os2_windescent = ASCENT, DESCENT
    font.os2_winascent_add = font.os2_windescent_add = False
    font.os2_typoascent, font.os2_typodescent = ASCENT, -DESCENT
    font.os2_typoascent_add = font.os2_typodescent_add = False
    font.os2_typolinegap = 0
    font.hhea_ascent, font.hhea_descent, font.hhea_linegap = ASCENT, -DESCENT, 0
    font.hhea_ascent_add = font.hhea_descent_add = False
    font.os2_use_typo_metrics = False
    font.os2_vendor = "NRVN"
    font.os2_fstype = 0                       # installable embedding
    font.os2_codepages = (1, 0)               # Latin 1
    os2_avg = AVG_CHAR_WIDTH
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    tmp = OUT + ".tmp.ttf"
    font.generate(tmp, flags=("opentype", "omit-instructions"))
    set_avg_char_width(tmp, os2_avg)
    os.replace(tmp, OUT)
    print(f"{OUT}: {len(GLYPHS)} glyphs")


def export_rasters(src):
    """Black-and-white rasters of the clefs, the digit 8, note heads and flags, from which
    gen_images.py draws the clef bitmaps and the splash picture (it needs no fontforge)."""
    os.makedirs(RASTER, exist_ok=True)
    for name in ("clefs.G", "clefs.F", "eight", "noteheads.s0", "noteheads.s1", "noteheads.s2",
                 "flags.u3", "flags.u4", "flags.u5"):
        src[name].export(os.path.join(RASTER, name + ".xbm"), 240)


def set_avg_char_width(path, value):
    """fontforge computes xAvgCharWidth itself; H comes from it, so it is set here."""
    import struct
    data = bytearray(open(path, "rb").read())
    num = struct.unpack(">H", data[4:6])[0]
    for i in range(num):
        rec = 12 + 16 * i
        tag, _, off, length = struct.unpack(">4sIII", data[rec:rec + 16])
        if tag == b"OS/2":
            struct.pack_into(">h", data, off + 2, value)
            # table checksum
            table = data[off:off + length] + b"\0" * ((4 - length % 4) % 4)
            csum = sum(struct.unpack(">%dI" % (len(table) // 4), table)) & 0xFFFFFFFF
            struct.pack_into(">I", data, rec + 4, csum)
    # head.checkSumAdjustment
    for i in range(num):
        rec = 12 + 16 * i
        tag, _, off, length = struct.unpack(">4sIII", data[rec:rec + 16])
        if tag == b"head":
            struct.pack_into(">I", data, off + 8, 0)
            padded = data + b"\0" * ((4 - len(data) % 4) % 4)
            total = sum(struct.unpack(">%dI" % (len(padded) // 4), padded)) & 0xFFFFFFFF
            struct.pack_into(">I", data, off + 8, (0xB1B0AFBA - total) & 0xFFFFFFFF)
    open(path, "wb").write(bytes(data))


if __name__ == "__main__":
    sys.exit(main())
