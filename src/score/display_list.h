// The drawn score as a list of items in device units: what the Score View paints, what the
// printer prints and what norvane-cli writes as SVG. Built by score_layout.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nv {

enum class ItemKind : uint8_t {
  kGlyph,    // one character of the music font; p[0], p[1] = top left of its cell
  kBitmap,   // a clef bitmap of the resource library stretched into p[0..3] (x, y, w, h)
  kLine,     // p[0], p[1] to p[2], p[3]; width (pixels) in code
  kPolygon,  // filled, four corners p[0..7]
  kArc,      // a tie: from p[0], p[1] to p[2], p[1], bulging p[3] pixels (negative: upward)
  kText,     // texts[text] with its baseline at p[0], p[1]; code = height in pixels
};

// What an item shows; the SVG class names follow this order (ItemClassName).
enum class ItemClass : uint8_t {
  kStaff, kBarline, kClef, kKey, kTime, kNotehead, kLedger, kStem, kFlag, kBeam, kDot,
  kAccidental, kRest, kTie, kTuplet, kLyric, kText, kBrace
};
const char* ItemClassName(ItemClass c);

// Text item flags.
constexpr uint8_t kTextCentred = 0x01, kTextItalic = 0x02;
// Glyph item flag: drawn at cue size (a grace note's head, flag and accidental), the font
// scaled by kCueNumerator / kCueDenominator from the cell's top left.
constexpr uint8_t kGlyphCue = 0x04;
constexpr int kCueNumerator = 2, kCueDenominator = 3;
inline int Cue(int length) { return length * kCueNumerator / kCueDenominator; }

struct DisplayItem {
  ItemKind kind;
  ItemClass cls;
  uint8_t flags;
  int16_t code;        // glyph character, bitmap identifier, line width, text height
  uint16_t track;
  uint16_t event;      // byte offset of the note or rest in its measure, 0 for none
  uint16_t measure;    // block id of the measure that holds that event
  uint32_t bar;        // bar index from 0
  uint32_t text;       // index into DisplayList::texts (kText)
  int32_t p[8];
};

// Where a bar stands in the picture (every track of a row shares it).
struct BarPlace {
  uint32_t bar;
  int row;
  int left, right;     // bar line to bar line
  int contentLeft;     // after clef, key and time changes: division 0 is contentLeft + inset
};

// Where a track's staff stands in a row (a grand staff has two).
struct StaffPlace {
  int track;
  int row;
  int top;             // the staff's top line
  int staff;           // 1, or 2 the lower staff of a grand staff
};

struct DisplayList {
  std::vector<DisplayItem> items;
  std::vector<std::string> texts;
  std::vector<BarPlace> bars;
  std::vector<StaffPlace> staves;
  int width = 0, height = 0;
  int rows = 0;
  bool moreBars = false;  // the picture ended at its width before the song did

  void Clear() {
    items.clear();
    texts.clear();
    bars.clear();
    staves.clear();
    width = height = rows = 0;
    moreBars = false;
  }
  size_t Count(ItemClass c) const;
};

}  // namespace nv
