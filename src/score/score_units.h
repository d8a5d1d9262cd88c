// The drawing units of the Score View and of printing, all in device pixels:
//   h  horizontal unit (one staff space across), v  distance between two staff lines,
//   b  vertical glyph bias (a glyph's cell top lies b above its staff position),
//   l  ledger-line spacing; logicalH, logicalV the logical copies used by bar layout.
#pragma once

namespace nv {

struct ScoreUnits {
  int h = 10, v = 10, b = 9, l = 10;
  int logicalH = 10, logicalV = 10;
  bool printing = false;
};

// On screen, from the music font's average character width and height.
ScoreUnits ScreenUnits(int fontAverageWidth, int fontHeight);
// Laid out in the printer's own units (dots per inch across and down).
ScoreUnits PrinterUnits(int dpiX, int dpiY);
// The listed printer models, chosen by their horizontal resolution (360, 180 or 120 dpi);
// false for another resolution.
bool ListedPrinterUnits(int dpiX, ScoreUnits* out);
// A print laid out from the font's metrics on another device.
ScoreUnits FontMetricPrintUnits(int dpiX, int dpiY, int fontAverageWidth, int fontHeight);

// Width in pixels of a music-font glyph drawn with these units (0 for an unknown character).
int GlyphWidth(int code, const ScoreUnits& u);

}  // namespace nv
