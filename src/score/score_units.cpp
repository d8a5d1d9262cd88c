/*
 * Builds ScoreUnits for drawing on screen and for the print cases, either from font metrics or
 * from device resolution. It also scales music-font glyph advances into pixels.
 */
#include "score/score_units.h"

#include "score/music_glyph_paths.h"

namespace nv {

ScoreUnits ScreenUnits(int fontAverageWidth, int fontHeight) {
  ScoreUnits u;
  // Uses half the font's width and height, at least 1 each; a height of 20 gives v = 10 and b = 9.
  u.h = fontAverageWidth / 2 > 0 ? fontAverageWidth / 2 : 1;
  u.v = fontHeight / 2 > 0 ? fontHeight / 2 : 1;
  u.b = u.v * 9 / 10;
  u.l = u.v;
  u.logicalH = u.h;
  u.logicalV = u.v;
  u.printing = false;
  return u;
}

ScoreUnits PrinterUnits(int dpiX, int dpiY) {
  ScoreUnits u;
  // At 300 by 300 dpi this gives h = 21, v = 22, b = 15 and l = 22. Of these, b alone is not
  // raised to 1.
  u.h = dpiX * 21 / 300;
  u.v = dpiY * 22 / 300;
  u.b = dpiY * 15 / 300;
  u.l = dpiY * 22 / 300;
  if (u.h < 1) u.h = 1;
  if (u.v < 1) u.v = 1;
  if (u.l < 1) u.l = 1;
  u.logicalH = u.h;
  u.logicalV = u.v;
  u.printing = true;
  return u;
}

bool ListedPrinterUnits(int dpiX, ScoreUnits* out) {
  int h = dpiX == 360 ? 27 : dpiX == 180 ? 14 : dpiX == 120 ? 10 : 0;
  // *out is written only on success.
  if (!h) return false;
  ScoreUnits u;
  u.h = h;
  u.v = 13;
  u.b = 15;
  u.l = 13;
  u.logicalH = h;
  u.logicalV = 13;
  u.printing = true;
  *out = u;
  return true;
}

ScoreUnits FontMetricPrintUnits(int dpiX, int dpiY, int fontAverageWidth, int fontHeight) {
  ScoreUnits u;
  if (dpiY == 72) {
    u.h = 9, u.v = 6, u.b = 6, u.l = 6;
  } else {
    u.h = dpiX == 120 ? 9 : 18, u.v = 10, u.b = 12, u.l = 10;
  }
  // The device units are fixed here. Only the logical units follow the font, and they fall back to
  // h and v when the font gives 0.
  u.logicalH = fontAverageWidth * 2 / 3 > 0 ? fontAverageWidth * 2 / 3 : u.h;
  u.logicalV = fontHeight / 2 > 0 ? fontHeight / 2 : u.v;
  u.printing = true;
  return u;
}

int GlyphWidth(int code, const ScoreUnits& u) {
  for (int i = 0; i < kMusicGlyphOutlineCount; ++i)
    if (kMusicGlyphOutlines[i].code == code)
      return kMusicGlyphOutlines[i].advance * 2 * u.h / kMusicFontUnitsPerEm;
  return 0;
}

}  // namespace nv
