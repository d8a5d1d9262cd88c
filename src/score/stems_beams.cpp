// Stem lengths and the beam pass: the stems of a beam group are fitted to one straight beam
// through the mean slope of their stem ends.
#include <vector>

#include "score/notation_fields.h"
#include "score/transcription.h"
#include "score/transcription_internal.h"
#include "song/event_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

struct Group {
  bool open = false;
  int16_t lastX = 0, lastY = 0, slopeSum = 0, count = 0;
  uint16_t first = 0;
};

struct NoteView {
  uint16_t off;
  int x, v, stem, left, right;
  bool ownFlags, stemLeft;
};

NoteView View(uint16_t measureId, uint16_t off) {
  uint8_t* e = BLK_Ptr(measureId) + off;
  auto* n = reinterpret_cast<NoteEvent*>(e);
  NoteView nv{off, Get16(e + kFldHorizontal), Get16(e + kFldVertical),
              static_cast<int8_t>(e[kFldStem]), n->attrBits & 15, (n->attrBits >> 4) & 15,
              (n->attrBits & kDwOwnFlags) != 0, (e[kFldFlags] & kNfStemLeft) != 0};
  return nv;
}

int StemX(const NoteView& n) { return n.x + (n.stemLeft ? 0 : 10); }

void Fit(uint16_t measureId, uint16_t firstOff, uint16_t lastOff, bool negative, int meanSlope) {
  int slope = meanSlope;
  if (!Transcription().layingOutForPrinter) {
    int mag = slope < 0 ? -slope : slope;
    mag = mag < 125 ? 0 : mag < 291 ? 250 : mag < 416 ? 333 : 500;
    slope = slope < 0 ? -mag : mag;
  }
  std::vector<NoteView> members;
  for (uint16_t off = firstOff; off && off <= lastOff; off = NextEventOffset(measureId, off)) {
    auto* n = reinterpret_cast<NoteEvent*>(BLK_Ptr(measureId) + off);
    if (n->h.type != kEvNote || NoteHasAttr(n, kAttrLate)) continue;
    NoteView v = View(measureId, off);
    if (v.stem == 0 || (v.stem < 0) != negative || (v.left == 0 && v.right == 0) || v.ownFlags)
      continue;
    members.push_back(v);
  }
  if (members.empty()) return;
  const NoteView& first = members.front();
  const NoteView* anchor = &first;
  int best = 0;
  for (const NoteView& n : members) {
    int dev = (n.v - first.v) - (slope * (n.x - first.x) + 500) / 1000;
    if (negative ? dev < best : dev > best) {
      best = dev;
      anchor = &n;
    }
  }
  int anchorEnd = anchor->v + anchor->stem;
  int anchorX = StemX(*anchor);
  for (const NoteView& n : members) {
    int yEnd = anchorEnd + (slope * (StemX(n) - anchorX) + 500) / 1000;
    int stem = yEnd - n.v;
    if (stem > 127) stem = 127;
    if (stem < -127) stem = -127;
    BLK_Ptr(measureId)[n.off + kFldStem] = static_cast<uint8_t>(static_cast<int8_t>(stem));
  }
}

}  // namespace

int DefaultStemLength(int a, int b) {
  if (a > 3 || b >= 4) return 50;
  if (a > 2 || b >= 3) return 40;
  return 35;
}

void BeamPass(uint16_t measureId) {
  MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
  if (!m || m->eventCount <= 1) return;
  Group groups[2];
  for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(measureId)->bytesUsed;
       off = NextEventOffset(measureId, off)) {
    auto* n = reinterpret_cast<NoteEvent*>(BLK_Ptr(measureId) + off);
    if (n->h.type != kEvNote || NoteHasAttr(n, kAttrLate)) continue;
    NoteView v = View(measureId, off);
    if (v.stem == 0) continue;
    Group& g = groups[v.stem < 0 ? 0 : 1];
    int len = DefaultStemLength(v.left, v.right);
    int16_t x = static_cast<int16_t>(StemX(v));
    int16_t y = static_cast<int16_t>(v.stem < 0 ? v.v - len : v.v + len);
    if (v.left != 0 && !v.ownFlags && g.open) {
      ++g.count;
      if (x != g.lastX)
        g.slopeSum = static_cast<int16_t>(g.slopeSum + (y - g.lastY) * 1000 / (x - g.lastX));
      g.lastX = x, g.lastY = y;
      if (v.right == 0) {
        if (g.count >= 2) Fit(measureId, g.first, off, v.stem < 0, g.slopeSum / g.count);
        g = Group{};
      }
    } else if (v.right != 0) {
      g = Group{};
      g.open = true;
      g.first = off;
      g.lastX = x, g.lastY = y;
      g.count = 1;
    }
  }
}

}  // namespace nv
