// The feed's walk over the song: bars from the ruler, measures from each track's chain.
#include "sequencer/feed_collect.h"

#include <cstring>
#include <vector>

#include "song/bar_line_ties.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_records.h"

namespace nv {

namespace {

constexpr int kMaxTracks = 4096;  // far above what the store can hold; bounds the voice walk
constexpr uint32_t kMaxChain = 65535;  // no chain holds more blocks than the store has ids
// Latest start of a bar whose end and note-offs a reply can still name.
constexpr uint32_t kLastBarStart = INT32_MAX - 16 * kTicksPerBeat * 2;

uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool HasAttr(const uint8_t* rec, int cb, uint8_t code) {
  int attrs = U16(rec + 26) >> 13;
  for (int i = 0; i < attrs && 28 + i < cb; ++i)
    if (rec[28 + i] == code) return true;
  return false;
}

// One bar of the ruler, or a bar continued past its end while a loop is being recorded.
struct Bar {
  uint16_t markId = 0;  // 0 for a continued bar
  int32_t start = 0;
  int numerator = 4;
  int den = 4;
  int32_t length() const { return numerator * kTicksPerBeat; }
};

// A note's sounding length in ticks: -1 lasts to the end of its bar, below -1 one tick.
int NoteLength(const uint8_t* rec, const Bar& bar) {
  int dur = static_cast<int16_t>(U16(rec + 14));
  if (dur == -1) return bar.length() - U16(rec + 4);
  return dur < -1 ? 1 : dur;
}

struct Track {
  uint16_t voiceId;
  uint16_t index;
  uint16_t measure;      // measure of the current bar, 0 once the track has run out
  uint32_t left;         // measures from the current one to the track's end
  uint16_t lastMeasure;  // the track's last measure (loops reuse it past the end)
  bool loops;            // endless loop
  uint8_t channel;       // 1..16, or 128 not set
  int8_t octave;
  uint8_t velocityScale;
};

class Ruler {
 public:
  // The ruler of the song's first voice.
  bool Open() {
    const VoiceBlock* v = BLK_As<VoiceBlock>(HeaderB().voice);
    if (!v) return false;
    const RulerHeader* r = BLK_As<RulerHeader>(v->rulerHeader);
    if (!r) return false;
    first_ = r->firstRulermark;
    limit_ = LongestTrack();
    return Read(first_, &bar_);
  }
  const Bar& bar() const { return bar_; }
  // End of the last bar the ruler reaches from the current one.
  int32_t SongEnd() const {
    Ruler last = *this;
    while (last.Next()) {
    }
    return last.bar_.start + last.bar_.length();
  }
  int index() const { return index_; }
  bool continued() const { return bar_.markId == 0; }
  // The next bar of the ruler; false at its end (then Continue may make one). The ruler is
  // walked no further than the longest track reaches, and its bars run forward in time: a
  // link back to an earlier bar ends it.
  bool Next() {
    const RulermarkHeader* m = BLK_As<RulermarkHeader>(bar_.markId);
    if (!m || m->next == first_ || static_cast<uint32_t>(index_ + 1) >= limit_) return false;
    Bar b;
    if (!Read(m->next, &b) || b.start <= bar_.start) return false;
    bar_ = b;
    ++index_;
    return true;
  }
  // A bar of the same meter behind the current one.
  void Continue() {
    bar_.start += bar_.length();
    bar_.markId = 0;
    ++index_;
  }

 private:
  // The most measures any track of the song holds, as far as its measure chain goes: the
  // bound of every ruler walk (the voice area's bar count is not trusted).
  static uint32_t LongestTrack() {
    uint32_t longest = 0;
    const uint16_t first = HeaderB().voice;
    uint16_t id = first;
    for (int i = 0; i < Voices().voiceCount && i < kMaxTracks && id; ++i) {
      const VoiceBlock* v = BLK_As<VoiceBlock>(id);
      if (!v) break;
      uint32_t count = v->measureCount < kMaxChain ? v->measureCount : kMaxChain;
      if (count > longest) longest = count;
      id = v->next;
      if (id == first) break;
    }
    return longest;
  }
  static bool Read(uint16_t id, Bar* b) {
    const RulermarkHeader* m = BLK_As<RulermarkHeader>(id);
    if (!m || m->kind != kKindRulermark || m->startTick > kLastBarStart) return false;
    b->markId = id;
    b->start = static_cast<int32_t>(m->startTick);
    b->numerator = m->numerator >= 1 && m->numerator <= 16 ? m->numerator : 4;
    b->den = RulermarkDenominator(m);
    return true;
  }
  uint16_t first_ = 0;
  uint32_t limit_ = 0;
  int index_ = 0;
  Bar bar_;
};

class Walk {
 public:
  Walk(const FeedWalkSettings& s, FeedEntry* a, int cap) : s_(s), a_(a), cap_(cap) {}

  FeedWalkResult Run(FileBars* fileBars);

 private:
  bool Add(const FeedEntry& e) {
    uint32_t bound = PackedSizeBound(e, s_.packBase, s_.fileForm, s_.fileCarry);
    if (n_ >= cap_ || bytes_ + bound > s_.sizeLimit) return full_ = true, false;
    a_[n_++] = e;
    bytes_ += bound;
    return true;
  }
  static FeedEntry Entry(int32_t time, uint16_t track, uint8_t status, uint8_t count, uint8_t d1,
                         uint8_t d2, uint32_t value) {
    FeedEntry e{};
    e.time = time, e.track = track, e.status = status, e.count = count;
    e.data1 = d1, e.data2 = d2, e.value = value;
    return e;
  }
  bool OpenTracks(int bar);
  bool AddMap(const Bar& bar, bool firstBar, uint16_t track);
  bool AddTempo(int32_t time, int tempo, int den, uint16_t track);
  bool AddMeasure(const Track& t, const Bar& bar, bool strikeContinuations);
  bool AddNote(const Track& t, const uint8_t* rec, int cb, int32_t time, const Bar& bar,
               uint16_t measureId, int ordinal, bool struck, BarLineTies::Held held, int restrike);
  uint16_t FollowingMeasure(const Track& t) const;
  uint16_t PrecedingMeasure(const Track& t) const;
  void Advance(Track& t);
  bool TempoOnly() const {
    for (int i = 0; i < n_; ++i)
      if (!IsMapEntry(a_[i])) return false;
    return true;
  }

  const FeedWalkSettings& s_;
  FeedEntry* a_;
  int cap_;
  int n_ = 0;
  uint32_t bytes_ = 0;
  bool full_ = false;
  bool heldAtLimit_ = false;
  std::vector<Track>& tracks_ = TrackTable();
  BarLineTies& into_ = Ties(0);   // the bar line in front of the current measure
  BarLineTies& outOf_ = Ties(1);  // the bar line behind it
  int trackCount_ = 0;
  bool anyLoop_ = false;

  // Kept from request to request, so that a request allocates nothing once it has run.
  static BarLineTies& Ties(int which) {
    static thread_local BarLineTies ties[2];
    return ties[which];
  }
  static std::vector<Track>& TrackTable() {
    static thread_local std::vector<Track> table;
    table.clear();
    return table;
  }
};

bool Walk::OpenTracks(int bar) {
  if (s_.trackSelection == kTempoTrack) return true;
  uint16_t first = HeaderB().voice;
  int voices = Voices().voiceCount;
  uint16_t id = first;
  for (int i = 0; i < voices && i < kMaxTracks && id; ++i) {
    const VoiceBlock* v = BLK_As<VoiceBlock>(id);
    if (!v) break;
    uint16_t next = v->next;
    if (s_.trackSelection == kAllTracks || s_.trackSelection == i) {
      Track t{};
      t.voiceId = id;
      t.index = static_cast<uint16_t>(i);
      t.loops = v->loopByte != kNoLoop && v->loopField == 32767;
      t.channel = v->channel;
      t.octave = v->octave;
      t.velocityScale = v->velocityScale;
      uint32_t count = v->measureCount;
      uint16_t m = v->firstMeasure;
      const MeasureHeader* fm = BLK_As<MeasureHeader>(m);
      t.lastMeasure = fm ? fm->prev : 0;
      // Step to the measure of the first bar.
      uint32_t k = 0;
      for (; m && k < static_cast<uint32_t>(bar) && k < count; ++k) {
        const MeasureHeader* mh = BLK_As<MeasureHeader>(m);
        if (!mh) {
          m = 0;
          break;
        }
        m = mh->next;
      }
      if (!m || count <= static_cast<uint32_t>(bar) || !BLK_Ptr(m)) {
        t.measure = 0;
        t.left = 0;
      } else {
        t.measure = m;
        t.left = count - static_cast<uint32_t>(bar);
      }
      anyLoop_ |= t.loops;
      tracks_.push_back(t);
      ++trackCount_;
    }
    if (next == first) break;
    id = next;
  }
  return true;
}

// The measure behind the track's current one, where notes tied out of it continue; 0 at the
// track's end. A track looping past its written measures repeats its last one.
uint16_t Walk::FollowingMeasure(const Track& t) const {
  if (t.measure && t.left > 1) {
    const MeasureHeader* m = BLK_As<MeasureHeader>(t.measure);
    return m ? m->next : 0;
  }
  return t.loops && s_.loopExtension ? t.lastMeasure : 0;
}

// The measure in front of the track's current one, whose held notes may continue into it; 0
// at the track's first measure. A track looping past its written measures repeats its last.
uint16_t Walk::PrecedingMeasure(const Track& t) const {
  if (!t.measure) return t.loops && s_.loopExtension ? t.lastMeasure : 0;
  const VoiceBlock* v = BLK_As<VoiceBlock>(t.voiceId);
  const MeasureHeader* m = BLK_As<MeasureHeader>(t.measure);
  if (!v || !m || t.measure == v->firstMeasure || m->prev == t.measure) return 0;
  return m->prev;
}

void Walk::Advance(Track& t) {
  if (!t.measure) return;
  if (t.left <= 1) {
    t.measure = 0;
    t.left = 0;
    return;
  }
  const MeasureHeader* m = BLK_As<MeasureHeader>(t.measure);
  t.measure = m && BLK_Ptr(m->next) ? m->next : 0;  // a broken chain ends the track
  t.left = t.measure ? t.left - 1 : 0;
}

bool Walk::AddTempo(int32_t time, int tempo, int den, uint16_t track) {
  int64_t t = tempo;
  if (s_.trackSelection != kAllTracks) t = t * s_.tempoPercent / 100;
  if (s_.fileForm) {
    if (t < 1) t = 1;
    t = t * 4 / den;
  }
  if (t < 1) t = 1;
  int64_t us = 600000000 / t;
  if (us > 0xFFFFFF) us = 0xFFFFFF;
  uint32_t v = static_cast<uint32_t>((us >> 16) & 0xFF) |
               static_cast<uint32_t>((us >> 8) & 0xFF) << 8 |
               static_cast<uint32_t>(us & 0xFF) << 16;
  return Add(Entry(time, track, kFeedMeta, 5, kMetaTempo, 3, v));
}

// Time signature and tempo entries of a bar, and at the song's start the file-form metas.
// Entries never lie before the request time: one that belongs to an earlier tick of the
// first bar is placed at the request time, carrying the state in force there.
bool Walk::AddMap(const Bar& bar, bool firstBar, uint16_t track) {
  const RulermarkHeader* m = BLK_As<RulermarkHeader>(bar.markId);
  if (!m) return true;  // a bar continued past the ruler: its map is the last bar's
  int32_t at = bar.start < s_.start ? s_.start : bar.start;
  if (s_.fileForm && bar.start == 0 && s_.start <= 0) {
    if (!Add(Entry(0, track, kFeedMeta, 5, kMetaSequencer, 3, 0x410000u))) return false;
    if (!Add(Entry(0, track, kFeedMeta, 3, kMetaWaveTrack, 1, s_.waveTrackNumber))) return false;
  }
  // The first bar of a reply names its meter only when the reply starts at its start.
  if (firstBar ? s_.start <= bar.start : (m->sigBits & kMarkSigChange) != 0) {
    int log2 = 0;
    while ((1 << log2) < bar.den && log2 < 4) ++log2;
    uint32_t v = static_cast<uint32_t>(bar.numerator) | static_cast<uint32_t>(log2) << 8 |
                 96u << 16 | 8u << 24;
    if (!Add(Entry(at, track, kFeedMeta, 6, kMetaTimeSig, 4, v))) return false;
  }
  int changes = m->tempoChanges;
  const RulermarkHeader* mm = m;
  if (BLK_Size(bar.markId) < RulermarkSize(m->numerator, m->divisionsPerBeat, changes)) changes = 0;
  const uint8_t* tc =
      reinterpret_cast<const uint8_t*>(RulermarkTempoChanges(const_cast<RulermarkHeader*>(mm)));
  int tempo = m->tempo;
  int k = 0;
  if (firstBar && s_.start > bar.start) {
    for (; k < changes; ++k) {  // changes up to the request time are folded into the first entry
      int16_t off = static_cast<int16_t>(U16(tc + k * kTempoChangeSize));
      if (bar.start + off > s_.start) break;
      tempo = U16(tc + k * kTempoChangeSize + 2);
    }
  }
  if (firstBar || (m->sigBits & kMarkTempoAtStart))
    if (!AddTempo(at, tempo, bar.den, track)) return false;
  for (; k < changes; ++k) {
    int32_t time = bar.start + static_cast<int16_t>(U16(tc + k * kTempoChangeSize));
    if (time < s_.start || time >= s_.limit) continue;
    if (!AddTempo(time, U16(tc + k * kTempoChangeSize + 2), bar.den, track)) return false;
  }
  return true;
}

// A note: its note-on unless it continues a note held over the bar line in front of it
// (struck is false then), its note-off unless it is held over the bar line behind it into a
// note that continues it.
bool Walk::AddNote(const Track& t, const uint8_t* rec, int cb, int32_t time, const Bar& bar,
                   uint16_t measureId, int ordinal, bool struck, BarLineTies::Held held,
                   int restrike) {
  if (time == s_.start && s_.start != bar.start) return true;  // delivered with the request before
  NoteEvent n;
  std::memcpy(&n, rec, sizeof n);
  int dur = NoteLength(rec, bar);
  uint8_t ch = static_cast<uint8_t>((n.channel - 1) & 0x0F);
  int pitch = n.pitch & 0x7F;
  int on = n.velocity & 0x7F, off = n.offVelocity & 0x7F;
  if (s_.fileForm) {
    if (t.channel >= 1 && t.channel <= 16) ch = static_cast<uint8_t>(t.channel - 1);
    if (t.octave != kNotSetI8) {
      pitch += 12 * t.octave;
      pitch = pitch < 1 ? 0 : pitch > 127 ? 127 : pitch;
    }
    if (t.velocityScale != kVelocityScaleNotSet) {
      on = on * t.velocityScale / 100;
      off = off * t.velocityScale / 100;
      on = on > 127 ? 127 : on;
      off = off > 127 ? 127 : off;
    }
  }
  if (struck) {
    FeedEntry e =
        Entry(time, t.index, static_cast<uint8_t>(0x90 | ch), 2, static_cast<uint8_t>(pitch),
              static_cast<uint8_t>(on), MakeNoteReference(measureId, ordinal));
    e.hasReference = 1;
    if (!Add(e)) return false;
  }
  int32_t offTime = time + dur;
  // Held over the bar line with nothing to continue it, the note ends at its own end or where
  // its key is struck anew behind the bar line, whichever comes first: no note is left
  // sounding, and none is struck while it still sounds.
  int32_t barEnd = bar.start + bar.length();
  if (held == BarLineTies::kEnds && restrike >= 0 && barEnd + restrike < offTime)
    offTime = barEnd + restrike;
  // A piece that notation made inside the measure (a tie-in mark after the downbeat) is
  // neither struck nor ended: the note it belongs to gives both.
  bool continuesTie = HasAttr(rec, cb, kAttrTiedIn) && n.h.time != 0;
  if (held != BarLineTies::kContinued && !continuesTie) {
    FeedEntry e =
        Entry(offTime, t.index, static_cast<uint8_t>(0x80 | ch), 2, static_cast<uint8_t>(pitch),
              static_cast<uint8_t>(off), MakeNoteReference(measureId, -ordinal));
    e.hasReference = 1;
    if (!Add(e)) return false;
  }
  return true;
}

bool Walk::AddMeasure(const Track& t, const Bar& bar, bool strikeContinuations) {
  uint16_t id = t.measure ? t.measure : t.lastMeasure;
  const MeasureHeader* m = BLK_As<MeasureHeader>(id);
  if (m && m->kind == kKindLoopMeasure) {  // a loop copy repeats its template's events
    id = LoopTemplateId(m);
    m = BLK_As<MeasureHeader>(id);
  }
  if (!m || m->kind != kKindMeasure) return true;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(m);
  uint32_t end = m->bytesUsed;
  uint32_t size = BLK_Size(id);
  if (end > size) end = size;
  // How the notes pair up across the bar lines on both sides of this measure.
  uint16_t current = t.measure ? t.measure : t.lastMeasure;
  into_.Read(PrecedingMeasure(t), current);
  outOf_.Read(current, FollowingMeasure(t));
  int ordinal = 0;
  uint32_t off = kFirstEventOffset;
  for (int k = 0; k < m->eventCount && off + 6 <= end; ++k) {
    const uint8_t* rec = base + off;
    int cb = rec[0];
    if (cb < 6 || off + cb > end) break;
    int type = static_cast<int16_t>(U16(rec + 2));
    int32_t time = bar.start + U16(rec + 4);
    uint32_t here = off;
    off += cb;
    if (type == kEvNote && cb >= 28) ++ordinal;
    if (time == s_.limit && type != kEvNote) heldAtLimit_ = true;
    if (time < s_.start || time > s_.limit || (time == s_.limit && type != kEvNote)) continue;
    uint8_t ch = static_cast<uint8_t>((rec[10] - 1) & 0x0F);
    if (s_.fileForm && t.channel >= 1 && t.channel <= 16) ch = static_cast<uint8_t>(t.channel - 1);
    uint8_t d1 = rec[cb > 11 ? 11 : 0] & 0x7F, d2 = rec[cb > 12 ? 12 : 0] & 0x7F;
    bool ok = true;
    switch (type) {
      case kEvNote:
        if (cb >= 28) {
          uint16_t at = static_cast<uint16_t>(here);
          // A continuation is struck at the start of a request that did not follow the one
          // before it (a locate): the note it continues was never sent.
          bool struck = U16(rec + 4) == 0 ? !into_.ContinuesAt(at) || strikeContinuations
                                          : !HasAttr(rec, cb, kAttrTiedIn);
          ok = AddNote(t, rec, cb, time, bar, id, ordinal, struck, outOf_.HeldAt(at),
                       outOf_.RestrikeAt(at));
        }
        break;
      case kEvProgram:
        if (cb >= 12) ok = Add(Entry(time, t.index, static_cast<uint8_t>(0xC0 | ch), 1, d1, 0, 0));
        break;
      case kEvChanAftertouch:
        if (cb >= 12) ok = Add(Entry(time, t.index, static_cast<uint8_t>(0xD0 | ch), 1, d1, 0, 0));
        break;
      case kEvController:
        if (cb >= 13) ok = Add(Entry(time, t.index, static_cast<uint8_t>(0xB0 | ch), 2, d1, d2, 0));
        break;
      case kEvKeyAftertouch:
        if (cb >= 13) ok = Add(Entry(time, t.index, static_cast<uint8_t>(0xA0 | ch), 2, d1, d2, 0));
        break;
      case kEvPitchBend:
        if (cb >= 13) ok = Add(Entry(time, t.index, static_cast<uint8_t>(0xE0 | ch), 2, d1, d2, 0));
        break;
      case kEvSysex: {
        if (cb < 12) break;
        uint16_t block = U16(rec + 10);
        const uint8_t* b = BLK_Ptr(block);
        if (!b) break;
        uint32_t len = U16(b);
        if (len < 1 || BLK_Size(block) < 6 + len || b[6] != 0xF0) break;
        FeedEntry e = Entry(time, t.index, kFeedSysex, 6, static_cast<uint8_t>(len),
                            static_cast<uint8_t>(len >> 8), block);
        e.source = kSourceSysexBlock;
        ok = Add(e);
        break;
      }
      case kEvNoodle: {
        if (cb < 16) break;
        FeedEntry e = Entry(time, t.index, kFeedMeta, 6, kMetaNoodle, 4,
                            static_cast<uint32_t>(id) << 16 | here);
        e.source = kSourceNoodleEvent;
        ok = Add(e);
        break;
      }
      case kEvWave: {
        // Engine form: the wave library's handle kept in the event (offset 14). File form:
        // the name's text block and length, which the file writer writes out.
        if (cb < 18) break;
        uint32_t v = s_.fileForm ? U16(rec + 10) | static_cast<uint32_t>(U16(rec + 12)) << 16
                                 : static_cast<uint32_t>(U16(rec + 14)) |
                                       static_cast<uint32_t>(U16(rec + 16)) << 16;
        ok = Add(Entry(time, t.index, kFeedMeta, 6, kMetaWave, 4, v));
        break;
      }
      case kEvText:
        if (s_.fileForm && cb >= 22)
          ok = Add(Entry(time, t.index, kFeedMeta, 6, kMetaText, 4,
                         U16(rec + 16) | static_cast<uint32_t>(U16(rec + 18)) << 16));
        break;
      default:
        break;
    }
    if (!ok) return false;
  }
  return true;
}

FeedWalkResult Walk::Run(FileBars* fileBars) {
  FeedWalkResult r;
  Ruler ruler;
  if (!ruler.Open()) {
    r.pastEnd = r.reachedEnd = true;
    return r;
  }
  // The bar holding the start: the last one whose start is not after it.
  while (true) {
    Ruler peek = ruler;
    if (!peek.Next() || peek.bar().start > s_.start) break;
    ruler = peek;
  }
  int32_t songEnd = ruler.SongEnd();
  if (s_.start >= songEnd) {
    if (!s_.loopExtension) {
      r.pastEnd = r.reachedEnd = true;
      r.walkEnd = songEnd;
      return r;
    }
    while (ruler.bar().start + ruler.bar().length() <= s_.start) ruler.Continue();
  }
  OpenTracks(ruler.index());
  if (s_.trackSelection >= 0 && trackCount_ == 0) {  // no such track
    r.pastEnd = r.reachedEnd = true;
    r.walkEnd = songEnd;
    return r;
  }
  uint16_t mapTrack = trackCount_ ? tracks_[0].index : 0;
  bool withMap = s_.trackSelection == kAllTracks || s_.trackSelection == kTempoTrack;
  r.walkEnd = ruler.bar().start;
  r.firstBarEnd = ruler.bar().start + ruler.bar().length();
  for (bool firstBar = true;; firstBar = false) {
    const Bar bar = ruler.bar();
    int mark = n_;
    bool reached = s_.trackSelection == kTempoTrack && !ruler.continued();
    bool ok = !withMap || AddMap(bar, firstBar, mapTrack);
    for (int i = 0; ok && i < trackCount_; ++i) {
      Track& t = tracks_[i];
      if (!t.measure && !(t.loops && s_.loopExtension)) continue;
      reached = true;
      ok = AddMeasure(t, bar, firstBar && s_.freshStart && s_.start == bar.start);
    }
    if (!reached) {  // no track reaches this bar
      n_ = mark;
      r.reachedEnd = true;
      break;
    }
    if (!ok) {  // the array is full: this bar goes with the next request
      n_ = mark;
      r.arrayFull = true;
      break;
    }
    if (fileBars) fileBars->Add(bar.start, bar.den);
    ++r.measures;
    r.walkEnd = bar.start + bar.length();
    for (int i = 0; i < trackCount_; ++i) Advance(tracks_[i]);
    if (s_.status && s_.status() == 7) {
      r.cancelled = true;
      break;
    }
    bool more = ruler.Next();
    if (!more && s_.loopExtension && anyLoop_) {
      ruler.Continue();
      more = true;
    }
    if (!more) {
      r.reachedEnd = true;
      break;
    }
    if (cap_ - n_ < 2) break;
    if (s_.status && s_.status() == 8 && !TempoOnly()) break;
    if (s_.measureLimit && r.measures >= s_.measureLimit) break;
  }
  if (!r.cancelled && s_.status && s_.status() == 7) r.cancelled = true;
  r.count = n_;
  r.heldAtLimit = heldAtLimit_;
  return r;
}

}  // namespace

FeedWalkResult CollectFeedEntries(const FeedWalkSettings& s, FeedEntry* entries, int capacity,
                                  FileBars* fileBars) {
  Walk w(s, entries, capacity);
  return w.Run(fileBars);
}

}  // namespace nv
