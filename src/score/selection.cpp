/*
 * Keeps the Score View's selection of song events and carries out the edits made on it: copy, cut,
 * delete, paste, move, note replacement, and inserting or deleting whole bars. The selection is a
 * vector of entries (track, bar, measure block, byte offset), kept in step with an index set for
 * lookup. Offsets go stale once a measure's bytes move, so the edits clear the selection, and
 * Valid rechecks an entry's type and time before use. A note held across a bar line is stored as
 * the note plus tied-in pieces at the following downbeats; edits take the note out with its
 * pieces, Hold strips its tie attributes, and Put inserts it again whole. The clipboard is a
 * second song in context 1, built by CopySelection and read by the paste functions, with its size
 * kept in g_clipTracks and g_clipBars.
 */
#include "score/selection.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "base/platform.h"
#include "score/note_entry.h"
#include "score/transcription.h"
#include "score/transcription_internal.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"
#include "song/undo_store.h"

namespace nv {
namespace {

// The song context of the clipboard song; the document is context 0.
constexpr int kClipboardContext = 1;

std::vector<SelEntry> g_sel;
// Must hold exactly the (measure, offset) pairs of g_sel. Add, SelectEvent and ClearAll change
// both together.
std::set<std::pair<uint16_t, uint16_t>> g_selIndex;  // (measure, offset) of every entry
// The size of the clipboard song; 0 tracks means the clipboard is empty.
int g_clipTracks = 0, g_clipBars = 0;

using Key = std::pair<uint16_t, uint16_t>;  // measure, offset

void ClearAll() {
  g_sel.clear();
  g_selIndex.clear();
}

// Rejects an offset outside the measure's used bytes and a pair that is already selected,
// returning false for both. It records the event's type and time so that Valid can later tell
// whether the offset still names the same event.
bool Add(SelEntry e) {
  MeasureHeader* m = BLK_As<MeasureHeader>(e.measure);
  if (!m || e.offset < kFirstEventOffset || e.offset + sizeof(EventHead) > m->bytesUsed ||
      m->bytesUsed > BLK_Size(e.measure))
    return false;
  const auto* h = reinterpret_cast<const EventHead*>(BLK_Ptr(e.measure) + e.offset);
  e.type = h->type;
  e.time = h->time;
  if (!g_selIndex.insert({e.measure, e.offset}).second) return false;
  g_sel.push_back(e);
  return true;
}

uint8_t* EventAt(uint16_t measure, uint16_t off) {
  return BLK_Ptr(measure) + off;
}

// Offset of the field naming a block the event owns, -1 when it owns none.
int OwnedField(int type) {
  // Each owned block id is a 16-bit little-endian value at this offset in the record.
  switch (type) {
    case kEvText:
      return 16;
    case kEvSysex:
      return 10;
    case kEvWave:
      return 10;
    case kEvNoodle:
      return 12;
    default:
      return -1;
  }
}

uint16_t OwnedBlock(const uint8_t* rec) {
  int f = OwnedField(reinterpret_cast<const EventHead*>(rec)->type);
  // A record whose length byte is too short to hold the field owns nothing. Otherwise the id is
  // read low byte first: bytes 0x34, 0x12 give block 0x1234.
  if (f < 0 || rec[0] < f + 2) return 0;
  return static_cast<uint16_t>(rec[f] | rec[f + 1] << 8);
}

bool IsNote(const uint8_t* rec) {
  auto* h = reinterpret_cast<const EventHead*>(rec);
  // Byte 28 is where the attribute codes start (as Hold reads them), so shorter records are not
  // treated as notes.
  return h->type == kEvNote && h->cb >= 28;
}
bool IsPiece(const uint8_t* rec) {
  return IsNote(rec) && NoteHasAttr(reinterpret_cast<const NoteEvent*>(rec), kAttrTiedIn);
}

int MeasureTicks(uint16_t measure) {
  MeasureHeader* m = BLK_As<MeasureHeader>(measure);
  // A missing measure counts as 384 ticks, and a zero numerator counts as 4.
  return m ? static_cast<int>(BarTicks(m->numerator ? m->numerator : 4)) : 384;
}

// The measure's records, as (offset) in storage order.
template <class F>
void ForEachEvent(uint16_t measure, F&& f) {
  MeasureHeader* m = BLK_As<MeasureHeader>(measure);
  if (!m || m->bytesUsed > BLK_Size(measure)) return;
  // Each step asks NextEventOffset for the next record. A zero offset, reaching bytesUsed, or a
  // false return from f ends the walk. A measure that claims more bytes than its block holds is
  // skipped entirely.
  for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(measure)->bytesUsed;
       off = NextEventOffset(measure, off))
    if (!f(off)) return;
}

// The tie piece continuing the note (pitch, channel) at the downbeat of measure, 0 when none.
uint16_t PieceIn(uint16_t measure, int pitch, int channel) {
  uint16_t found = 0;
  // Only pieces at tick 0 count. The first match ends the walk, because f returns false once found
  // is set.
  ForEachEvent(measure, [&](uint16_t off) {
    auto* n = reinterpret_cast<NoteEvent*>(EventAt(measure, off));
    if (n->h.time == 0 && IsPiece(EventAt(measure, off)) && n->pitch == pitch &&
        n->channel == channel)
      found = off;
    return found == 0;
  });
  return found;
}

// The pieces that carry a note on past its bar line, bar by bar.
std::vector<Key> PiecesOf(uint16_t measure, uint16_t off) {
  std::vector<Key> out;
  // Each step tests whether the current note or piece runs past its bar. A note at 300 lasting 200
  // in a 384-tick bar ends at 500, so the piece at the next downbeat is added and then tested the
  // same way. The guard caps the walk at 4096 bars.
  for (int guard = 0; guard < 4096; ++guard) {
    auto* n = reinterpret_cast<NoteEvent*>(EventAt(measure, off));
    if (static_cast<int>(n->h.time) + n->duration <= MeasureTicks(measure)) break;
    int pitch = n->pitch, channel = n->channel;
    uint16_t next = NextMeasure(measure);
    if (!next) break;
    uint16_t piece = PieceIn(next, pitch, channel);
    if (!piece) break;
    out.push_back({next, piece});
    measure = next, off = piece;
  }
  return out;
}

// The note a piece continues (walking back to the first bar), {0, 0} when none is found.
Key OriginOf(uint16_t measure, uint16_t off) {
  // Each step looks in the previous bar for a note of the same pitch and channel that sounds past
  // that bar's end; the last such note in storage order wins. If that note is itself a piece, the
  // walk goes on from it. No previous bar, or no such note, gives {0, 0}.
  for (int guard = 0; guard < 4096; ++guard) {
    auto* p = reinterpret_cast<NoteEvent*>(EventAt(measure, off));
    int pitch = p->pitch, channel = p->channel;
    uint16_t prev = PreviousMeasure(measure);
    if (!prev) return {0, 0};
    int ticks = MeasureTicks(prev);
    Key found{0, 0};
    ForEachEvent(prev, [&](uint16_t o) {
      auto* n = reinterpret_cast<NoteEvent*>(EventAt(prev, o));
      if (IsNote(EventAt(prev, o)) && n->pitch == pitch && n->channel == channel &&
          static_cast<int>(n->h.time) + n->duration > ticks)
        found = {prev, o};
      return true;
    });
    if (!found.first) return {0, 0};
    if (!IsPiece(EventAt(found.first, found.second))) return found;
    measure = found.first, off = found.second;
  }
  return {0, 0};
}

// An event taken out of the song (or the clipboard): where it goes and its bytes.
struct Held {
  int track = 0;  // relative or absolute, as the caller uses it
  int64_t bar = 0;
  int64_t tick = 0;
  // rec holds the record's bytes, and owned holds a copy of the block it names, empty when it
  // names none.
  std::vector<uint8_t> rec, owned;
};

Held Hold(int track, int64_t bar, uint16_t measure, uint16_t off) {
  Held h;
  const uint8_t* e = EventAt(measure, off);
  h.track = track;
  h.bar = bar;
  h.tick = reinterpret_cast<const EventHead*>(e)->time;
  // e[0] is the record's length, so the whole record is copied.
  h.rec.assign(e, e + e[0]);
  if (uint16_t b = OwnedBlock(e)) {
    if (const uint8_t* data = BLK_Ptr(b)) h.owned.assign(data, data + BLK_Size(b));
  }
  if (IsNote(e)) {
    // Ties are the store's bookkeeping: the note is put in again whole and gets new pieces.
    auto* n = reinterpret_cast<NoteEvent*>(h.rec.data());
    // The attribute codes are compacted in place without the two tie codes, the freed bytes are
    // zeroed, and the kept count goes into the top three bits of attrBits. For example, codes
    // [tied-in, A, ties-out] become [A, 0, 0] with a count of 1.
    int count = NoteAttrCount(n), kept = 0;
    for (int i = 0; i < count && 28 + i < n->h.cb; ++i) {
      uint8_t code = h.rec[28 + i];
      if (code != kAttrTiedIn && code != kAttrTiesOut) h.rec[28 + kept++] = code;
    }
    for (int i = kept; 28 + i < n->h.cb; ++i) h.rec[28 + i] = 0;
    n->attrBits = static_cast<uint16_t>((n->attrBits & 0x1FFF) | kept << 13);
  }
  return h;
}

// Puts a held event into a measure of the selected context at tick. 0 ok.
int Put(const Held& h, uint16_t measure, int tick) {
  // The held bytes are copied, so one Held can be put more than once, each time with its own new
  // copy of the owned block.
  std::vector<uint8_t> rec = h.rec;
  if (rec.size() < sizeof(EventHead)) return 1;
  int field = OwnedField(reinterpret_cast<EventHead*>(rec.data())->type);
  uint16_t block = 0;
  if (field >= 0 && !h.owned.empty() && static_cast<int>(rec.size()) >= field + 2) {
    block = BLK_Alloc(static_cast<int32_t>(h.owned.size()));
    if (!block) return 1;
    std::memcpy(BLK_Ptr(block), h.owned.data(), h.owned.size());
    rec[field] = static_cast<uint8_t>(block & 0xFF);
    rec[field + 1] = static_cast<uint8_t>(block >> 8);
  }
  // The record's time, and for a note also its notated start, are set to the destination tick.
  reinterpret_cast<EventHead*>(rec.data())->time = static_cast<uint16_t>(tick);
  if (IsNote(rec.data()))
    reinterpret_cast<NoteEvent*>(rec.data())->notatedStart = static_cast<uint16_t>(tick);
  if (InsertEvent(measure, static_cast<uint16_t>(tick), rec.data(), false, kLayerOrdinary) ==
      kInsertFailed) {
    // When insertion fails, the copy of the owned block made above is freed again.
    BLK_Free(block);
    return 1;
  }
  return 0;
}

// Removes events (offsets of one measure may be given in any order) and frees what they own.
void RemoveEvents(std::vector<Key> keys) {
  // Within a measure, offsets are taken from the highest down, so deleting one record does not
  // move a record still to be deleted that lies before it. Sorting also puts duplicates side by
  // side for unique.
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    return a.first != b.first ? a.first < b.first : a.second > b.second;
  });
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (const Key& k : keys) {
    MeasureHeader* m = BLK_As<MeasureHeader>(k.first);
    if (!m || k.second >= m->bytesUsed) continue;
    uint16_t owned = OwnedBlock(EventAt(k.first, k.second));
    // The owned block is freed only after its event was deleted.
    if (DeleteEventAt(k.first, k.second) == 0) BLK_Free(owned);
  }
}

// Whether the entry still names a selectable event.
bool Valid(const SelEntry& s) {
  MeasureHeader* m = BLK_As<MeasureHeader>(s.measure);
  // 6 bytes is the smallest record accepted. The stored type and time must still match, so an
  // offset that now lands on another event is no longer valid.
  if (!m || s.offset < kFirstEventOffset || s.offset + 6 > m->bytesUsed ||
      m->bytesUsed > BLK_Size(s.measure))
    return false;
  const uint8_t* e = EventAt(s.measure, s.offset);
  const auto* h = reinterpret_cast<const EventHead*>(e);
  return e[0] >= 6 && s.offset + e[0] <= m->bytesUsed && Selectable(e) && h->type == s.type &&
         h->time == s.time;
}

// The events to take out for the selection: selected events, the pieces of selected notes,
// selected pieces whose note is not found; pieces of a note that stays are left.
std::vector<Key> EventsToRemove(bool withPieces) {
  // The set drops invalid and duplicate entries and orders the rest by measure and offset.
  std::set<Key> selected;
  for (const SelEntry& s : g_sel)
    if (Valid(s)) selected.insert({s.measure, s.offset});
  std::vector<Key> out;
  for (const Key& k : selected) {
    const uint8_t* e = EventAt(k.first, k.second);
    if (IsPiece(e)) {
      // A piece goes with its note (or stays with it); one without a note goes alone.
      if (OriginOf(k.first, k.second).first) continue;
    }
    out.push_back(k);
    // withPieces is false for a move, which collects the pieces itself.
    if (withPieces && IsNote(e))
      for (const Key& p : PiecesOf(k.first, k.second)) out.push_back(p);
  }
  return out;
}

void RenotateTouched(const std::set<int>& tracks) {
  for (int t : tracks) RenotateTrack(t, true);
}

template <class F>
void ForEachTrackMeasure(int track, F&& f) {
  uint16_t voice = 0;
  if (!VoiceByIndex(track, &voice)) return;
  uint32_t bar = 0;
  ForEachMeasure(voice, [&](uint16_t id) { return f(bar++, id); });
}

bool TrackHasLoop(int track) {
  bool loop = false;
  ForEachTrackMeasure(track, [&](uint32_t, uint16_t id) {
    MeasureHeader* m = BLK_As<MeasureHeader>(id);
    loop = m && m->kind == kKindLoopMeasure;
    // The walk stops at the first loop measure.
    return !loop;
  });
  return loop;
}

void SelectMeasureEvents(int track, uint32_t bar, uint16_t id, uint32_t fromTick, uint32_t toTick,
                         int low, int high) {
  MeasureHeader* m = BLK_As<MeasureHeader>(id);
  // Only ordinary measures are searched. Ticks are taken in [fromTick, toTick), and the pitch
  // range applies to notes only.
  if (!m || m->kind != kKindMeasure) return;
  ForEachEvent(id, [&](uint16_t off) {
    const uint8_t* e = EventAt(id, off);
    uint32_t t = reinterpret_cast<const EventHead*>(e)->time;
    bool inPitch = !IsNote(e) || (reinterpret_cast<const NoteEvent*>(e)->pitch >= low &&
                                  reinterpret_cast<const NoteEvent*>(e)->pitch <= high);
    // Pieces pass as selectable notes too, and Add skips events already selected.
    if (Selectable(e) && t >= fromTick && t < toTick && inPitch) Add({track, bar, id, off});
    return true;
  });
}

}  // namespace

const std::vector<SelEntry>& Selection() {
  return g_sel;
}
void ClearSelection() {
  ClearAll();
}

bool IsSelected(uint16_t measure, uint16_t offset) {
  return g_selIndex.count({measure, offset}) != 0;
}

bool Selectable(const uint8_t* record) {
  switch (reinterpret_cast<const EventHead*>(record)->type) {
    case kEvNote:
      return record[0] >= 28;
    case kEvProgram:
    case kEvController:
    case kEvChanAftertouch:
    case kEvKeyAftertouch:
    case kEvPitchBend:
    case kEvText:
    case kEvSysex:
    case kEvNoodle:
      return true;
    default:
      return false;
  }
}

void SelectEvent(int track, uint32_t bar, uint16_t measure, uint16_t offset, bool toggle) {
  // Add fails for an event that is already selected or an invalid offset. Only then, and only with
  // toggle, is the pair taken out of both the index and the vector. Without toggle, a selected
  // event stays selected.
  if (Add({track, bar, measure, offset}) || !toggle) return;
  g_selIndex.erase({measure, offset});
  g_sel.erase(
      std::remove_if(g_sel.begin(), g_sel.end(),
                     [&](const SelEntry& s) { return s.measure == measure && s.offset == offset; }),
      g_sel.end());
}

int SelectAll() {
  ClearAll();
  int tracks = VoiceCount();
  for (int t = 0; t < tracks; ++t)
    ForEachTrackMeasure(t, [&](uint32_t bar, uint16_t id) {
      SelectMeasureEvents(t, bar, id, 0, 0xFFFFFFFFu, 0, 127);
      return true;
    });
  return static_cast<int>(g_sel.size());
}

int SelectMeasures(int from, int to, bool add, int* badField) {
  // from and to are 1-based bar numbers. badField gets 530 when from is outside 1..bars and 531
  // when to is below from. to is then cut to the song's bar count.
  int bars = static_cast<int>(Voices().barCount);
  if (from < 1 || from > bars) {
    if (badField) *badField = 530;
    return kMsgMeasureOutOfRange;
  }
  if (to < from) {
    if (badField) *badField = 531;
    return kMsgMeasureOutOfRange;
  }
  to = std::min(to, bars);
  if (!add) ClearAll();
  int tracks = VoiceCount();
  for (int t = 0; t < tracks; ++t)
    ForEachTrackMeasure(t, [&](uint32_t bar, uint16_t id) {
      if (bar + 1 >= static_cast<uint32_t>(from) && bar + 1 <= static_cast<uint32_t>(to))
        SelectMeasureEvents(t, bar, id, 0, 0xFFFFFFFFu, 0, 127);
      // With from 2 and to 3, bar indexes 1 and 2 are selected, and each track's walk stops after
      // index 2.
      return bar + 1 < static_cast<uint32_t>(to);
    });
  return 0;
}

int SelectTracks(int first, int last, bool add) {
  int tracks = VoiceCount();
  first = std::max(first, 0);
  last = std::min(last, tracks - 1);
  // The loop check comes before ClearAll, so a refused request keeps the old selection.
  for (int t = first; t <= last; ++t)
    if (TrackHasLoop(t)) return kMsgLoopTrack;
  if (!add) ClearAll();
  for (int t = first; t <= last; ++t)
    ForEachTrackMeasure(t, [&](uint32_t bar, uint16_t id) {
      SelectMeasureEvents(t, bar, id, 0, 0xFFFFFFFFu, 0, 127);
      return true;
    });
  return 0;
}

int SelectRange(int firstTrack, int lastTrack, uint32_t from, uint32_t to, int low, int high,
                bool add) {
  if (!add) ClearAll();
  size_t before = g_sel.size();
  for (int t = std::max(firstTrack, 0); t <= std::min(lastTrack, VoiceCount() - 1); ++t)
    ForEachTrackMeasure(t, [&](uint32_t bar, uint16_t id) {
      EntryBar b;
      if (!BarOf(bar, &b)) return false;
      // from and to are song ticks, and each bar that overlaps them gets the part inside it,
      // relative to the bar's start. A bar starting at 768 and 384 ticks long, with from 900 and
      // to 1000, selects its ticks 132 to 231.
      uint32_t end = b.start + static_cast<uint32_t>(b.ticks);
      if (end > from && b.start < to)
        SelectMeasureEvents(t, bar, id, from > b.start ? from - b.start : 0, to - b.start, low,
                            high);
      // A track's walk ends at the first bar starting at or after to, or where BarOf fails.
      return b.start < to;
    });
  // Only the entries this call added are counted.
  return static_cast<int>(g_sel.size() - before);
}

bool SelectionBounds(SelBounds* out) {
  // Start and end are the earliest and latest onsets as song ticks. The first entry sets every
  // field, so out need not be initialized. Any entry that is no longer valid fails the whole call.
  if (g_sel.empty()) return false;
  bool first = true;
  for (const SelEntry& s : g_sel) {
    if (!Valid(s)) return false;
    EntryBar b;
    if (!BarOf(s.bar, &b)) return false;
    int tick = reinterpret_cast<const EventHead*>(EventAt(s.measure, s.offset))->time;
    uint32_t t = b.start + static_cast<uint32_t>(tick);
    if (first || t < out->startTime) {
      out->startTime = t, out->startBar = s.bar, out->startOffset = tick;
    }
    if (first || t > out->endTime) {
      out->endTime = t, out->endBar = s.bar, out->endOffset = tick;
    }
    if (first || s.track < out->firstTrack) out->firstTrack = s.track;
    if (first || s.track > out->lastTrack) out->lastTrack = s.track;
    first = false;
  }
  return true;
}

int CopySelection() {
  ScopedSongContext document(0);
  SelBounds b;
  // The bounds give the bars and tracks the clipboard song spans. The signature of every bar from
  // start to end is copied, whether or not that bar holds a selected event.
  if (!SelectionBounds(&b)) return 1;
  std::vector<Held> held;
  std::vector<std::pair<int, int>> sigs;  // the bars' numerators and denominators
  for (uint32_t bar = b.startBar; bar <= b.endBar; ++bar) {
    EntryBar info;
    if (!BarOf(bar, &info)) return 1;
    sigs.push_back({info.numerator, info.denominator});
  }
  for (const SelEntry& s : g_sel) {
    const uint8_t* e = EventAt(s.measure, s.offset);
    if (IsPiece(e) && OriginOf(s.measure, s.offset).first) continue;  // copied with its note
    // Tracks and bars are stored relative to the bounds' first track and start bar.
    held.push_back(Hold(s.track - b.firstTrack, static_cast<int64_t>(s.bar - b.startBar), s.measure,
                        s.offset));
  }
  int tracks = b.lastTrack - b.firstTrack + 1;
  // The clipboard song: made whole first, then filled.
  SelectSongContext(kClipboardContext);
  // From here on the clipboard context is current, and both exits below select context 0 again.
  bool ok = NewSong(0) == 0;
  uint16_t ruler = HeaderB().rulerHeader;
  for (size_t i = 0; ok && i < sigs.size(); ++i)
    ok = AppendBar(ruler, sigs[i].first, sigs[i].second) != 0;
  // Voices are added past the first, so the clipboard song has one for each track in the bounds.
  for (int t = 1; ok && t < tracks; ++t) ok = AddVoice(ruler) != 0;
  for (size_t i = 0; ok && i < held.size(); ++i) {
    uint16_t id = 0;
    ok = MeasureByVoiceBar(held[i].track, static_cast<int>(held[i].bar), &id) && id &&
         Put(held[i], id, static_cast<int>(held[i].tick)) == 0;
  }
  if (!ok) {
    // A failed build closes the clipboard song and marks the clipboard empty.
    CloseSong();
    g_clipTracks = g_clipBars = 0;
    SelectSongContext(0);
    return 1;
  }
  g_clipTracks = tracks;
  g_clipBars = static_cast<int>(sigs.size());
  SelectSongContext(0);
  return 0;
}

int DeleteSelection() {
  ScopedSongContext document(0);
  std::vector<Key> keys = EventsToRemove(true);
  std::set<int> tracks;
  std::map<uint16_t, int> trackOf;
  // Each measure maps to the track of the last selected entry in it.
  for (const SelEntry& s : g_sel) trackOf[s.measure] = s.track;
  for (const Key& k : keys) {
    // Measures are marked changed before their events are removed.
    MarkMeasureChanged(k.first);
    auto it = trackOf.find(k.first);
    if (it != trackOf.end()) tracks.insert(it->second);
  }
  // Pieces lie in the same tracks as their notes (the following bars).
  RemoveEvents(keys);
  ClearAll();
  if (!keys.empty()) {
    RenotateTouched(tracks);
    // Renotation and the modified flag happen only when something was removed. The returned count
    // includes pieces.
    HeaderA().modified = 1;
  }
  return static_cast<int>(keys.size());
}

int CutSelection() {
  if (g_sel.empty()) return 1;
  // An undo snapshot is taken before anything changes; when UndoSaveOrAsk declines, nothing is
  // cut.
  if (!UndoSaveOrAsk(UndoKind::kCut)) return 1;
  if (CopySelection() != 0) return 1;
  DeleteSelection();
  return 0;
}

bool ClipboardHasData() {
  return g_clipTracks > 0;
}
int ClipboardTracks() {
  return g_clipTracks;
}
int ClipboardBars() {
  return g_clipBars;
}

void ResetClipboard() {
  {
    // The clipboard song is closed inside its own context, which the scope restores before the
    // counts go to 0.
    ScopedSongContext clip(kClipboardContext);
    CloseSong();
  }
  g_clipTracks = g_clipBars = 0;
}

namespace {

// Where held events land from (track, bar, tick) on: bars carried past a bar's end; bars
// past the song's end take the last bar's length. Fills h.bar / h.tick absolute.
void PlaceHeld(std::vector<Held>* held, int track, uint32_t bar, int tick) {
  // Example with 384-tick bars: a held event at relative bar 0, tick 500, pasted at bar 2, tick
  // 100, gives tick 600 in bar 2. That carries over to bar 3, tick 216. The guard caps the
  // carrying at 100000 bars.
  uint32_t bars = Voices().barCount;
  EntryBar last;
  BarOf(bars ? bars - 1 : 0, &last);
  for (Held& h : *held) {
    h.track += track;
    int64_t b = static_cast<int64_t>(bar) + h.bar, t = h.tick + tick;
    for (int guard = 0; guard < 100000; ++guard) {
      EntryBar info;
      int ticks = b < static_cast<int64_t>(bars) && BarOf(static_cast<uint32_t>(b), &info)
                      ? info.ticks
                      : last.ticks;
      if (t < ticks) break;
      t -= ticks;
      ++b;
    }
    h.bar = b, h.tick = t;
  }
}

bool ReachesLoop(const std::vector<Held>& held, int firstBar) {
  int tracks = VoiceCount();
  std::map<int, int64_t> lastBar;
  // Tracks that do not exist yet are skipped here; MakeRoom adds them later.
  for (const Held& h : held)
    if (h.track < tracks) lastBar[h.track] = std::max(lastBar[h.track], h.bar);
  for (const auto& entry : lastBar) {
    const int64_t endBar = entry.second;  // a plain copy: clang 14 lambdas cannot capture bindings
    bool loop = false;
    ForEachTrackMeasure(entry.first, [&](uint32_t bar, uint16_t id) {
      MeasureHeader* m = BLK_As<MeasureHeader>(id);
      // Any bar of the track from firstBar up to the highest bar it receives that is not an
      // ordinary measure refuses the paste.
      if (static_cast<int64_t>(bar) >= firstBar && static_cast<int64_t>(bar) <= endBar)
        loop = m && m->kind != kKindMeasure;
      return !loop && static_cast<int64_t>(bar) <= endBar;
    });
    if (loop) return true;
  }
  return false;
}

// Adds tracks and bars so that every held event has its measure. False on failure.
bool MakeRoom(const std::vector<Held>& held, int clickedTrack) {
  int64_t needBars = 0;
  int needTracks = 0;
  for (const Held& h : held) {
    needBars = std::max(needBars, h.bar + 1);
    needTracks = std::max(needTracks, h.track + 1);
  }
  // New tracks share the clicked track's ruler, and new bars repeat the last bar's signature.
  VoiceBlock* v = VoiceByIndex(clickedTrack, nullptr);
  if (!v) return false;
  uint16_t ruler = v->rulerHeader;
  while (VoiceCount() < needTracks)
    if (!AddVoice(ruler)) return false;
  while (static_cast<int64_t>(Voices().barCount) < needBars) {
    EntryBar last;
    if (!BarOf(Voices().barCount - 1, &last) || !AppendBar(ruler, last.numerator, last.denominator))
      return false;
  }
  // The voice cache is invalidated so that MeasureByVoiceBar sees the added tracks and bars.
  InvalidateVoiceCache();
  return true;
}

int PutAll(const std::vector<Held>& held) {
  std::set<int> tracks;
  int result = 0;
  for (const Held& h : held) {
    uint16_t id = 0;
    MeasureHeader* m = MeasureByVoiceBar(h.track, static_cast<int>(h.bar), &id);
    // A missing or non-ordinary measure, or a failed Put, sets the result to 1, and the remaining
    // events are still put.
    if (!m || m->kind != kKindMeasure || Put(h, id, static_cast<int>(h.tick)) != 0) {
      result = 1;
      continue;
    }
    MarkMeasureChanged(id);
    tracks.insert(h.track);
  }
  RenotateTouched(tracks);
  HeaderA().modified = 1;
  return result;
}

}  // namespace

int PasteClipboard(int track, uint32_t bar, int tick) {
  if (!ClipboardHasData()) return 1;
  std::vector<Held> held;
  {
    ScopedSongContext clip(kClipboardContext);
    // Only selectable records that are not pieces are taken from the clipboard.
    for (int t = 0; t < g_clipTracks; ++t)
      ForEachTrackMeasure(t, [&](uint32_t m, uint16_t id) {
        ForEachEvent(id, [&](uint16_t off) {
          if (Selectable(EventAt(id, off)) && !IsPiece(EventAt(id, off)))
            held.push_back(Hold(t, m, id, off));
          return true;
        });
        return true;
      });
  }
  ScopedSongContext document(0);
  // The clipboard is read first, and the target track and bar must then exist in the document.
  if (track < 0 || track >= VoiceCount() || bar >= Voices().barCount) return 1;
  PlaceHeld(&held, track, bar, tick);
  // The loop check runs before MakeRoom, so a refused paste adds no tracks or bars.
  if (ReachesLoop(held, static_cast<int>(bar))) {
    ShowMessageId(kMsgPasteIntoLoop);
    return kMsgPasteIntoLoop;
  }
  if (!MakeRoom(held, track)) return 1;
  // The old selection's offsets go stale once events are inserted.
  ClearAll();
  return PutAll(held);
}

int MoveSelection(int64_t deltaTicks, int deltaPitch) {
  ScopedSongContext document(0);
  std::vector<Key> keys = EventsToRemove(false);
  if (keys.empty()) return 0;
  std::map<uint16_t, SelEntry> entryOf;
  // Keyed by measure, so each key takes its track and bar from the last selected entry in its
  // measure.
  for (const SelEntry& s : g_sel) entryOf[s.measure] = s;
  std::vector<Held> held;
  std::vector<Key> remove;
  std::set<int> tracks;
  uint32_t bars = Voices().barCount;
  for (const Key& k : keys) {
    const SelEntry& s = entryOf[k.first];
    EntryBar b;
    if (!BarOf(s.bar, &b)) return 1;
    Held h = Hold(s.track, 0, k.first, k.second);
    // The target is found in song ticks. An event at tick 100 of a bar starting at 384, moved by
    // -200, lands at song tick 284. When bar 0 is 384 ticks long, BarAtTick places that in bar 0
    // at tick 284.
    int64_t t = static_cast<int64_t>(b.start) + h.tick + deltaTicks;
    uint32_t nb = 0;
    EntryBar dest;
    // Every destination is checked before anything is removed, so a refused move changes nothing.
    if (t < 0 || !BarAtTick(static_cast<uint32_t>(t), &nb, &dest) || nb >= bars) {
      ShowMessageId(kMsgEditLoopMeasure);
      return kMsgEditLoopMeasure;
    }
    bool loop = false;
    if (!EditableMeasure(s.track, nb, &loop) || loop) {
      ShowMessageId(kMsgEditLoopMeasure);
      return kMsgEditLoopMeasure;
    }
    h.bar = nb;
    h.tick = t - dest.start;
    if (IsNote(h.rec.data())) {
      auto* n = reinterpret_cast<NoteEvent*>(h.rec.data());
      // The pitch is clamped to 0..127.
      n->pitch = static_cast<uint8_t>(std::clamp(n->pitch + deltaPitch, 0, 127));
    }
    held.push_back(std::move(h));
    remove.push_back(k);
    // The note's old pieces are removed with it, and the note is put back whole at its
    // destination.
    if (IsNote(EventAt(k.first, k.second)))
      for (const Key& p : PiecesOf(k.first, k.second)) remove.push_back(p);
    tracks.insert(s.track);
  }
  for (const Key& k : remove) MarkMeasureChanged(k.first);
  RemoveEvents(remove);
  ClearAll();
  int r = PutAll(held);
  RenotateTouched(tracks);
  return r;
}

int ReplaceNote(int track, uint32_t bar, uint16_t measure, uint16_t offset, const NoteFields& f) {
  ScopedSongContext document(0);
  bool loop = false;
  // f.bar names the destination bar, and its measure is checked before the old note is touched.
  uint16_t target = EditableMeasure(track, f.bar, &loop);
  if (!target) return 1;
  if (loop) {
    ShowMessageId(kMsgEditLoopMeasure);
    return kMsgEditLoopMeasure;
  }
  ClearAll();
  // The note is made the only selection so that EventsToRemove gathers it together with its
  // pieces. The selection is left empty afterwards.
  Add({track, bar, measure, offset});
  std::vector<Key> keys = EventsToRemove(true);
  ClearAll();
  if (keys.empty()) return 1;
  for (const Key& k : keys) MarkMeasureChanged(k.first);
  RemoveEvents(keys);
  NoteEvent n;
  MakeNote(&n, f.pitch, f.channel, static_cast<uint16_t>(f.tick),
           static_cast<uint16_t>(std::clamp(f.duration, 1, 0x7FFF)), f.onVelocity, f.offVelocity);
  int r = InsertEvent(target, static_cast<uint16_t>(f.tick), reinterpret_cast<uint8_t*>(&n), false,
                      kLayerOrdinary) == kInsertFailed;
  MarkMeasureChanged(target);
  RenotateTrack(track, true);
  HeaderA().modified = 1;
  return r;
}

namespace {

// Puts measure x into the bar ring of mark, at its bottom.
void JoinBarRing(uint16_t markId, uint16_t x) {
  // mark->up names the ring's last measure and mark->down its first, and the ring closes through
  // the mark. Joining x to an empty ring (up 0) sets mark.up = mark.down = x and x.up = x.down =
  // mark. Joining y next sets x.down = y, y.up = x and y.down = mark.
  auto* mark = BLK_As<MeasureHeader>(markId);
  uint16_t lastId = mark->up ? mark->up : markId;
  mark->up = x;
  if (lastId == markId)
    mark->down = x;
  else
    BLK_As<MeasureHeader>(lastId)->down = x;
  auto* m = BLK_As<MeasureHeader>(x);
  m->up = lastId;
  m->down = markId;
}

// Links x into a circular chain of MeasureHeader-shaped blocks just before `before`.
void LinkBefore(uint16_t before, uint16_t x) {
  // Requires that before is already linked, so its prev names a real block.
  auto* b = BLK_As<MeasureHeader>(before);
  uint16_t prevId = b->prev;
  auto* m = BLK_As<MeasureHeader>(x);
  m->prev = prevId;
  m->next = before;
  BLK_As<MeasureHeader>(prevId)->next = x;
  b->prev = x;
}

bool SongHasLoopOrRulers() {
  uint16_t ruler = 0;
  bool odd = false;
  // True when the voices use different rulers, when any voice has a loop byte other than kNoLoop,
  // or when any track holds a loop measure.
  ForEachVoice([&](uint16_t id) {
    VoiceBlock* v = BLK_As<VoiceBlock>(id);
    if (!ruler) ruler = v->rulerHeader;
    odd = v->rulerHeader != ruler || v->loopByte != kNoLoop;
    return !odd;
  });
  for (int t = 0; !odd && t < VoiceCount(); ++t) odd = TrackHasLoop(t);
  return odd;
}

// Bar starts follow from the first bar on; a signature is shown where it changes.
void RestartRuler(uint16_t rulerId) {
  // The first mark keeps its start tick, and each later one starts where the previous one ends.
  // The signature-change bit is set on the first mark and wherever the numerator or denominator
  // differs from the mark before.
  uint32_t start = 0;
  int prevNum = 0, prevDen = 0;
  bool firstMark = true;
  ForEachRulermark(rulerId, [&](uint16_t id) {
    auto* r = BLK_As<RulermarkHeader>(id);
    if (firstMark) start = r->startTick;
    r->startTick = start;
    int den = RulermarkDenominator(r);
    bool change = firstMark || r->numerator != prevNum || den != prevDen;
    r->sigBits =
        static_cast<uint8_t>(change ? r->sigBits | kMarkSigChange : r->sigBits & ~kMarkSigChange);
    prevNum = r->numerator, prevDen = den;
    start += BarTicks(r->numerator);
    firstMark = false;
    return true;
  });
}

// After the bar list changed: counts, cursors and caches.
void StructureChanged(uint16_t rulerId) {
  // The ruler is restarted first, so the bar starts are right before the caches are cleared and
  // the voice is re-selected. A current voice index past the count falls back to 0.
  RestartRuler(rulerId);
  if (auto* v = BLK_As<VoiceBlock>(HeaderA().voice)) Voices().measureCount = v->measureCount;
  if (auto* r = BLK_As<RulerHeader>(rulerId)) HeaderA().rulermark = r->firstRulermark;
  InvalidateVoiceCache();
  BumpSongEpoch();
  int current = CurrentVoiceIndex();
  SelectVoiceByIndex(current < VoiceCount() ? current : 0);
  HeaderA().modified = 1;
}

}  // namespace

int InsertBarsBefore(uint32_t at, const std::vector<std::pair<int, int>>& signatures) {
  ScopedSongContext document(0);
  uint32_t bars = Voices().barCount;
  VoiceBlock* first = BLK_As<VoiceBlock>(HeaderB().voice);
  if (!first || signatures.empty()) return 1;
  uint16_t rulerId = first->rulerHeader;
  // At or past the last bar, the bars are simply appended.
  if (at >= bars) {
    for (const auto& [num, den] : signatures)
      if (!AppendBar(rulerId, num, den)) return 1;
    InvalidateVoiceCache();
    BumpSongEpoch();
    return 0;
  }
  uint16_t oldMark = 0;
  RulermarkHeader* o = RulermarkByBar(static_cast<int>(at), &oldMark);
  if (!o) return 1;
  int resolution = HeaderA().rulerResolution ? HeaderA().rulerResolution : 16;
  // Everything is made first, then linked without further failure.
  std::vector<uint16_t> marks;
  std::vector<std::vector<uint16_t>> measures;  // [bar][voice]
  std::vector<uint16_t> voices, oldMeasures;
  ForEachVoice([&](uint16_t id) {
    voices.push_back(id);
    return true;
  });
  for (size_t v = 0; v < voices.size(); ++v) {
    uint16_t id = 0;
    // Every voice must have a measure at the insertion bar, since the new measures are linked
    // before it.
    MeasureByVoiceBar(static_cast<int>(v), static_cast<int>(at), &id);
    if (!id) return 1;
    oldMeasures.push_back(id);
  }
  bool ok = true;
  for (const auto& [num, den] : signatures) {
    // New marks take the old mark's start tick, which RestartRuler recomputes later, and its
    // tempo. The last argument is the resolution over the denominator, at least 1: 16 over 4 gives
    // 4, and 16 over 32 gives 1.
    uint16_t mark = MakeRulermark(num, den, o->startTick, BLK_As<RulermarkHeader>(oldMark)->tempo,
                                  std::max(1, resolution / std::max(den, 1)));
    if (!mark) {
      ok = false;
      break;
    }
    marks.push_back(mark);
    measures.emplace_back();
    for (size_t v = 0; v < voices.size() && ok; ++v) {
      uint16_t m = MakeMeasure(num);
      ok = m != 0;
      if (ok) measures.back().push_back(m);
    }
    if (!ok) break;
  }
  // On failure, every block made so far is freed, and nothing has been linked yet.
  if (!ok) {
    for (auto& row : measures)
      for (uint16_t m : row) {
        FreeEventBlocks(m);
        BLK_Free(m);
      }
    for (uint16_t mark : marks) {
      BLK_Free(BLK_As<RulermarkHeader>(mark)->timeSig);
      BLK_Free(mark);
    }
    return 1;
  }
  RulerHeader* ruler = BLK_As<RulerHeader>(rulerId);
  for (size_t b = 0; b < marks.size(); ++b) {
    // Each new mark goes in just before the old one, so the marks keep the signatures' order. When
    // inserting before the first bar, only the first new mark becomes the ruler's first.
    if (ruler->firstRulermark == oldMark) ruler->firstRulermark = marks[b];
    LinkBefore(oldMark, marks[b]);
    for (size_t v = 0; v < voices.size(); ++v) {
      uint16_t m = measures[b][v];
      auto* old = BLK_As<MeasureHeader>(oldMeasures[v]);
      auto* made = BLK_As<MeasureHeader>(m);
      // New measures take the clef and key of the measure they precede.
      made->clef = old->clef;
      made->key = old->key;
      VoiceBlock* voice = BLK_As<VoiceBlock>(voices[v]);
      // At the song's start, the first-measure flags move to the new first measure, and the
      // current-measure cursor follows.
      if (voice->firstMeasure == oldMeasures[v]) {
        voice->firstMeasure = m;
        made->flags |= old->flags & (kMeasFirstOpt5 | kMeasFirstOpt6);
        old->flags &= static_cast<uint8_t>(~(kMeasFirstOpt5 | kMeasFirstOpt6));
        if (HeaderB().measure == oldMeasures[v]) HeaderB().measure = m;
      }
      LinkBefore(oldMeasures[v], m);
      ++voice->measureCount;
      JoinBarRing(marks[b], m);
    }
    ++Voices().barCount;
  }
  StructureChanged(rulerId);
  return 0;
}

int SplicePasteClipboard(int track, uint32_t bar, int tick) {
  if (!ClipboardHasData()) return 1;
  ScopedSongContext document(0);
  // Splicing needs one shared ruler and no loops.
  if (SongHasLoopOrRulers()) {
    ShowMessageId(kMsgEditLoopMeasure);
    return kMsgEditLoopMeasure;
  }
  std::vector<std::pair<int, int>> sigs;
  {
    ScopedSongContext clip(kClipboardContext);
    for (int b = 0; b < g_clipBars; ++b) {
      EntryBar info;
      if (!BarOf(static_cast<uint32_t>(b), &info)) return 1;
      sigs.push_back({info.numerator, info.denominator});
    }
  }
  // The clipboard's signatures become new bars at bar, and the paste then fills them.
  if (InsertBarsBefore(bar, sigs) != 0) return 1;
  // The bar before the inserted ones reads their first onsets.
  for (int t = 0; t < VoiceCount(); ++t) {
    uint16_t id = 0;
    if (bar > 0 && MeasureByVoiceBar(t, static_cast<int>(bar) - 1, &id)) MarkMeasureChanged(id);
  }
  return PasteClipboard(track, bar, tick);
}

int DeleteBars(uint32_t first, uint32_t last) {
  ScopedSongContext document(0);
  uint32_t bars = Voices().barCount;
  VoiceBlock* firstVoice = BLK_As<VoiceBlock>(HeaderB().voice);
  // Refuses an empty or out-of-range span, and any span that would leave no bar: with 5 bars, 1..3
  // is allowed but 0..4 is not.
  if (!firstVoice || first > last || last >= bars || last - first + 1 >= bars) return 1;
  uint16_t rulerId = firstVoice->rulerHeader;
  std::vector<uint16_t> voices;
  ForEachVoice([&](uint16_t id) {
    voices.push_back(id);
    return true;
  });
  // Everything to take out, found before anything changes.
  std::vector<uint16_t> marks;
  std::vector<std::vector<uint16_t>> measures(voices.size());
  for (uint32_t b = first; b <= last; ++b) {
    uint16_t mark = 0;
    if (!RulermarkByBar(static_cast<int>(b), &mark)) return 1;
    marks.push_back(mark);
    for (size_t v = 0; v < voices.size(); ++v) {
      uint16_t id = 0;
      if (!MeasureByVoiceBar(static_cast<int>(v), static_cast<int>(b), &id)) return 1;
      measures[v].push_back(id);
    }
  }
  for (size_t v = 0; v < voices.size(); ++v) {
    // Notes of the bar before that sound into the removed bars end at its bar line.
    uint16_t before = 0;
    if (first > 0 && MeasureByVoiceBar(static_cast<int>(v), static_cast<int>(first) - 1, &before)) {
      // A note of the bar before that runs past that bar's end is cut at the bar line and loses
      // its ties-out attribute. A note at 300 lasting 200 in a 384-tick bar becomes 84 long.
      int ticks = MeasureTicks(before);
      ForEachEvent(before, [&](uint16_t off) {
        auto* n = reinterpret_cast<NoteEvent*>(EventAt(before, off));
        if (IsNote(EventAt(before, off)) && static_cast<int>(n->h.time) + n->duration > ticks) {
          n->duration = static_cast<uint16_t>(std::max(1, ticks - static_cast<int>(n->h.time)));
          RemoveNoteAttr(before, off, kAttrTiesOut);
        }
        return true;
      });
      MarkMeasureChanged(before);
    }
    // Pieces after the removed bars continue notes that are gone.
    uint16_t after = 0;
    if (MeasureByVoiceBar(static_cast<int>(v), static_cast<int>(last) + 1, &after)) {
      for (uint16_t m = after; m;) {
        std::vector<Key> pieces;
        bool goesOn = false;
        ForEachEvent(m, [&](uint16_t off) {
          auto* n = reinterpret_cast<NoteEvent*>(EventAt(m, off));
          // Each bar's downbeat pieces are removed. The walk goes on to the next bar only while a
          // removed piece ran past its own bar.
          if (n->h.time == 0 && IsPiece(EventAt(m, off))) {
            pieces.push_back({m, off});
            goesOn |= static_cast<int>(n->duration) > MeasureTicks(m);
          }
          return true;
        });
        if (pieces.empty()) break;
        RemoveEvents(pieces);
        MarkMeasureChanged(m);
        m = goesOn ? NextMeasure(m) : 0;
      }
    }
  }
  // Unlink and free: the measures from their tracks, the marks from the ruler.
  for (size_t v = 0; v < voices.size(); ++v) {
    VoiceBlock* voice = BLK_As<VoiceBlock>(voices[v]);
    for (uint16_t id : measures[v]) {
      auto* m = BLK_As<MeasureHeader>(id);
      // Measures are unlinked from their circular prev/next chains and freed. A removed first
      // measure passes both its role and its first-measure flags to the next one.
      uint16_t prev = m->prev, next = m->next;
      BLK_As<MeasureHeader>(prev)->next = next;
      BLK_As<MeasureHeader>(next)->prev = prev;
      if (voice->firstMeasure == id) {
        voice->firstMeasure = next;
        BLK_As<MeasureHeader>(next)->flags |= m->flags & (kMeasFirstOpt5 | kMeasFirstOpt6);
      }
      if (HeaderB().measure == id) HeaderB().measure = next;
      --voice->measureCount;
      FreeEventBlocks(id);
      BLK_Free(id);
    }
  }
  RulerHeader* ruler = BLK_As<RulerHeader>(rulerId);
  for (uint16_t id : marks) {
    auto* r = BLK_As<RulermarkHeader>(id);
    uint16_t prev = r->prev, next = r->next;
    BLK_As<RulermarkHeader>(prev)->next = next;
    BLK_As<RulermarkHeader>(next)->prev = prev;
    if (ruler->firstRulermark == id) {
      ruler->firstRulermark = next;
      // When the first mark goes, the next one takes its start tick, so the song still starts at
      // the same tick when RestartRuler runs.
      BLK_As<RulermarkHeader>(next)->startTick = r->startTick;
    }
    BLK_Free(r->timeSig);
    BLK_Free(id);
    --Voices().barCount;
  }
  StructureChanged(rulerId);
  return 0;
}

int SpliceCutSelection() {
  ScopedSongContext document(0);
  SelBounds b;
  // The bounds are read before CutSelection clears the selection.
  if (!SelectionBounds(&b)) return 1;
  if (SongHasLoopOrRulers()) {
    ShowMessageId(kMsgEditLoopMeasure);
    return kMsgEditLoopMeasure;
  }
  if (CutSelection() != 0) return 1;
  // Bars are deleted only when others remain, since DeleteBars would refuse otherwise.
  if (b.endBar - b.startBar + 1 < Voices().barCount) DeleteBars(b.startBar, b.endBar);
  for (int t = 0; t < VoiceCount(); ++t) RenotateTrack(t, true);
  return 0;
}

}  // namespace nv
