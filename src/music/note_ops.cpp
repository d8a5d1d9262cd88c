// Note operations over a range: quantize and humanize, transpose, velocity scaling.
#include <algorithm>
#include <ctime>
#include <set>
#include <vector>

#include "music/music_ops.h"
#include "music/song_edit.h"
#include "score/transcription_internal.h"
#include "song/song_structure.h"

namespace nv {

const int8_t kHumanizeOffsets[101] = {
    19, 18, 18, 17, 17, 16, 16, 15, 15, 15, 14, 14, 14, 13, 13, 13, 12, 12, 12, 12, 11,
    11, 11, 11, 10, 10, 10, 10, 9,  9,  9,  9,  9,  8,  8,  8,  8,  8,  7,  7,  7,  7,
    7,  7,  6,  6,  6,  6,  6,  6,  5,  5,  5,  5,  5,  5,  5,  4,  4,  4,  4,  4,  4,
    4,  3,  3,  3,  3,  3,  3,  3,  3,  2,  2,  2,  2,  2,  2,  2,  2,  2,  1,  1,  1,
    1,  1,  1,  1,  1,  1,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};

namespace {

int g_humanizeState = -1;  // -1: not seeded yet

// The measures of a track inside a range, with their bar index.
struct RangeMeasure {
  int bar;
  uint16_t id;
};

std::vector<RangeMeasure> MeasuresOf(int track, const NoteRange& r, uint16_t* voiceOut = nullptr) {
  std::vector<RangeMeasure> out;
  uint16_t voiceId = 0;
  if (!VoiceByIndex(track, &voiceId)) return out;
  if (voiceOut) *voiceOut = voiceId;
  std::vector<uint16_t> list = MeasureIdList(voiceId);
  int last = std::min<long>(r.endMeasure, static_cast<long>(list.size()) - 1);
  for (int b = std::max(r.beginMeasure, 0); b <= last; ++b) {
    if (BLK_As<MeasureHeader>(list[static_cast<size_t>(b)])->kind == kKindLoopMeasure) continue;
    out.push_back({b, list[static_cast<size_t>(b)]});
  }
  return out;
}

bool Inside(const NoteRange& r, int bar, int start) {
  return (bar > r.beginMeasure || start >= r.beginOffset) &&
         (bar < r.endMeasure || start <= r.endOffset);
}

bool ValidTracks(const NoteRange& r) {
  return r.firstTrack >= 0 && r.firstTrack <= r.lastTrack && r.lastTrack < VoiceCount();
}

int BarLength(uint16_t measureId) {
  return BLK_As<MeasureHeader>(measureId)->numerator * kTicksPerBeat;
}

// Tie partners are matched by order: the k-th note of a key and channel that ties out of a
// measure is continued by the k-th piece of that key and channel at the next measure's start
// (notes overlapping on one key each keep their own piece).
struct Piece {
  uint16_t measure, offset;
};

std::vector<uint16_t> SameKey(uint16_t measureId, int pitch, int channel, bool tiedInAtZero) {
  std::vector<uint16_t> out;
  for (uint16_t off : EventOffsets(measureId)) {
    if (!IsNote(EventAt(measureId, off))) continue;
    const NoteEvent* n = NoteAt(measureId, off);
    if (n->pitch != pitch || n->channel != channel) continue;
    if (tiedInAtZero ? n->h.time == 0 : NoteTiesOut(measureId, off)) out.push_back(off);
  }
  return out;
}

size_t Ordinal(const std::vector<uint16_t>& list, uint16_t offset) {
  return static_cast<size_t>(std::find(list.begin(), list.end(), offset) - list.begin());
}

// The pieces that continue the note at (measureId, offset) in the following measures.
std::vector<Piece> TieChain(uint16_t measureId, uint16_t offset) {
  std::vector<Piece> chain;
  Piece at{measureId, offset};
  for (int guard = 0; guard < 32768; ++guard) {
    const NoteEvent* n = NoteAt(at.measure, at.offset);
    if (!NoteTiesOut(at.measure, at.offset)) break;
    uint16_t next = NextMeasure(at.measure);
    if (!next) break;
    size_t k = Ordinal(SameKey(at.measure, n->pitch, n->channel, false), at.offset);
    std::vector<uint16_t> pieces = SameKey(next, n->pitch, n->channel, true);
    if (k >= pieces.size()) break;
    at = {next, pieces[k]};
    chain.push_back(at);
  }
  return chain;
}

// The head of the chain a piece at tick 0 belongs to (walking back), or the note itself.
Piece TieHead(uint16_t measureId, uint16_t offset) {
  Piece at{measureId, offset};
  for (int guard = 0; guard < 32768; ++guard) {
    const NoteEvent* n = NoteAt(at.measure, at.offset);
    if (!NoteContinuesTie(at.measure, at.offset)) break;
    uint16_t prev = PreviousMeasure(at.measure);
    if (!prev) break;
    size_t k = Ordinal(SameKey(at.measure, n->pitch, n->channel, true), at.offset);
    std::vector<uint16_t> heads = SameKey(prev, n->pitch, n->channel, false);
    if (k >= heads.size()) break;
    at = {prev, heads[k]};
  }
  return at;
}

// The whole sounding length of a note with its tie pieces.
int TiedDuration(uint16_t measureId, uint16_t offset, const std::vector<Piece>& chain) {
  NoteEvent* n = NoteAt(measureId, offset);
  if (chain.empty()) return n->duration;
  int total = BarLength(measureId) - n->h.time;
  for (size_t i = 0; i < chain.size(); ++i) {
    if (i + 1 < chain.size())
      total += BarLength(chain[i].measure);
    else
      total += NoteAt(chain[i].measure, chain[i].offset)->duration;
  }
  return total;
}

int HumanizeOffset(int precision) {
  int r = HumanizeDraw();
  int k = (r * 99 / 10000) * precision / 100;
  int magnitude = kHumanizeOffsets[100 - k];
  return r <= 5000 ? -magnitude : magnitude;
}

struct Planned {
  std::vector<uint8_t> record;
  int start, duration;
};

// Before a note of a key is struck on the bar line starting `measureId`: a note of that key
// tied over the bar line ends there and its pieces go (playback would take the struck note
// for one of them and never strike it).
void EndTiesInto(uint16_t measureId, int pitch, int channel) {
  uint16_t prev = PreviousMeasure(measureId);
  if (!prev) return;
  std::vector<Piece> pieces;
  std::vector<uint16_t> heads;
  for (uint16_t h : EventOffsets(prev)) {
    if (!IsNote(EventAt(prev, h))) continue;
    const NoteEvent* head = NoteAt(prev, h);
    if (head->pitch != pitch || head->channel != channel || !NoteTiesOut(prev, h)) continue;
    heads.push_back(h);
    std::vector<Piece> chain = TieChain(prev, h);
    pieces.insert(pieces.end(), chain.begin(), chain.end());
  }
  for (uint16_t h : heads) {
    DropNoteAttr(prev, h, kAttrTiesOut);
    NoteEvent* head = NoteAt(prev, h);
    head->duration = static_cast<uint16_t>(std::max(1, BarLength(prev) - head->h.time));
    if (head->notatedDuration > head->duration) head->notatedDuration = head->duration;
    MarkMeasureForNotation(prev);
  }
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
    return a.measure != b.measure ? a.measure < b.measure : a.offset > b.offset;
  });
  pieces.erase(std::unique(pieces.begin(), pieces.end(),
                           [](const Piece& a, const Piece& b) {
                             return a.measure == b.measure && a.offset == b.offset;
                           }),
               pieces.end());
  for (const Piece& p : pieces) {
    RemoveEventAt(p.measure, p.offset);
    MarkMeasureForNotation(p.measure);
  }
}

// Inserts a note record at its start in measureId; a note sounding past the bar line ties out
// (attribute 0) and goes on in pieces at the following bars' starts (attribute 1, and 0 while
// it goes on), each note with pieces of its own also where notes of one key overlap. Every
// record is placed no longer than its bar and lengthened after, so that the store's own tie
// bookkeeping leaves it alone. 0, or 1 when the store refused.
int InsertTiedNote(uint16_t measureId, NoteEvent note, int duration) {
  const int start = note.h.time;
  int length = BarLength(measureId);
  uint16_t next = NextMeasure(measureId);
  if (!next && start + duration > length) duration = std::max(1, length - start);
  const bool ties = start + duration > length;
  if (ties) {
    note.attrs[0] = kAttrTiesOut;
    note.attrBits = static_cast<uint16_t>((note.attrBits & 0x1FFF) | 1 << 13);
  }
  note.duration = note.notatedDuration = static_cast<uint16_t>(ties ? length - start : duration);
  uint16_t at = 0;
  if (InsertEvent(measureId, note.h.time, reinterpret_cast<uint8_t*>(&note), false, kLayerOrdinary,
                  &at) == kInsertFailed)
    return 1;
  MarkMeasureForNotation(measureId);
  if (!ties) return 0;
  NoteAt(measureId, at)->duration = static_cast<uint16_t>(std::min(duration, 0x7FFF));
  int remaining = start + duration - length;
  for (uint16_t cur = next; cur && remaining > 0; cur = NextMeasure(cur)) {
    const int bar = BarLength(cur);
    const bool more = remaining > bar && NextMeasure(cur);
    if (!more && remaining > bar) remaining = bar;  // the song ends here
    NoteEvent piece;
    MakeNote(&piece, note.pitch, (note.channel - 1) & 15, 0,
             static_cast<uint16_t>(more ? bar : remaining), note.velocity, note.offVelocity);
    piece.h.flags = note.h.flags;
    piece.attrs[0] = kAttrTiedIn;
    piece.attrs[1] = kAttrTiesOut;
    piece.attrBits = static_cast<uint16_t>((more ? 2 : 1) << 13);
    if (InsertEvent(cur, 0, reinterpret_cast<uint8_t*>(&piece), false, kLayerOrdinary, &at) ==
        kInsertFailed)
      return 1;
    if (more) NoteAt(cur, at)->duration = static_cast<uint16_t>(bar + 1);
    MarkMeasureForNotation(cur);
    remaining -= bar;
  }
  return 0;
}

}  // namespace

void SeedHumanize(int seed) {
  g_humanizeState = seed < 0 ? -seed % 10000 : seed % 10000;
}

int HumanizeDraw() {
  if (g_humanizeState < 0) {
    int16_t low = static_cast<int16_t>(std::time(nullptr) & 0xFFFF);
    SeedHumanize(low < 0 ? -low : low);
  }
  g_humanizeState = (g_humanizeState * 3421 + 1) % 10000;
  return g_humanizeState;
}

int Quantize(const NoteRange& range, const QuantizeSettings& s) {
  if (!ValidTracks(range)) return kRefuseTrackOutOfRange;
  if (s.resolution < 1 || s.resolution > 64) return kRefuseInvalidParameter;
  for (int t = range.firstTrack; t <= range.lastTrack; ++t) {
    // First every note of the range is read with its whole tied length (before anything
    // moves, so that tie pieces are told from notes struck on a bar line); then the notes and
    // their pieces are taken out; then each goes back at its new place, where the store's
    // insertion ties it on over bar lines again.
    struct Taken {
      RangeMeasure at;
      std::vector<Planned> notes;
    };
    std::vector<Taken> taken;
    std::vector<Piece> out;
    for (const RangeMeasure& rm : MeasuresOf(t, range)) {
      Taken tk{rm, {}};
      for (uint16_t off : EventOffsets(rm.id)) {
        const EventHead* e = EventAt(rm.id, off);
        if (!IsNote(e) || !Inside(range, rm.bar, e->time) || NoteContinuesTie(rm.id, off) ||
            IsNotationPiece(NoteAt(rm.id, off)))
          continue;
        std::vector<Piece> chain = TieChain(rm.id, off);
        NoteEvent* n = NoteAt(rm.id, off);
        tk.notes.push_back({std::vector<uint8_t>(reinterpret_cast<uint8_t*>(n),
                                                 reinterpret_cast<uint8_t*>(n) + n->h.cb),
                            n->h.time, TiedDuration(rm.id, off, chain)});
        out.push_back({rm.id, off});
        out.insert(out.end(), chain.begin(), chain.end());
      }
      if (!tk.notes.empty()) taken.push_back(std::move(tk));
    }
    // From the back of each measure, so that the offsets still to come stay valid.
    std::sort(out.begin(), out.end(), [](const Piece& a, const Piece& b) {
      return a.measure != b.measure ? a.measure < b.measure : a.offset > b.offset;
    });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const Piece& a, const Piece& b) {
                            return a.measure == b.measure && a.offset == b.offset;
                          }),
              out.end());
    for (const Piece& p : out) {
      RemoveEventAt(p.measure, p.offset);
      MarkMeasureForNotation(p.measure);
    }
    for (Taken& tk : taken) {
      const uint16_t id = tk.at.id;
      const int den = BarDenominator(tk.at.bar);
      const int length = BarLength(id);
      int grid = den * 384 / (s.resolution * 4);
      if (grid < 1) grid = 1;
      const int half = grid / 2;
      const int unit = den * kTicksPerBeat / 64;
      int latest = 0;  // humanized starts keep their order
      for (Planned& p : tk.notes) {
        int start = p.start, duration = p.duration;
        if (!s.humanize) {
          if (s.location) {
            int q = (start + half) / grid * grid;
            start += (q - start) * s.precision / 100;
          }
          if (s.duration) {
            int q = (duration + half) / grid * grid;
            if (q == 0) q = duration;
            duration += (q - duration) * s.precision / 100;
          }
        } else {
          if (s.location) {
            int moved = start + HumanizeOffset(s.humanizePrecision) * unit / 20;
            if (moved >= length || moved < 0) moved = start;
            start = std::max(moved, latest);
            latest = start;
          }
          if (s.duration)
            duration = std::max(1, duration + HumanizeOffset(s.humanizePrecision) * unit / 20);
        }
        if (duration > 0x7FFF) duration = 0x7FFF;
        // The note goes back as a note is made: its notation marks (ties, tie partners, written
        // values) belong to its old place and are written anew by transcription.
        const auto* old = reinterpret_cast<const NoteEvent*>(p.record.data());
        NoteEvent made;
        MakeNote(&made, old->pitch, (old->channel - 1) & 15, 0, 1, old->velocity, old->offVelocity);
        made.h.flags = old->h.flags;
        p.record.assign(reinterpret_cast<uint8_t*>(&made),
                        reinterpret_cast<uint8_t*>(&made) + sizeof made);
        auto* n = reinterpret_cast<NoteEvent*>(p.record.data());
        uint16_t target = id;
        if (start >= length) {  // rounded onto the next bar line
          target = NextMeasure(id);
          if (!target) {
            int bar = tk.at.bar + 1;
            int r = InsertMeasures(bar, 1);
            if (r != 0) return r;
            uint16_t voiceId = 0;
            VoiceByIndex(t, &voiceId);
            target = MeasureIdList(voiceId)[static_cast<size_t>(bar)];
          }
          start -= length;
        }
        n->h.time = n->notatedStart = static_cast<uint16_t>(start);
        if (start == 0) EndTiesInto(target, n->pitch, n->channel);
        if (InsertTiedNote(target, *n, duration) != 0) return kRefuseOutOfMemory;
      }
      MarkMeasureForNotation(id);
    }
  }
  return 0;
}

int TransposeKeyCode(int keyCode, int semitones) {
  if (keyCode < 1 || keyCode > 42) return keyCode;
  bool minor = keyCode >= 22;
  int fifths = (minor ? 31 : 13) - keyCode;
  int step = ((semitones % 12) + 12) % 12 * 7 % 12;  // a semitone is 7 fifths round the circle
  int f = fifths + step;
  while (f > 6) f -= 12;
  while (f < -6) f += 12;
  if (f == -6 && semitones > 0) f = 6;  // upwards spelt with sharps, downwards with flats
  if (f == 6 && semitones < 0) f = -6;
  return (minor ? 31 : 13) - f;
}

int Transpose(const NoteRange& range, int semitones, bool keys) {
  if (semitones > 120 || semitones < -120) return kRefuseInvalidParameter;
  if (semitones == 0) return kRefuseNotAboveZero;
  if (!ValidTracks(range)) return kRefuseTrackOutOfRange;
  for (int t = range.firstTrack; t <= range.lastTrack; ++t) {
    // Every piece of every tied note the range touches, found before any pitch changes (the
    // pieces are found by pitch), each moved once: a tied note moves whole, also where its
    // pieces lie outside the range.
    std::set<uint32_t> pieces;
    for (const RangeMeasure& rm : MeasuresOf(t, range)) {
      MeasureHeader* m = BLK_As<MeasureHeader>(rm.id);
      if (keys) m->key = static_cast<uint8_t>(TransposeKeyCode(m->key, semitones));
      for (uint16_t off : EventOffsets(rm.id)) {
        const EventHead* e = EventAt(rm.id, off);
        if (!IsNote(e) || !Inside(range, rm.bar, e->time)) continue;
        Piece head = TieHead(rm.id, off);
        std::vector<Piece> chain = TieChain(head.measure, head.offset);
        chain.push_back(head);
        chain.push_back({rm.id, off});
        for (const Piece& p : chain)
          pieces.insert(static_cast<uint32_t>(p.measure) << 16 | p.offset);
      }
      MarkMeasureForNotation(rm.id);
    }
    for (uint32_t key : pieces) {
      uint16_t measure = static_cast<uint16_t>(key >> 16),
               offset = static_cast<uint16_t>(key & 0xFFFF);
      NoteEvent* n = NoteAt(measure, offset);
      int pitch = n->pitch + semitones;
      if (pitch >= 0 && pitch <= 127) n->pitch = static_cast<uint8_t>(pitch);
      MarkMeasureForNotation(measure);
    }
  }
  return 0;
}

int ScaleVelocity(const NoteRange& range, int mode, int value1, int value2) {
  if ((mode == kVelocitySet || mode == kVelocityGradual) && (value1 < 0 || value1 > 127))
    return kRefuseVelocityRange;
  if (mode == kVelocityGradual && (value2 < 0 || value2 > 127)) return kRefuseVelocityRange;
  if (mode == kVelocityScale && value1 < 0) return kRefuseInvalidParameter;
  if (!ValidTracks(range)) return kRefuseTrackOutOfRange;
  for (int t = range.firstTrack; t <= range.lastTrack; ++t) {
    std::vector<RangeMeasure> measures = MeasuresOf(t, range);
    if (measures.empty()) continue;
    // Ticks from the range's begin to each measure's start, and the span of the range.
    long span = 0;
    std::vector<long> before;
    for (const RangeMeasure& rm : measures) {
      before.push_back(span);
      span += BarLength(rm.id);
    }
    long endAt = before.back() + std::min<long>(range.endOffset, BarLength(measures.back().id));
    if (measures.back().bar < range.endMeasure) endAt = span;
    long beginAt = measures.front().bar == range.beginMeasure ? range.beginOffset : 0;
    span = std::max(1L, endAt - beginAt);
    for (size_t i = 0; i < measures.size(); ++i) {
      const RangeMeasure& rm = measures[i];
      for (uint16_t off : EventOffsets(rm.id)) {
        const EventHead* e = EventAt(rm.id, off);
        if (!IsNote(e) || !Inside(range, rm.bar, e->time)) continue;
        NoteEvent* n = NoteAt(rm.id, off);
        long v = n->velocity;
        switch (mode) {
          case kVelocitySet:
            v = value1;
            break;
          case kVelocityGradual: {
            long elapsed = before[i] + n->h.time - beginAt;
            v = value1 + elapsed * (value2 - value1) / span;
            break;
          }
          case kVelocityScale:
            v = v * value1 / 100;
            break;
          case kVelocityAdd:
            v += value1;
            break;
          default:
            break;
        }
        n->velocity = static_cast<uint8_t>(std::clamp(v, 0L, 127L));
      }
      MarkMeasureForNotation(rm.id);
    }
  }
  return 0;
}

}  // namespace nv
