// Stem lengths and the beam pass: the stems of a beam group are fitted to one straight beam
// through the mean slope of their stem ends.
#include <algorithm>
#include <vector>

#include "score/notation_fields.h"
#include "score/transcription.h"
#include "score/transcription_internal.h"
#include "song/event_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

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

// A stem and the heads on it: one note, or the heads of a chord (same notated start, same
// stem direction) that the engine joins with short linking stems. The beam meets the stem at
// the head nearest to the beam, and the stem's end is the farthest any head's stem reaches.
struct Stem {
  int start, x, v, end, left, right;
  bool ownFlags;
  std::vector<uint16_t> heads;
};

// The stem sits right of the head when it points up and left of it when it points down.
int StemX(const NoteView& n) { return n.x + (n.stem < 0 ? 0 : 10); }

void Fit(uint16_t measureId, const std::vector<Stem>& members, bool negative, int meanSlope) {
  int slope = meanSlope;
  if (!Transcription().layingOutForPrinter) {
    int mag = slope < 0 ? -slope : slope;
    mag = mag < 125 ? 0 : mag < 291 ? 250 : mag < 416 ? 333 : 500;
    slope = slope < 0 ? -mag : mag;
  }
  if (members.empty()) return;
  const Stem& first = members.front();
  const Stem* anchor = &first;
  int best = 0;
  for (const Stem& n : members) {
    int dev = (n.v - first.v) - (slope * (n.x - first.x) + 500) / 1000;
    if (negative ? dev < best : dev > best) {
      best = dev;
      anchor = &n;
    }
  }
  for (const Stem& n : members) {
    int yEnd = anchor->end + (slope * (n.x - anchor->x) + 500) / 1000;
    // The beam keeps clear of the head nearest to it.
    if (negative ? yEnd > n.v - 10 : yEnd < n.v + 10) yEnd = negative ? n.v - 10 : n.v + 10;
    for (uint16_t off : n.heads) {
      int stem = yEnd - Get16(BLK_Ptr(measureId) + off + kFldVertical);
      if (stem > 127) stem = 127;
      if (stem < -127) stem = -127;
      BLK_Ptr(measureId)[off + kFldStem] = static_cast<uint8_t>(static_cast<int8_t>(stem));
    }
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
  // The stems of the measure in order, each direction apart, and each voice and staff apart.
  std::vector<Stem> stems[8];
  for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(measureId)->bytesUsed;
       off = NextEventOffset(measureId, off)) {
    auto* n = reinterpret_cast<NoteEvent*>(BLK_Ptr(measureId) + off);
    if (n->h.type != kEvNote || NoteHasAttr(n, kAttrLate)) continue;
    if (reinterpret_cast<const uint8_t*>(n)[kFldFlags] & kNfGrace) continue;  // its own stem
    NoteView v = View(measureId, off);
    if (v.stem == 0) continue;
    bool down = v.stem < 0;
    VoiceStaff vs = EventVoiceStaff(reinterpret_cast<const uint8_t*>(n));
    std::vector<Stem>& list = stems[(down ? 0 : 1) + 2 * ((vs.voice - 1) + 2 * (vs.staff - 1))];
    int start = static_cast<int16_t>(n->notatedStart);
    Stem* s = nullptr;
    for (Stem& c : list)
      if (c.start == start) s = &c;
    int end = v.v + v.stem;
    if (!s) {
      list.push_back(Stem{start, StemX(v), v.v, end, v.left, v.right, v.ownFlags, {off}});
      continue;
    }
    s->heads.push_back(off);
    if (down ? v.v < s->v : v.v > s->v) s->v = v.v;
    if (down ? end < s->end : end > s->end) s->end = end;
    s->x = down ? std::max(s->x, StemX(v)) : std::min(s->x, StemX(v));
    s->left = std::max(s->left, v.left), s->right = std::max(s->right, v.right);
    s->ownFlags = s->ownFlags || v.ownFlags;
  }
  for (int d = 0; d < 8; ++d) {
    bool negative = d % 2 == 0;
    std::vector<Stem> group;
    int16_t lastX = 0, lastY = 0, slopeSum = 0;
    for (const Stem& s : stems[d]) {
      int len = DefaultStemLength(s.left, s.right);
      int16_t x = static_cast<int16_t>(s.x);
      int16_t y = static_cast<int16_t>(negative ? s.v - len : s.v + len);
      if (s.left != 0 && !s.ownFlags && !group.empty()) {
        if (x != lastX)
          slopeSum = static_cast<int16_t>(slopeSum + (y - lastY) * 1000 / (x - lastX));
        lastX = x, lastY = y;
        group.push_back(s);
        if (s.right == 0) {
          int count = static_cast<int>(group.size());
          Fit(measureId, group, negative, slopeSum / count);
          group.clear();
        }
      } else if (s.right != 0 && !s.ownFlags) {
        group.assign(1, s);
        lastX = x, lastY = y, slopeSum = 0;
      } else {
        group.clear();
      }
    }
  }
}

}  // namespace nv
