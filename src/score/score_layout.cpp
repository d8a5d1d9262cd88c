#include "score/score_layout.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "halvik/music_font.h"
#include "score/grand_staff.h"
#include "score/notation_fields.h"
#include "score/note_entry.h"
#include "score/transcription.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace nv {

const char* ItemClassName(ItemClass c) {
  static const char* const names[] = {"staff", "barline", "clef",   "key",        "time",
                                      "notehead", "ledger", "stem", "flag",       "beam",
                                      "dot",   "accidental", "rest", "tie",       "tuplet",
                                      "lyric", "text", "brace"};
  size_t i = static_cast<size_t>(c);
  return i < sizeof(names) / sizeof(names[0]) ? names[i] : "text";
}

size_t DisplayList::Count(ItemClass c) const {
  size_t n = 0;
  for (const DisplayItem& it : items) n += it.cls == c;
  return n;
}

// Minor keys are drawn as their relative major. Code 0 is a key never set (a new song, a
// MIDI file without a key signature) and reads as C major, as the spelling does.
int MajorKeyCode(int keyCode) {
  if (keyCode == 0) return 13;
  return keyCode >= 22 ? keyCode - 18 : keyCode;
}
int StaffTopInset(const ScoreUnits& u) { return 7 * u.v; }
int StaffAreaHeight(const ScoreUnits& u) { return 20 * u.v; }
// The brace reaches 2 1/5 H left of the line (DrawBrace); the rest is air.
int BraceRoom(const ScoreUnits& u) { return 3 * u.h; }

namespace {

int16_t Rd16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
// Stored positions are 16-bit: a place beyond their range is kept at its end.
void Wr16(uint8_t* p, int v) {
  v = std::clamp(v, -32768, 32767);
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

constexpr int kNoteMin = 28;  // a note's notation fields end at its display word
constexpr int kRestMin = 18;

// One measure's events, checked once: byte offsets of records that lie wholly in the block.
struct EventRef {
  uint16_t off;
  int16_t type;
};

void CollectEvents(uint16_t measureId, std::vector<EventRef>* out) {
  out->clear();
  auto* m = BLK_As<MeasureHeader>(measureId);
  if (!m) return;
  uint32_t size = BLK_Size(measureId);
  uint32_t used = std::min<uint32_t>(m->bytesUsed, size);
  for (uint32_t off = kFirstEventOffset; off + sizeof(EventHead) <= used;) {
    const uint8_t* e = BLK_Ptr(measureId) + off;
    uint8_t cb = e[0];
    if (cb < sizeof(EventHead) || off + cb > used) break;
    out->push_back({static_cast<uint16_t>(off), reinterpret_cast<const EventHead*>(e)->type});
    off += cb;
  }
}

bool IsNote(uint16_t measureId, const EventRef& r) {
  return r.type == kEvNote && BLK_Ptr(measureId)[r.off] >= kNoteMin;
}
bool IsRest(uint16_t measureId, const EventRef& r) {
  return r.type == kEvRest && BLK_Ptr(measureId)[r.off] >= kRestMin;
}
bool Hidden(const uint8_t* e) {
  return NoteHasAttr(reinterpret_cast<const NoteEvent*>(e), kAttrLate);
}

// A bar of the ruler.
struct Bar {
  uint16_t mark = 0;
  int num = 4, den = 4;
  int ticks = 384;
  bool timeChange = false;
};

// A track shown: its measures by bar (0 when the track has none there); a grand staff takes
// two staff areas.
struct Track {
  int index = 0;
  bool grand = false;
  std::vector<uint16_t> measures;
};

// The staff of an event (1, or 2 the lower staff of a grand staff) and its voice-and-staff
// slot 0..3 (beams and chord stems never join notes of two slots).
int StaffOf(const uint8_t* e) { return EventVoiceStaff(e).staff; }
int SlotOf(const uint8_t* e) {
  VoiceStaff vs = EventVoiceStaff(e);
  return (vs.voice - 1) + 2 * (vs.staff - 1);
}

// Keys and clefs in effect before a bar.
struct Signs {
  int clef = 0, key = 13;
};

class Layout {
 public:
  Layout(const ScoreLayoutOptions& o, DisplayList* out) : o_(o), u_(o.units), out_(out) {}
  int Run();

 private:
  int Collect();
  uint16_t Shown(const Track& t, uint32_t bar) const;
  int ContentWidth(uint32_t bar);
  int ChangeWidth(uint32_t bar, bool rowStart);
  int KeyWidth(int key, int previousKey, bool rowStart) const;
  int TimeWidth(const Bar& b) const;
  int DrawRow(int row, const std::vector<BarPlace>& places, int top);
  // staff: 0 a single staff, 1 or 2 a staff of a grand staff (its own clef).
  int DrawChanges(const Track& t, uint32_t bar, int x, int ref, bool rowStart, int staff = 0);
  void DrawBrace(int x, int top, int bottom, uint16_t track, uint32_t bar);
  // The top line of the staff an event stands on.
  int RefOf(const uint8_t* e, int ref) const { return StaffOf(e) == 2 && grand_ ? ref2_ : ref; }
  int DrawClef(int clef, int x, int ref, uint16_t track, uint32_t bar);
  int DrawKey(int key, int previousKey, int clef, int x, int ref, bool rowStart, uint16_t track,
              uint32_t bar);
  int DrawTime(const Bar& b, int x, int ref, uint16_t track, uint32_t bar);
  void PlaceMeasure(uint16_t measureId, const BarPlace& place, const Bar& b);
  void DrawMeasure(const Track& t, uint16_t measureId, const BarPlace& place, const Bar& b,
                   int ref, bool rowStart);
  void DrawNote(uint16_t measureId, uint16_t off, const BarPlace& place, int ref, uint16_t track);
  void DrawRest(uint16_t measureId, uint16_t off, const BarPlace& place, int ref, uint16_t track);
  void DrawTuplets(uint16_t measureId, const BarPlace& place, int ref, uint16_t track);
  void PlanAccidentals(uint16_t measureId);

  DisplayItem& Add(ItemKind k, ItemClass c, uint16_t track, uint32_t bar, uint16_t event = 0) {
    DisplayItem it{};
    it.kind = k;
    it.cls = c;
    it.track = track;
    it.bar = bar;
    it.event = event;
    it.measure = event ? measure_ : 0;
    out_->items.push_back(it);
    return out_->items.back();
  }
  void Glyph(ItemClass c, int code, int x, int top, uint16_t track, uint32_t bar, uint16_t ev = 0) {
    DisplayItem& it = Add(ItemKind::kGlyph, c, track, bar, ev);
    it.code = static_cast<int16_t>(code);
    it.p[0] = x, it.p[1] = top;
  }
  // A glyph of a grace note: cue-sized, its cell placed so that its staff position is y.
  void CueGlyph(ItemClass c, int code, int x, int y, uint16_t track, uint32_t bar, uint16_t ev) {
    Glyph(c, code, x, y - Cue(u_.b), track, bar, ev);
    out_->items.back().flags |= kGlyphCue;
  }
  void Line(ItemClass c, int x1, int y1, int x2, int y2, uint16_t track, uint32_t bar,
            uint16_t ev = 0, int width = 1) {
    DisplayItem& it = Add(ItemKind::kLine, c, track, bar, ev);
    it.code = static_cast<int16_t>(width);
    it.p[0] = x1, it.p[1] = y1, it.p[2] = x2, it.p[3] = y2;
  }
  void Text(ItemClass c, const std::string& s, int x, int y, int height, uint8_t flags,
            uint16_t track, uint32_t bar, uint16_t ev = 0) {
    DisplayItem& it = Add(ItemKind::kText, c, track, bar, ev);
    it.code = static_cast<int16_t>(height);
    it.flags = flags;
    it.text = static_cast<uint32_t>(out_->texts.size());
    it.p[0] = x, it.p[1] = y;
    out_->texts.push_back(s);
  }
  void Tie(int x1, int x2, int y, bool below, uint16_t track, uint32_t bar, uint16_t ev) {
    if (x2 - x1 < u_.h / 2) x2 = x1 + u_.h / 2;
    int bulge = std::min(u_.v, (x2 - x1) / 6 + u_.v / 3);
    DisplayItem& it = Add(ItemKind::kArc, ItemClass::kTie, track, bar, ev);
    it.p[0] = x1, it.p[1] = y, it.p[2] = x2, it.p[3] = below ? bulge : -bulge;
  }

  const ScoreLayoutOptions& o_;
  ScoreUnits u_;
  DisplayList* out_;
  std::vector<Bar> bars_;
  std::vector<Track> tracks_;
  std::vector<int> widthCache_;
  uint32_t lastBar_ = 0;
  int failed_ = 0;
  std::vector<EventRef> events_;
  // Ties waiting for their partner, per track and pitch: the end of the tie's start.
  struct Pending {
    int x, y;
    bool below;
    uint32_t bar;
    uint16_t ev;
  };
  std::map<int, Pending> ties_;
  uint32_t rowFirstBar_ = 0;
  uint16_t measure_ = 0;  // the measure being drawn
  Bar b_;                 // and its bar
  // The lower staff of the track being drawn, when it is a grand staff.
  bool grand_ = false;
  int ref2_ = 0;
  // The stem end a beam continues from, for each voice and staff.
  struct BeamState {
    bool open = false;
    int x = 0, y = 0;
    int right = 0;       // its note's right beam count
    int leftJoined = 0;  // the beams that reached that note from the left
  };
  BeamState beams_[4];
  // One stem per chord: the heads of a notated start that share a stem direction. The first
  // of them in the measure draws the stem, its flags and beams; the others draw none.
  struct ChordStem {
    bool lead;
    int x;         // the stem: right edge of the heads when up, left edge when down
    int far;       // the head farthest from the stem's end
    int end;       // the stem's end: the farthest any head's stem reaches
  };
  std::map<uint16_t, ChordStem> stems_;
  void PlanStems(uint16_t id, const BarPlace& place, int ref);
  // Accidentals read across the voices of a staff (PlanAccidentals): note offset -> the code
  // drawn (15: none) where it differs from what the engine stored for the note's own voice.
  std::map<uint16_t, int> accidentals_;
};

int Layout::Collect() {
  int count = VoiceCount();
  int first = std::max(0, o_.firstTrack);
  int last = o_.lastTrack < 0 ? count - 1 : std::min(o_.lastTrack, count - 1);
  uint16_t rulerHeader = 0;
  for (int t = first; t <= last; ++t) {
    if (o_.onlyTracks && std::find(o_.onlyTracks->begin(), o_.onlyTracks->end(), t) ==
                             o_.onlyTracks->end())
      continue;
    uint16_t vid = 0;
    VoiceBlock* v = VoiceByIndex(t, &vid);
    if (!v) return 1;
    if (!rulerHeader) rulerHeader = v->rulerHeader;
    Track tr;
    tr.index = t;
    tr.grand = TrackDrawsGrandStaff(vid);
    uint32_t want = o_.lastBar == 0xFFFFFFFFu ? 0xFFFFFFFFu : o_.lastBar + 1;
    int walked = ForEachMeasure(vid, [&](uint16_t id) {
      tr.measures.push_back(id);
      return tr.measures.size() < want;
    });
    if (walked < 0) failed_ = 1;
    tracks_.push_back(std::move(tr));
  }
  if (tracks_.empty()) return 0;
  int prevNum = 0, prevDen = 0;
  int walked = ForEachRulermark(rulerHeader, [&](uint16_t id) {
    auto* r = BLK_As<RulermarkHeader>(id);
    Bar b;
    b.mark = id;
    b.num = r->numerator >= 1 && r->numerator <= 99 ? r->numerator : 4;
    b.den = RulermarkDenominator(r);
    if (auto* ts = BLK_As<TimeSigRecord>(r->timeSig)) {
      if (ts->numerator >= 1 && ts->numerator <= 99 && ts->numerator == r->numerator &&
          ts->denominator >= 1 && ts->denominator <= 64)
        b.den = ts->denominator;
    }
    b.ticks = b.num * kTicksPerBeat;
    b.timeChange = b.num != prevNum || b.den != prevDen;
    prevNum = b.num, prevDen = b.den;
    bars_.push_back(b);
    return o_.lastBar == 0xFFFFFFFFu || bars_.size() <= o_.lastBar;
  });
  if (walked < 0) failed_ = 1;
  if (rulerHeader == 0 || walked == -2) return failed_ = 1, 1;
  return 0;
}

// The measure whose notation a track shows at a bar: the measure itself, or for a loop
// measure the measure it repeats; 0 when there is none or it is not an ordinary measure.
uint16_t Layout::Shown(const Track& t, uint32_t bar) const {
  if (bar >= t.measures.size()) return 0;
  uint16_t id = t.measures[bar];
  auto* m = BLK_As<MeasureHeader>(id);
  if (!m) return 0;
  if (m->kind == kKindLoopMeasure) {
    id = LoopTemplateId(m);
    m = BLK_As<MeasureHeader>(id);
    if (!m) return 0;
  }
  return m->kind == kKindMeasure ? id : 0;
}

// The width of a bar's notes: the shortest written value of the bar in any shown track gets
// room for a head, its accidental and a little air; a bar is never narrower than 10 H.
int Layout::ContentWidth(uint32_t bar) {
  if (widthCache_.size() <= bar) widthCache_.resize(bar + 1, -1);
  if (widthCache_[bar] >= 0) return widthCache_[bar];
  const Bar& b = bars_[bar];
  int shortest = b.ticks;
  bool accidentals = false;
  for (const Track& t : tracks_) {
    uint16_t id = Shown(t, bar);
    if (!id) continue;
    CollectEvents(id, &events_);
    for (const EventRef& r : events_) {
      const uint8_t* e = BLK_Ptr(id) + r.off;
      int len = 0;
      if (IsNote(id, r) && !Hidden(e)) {
        len = static_cast<int16_t>(reinterpret_cast<const NoteEvent*>(e)->notatedDuration);
        if (((reinterpret_cast<const NoteEvent*>(e)->notation >> 8) & 15) <= 4) accidentals = true;
      } else if (IsRest(id, r)) {
        len = static_cast<int16_t>(reinterpret_cast<const RestEvent*>(e)->duration12);
      }
      if (len > 0 && len < shortest) shortest = len;
    }
  }
  int inset = 4 * u_.logicalH;
  int room = u_.h * (accidentals ? 28 : 22) / 10;  // the shortest value's distance
  int64_t w = static_cast<int64_t>(room) * b.ticks / std::max(shortest, 1);
  w = std::max<int64_t>(w, 6 * u_.h);
  w = std::min<int64_t>(w, 3000L * u_.h);  // stored places (tenths of H) stay in 16 bits
  int width = inset + static_cast<int>(w);
  widthCache_[bar] = width;
  return width;
}

int Layout::KeyWidth(int key, int previousKey, bool rowStart) const {
  int k = std::clamp(MajorKeyCode(key), 0, 26), p = std::clamp(MajorKeyCode(previousKey), 6, 20);
  int signs = 0, doubles = 0;
  if (k >= 14) {
    doubles = k >= 21 ? k - 20 : 0;
    signs = k - 13 - doubles;
  } else if (k <= 12) {
    doubles = k < 6 ? 6 - k : 0;
    signs = 13 - k - doubles;
  }
  int naturals = 0;
  if (!rowStart && p != 13) {
    bool sameSide = (p > 13) == (k > 13) && k != 13;
    int pn = p > 13 ? p - 13 : 13 - p;
    int kn = std::min(7, k > 13 ? k - 13 : 13 - k);
    naturals = sameSide ? std::max(0, pn - kn) : pn;
  }
  if (signs + doubles + naturals == 0) return 0;
  return 2 * u_.logicalH + (naturals + signs) * u_.h * 9 / 10 + doubles * u_.h * 11 / 10 + u_.h;
}

int Layout::TimeWidth(const Bar& b) const {
  int digits = std::max(b.num >= 10 ? 2 : 1, b.den >= 10 ? 2 : 1);
  return 2 * u_.logicalH + digits * u_.h + u_.h * 3 / 2;
}

// Room for what changes at a bar (or, at a row's start, what every row shows), the widest
// of the shown tracks so that the bars of a row stay aligned.
int Layout::ChangeWidth(uint32_t bar, bool rowStart) {
  const Bar& b = bars_[bar];
  int best = 0;
  for (const Track& t : tracks_) {
    uint16_t id = Shown(t, bar);
    auto* m = BLK_As<MeasureHeader>(id);
    if (!m) continue;
    auto* prev = bar > 0 ? BLK_As<MeasureHeader>(Shown(t, bar - 1)) : nullptr;
    int w = 0;
    if (rowStart || (prev && prev->clef != m->clef)) w += 4 * u_.h;
    int previousKey = prev ? prev->key : 13;
    if (rowStart || !prev || prev->key != m->key)
      w += KeyWidth(m->key, previousKey, rowStart || !prev);
    if (b.timeChange) w += TimeWidth(b);
    best = std::max(best, w);
  }
  if (b.timeChange && best == 0) best = TimeWidth(b);
  return best + (rowStart ? u_.h : 0);
}

int Layout::DrawClef(int clef, int x, int ref, uint16_t track, uint32_t bar) {
  int id = 0, height = 0, top = ref;
  bool big = o_.bigFont && !u_.printing;
  switch (clef) {
    case 0: case 9: case 11:
      id = big ? 100 : 146, height = u_.v * 39 / 5, top = ref - u_.v * 19 / 10;
      break;
    case 1: case 12:
      id = big ? 102 : 148, height = u_.v * 7 / 2, top = ref;
      break;
    case 6:
      id = big ? 101 : 147, height = u_.v * 78 / 10, top = ref - u_.v * 24 / 10, x -= 1;
      break;
    case 7:
      id = big ? 103 : 149, height = 4 * u_.v, top = ref;
      break;
    default:
      return u_.h;
  }
  DisplayItem& it = Add(ItemKind::kBitmap, ItemClass::kClef, track, bar);
  it.code = static_cast<int16_t>(id);
  it.p[0] = x, it.p[1] = top, it.p[2] = 3 * u_.h, it.p[3] = height;
  return 4 * u_.h;
}

// Positions (pixels below the top line, before the bias) of the n-th flat and sharp.
int FlatDepth(int i, const ScoreUnits& u) {
  int y = 2 * u.v;
  for (int k = 0; k < i; ++k) {
    y -= 3 * u.v / 2;
    if (y < u.v / 4) y += 7 * u.v / 2;
  }
  return y;
}
int SharpDepth(int i, const ScoreUnits& u) {
  int y = 0;
  for (int k = 0; k < i; ++k) {
    y += 3 * u.v / 2;
    if (y >= 3 * u.v - u.v / 4) y -= 7 * u.v / 2;
  }
  return y;
}

int Layout::DrawKey(int key, int previousKey, int clef, int x0, int ref, bool rowStart,
                    uint16_t track, uint32_t bar) {
  int k = std::clamp(MajorKeyCode(key), 0, 26), p = std::clamp(MajorKeyCode(previousKey), 6, 20);
  int shift = (clef == 1 || clef == 7 || clef == 12) ? u_.v : 0;
  int x = x0 + 2 * u_.logicalH;
  bool any = false;
  // Cancel the previous key's signs that the new key does not keep.
  if (!rowStart && p != 13) {
    bool sameSide = (p > 13) == (k > 13) && k != 13;
    int pn = p > 13 ? p - 13 : 13 - p;
    int kn = std::min(7, k > 13 ? k - 13 : 13 - k);
    for (int i = sameSide ? kn : 0; i < pn; ++i) {
      int depth = p > 13 ? FlatDepth(i, u_) : SharpDepth(i, u_);
      Glyph(ItemClass::kKey, kGlyphNatural, x, ref + depth + shift - u_.b, track, bar);
      x += u_.h * 9 / 10;
      any = true;
    }
  }
  if (k >= 14) {
    int doubles = k >= 21 ? k - 20 : 0;
    int signs = k - 13 - doubles;
    for (int i = 0; i < signs + doubles && i < 7; ++i) {
      bool dbl = i < doubles;
      Glyph(ItemClass::kKey, dbl ? kGlyphDoubleFlat : kGlyphFlat, x,
            ref + FlatDepth(i, u_) + shift - u_.b, track, bar);
      x += dbl ? u_.h * 11 / 10 : u_.h * 9 / 10;
      any = true;
    }
  } else if (k <= 12) {
    int doubles = k < 6 ? 6 - k : 0;
    int signs = 13 - k - doubles;
    for (int i = 0; i < signs + doubles && i < 7; ++i) {
      bool dbl = i < doubles;
      Glyph(ItemClass::kKey, dbl ? kGlyphDoubleSharp : kGlyphSharp, x,
            ref + SharpDepth(i, u_) + shift - u_.b, track, bar);
      x += dbl ? u_.h * 11 / 10 : u_.h * 9 / 10;
      any = true;
    }
  }
  return any ? x - x0 + u_.h : 0;
}

int Layout::DrawTime(const Bar& b, int x0, int ref, uint16_t track, uint32_t bar) {
  int x = x0 + 2 * u_.logicalH;
  int raise = u_.printing ? u_.v / 6 : 0;
  auto number = [&](int n, int other, int line) {
    int nx = x;
    if (n < 10 && other >= 10) nx += u_.logicalH / 2;
    int top = ref + line * u_.v - u_.b - raise;
    if (n >= 10) {
      Glyph(ItemClass::kTime, kGlyphDigitZero + (n / 10) % 10, nx, top, track, bar);
      nx += u_.h;
    }
    Glyph(ItemClass::kTime, kGlyphDigitZero + n % 10, nx, top, track, bar);
  };
  number(b.num, b.den, 1);
  number(b.den, b.num, 3);
  return TimeWidth(b);
}

int Layout::DrawChanges(const Track& t, uint32_t bar, int x, int ref, bool rowStart, int staff) {
  uint16_t id = Shown(t, bar);
  auto* m = BLK_As<MeasureHeader>(id);
  const Bar& b = bars_[bar];
  int x0 = x;
  uint16_t track = static_cast<uint16_t>(t.index);
  if (m) {
    auto* prev = bar > 0 ? BLK_As<MeasureHeader>(Shown(t, bar - 1)) : nullptr;
    int clef = m->clef, key = m->key;
    VoiceStaff vs;
    vs.staff = staff == 2 ? 2 : 1;
    vs.grand = staff != 0;
    clef = StaffClef(clef, vs);
    int prevClef = prev ? StaffClef(prev->clef, vs) : clef;
    if (rowStart || (prev && prevClef != clef)) x += DrawClef(clef, x, ref, track, bar);
    int previousKey = prev ? prev->key : 13;
    // A key is shown at each row's start and where it changes (on paper too: every system
    // begins with it, and repeating it in every bar would read as a change).
    if (rowStart || !prev || prev->key != key)
      x += DrawKey(key, previousKey, clef, x, ref, rowStart || !prev, track, bar);
  }
  if (b.timeChange) x += DrawTime(b, x, ref, track, bar);
  return x - x0;
}

// Horizontal places of the measure's notes, rests, lyrics and wave starts.
void Layout::PlaceMeasure(uint16_t id, const BarPlace& place, const Bar& b) {
  CollectEvents(id, &events_);
  int inset = 4 * u_.logicalH;
  int width = place.right - place.contentLeft;
  int resolution = HeaderA().rulerResolution ? HeaderA().rulerResolution : 16;
  int division = std::max(1, b.den * kTicksPerBeat / resolution);
  auto at = [&](int tick) {
    tick = std::clamp(tick, 0, b.ticks);
    return inset + static_cast<int>(static_cast<int64_t>(tick) * (width - inset) / b.ticks);
  };
  int16_t head = 0, firstHead = 0;
  bool anyHead = false;
  for (const EventRef& r : events_) {
    uint8_t* e = BLK_Ptr(id) + r.off;
    if (IsNote(id, r)) {
      auto* n = reinterpret_cast<NoteEvent*>(e);
      int start = static_cast<int16_t>(n->notatedStart);
      if (start < 0) start = 0;
      if (!Hidden(e) && start > b.ticks - division) start = std::max(0, b.ticks - division);
      int x = at(start) * 10 / u_.h;
      Wr16(e + kFldHorizontal, x);
      if (!NoteHasAttr(n, kAttrTiedIn) && !anyHead) firstHead = static_cast<int16_t>(x), anyHead = true;
    } else if (IsRest(id, r)) {
      auto* rest = reinterpret_cast<RestEvent*>(e);
      int start = static_cast<int16_t>(rest->duration10);
      Wr16(e + kFldHorizontal, at(std::max(start, 0)) * 10 / u_.h);
    }
  }
  // A lyric syllable stands under the note head stored before it (the first head for one
  // stored before any); a wave start at the note or rest written at or before its tick.
  head = firstHead;
  for (const EventRef& r : events_) {
    uint8_t* e = BLK_Ptr(id) + r.off;
    if (IsNote(id, r) && !NoteHasAttr(reinterpret_cast<NoteEvent*>(e), kAttrTiedIn)) {
      head = Rd16(e + kFldHorizontal);
    } else if (r.type == kEvText && e[0] >= sizeof(TextEvent) && anyHead) {
      Wr16(e + kFldHorizontal, head);
    } else if (r.type == kEvWave && e[0] >= sizeof(WaveEvent)) {
      int tick = reinterpret_cast<EventHead*>(e)->time;
      int bestAt = -1, firstAt = 1 << 20;
      int16_t x = 0, first = 0;
      for (const EventRef& q : events_) {
        const uint8_t* w = BLK_Ptr(id) + q.off;
        int written = IsNote(id, q) ? static_cast<int16_t>(reinterpret_cast<const NoteEvent*>(w)->notatedStart)
                      : IsRest(id, q) ? static_cast<int16_t>(reinterpret_cast<const RestEvent*>(w)->duration10)
                                      : -1;
        if (written < 0) continue;
        if (written <= tick && written > bestAt) bestAt = written, x = Rd16(w + kFldHorizontal);
        if (written < firstAt) firstAt = written, first = Rd16(w + kFldHorizontal);
      }
      Wr16(e + kFldHorizontal, bestAt >= 0 ? x : firstAt < (1 << 20) ? first : at(0) * 10 / u_.h);
    }
  }
  BeamPass(id);
}

void Layout::PlanStems(uint16_t id, const BarPlace& place, int ref) {
  stems_.clear();
  struct Head {
    uint16_t off;
    int start, x, y, end;
    bool up;
    int slot;
  };
  std::vector<Head> heads;
  for (const EventRef& r : events_) {
    const uint8_t* e = BLK_Ptr(id) + r.off;
    if (!IsNote(id, r) || Hidden(e) || (e[kFldFlags] & kNfGrace)) continue;
    int stem = static_cast<int8_t>(e[kFldStem]);
    if (stem == 0) continue;
    int y = RefOf(e, ref) - Rd16(e + kFldVertical) * u_.v / 10;
    heads.push_back({r.off, static_cast<int16_t>(reinterpret_cast<const NoteEvent*>(e)->notatedStart),
                     place.contentLeft + Rd16(e + kFldHorizontal) * u_.h / 10, y,
                     y - stem * u_.v / 10, stem > 0, SlotOf(e)});
  }
  for (size_t i = 0; i < heads.size(); ++i) {
    if (stems_.count(heads[i].off)) continue;
    const Head& lead = heads[i];
    int left = lead.x, right = lead.x, low = lead.y, high = lead.y, end = lead.end;
    std::vector<uint16_t> members;
    for (size_t j = i; j < heads.size(); ++j) {
      const Head& h = heads[j];
      if (h.start != lead.start || h.up != lead.up || h.slot != lead.slot || stems_.count(h.off))
        continue;
      members.push_back(h.off);
      left = std::min(left, h.x), right = std::max(right, h.x);
      low = std::max(low, h.y), high = std::min(high, h.y);
      end = lead.up ? std::min(end, h.end) : std::max(end, h.end);
    }
    // A stem reaches at least past the head nearest its end.
    end = lead.up ? std::min(end, high - u_.v) : std::max(end, low + u_.v);
    ChordStem c{false, lead.up ? left + u_.h / 2 : right - u_.h / 2, lead.up ? low : high, end};
    for (uint16_t off : members) {
      stems_[off] = c;
      c.lead = false;
    }
    stems_[lead.off].lead = true;
  }
}

void Layout::DrawNote(uint16_t id, uint16_t off, const BarPlace& place, int ref, uint16_t track) {
  const uint8_t* e = BLK_Ptr(id) + off;
  auto* n = reinterpret_cast<const NoteEvent*>(e);
  uint32_t bar = place.bar;
  ref = RefOf(e, ref);
  BeamState& bs = beams_[SlotOf(e)];
  int pos = Rd16(e + kFldHorizontal), v = Rd16(e + kFldVertical);
  int x = place.contentLeft + pos * u_.h / 10;
  int y = ref - v * u_.v / 10;
  uint8_t flags = e[kFldFlags];
  // A grace note is drawn cue-sized: head, ledger lines, accidental, stem, flag and slash.
  bool grace = flags & kNfGrace;
  if (grace) x -= 2 * u_.h;  // before its note
  const int ledgerReach = grace ? Cue(u_.h) : u_.h;
  // Ledger lines.
  if ((e[1] & 0x06) != 0x06) {
    if (v <= -50) {
      int count = (-v - 50) / 10 + 1;
      for (int i = 0; i < count; ++i) {
        int ly = ref + 5 * u_.v + i * u_.l;
        Line(ItemClass::kLedger, x - ledgerReach, ly, x + ledgerReach, ly, track, bar, off);
      }
    } else if (v >= 10) {
      int count = (v - 10) / 10 + 1;
      for (int i = 0; i < count; ++i) {
        int ly = ref - u_.v - i * u_.l;
        Line(ItemClass::kLedger, x - ledgerReach, ly, x + ledgerReach, ly, track, bar, off);
      }
    }
  }
  const int head = (flags & 1) ? kGlyphHollowHead : kGlyphFilledHead;
  if (grace)
    CueGlyph(ItemClass::kNotehead, head, x - Cue(u_.h) / 2, y, track, bar, off);
  else
    Glyph(ItemClass::kNotehead, head, x - u_.h / 2, y - u_.b, track, bar, off);
  // Dots.
  uint16_t dw = n->attrBits;
  if (dw & (kDwDot | kDwDoubleDot)) {
    bool onLine = ((v % 10) + 10) % 10 == 0;
    int dy = onLine ? 3 * u_.v / 4 : u_.v / 4;
    int dx = (dw & kDwDotKind) ? u_.h / 2 : 3 * u_.h / 2;
    Glyph(ItemClass::kDot, kGlyphDot, x + dx, y - dy - u_.b, track, bar, off);
    if (dw & kDwDoubleDot)
      Glyph(ItemClass::kDot, kGlyphDot, x + dx + u_.h * 7 / 10, y - dy - u_.b, track, bar, off);
  }
  // Accidental: the engine's, unless the staff's other voice decides it (PlanAccidentals).
  int acc = (n->notation >> 8) & 15;
  auto planned = accidentals_.find(off);
  if (planned != accidentals_.end()) acc = planned->second;
  if (acc <= 4) {
    static const char glyphs[5] = {kGlyphDoubleFlat, kGlyphFlat, kGlyphNatural, kGlyphSharp,
                                   kGlyphDoubleSharp};
    int shift = static_cast<int8_t>(e[kFldAccidentalShift]) * u_.h / 10;
    if (grace) {
      CueGlyph(ItemClass::kAccidental, glyphs[acc], x - Cue(3 * u_.h / 2 - shift) - (acc == 0),
               y, track, bar, off);
    } else {
      int ax = x - 3 * u_.h / 2 + shift;
      if (acc == 0) ax -= 2;
      Glyph(ItemClass::kAccidental, glyphs[acc], ax, y - u_.b, track, bar, off);
    }
  }
  if (grace) {
    // Its own stem up, one flag and the slash through both.
    int sx = x + Cue(u_.h) / 2, top = y - Cue(3 * u_.v);
    Line(ItemClass::kStem, sx, y, sx, top, track, bar, off);
    CueGlyph(ItemClass::kFlag, kGlyphFlagUp, sx, top, track, bar, off);
    Line(ItemClass::kFlag, sx - Cue(u_.h / 2), top + Cue(2 * u_.v), sx + Cue(u_.h),
         top + Cue(u_.v), track, bar, off);
    return;
  }
  // Stem, flags, beams: once per chord, from its lead head.
  int stem = static_cast<int8_t>(e[kFldStem]);
  auto plan = stems_.find(off);
  if (stem != 0 && plan != stems_.end() && plan->second.lead) {
    const ChordStem& c = plan->second;
    int sx = c.x, sy = c.end;
    Line(ItemClass::kStem, sx, c.far, sx, sy, track, bar, off, u_.printing ? 2 : 1);
    int left = dw & 15, right = (dw >> 4) & 15;
    bool up = stem > 0;
    int toward = up ? u_.v : -u_.v;  // from the stem end toward the head
    if (dw & kDwOwnFlags) {
      for (int i = 0; i < left && i < 8; ++i)
        Glyph(ItemClass::kFlag, up ? kGlyphFlagUp : kGlyphFlagDown, sx, sy + i * toward - u_.b,
              track, bar, off);
      bs.open = false;
    } else if (left || right) {
      int full = bs.open ? std::min(left, bs.right) : 0;
      auto band = [&](int x1, int y1, int x2, int y2, int level) {
        int hi = u_.printing ? 8 : 2, lo = -1, d = level * toward;
        DisplayItem& it = Add(ItemKind::kPolygon, ItemClass::kBeam, track, bar, off);
        it.p[0] = x1, it.p[1] = y1 + d + lo;
        it.p[2] = x2, it.p[3] = y2 + d + lo;
        it.p[4] = x2, it.p[5] = y2 + d + hi;
        it.p[6] = x1, it.p[7] = y1 + d + hi;
      };
      // Where the along-beam line stands a unit from a stem end (the beam's slope).
      auto along = [&](int fromX, int fromY, int toX) {
        return sx == bs.x ? fromY : fromY + (sy - bs.y) * (toX - fromX) / (sx - bs.x);
      };
      for (int i = 0; i < full && i < 8; ++i) band(bs.x, bs.y, sx, sy, i);
      if (bs.open) {
        // A short beam of the previous note for the levels it holds alone (a sixteenth
        // beside an eighth): toward its group's earlier notes, or this one when it began it.
        for (int i = std::max(full, bs.leftJoined); i < bs.right && i < 8; ++i) {
          if (bs.leftJoined > 0) {
            int x1 = bs.x - u_.h;
            band(x1, along(bs.x, bs.y, x1), bs.x, bs.y, i);
          } else {
            int x2 = bs.x + u_.h;
            band(bs.x, bs.y, x2, along(bs.x, bs.y, x2), i);
          }
        }
        // And of this note for the levels it can join on neither side: back toward it.
        for (int i = std::max(full, right); i < left && i < 8; ++i) {
          int x1 = sx - u_.h;
          band(x1, along(sx, sy, x1), sx, sy, i);
        }
      }
      if (right) {
        bs.open = true, bs.x = sx, bs.y = sy, bs.right = right, bs.leftJoined = full;
      } else {
        bs.open = false;
      }
    }
  }
  // Ties: to the next note of the same pitch that is tied in, or from the last one.
  bool below = stem > 0;
  if (NoteHasAttr(n, kAttrTiedIn)) {
    auto it = ties_.find(n->pitch);
    if (it != ties_.end()) {
      Tie(it->second.x, x - u_.h * 6 / 10, it->second.y, it->second.below, track, it->second.bar,
          it->second.ev);
      ties_.erase(it);
    } else if (place.bar == rowFirstBar_) {
      // Tied from the bar before the row: the tie comes in from the row's start.
      Tie(place.contentLeft, x - u_.h * 6 / 10, y + (below ? u_.v * 6 / 10 : -u_.v * 6 / 10),
          below, track, bar, off);
    }
  }
  if (NoteHasAttr(n, kAttrTiesOut)) {
    int ty = y + (below ? u_.v * 6 / 10 : -u_.v * 6 / 10);
    ties_[n->pitch] = Pending{x + u_.h * 6 / 10, ty, below, bar, off};
  }
}

void Layout::DrawRest(uint16_t id, uint16_t off, const BarPlace& place, int ref, uint16_t track) {
  uint8_t* e = BLK_Ptr(id) + off;
  ref = RefOf(e, ref);
  int pos = Rd16(e + kFldHorizontal), v = Rd16(e + kFldVertical);
  uint8_t symbol = e[kFldRestSymbol];
  int kind = (symbol >> 6) & 3, flags = symbol & 7;
  // The symbol code of four flags also stands for every length without a code of its own: a
  // dotted length is drawn as its plain rest and a dot (a true 64th rest keeps four strokes).
  bool dotted = false;
  if (kind == 2 && flags == 4) {
    int den = std::max(1, b_.den);
    int q = static_cast<int16_t>(reinterpret_cast<RestEvent*>(e)->duration12) * 4 / den;
    static const uint8_t plain[7] = {0x00, 0x40, 0x80, 0x81, 0x82, 0x83, 0x84};
    for (int i = 0, v = 384; i < 7; ++i, v /= 2) {
      if (q == v * 3 / 2 && v >= 6) {
        kind = plain[i] >> 6, flags = plain[i] & 7, dotted = true;
        break;
      }
    }
  }
  int x = place.contentLeft + (pos - 5) * u_.h / 10;
  int top = ref - v * u_.v / 10 - u_.b;
  uint32_t bar = place.bar;
  switch (kind) {
    case 0:
      Glyph(ItemClass::kRest, kGlyphWholeRest, x, top, track, bar, off);
      break;
    case 1:
      Glyph(ItemClass::kRest, kGlyphHalfRest, x, top, track, bar, off);
      break;
    case 3: {
      // The whole-measure rest stands in the middle of the bar, whatever was stored.
      int w = GlyphWidth(kGlyphWholeRest, u_);
      int cx = (place.contentLeft + place.right) / 2 - w / 2;
      Glyph(ItemClass::kRest, kGlyphWholeRest, cx, top, track, bar, off);
      Wr16(e + kFldHorizontal, (cx - place.contentLeft) * 100 / std::max(1, u_.logicalH));
      break;
    }
    default:
      if (flags == 0) {
        Glyph(ItemClass::kRest, kGlyphQuarterRest, x, top - (u_.printing ? 2 * u_.v / 3 : 0),
              track, bar, off);
      } else if (flags == 1) {
        Glyph(ItemClass::kRest, kGlyphEighthRest, x, top + (u_.printing ? 2 * u_.v / 3 : u_.v / 2),
              track, bar, off);
      } else if (flags == 2) {
        Glyph(ItemClass::kRest, kGlyphSixteenthRest, x,
              top + (u_.printing ? u_.v / 6 : 2 * u_.v / 3), track, bar, off);
      } else {
        // One stroke per flag, each further left and lower; the whole drawn as one rest.
        int y0 = top - (u_.printing ? 5 * u_.v / 6 : u_.v / 3);
        DisplayItem& first = Add(ItemKind::kGlyph, ItemClass::kRest, track, bar, off);
        first.code = kGlyphRestStroke;
        first.p[0] = x, first.p[1] = y0;
        first.p[2] = flags;                 // strokes
        first.p[3] = -u_.h / 5, first.p[4] = u_.v;  // step of each further stroke
      }
      break;
  }
  if (dotted) {
    int y = ref - v * u_.v / 10;
    int dy = ((v % 10) + 10) % 10 == 0 ? 3 * u_.v / 4 : u_.v / 4;
    Glyph(ItemClass::kDot, kGlyphDot, x + 3 * u_.h / 2, y - dy - u_.b, track, bar, off);
  }
}

// Tuplet numbers: a group is the run of notes and rests with the same tuplet mark from the
// one whose place in its group is 0. It shows its number over the stems (under them when
// most point down), with a bracket unless the group is beamed throughout.
void Layout::DrawTuplets(uint16_t id, const BarPlace& place, int ref, uint16_t track) {
  CollectEvents(id, &events_);
  struct Item {
    int x, top, bottom;
    bool rest, beamed, up;
  };
  std::vector<Item> group;
  int mark = 0, lastPlace = -1, lastStart = -1;
  auto flush = [&]() {
    if (!group.empty() && mark) {
      int x1 = group.front().x - u_.h / 2, x2 = group.back().x + u_.h / 2;
      int ups = 0;
      bool bracket = false;
      int top = 1 << 30, bottom = -(1 << 30);
      for (const Item& g : group) {
        ups += g.up;
        bracket |= g.rest || !g.beamed;
        top = std::min(top, g.top), bottom = std::max(bottom, g.bottom);
      }
      bool above = ups * 2 >= static_cast<int>(group.size());
      int size = u_.v * 3 / 2;
      int y = above ? std::min(top, ref) - u_.v / 2 : std::max(bottom, ref + 4 * u_.v) + size;
      Text(ItemClass::kTuplet, std::to_string(mark), (x1 + x2) / 2, y, size,
           kTextCentred | kTextItalic, track, place.bar);
      if (bracket) {
        int ly = y - size / 3, hook = above ? u_.v / 2 : -u_.v / 2;
        int gap = u_.h * 6 / 10;
        int mx = (x1 + x2) / 2;
        Line(ItemClass::kTuplet, x1, ly + hook, x1, ly, track, place.bar);
        Line(ItemClass::kTuplet, x1, ly, mx - gap, ly, track, place.bar);
        Line(ItemClass::kTuplet, mx + gap, ly, x2, ly, track, place.bar);
        Line(ItemClass::kTuplet, x2, ly, x2, ly + hook, track, place.bar);
      }
    }
    group.clear();
    mark = 0;
    lastPlace = -1;
  };
  for (const EventRef& r : events_) {
    const uint8_t* e = BLK_Ptr(id) + r.off;
    int t = 0, at = 0, start = 0;
    Item it{};
    if (IsNote(id, r)) {
      auto* n = reinterpret_cast<const NoteEvent*>(e);
      if (Hidden(e)) continue;
      start = static_cast<int16_t>(n->notatedStart);
      if (start == lastStart) continue;  // another head of the same chord
      t = (n->notation >> 4) & 15, at = (n->notation >> 12) & 15;
      int v = Rd16(e + kFldVertical), stem = static_cast<int8_t>(e[kFldStem]);
      int y = RefOf(e, ref) - v * u_.v / 10, sy = y - stem * u_.v / 10;
      it.x = place.contentLeft + Rd16(e + kFldHorizontal) * u_.h / 10;
      it.top = std::min(y, sy) - u_.v / 2, it.bottom = std::max(y, sy) + u_.v / 2;
      it.up = stem >= 0;
      it.beamed = !(n->attrBits & kDwOwnFlags) && (n->attrBits & 0xFF) != 0;
    } else if (IsRest(id, r)) {
      start = static_cast<int16_t>(reinterpret_cast<const RestEvent*>(e)->duration10);
      t = e[kFldRestNibbles] & 15, at = e[kFldRestNibbles] >> 4;
      int v = Rd16(e + kFldVertical), y = RefOf(e, ref) - v * u_.v / 10;
      it.x = place.contentLeft + Rd16(e + kFldHorizontal) * u_.h / 10;
      it.top = y - u_.v, it.bottom = y + u_.v;
      it.rest = true, it.up = true;
    } else {
      continue;
    }
    lastStart = start;
    if (t != 2 && t != 3) {
      flush();
      continue;
    }
    if (t != mark || at == 0 || at <= lastPlace) flush();
    mark = t;
    lastPlace = at;
    group.push_back(it);
  }
  flush();
}

// Accidentals across the voices of a staff. The engine writes each voice on its own, so a
// sharp written in one voice is unknown to the other. Read in written order on each staff of
// the measure, an accidental holds for its line or space to the bar's end whichever voice
// wrote it: a later note with the same alteration shows none, one that differs shows its
// own (a natural cancels it). Only staves that hold notes of both voices are read again;
// grace notes and tied-on pieces keep what is stored (they set nothing for later notes).
void Layout::PlanAccidentals(uint16_t id) {
  accidentals_.clear();
  auto* m = BLK_As<MeasureHeader>(id);
  if (!m) return;
  struct Head {
    int start, slot;
    uint16_t off;
    int line, alter, stored, clef;
  };
  std::vector<Head> heads;
  bool voices[2][2] = {{false, false}, {false, false}};
  for (const EventRef& r : events_) {
    const uint8_t* e = BLK_Ptr(id) + r.off;
    if (!IsNote(id, r) || Hidden(e) || (e[kFldFlags] & kNfGrace)) continue;
    auto* n = reinterpret_cast<const NoteEvent*>(e);
    VoiceStaff vs = EventVoiceStaff(e);
    int staff = grand_ ? vs.staff : 1;
    voices[staff - 1][vs.voice - 1] = true;
    if (NoteHasAttr(n, kAttrTiedIn)) continue;
    int v = Rd16(e + kFldVertical);
    if (v % 5 != 0) continue;
    VoiceStaff read;
    read.staff = staff;
    read.grand = grand_;
    int clef = StaffClef(m->clef, read);
    // Clefs whose steps the note entry reads; another clef keeps the engine's accidentals.
    if (clef != 0 && clef != 9 && clef != 1 && clef != 6 && clef != 7) continue;
    int alter = n->pitch - PitchAtStep(-v / 5, clef, 13);
    if (alter < -2 || alter > 2) continue;
    heads.push_back({static_cast<int16_t>(n->notatedStart), (staff - 1) * 2 + (vs.voice - 1),
                     r.off, v, alter, (n->notation >> 8) & 15, clef});
  }
  std::stable_sort(heads.begin(), heads.end(), [](const Head& a, const Head& b) {
    return a.start != b.start ? a.start < b.start : a.slot < b.slot;
  });
  std::map<int, int> inForce[2];  // per staff: line -> alteration
  for (const Head& h : heads) {
    int staff = h.slot / 2;
    if (!voices[staff][0] || !voices[staff][1]) continue;
    auto it = inForce[staff].find(h.line);
    // Before any accidental on the line: the key signature's alteration of it.
    int current = it != inForce[staff].end()
                      ? it->second
                      : PitchAtStep(-h.line / 5, h.clef, m->key) - PitchAtStep(-h.line / 5, h.clef, 13);
    int want = h.alter != current ? h.alter + 2 : 15;
    if (h.alter != current) inForce[staff][h.line] = h.alter;
    if (want != h.stored) accidentals_[h.off] = want;
  }
}

void Layout::DrawMeasure(const Track& t, uint16_t id, const BarPlace& place, const Bar& b, int ref,
                         bool rowStart) {
  (void)rowStart;
  measure_ = id;
  b_ = b;
  PlaceMeasure(id, place, b);
  CollectEvents(id, &events_);
  std::vector<EventRef> events = events_;
  uint16_t track = static_cast<uint16_t>(t.index);
  for (BeamState& b : beams_) b = BeamState{};
  PlanStems(id, place, ref);
  PlanAccidentals(id);
  for (const EventRef& r : events) {
    const uint8_t* e = BLK_Ptr(id) + r.off;
    if (IsNote(id, r)) {
      if (!Hidden(e)) DrawNote(id, r.off, place, ref, track);
    } else if (IsRest(id, r)) {
      DrawRest(id, r.off, place, ref, track);
    } else if (r.type == kEvText && e[0] >= sizeof(TextEvent)) {
      auto* te = reinterpret_cast<const TextEvent*>(e);
      const uint8_t* s = BLK_Ptr(te->textBlock);
      uint16_t size = BLK_Size(te->textBlock);
      if (te->kind != 1 || !s || !size) continue;
      std::string text(reinterpret_cast<const char*>(s), strnlen(reinterpret_cast<const char*>(s), size));
      int x = place.contentLeft + Rd16(e + kFldHorizontal) * u_.h / 10;
      int y = ref - Rd16(e + kFldVertical) * u_.v / 10 + u_.v;
      Text(ItemClass::kLyric, text, x, y, u_.v * 16 / 10, kTextCentred, track, place.bar, r.off);
    } else if (r.type == kEvWave && e[0] >= sizeof(WaveEvent)) {
      auto* we = reinterpret_cast<const WaveEvent*>(e);
      const uint8_t* s = BLK_Ptr(we->nameBlock);
      uint16_t size = BLK_Size(we->nameBlock);
      std::string name = s && size ? std::string(reinterpret_cast<const char*>(s),
                                                 strnlen(reinterpret_cast<const char*>(s), size))
                                   : std::string();
      size_t slash = name.find_last_of("\\/:");
      if (slash != std::string::npos) name = name.substr(slash + 1);
      int x = place.contentLeft + Rd16(e + kFldHorizontal) * u_.h / 10;
      Line(ItemClass::kText, x, ref - 3 * u_.v, x, ref + 4 * u_.v, track, place.bar, r.off);
      Text(ItemClass::kText, name.empty() ? "wave" : name, x + 2, ref - 2 * u_.v, u_.v * 14 / 10, 0,
           track, place.bar, r.off);
    }
  }
  DrawTuplets(id, place, ref, track);
}

// Vertical extent of an item, and moving it down.
void Extent(const DisplayItem& it, const ScoreUnits& u, int* lo, int* hi) {
  int a = it.p[1], b = it.p[1];
  switch (it.kind) {
    case ItemKind::kGlyph: b = a + 2 * u.v + (it.p[2] > 1 ? (it.p[2] - 1) * it.p[4] : 0); break;
    case ItemKind::kBitmap: b = a + it.p[3]; break;
    case ItemKind::kLine: b = it.p[3]; break;
    case ItemKind::kPolygon:
      for (int k = 3; k < 8; k += 2) a = std::min(a, it.p[k]), b = std::max(b, it.p[k]);
      break;
    case ItemKind::kArc: b = a + it.p[3]; break;
    case ItemKind::kText: a = it.p[1] - it.code, b = it.p[1] + it.code / 4; break;
  }
  *lo = std::min(*lo, std::min(a, b));
  *hi = std::max(*hi, std::max(a, b));
}

void MoveDown(DisplayItem* it, int d) {
  it->p[1] += d;
  if (it->kind == ItemKind::kLine) it->p[3] += d;
  if (it->kind == ItemKind::kPolygon) it->p[3] += d, it->p[5] += d, it->p[7] += d;
}

// The brace that joins the two staves of a grand staff, left of the system's line: two
// curved halves meeting in a point at the middle, drawn as thin bands thickest in the middle
// of each half.
void Layout::DrawBrace(int x, int top, int bottom, uint16_t track, uint32_t bar) {
  const int steps = 12;
  int mid = (top + bottom) / 2, depth = std::max(2, u_.h);
  auto curve = [&](int y0, int y1, int k) {
    // Along one half: the brace bows left, out by depth at its middle, in at both ends.
    double t = static_cast<double>(k) / steps;
    double bow = 4 * t * (1 - t);
    return std::pair<int, int>(x - static_cast<int>(depth * bow), y0 + static_cast<int>((y1 - y0) * t));
  };
  for (int half = 0; half < 2; ++half) {
    int y0 = half == 0 ? top : mid, y1 = half == 0 ? mid : bottom;
    for (int k = 0; k < steps; ++k) {
      auto a = curve(y0, y1, k), b = curve(y0, y1, k + 1);
      double t = (k + 0.5) / steps;
      int w = 1 + static_cast<int>(std::max(2, u_.h * 2 / 3) * 4 * t * (1 - t));
      DisplayItem& it = Add(ItemKind::kPolygon, ItemClass::kBrace, track, bar);
      it.p[0] = a.first, it.p[1] = a.second;
      it.p[2] = b.first, it.p[3] = b.second;
      it.p[4] = b.first - w, it.p[5] = b.second;
      it.p[6] = a.first - w, it.p[7] = a.second;
    }
  }
}

// Draws one row. Score view stacks the staves at a fixed distance (the window scrolls by
// tracks); page view packs each staff as close under the one above as its notes allow.
// Returns the bottom of the row.
int Layout::DrawRow(int row, const std::vector<BarPlace>& places, int top) {
  if (places.empty()) return top;
  int left = places.front().left, right = places.back().right;
  rowFirstBar_ = places.front().bar;
  int cursor = top;
  size_t rowFirstStave = out_->staves.size();
  int areas = 0;  // staff areas above this track in score view
  for (size_t ti = 0; ti < tracks_.size(); ++ti) {
    const Track& t = tracks_[ti];
    uint16_t track = static_cast<uint16_t>(t.index);
    int ref = o_.pageView ? cursor + StaffTopInset(u_)
                          : top + areas * StaffAreaHeight(u_) + StaffTopInset(u_);
    grand_ = t.grand;
    ref2_ = ref + StaffAreaHeight(u_);
    int bottomLine = (grand_ ? ref2_ : ref) + 4 * u_.v;
    size_t firstItem = out_->items.size();
    size_t firstStave = out_->staves.size();
    out_->staves.push_back({t.index, row, ref, 1});
    if (grand_) out_->staves.push_back({t.index, row, ref2_, 2});
    ties_.clear();
    // A row that does not begin the song shows its first bar's number over the top staff.
    if (ti == 0 && places.front().bar > 0)
      Text(ItemClass::kText, std::to_string(places.front().bar + 1), left, ref - 2 * u_.v,
           u_.v * 13 / 10, 0, track, places.front().bar);
    int end = right;
    bool stopped = false;
    for (size_t k = 0; k < places.size() && !stopped; ++k) {
      const BarPlace& p = places[k];
      if (p.bar >= t.measures.size()) {
        end = p.left;
        break;
      }
      auto* m = BLK_As<MeasureHeader>(t.measures[p.bar]);
      if (!m) {
        failed_ = 1;
        end = p.left;
        break;
      }
      if (m->kind != kKindMeasure && m->kind != kKindLoopMeasure) {
        end = p.left;
        break;
      }
      int changesX = p.left + (k == 0 ? u_.h : u_.h / 2);
      DrawChanges(t, p.bar, changesX, ref, k == 0, grand_ ? 1 : 0);
      if (grand_) DrawChanges(t, p.bar, changesX, ref2_, k == 0, 2);
      uint16_t id = Shown(t, p.bar);
      if (id) DrawMeasure(t, id, p, bars_[p.bar], ref, k == 0);
      bool last = p.bar + 1 >= bars_.size();
      // A grand staff's bar lines run through both staves.
      Line(ItemClass::kBarline, p.right, ref, p.right, bottomLine, track, p.bar);
      if (last) {
        Line(ItemClass::kBarline, p.right - 3, ref, p.right - 3, bottomLine, track, p.bar);
        Line(ItemClass::kBarline, p.right + 1, ref, p.right + 1, bottomLine, track, p.bar, 0, 2);
      }
    }
    // Ties still open at the row's end run on to its right edge.
    for (auto& kv : ties_)
      Tie(kv.second.x, std::max(kv.second.x + u_.h, end - u_.h / 2), kv.second.y, kv.second.below,
          track, kv.second.bar, kv.second.ev);
    ties_.clear();
    for (int i = 0; i < 5; ++i)
      Line(ItemClass::kStaff, left, ref + i * u_.v, end, ref + i * u_.v, track, places.front().bar);
    if (grand_) {
      for (int i = 0; i < 5; ++i)
        Line(ItemClass::kStaff, left, ref2_ + i * u_.v, end, ref2_ + i * u_.v, track,
             places.front().bar);
      DrawBrace(left - u_.h / 2, ref, bottomLine, track, places.front().bar);
    }
    Line(ItemClass::kBarline, left, ref, left, bottomLine, track, places.front().bar);
    if (o_.pageView) {
      int lo = ref, hi = bottomLine;
      for (size_t i = firstItem; i < out_->items.size(); ++i) Extent(out_->items[i], u_, &lo, &hi);
      int wanted = cursor + std::max(3 * u_.v, u_.v + (ref - lo));
      int d = wanted - ref;
      for (size_t i = firstItem; i < out_->items.size(); ++i) MoveDown(&out_->items[i], d);
      for (size_t i = firstStave; i < out_->staves.size(); ++i) out_->staves[i].top += d;
      cursor = std::max(bottomLine + d, hi + d) + 2 * u_.v;
    } else {
      areas += grand_ ? 2 : 1;
      cursor = top + areas * StaffAreaHeight(u_);
    }
  }
  grand_ = false;
  // The staves of a row are one system: a line joins them at its start.
  if (out_->staves.size() - rowFirstStave > 1) {
    int firstRef = out_->staves[rowFirstStave].top;
    int lastRef = out_->staves.back().top;
    Line(ItemClass::kBarline, left, firstRef, left, lastRef + 4 * u_.v,
         static_cast<uint16_t>(tracks_.front().index), places.front().bar, 0, 2);
  }
  return cursor;
}

int Layout::Run() {
  out_->Clear();
  if (Collect() != 0 && tracks_.empty()) return 1;
  if (tracks_.empty() || bars_.empty()) return failed_;
  uint32_t firstBar = o_.firstBar;
  lastBar_ = std::min<uint32_t>(o_.lastBar, static_cast<uint32_t>(bars_.size() - 1));
  int areas = 0;
  bool anyGrand = false;
  for (const Track& t : tracks_) areas += t.grand ? 2 : 1, anyGrand = anyGrand || t.grand;
  int rowHeight = areas * StaffAreaHeight(u_);
  // A grand staff's brace stands left of the systems: they begin that much further right.
  const int indent = anyGrand ? BraceRoom(u_) : 0;
  const int rowLeft = o_.left + indent, rowWidth = std::max(o_.width - indent, 0);
  int y = o_.top;
  int row = 0;
  uint32_t bar = firstBar;
  while (bar <= lastBar_) {
    std::vector<BarPlace> places;
    int x = rowLeft;
    std::vector<int> prefix, content;
    while (bar <= lastBar_) {
      int pre = ChangeWidth(bar, places.empty());
      int w = ContentWidth(bar);
      if (o_.pageView && o_.width > 0 && !places.empty() && x + pre + w > rowLeft + rowWidth) break;
      places.push_back({bar, row, x, x + pre + w, x + pre});
      prefix.push_back(pre), content.push_back(w);
      x += pre + w;
      ++bar;
      if (!o_.pageView && o_.width > 0 && x >= o_.left + o_.width) break;
    }
    // A full system is stretched to the page width, the last one when it is well filled; a
    // bar wider than the page alone is pressed into it.
    if (o_.pageView && o_.width > 0) {
      int used = x - rowLeft, extra = rowWidth - used;
      bool lastRow = bar > lastBar_;
      if (extra < 0) extra = std::max(extra, 8 * u_.h - content[0]);
      if ((extra > 0 && (!lastRow || used * 4 >= rowWidth * 3)) || extra < 0) {
        int total = 0;
        for (int w : content) total += w;
        int run = rowLeft, given = 0, acc = 0;
        for (size_t k = 0; k < places.size(); ++k) {
          acc += content[k];
          int share = static_cast<int>(static_cast<int64_t>(extra) * acc / std::max(total, 1)) - given;
          given += share;
          places[k].left = run;
          places[k].contentLeft = run + prefix[k];
          places[k].right = run + prefix[k] + content[k] + share;
          run = places[k].right;
        }
      }
    }
    for (const BarPlace& p : places) out_->bars.push_back(p);
    int bottom = DrawRow(row, places, y);
    out_->width = std::max(out_->width, places.back().right + u_.h);
    y = o_.pageView ? bottom + 2 * u_.v : y + rowHeight;
    ++row;
    if (!o_.pageView) break;
  }
  out_->rows = row;
  out_->height = y;
  out_->moreBars = bar <= lastBar_ || (bar < bars_.size() && o_.lastBar == 0xFFFFFFFFu);
  return failed_;
}

}  // namespace

int BuildScore(const ScoreLayoutOptions& options, DisplayList* out) {
  Layout layout(options, out);
  return layout.Run();
}

}  // namespace nv
