// The legacy song file converter (layout in legacy_song.h).
#include "files/legacy_song.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

// Parse takes exactly these byte counts per part, so the head, the 40 track entries and the 40
// settings entries fill 44 + 2080 + 1040 = 3164 bytes before the events.
constexpr int kHeadSize = 44;
constexpr int kTracks = 40;
constexpr int kTrackEntrySize = 52;
constexpr int kSettingsSize = 26;
constexpr int kEventSize = 10;
// Events are placed by dividing ticks by kBarTicks: a tick of 2 * kBarTicks + 5 lands in measure 2
// at offset 5.
constexpr uint32_t kBarTicks = 4 * kTicksPerBeat;   // every legacy bar is 4/4
constexpr uint32_t kMaxBars = 2000;                 // longer songs are not legacy files
// ReadFile fails once the bytes read would pass 16 MiB (16777216).
constexpr long kMaxFileSize = 16L << 20;

struct LegacyEvent {
  uint32_t tick;
  uint16_t duration;
  uint8_t status, data1, data2;
};

struct LegacyTrack {
  // Holds 24 name bytes plus a terminator that Parse always writes, so it is a C string even when
  // the file fills all 24.
  char name[25];
  uint8_t channel, program, pan, port, playState, velocityScale, flags;
  int8_t volume, reverb, chorus, octave;
  uint16_t bank;
  uint32_t eventCount;
  std::vector<LegacyEvent> events;
};

// Bounds-checked little-endian reads over the file's bytes; the first bad read sticks.
class Bytes {
 public:
  explicit Bytes(const std::vector<uint8_t>& d) : d_(d) {}
  // Compares n with the bytes left instead of adding it to pos_, so a huge n cannot wrap around.
  bool Has(size_t n) const { return ok_ && pos_ <= d_.size() && n <= d_.size() - pos_; }
  const uint8_t* Take(size_t n) {
    // A failed take clears ok_ for good: from then on Has refuses everything and AtEnd stays
    // false.
    if (!Has(n)) {
      ok_ = false;
      return nullptr;
    }
    const uint8_t* p = d_.data() + pos_;
    pos_ += n;
    return p;
  }
  bool AtEnd() const { return ok_ && pos_ == d_.size(); }
  bool ok() const { return ok_; }

 private:
  // Only a reference is held, so the vector must outlive the reader.
  const std::vector<uint8_t>& d_;
  size_t pos_ = 0;
  bool ok_ = true;
};

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(U16(p)) | static_cast<uint32_t>(U16(p + 2)) << 16;
}

bool ReadFile(const char* path, std::vector<uint8_t>* out) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  // Reads in 32 KiB pieces and appends them; a read error ends the loop the same way end of file
  // does.
  uint8_t buf[1 << 15];
  size_t n;
  bool ok = true;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (out->size() + n > static_cast<size_t>(kMaxFileSize)) {
      ok = false;
      break;
    }
    out->insert(out->end(), buf, buf + n);
  }
  std::fclose(f);
  return ok;
}

bool ValidEvent(const LegacyEvent& e) {
  int kind = e.status >> 4;
  if (kind < 0x9 || kind > 0xE) return false;
  if (e.data1 > 127 || e.data2 > 127) return false;
  return kind != 0x9 || e.duration >= 1;
}

// Parses the whole file; false for anything that is not this layout.
bool Parse(const std::vector<uint8_t>& data, uint16_t* tempo, std::vector<LegacyTrack>* tracks) {
  Bytes in(data);
  const uint8_t* head = in.Take(kHeadSize);
  if (!head) return false;
  // The version is the only big-endian field: bytes 00 00 01 2C give 300.
  uint32_t version = static_cast<uint32_t>(head[4]) << 24 | static_cast<uint32_t>(head[5]) << 16 |
                     static_cast<uint32_t>(head[6]) << 8 | head[7];
  // Only 300, 400, and so on up to 900 pass.
  if (version < 300 || version > 999 || version % 100 != 0) return false;
  if (U16(head + 34) != kTracks) return false;
  *tempo = U16(head + 8);
  // Each parse starts from fresh, zeroed tracks, then makes three passes in file order: table
  // entries, settings entries, events.
  tracks->assign(kTracks, LegacyTrack{});
  for (LegacyTrack& t : *tracks) {
    const uint8_t* p = in.Take(kTrackEntrySize);
    if (!p) return false;
    std::memcpy(t.name, p, 24);
    t.name[24] = 0;
    t.channel = p[24];
    t.program = p[25];
    t.volume = static_cast<int8_t>(p[26]);
    t.pan = p[27];
    t.reverb = static_cast<int8_t>(p[28]);
    t.chorus = static_cast<int8_t>(p[29]);
    t.port = p[30];
    t.playState = p[31];
    t.eventCount = U32(p + 32);
  }
  for (LegacyTrack& t : *tracks) {
    const uint8_t* p = in.Take(kSettingsSize);
    if (!p) return false;
    t.octave = static_cast<int8_t>(p[0]);
    t.velocityScale = p[1];
    t.bank = U16(p + 2);
    t.flags = p[4];
  }
  for (LegacyTrack& t : *tracks) {
    // Checks the whole event block before reserve, so a bogus count fails here instead of
    // reserving memory; after this check every Take in the loop succeeds.
    if (!in.Has(static_cast<size_t>(t.eventCount) * kEventSize)) return false;
    t.events.reserve(t.eventCount);
    for (uint32_t i = 0; i < t.eventCount; ++i) {
      const uint8_t* p = in.Take(kEventSize);
      LegacyEvent e{U32(p), U16(p + 4), p[6], p[7], p[8]};
      // One invalid event rejects the whole file.
      if (!ValidEvent(e)) return false;
      t.events.push_back(e);
    }
  }
  // Bytes left after the last event also reject the file.
  return in.AtEnd();
}

// Only tracks in use count. A note ends at tick + duration, and any other event one tick after it
// starts; the latest end is rounded up to whole bars. For example, an end of kBarTicks + 1 gives 2
// bars, and no events gives 0, raised to 1. Results are capped at kMaxBars + 1 so the caller can
// still reject them, and 64-bit sums keep tick + duration from wrapping.
uint32_t SongBars(const std::vector<LegacyTrack>& tracks) {
  uint64_t end = 0;
  for (const LegacyTrack& t : tracks) {
    if (!(t.flags & 1)) continue;
    for (const LegacyEvent& e : t.events) {
      uint64_t last = static_cast<uint64_t>(e.tick) + ((e.status >> 4) == 0x9 ? e.duration : 1);
      if (last > end) end = last;
    }
  }
  uint64_t bars = (end + kBarTicks - 1) / kBarTicks;
  return static_cast<uint32_t>(bars < 1 ? 1 : bars > kMaxBars + 1 ? kMaxBars + 1 : bars);
}

void ApplySettings(uint16_t voiceId, const LegacyTrack& t) {
  VoiceBlock* v = BLK_As<VoiceBlock>(voiceId);
  // A channel outside 1..16 means none, and then program and volume are left unset too, whatever
  // the file holds.
  bool hasChannel = t.channel >= 1 && t.channel <= 16;
  v->channel = hasChannel ? t.channel : kNotSetU8;
  v->program = hasChannel && t.program <= 127 ? t.program : kNotSetU8;
  v->volume = hasChannel && t.volume >= 0 ? t.volume : kNotSetI8;
  v->pan = t.pan <= 127 ? t.pan : kNotSetU8;
  v->reverb = t.reverb >= 0 ? t.reverb : kNotSetI8;
  v->chorus = t.chorus >= 0 ? t.chorus : kNotSetI8;
  v->port = t.port;
  // Play states above 7 fall back to 0.
  v->playState = t.playState <= 7 ? t.playState : 0;
  v->octave = t.octave;
  v->velocityScale = t.velocityScale;
  // Only the low 14 bits of the bank are kept.
  v->bank = static_cast<uint16_t>(t.bank & 0x3FFF);
  // Flag 0x04 is cleared for channel 10 and set for every other channel value; the voice's other
  // flag bits are kept.
  v->flags = static_cast<uint8_t>((v->flags & ~0x04) | (t.channel == 10 ? 0 : 0x04));
}

int SetName(uint16_t voiceId, const char* name) {
  size_t n = std::strlen(name);
  // An empty name allocates nothing and succeeds; a zero block id from BLK_Alloc counts as out of
  // memory.
  if (n == 0) return 0;
  uint16_t text = BLK_Alloc(static_cast<int32_t>(n + 1));
  if (!text) return 1;
  // Copies the terminator along with the n name bytes.
  std::memcpy(BLK_Ptr(text), name, n + 1);
  BLK_As<VoiceBlock>(voiceId)->nameText = text;
  return 0;
}

// A note, cut at bar lines into tied notes.
int PlaceNote(const std::vector<uint16_t>& measures, const LegacyEvent& e) {
  uint32_t bar = e.tick / kBarTicks, t = e.tick % kBarTicks;
  uint32_t remaining = e.duration;
  bool tiedIn = false;
  // Parts that would fall past the last measure are dropped without an error.
  while (remaining > 0 && bar < measures.size()) {
    // Each part runs to the bar line or to the note's end. For example, a note at kBarTicks - 10
    // lasting 30 becomes 10 ticks at offset kBarTicks - 10 marked ties-out, then 20 ticks at
    // offset 0 of the next measure marked tied-in.
    uint32_t part = remaining < kBarTicks - t ? remaining : kBarTicks - t;
    NoteEvent n;
    MakeNote(&n, e.data1, e.status & 15, static_cast<uint16_t>(t), static_cast<uint16_t>(part),
             e.data2, 64);
    int attrs = 0;
    if (tiedIn) n.attrs[attrs++] = kAttrTiedIn;
    if (remaining > part) n.attrs[attrs++] = kAttrTiesOut;
    // The number of tie attributes written goes into the top three bits of attrBits, and the low
    // 13 bits are kept.
    n.attrBits = static_cast<uint16_t>((n.attrBits & 0x1FFF) | attrs << 13);
    // A negative result, read as int16_t, is a failed insert and aborts the conversion.
    if (static_cast<int16_t>(InsertEvent(measures[bar], static_cast<uint16_t>(t),
                                         reinterpret_cast<uint8_t*>(&n), true, kLayerOrdinary)) < 0)
      return 1;
    remaining -= part;
    ++bar;
    t = 0;
    tiedIn = true;
  }
  return 0;
}

int PlaceEvent(const std::vector<uint16_t>& measures, const LegacyEvent& e) {
  uint32_t bar = e.tick / kBarTicks;
  // An event starting past the last measure fails the build.
  if (bar >= measures.size()) return 1;
  uint16_t m = measures[bar], t = static_cast<uint16_t>(e.tick % kBarTicks);
  int ch = e.status & 15;
  switch (e.status >> 4) {
    case 0x9: return PlaceNote(measures, e);
    case 0xA: return MakeKeyAftertouch(m, t, ch, e.data1, e.data2);
    case 0xB: return MakeController(m, t, ch, e.data1, e.data2);
    case 0xC: return MakeProgramChange(m, t, ch, e.data1);
    case 0xD: return MakeChannelAftertouch(m, t, ch, e.data1);
    // Only kind 0xE reaches here, since ValidEvent allows kinds 0x9 to 0xE. The 14-bit bend value
    // takes data1 as its low 7 bits and data2 as its high 7, so 00 40 gives 8192.
    default: return MakePitchBend(m, t, ch, e.data1 | e.data2 << 7);
  }
}

// Tracks in use are taken in file order and matched one to one with the voices in ForEachVoice
// order, with one AddVoice call on the song's ruler for each used track after the first. Any
// failure returns 1 and leaves the partly built song for the caller to close.
int Build(uint16_t tempo, const std::vector<LegacyTrack>& tracks, uint32_t bars) {
  std::vector<const LegacyTrack*> used;
  for (const LegacyTrack& t : tracks)
    if (t.flags & 1) used.push_back(&t);
  if (NewSong(static_cast<int>(bars)) != 0) return 1;
  const uint16_t ruler = HeaderB().rulerHeader;
  for (size_t i = 1; i < used.size(); ++i)
    if (!AddVoice(ruler)) return 1;
  InvalidateVoiceCache();
  ForEachRulermark(ruler, [&](uint16_t id) {
    // A tempo of 0 in the file means kDefaultTempo; the same tempo goes on every rulermark of the
    // ruler.
    BLK_As<RulermarkHeader>(id)->tempo = static_cast<int16_t>(tempo ? tempo : kDefaultTempo);
    return true;
  });
  std::vector<uint16_t> voices;
  ForEachVoice([&](uint16_t id) {
    voices.push_back(id);
    return true;
  });
  // Both bounds guard against a voice count that differs from the number of used tracks.
  for (size_t i = 0; i < used.size() && i < voices.size(); ++i) {
    const LegacyTrack& t = *used[i];
    ApplySettings(voices[i], t);
    if (SetName(voices[i], t.name) != 0) return 1;
    std::vector<uint16_t> measures;
    ForEachMeasure(voices[i], [&](uint16_t id) {
      measures.push_back(id);
      return true;
    });
    for (const LegacyEvent& e : t.events)
      if (PlaceEvent(measures, e) != 0) return 1;
  }
  SelectVoiceByIndex(0);
  HeaderA().modified = 0;
  BumpSongEpoch();
  return 0;
}

}  // namespace

int ConvertLegacySong(const char* path) {
  std::vector<uint8_t> data;
  uint16_t tempo = 0;
  std::vector<LegacyTrack> tracks;
  // Reading or parsing fails before any song call, so -47 leaves the open song as it was.
  if (!ReadFile(path, &data) || !Parse(data, &tempo, &tracks)) return -47;
  uint32_t bars = SongBars(tracks);
  // SongBars reports an over-long song as kMaxBars + 1, which is rejected here before anything is
  // built.
  if (bars > kMaxBars) return -47;
  if (Build(tempo, tracks, bars) != 0) {
    // Build may stop half-way, so the partial song is closed before -2 is returned.
    CloseSong();
    return -2;
  }
  return 0;
}

}  // namespace nv
