#!/usr/bin/env python3
"""Writes src/score/music_glyph_paths.cpp: the outlines of the music font's glyphs as SVG path
data, and the clef bitmaps as runs of dark pixels, so that a score can be written as SVG
without the font file or the resource library.

Reads halvik/font/vestrin4.fon (TrueType) and halvik/images/bmp{146..149,100..103}.bmp.
Plain python3. Run after the font or the clef bitmaps change:

    python3 src/score/tools/gen_glyph_paths.py
"""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
FONT = os.path.join(ROOT, "halvik", "font", "vestrin4.fon")
IMAGES = os.path.join(ROOT, "halvik", "images")
OUT = os.path.join(ROOT, "src", "score", "music_glyph_paths.cpp")
CLEFS = [146, 147, 148, 149, 100, 101, 102, 103]


def tables(data):
    count = struct.unpack(">H", data[4:6])[0]
    out = {}
    for i in range(count):
        tag, _, off, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        out[tag.decode()] = data[off:off + length]
    return out


def cmap_format4(cmap):
    n = struct.unpack(">H", cmap[2:4])[0]
    for i in range(n):
        pid, eid, off = struct.unpack(">HHI", cmap[4 + 8 * i:12 + 8 * i])
        if struct.unpack(">H", cmap[off:off + 2])[0] != 4:
            continue
        sub = cmap[off:]
        segs = struct.unpack(">H", sub[6:8])[0] // 2
        ends = struct.unpack(">%dH" % segs, sub[14:14 + 2 * segs])
        p = 16 + 2 * segs
        starts = struct.unpack(">%dH" % segs, sub[p:p + 2 * segs])
        deltas = struct.unpack(">%dh" % segs, sub[p + 2 * segs:p + 4 * segs])
        ro_at = p + 4 * segs
        ros = struct.unpack(">%dH" % segs, sub[ro_at:ro_at + 2 * segs])
        result = {}
        for s in range(segs):
            for c in range(starts[s], ends[s] + 1):
                if c == 0xFFFF:
                    continue
                if ros[s] == 0:
                    g = (c + deltas[s]) & 0xFFFF
                else:
                    a = ro_at + 2 * s + ros[s] + 2 * (c - starts[s])
                    g = struct.unpack(">H", sub[a:a + 2])[0]
                    if g:
                        g = (g + deltas[s]) & 0xFFFF
                result[c] = g
        return result
    raise SystemExit("no format-4 cmap")


def glyph_contours(glyf, loca, gid, dx=0, dy=0):
    start, end = loca[gid], loca[gid + 1]
    if start == end:
        return []
    g = glyf[start:end]
    n = struct.unpack(">h", g[0:2])[0]
    if n < 0:  # composite: parts placed by offsets
        out, p = [], 10
        while True:
            flags, part = struct.unpack(">HH", g[p:p + 4])
            p += 4
            if flags & 1:
                a, b = struct.unpack(">hh", g[p:p + 4])
                p += 4
            else:
                a, b = struct.unpack(">bb", g[p:p + 2])
                p += 2
            if flags & 8:
                p += 2
            elif flags & 0x40:
                p += 4
            elif flags & 0x80:
                p += 8
            out += glyph_contours(glyf, loca, part, dx + a, dy + b)
            if not flags & 0x20:
                return out
    ends = struct.unpack(">%dH" % n, g[10:10 + 2 * n])
    points = ends[-1] + 1
    p = 10 + 2 * n
    ilen = struct.unpack(">H", g[p:p + 2])[0]
    p += 2 + ilen
    flags = []
    while len(flags) < points:
        f = g[p]
        p += 1
        flags.append(f)
        if f & 8:
            r = g[p]
            p += 1
            flags += [f] * r
    def coords(short_bit, same_bit):
        nonlocal p
        vals, v = [], 0
        for f in flags:
            if f & short_bit:
                d = g[p]
                p += 1
                v += d if f & same_bit else -d
            elif not f & same_bit:
                v += struct.unpack(">h", g[p:p + 2])[0]
                p += 2
            vals.append(v)
        return vals
    xs = coords(2, 16)
    ys = coords(4, 32)
    contours, first = [], 0
    for e in ends:
        contours.append([(xs[i] + dx, ys[i] + dy, bool(flags[i] & 1)) for i in range(first, e + 1)])
        first = e + 1
    return contours


def contour_path(c):
    # SVG y grows downward: the font's y is negated, so the path is drawn with its origin on
    # the baseline and one unit per font unit.
    pts = [(x, -y, on) for x, y, on in c]
    n = len(pts)
    start = next((i for i in range(n) if pts[i][2]), None)
    if start is None:  # all off-curve: start at the midpoint of the first two
        a, b = pts[0], pts[1]
        pts.insert(0, ((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, True))
        n += 1
        start = 0
    pts = pts[start:] + pts[:start]
    out = ["M%g %g" % (pts[0][0], pts[0][1])]
    i = 1
    while i <= n:
        x, y, on = pts[i % n]
        if on:
            out.append("L%g %g" % (x, y))
            i += 1
            continue
        nx, ny, non = pts[(i + 1) % n]
        if non:
            out.append("Q%g %g %g %g" % (x, y, nx, ny))
            i += 2
        else:
            out.append("Q%g %g %g %g" % (x, y, (x + nx) / 2, (y + ny) / 2))
            i += 1
    out.append("Z")
    return "".join(out)


def clef_runs(number):
    data = open(os.path.join(IMAGES, "bmp%03d.bmp" % number), "rb").read()
    off = struct.unpack("<I", data[10:14])[0]
    w, h = struct.unpack("<ii", data[18:26])
    bpp = struct.unpack("<H", data[28:30])[0]
    if bpp != 24:
        raise SystemExit("bmp%03d: %d bits a pixel" % (number, bpp))
    stride = (w * 3 + 3) & ~3
    top_down = h < 0
    h = abs(h)
    parts = []
    for row in range(h):
        src = row if top_down else h - 1 - row
        line = data[off + src * stride:off + src * stride + w * 3]
        x = 0
        while x < w:
            b, g, r = line[3 * x], line[3 * x + 1], line[3 * x + 2]
            if r + g + b < 384:
                x0 = x
                while x < w and sum(line[3 * x:3 * x + 3]) < 384:
                    x += 1
                parts.append("M%d %dh%dv1h-%dz" % (x0, row, x - x0, x - x0))
            else:
                x += 1
    return w, h, "".join(parts)


def main():
    data = open(FONT, "rb").read()
    t = tables(data)
    upem = struct.unpack(">H", t["head"][18:20])[0]
    long_loca = struct.unpack(">h", t["head"][50:52])[0] == 1
    glyphs = struct.unpack(">H", t["maxp"][4:6])[0]
    if long_loca:
        loca = list(struct.unpack(">%dI" % (glyphs + 1), t["loca"][:4 * (glyphs + 1)]))
    else:
        loca = [2 * v for v in struct.unpack(">%dH" % (glyphs + 1), t["loca"][:2 * (glyphs + 1)])]
    metrics = struct.unpack(">H", t["hhea"][34:36])[0]
    cmap = cmap_format4(t["cmap"])
    lines = [
        "// Generated by src/score/tools/gen_glyph_paths.py from the music font and the clef",
        "// bitmaps; do not edit. Glyph paths are in font units (%d to the em, origin on the" % upem,
        "// baseline, y down); clef paths in bitmap pixels (origin at the top left).",
        '#include "score/music_glyph_paths.h"',
        "",
        "namespace nv {",
        "",
        "const int kMusicFontUnitsPerEm = %d;" % upem,
        "",
        "const GlyphOutline kMusicGlyphOutlines[] = {",
    ]
    for code in range(0x20, 0x3A):
        gid = cmap.get(code, 0)
        adv = struct.unpack(">H", t["hmtx"][4 * min(gid, metrics - 1):4 * min(gid, metrics - 1) + 2])[0]
        path = "".join(contour_path(c) for c in glyph_contours(t["glyf"], loca, gid))
        lines.append("    {%d, %d, \"%s\"}," % (code, adv, path))
    lines += ["};", "const int kMusicGlyphOutlineCount =",
              "    static_cast<int>(sizeof(kMusicGlyphOutlines) / sizeof(kMusicGlyphOutlines[0]));",
              "", "const ClefOutline kClefOutlines[] = {"]
    for number in CLEFS:
        w, h, path = clef_runs(number)
        lines.append("    {%d, %d, %d, \"%s\"}," % (number, w, h, path))
    lines += ["};", "const int kClefOutlineCount =",
              "    static_cast<int>(sizeof(kClefOutlines) / sizeof(kClefOutlines[0]));", "",
              "}  // namespace nv", ""]
    with open(OUT, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
