#!/usr/bin/env python3
"""Draws every bitmap, cursor and icon of the resource library and writes their .rc list.

Plain python3 (no imaging library): a small RGB canvas with a few drawing operations, and
writers for 24-bit BMP, monochrome CUR and 32-bit ICO files.

    gen_images.py            write halvik/images/* and halvik/generated/images.rc
    gen_images.py --check    exit 1 when any of them is out of date
"""
import math
import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
IMG = os.path.join(ROOT, "halvik", "images")
RC_OUT = os.path.join(ROOT, "halvik", "generated", "images.rc")

# Palette of the house style: the classic 3-D face colours plus a few accents.
FACE, LIGHT, SHADOW, DARK = (192, 192, 192), (255, 255, 255), (128, 128, 128), (0, 0, 0)
INK, PAPER = (0, 0, 0), (255, 255, 255)
RED, GREEN, AMBER, BLUE = (200, 24, 24), (24, 176, 48), (232, 160, 0), (16, 56, 160)
LED_OFF, LED_GREEN, LED_YELLOW, LED_RED = (40, 56, 40), (48, 224, 64), (240, 220, 40), (240, 48, 40)
LCD_BG, LCD_ON, LCD_OFF = (16, 24, 16), (96, 255, 96), (28, 52, 28)


class Canvas:
    def __init__(self, w, h, fill=FACE):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):  # inclusive, filled
        for y in range(max(0, y0), min(self.h, y1 + 1)):
            for x in range(max(0, x0), min(self.w, x1 + 1)):
                self.px[y][x] = c

    def frame(self, x0, y0, x1, y1, c):
        self.line(x0, y0, x1, y0, c); self.line(x0, y1, x1, y1, c)
        self.line(x0, y0, x0, y1, c); self.line(x1, y0, x1, y1, c)

    def line(self, x0, y0, x1, y1, c, width=1):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            for ox in range(width):
                for oy in range(width):
                    self.set(x0 + ox, y0 + oy, c)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy; x0 += sx
            if e2 <= dx:
                err += dx; y0 += sy

    def ellipse(self, cx, cy, rx, ry, c, tilt=0.0, hollow=0.0):
        """Filled ellipse (tilt in radians); hollow > 0 leaves an inner ellipse of that scale."""
        ct, st = math.cos(tilt), math.sin(tilt)
        r = int(max(rx, ry)) + 2
        for y in range(int(cy) - r, int(cy) + r + 1):
            for x in range(int(cx) - r, int(cx) + r + 1):
                dx, dy = x + 0.5 - cx, y + 0.5 - cy
                u, v = dx * ct + dy * st, -dx * st + dy * ct
                d = (u / rx) ** 2 + (v / ry) ** 2
                if d <= 1.0:
                    if hollow and (u / (rx * hollow)) ** 2 + (v / (ry * hollow * 0.55)) ** 2 < 1.0:
                        continue
                    self.set(x, y, c)

    def polygon(self, pts, c):
        ys = [p[1] for p in pts]
        for y in range(int(min(ys)), int(max(ys)) + 1):
            xs = []
            n = len(pts)
            for i in range(n):
                (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % n]
                if (y0 <= y + 0.5 < y1) or (y1 <= y + 0.5 < y0):
                    xs.append(x0 + (y + 0.5 - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                for x in range(int(round(a)), int(round(b))):
                    self.set(x, y, c)

    def blit(self, other, ox, oy, transparent=None):
        for y in range(other.h):
            for x in range(other.w):
                c = other.px[y][x]
                if c != transparent:
                    self.set(ox + x, oy + y, c)


# 5x7 letters for captions on the bitmaps.
FONT5 = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "+": ["00000", "00100", "00100", "11111", "00100", "00100", "00000"],
    "-": ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    " ": ["00000"] * 7,
}


def text(cv, s, x, y, c, scale=1):
    for ch in s:
        rows = FONT5[ch]
        for j, row in enumerate(rows):
            for i, bit in enumerate(row):
                if bit == "1":
                    cv.rect(x + i * scale, y + j * scale, x + (i + 1) * scale - 1,
                            y + (j + 1) * scale - 1, c)
        x += 6 * scale


def text_width(s, scale=1):
    return (6 * len(s) - 1) * scale


# Seven-segment digits for the counter and tempo strips.
SEGMENTS = {0: "abcdef", 1: "bc", 2: "abged", 3: "abgcd", 4: "fgbc", 5: "afgcd", 6: "afgedc",
            7: "abc", 8: "abcdefg", 9: "abcdfg", 10: ""}


def seven_segment(cv, x, y, w, h, digit, on, off, t=2):
    lit = SEGMENTS[digit]
    mid = y + h // 2
    segs = {"a": (x + t, y, x + w - 1 - t, y + t - 1),
            "g": (x + t, mid - t // 2, x + w - 1 - t, mid - t // 2 + t - 1),
            "d": (x + t, y + h - t, x + w - 1 - t, y + h - 1),
            "f": (x, y + t, x + t - 1, mid - 1), "b": (x + w - t, y + t, x + w - 1, mid - 1),
            "e": (x, mid + 1, x + t - 1, y + h - 1 - t), "c": (x + w - t, mid + 1, x + w - 1, y + h - 1 - t)}
    for name, (x0, y0, x1, y1) in segs.items():
        cv.rect(x0, y0, x1, y1, on if name in lit else off)


# -- musical shapes ---------------------------------------------------------------------

def note(cv, x, y, value, c=INK, scale=1.0, dotted=False, triplet=False):
    """A note of value 1 (whole) .. 32 with its head centred at (x, y)."""
    rx, ry = 3.6 * scale, 2.6 * scale
    if value == 1:
        cv.ellipse(x, y, rx * 1.25, ry * 1.05, c, tilt=0.0, hollow=0.62)
    elif value == 2:
        cv.ellipse(x, y, rx, ry, c, tilt=-0.45, hollow=0.68)
    else:
        cv.ellipse(x, y, rx, ry, c, tilt=-0.45)
    if value >= 2:
        sx = int(round(x + rx - 0.8 * scale))
        top = int(round(y - 13 * scale))
        cv.rect(sx, top, sx + max(0, int(scale) - 1), int(y) - 1, c)
        flags = {8: 1, 16: 2, 32: 3}.get(value, 0)
        for i in range(flags):
            fy = top + int(i * 3.2 * scale)
            cv.polygon([(sx, fy), (sx + 1.4 * scale, fy), (sx + 5.5 * scale, fy + 5 * scale),
                        (sx + 4.2 * scale, fy + 7.5 * scale), (sx + 3.5 * scale, fy + 5.2 * scale),
                        (sx, fy + 2.2 * scale)], c)
    if dotted:
        cv.ellipse(x + rx + 3.5 * scale, y - 1, 1.3 * scale, 1.3 * scale, c)
    if triplet:
        # a small "3" above the note
        text(cv, "3", int(x - 2 - 6 * scale), int(y - 14 * scale), c, 1)


def sharp(cv, x, y, c=INK, s=1.0):
    for dx in (-1.5, 1.5):
        cv.line(int(x + dx * s), int(y - 7 * s), int(x + dx * s), int(y + 7 * s), c)
    for dy in (-2.5, 2.5):
        cv.line(int(x - 4 * s), int(y + dy * s + 1), int(x + 4 * s), int(y + dy * s - 1), c,
                width=max(1, int(s)))


def flat(cv, x, y, c=INK, s=1.0):
    cv.line(int(x - 2 * s), int(y - 9 * s), int(x - 2 * s), int(y + 4 * s), c, width=max(1, int(s)))
    cv.ellipse(x + 0.5 * s, y + 1.5 * s, 3.0 * s, 2.6 * s, c, tilt=-0.6, hollow=0.55)


def natural(cv, x, y, c=INK, s=1.0):
    cv.line(int(x - 2 * s), int(y - 7 * s), int(x - 2 * s), int(y + 3 * s), c)
    cv.line(int(x + 2 * s), int(y - 3 * s), int(x + 2 * s), int(y + 7 * s), c)
    for dy in (-2.5, 2.5):
        cv.line(int(x - 2 * s), int(y + dy * s), int(x + 2 * s), int(y + dy * s - 1.5 * s), c,
                width=max(1, int(s)))


RASTER = os.path.join(ROOT, "halvik", "font", "raster")


def read_xbm(name):
    """A raster exported by make_music_font.py, trimmed to its ink: list of rows of 0/1."""
    text = open(os.path.join(RASTER, name + ".xbm")).read()
    w = int(text.split("_width ")[1].split()[0])
    h = int(text.split("_height ")[1].split()[0])
    data = [int(v, 16) for v in text.split("{")[1].split("}")[0].replace(",", " ").split()]
    stride = (w + 7) // 8
    rows = [[(data[y * stride + x // 8] >> (x % 8)) & 1 for x in range(w)] for y in range(h)]
    ys = [y for y in range(h) if any(rows[y])]
    xs = [x for x in range(w) if any(rows[y][x] for y in ys)]
    return [row[xs[0]:xs[-1] + 1] for row in rows[ys[0]:ys[-1] + 1]]


def draw_raster(cv, raster, box, cover):
    """Adds the raster's coverage (0..1, 4x4 samples a pixel) scaled into box (x, y, w, h)."""
    bx, by, bw, bh = box
    rh, rw = len(raster), len(raster[0])
    for ty in range(int(by), int(math.ceil(by + bh))):
        for tx in range(int(bx), int(math.ceil(bx + bw))):
            hits = 0
            for j in range(4):
                for i in range(4):
                    u = (tx + (i + 0.5) / 4 - bx) / bw
                    v = (ty + (j + 0.5) / 4 - by) / bh
                    if 0 <= u < 1 and 0 <= v < 1 and raster[int(v * rh)][int(u * rw)]:
                        hits += 1
            if 0 <= tx < cv.w and 0 <= ty < cv.h:
                cover[ty][tx] = min(1.0, cover[ty][tx] + hits / 16.0)


def paint_raster(cv, raster, box, color):
    """Blends color over the canvas by the raster's coverage in box."""
    cover = [[0.0] * cv.w for _ in range(cv.h)]
    draw_raster(cv, raster, box, cover)
    for y in range(cv.h):
        for x in range(cv.w):
            a = cover[y][x]
            if a:
                cv.px[y][x] = tuple(int(round(o * (1 - a) + c * a)) for o, c in zip(cv.px[y][x], color))


def fit(raster, w, h):
    """The largest size of the raster that fits w x h with its own proportions."""
    rh, rw = len(raster), len(raster[0])
    f = min(w / rw, h / rh)
    return rw * f, rh * f


def clef_bitmap(kind, w, h):
    """Black on white, grey at the edges: the clefs are stretched into their box when drawn."""
    cv = Canvas(w, h, PAPER)
    clef = read_xbm("clefs.G" if kind.startswith("treble") else "clefs.F")
    octave = kind.endswith("8")
    cw, ch = fit(clef, w - 1, h * (0.8 if octave else 1.0) - 1)
    paint_raster(cv, clef, ((w - cw) / 2, 0.5, cw, ch), INK)
    if octave:
        eight = read_xbm("eight")
        ew, eh = fit(eight, w, h - ch - 1.5)
        paint_raster(cv, eight, ((w - ew) / 2, ch + 1, ew, eh), INK)
    return cv


# -- buttons ----------------------------------------------------------------------------

def button(w, h, down, draw):
    """A raised (up) or pressed (down) 3-D button with a picture drawn by draw(cv, dx, dy)."""
    cv = Canvas(w, h, FACE)
    cv.frame(0, 0, w - 1, h - 1, DARK)
    if down:
        cv.line(1, 1, w - 2, 1, SHADOW); cv.line(1, 1, 1, h - 2, SHADOW)
        off = 1
    else:
        cv.line(1, 1, w - 3, 1, LIGHT); cv.line(1, 1, 1, h - 3, LIGHT)
        cv.line(1, h - 2, w - 2, h - 2, SHADOW); cv.line(w - 2, 1, w - 2, h - 2, SHADOW)
        off = 0
    draw(cv, off, off)
    return cv


def transport_symbol(kind, color_when_down=None):
    def draw(cv, dx, dy):
        cx, cy = cv.w // 2 + dx, 17 + dy
        if kind == "play":
            cv.polygon([(cx - 6, cy - 8), (cx + 8, cy), (cx - 6, cy + 8)], GREEN if dx else INK)
        elif kind == "record":
            cv.ellipse(cx, cy, 7, 7, RED)
        elif kind == "stop":
            cv.rect(cx - 6, cy - 6, cx + 6, cy + 6, INK)
        elif kind == "pause":
            cv.rect(cx - 6, cy - 7, cx - 2, cy + 7, INK); cv.rect(cx + 2, cy - 7, cx + 6, cy + 7, INK)
        elif kind == "ff":
            for o in (-7, 0):
                cv.polygon([(cx + o, cy - 6), (cx + o + 7, cy), (cx + o, cy + 6)], INK)
        elif kind == "rewind":
            for o in (0, 7):
                cv.polygon([(cx + o, cy - 6), (cx + o - 7, cy), (cx + o, cy + 6)], INK)
        elif kind == "step":
            cv.polygon([(cx - 6, cy - 6), (cx + 3, cy), (cx - 6, cy + 6)], INK)
            cv.rect(cx + 4, cy - 6, cx + 6, cy + 6, INK)
        label = {"play": "PLAY", "record": "REC", "stop": "STOP", "pause": "PAUSE",
                 "ff": "FF", "rewind": "REW", "step": "STEP"}[kind]
        text(cv, label, (cv.w - text_width(label)) // 2 + dx, 31 + dy, INK)
    return draw


def palette_draw(kind):
    def draw(cv, dx, dy):
        cx, cy = cv.w // 2 + dx, cv.h // 2 + dy
        if kind.startswith("note"):
            value = int(kind[4:])
            engraved_note(cv, cx - 2 if value > 1 else cx, cy + 6 if value > 1 else cy, value, 5, INK)
        elif kind == "select":
            cv.polygon([(cx - 5, cy - 9), (cx + 6, cy + 2), (cx + 1, cy + 2), (cx + 4, cy + 8),
                        (cx + 2, cy + 9), (cx - 1, cy + 3), (cx - 5, cy + 7)], INK)
        elif kind == "add":
            note(cv, cx - 3, cy + 5, 4)
            cv.rect(cx + 4, cy - 8, cx + 10, cy - 7, INK); cv.rect(cx + 6, cy - 10, cx + 7, cy - 5, INK)
        elif kind == "delete":
            cv.line(cx - 7, cy - 7, cx + 7, cy + 7, RED, 2); cv.line(cx + 7, cy - 7, cx - 7, cy + 7, RED, 2)
        elif kind == "paste":
            cv.rect(cx - 7, cy - 8, cx + 5, cy + 8, PAPER); cv.frame(cx - 7, cy - 8, cx + 5, cy + 8, INK)
            for i in range(3):
                cv.line(cx - 5, cy - 4 + 4 * i, cx + 3, cy - 4 + 4 * i, SHADOW)
            cv.rect(cx - 3, cy - 10, cx + 1, cy - 7, INK)
        elif kind == "wave":
            pts = [(cx - 9 + i, cy - int(6 * math.sin(i / 2.0) * math.exp(-i / 14.0))) for i in range(19)]
            for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
                cv.line(x0, y0, x1, y1, BLUE)
        elif kind == "sharp":
            sharp(cv, cx, cy)
        elif kind == "flat":
            flat(cv, cx, cy + 1)
        elif kind == "natural":
            natural(cv, cx, cy)
        elif kind == "dot":
            cv.ellipse(cx, cy, 2.5, 2.5, INK)
        elif kind == "triplet":
            text(cv, "3", cx - 2, cy - 3, INK)
            cv.line(cx - 9, cy - 1, cx - 9, cy - 5, INK); cv.line(cx - 9, cy - 5, cx - 4, cy - 5, INK)
            cv.line(cx + 9, cy - 1, cx + 9, cy - 5, INK); cv.line(cx + 4, cy - 5, cx + 9, cy - 5, INK)
        elif kind == "tie":
            for i in range(-8, 9):
                cv.set(cx + i, cy + 2 - int(4 * (1 - (i / 8.0) ** 2)), INK)
                cv.set(cx + i, cy + 3 - int(4 * (1 - (i / 8.0) ** 2)), INK)
        elif kind == "lyric":
            text(cv, "LA", cx - 5, cy - 3, INK)
        elif kind == "text":
            text(cv, "T", cx - 2, cy - 3, INK, 1)
            cv.line(cx - 6, cy + 6, cx + 6, cy + 6, INK)
        elif kind.startswith("rest"):
            rest(cv, cx, cy, int(kind[4:]))
    return draw


def rest(cv, cx, cy, value):
    if value == 1:
        cv.line(cx - 7, cy - 3, cx + 7, cy - 3, INK); cv.rect(cx - 4, cy - 3, cx + 4, cy, INK)
    elif value == 2:
        cv.line(cx - 7, cy + 1, cx + 7, cy + 1, INK); cv.rect(cx - 4, cy - 2, cx + 4, cy + 1, INK)
    elif value == 4:
        cv.line(cx - 2, cy - 8, cx + 2, cy - 3, INK, 2); cv.line(cx + 2, cy - 3, cx - 2, cy + 2, INK, 2)
        cv.line(cx - 2, cy + 2, cx + 2, cy + 6, INK, 2); cv.line(cx + 2, cy + 6, cx - 1, cy + 8, INK, 2)
    else:
        flags = {8: 1, 16: 2, 32: 3}[value]
        cv.line(cx + 3, cy - 7, cx - 2, cy + 8, INK)
        for i in range(flags):
            fy = cy - 6 + 4 * i
            cv.ellipse(cx - 2 + i * -1, fy, 1.6, 1.6, INK)
            cv.line(cx - 2 + i * -1, fy + 1, cx + 3 - i, fy, INK)


# -- mixer and meters -------------------------------------------------------------------

def led_meter(lit, segments=11, w=12, seg_h=5, vertical=True):
    h = segments * (seg_h + 1) + 1
    cv = Canvas(w, h, DARK)
    for i in range(segments):
        y1 = h - 2 - i * (seg_h + 1)
        color = LED_GREEN if i < 7 else (LED_YELLOW if i < 9 else LED_RED)
        if not lit:
            color = tuple(c // 4 for c in color)
        cv.rect(1, y1 - seg_h + 1, w - 2, y1, color)
    return cv


def text_button(label, w, h, down, color=INK, lamp=None):
    def draw(cv, dx, dy):
        if lamp:
            cv.ellipse(w // 2 + dx, 5 + dy, 2.5, 2.5, lamp)
        text(cv, label, (w - text_width(label)) // 2 + dx, (h - 7) // 2 + dy + (2 if lamp else 0), color)
    return button(w, h, down, draw)


def knob(size, angle_deg=0):
    cv = Canvas(size, size, FACE)
    c = size / 2.0
    cv.ellipse(c, c, c - 1, c - 1, SHADOW)
    cv.ellipse(c - 0.5, c - 0.5, c - 2.5, c - 2.5, (208, 208, 208))
    a = math.radians(angle_deg - 90)
    cv.line(int(c), int(c), int(c + (c - 4) * math.cos(a)), int(c + (c - 4) * math.sin(a)), INK, 2)
    return cv


def slider_thumb(w, h):
    cv = button(w, h, False, lambda cv, dx, dy: None)
    cv.line(2, h // 2, w - 3, h // 2, INK)
    return cv


def slider_track(w, h):
    cv = Canvas(w, h, FACE)
    cv.rect(w // 2 - 2, 2, w // 2 + 1, h - 3, DARK)
    cv.line(w // 2 + 2, 2, w // 2 + 2, h - 3, LIGHT)
    for i in range(11):
        y = 4 + i * (h - 8) // 10
        cv.line(1, y, 4, y, SHADOW); cv.line(w - 5, y, w - 2, y, SHADOW)
    return cv


# -- tape deck extras -------------------------------------------------------------------

def digit_strip(cell_w, cell_h, thickness):
    cv = Canvas(cell_w * 11, cell_h, LCD_BG)
    for d in range(11):
        seven_segment(cv, d * cell_w + 2, 2, cell_w - 4, cell_h - 4, d, LCD_ON, LCD_OFF, thickness)
    return cv


def lamp(on, color, label):
    cv = Canvas(28, 12, FACE)
    cv.ellipse(5, 6, 4, 4, color if on else tuple(c // 3 for c in color))
    text(cv, label, 11, 3, INK)
    return cv


def engraved_note(cv, x, y, value, space, color):
    """A note from the music font's outlines: head centred at (x, y), stem up, flags."""
    head = read_xbm({1: "noteheads.s0", 2: "noteheads.s1"}.get(value, "noteheads.s2"))
    hw, hh = fit(head, 10 * space, 1.1 * space)
    left = x - hw / 2
    paint_raster(cv, head, (left, y - hh / 2, hw, hh), color)
    if value >= 2:
        stem_x = int(round(left + hw - 1.2))
        top = int(round(y - 3.5 * space))
        cv.rect(stem_x, top, stem_x + max(1, space // 8) - 1, int(y) - 1, color)
        if value >= 8:
            name, height = {8: ("flags.u3", 3.0), 16: ("flags.u4", 3.4)}.get(value, ("flags.u5", 3.6))
            flag = read_xbm(name)
            fw, fh = fit(flag, 10 * space, height * space)
            paint_raster(cv, flag, (stem_x, top, fw, fh), color)


def splash(w, h):
    cv = Canvas(w, h, (20, 28, 60))
    for y in range(h):
        shade = int(20 + 40 * y / h)
        for x in range(w):
            cv.px[y][x] = (shade // 2, shade // 2 + 6, shade + 30)
    # a staff across the picture with a few notes
    top = h // 2 + 16
    for i in range(5):
        cv.line(16, top + i * 8, w - 17, top + i * 8, (200, 208, 230))
    clef = read_xbm("clefs.G")
    cw, ch = fit(clef, 40, 7.3 * 8)
    paint_raster(cv, clef, (24, top - 1.6 * 8, cw, ch), PAPER)
    for i, (v, step) in enumerate([(4, 6), (8, 5), (8, 4), (2, 3), (4, 5), (16, 2), (16, 3), (1, 4)]):
        engraved_note(cv, 76 + i * 30, top + 32 - step * 4, v, 8, PAPER)
    title = "NORVANE"
    text(cv, title, (w - text_width(title, 5)) // 2, 14, (255, 224, 120), 5)
    sub = "KELVARO"
    text(cv, sub, (w - text_width(sub, 2)) // 2, 56, (200, 208, 230), 2)
    return cv


def app_logo(size):
    cv = Canvas(size, size, (32, 48, 112))
    cv.frame(0, 0, size - 1, size - 1, DARK)
    for i in range(5):
        y = size // 4 + i * size // 10
        cv.line(2, y, size - 3, y, (200, 208, 230))
    note(cv, size // 2 - 2, size // 4 + 3 * size // 10, 8, (255, 224, 120), scale=size / 24.0)
    return cv


# -- bitmap table -----------------------------------------------------------------------

def bitmaps():
    b = {}
    deck = [(1, "play", 62), (3, "record", 31), (5, "stop", 31), (7, "pause", 31), (9, "ff", 31),
            (11, "rewind", 31), (13, "step", 31)]
    for ident, kind, w in deck:
        b[ident] = button(w, 42, False, transport_symbol(kind))
        b[ident + 1] = button(w, 42, True, transport_symbol(kind))
    b[15] = digit_strip(11, 18, 2)            # tempo digits: 11 cells, 0-9 and a blank
    b[16] = digit_strip(8, 12, 1)             # small digits of the same kind
    b[17], b[18] = lamp(False, LED_GREEN, "IN"), lamp(True, LED_GREEN, "IN")
    b[19], b[20] = lamp(False, LED_RED, "OUT"), lamp(True, LED_RED, "OUT")
    pal = [(30, "add"), (32, "select"), (34, "delete"), (38, "paste"), (50, "lyric"), (52, "text"),
           (56, "wave"), (60, "note1"), (62, "note2"), (64, "note4"), (66, "note8"),
           (68, "note16"), (70, "note32"), (72, "tie"), (80, "triplet"), (82, "flat"),
           (84, "sharp"), (86, "natural"), (88, "dot")]
    for ident, kind in pal:
        b[ident] = button(24, 24, False, palette_draw(kind))
        b[ident + 1] = button(24, 24, True, palette_draw(kind))
    # Clefs: normal size for the staff height of the screen font, large for "BigFont".
    # Proportions of the boxes they are drawn into: 3 H wide, 39/5, 78/10, 7/2 and 4 V high.
    b[146], b[147] = clef_bitmap("treble", 20, 56), clef_bitmap("treble8", 20, 56)
    b[148], b[149] = clef_bitmap("bass", 20, 26), clef_bitmap("bass8", 20, 30)
    b[100], b[101] = clef_bitmap("treble", 30, 84), clef_bitmap("treble8", 30, 84)
    b[102], b[103] = clef_bitmap("bass", 30, 39), clef_bitmap("bass8", 30, 45)
    b[104] = app_logo(32)
    b[105] = wave_marker(16, 16)
    b[106] = loop_marker(16, 16)
    b[107], b[108] = punch_marker(True), punch_marker(False)
    # Mixer strip parts (120-145).
    b[120], b[121] = led_meter(False), led_meter(True)
    b[122], b[123] = led_meter(False, w=8), led_meter(True, w=8)      # master meter, per side
    b[124], b[125] = slider_track(20, 100), slider_thumb(18, 10)
    b[126], b[127] = text_button("M", 20, 16, False), text_button("M", 20, 16, True, RED)
    b[128], b[129] = text_button("S", 20, 16, False), text_button("S", 20, 16, True, AMBER)
    b[130], b[131] = text_button("R", 20, 16, False), text_button("R", 20, 16, True, RED)
    b[132], b[133] = text_button("+", 20, 16, False), text_button("+", 20, 16, True)
    for i in range(7):                            # pan knob, left to right
        b[134 + i] = knob(20, -135 + 45 * i)
    b[141], b[142] = slider_track(16, 60), slider_thumb(14, 8)         # mini-mixer sizes
    b[143], b[144] = led_meter(False, w=8, seg_h=3), led_meter(True, w=8, seg_h=3)
    b[145] = Canvas(4, 64, SHADOW)                                       # strip separator
    # Tape deck extras.
    b[160] = Canvas(110, 40, LCD_BG)              # counter background
    b[161] = Canvas(60, 40, LCD_BG)               # tempo background
    b[162] = tempo_thumb()
    for ident, kind, w in [(164, "play", 62), (166, "record", 31)]:
        b[ident] = step_mode_button(w, kind, False)
        b[ident + 1] = step_mode_button(w, kind, True)
    b[168] = text_button("STEP", 40, 16, True, BLUE)
    # Score window: rests and small markers (170-188).
    for i, v in enumerate([1, 2, 4, 8, 16, 32]):
        b[170 + i] = button(24, 24, False, palette_draw(f"rest{v}"))
        b[176 + i] = button(24, 24, True, palette_draw(f"rest{v}"))
    b[182], b[183] = button(24, 24, False, palette_draw("tie")), button(24, 24, True, palette_draw("tie"))
    for i, kind in enumerate(["note4", "note8", "note16", "note2", "note1"]):
        b[184 + i] = small_note(kind)
    b[190] = splash(320, 160)
    b[192] = app_logo(64)
    b[193] = app_logo(16)
    return b


def wave_marker(w, h):
    cv = Canvas(w, h, PAPER)
    palette_draw("wave")(cv, 0, 0)
    cv.frame(0, 0, w - 1, h - 1, BLUE)
    return cv


def loop_marker(w, h):
    cv = Canvas(w, h, PAPER)
    for i in range(0, 300):
        a = i / 300.0 * 1.7 * math.pi
        cv.set(int(w / 2 + 5 * math.cos(a)), int(h / 2 + 5 * math.sin(a)), GREEN)
    cv.polygon([(w / 2 + 5, h / 2 - 4), (w / 2 + 8, h / 2 + 1), (w / 2 + 2, h / 2 + 1)], GREEN)
    return cv


def punch_marker(is_in):
    cv = Canvas(12, 16, PAPER)
    cv.rect(5, 0, 6, 15, RED)
    if is_in:
        cv.polygon([(7, 2), (11, 5), (7, 8)], RED)
    else:
        cv.polygon([(4, 2), (0, 5), (4, 8)], RED)
    return cv


def tempo_thumb():
    cv = button(10, 18, False, lambda cv, dx, dy: None)
    cv.line(2, 9, 7, 9, INK)
    return cv


def step_mode_button(w, kind, down):
    draw = transport_symbol(kind)

    def framed(cv, dx, dy):
        draw(cv, dx, dy)
        cv.frame(3 + dx, 3 + dy, cv.w - 4 + dx, 28 + dy, BLUE)
    return button(w, 42, down, framed)


def small_note(kind):
    cv = Canvas(16, 20, PAPER)
    engraved_note(cv, 6, 15, int(kind[4:]), 4, INK)
    return cv


# -- cursors ----------------------------------------------------------------------------

def cursor_canvas():
    # None = transparent; INK and PAPER are drawn; the outline is added afterwards.
    return Canvas(32, 32, None)


def outline(cv):
    """White halo round black shapes, so the cursor shows on a black staff line too."""
    out = Canvas(32, 32, None)
    for y in range(32):
        for x in range(32):
            if cv.px[y][x] is not None:
                out.px[y][x] = cv.px[y][x]
                for oy in (-1, 0, 1):
                    for ox in (-1, 0, 1):
                        xx, yy = x + ox, y + oy
                        if 0 <= xx < 32 and 0 <= yy < 32 and cv.px[yy][xx] is None and out.px[yy][xx] is None:
                            out.px[yy][xx] = PAPER
    return out


def cursors():
    cur = {}
    values = {"WHOLE": 1, "HALF": 2, "QUARTER": 4, "EIGHTH": 8, "SIXTEENTH": 16, "THIRTYSECOND": 32}
    for name, v in values.items():
        for suffix, dot, trip in [("", False, False), ("DOT", True, False), ("TRIPLET", False, True),
                                  ("DOTTRIPLET", True, True)]:
            cv = cursor_canvas()
            note(cv, 12, 22, v, INK, scale=1.2, dotted=dot, triplet=trip)
            cur[f"{name}NOTE{suffix}CURSOR"] = (outline(cv), (12, 22))
    def single(name, painter, hot):
        cv = cursor_canvas()
        painter(cv)
        cur[name] = (outline(cv), hot)
    single("QUARTERNOTESHARPCURSOR", lambda cv: (note(cv, 18, 22, 4, INK, 1.2), sharp(cv, 7, 20)), (18, 22))
    single("QUARTERNOTEFLATCURSOR", lambda cv: (note(cv, 18, 22, 4, INK, 1.2), flat(cv, 7, 21)), (18, 22))
    single("SHARPCURSOR", lambda cv: sharp(cv, 12, 14, INK, 1.2), (12, 14))
    single("FLATCURSOR", lambda cv: flat(cv, 12, 16, INK, 1.2), (12, 16))
    single("NATURALCURSOR", lambda cv: natural(cv, 12, 14, INK, 1.2), (12, 14))
    single("DOTCURSOR", lambda cv: cv.ellipse(12, 12, 2.5, 2.5, INK), (12, 12))
    single("TRIPLETCURSOR", lambda cv: (text(cv, "3", 10, 9, INK, 2), cv.line(3, 14, 3, 8, INK),
                                        cv.line(3, 8, 8, 8, INK), cv.line(24, 14, 24, 8, INK),
                                        cv.line(19, 8, 24, 8, INK)), (12, 12))
    single("ANYNOTECURSOR", lambda cv: (note(cv, 10, 22, 4, INK, 1.2), text(cv, "+", 18, 4, INK)), (10, 22))
    single("CROSSHAIRCURSOR", lambda cv: (cv.line(15, 2, 15, 29, INK), cv.line(2, 15, 29, 15, INK)), (15, 15))
    single("DELETECURSOR", lambda cv: (cv.line(4, 4, 20, 20, INK, 2), cv.line(20, 4, 4, 20, INK, 2)), (12, 12))
    single("LYRICCURSOR", lambda cv: (cv.line(12, 4, 12, 24, INK), cv.line(9, 4, 15, 4, INK),
                                      cv.line(9, 24, 15, 24, INK), text(cv, "LA", 16, 20, INK)), (12, 14))
    single("NOTEBLOCKCURSOR", lambda cv: (cv.frame(4, 6, 26, 24, INK), note(cv, 12, 19, 4, INK)), (4, 6))
    single("NOTEENTRYCURSOR", lambda cv: (note(cv, 12, 22, 4, INK, 1.2), cv.line(2, 22, 22, 22, INK)), (12, 22))
    single("PASTECURSOR", lambda cv: (palette_draw("paste")(cv, 4, 4)), (2, 2))
    single("REPLACECURSOR", lambda cv: (note(cv, 10, 22, 4, INK, 1.2), cv.line(16, 6, 26, 6, INK),
                                        cv.polygon([(26, 3), (30, 6), (26, 9)], INK)), (10, 22))
    single("SPLICECURSOR", lambda cv: (cv.line(15, 2, 15, 29, INK), cv.polygon([(8, 10), (14, 15), (8, 20)], INK),
                                       cv.polygon([(22, 10), (16, 15), (22, 20)], INK)), (15, 15))
    single("TEXTATTACHTOOLCURSOR", lambda cv: (cv.line(12, 4, 12, 24, INK), cv.line(9, 4, 15, 4, INK),
                                               cv.line(9, 24, 15, 24, INK), cv.line(14, 24, 24, 28, INK)), (12, 14))
    single("TEXTTOOLCURSOR", lambda cv: (cv.line(12, 4, 12, 24, INK), cv.line(9, 4, 15, 4, INK),
                                         cv.line(9, 24, 15, 24, INK)), (12, 14))
    single("TIECURSOR", lambda cv: palette_draw("tie")(cv, 0, 0), (16, 16))
    single("WAVETOOLCURSOR", lambda cv: (palette_draw("wave")(cv, 0, 0), cv.line(15, 4, 15, 27, INK)), (15, 16))
    return cur


# -- file writers -----------------------------------------------------------------------

OUTPUTS = {}  # path -> bytes, written (or compared with --check) at the end


def emit(path, data):
    OUTPUTS[path] = bytes(data)


def write_bmp(path, cv):
    row = (cv.w * 3 + 3) & ~3
    data = bytearray()
    for y in range(cv.h - 1, -1, -1):
        line = bytearray()
        for x in range(cv.w):
            r, g, b = cv.px[y][x]
            line += bytes((b, g, r))
        line += b"\0" * (row - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, cv.w, cv.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    emit(path, header + info + data)


def mono_rows(bits):
    out = bytearray()
    for y in range(31, -1, -1):
        v = 0
        for x in range(32):
            v = (v << 1) | bits(x, y)
        out += struct.pack(">I", v)
    return out


def write_cur(path, cv, hotspot):
    xor = mono_rows(lambda x, y: 1 if cv.px[y][x] == PAPER else 0)
    andm = mono_rows(lambda x, y: 1 if cv.px[y][x] is None else 0)
    info = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 1, 0, len(xor) + len(andm), 0, 0, 2, 0)
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    image = info + palette + xor + andm
    head = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 2, 0, hotspot[0], hotspot[1], len(image), 6 + 16)
    emit(path, head + entry + image)


def write_ico(path, canvases):
    images = []
    for cv in canvases:
        n = cv.w
        info = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
        px = bytearray()
        for y in range(n - 1, -1, -1):
            for x in range(n):
                r, g, b = cv.px[y][x]
                px += bytes((b, g, r, 255))
        mask_row = ((n + 31) // 32) * 4
        images.append((n, info + px + b"\0" * (mask_row * n)))
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for n, data in images:
        entries += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    emit(path, head + entries + b"".join(d for _, d in images))


def icons():
    def icon(draw):
        out = []
        for n in (32, 16):
            cv = Canvas(n, n, (32, 48, 112))
            draw(cv, n)
            out.append(cv)
        return out
    def staff_note(v, fg=(255, 224, 120)):
        def d(cv, n):
            for i in range(5):
                y = n // 4 + i * n // 10
                cv.line(1, y, n - 2, y, (200, 208, 230))
            note(cv, n // 2 - 2, n // 4 + 3 * n // 10, v, fg, scale=n / 24.0)
        return d
    def framed(color, draw):
        def d(cv, n):
            cv.rect(0, 0, n - 1, n - 1, color)
            draw(cv, n)
        return d
    return {
        1: icon(staff_note(8)),                                                   # program
        2: icon(framed(PAPER, lambda cv, n: note(cv, n // 2 - 2, 2 * n // 3, 4, INK, n / 24.0))),   # score view
        3: icon(framed((220, 220, 220), lambda cv, n: [cv.line(2, y, n - 3, y, INK) for y in range(n // 5, n - 2, max(2, n // 8))])),  # MIDI list view
        4: icon(framed(FACE, lambda cv, n: [cv.rect(i * n // 4 + 2, n // 3, i * n // 4 + n // 8 + 1, n - 3, (LED_GREEN, LED_YELLOW, LED_RED, LED_GREEN)[i]) for i in range(4)])),  # mixer
        5: icon(framed(FACE, lambda cv, n: transport_icon(cv, n))),                # tape deck
        6: icon(framed(PAPER, lambda cv, n: palette_draw("wave")(cv, 0, 0))),      # wave
        7: icon(framed(PAPER, lambda cv, n: [cv.line(3, 3 + i * n // 6, n - 4, 3 + i * n // 6, BLUE) for i in range(5)])),  # song list
        8: icon(framed((255, 255, 200), lambda cv, n: (cv.ellipse(n / 2, n / 2, n / 3, n / 3, RED), text(cv, "I", n // 2 - 2, n // 2 - 3, PAPER)))),  # information
        9: icon(staff_note(16, PAPER)),                                            # document
    }


def transport_icon(cv, n):
    cv.polygon([(n * 0.3, n * 0.2), (n * 0.8, n * 0.5), (n * 0.3, n * 0.8)], GREEN)


def main():
    os.makedirs(IMG, exist_ok=True)
    rc = ["// Generated by halvik/tools/gen_images.py. Do not edit.",
          "// Bitmaps by number, cursors by name, icons by number.", ""]
    bm = bitmaps()
    assert len(bm) == 127, len(bm)
    for ident in sorted(bm):
        name = f"bmp{ident:03d}.bmp"
        write_bmp(os.path.join(IMG, name), bm[ident])
        rc.append(f'{ident} BITMAP "images/{name}"')
    rc.append("")
    cur = cursors()
    assert len(cur) == 44, len(cur)
    for name in sorted(cur):
        cv, hot = cur[name]
        fname = name.lower() + ".cur"
        write_cur(os.path.join(IMG, fname), cv, hot)
        rc.append(f'{name} CURSOR "images/{fname}"')
    rc.append("")
    for ident, canvases in sorted(icons().items()):
        fname = f"icon{ident}.ico"
        write_ico(os.path.join(IMG, fname), canvases)
        rc.append(f'{ident} ICON "images/{fname}"')
    rc.append("")
    emit(RC_OUT, "\n".join(rc).encode("utf-8"))
    if "--check" in sys.argv:
        stale = [p for p, data in OUTPUTS.items()
                 if not os.path.exists(p) or open(p, "rb").read() != data]
        for p in stale:
            print(f"out of date: {p}")
        sys.exit(1 if stale else 0)
    for path, data in OUTPUTS.items():
        with open(path, "wb") as f:
            f.write(data)
    print(f"{len(bm)} bitmaps, {len(cur)} cursors, {len(icons())} icons")


if __name__ == "__main__":
    main()
