// Stage 3 of notation: splitting spans into written values, with ties between the pieces.
//
// A span is written as one value when its length is a plain, dotted or double-dotted value and
// it starts where a copyist would start that value; otherwise it is cut at the most important
// metrical point inside it (bar half, beat, half beat, ...) and each part is tried again.
//   Notes: a value may start on any multiple of half its plain value (syncopations such as
//   quarter-half-quarter or eighth-quarter-eighth stay whole), but in 4/4 and 12/8 a note
//   that does not start on a beat is cut at the bar's middle, and in compound metres a note
//   crossing a beat must start on one.
//   Rests: only values aligned to their own length, plain, or the dotted beat in compound
//   metres; a rest of the whole measure is one measure rest.
// Inside a tuplet group the same is done on written time (3/2 of real time in a triplet, 2/3
// in a duplet), with the group's third (half) as the beat.
#include <algorithm>

#include "hobrin/nt_model.h"

namespace hobrin {
namespace {

constexpr int kWhole = 1536;

// The metrical frame of a stretch of written time.
struct Frame {
  int length = 0;      // written length of the stretch (bar or group)
  int beat = 0;        // written beat
  int halfBar = 0;     // 0 when there is no half-bar level
  bool compound = false;
  bool tuplet = false;
};

// Importance of a point: 0 bar edge, 1 half bar, 2 beat, then finer (higher) levels.
int PointLevel(const Frame& f, int p) {
  if (p % f.length == 0) return 0;
  if (f.halfBar && p % f.halfBar == 0) return 1;
  if (p % f.beat == 0) return 2;
  int unit = f.compound ? f.beat / 3 : f.beat / 2;
  int level = 3;
  while (unit > 0) {
    if (p % unit == 0) return level;
    unit /= 2;
    ++level;
  }
  return level;
}

int PlainOf(int units, int dots) {
  if (dots == 1) return units * 2 / 3;
  if (dots == 2) return units * 4 / 7;
  return units;
}

bool AllowedNote(const Frame& f, int a, int len) {
  int value, dots;
  if (!WrittenValue(len, &value, &dots)) return false;
  int plain = PlainOf(len, dots);
  int b = a + len;
  if (f.compound && a % f.beat == 0 && len % f.beat == 0) return true;  // whole beats
  int align = std::max(plain / 2, 1);
  if (a % align != 0) return false;
  if (f.halfBar && a % f.halfBar != 0) {
    // Crossing the bar's middle: only the plain syncopation a half note on the second beat.
    int mid = (a / f.halfBar + 1) * f.halfBar;
    if (mid < b && !(dots == 0 && a % f.beat == 0)) return false;
  }
  if (f.compound) {
    // Crossing a beat: from a beat to a beat only.
    int next = (a / f.beat + 1) * f.beat;
    if (next < b && (a % f.beat != 0 || b % f.beat != 0)) return false;
  }
  return true;
}

bool AllowedRest(const Frame& f, int a, int len) {
  int value, dots;
  if (!WrittenValue(len, &value, &dots)) return false;
  if (f.tuplet) return dots == 0 && a % len == 0;
  if (f.compound) {
    // Dotted rests only as two beats from the bar's start or middle (12/8); a rest inside a
    // beat is a plain value aligned within it (quarter and eighth, not a dotted quarter).
    if (dots == 1) return f.halfBar == 2 * f.beat && len == f.halfBar && a % f.halfBar == 0;
    if (dots) return false;
    int into = a % f.beat;
    return len < f.beat && into % len == 0 && into + len <= f.beat;
  }
  // A dotted rest shorter than a beat, from the beat (a dotted-eighth rest before a 16th).
  if (dots == 1) return len < f.beat && a % f.beat == 0;
  if (dots) return false;
  if (a % len != 0) return false;
  // Longer than a beat only up to the bar's half (the half rest of 4/4 and 2/2); triple and
  // other odd metres write one rest per beat.
  int longest = f.halfBar ? f.halfBar : f.beat;
  return len <= longest;
}

void SplitRange(const Frame& f, int a, int b, bool rest, std::vector<std::pair<int, int>>& out) {
  if (b <= a) return;
  if (rest ? AllowedRest(f, a, b - a) : AllowedNote(f, a, b - a)) {
    out.emplace_back(a, b);
    return;
  }
  // The most important level among the points strictly inside.
  int bestLevel = 1 << 20;
  std::vector<int> points;
  for (int unit = kWhole * 4; unit >= 1; unit /= 2) {
    for (int scale : {1, 3}) {
      int u = unit * scale;
      for (int p = (a / u + 1) * u; p < b; p += u) {
        int level = PointLevel(f, p);
        if (level < bestLevel) {
          bestLevel = level;
          points.clear();
        }
        if (level == bestLevel) points.push_back(p);
      }
      if (!points.empty() && bestLevel <= 2) break;
    }
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  // Of those, the latest that leaves a first piece written as one value (a half tied to an
  // eighth rather than a quarter tied to a dotted quarter); else the first.
  int best = points.empty() ? -1 : points.front();
  for (int k = static_cast<int>(points.size()) - 1; k >= 0; --k) {
    int p = points[k];
    if (rest ? AllowedRest(f, a, p - a) : AllowedNote(f, a, p - a)) {
      best = p;
      break;
    }
  }
  if (best < 0) {
    // No point inside (an off-grid length): the largest written value that fits.
    for (int len = b - a - 1; len > 0; --len) {
      int v, d;
      if (WrittenValue(len, &v, &d)) {
        out.emplace_back(a, a + len);
        SplitRange(f, a + len, b, rest, out);
        return;
      }
    }
    out.emplace_back(a, b);
    return;
  }
  SplitRange(f, a, best, rest, out);
  SplitRange(f, best, b, rest, out);
}

Frame BarFrame(const NtMeasure& m) {
  Frame f;
  f.length = m.length;
  f.compound = IsCompound(m);
  f.beat = BeatUnits(m);
  int beats = m.length / f.beat;
  if (beats >= 4 && beats % 2 == 0) f.halfBar = f.beat * beats / 2;
  return f;
}

}  // namespace

bool IsCompound(const NtMeasure& m) { return m.numerator % 3 == 0 && m.numerator >= 6; }

int BeatUnits(const NtMeasure& m) {
  int unit = kWhole / m.denominator;
  return IsCompound(m) ? unit * 3 : unit;
}

int BeamUnits(const NtMeasure& m) {
  if (IsCompound(m)) return BeatUnits(m);
  // Short bars of eighths and sixteenths (3/8, 2/8, 3/16) are beamed whole.
  if (m.denominator >= 8 && m.numerator <= 3) return m.length;
  // Otherwise by quarter note, also in 2/2 and in 4/8.
  return 384;
}

bool WrittenValue(int units, int* value, int* dots) {
  for (int v = 0; v <= 6; ++v) {
    int plain = kWhole >> v;
    if (units == plain) {
      *value = v, *dots = 0;
      return true;
    }
    if (units * 2 == plain * 3) {
      *value = v, *dots = 1;
      return true;
    }
    if (units * 4 == plain * 7) {
      *value = v, *dots = 2;
      return true;
    }
  }
  return false;
}

void SplitSpans(NtMeasure& m) {
  m.pieces.clear();
  Frame bar = BarFrame(m);
  for (int si = 0; si < static_cast<int>(m.spans.size()); ++si) {
    const NtSpan& s = m.spans[si];
    std::vector<NtPiece> pieces;
    if (s.rest && s.start == 0 && s.end == m.length) {
      NtPiece p;
      p.span = si, p.start = 0, p.end = m.length, p.measureRest = true;
      int v, d;
      if (WrittenValue(m.length, &v, &d)) {
        p.value = v, p.dots = d;
      } else {
        p.value = 0;
      }
      m.pieces.push_back(p);
      continue;
    }
    // Cut at triplet group edges; split each part in its own frame.
    int a = s.start;
    while (a < s.end) {
      int group = -1;
      int b = s.end;
      for (int g = 0; g < static_cast<int>(m.groups.size()); ++g) {
        const NtTripletGroup& tg = m.groups[g];
        if (a >= tg.start && a < tg.end) {
          group = g;
          b = std::min(b, tg.end);
        } else if (tg.start > a && tg.start < b) {
          b = tg.start;
        }
      }
      std::vector<std::pair<int, int>> parts;
      if (group < 0) {
        SplitRange(bar, a, b, s.rest, parts);
        for (auto [pa, pb] : parts) {
          NtPiece p;
          p.span = si, p.start = pa, p.end = pb;
          if (!WrittenValue(pb - pa, &p.value, &p.dots)) p.value = 6, p.dots = 0;
          pieces.push_back(p);
        }
      } else {
        const NtTripletGroup& tg = m.groups[group];
        Frame f;
        f.tuplet = true;
        f.length = (tg.end - tg.start) * tg.actual / tg.normal;
        f.beat = f.length / tg.actual;
        int wa = (a - tg.start) * tg.actual / tg.normal, wb = (b - tg.start) * tg.actual / tg.normal;
        SplitRange(f, wa, wb, s.rest, parts);
        for (auto [pa, pb] : parts) {
          NtPiece p;
          p.span = si;
          p.start = tg.start + pa * tg.normal / tg.actual;
          p.end = tg.start + pb * tg.normal / tg.actual;
          p.group = group;
          if (!WrittenValue(pb - pa, &p.value, &p.dots)) p.value = 6, p.dots = 0;
          pieces.push_back(p);
        }
      }
      a = b;
    }
    for (size_t k = 0; k < pieces.size(); ++k) {
      pieces[k].first = k == 0;
      pieces[k].last = k + 1 == pieces.size();
      m.pieces.push_back(pieces[k]);
    }
  }
  // Place of every piece in its triplet group.
  std::vector<int> counter(m.groups.size(), 0);
  for (NtPiece& p : m.pieces)
    if (p.group >= 0) p.groupIndex = counter[p.group]++;
}

}  // namespace hobrin
