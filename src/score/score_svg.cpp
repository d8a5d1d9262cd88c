/*
 * Turns a display list into one standalone SVG document. A first pass collects the distinct glyph
 * codes and clef bitmap ids the items use, so each outline is written once into <defs> as a path
 * with id g<code> or c<id>. A second pass writes each item in list order as a <use>, <line>,
 * <polygon>, <path> or <text> element that carries the item's class name. XmlText prepares the
 * text items, and Append does all the printf-style formatting into the growing string.
 */
#include "score/score_svg.h"

#include <cstdarg>
#include <cstdio>
#include <set>

#include "score/music_glyph_paths.h"

namespace nv {

// Each byte is taken as one Latin-1 code point. Bytes from 0x80 up become two UTF-8 bytes; for
// example, 0xE9 gives 0xC3 (0xC0|3) and then 0xA9 (0x80|0x29). Bytes below 0x20, including tab and
// newline, are dropped, and so is 0x7F.
std::string XmlText(const std::string& latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (c < 0x20 || c == 0x7F) break;
        if (c < 0x80) {
          out += static_cast<char>(c);
        } else {
          out += static_cast<char>(0xC0 | (c >> 6));
          out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
  }
  return out;
}

namespace {

// Both lookups scan their table in a straight line and give nullptr when a code has no outline.
// For such a code ScoreSvg writes no def, and for a bitmap it writes no element either.
const GlyphOutline* FindGlyph(int code) {
  for (int i = 0; i < kMusicGlyphOutlineCount; ++i)
    if (kMusicGlyphOutlines[i].code == code) return &kMusicGlyphOutlines[i];
  return nullptr;
}

const ClefOutline* FindClef(int bitmap) {
  for (int i = 0; i < kClefOutlineCount; ++i)
    if (kClefOutlines[i].bitmap == bitmap) return &kClefOutlines[i];
  return nullptr;
}

void Append(std::string* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 512-byte stack buffer first. When vsnprintf reports a longer result, the
// arguments are walked again from a fresh va_start into a string of n+1 bytes, leaving room for
// the terminator, which is then cut back to n. A negative result appends nothing.
void Append(std::string* s, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buf) {
    s->append(buf, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  big.resize(static_cast<size_t>(n));
  *s += big;
}

}  // namespace

std::string ScoreSvg(const DisplayList& list, const ScoreUnits& u) {
  // std::set keeps each code once and in ascending order, so the defs come out sorted and with no
  // duplicate ids.
  std::set<int> glyphs, clefs;
  for (const DisplayItem& it : list.items) {
    if (it.kind == ItemKind::kGlyph) glyphs.insert(it.code);
    if (it.kind == ItemKind::kBitmap) clefs.insert(it.code);
  }
  // A zero or negative size becomes 1, so the width, height and viewBox stay positive.
  int width = list.width > 0 ? list.width : 1, height = list.height > 0 ? list.height : 1;
  std::string s;
  s.reserve(list.items.size() * 90 + 4096);
  Append(&s,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
         "width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n",
         width, height, width, height);
  s += "<defs>\n";
  for (int code : glyphs) {
    const GlyphOutline* g = FindGlyph(code);
    if (g) Append(&s, "<path id=\"g%d\" d=\"%s\"/>\n", code, g->path);
  }
  for (int id : clefs) {
    const ClefOutline* c = FindClef(id);
    if (c) Append(&s, "<path id=\"c%d\" d=\"%s\"/>\n", id, c->path);
  }
  s += "</defs>\n";
  Append(&s, "<rect width=\"%d\" height=\"%d\" fill=\"white\"/>\n", width, height);
  s += "<g fill=\"black\" stroke=\"none\">\n";
  // Glyph cells are two V high with the baseline 0.9 V below their top; the outlines are in
  // font units of which one em spans the cell.
  double sx = 2.0 * u.h / kMusicFontUnitsPerEm, sy = 2.0 * u.v / kMusicFontUnitsPerEm;
  // With v = 10, base is 9: a glyph's baseline sits 9 pixels below the cell top at p[1].
  double base = 0.9 * u.v;
  for (const DisplayItem& it : list.items) {
    const char* cls = ItemClassName(it.cls);
    switch (it.kind) {
      case ItemKind::kGlyph: {
        // p[2] is a repeat count, and values below 2 mean one copy. p[3] and p[4] are the step per
        // copy: p[2]=3, p[3]=12, p[4]=0 draws copies at x = p[0], p[0]+12 and p[0]+24.
        int repeat = it.p[2] > 1 ? it.p[2] : 1;
        // Repeated copies share one <g> that carries the class; a single copy carries the class on
        // its own <use>.
        if (repeat > 1) Append(&s, "<g class=\"%s\">", cls);
        // A cue-sized glyph (a grace note's) scales its cell from the cell's top left.
        double scale = (it.flags & kGlyphCue) ? static_cast<double>(kCueNumerator) / kCueDenominator : 1.0;
        for (int k = 0; k < repeat; ++k) {
          // The baseline offset is scaled along with the glyph, so a cue cell's top stays at p[1]
          // while the outline shrinks toward it.
          double x = it.p[0] + k * it.p[3], y = it.p[1] + k * it.p[4] + base * scale;
          // Both href and xlink:href are written, so readers of SVG 2 and of SVG 1.1 both resolve
          // the reference.
          Append(&s, "<use%s%s%s href=\"#g%d\" xlink:href=\"#g%d\" transform=\"translate(%g %g) scale(%g %g)\"/>",
                 repeat > 1 ? "" : " class=\"", repeat > 1 ? "" : cls, repeat > 1 ? "" : "\"",
                 it.code, it.code, x, y, sx * scale, sy * scale);
        }
        if (repeat > 1) s += "</g>";
        s += "\n";
        break;
      }
      case ItemKind::kBitmap: {
        // The outline's own width and height are stretched onto the p[2] by p[3] box at (p[0],
        // p[1]).
        const ClefOutline* c = FindClef(it.code);
        if (!c) break;
        Append(&s, "<use class=\"%s\" href=\"#c%d\" xlink:href=\"#c%d\" transform=\"translate(%d %d) scale(%g %g)\"/>\n",
               cls, it.code, it.code, it.p[0], it.p[1], static_cast<double>(it.p[2]) / c->width,
               static_cast<double>(it.p[3]) / c->height);
        break;
      }
      case ItemKind::kLine:
        // code is the stroke width, raised to 1 when it is not positive.
        Append(&s, "<line class=\"%s\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"black\" stroke-width=\"%d\"/>\n",
               cls, it.p[0], it.p[1], it.p[2], it.p[3], it.code > 0 ? it.code : 1);
        break;
      case ItemKind::kPolygon:
        Append(&s, "<polygon class=\"%s\" points=\"%d,%d %d,%d %d,%d %d,%d\"/>\n", cls, it.p[0],
               it.p[1], it.p[2], it.p[3], it.p[4], it.p[5], it.p[6], it.p[7]);
        break;
      case ItemKind::kArc: {
        // A crescent: the outer curve bulges by the arc's height, the inner one less.
        double x1 = it.p[0], x2 = it.p[2], y = it.p[1], b = it.p[3];
        // Both curves are quadratic Béziers from (x1, y) to (x2, y) with their control point at
        // xm. Such a curve reaches halfway to its control point, so the outer one bulges by b, and
        // the inner one is 0.3 v less. With b = 10 and v = 10, the controls are at y + 20 and y +
        // 14 and the peaks at y + 10 and y + 7. Z then closes the crescent.
        double xm = (x1 + x2) / 2, inner = b > 0 ? b - 0.3 * u.v : b + 0.3 * u.v;
        Append(&s, "<path class=\"%s\" d=\"M%g %gQ%g %g %g %gQ%g %g %g %gZ\"/>\n", cls, x1, y, xm,
               y + 2 * b, x2, y, xm, y + 2 * inner, x1, y);
        break;
      }
      case ItemKind::kText: {
        // A text index past the table draws an empty <text> element.
        const std::string& text = it.text < list.texts.size() ? list.texts[it.text] : std::string();
        // code is the font size, 10 when it is not positive.
        Append(&s, "<text class=\"%s\" x=\"%d\" y=\"%d\" font-family=\"serif\" font-size=\"%d\"%s%s>",
               cls, it.p[0], it.p[1], it.code > 0 ? it.code : 10,
               (it.flags & kTextCentred) ? " text-anchor=\"middle\"" : "",
               (it.flags & kTextItalic) ? " font-style=\"italic\"" : "");
        s += XmlText(text);
        s += "</text>\n";
        break;
      }
    }
  }
  s += "</g>\n</svg>\n";
  return s;
}

}  // namespace nv
