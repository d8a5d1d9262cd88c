// Outlines of the music font's glyphs and of the clef bitmaps, for drawing a score without
// the font or the resource library (SVG output). Generated data: music_glyph_paths.cpp.
#pragma once

namespace nv {

struct GlyphOutline {
  int code;          // character of the music font
  int advance;       // advance width, font units
  const char* path;  // SVG path data, font units, origin on the baseline, y down
};

struct ClefOutline {
  int bitmap;        // resource identifier of the clef bitmap
  int width, height; // pixels
  const char* path;  // SVG path data of the dark pixels, origin top left
};

extern const int kMusicFontUnitsPerEm;
extern const GlyphOutline kMusicGlyphOutlines[];
extern const int kMusicGlyphOutlineCount;
extern const ClefOutline kClefOutlines[];
extern const int kClefOutlineCount;

}  // namespace nv
