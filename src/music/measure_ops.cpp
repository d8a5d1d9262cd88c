// Measure and signature operations: bars inserted and deleted in every track, time
// signatures, clefs, keys and the tempo of a range of bars.
#include <algorithm>
#include <cstring>
#include <vector>

#include "music/music_ops.h"
#include "music/song_edit.h"
#include "score/transcription_internal.h"
#include "song/bar_line_ties.h"
#include "song/song_structure.h"

namespace nv {
namespace {

constexpr int kMeasureLimit = 32768;  // measures x tracks stay below this

int DivisionsPerBeat(int den) {
  int resolution = HeaderA().rulerResolution ? HeaderA().rulerResolution : 16;
  int d = resolution / den;
  return d < 1 ? 1 : d < 255 ? d : 255;
}

// Measures and rulermarks share the offsets of their chain links.
MeasureHeader* Link(uint16_t id) {
  return BLK_As<MeasureHeader>(id);
}

// Puts x into a circular chain just before `before`.
void ChainInsertBefore(uint16_t before, uint16_t x) {
  MeasureHeader* b = Link(before);
  uint16_t prev = b->prev;
  Link(x)->prev = prev;
  Link(x)->next = before;
  Link(prev)->next = x;
  Link(before)->prev = x;
}

// Ties mark and the bar's measures (in voice order) into one vertical ring.
void LinkRing(uint16_t markId, const std::vector<uint16_t>& measures) {
  std::vector<uint16_t> ring{markId};
  ring.insert(ring.end(), measures.begin(), measures.end());
  for (size_t i = 0; i < ring.size(); ++i) {
    Link(ring[i])->down = ring[(i + 1) % ring.size()];
    Link(ring[i])->up = ring[(i + ring.size() - 1) % ring.size()];
  }
}

bool SameMeter(const RulermarkHeader* a, const RulermarkHeader* b) {
  return a->numerator == b->numerator && RulermarkDenominator(a) == RulermarkDenominator(b);
}

void SyncCursors() {
  auto* first = BLK_As<VoiceBlock>(HeaderB().voice);
  HeaderB().measure = first ? first->firstMeasure : 0;
  if (auto* ruler = BLK_As<RulerHeader>(RulerOfSong())) HeaderA().rulermark = ruler->firstRulermark;
  int current = CurrentVoiceIndex();
  if (current >= VoiceCount()) current = 0;
  SelectVoiceByIndex(current);
}

// Appends bars (in the meter of the last bar) until the song has more than `bar` bars.
int AppendBarsUpTo(int bar) {
  std::vector<uint16_t> marks = RulermarkIdList();
  if (marks.empty()) return kRefuseMeasureOutOfRange;
  long have = static_cast<long>(marks.size());
  if (bar < have) return 0;
  if (bar + 1 - have > InsertMeasuresRoom(have, VoiceCount())) return kRefuseNoMoreMeasures;
  auto* last = BLK_As<RulermarkHeader>(marks.back());
  int num = last->numerator, den = RulermarkDenominator(last);
  for (long b = have; b <= bar; ++b)
    if (!AppendBar(RulerOfSong(), num, den)) return kRefuseOutOfMemory;
  SyncCursors();
  return 0;
}

// A note piece that continues a tie through a whole bar of barTicks (attributes 1 and 0).
NoteEvent MiddlePiece(const NoteEvent& head, int barTicks) {
  NoteEvent n;
  MakeNote(&n, head.pitch, head.channel - 1, 0, static_cast<uint16_t>(barTicks + 1), head.velocity,
           head.offVelocity);
  n.attrs[0] = kAttrTiedIn;
  n.attrs[1] = kAttrTiesOut;
  n.attrBits = static_cast<uint16_t>(2 << 13);
  return n;
}

// A measure holding no note gets back its whole-bar rest; rests of the old length go.
void RefillRests(uint16_t measureId) {
  std::vector<uint16_t> offs = EventOffsets(measureId);
  bool notes = false;
  for (auto it = offs.rbegin(); it != offs.rend(); ++it) {
    const EventHead* e = EventAt(measureId, *it);
    if (e->type == kEvRest)
      RemoveEventAt(measureId, *it);
    else if (e->type == kEvNote)
      notes = true;
  }
  if (!notes) {
    RestEvent rest;
    MakeRest(&rest, BLK_As<MeasureHeader>(measureId)->numerator);
    InsertEvent(measureId, 0, reinterpret_cast<uint8_t*>(&rest), false, kLayerOrdinary);
  }
}

// Moves every event of a measure that starts at or after `length` into the next measure, at
// its start minus `length`.
void CarryOverflow(uint16_t measureId, uint16_t nextId, int length) {
  std::vector<uint16_t> offs = EventOffsets(measureId);
  for (auto it = offs.rbegin(); it != offs.rend(); ++it) {
    EventHead* e = EventAt(measureId, *it);
    if (e->time < length || e->type == kEvRest) continue;
    std::vector<uint8_t> record(BLK_Ptr(measureId) + *it, BLK_Ptr(measureId) + *it + e->cb);
    RemoveEventAt(measureId, *it);
    if (!nextId) {  // nowhere to go: it stays at the bar's last tick
      auto* h = reinterpret_cast<EventHead*>(record.data());
      h->time = static_cast<uint16_t>(length - 1);
      if (h->type == kEvNote) reinterpret_cast<NoteEvent*>(record.data())->notatedStart = h->time;
      InsertEvent(measureId, h->time, record.data(), false, kLayerOrdinary);
      continue;
    }
    auto* h = reinterpret_cast<EventHead*>(record.data());
    h->time = static_cast<uint16_t>(h->time - length);
    if (h->type == kEvNote) reinterpret_cast<NoteEvent*>(record.data())->notatedStart = h->time;
    InsertEvent(nextId, h->time, record.data(), false, kLayerOrdinary);
    MarkMeasureForNotation(nextId);
  }
}

// Rewrites a rulermark for a new meter: division entries rebuilt, tempo changes kept (those
// past the new bar's end move to its last tick). Returns the id (unchanged) or 0.
bool RewriteMark(uint16_t markId, int num, int den) {
  auto* r = BLK_As<RulermarkHeader>(markId);
  std::vector<TempoChange> changes;
  int oldSize = RulermarkSize(r->numerator, r->divisionsPerBeat, r->tempoChanges);
  if (BLK_Size(markId) >= oldSize)
    changes.assign(RulermarkTempoChanges(r), RulermarkTempoChanges(r) + r->tempoChanges);
  int dpb = DivisionsPerBeat(den);
  if (BLK_Resize(markId, RulermarkSize(num, dpb, static_cast<int>(changes.size()))) != 0)
    return false;
  r = BLK_As<RulermarkHeader>(markId);
  r->numerator = static_cast<uint8_t>(num);
  r->sigBits = static_cast<uint8_t>((r->sigBits & 0x0F) | (den - 1) << 4);
  r->divisionsPerBeat = static_cast<uint8_t>(dpb);
  r->tempoChanges = static_cast<uint8_t>(changes.size());
  uint8_t* entry = reinterpret_cast<uint8_t*>(r) + kRulermarkFixedSize;
  for (int k = 0; k < num * dpb; ++k, entry += kDivisionEntrySize) {
    uint16_t tick = static_cast<uint16_t>(k * kTicksPerBeat / dpb);
    std::memcpy(entry, &tick, 2);
    std::memset(entry + 2, 0, 2);
  }
  int length = num * kTicksPerBeat;
  for (TempoChange& c : changes)
    if (c.tick >= length) c.tick = static_cast<int16_t>(length - 1);
  if (!changes.empty())
    std::memcpy(RulermarkTempoChanges(r), changes.data(), changes.size() * sizeof(TempoChange));
  if (auto* ts = BLK_As<TimeSigRecord>(r->timeSig)) {
    ts->numerator = static_cast<uint8_t>(num);
    ts->denominator = static_cast<uint8_t>(den);
  }
  return true;
}

bool ValidDenominator(int den) {
  return den == 1 || den == 2 || den == 4 || den == 8 || den == 16;
}

}  // namespace

long InsertMeasuresRoom(long measures, long tracks) {
  if (tracks < 1) tracks = 1;
  return (kMeasureLimit - 1) / tracks - measures;
}

int CheckDenominatorForRuler(int den, int rulerResolution) {
  int resolution = rulerResolution > 0 ? rulerResolution : 16;
  int largest = resolution % 3 == 0 ? resolution / 2 : resolution;
  return den > largest ? kRefuseRulerTooLow : 0;
}

int KeyCodeFor(int fifths, bool minor) {
  return (minor ? 31 : 13) - fifths;
}

int InsertMeasures(int at, int count, int num, int den) {
  std::vector<uint16_t> marks = RulermarkIdList();
  const int bars = static_cast<int>(marks.size());
  if (bars == 0 || at < 0 || at > bars) return kRefuseMeasureOutOfRange;
  if (count < 1) return kRefuseNotAboveZero;
  if (count > InsertMeasuresRoom(bars, VoiceCount())) return kRefuseNoMoreMeasures;
  auto* ref = BLK_As<RulermarkHeader>(marks[static_cast<size_t>(at > 0 ? at - 1 : 0)]);
  if (num == 0) {
    num = ref->numerator;
    den = RulermarkDenominator(ref);
  }
  if (num < 1 || num > 16) return kRefuseNumeratorRange;
  if (!ValidDenominator(den)) return kRefuseDenominator;
  int16_t tempo = at > 0 ? TempoAtBarEnd(marks[static_cast<size_t>(at - 1)]) : ref->tempo;

  std::vector<uint16_t> voices = VoiceIdList();
  std::vector<std::vector<uint16_t>> measures;
  for (uint16_t v : voices) {
    measures.push_back(MeasureIdList(v));
    if (static_cast<int>(measures.back().size()) != bars) return kRefuseMeasureOutOfRange;
    if (at < bars && Link(measures.back()[static_cast<size_t>(at)])->kind == kKindLoopMeasure)
      return kRefuseLoopMeasureEdit;
  }
  // Everything is allocated first, so that a failure leaves the song as it was.
  std::vector<uint16_t> newMarks;
  std::vector<std::vector<uint16_t>> newMeasures(voices.size());
  auto freeMade = [&] {
    for (uint16_t m : newMarks) {
      BLK_Free(BLK_As<RulermarkHeader>(m)->timeSig);
      BLK_Free(m);
    }
    for (auto& list : newMeasures)
      for (uint16_t m : list) BLK_Free(m);
  };
  for (int k = 0; k < count; ++k) {
    uint16_t mark = MakeRulermark(num, den, 0, tempo, DivisionsPerBeat(den));
    if (!mark) return freeMade(), kRefuseOutOfMemory;
    newMarks.push_back(mark);
    for (size_t v = 0; v < voices.size(); ++v) {
      uint16_t m = MakeMeasure(num);
      if (!m) return freeMade(), kRefuseOutOfMemory;
      newMeasures[v].push_back(m);
    }
  }
  // Link: the ruler, each voice's chain, the rings.
  uint16_t rulerId = RulerOfSong();
  const size_t anchor = static_cast<size_t>(at < bars ? at : 0);
  for (uint16_t mark : newMarks) ChainInsertBefore(marks[anchor], mark);
  if (at == 0) BLK_As<RulerHeader>(rulerId)->firstRulermark = newMarks[0];
  for (size_t v = 0; v < voices.size(); ++v) {
    const std::vector<uint16_t>& old = measures[v];
    const MeasureHeader* keyFrom = Link(old[static_cast<size_t>(at > 0 ? at - 1 : 0)]);
    uint8_t key = keyFrom->key, clef = keyFrom->clef;
    for (uint16_t m : newMeasures[v]) {
      ChainInsertBefore(old[anchor], m);
      Link(m)->key = key;
      Link(m)->clef = clef;
    }
    auto* voice = BLK_As<VoiceBlock>(voices[v]);
    voice->measureCount += static_cast<uint32_t>(count);
    if (at == 0) {
      voice->firstMeasure = newMeasures[v][0];
      MeasureHeader* oldFirst = Link(old[0]);
      Link(newMeasures[v][0])->flags |=
          oldFirst->flags & (kMeasKeyChange | kMeasFirstOpt5 | kMeasFirstOpt6);
    }
  }
  for (int k = 0; k < count; ++k) {
    std::vector<uint16_t> bar;
    for (auto& list : newMeasures) bar.push_back(list[static_cast<size_t>(k)]);
    LinkRing(newMarks[static_cast<size_t>(k)], bar);
  }
  Voices().barCount += static_cast<uint32_t>(count);
  RestampRuler();
  BumpSongEpoch();

  // Signature and tempo marks around the new bars.
  auto* first = BLK_As<RulermarkHeader>(newMarks[0]);
  if (at == 0 || !SameMeter(first, BLK_As<RulermarkHeader>(marks[static_cast<size_t>(at - 1)])))
    first->sigBits |= kMarkSigChange;
  if (at < bars) {
    auto* after = BLK_As<RulermarkHeader>(marks[static_cast<size_t>(at)]);
    if (!SameMeter(after, first))
      after->sigBits |= kMarkSigChange;
    else if (at == 0)
      after->sigBits &= static_cast<uint8_t>(~kMarkSigChange);
    if (at == 0 && after->tempo != first->tempo) after->sigBits |= kMarkTempoAtStart;
  }
  // Notes tied over the insertion point go on sounding through the new bars.
  if (at > 0 && at < bars) {
    for (size_t v = 0; v < voices.size(); ++v) {
      uint16_t before = measures[v][static_cast<size_t>(at - 1)];
      uint16_t after = measures[v][static_cast<size_t>(at)];
      // The pieces behind the new bars must carry the tie-in mark: notation leaves it off
      // behind a note played just before the bar line, and a middle piece is no such note.
      // From the back, so that a record grown by its mark moves none still to be marked.
      BarLineTies ties;
      ties.Read(before, after);
      std::vector<uint16_t> behind = EventOffsets(after);
      for (auto it = behind.rbegin(); it != behind.rend(); ++it) {
        int grew = 0;
        if (ties.ContinuesAt(*it) && AddNoteAttr(after, *it, kAttrTiedIn, &grew) != 0)
          return kRefuseOutOfMemory;
      }
      for (uint16_t off : EventOffsets(before)) {
        if (!IsNote(EventAt(before, off))) continue;
        NoteEvent head = *NoteAt(before, off);
        if (!NoteTiesOut(before, off) || !TiePieceAt(after, head.pitch, head.channel)) continue;
        for (int k = count - 1; k >= 0; --k) {  // from the back: each finds its successor's piece
          // Placed a bar long and then lengthened past the bar line: the store's tie
          // bookkeeping must not add a piece of its own to the next bar, which has one.
          NoteEvent piece = MiddlePiece(head, num * kTicksPerBeat - 1);
          uint16_t m = newMeasures[v][static_cast<size_t>(k)], at = 0;
          if (InsertEvent(m, 0, reinterpret_cast<uint8_t*>(&piece), false, kLayerOrdinary, &at) !=
              kInsertFailed)
            NoteAt(m, at)->duration = static_cast<uint16_t>(num * kTicksPerBeat + 1);
        }
      }
      MarkMeasureForNotation(before);
      MarkMeasureForNotation(after);
    }
  }
  SyncCursors();
  return 0;
}

int DeleteMeasures(int from, int count) {
  std::vector<uint16_t> marks = RulermarkIdList();
  const int bars = static_cast<int>(marks.size());
  if (from < 0 || from >= bars) return kRefuseMeasureOutOfRange;
  if (count < 1) return kRefuseNotAboveZero;
  if (count > bars - from) count = bars - from;
  if (count >= bars) return kRefuseMeasureOutOfRange;  // a song keeps one bar at least
  const int end = from + count;                        // first bar kept after the gap

  std::vector<uint16_t> voices = VoiceIdList();
  std::vector<std::vector<uint16_t>> measures;
  for (uint16_t v : voices) {
    measures.push_back(MeasureIdList(v));
    if (static_cast<int>(measures.back().size()) != bars) return kRefuseMeasureOutOfRange;
  }
  // Loop measures and the measures they repeat are not taken apart.
  for (const auto& list : measures) {
    for (int b = 0; b < bars; ++b) {
      const MeasureHeader* m = Link(list[static_cast<size_t>(b)]);
      bool inGap = b >= from && b < end;
      if (m->kind != kKindLoopMeasure) continue;
      if (inGap) return kRefuseLoopMeasureEdit;
      for (int g = from; g < end; ++g)
        if (LoopTemplateId(m) == list[static_cast<size_t>(g)]) return kRefuseLoopMeasureEdit;
    }
  }
  // Ties over the edges of the gap end there: the note before stops at its bar line, the
  // piece after it is struck as a note of its own.
  for (const auto& list : measures) {
    if (from > 0) {
      uint16_t before = list[static_cast<size_t>(from - 1)];
      int barTicks = Link(before)->numerator * kTicksPerBeat;
      for (uint16_t off : EventOffsets(before)) {
        if (!IsNote(EventAt(before, off))) continue;
        NoteEvent* n = NoteAt(before, off);
        if (!NoteTiesOut(before, off) ||
            !TiePieceAt(list[static_cast<size_t>(from)], n->pitch, n->channel))
          continue;
        DropNoteAttr(before, off, kAttrTiesOut);
        n = NoteAt(before, off);
        int rest = barTicks - n->h.time;
        if (n->duration > rest) n->duration = static_cast<uint16_t>(rest > 0 ? rest : 1);
        if (n->notatedDuration > n->duration) n->notatedDuration = n->duration;
      }
      MarkMeasureForNotation(before);
    }
    if (end < bars) {
      uint16_t after = list[static_cast<size_t>(end)];
      for (uint16_t off : EventOffsets(after))
        if (IsNote(EventAt(after, off)) && EventAt(after, off)->time == 0)
          DropNoteAttr(after, off, kAttrTiedIn);
      MarkMeasureForNotation(after);
    }
  }
  // Unlink the gap from the ruler and from every voice, then free it.
  auto unlinkRun = [&](const std::vector<uint16_t>& chain) {
    uint16_t prev = Link(chain[static_cast<size_t>(from)])->prev;
    uint16_t next = Link(chain[static_cast<size_t>(end - 1)])->next;
    Link(prev)->next = next;
    Link(next)->prev = prev;
    return next;
  };
  uint16_t nextMark = unlinkRun(marks);
  if (from == 0) BLK_As<RulerHeader>(RulerOfSong())->firstRulermark = nextMark;
  for (size_t v = 0; v < voices.size(); ++v) {
    uint16_t next = unlinkRun(measures[v]);
    auto* voice = BLK_As<VoiceBlock>(voices[v]);
    voice->measureCount -= static_cast<uint32_t>(count);
    if (from == 0) voice->firstMeasure = next;
    for (int b = from; b < end; ++b) {
      uint16_t m = measures[v][static_cast<size_t>(b)];
      FreeEventBlocks(m);
      BLK_Free(m);
    }
  }
  for (int b = from; b < end; ++b) {
    uint16_t mark = marks[static_cast<size_t>(b)];
    BLK_Free(BLK_As<RulermarkHeader>(mark)->timeSig);
    BLK_Free(mark);
  }
  Voices().barCount -= static_cast<uint32_t>(count);
  RestampRuler();
  BumpSongEpoch();
  // The bar after the gap shows its meter, tempo and key where they differ from before it.
  if (end < bars) {
    auto* after = BLK_As<RulermarkHeader>(marks[static_cast<size_t>(end)]);
    if (from == 0) {
      after->sigBits |= kMarkSigChange;
    } else {
      uint16_t beforeId = marks[static_cast<size_t>(from - 1)];
      if (!SameMeter(after, BLK_As<RulermarkHeader>(beforeId))) after->sigBits |= kMarkSigChange;
      if (after->tempo != TempoAtBarEnd(beforeId)) after->sigBits |= kMarkTempoAtStart;
      for (const auto& list : measures) {
        MeasureHeader* a = Link(list[static_cast<size_t>(end)]);
        if (a->key != Link(list[static_cast<size_t>(from - 1)])->key) a->flags |= kMeasKeyChange;
      }
    }
  }
  SyncCursors();
  return 0;
}

int ChangeTimeSignature(int at, int num, int den) {
  if (at < 0) return kRefuseMeasureOutOfRange;
  if (num < 1 || num > 16) return kRefuseNumeratorRange;
  if (!ValidDenominator(den)) return kRefuseDenominator;
  if (int r = CheckDenominatorForRuler(den, HeaderA().rulerResolution)) return r;
  if (int r = AppendBarsUpTo(at)) return r;
  std::vector<uint16_t> marks = RulermarkIdList();
  const int bars = static_cast<int>(marks.size());
  std::vector<std::vector<uint16_t>> measures;
  for (uint16_t v : VoiceIdList()) {
    measures.push_back(MeasureIdList(v));
    if (static_cast<int>(measures.back().size()) != bars) return kRefuseMeasureOutOfRange;
  }
  int last = at;  // bars at..last-1 change
  for (int b = at; b < bars; ++b) {
    auto* r = BLK_As<RulermarkHeader>(marks[static_cast<size_t>(b)]);
    if (b > at && (r->sigBits & kMarkSigChange)) break;
    if (r->numerator == num && RulermarkDenominator(r) == den) break;
    last = b + 1;
  }
  for (int b = at; b < last; ++b) {
    uint16_t markId = marks[static_cast<size_t>(b)];
    int oldLength = BLK_As<RulermarkHeader>(markId)->numerator * kTicksPerBeat;
    if (!RewriteMark(markId, num, den)) return kRefuseOutOfMemory;
    for (const auto& list : measures) {
      uint16_t m = list[static_cast<size_t>(b)];
      Link(m)->numerator = static_cast<uint8_t>(num);
      if (num * kTicksPerBeat < oldLength)
        CarryOverflow(m, b + 1 < bars ? list[static_cast<size_t>(b + 1)] : 0, num * kTicksPerBeat);
      RefillRests(m);
      MarkMeasureForNotation(m);
    }
  }
  auto* r = BLK_As<RulermarkHeader>(marks[static_cast<size_t>(at)]);
  if (at > 0 && SameMeter(r, BLK_As<RulermarkHeader>(marks[static_cast<size_t>(at - 1)])))
    r->sigBits &= static_cast<uint8_t>(~kMarkSigChange);
  else
    r->sigBits |= kMarkSigChange;
  if (last < bars && last > at) {
    auto* after = BLK_As<RulermarkHeader>(marks[static_cast<size_t>(last)]);
    if (SameMeter(after, r))
      after->sigBits &= static_cast<uint8_t>(~kMarkSigChange);
    else
      after->sigBits |= kMarkSigChange;
  }
  RestampRuler();
  return 0;
}

namespace {

// Sets a byte of the measures of tracks first..last from bar `at` while they held the value
// bar `at` had; `stopAtKeyMark` also stops at a measure that starts a key of its own.
int SetMeasureByte(int firstTrack, int lastTrack, int at, uint8_t value, bool key) {
  if (at < 0) return kRefuseMeasureOutOfRange;
  if (firstTrack < 0 || lastTrack >= VoiceCount() || firstTrack > lastTrack)
    return kRefuseTrackOutOfRange;
  if (int r = AppendBarsUpTo(at)) return r;
  for (int t = firstTrack; t <= lastTrack; ++t) {
    uint16_t voiceId = 0;
    if (!VoiceByIndex(t, &voiceId)) return kRefuseTrackOutOfRange;
    std::vector<uint16_t> list = MeasureIdList(voiceId);
    if (at >= static_cast<int>(list.size())) return kRefuseMeasureOutOfRange;
    MeasureHeader* start = Link(list[static_cast<size_t>(at)]);
    uint8_t old = key ? start->key : start->clef;
    for (size_t b = static_cast<size_t>(at); b < list.size(); ++b) {
      MeasureHeader* m = Link(list[b]);
      if (b > static_cast<size_t>(at) &&
          ((key ? m->key : m->clef) != old || (key && (m->flags & kMeasKeyChange))))
        break;
      (key ? m->key : m->clef) = value;
      MarkMeasureForNotation(list[b]);
    }
    if (key) start->flags |= kMeasKeyChange;
  }
  return 0;
}

}  // namespace

int ChangeClef(int firstTrack, int lastTrack, int at, int clef) {
  return SetMeasureByte(firstTrack, lastTrack, at, static_cast<uint8_t>(clef), false);
}

int ChangeKey(int firstTrack, int lastTrack, int at, int keyCode) {
  if (keyCode < 1 || keyCode > 42) return kRefuseInvalidParameter;
  return SetMeasureByte(firstTrack, lastTrack, at, static_cast<uint8_t>(keyCode), true);
}

int ChangeTempo(int beginBar, int endBar, int mode, int value1, int value2) {
  if ((mode == kTempoSet || mode == kTempoGradual) && (value1 < 20 || value1 > 480))
    return kRefuseTempoRange;
  if (mode == kTempoGradual && (value2 < 20 || value2 > 480)) return kRefuseTempoRange;
  if (mode == kTempoScale && value1 < 1) return kRefuseInvalidParameter;
  std::vector<uint16_t> marks = RulermarkIdList();
  const int bars = static_cast<int>(marks.size());
  if (endBar >= bars) endBar = bars - 1;
  if (beginBar < 0 || beginBar > endBar) return kRefuseMeasureOutOfRange;
  uint32_t origin = BLK_As<RulermarkHeader>(marks[static_cast<size_t>(beginBar)])->startTick;
  auto* lastMark = BLK_As<RulermarkHeader>(marks[static_cast<size_t>(endBar)]);
  uint32_t span = lastMark->startTick + BarTicks(lastMark->numerator) - origin;
  auto rewrite = [&](int old, uint32_t at) {
    long v = old;
    switch (mode) {
      case kTempoSet:
        v = value1 * 10L;
        break;
      case kTempoGradual:
        v = (value1 +
             static_cast<long>(at - origin) * (value2 - value1) / static_cast<long>(span)) *
            10L;
        break;
      case kTempoScale:
        v = static_cast<long>(old) * value1 / 100;
        break;
      case kTempoAdd:
        v = old + value1 * 10L;
        break;
      default:
        break;
    }
    return static_cast<int16_t>(std::clamp(v, 200L, 4800L));
  };
  int16_t after = endBar + 1 < bars
                      ? BLK_As<RulermarkHeader>(marks[static_cast<size_t>(endBar + 1)])->tempo
                      : 0;
  for (int b = beginBar; b <= endBar; ++b) {
    uint16_t id = marks[static_cast<size_t>(b)];
    auto* r = BLK_As<RulermarkHeader>(id);
    r->tempo = rewrite(r->tempo, r->startTick);
    if (mode == kTempoSet || mode == kTempoGradual) {
      // A constant or bar-by-bar tempo: the changes inside the bar go.
      if (r->tempoChanges) {
        r->tempoChanges = 0;
        BLK_Resize(id, RulermarkSize(r->numerator, r->divisionsPerBeat, 0));
        r = BLK_As<RulermarkHeader>(id);
      }
      if (b == beginBar || mode == kTempoGradual)
        r->sigBits |= kMarkTempoAtStart;
      else
        r->sigBits &= static_cast<uint8_t>(~kMarkTempoAtStart);
    } else {
      int size = RulermarkSize(r->numerator, r->divisionsPerBeat, r->tempoChanges);
      if (BLK_Size(id) >= size) {
        TempoChange* c = RulermarkTempoChanges(r);
        for (int k = 0; k < r->tempoChanges; ++k)
          c[k].tempo = static_cast<uint16_t>(
              rewrite(c[k].tempo, r->startTick + static_cast<uint32_t>(c[k].tick)));
      }
    }
  }
  // The bar after the range goes back to its own tempo.
  if (endBar + 1 < bars) {
    auto* r = BLK_As<RulermarkHeader>(marks[static_cast<size_t>(endBar + 1)]);
    if (after != TempoAtBarEnd(marks[static_cast<size_t>(endBar)])) r->sigBits |= kMarkTempoAtStart;
  }
  return 0;
}

}  // namespace nv
