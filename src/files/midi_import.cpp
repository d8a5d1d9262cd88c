// Standard MIDI File import.
//
// The ruler is planned bar by bar while the tracks are read: pass 1 of every track walks its
// time signatures and tempos, extends the plan and appends the planned bars to the song;
// pass 2 places the events, appending further bars as the music needs them. Tempos are
// collected over the whole file and written into the ruler at the end. Key signatures are
// written into the measures at the end too: those of a track that fills no voice (a conductor
// track) serve every voice, a track's own ones its own voice.
//
// While a wave device exists the song's first WaveTrackCount() tracks are its wave tracks:
// they are made first, empty, and the music follows them. A track that names itself a wave
// track (meta 0x70) fills the wave track of its number instead, so that a file the program
// exported comes back as it was. Without wave tracks every track fills the next voice.
#include "files/midi_import.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/platform.h"
#include "corbit/sequencer_interface.h"
#include "files/midi_file_io.h"
#include "files/oem_charset.h"
#include "score/transcription.h"
#include "score/transcription_settings.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"
#include "song/wave_track_count.h"

namespace nv {
namespace {

constexpr int kMaxSysexLength = 65535;        // 64 KiB and more is refused with a message
constexpr int kMeasureGrowth = 72;            // least growth of a measure block
constexpr uint8_t kVoiceBankMsbOnly = 0x08, kVoiceMelodic = 0x04;
constexpr uint8_t kAttrCountShift = 13;

struct PlanBar {
  uint8_t num = 4, den = 4;
  bool sigChange = false;
  uint64_t fileStart = 0;
  uint32_t fileLen = 1;
};

struct TempoPoint {
  uint64_t tick;
  uint32_t usPerQuarter;
};

// An initial setting taken into the voice, kept so it can go back into the music when the
// track turns out to use several channels.
struct Absorbed {
  int bar;
  uint16_t time;
  uint8_t status, data1, data2;
};

class Importer {
 public:
  Importer(const MidiImportOptions& options, MidiImportReport* report)
      : options_(options), report_(report) {}

  int Run(const uint8_t* data, size_t size);

 private:
  // Ruler plan.
  uint32_t BarFileLen(int num, int den) const {
    uint64_t len = static_cast<uint64_t>(num) * division_ * 4 / den;
    if (len < 1) len = 1;
    if (len > 0xFFFFFFFFu) len = 0xFFFFFFFFu;
    return static_cast<uint32_t>(len);
  }
  bool ExtendPlan();                          // one more bar with the current signature
  bool PlanCovers(uint64_t tick);             // bars up to the one holding tick (or ending at it)
  int CommitBars(int upTo);                   // append planned bars 0..upTo to the song
  int BarAt(uint64_t tick) const;             // planned bar holding tick, -1 beyond the plan
  uint16_t InternalOffset(const PlanBar& b, uint64_t rel) const {
    return static_cast<uint16_t>(((static_cast<uint64_t>(b.den) * rel * 96) / division_) / 4);
  }

  // Per track.
  int Pass1(const uint8_t* chunk, size_t size, int* waveMark);
  int ReserveWaveTracks();
  int WaveSlotFor(int mark);
  int Pass2(const uint8_t* chunk, size_t size, bool* filled);
  void TimeSignature(uint64_t tick, const uint8_t* p);
  int EnterBar();                             // make the current bar's measure the work measure
  int EnsureEntered();
  int AdvanceBar();
  int CloseBar();
  int Append(const void* record, int cb);
  int PlaceNoteOn(int key, int ch, int velocity, uint16_t time);
  void PlaceNoteOff(int key, int ch, int velocity, uint16_t time);
  bool EndAtBarLine(uint16_t note, int key, int ch, int velocity);
  int EndOpenNotes(uint64_t tick);
  NoteEvent* FindNote(uint16_t measureId, uint16_t note, int key, int ch, uint16_t* offset);
  void Inserted() { noteAtStale_ = true; }  // a record was inserted into the work measure
  int PlaceChannelEvent(const SmfEvent& e, uint16_t time);
  int PlaceSysex(const SmfEvent& e, uint16_t time);
  int PlaceText(const std::string& text, int kind, uint16_t time);
  int PlaceNoodle(int subType, const uint8_t* p, size_t n, uint16_t time);
  int PlaceWave(const uint8_t* p, size_t n, uint16_t time);
  bool Absorb(const SmfEvent& e, uint16_t time);
  int AttachLyric(const std::string& text, uint16_t time);
  int EndTrack();
  void SetWaveTrack(int number);        // this voice is a wave track (meta 0x70)
  void SetWaveTrackNumber(int number);  // the song's wave-track number only
  uint16_t MeasureOfBar(int bar);
  VoiceBlock* Voice() { return BLK_As<VoiceBlock>(voiceId_); }
  int ResetVoice();

  // Whole song, at the end.
  void WriteTempos();
  void WriteKeys();

  MidiImportOptions options_;
  MidiImportReport* report_;
  uint64_t division_ = 96;
  uint16_t ruler_ = 0;
  std::vector<PlanBar> plan_;
  std::vector<uint16_t> marks_;   // rulermark of each committed bar
  int curNum_ = 4, curDen_ = 4;   // signature of bars appended to the plan
  bool nextSigChange_ = true;
  std::vector<TempoPoint> tempos_;
  // Key signatures as (bar, key code): those of tracks that fill no voice (a conductor track)
  // serve every voice; a track's own ones serve its voice and win in their bars.
  struct KeyAt {
    int bar;
    int16_t code;
  };
  std::vector<KeyAt> songKeys_, trackKeys_;
  std::vector<std::vector<KeyAt>> voiceKeys_;  // by voice index
  bool sysexFilteredShown_ = false, sysexTooLargeShown_ = false;
  int waveTracks_ = 0;            // voices marked as wave tracks so far
  int reserved_ = 0;              // wave tracks leading the song (filled or empty)
  std::vector<bool> slotFilled_;  // by wave track: a track of the file went there

  // Track state.
  int voiceIndex_ = 0;
  uint16_t voiceId_ = 0;
  std::vector<uint16_t> voiceMeasures_;  // measure id by bar, filled as needed
  int bar_ = 0;                   // current bar
  int enteredBar_ = -1;           // bar whose measure is the work measure, -1 none yet
  uint16_t measure_ = 0;
  int trackChannel_ = -1;         // -1 none yet
  bool mixed_ = false, seenNote_ = false, held_ = false, named_ = false, waveVoice_ = false;
  // Open notes are named by their number among the notes of their measure: records that
  // are inserted in front of them (lyrics, wave starts) do not change it, only a note taken
  // out does. noteAt_ holds the byte offset of every note of the work measure while no
  // record has been inserted between the notes since it was filled.
  uint16_t notes_ = 0;                    // notes in the work measure
  std::vector<uint16_t> noteAt_;
  bool noteAtStale_ = false;
  std::vector<uint16_t> open_[128 * 16];  // open notes of the work measure by key and channel
  std::vector<int> openKeys_;             // indices of open_ that may be non-empty
  struct Continued {                      // a continuation note and the note it continues
    uint16_t note, prevMeasure, prevNote;
  };
  std::vector<Continued> continued_;      // of the work measure
  bool listed_[128 * 16] = {};            // whether an index is in openKeys_
  int openCount_ = 0;
  std::vector<Absorbed> absorbed_;
  struct PendingLyric {
    uint16_t time;
    std::string text;
  };
  std::vector<PendingLyric> lyrics_;
};

void DropOpenMark(NoteEvent* n);

bool IsNoteOff(const SmfEvent& e) {
  uint8_t kind = e.status & 0xF0;
  return e.status < 0xF0 && (kind == 0x80 || (kind == 0x90 && e.data2 == 0));
}

bool Importer::ExtendPlan() {
  if (static_cast<int>(plan_.size()) >= kMaxImportBars) return false;
  PlanBar b;
  b.num = static_cast<uint8_t>(curNum_);
  b.den = static_cast<uint8_t>(curDen_);
  b.sigChange = nextSigChange_;
  nextSigChange_ = false;
  b.fileStart = plan_.empty() ? 0 : plan_.back().fileStart + plan_.back().fileLen;
  b.fileLen = BarFileLen(curNum_, curDen_);
  plan_.push_back(b);
  return true;
}

bool Importer::PlanCovers(uint64_t tick) {
  while (plan_.empty() || plan_.back().fileStart + plan_.back().fileLen < tick)
    if (!ExtendPlan()) return false;
  return true;
}

int Importer::BarAt(uint64_t tick) const {
  // Last bar whose start is not after tick.
  auto it = std::upper_bound(plan_.begin(), plan_.end(), tick,
                             [](uint64_t t, const PlanBar& b) { return t < b.fileStart; });
  if (it == plan_.begin()) return -1;
  int i = static_cast<int>(it - plan_.begin()) - 1;
  if (tick >= plan_[i].fileStart + plan_[i].fileLen) return -1;
  return i;
}

int Importer::CommitBars(int upTo) {
  while (static_cast<int>(plan_.size()) <= upTo)
    if (!ExtendPlan()) return kMidiErrMemory;
  while (static_cast<int>(marks_.size()) <= upTo) {
    const PlanBar& b = plan_[marks_.size()];
    uint16_t mark = AppendBar(ruler_, b.num, b.den);
    if (!mark) return kMidiErrMemory;
    if (b.sigChange) BLK_As<RulermarkHeader>(mark)->sigBits |= kMarkSigChange;
    marks_.push_back(mark);
  }
  return kMidiOk;
}

void Importer::TimeSignature(uint64_t tick, const uint8_t* p) {
  int num = p[0] ? std::min<int>(p[0], 16) : curNum_;
  int den = p[1] == 0 ? 4 : (p[1] >= 4 ? 16 : 1 << p[1]);
  if (den == 16 && p[2] == 0) den = 4;
  if (den > report_->largestDenominator) report_->largestDenominator = den;
  if (!PlanCovers(tick)) return;
  // The bar the signature starts: the one beginning at tick, else the next one.
  int at = static_cast<int>(plan_.size());
  int holding = BarAt(tick);
  if (holding >= 0) at = plan_[holding].fileStart == tick ? holding : holding + 1;
  if (at < static_cast<int>(marks_.size())) return;  // those bars are already in the song
  plan_.resize(static_cast<size_t>(at));             // drop bars planned with the old one
  int prevNum = plan_.empty() ? 0 : plan_.back().num;
  int prevDen = plan_.empty() ? 0 : plan_.back().den;
  curNum_ = num;
  curDen_ = den;
  nextSigChange_ = num != prevNum || den != prevDen;
}

int Importer::Pass1(const uint8_t* chunk, size_t size, int* waveMark) {
  SmfTrackReader reader(chunk, size);
  SmfEvent e;
  uint64_t lastEvent = 0;
  *waveMark = -1;
  while (reader.Next(&e)) {
    lastEvent = e.tick;
    if (e.status != 0xFF) continue;
    if (e.metaType == 0x70 && *waveMark < 0) {
      *waveMark = e.payloadSize >= 1 ? e.payload[0] : 0;
    } else if (e.metaType == 0x58 && e.payloadSize == 4) {
      TimeSignature(e.tick, e.payload);
    } else if (e.metaType == 0x51 && e.payloadSize == 3) {
      if (!PlanCovers(e.tick + 1)) continue;  // the bar holding it must exist
      uint32_t us = static_cast<uint32_t>(e.payload[0]) << 16 | e.payload[1] << 8 | e.payload[2];
      tempos_.push_back({e.tick, us});
    }
  }
  // The track's end-of-track event marks how long the music lasts: bars of silence after the
  // last note (a voice resting while the accompaniment plays on) stay part of the song, up to
  // kSilentBarsKept bars past the track's last event (an end written far away is no music). A
  // bar it reaches by less than a sixteenth note is an end written a little late, not a bar.
  if (reader.End() == SmfTrackEnd::kEndOfTrack && reader.Tick() > 0) {
    size_t planned = plan_.size();
    bool pendingChange = nextSigChange_;
    uint64_t end = reader.Tick();
    size_t used = marks_.size();
    if (PlanCovers(lastEvent + 1)) used = std::max(used, static_cast<size_t>(BarAt(lastEvent) + 1));
    size_t limit = used + kSilentBarsKept;
    while ((plan_.empty() || plan_.back().fileStart + plan_.back().fileLen < end) && plan_.size() < limit)
      if (!ExtendPlan()) break;
    int bar = BarAt(end - 1);
    if (bar < 0) bar = static_cast<int>(plan_.size()) - 1;  // the end lies past the limit
    else if (bar > 0 && end - plan_[static_cast<size_t>(bar)].fileStart < std::max<uint64_t>(division_ / 4, 1))
      --bar;
    size_t keep = std::max(planned, static_cast<size_t>(bar + 1));
    if (keep < plan_.size()) {
      plan_.resize(keep);
      if (keep == planned) nextSigChange_ = pendingChange;  // the next bar still starts a metre
    }
  }
  // The bars planned so far become part of the song now: later tracks cannot change them.
  return plan_.empty() ? kMidiOk : CommitBars(static_cast<int>(plan_.size()) - 1);
}

uint16_t Importer::MeasureOfBar(int bar) {
  VoiceBlock* v = Voice();
  if (!v) return 0;
  while (static_cast<int>(voiceMeasures_.size()) <= bar) {
    if (voiceMeasures_.size() >= v->measureCount) return 0;
    uint16_t id;
    if (voiceMeasures_.empty()) {
      id = v->firstMeasure;
    } else {
      auto* m = BLK_As<MeasureHeader>(voiceMeasures_.back());
      if (!m) return 0;
      id = m->next;
    }
    if (!BLK_Ptr(id)) return 0;
    voiceMeasures_.push_back(id);
  }
  return voiceMeasures_[static_cast<size_t>(bar)];
}

int Importer::EnterBar() {
  int r = CommitBars(bar_);
  if (r != kMidiOk) return r;
  uint16_t id = MeasureOfBar(bar_);
  if (!id) return kMidiErrMemory;
  FreeEventBlocks(id);
  auto* m = BLK_As<MeasureHeader>(id);
  const PlanBar& b = plan_[static_cast<size_t>(bar_)];
  m->numerator = b.num;
  m->bytesUsed = kMeasureHeaderSize;
  m->eventCount = 0;
  m->byte24 = 4;
  bool sigChange = BLK_As<RulermarkHeader>(marks_[static_cast<size_t>(bar_)])->sigBits & kMarkSigChange;
  m->flags = static_cast<uint8_t>(kMeasTranscribed | kMeasRetranscribe2 | (sigChange ? kMeasFirstOpt6 : 0));
  m->clef = 9;
  uint16_t previousMeasure = enteredBar_ == bar_ - 1 ? measure_ : 0;
  measure_ = id;
  enteredBar_ = bar_;
  notes_ = 0;
  noteAt_.clear();
  noteAtStale_ = false;
  // Notes still sounding continue into this bar as tied notes.
  uint16_t barLen = static_cast<uint16_t>(b.num * kTicksPerBeat);
  uint16_t previous = previousMeasure;
  continued_.clear();
  size_t keep = 0;
  for (size_t i = 0; i < openKeys_.size(); ++i) {
    int k = openKeys_[i];
    std::vector<uint16_t>& q = open_[k];
    if (q.empty()) {  // closed since: drop it from the list
      listed_[k] = false;
      continue;
    }
    openKeys_[keep++] = k;
    for (uint16_t& note : q) {
      NoteEvent n;
      MakeNote(&n, k >> 4, k & 15, 0, static_cast<uint16_t>(barLen + 1), 64, 0);
      n.attrs[0] = kAttrTiedIn;
      n.attrs[1] = kAttrTiesOut;
      n.attrBits = static_cast<uint16_t>(2 << kAttrCountShift);
      uint16_t number = notes_;
      if ((r = Append(&n, sizeof n)) != kMidiOk) return r;
      continued_.push_back({number, previous, note});
      note = number;
    }
  }
  openKeys_.resize(keep);
  return kMidiOk;
}

int Importer::EnsureEntered() {
  held_ = true;
  return enteredBar_ == bar_ ? kMidiOk : EnterBar();
}

int Importer::CloseBar() {
  if (enteredBar_ != bar_) return kMidiOk;
  std::vector<PendingLyric> lyrics;
  lyrics.swap(lyrics_);
  for (const PendingLyric& l : lyrics) {
    int r = AttachLyric(l.text, l.time);
    if (r != kMidiOk) return r;
  }
  return kMidiOk;
}

int Importer::AdvanceBar() {
  int r = CloseBar();
  if (r != kMidiOk) return r;
  ++bar_;
  if (static_cast<int>(plan_.size()) <= bar_ && !ExtendPlan()) return 1;  // beyond the limit
  // Once the track has placed something, every bar it passes becomes a measure of the voice
  // (open notes continue through it).
  if (enteredBar_ >= 0) return EnterBar();
  return kMidiOk;
}

int Importer::Append(const void* record, int cb) {
  uint16_t id = measure_;
  auto* m = BLK_As<MeasureHeader>(id);
  int need = m->bytesUsed + cb;
  if (need > kMaxBlockSize) return kMidiErrMemory;
  if (BLK_Size(id) < need) {
    int grown = need + std::max(kMeasureGrowth, static_cast<int>(m->bytesUsed) / 2);
    if (grown > kMaxBlockSize) grown = kMaxBlockSize;
    if (BLK_ResizeCompacting(id, grown) != 0) return kMidiErrMemory;
    m = BLK_As<MeasureHeader>(id);
  }
  uint16_t at = m->bytesUsed;
  uint8_t* p = reinterpret_cast<uint8_t*>(m) + at;
  std::memcpy(p, record, static_cast<size_t>(cb));
  reinterpret_cast<EventHead*>(p)->flags &= static_cast<uint8_t>(~kEvfBit7);
  m->bytesUsed = static_cast<uint16_t>(need);
  ++m->eventCount;
  if (reinterpret_cast<const EventHead*>(record)->type == kEvNote) {
    m->flags |= kMeasTranscribed | kMeasRetranscribe2 | kMeasHasNote;
    if (!noteAtStale_) noteAt_.push_back(at);
    ++notes_;
  }
  return kMidiOk;
}

int Importer::PlaceNoteOn(int key, int ch, int velocity, uint16_t time) {
  int r = EnsureEntered();
  if (r != kMidiOk) return r;
  uint16_t barLen = static_cast<uint16_t>(plan_[static_cast<size_t>(bar_)].num * kTicksPerBeat);
  NoteEvent n;
  MakeNote(&n, key, ch, time, static_cast<uint16_t>(barLen - time + 1), std::min(velocity, 127), 64);
  n.attrs[0] = kAttrTiesOut;  // open until its note-off
  n.attrBits = static_cast<uint16_t>(1 << kAttrCountShift);
  uint16_t number = notes_;
  if ((r = Append(&n, sizeof n)) != kMidiOk) return r;
  std::vector<uint16_t>& q = open_[key << 4 | ch];
  if (!listed_[key << 4 | ch]) {
    listed_[key << 4 | ch] = true;
    openKeys_.push_back(key << 4 | ch);
  }
  q.push_back(number);
  ++openCount_;
  return kMidiOk;
}

void Importer::PlaceNoteOff(int key, int ch, int velocity, uint16_t time) {
  std::vector<uint16_t>& q = open_[key << 4 | ch];
  if (q.empty() || enteredBar_ != bar_) return;
  uint16_t number = q.front();
  q.erase(q.begin());
  --openCount_;
  uint16_t off;
  NoteEvent* n = FindNote(measure_, number, key, ch, &off);
  if (!n) return;
  if (time == 0 && n->h.time == 0 && NoteHasAttr(n, kAttrTiedIn) &&
      EndAtBarLine(number, key, ch, velocity))
    return;
  uint16_t d = time >= n->h.time ? static_cast<uint16_t>(time - n->h.time) : 0;
  n->duration = n->notatedDuration = d;
  n->offVelocity = static_cast<uint8_t>(std::min(velocity, 127));
  DropOpenMark(n);
}

// Drops a note's open mark (its last attribute code 0); only codes inside the record count.
void DropOpenMark(NoteEvent* n) {
  uint8_t* attrs = reinterpret_cast<uint8_t*>(n) + 28;
  int count = std::min(NoteAttrCount(n), n->h.cb - 28);
  for (int i = count - 1; i >= 0; --i) {
    if (attrs[i] != kAttrTiesOut) continue;
    for (int j = i; j + 1 < count; ++j) attrs[j] = attrs[j + 1];
    attrs[count - 1] = 0;
    n->attrBits = static_cast<uint16_t>((n->attrBits & 0x1FFF) | (count - 1) << kAttrCountShift);
    break;
  }
}

// The note numbered `note` among the notes of a measure, when it is the open note of that
// key and channel it is taken for; null otherwise (nothing is then written).
NoteEvent* Importer::FindNote(uint16_t measureId, uint16_t note, int key, int ch, uint16_t* offset) {
  uint8_t* base = BLK_Ptr(measureId);
  if (!base) return nullptr;
  auto* m = reinterpret_cast<MeasureHeader*>(base);
  uint32_t used = std::min<uint32_t>(m->bytesUsed, static_cast<uint32_t>(BLK_Size(measureId)));
  uint32_t at = 0;
  if (measureId == measure_ && !noteAtStale_) {
    if (note < noteAt_.size()) at = noteAt_[note];
  } else {
    // Walk the records once; for the work measure the offsets are kept for the next time.
    bool work = measureId == measure_;
    if (work) noteAt_.clear();
    uint16_t seen = 0;
    for (uint32_t off = kFirstEventOffset; off + sizeof(EventHead) <= used;) {
      auto* h = reinterpret_cast<EventHead*>(base + off);
      if (h->cb < sizeof(EventHead) || off + h->cb > used) break;
      if (h->type == kEvNote) {
        if (seen == note) at = off;
        if (work) noteAt_.push_back(static_cast<uint16_t>(off));
        else if (seen == note) break;
        ++seen;
      }
      off += h->cb;
    }
    if (work) noteAtStale_ = false;
  }
  if (!at || at + 30 > used) return nullptr;
  auto* n = reinterpret_cast<NoteEvent*>(base + at);
  if (n->h.type != kEvNote || n->h.cb < 28 + NoteAttrCount(n) || at + n->h.cb > used ||
      n->pitch != key || n->channel != ch + 1 || !NoteHasAttr(n, kAttrTiesOut))
    return nullptr;
  *offset = static_cast<uint16_t>(at);
  return n;
}

// Ends every open note at `tick` (at or after the track's last event), entering the bars up
// to it as the notes continue through them.
int Importer::EndOpenNotes(uint64_t tick) {
  if (enteredBar_ < 0 || openCount_ <= 0) return kMidiOk;
  for (;;) {
    const PlanBar& b = plan_[static_cast<size_t>(bar_)];
    uint64_t end = b.fileStart + b.fileLen;
    if (tick <= end) break;
    int r = AdvanceBar();
    if (r == 1) {  // the bar limit: the notes end with the last bar kept
      --bar_;
      tick = end;
      break;
    }
    if (r != kMidiOk) return r;
  }
  if (enteredBar_ != bar_) return kMidiOk;  // no measure to end them in
  const PlanBar& b = plan_[static_cast<size_t>(bar_)];
  uint16_t time = InternalOffset(b, tick > b.fileStart ? tick - b.fileStart : 0);
  for (int k : openKeys_)
    while (!open_[k].empty()) PlaceNoteOff(k >> 4, k & 15, 64, time);
  return kMidiOk;
}

// A note-off at the bar line that came behind another event of that tick (which opened the
// new bar): the note ends with the previous bar, and its continuation of no length goes.
bool Importer::EndAtBarLine(uint16_t note, int key, int ch, int velocity) {
  auto it = std::find_if(continued_.begin(), continued_.end(),
                         [&](const Continued& c) { return c.note == note; });
  if (it == continued_.end() || !it->prevMeasure) return false;
  uint16_t off, prevOff;
  if (!FindNote(measure_, note, key, ch, &off)) return false;
  NoteEvent* p = FindNote(it->prevMeasure, it->prevNote, key, ch, &prevOff);
  if (!p) return false;
  auto* pm = BLK_As<MeasureHeader>(it->prevMeasure);
  uint16_t end = static_cast<uint16_t>(pm->numerator * kTicksPerBeat);
  p->duration = p->notatedDuration = end >= p->h.time ? static_cast<uint16_t>(end - p->h.time) : 0;
  p->offVelocity = static_cast<uint8_t>(std::min(velocity, 127));
  DropOpenMark(p);
  // Take the continuation out of the work measure; records behind it move down.
  uint8_t* base = BLK_Ptr(measure_);
  auto* m = reinterpret_cast<MeasureHeader*>(base);
  uint8_t cb = base[off];
  std::memmove(base + off, base + off + cb, m->bytesUsed - off - cb);
  m->bytesUsed = static_cast<uint16_t>(m->bytesUsed - cb);
  --m->eventCount;
  --notes_;
  noteAtStale_ = true;
  for (int k : openKeys_)
    for (uint16_t& o : open_[k])
      if (o > note) --o;
  continued_.erase(it);
  for (Continued& c : continued_)
    if (c.note > note) --c.note;
  return true;
}

int Importer::PlaceChannelEvent(const SmfEvent& e, uint16_t time) {
  int r = EnsureEntered();
  if (r != kMidiOk) return r;
  ChannelEvent c{};
  int type = kEvController;
  switch (e.status & 0xF0) {
    case 0xA0: type = kEvKeyAftertouch; break;
    case 0xB0: type = kEvController; break;
    case 0xC0: type = kEvProgram; break;
    case 0xD0: type = kEvChanAftertouch; break;
    case 0xE0: type = kEvPitchBend; break;
    default: return kMidiOk;
  }
  int cb = EventRecordSize(type);
  c.h = EventHead{static_cast<uint8_t>(cb), kEvfNew | kEvfBit1 | kEvfLayerMask,
                  static_cast<int16_t>(type), time};
  c.channel = static_cast<uint8_t>((e.status & 0x0F) + 1);
  c.data1 = e.data1 & 0x7F;
  c.data2 = e.data2 & 0x7F;
  return Append(&c, cb);
}

int Importer::PlaceSysex(const SmfEvent& e, uint16_t time) {
  if (options_.sysexFilter) {
    report_->sysexFiltered = true;
    return kMidiOk;
  }
  // The message is kept in one block behind a 7-byte head: larger ones cannot be stored.
  if (e.payloadSize > static_cast<uint32_t>(kMaxSysexLength) ||
      e.payloadSize > static_cast<uint32_t>(kMaxBlockSize - 7)) {
    report_->sysexTooLarge = true;
    if (!sysexTooLargeShown_) ShowMessageId(kStrSysexTooLarge);
    sysexTooLargeShown_ = true;
    return kMidiOk;
  }
  int r = EnsureEntered();
  if (r != kMidiOk) return r;
  int n = static_cast<int>(e.payloadSize);
  uint16_t block = BLK_AllocCompacting(7 + n);
  if (!block) return kMidiErrMemory;
  uint8_t* p = BLK_Ptr(block);
  SysexBlockHeader sh{static_cast<uint16_t>(n + 1), 1, 0, 0xF0};
  std::memcpy(p, &sh, sizeof sh);
  if (n) std::memcpy(p + sizeof sh, e.payload, static_cast<size_t>(n));
  SysexEvent ev{};
  ev.h = EventHead{sizeof(SysexEvent), kEvfNew | kEvfBit1 | kEvfLayerMask, kEvSysex, time};
  ev.dataBlock = block;
  if ((r = Append(&ev, sizeof ev)) != kMidiOk) BLK_Free(block);
  return r;
}

// A text of the file as the song keeps it: up to its first zero byte (the song's texts are
// zero-terminated, and their length fields must say where), from the OEM character set.
std::string FileText(const uint8_t* p, size_t n) {
  n = std::min(n, static_cast<size_t>(kMaxBlockSize - 1));
  if (const void* zero = std::memchr(p, 0, n)) n = static_cast<size_t>(static_cast<const uint8_t*>(zero) - p);
  return OemToAnsiText(p, n);
}

uint16_t TextBlock(const std::string& text) {
  size_t n = std::min(text.size(), static_cast<size_t>(kMaxBlockSize - 1));
  uint16_t block = BLK_AllocCompacting(static_cast<int32_t>(n + 1));
  if (!block) return 0;
  uint8_t* p = BLK_Ptr(block);
  std::memcpy(p, text.data(), n);
  p[n] = 0;
  return block;
}

TextEvent MakeTextRecord(uint16_t block, size_t length, int kind, uint16_t time) {
  TextEvent ev{};
  ev.h = EventHead{sizeof(TextEvent), kEvfNew | kEvfLayerMask, kEvText, time};
  ev.kind = static_cast<uint8_t>(kind);
  ev.minus12 = ev.minus14 = -1;
  ev.textBlock = block;
  ev.length = static_cast<uint16_t>(std::min(length, static_cast<size_t>(kMaxBlockSize - 1)));
  return ev;
}

int Importer::PlaceNoodle(int subType, const uint8_t* p, size_t n, uint16_t time) {
  if (n > static_cast<size_t>(kMaxBlockSize)) return kMidiOk;
  int r = EnsureEntered();
  if (r != kMidiOk) return r;
  uint16_t block = BLK_AllocCompacting(static_cast<int32_t>(n));
  if (!block) return kMidiErrMemory;
  if (n) std::memcpy(BLK_Ptr(block), p, n);
  NoodleEvent ev{};
  ev.h = EventHead{sizeof(NoodleEvent), kEvfNew | kEvfBit1 | kEvfLayerMask, kEvNoodle, time};
  ev.twelve = 12;
  ev.subType = static_cast<uint8_t>(subType);
  ev.dataBlock = block;
  ev.length = static_cast<uint16_t>(n);
  if ((r = Append(&ev, sizeof ev)) != kMidiOk) BLK_Free(block);
  return r;
}

int Importer::PlaceWave(const uint8_t* p, size_t n, uint16_t time) {
  int r = EnsureEntered();
  if (r != kMidiOk) return r;
  std::string name = FileText(p, n);
  Inserted();  // it goes before the notes of its tick
  return MakeWave(measure_, time, name.c_str()) == 0 ? kMidiOk : kMidiErrMemory;
}

// Whether an initial setting is taken into the voice instead of being stored.
bool Importer::Absorb(const SmfEvent& e, uint16_t time) {
  if (seenNote_ || mixed_) return false;
  VoiceBlock* v = Voice();
  uint8_t kind = e.status & 0xF0;
  uint8_t value = e.data2 & 0x7F;
  if (kind == 0xC0) {
    if (v->program != kNotSetU8) return false;
    v->program = e.data1 & 0x7F;
    v->channel = static_cast<uint8_t>((e.status & 0x0F) + 1);
  } else if (kind == 0xB0) {
    switch (e.data1) {
      case 7:
        if (v->volume != 100) return false;
        v->volume = static_cast<int8_t>(value);
        break;
      case 10:
        if (v->pan != kNotSetU8) return false;
        v->pan = value;
        break;
      case 91:
        if (v->reverb != kNotSetI8) return false;
        v->reverb = static_cast<int8_t>(value);
        break;
      case 93:
        if (v->chorus != kNotSetI8) return false;
        v->chorus = static_cast<int8_t>(value);
        break;
      case 32:
        if (v->bank != 0) return false;
        v->flags &= static_cast<uint8_t>(~kVoiceBankMsbOnly);
        v->bank = value;
        break;
      case 0:
        if (v->bank != 0) return false;
        v->bank = static_cast<uint16_t>((v->flags & kVoiceBankMsbOnly) ? value : value * 128);
        break;
      default:
        return false;
    }
  } else {
    return false;
  }
  absorbed_.push_back({bar_, time, e.status, static_cast<uint8_t>(e.data1 & 0x7F), value});
  return true;
}

// Places a lyric behind the note it belongs to: the note starting at its time, else the last
// note before it, else the first note after it, each only while it has no lyric yet.
int Importer::AttachLyric(const std::string& text, uint16_t time) {
  uint8_t* base = BLK_Ptr(measure_);
  auto* m = reinterpret_cast<MeasureHeader*>(base);
  int at = -1, before = -1, after = -1;
  for (uint32_t off = kFirstEventOffset; off + sizeof(EventHead) <= m->bytesUsed;) {
    auto* h = reinterpret_cast<EventHead*>(base + off);
    if (h->cb < sizeof(EventHead) || off + h->cb > m->bytesUsed) break;
    uint32_t next = off + h->cb;
    if (h->type == kEvNote && !NoteHasAttr(reinterpret_cast<NoteEvent*>(h), kAttrTiedIn)) {
      bool hasLyric = false;
      if (next + sizeof(TextEvent) <= m->bytesUsed) {
        auto* t = reinterpret_cast<TextEvent*>(base + next);
        hasLyric = t->h.type == kEvText && t->kind == 1;
      }
      if (!hasLyric) {
        if (h->time == time && at < 0) at = static_cast<int>(off);
        else if (h->time < time) before = static_cast<int>(off);
        else if (h->time > time && after < 0) after = static_cast<int>(off);
      }
    }
    off = next;
  }
  int target = at >= 0 ? at : before >= 0 ? before : after;
  uint16_t block = TextBlock(text);
  if (!block) return kMidiErrMemory;
  Inserted();
  uint16_t placed;
  if (target >= 0) {
    uint16_t noteTime = reinterpret_cast<EventHead*>(BLK_Ptr(measure_) + target)->time;
    TextEvent ev = MakeTextRecord(block, text.size(), 1, noteTime);
    placed = InsertEvent(measure_, static_cast<uint16_t>(target), reinterpret_cast<uint8_t*>(&ev),
                         true, kInsertAfter);
  } else {
    TextEvent ev = MakeTextRecord(block, text.size(), 1, time);
    placed = InsertEvent(measure_, time, reinterpret_cast<uint8_t*>(&ev), true, kLayerOrdinary);
    Voice()->importFlags |= 0x01;
    report_->lyricNotAttached = true;
  }
  if (placed == kInsertFailed) {
    BLK_Free(block);
    return kMidiErrMemory;
  }
  return kMidiOk;
}

void Importer::SetWaveTrack(int number) {
  waveVoice_ = true;
  SetWaveTrackNumber(number);
}

void Importer::SetWaveTrackNumber(int number) {
  int n = number >= 0 && number <= waveTracks_ ? number : waveTracks_;
  report_->waveTrackNumber = n;
}

// The song's wave tracks, empty, ahead of the music; and the voice the first track fills.
int Importer::ReserveWaveTracks() {
  reserved_ = WaveTrackCount();
  slotFilled_.assign(static_cast<size_t>(reserved_), false);
  while (VoiceCount() < reserved_ + 1)
    if (!AddVoice(ruler_)) return kMidiErrMemory;
  for (int t = 0; t < reserved_; ++t) {
    VoiceByIndex(t, &voiceId_);
    if (!voiceId_ || ResetVoice() != kMidiOk) return kMidiErrMemory;
    Voice()->playState = kPlayStateEmpty;
  }
  return kMidiOk;
}

// The wave track a track marked with wave-track number mark fills: that one while it is
// free, else the first free one; -1 for an unmarked track, or when every wave track is taken
// (the track then becomes a MIDI track).
int Importer::WaveSlotFor(int mark) {
  if (mark < 0 || reserved_ == 0) return -1;
  if (mark < reserved_ && !slotFilled_[static_cast<size_t>(mark)]) return mark;
  for (int t = 0; t < reserved_; ++t)
    if (!slotFilled_[static_cast<size_t>(t)]) return t;
  return -1;
}

int Importer::ResetVoice() {
  VoiceBlock* v = Voice();
  if (!v) return kMidiErrMemory;
  if (v->nameText) BLK_Free(v->nameText);
  v->nameText = 0;
  v->chorus = v->reverb = v->octave = kNotSetI8;
  v->port = v->channel = v->pan = v->program = kNotSetU8;
  v->volume = 100;
  v->velocityScale = kVelocityScaleNotSet;
  v->flags = kVoiceMelodic | kVoiceBankMsbOnly;
  v->bank = 0;
  v->importFlags = 0;
  v->playState = 0;
  return kMidiOk;
}

int Importer::Pass2(const uint8_t* chunk, size_t size, bool* filled) {
  bar_ = 0;
  enteredBar_ = -1;
  measure_ = 0;
  trackChannel_ = -1;
  mixed_ = seenNote_ = held_ = named_ = waveVoice_ = false;
  for (int k : openKeys_) {
    open_[k].clear();
    listed_[k] = false;
  }
  openKeys_.clear();
  openCount_ = 0;
  absorbed_.clear();
  lyrics_.clear();
  voiceMeasures_.clear();
  if (plan_.empty() && !ExtendPlan()) return kMidiErrMemory;

  SmfTrackReader reader(chunk, size);
  SmfEvent e;
  int r = kMidiOk;
  bool cut = false;
  uint64_t lastTick = 0;
  while (r == kMidiOk && reader.Next(&e)) {
    lastTick = e.tick;
    // Find the event's bar: past the bar end, or at it for anything but a note-off, the
    // bar is closed and the next one taken.
    bool off = IsNoteOff(e);
    for (;;) {
      const PlanBar& b = plan_[static_cast<size_t>(bar_)];
      uint64_t end = b.fileStart + b.fileLen;
      if (e.tick < end || (e.tick == end && off)) break;
      r = AdvanceBar();
      if (r != kMidiOk) break;
    }
    if (r == 1) {  // the bar limit: the rest of the track is dropped
      cut = true;
      --bar_;      // back to the last bar kept
      r = kMidiOk;
      break;
    }
    if (r != kMidiOk) break;
    const PlanBar& b = plan_[static_cast<size_t>(bar_)];
    uint16_t time = InternalOffset(b, e.tick - b.fileStart);

    if (e.status == 0xFF) {
      const uint8_t* p = e.payload;
      size_t n = e.payloadSize;
      switch (e.metaType) {
        case 0x01:
        case 0x03:
          if (!named_) {
            named_ = true;
            uint16_t block = TextBlock(FileText(p, n));
            if (!block) return kMidiErrMemory;
            VoiceBlock* v = Voice();
            if (v->nameText) BLK_Free(v->nameText);
            v->nameText = block;
          }
          break;
        case 0x05:
          if ((r = EnsureEntered()) == kMidiOk) lyrics_.push_back({time, FileText(p, n)});
          break;
        case 0x59:
          if (n == 2) {
            int sharps = std::clamp<int>(static_cast<int8_t>(p[0]), -7, 7);
            trackKeys_.push_back({bar_, static_cast<int16_t>((p[1] ? 31 : 13) - sharps)});
          }
          break;
        case 0x69:
          r = PlaceWave(p, n, time);
          break;
        case 0x70:
          SetWaveTrack(n >= 1 ? p[0] : 0);
          break;
        case 0x7F:
          if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0x77) {
            if (p[3] == 12 && n >= 5) r = PlaceNoodle(p[4], p + 5, n - 5, time);
            else if (p[3] == 13) r = PlaceWave(p + 4, n - 4, time);
            else if (p[3] == 14 && n >= 5) SetWaveTrackNumber(p[4]);
          } else if (n >= 10 && p[0] == 0 && p[1] == 0x77 && p[2] == 0x77) {
            r = PlaceNoodle(0, p + 10, n - 10, time);
          }
          break;
        default:
          break;
      }
      continue;
    }
    if (e.status == 0xF0) {
      r = PlaceSysex(e, time);
      continue;
    }
    if (e.status >= 0xF0) continue;  // escaped and system common messages are not kept

    int ch = e.status & 0x0F;
    if (trackChannel_ < 0) trackChannel_ = ch;
    else if (trackChannel_ != ch) mixed_ = true;
    int key = e.data1 & 0x7F;
    if (off) {
      PlaceNoteOff(key, ch, (e.status & 0xF0) == 0x80 ? e.data2 : 0, time);
    } else if ((e.status & 0xF0) == 0x90) {
      seenNote_ = true;
      r = PlaceNoteOn(key, ch, e.data2, time);
    } else if (Absorb(e, time)) {
      held_ = true;
      r = EnsureEntered();
    } else {
      r = PlaceChannelEvent(e, time);
    }
  }
  if (r != kMidiOk) return r;
  if (cut || reader.End() == SmfTrackEnd::kMalformed) ++report_->tracksCut;
  // Notes the track never ends sound to its end: its end-of-track event, or its last event
  // when it has none (or the last bar the import keeps).
  uint64_t endTick = reader.End() == SmfTrackEnd::kEndOfTrack ? std::max<uint64_t>(reader.Tick(), lastTick) : lastTick;
  if (cut) endTick = plan_[static_cast<size_t>(bar_)].fileStart + plan_[static_cast<size_t>(bar_)].fileLen;
  if ((r = EndOpenNotes(endTick)) != kMidiOk) return r;
  r = CloseBar();
  if (r != kMidiOk) return r;
  r = EndTrack();
  *filled = held_;
  return r;
}

int Importer::EndTrack() {
  VoiceBlock* v = Voice();
  v->playState = held_ ? 0 : 4;
  if (trackChannel_ >= 0 && !mixed_) {
    v->channel = static_cast<uint8_t>(trackChannel_ + 1);
    if (trackChannel_ == 9) v->flags &= static_cast<uint8_t>(~kVoiceMelodic);
    else v->flags |= kVoiceMelodic;
    return kMidiOk;
  }
  if (!mixed_) return kMidiOk;
  // A track of several channels cannot carry one channel's settings: what was taken into
  // the voice goes back into the music where it stood (in reverse, so each lands before the
  // one inserted after it and the file's order is kept).
  v->channel = kNotSetU8;
  for (auto it = absorbed_.rbegin(); it != absorbed_.rend(); ++it) {
    const Absorbed& a = *it;
    bool isProgram = (a.status & 0xF0) == 0xC0;
    v = Voice();
    if (isProgram) v->program = kNotSetU8;
    else if (a.data1 == 7) {
      if (waveVoice_) continue;  // a wave track keeps its volume
      v->volume = 100;
    } else if (a.data1 == 10) v->pan = kNotSetU8;
    else if (a.data1 == 91) v->reverb = kNotSetI8;
    else if (a.data1 == 93) v->chorus = kNotSetI8;
    else if (a.data1 == 0 || a.data1 == 32) {
      v->bank = 0;
      v->flags |= kVoiceBankMsbOnly;
    }
    uint16_t id = MeasureOfBar(a.bar);
    if (!id) return kMidiErrMemory;
    ChannelEvent c{};
    int type = isProgram ? kEvProgram : kEvController;
    c.h = EventHead{static_cast<uint8_t>(EventRecordSize(type)), kEvfNew | kEvfBit1 | kEvfLayerMask,
                    static_cast<int16_t>(type), a.time};
    c.channel = static_cast<uint8_t>((a.status & 0x0F) + 1);
    c.data1 = a.data1;
    c.data2 = a.data2;
    if (InsertEvent(id, a.time, reinterpret_cast<uint8_t*>(&c), true, kLayerOrdinary) == kInsertFailed)
      return kMidiErrMemory;
  }
  return kMidiOk;
}

void Importer::WriteTempos() {
  std::stable_sort(tempos_.begin(), tempos_.end(),
                   [](const TempoPoint& a, const TempoPoint& b) { return a.tick < b.tick; });
  // Tempo at each bar start and the changes inside bars, in tenths of beats per minute of
  // the bar's denominator; between tempo events the quarter-note tempo stays as it was.
  size_t next = 0;
  uint32_t quarterTenths = 1200;  // 120 quarter notes a minute until the file says otherwise
  auto scaled = [](uint32_t q, int den) {
    uint32_t t = q * static_cast<uint32_t>(den) / 4;
    return static_cast<uint16_t>(std::clamp<uint32_t>(t, 200, 4800));
  };
  for (size_t i = 0; i < marks_.size(); ++i) {
    const PlanBar& b = plan_[i];
    uint16_t markId = marks_[i];
    auto* mark = BLK_As<RulermarkHeader>(markId);
    mark->tempo = static_cast<int16_t>(scaled(quarterTenths, b.den));
    mark->sigBits &= static_cast<uint8_t>(~kMarkTempoAtStart);
    std::vector<TempoChange> inside;
    uint64_t end = b.fileStart + b.fileLen;
    for (; next < tempos_.size() && tempos_[next].tick < end; ++next) {
      const TempoPoint& t = tempos_[next];
      uint32_t us = t.usPerQuarter ? t.usPerQuarter : 1;
      quarterTenths = static_cast<uint32_t>(std::min<uint64_t>((600000000u + us / 2) / us, 48000));
      uint16_t tempo = scaled(quarterTenths, b.den);
      uint16_t offset = t.tick > b.fileStart ? InternalOffset(b, t.tick - b.fileStart) : 0;
      if (offset == 0) {
        mark = BLK_As<RulermarkHeader>(markId);
        mark->tempo = static_cast<int16_t>(tempo);
        mark->sigBits |= kMarkTempoAtStart;
      } else if (!inside.empty() && static_cast<uint16_t>(inside.back().tick) == offset) {
        inside.back().tempo = tempo;
      } else {
        inside.push_back(TempoChange{static_cast<int16_t>(offset), tempo, 0});
      }
    }
    if (inside.empty() || inside.size() > 255) continue;
    mark = BLK_As<RulermarkHeader>(markId);
    int size = RulermarkSize(mark->numerator, mark->divisionsPerBeat, static_cast<int>(inside.size()));
    if (BLK_Size(markId) < size && BLK_ResizeCompacting(markId, size) != 0) continue;
    mark = BLK_As<RulermarkHeader>(markId);
    mark->tempoChanges = static_cast<uint8_t>(inside.size());
    std::memcpy(RulermarkTempoChanges(mark), inside.data(), inside.size() * sizeof(TempoChange));
  }
}

void Importer::WriteKeys() {
  size_t voice = 0;
  ForEachVoice([&](uint16_t voiceId) {
    // Key set in each bar: the song's, until the voice's own first key signature; from
    // there on the voice's own (the later one of a bar wins).
    static const std::vector<KeyAt> kNone;
    const std::vector<KeyAt>& own = voice < voiceKeys_.size() ? voiceKeys_[voice] : kNone;
    ++voice;
    int firstOwn = static_cast<int>(marks_.size());
    for (const KeyAt& k : own) firstOwn = std::min(firstOwn, k.bar);
    std::vector<int16_t> setAt(marks_.size(), -1);
    auto set = [&](const std::vector<KeyAt>& list, int before) {
      for (const KeyAt& k : list)
        if (k.bar >= 0 && k.bar < before && static_cast<size_t>(k.bar) < setAt.size()) setAt[k.bar] = k.code;
    };
    set(songKeys_, firstOwn);
    set(own, static_cast<int>(marks_.size()));
    int16_t key = 0;
    std::vector<int16_t> keys(marks_.size());
    std::vector<bool> changes(marks_.size());
    for (size_t i = 0; i < marks_.size(); ++i) {
      if (setAt[i] >= 0) {
        changes[i] = setAt[i] != key;
        key = setAt[i];
      }
      keys[i] = key;
    }
    size_t i = 0;
    ForEachMeasure(voiceId, [&](uint16_t id) {
      if (i >= keys.size()) return false;
      auto* m = BLK_As<MeasureHeader>(id);
      m->key = static_cast<uint8_t>(keys[i]);
      if (changes[i]) m->flags |= kMeasKeyChange;
      ++i;
      return true;
    });
    return true;
  });
}

int Importer::Run(const uint8_t* data, size_t size) {
  SmfHead head;
  int r = ReadSmfHead(data, size, &head);
  if (r != kMidiOk) return r;
  report_->format = head.format;
  division_ = head.division;
  if (head.division & 0x8000) {
    // Frames per second and ticks per frame: read at 120 quarter notes a minute.
    int fps = -static_cast<int8_t>(head.division >> 8);
    division_ = static_cast<uint64_t>(fps * (head.division & 0xFF) / 2);
  }
  if (division_ == 0) division_ = 1;

  if (NewSong(0) != 0) return kMidiErrMemory;
  HeaderA().tempoScale = 100;
  ruler_ = HeaderB().rulerHeader;
  if (!ruler_) return kMidiErrMemory;
  if ((r = ReserveWaveTracks()) != kMidiOk) return r;
  voiceIndex_ = reserved_;

  size_t pos = head.firstChunk;
  // Chunks are read up to the head's number of tracks: what follows (padding, chunks of
  // other programs) is not part of the song.
  while (report_->chunks < head.trackCount) {
    const uint8_t* chunk;
    size_t chunkSize;
    r = NextTrackChunk(data, head.end, &pos, &chunk, &chunkSize);
    if (r == 1) break;
    if (r != kMidiOk) return r;
    ++report_->chunks;
    int waveMark = -1;
    if ((r = Pass1(chunk, chunkSize, &waveMark)) != kMidiOk) return r;
    const int slot = WaveSlotFor(waveMark);
    const int target = slot >= 0 ? slot : voiceIndex_;
    if (VoiceCount() < target + 1 && !AddVoice(ruler_)) return kMidiErrMemory;
    VoiceByIndex(target, &voiceId_);
    if (!voiceId_ || ResetVoice() != kMidiOk) return kMidiErrMemory;
    bool filled = false;
    trackKeys_.clear();
    if ((r = Pass2(chunk, chunkSize, &filled)) != kMidiOk) return r;
    if (waveVoice_) ++waveTracks_;
    if (slot >= 0) {
      slotFilled_[static_cast<size_t>(slot)] = true;
      if (voiceKeys_.size() <= static_cast<size_t>(slot)) voiceKeys_.resize(slot + 1);
      voiceKeys_[slot] = trackKeys_;
      ++report_->voicesFilled;
    } else if (filled || report_->chunks > 1) {
      // Only the first track may give no voice (a conductor track of tempos and metres);
      // every later one keeps its place and its name, empty or not.
      if (voiceKeys_.size() <= static_cast<size_t>(voiceIndex_)) voiceKeys_.resize(voiceIndex_ + 1);
      voiceKeys_[voiceIndex_] = trackKeys_;
      ++voiceIndex_;
      ++report_->voicesFilled;
    } else {
      songKeys_.insert(songKeys_.end(), trackKeys_.begin(), trackKeys_.end());
    }
    BLK_Compact();
  }
  if (marks_.empty() && (r = CommitBars(0)) != kMidiOk) return r;
  WriteTempos();
  WriteKeys();
  if (auto* first = BLK_As<RulermarkHeader>(marks_[0])) report_->firstTempo = first->tempo;

  // The first MIDI track is the current one (the first track when the song has no other).
  SelectVoiceByIndex(reserved_ < VoiceCount() ? reserved_ : 0);
  if (VoiceBlock* v = VoiceByIndex(0, nullptr)) HeaderB().measure = v->firstMeasure;
  HeaderA().rulermark = marks_[0];
  return kMidiOk;
}

}  // namespace

int TranscribeImportedSong() {
  ApplyTranscriptionSettings();  // the new song's ruler resolution and tuning values
  return RenotateSong() == 0 ? 0 : 1;
}

int ImportMidiBytes(const uint8_t* data, size_t size, const MidiImportOptions& options,
                    MidiImportReport* report) {
  MidiImportReport local;
  if (!report) report = &local;
  *report = MidiImportReport();
  int r;
  {
    auto importer = std::make_unique<Importer>(options, report);
    r = importer->Run(data, size);
  }
  if (r != kMidiOk) {
    BLK_Compact();
    return r;
  }
  HeaderA().modified = 0;
  if (options.transcribe && TranscribeImportedSong() != 0) return kMidiErrRead;
  int res = HeaderA().rulerResolution ? HeaderA().rulerResolution : 16;
  int den = report->largestDenominator;
  if (res < den || (res % 3 == 0 && res / 2 < den)) ShowMessageId(kStrRulerTooLow);
  if (report->sysexFiltered) ShowMessageId(kStrSysexFiltered);
  return kMidiOk;
}

int ImportMidiFile(const char* path, const MidiImportOptions& options, MidiImportReport* report) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return kMidiErrOpen;
  return ImportMidiBytes(bytes.data(), bytes.size(), options, report);
}

}  // namespace nv
