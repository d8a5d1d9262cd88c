// Standard MIDI Files from a seed and the lines their round trip must give back.
#include "midi/smf_generator.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>

#include "files/midi_dump.h"

namespace nv::smfgen {
namespace {

using Bytes = std::vector<uint8_t>;

// Resolution of the exported file; every expected line's tick is given at this division.
constexpr int kExportDivision = 384;

// One bar of the generated song: start and length in file ticks, its metre, and where it starts in
// the export.
struct Bar {
  uint64_t start;       // file ticks
  uint64_t len;
  int num, den;
  uint64_t exportStart;  // at 384 ticks per quarter
};

struct Event {
  uint64_t tick;
  int order;  // within a tick: note-offs, then others, then note-ons, then lyrics
  Bytes bytes;
};

struct Metre {
  int num, den;
};
// Metres are picked by index; index 0, 4/4, is the usual opening metre.
constexpr Metre kMetres[] = {{4, 4}, {3, 4}, {2, 4}, {5, 4}, {6, 8}, {12, 8}, {7, 8}, {3, 8}, {2, 2}, {9, 16}};

// Two uppercase hex digits per byte, without separators.
std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}

// A note-on with velocity 0 is written as a note-off on the same channel, so both forms give the
// same line. Events with one data byte (program, channel pressure) show only that byte. For
// example, 0x93 60 0 gives "ch <tick> 83 60 0".
std::string ChannelLine(uint64_t tick, uint8_t status, const uint8_t* d, int count) {
  uint8_t kind = status & 0xF0;
  if (kind == 0x90 && d[1] == 0) status = static_cast<uint8_t>(0x80 | (status & 15));
  std::string s = "ch " + std::to_string(tick) + " " + Hex(&status, 1) + " " + std::to_string(d[0]);
  if (count > 1) s += " " + std::to_string(d[1]);
  return s;
}

// With `fourBytes`, empty leading groups pad the number to four bytes. For example, 0 becomes 0x80
// 0x80 0x80 0x00.
void PutVlq(Bytes* b, uint64_t v, bool fourBytes) {
  uint8_t g[5];
  int n = 0;
  do {
    g[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v);
  if (fourBytes)
    while (n < 4) g[n++] = 0;  // leading empty groups: a four-byte number of the same value
  while (n > 1) b->push_back(static_cast<uint8_t>(g[--n] | 0x80));
  b->push_back(g[0]);
}

// Big-endian for MIDI chunk lengths; little-endian (`little`) for RIFF sizes.
void Put32(Bytes* b, uint32_t v, bool little = false) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(little ? v >> (8 * i) : v >> (24 - 8 * i)));
}

class Generator {
 public:
  Generator(uint32_t seed, const Options& options) : rng_(seed), options_(options) {}
  GeneratedSmf Run();

 private:
  // A value in [0, n); n must be positive.
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  bool Chance(int percent) { return Pick(100) < percent; }
  // Searches back from the last bar to the last one starting at or before `tick`; ticks past the
  // end fall in the last bar.
  int BarOf(uint64_t tick) const {
    int b = static_cast<int>(bars_.size()) - 1;
    while (b > 0 && bars_[b].start > tick) --b;
    return b;
  }
  // The export tick of a file tick: cut to 96 per beat of its bar, then at 384 a quarter.
  uint64_t ExportTick(uint64_t tick) const {
    const Bar& b = bars_[BarOf(tick)];
    // `internal` counts 96 per beat of the bar's denominator, truncated. At division 96 in 4/4,
    // tick 30 gives internal 30 and export 30*16/4 = 120. At division 100, tick 30 gives
    // (4*30*96/100)/4 = 28, so the export tick is 112.
    uint64_t internal = ((b.den * (tick - b.start) * 96) / division_) / 4;
    return b.exportStart + internal * 16 / b.den;
  }
  void MakeBars(int count, int margin);
  uint64_t Position(uint64_t from, uint64_t to);  // a note position in [from, to)
  void Conductor(std::vector<Event>* out);
  void Music(std::vector<Event>* out, std::vector<int> channels, bool lyrics, uint64_t* end);
  void Expect(const Event& e);
  Bytes Chunk(std::vector<Event> events, uint64_t endTick);

  std::mt19937 rng_;
  Options options_;
  // Ticks per quarter of the generated file; Run sets it before anything else uses it.
  int division_ = 96;
  uint64_t step_ = 24;  // a sixteenth note
  std::vector<Bar> bars_;
  // Expected lines in the order they are made; Generate sorts them.
  std::vector<std::string> expected_;
  struct Unended {
    int ch, key;
  };
  std::vector<Unended> unended_;  // of the track being made
  struct Sounding {
    int ch, key;
    uint64_t on, off;
  };
  std::vector<Sounding> sounding_;  // notes of the track being made
  // Whether a note-on of the key at `tick` would strike it again at a bar line while it sounds.
  bool StrikesHeldKey(int ch, int key, uint64_t tick) const {
    // Only a note-on exactly at a bar start counts, against a note of the same channel and key
    // that began before it and ends after it.
    if (bars_[BarOf(tick)].start != tick) return false;
    for (const Sounding& n : sounding_)
      if (n.ch == ch && n.key == key && n.on < tick && n.off > tick) return true;
    return false;
  }
  int barCount_ = 0;              // bars of music; the bars behind keep the last metre
  // Running counters that number track names, lyric syllables and wave names, so each text is
  // distinct.
  int names_ = 0, syllables_ = 0, waves_ = 0;
  // Set in Run for some fine divisions; the song then stays in 4/4 and holds one very long gap.
  bool longGap_ = false;
  // Description of the file's features, returned with it.
  std::string shape_;
};

void Generator::MakeBars(int count, int margin) {
  // Pick(4) is drawn every time. In three files in four, and in every long-gap file, the song
  // opens in 4/4; otherwise any metre can open it.
  int metre = Pick(4) || longGap_ ? 0 : Pick(10);
  uint64_t start = 0, exportStart = 0;
  for (int b = 0; b < count + margin; ++b) {
    // The metre only changes inside the music, so the margin bars keep the last metre.
    if (b > 0 && b < count && !longGap_ && Chance(15)) metre = Pick(10);
    int num = kMetres[metre].num, den = kMetres[metre].den;
    // For example, 6/8 at division 96 is 6*96*4/8 = 288 file ticks and 6*384*4/8 = 1152 export
    // ticks.
    uint64_t len = static_cast<uint64_t>(num) * division_ * 4 / den;
    bars_.push_back({start, len, num, den, exportStart});
    start += len;
    exportStart += static_cast<uint64_t>(num) * kExportDivision * 4 / den;
  }
}

uint64_t Generator::Position(uint64_t from, uint64_t to) {
  // A step-aligned tick in [from, to). When the range is shorter than one step, the result is
  // `from`.
  uint64_t steps = (to - from) / step_;
  uint64_t p = from + step_ * (steps ? rng_() % steps : 0);
  // The offset is under half a step; ExportTick's truncation decides the expected tick.
  if (Chance(15)) p += rng_() % (step_ / 2);  // off the grid: cut to the song's resolution
  return p;
}

void Generator::Conductor(std::vector<Event>* out) {
  // The key starts at 99, which Pick(30) never gives, so the first key change needs no retry.
  int lastNum = 0, lastDen = 0, key = 99;
  for (size_t b = 0; b < static_cast<size_t>(barCount_); ++b) {
    const Bar& bar = bars_[b];
    // A time signature is written only when the metre differs from the previous bar.
    if (bar.num != lastNum || bar.den != lastDen) {
      int log2 = 0;
      while ((1 << log2) < bar.den) ++log2;
      // An opening 4/4 is left out one time in five. Its expected line is still recorded here,
      // because the export must add it; the written events become expected lines later through
      // Expect.
      if (b > 0 || bar.num != 4 || bar.den != 4 || Chance(80))
        out->push_back({bar.start, 1, {0xFF, 0x58, 4, static_cast<uint8_t>(bar.num), static_cast<uint8_t>(log2), 24, 8}});
      else
        expected_.push_back("metre 0 4/4");  // a song without a time signature is in 4/4
      lastNum = bar.num, lastDen = bar.den;
    }
    auto tempo = [&](uint64_t tick) {
      // 40 to 120 beats a minute, truncated to whole microseconds. Expect turns the tempo back
      // into rounded tenths: 120 gives 500000 us and (600000000 + 250000) / 500000 = 1200.
      int bpm = 40 + Pick(81);
      uint32_t us = 60000000u / static_cast<uint32_t>(bpm);
      out->push_back({tick, 1, {0xFF, 0x51, 3, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8), static_cast<uint8_t>(us)}});
    };
    if (b == 0 || Chance(20)) tempo(bar.start);
    // A change on a beat inside the bar. In 3/4 at division 96 the bar is 288 ticks long, so the
    // change falls at 96 or 192.
    if (bar.num > 1 && Chance(15)) tempo(bar.start + bar.len / bar.num * static_cast<uint64_t>(1 + Pick(bar.num - 1)));
    // The do-while forces a real change. k/2 - 7 gives -7..7 sharps or flats, and k%2 gives the
    // mode byte.
    if (b == 0 ? Chance(70) : Chance(10)) {
      int k;
      do k = Pick(30); while (k == key);
      key = k;
      out->push_back({bar.start, 1, {0xFF, 0x59, 2, static_cast<uint8_t>(k / 2 - 7), static_cast<uint8_t>(k % 2)}});
    }
  }
  if (Chance(30)) out->push_back({0, 1, {0xFF, 0x02, 3, 'c', ' ', '1'}});  // skipped by the import
}

// The music of one track on the given channels (channel 9 plays drums). *end is the
// track's end-of-track tick.
void Generator::Music(std::vector<Event>* out, std::vector<int> channels, bool lyrics, uint64_t* end) {
  auto status = [](int kind, int ch) { return static_cast<uint8_t>(kind | ch); };
  // Start of the first margin bar. bars_ holds barCount_ + 4 bars, so the index is in range.
  uint64_t songEnd = bars_[static_cast<size_t>(barCount_)].start;
  unended_.clear();
  sounding_.clear();
  if (Chance(70)) {
    std::string name = "Track " + std::to_string(Pick(100));
    // Mostly a track name (03), otherwise a text event (01); both are expected back as the next
    // numbered name.
    Bytes b = {0xFF, static_cast<uint8_t>(Chance(80) ? 0x03 : 0x01), static_cast<uint8_t>(name.size())};
    b.insert(b.end(), name.begin(), name.end());
    out->push_back({0, 0, b});
    expected_.push_back("name " + std::to_string(names_++) + " " + name);
  }
  // Initial settings on the first channel (a one-channel track takes them into its voice).
  int c0 = channels[0];
  if (Chance(70)) {
    out->push_back({0, 1, {status(0xB0, c0), 0, static_cast<uint8_t>(Pick(3))}});
    out->push_back({0, 1, {status(0xC0, c0), static_cast<uint8_t>(Pick(128))}});
  }
  out->push_back({0, 1, {status(0xB0, c0), 7, static_cast<uint8_t>(Pick(128))}});
  if (Chance(50)) out->push_back({0, 1, {status(0xB0, c0), 10, static_cast<uint8_t>(Pick(128))}});
  if (Chance(30)) out->push_back({0, 1, {status(0xB0, c0), 91, static_cast<uint8_t>(Pick(128))}});
  if (Chance(30)) out->push_back({0, 1, {status(0xB0, c0), 93, static_cast<uint8_t>(Pick(128))}});

  // Keys struck more than once (overlapping) stay below 100; 100 and above are kept for notes
  // that never end, so no later note-off closes them.
  std::set<uint64_t> lyricTicks;
  uint64_t first = 0;
  bool started = false;
  uint64_t last = 0;
  // The first note falls in the first eight steps. The loop stops once less than a step remains
  // before the song's end.
  for (uint64_t pos = Position(0, step_ * 8); pos + step_ < songEnd;) {
    uint64_t lastBar = bars_[static_cast<size_t>(barCount_ - 1)].start;
    if (longGap_ && pos > bars_[1].start && pos < lastBar) {
      pos = lastBar;  // a four-byte delta: nothing until the last bar
      continue;
    }
    int ch = channels[static_cast<size_t>(Pick(static_cast<int>(channels.size())))];
    bool drum = ch == 9;
    // Drums last one step and other notes 1 to 12 steps, cut at the song's end.
    uint64_t len = drum ? step_ : step_ * (1 + Pick(12));
    if (pos + len > songEnd) len = songEnd - pos;
    // Chords have two or three keys, four semitones apart.
    int chord = !drum && Chance(20) ? 2 + Pick(2) : 1;
    int base = drum ? 35 + Pick(47) : 36 + Pick(50);
    for (int c = 0; c < chord; ++c) {
      uint8_t key = static_cast<uint8_t>(base + 4 * c);
      uint64_t on = pos, off = pos + len;
      // Later keys of a chord may end early, after 1 to 4 steps.
      if (c > 0 && Chance(30)) off = pos + step_ * (1 + Pick(4));
      while (!options_.restrikeAtBarLine && StrikesHeldKey(ch, key, on)) ++key;
      sounding_.push_back({ch, key, on, off});
      out->push_back({on, 2, {status(0x90, ch), key, static_cast<uint8_t>(1 + Pick(127))}});
      // The off is either 80 with a random velocity or 90 with velocity 0. Order 0 sorts it before
      // the note-ons of the same tick.
      out->push_back({off, 0, Chance(50) ? Bytes{status(0x80, ch), key, static_cast<uint8_t>(Pick(128))} : Bytes{status(0x90, ch), key, 0}});
      if (!drum && c == 0 && Chance(8)) {  // the same key again while it sounds
        int b = BarOf(on);
        // With the option, and when the note is held past the next bar line, half of these strike
        // it again on that line. Otherwise they land 1 to len/step steps after the note-on; len is
        // always more than a step.
        uint64_t again = options_.restrikeAtBarLine && b + 1 < static_cast<int>(bars_.size()) &&
                                 bars_[b + 1].start < off && Chance(50)
                             ? bars_[b + 1].start  // struck again at the bar line
                             : on + step_ * static_cast<uint64_t>(1 + Pick(static_cast<int>(len / step_)));
        // The restrike is dropped past the song's end, or, without the option, when it would land
        // on a held key at a bar line.
        if (again < songEnd && (options_.restrikeAtBarLine || !StrikesHeldKey(ch, key, again))) {
          uint64_t againOff = std::min(songEnd, again + step_ * (1 + Pick(6)));
          sounding_.push_back({ch, key, again, againOff});
          out->push_back({again, 2, {status(0x90, ch), key, static_cast<uint8_t>(1 + Pick(127))}});
          out->push_back({againOff, 0, {status(0x80, ch), key, static_cast<uint8_t>(Pick(128))}});
          last = std::max(last, againOff);
        }
      }
      last = std::max(last, off);
    }
    if (!started) first = pos, started = true;
    if (lyrics && Chance(40) && lyricTicks.insert(pos).second) {
      std::string syl = "la" + std::to_string(syllables_++);
      Bytes b = {0xFF, 0x05, static_cast<uint8_t>(syl.size())};
      b.insert(b.end(), syl.begin(), syl.end());
      out->push_back({pos, Chance(50) ? 3 : 1, b});  // behind or before its note
    }
    if (Chance(3)) {
      std::string name = "w" + std::to_string(waves_++) + ".wav";
      Bytes b = {0xFF, 0x69, static_cast<uint8_t>(name.size())};
      b.insert(b.end(), name.begin(), name.end());
      out->push_back({pos, Chance(50) ? 3 : 1, b});
    }
    // Moves on by the note's length or by 0 to 3 steps; 0 steps puts another note on the same
    // tick.
    pos += Chance(30) ? len : step_ * static_cast<uint64_t>(Pick(4));
    int b = BarOf(pos);
    // Sometimes jumps to the next bar line. Half of the positions off the grid are then moved down
    // onto it.
    if (Chance(10) && b + 1 < static_cast<int>(bars_.size())) pos = bars_[b + 1].start;  // at the bar line
    if (pos % step_ && Chance(50)) pos -= pos % step_;
  }
  // Other channel events and system exclusive after the first note (settings before it
  // would be taken into the voice).
  int others = started ? Pick(12) : 0;
  // Each event's tick lies in [first + 1, last - 1], so none is taken as an initial setting.
  for (int i = 0; i < others && last > first + 1; ++i) {
    uint64_t t = first + 1 + rng_() % (last - first - 1);
    int ch = channels[static_cast<size_t>(Pick(static_cast<int>(channels.size())))];
    switch (Pick(7)) {
      case 0: out->push_back({t, 1, {status(0xB0, ch), 1, static_cast<uint8_t>(Pick(128))}}); break;
      case 1: out->push_back({t, 1, {status(0xE0, ch), static_cast<uint8_t>(Pick(128)), static_cast<uint8_t>(Pick(128))}}); break;
      case 2: out->push_back({t, 1, {status(0xD0, ch), static_cast<uint8_t>(Pick(128))}}); break;
      // Key pressure stays on keys below 100, clear of the notes that never end.
      case 3: out->push_back({t, 1, {status(0xA0, ch), static_cast<uint8_t>(Pick(100)), static_cast<uint8_t>(Pick(128))}}); break;
      case 4: out->push_back({t, 1, {status(0xC0, ch), static_cast<uint8_t>(Pick(128))}}); break;
      case 5: out->push_back({t, 1, {status(0xB0, ch), 64, static_cast<uint8_t>(Chance(50) ? 127 : 0)}}); break;
      // The second byte, 6, is the length; the six bytes after it end with F7.
      default: out->push_back({t, 1, {0xF0, 6, 0x7E, 0x7F, 0x09, static_cast<uint8_t>(Pick(3)), 0x01, 0xF7}}); break;
    }
  }
  *end = std::max(last, first);
  if (started && Chance(20)) {  // notes that never get their note-off end with the track
    int ch = channels[0];
    uint64_t on = Position(first, std::max(first + step_, last));
    // Keys 100 to 119 are never struck by the loop above, so no note-off closes this one.
    int key = 100 + Pick(20);
    out->push_back({on, 2, {status(0x90, ch), static_cast<uint8_t>(key), 90}});
    unended_.push_back({ch, key});
    *end = std::max(*end, on + step_ * (1 + Pick(6)));
    shape_ += " unended";
  } else if (Chance(30)) {
    *end += step_ * Pick(8);  // the end of track a little after the last note-off
  }
}

// The expected line of an event that survives the round trip.
void Generator::Expect(const Event& e) {
  const Bytes& b = e.bytes;
  // Meta event types not handled below (such as 02) and track names give no line here; names are
  // recorded as they are made.
  uint64_t t = ExportTick(e.tick);
  if (b[0] < 0xF0) {
    expected_.push_back(ChannelLine(t, b[0], b.data() + 1, static_cast<int>(b.size()) - 1));
  } else if (b[0] == 0xF0) {
    // The hex skips F0 and its one-byte length; every generated sysex is short enough for one
    // length byte.
    expected_.push_back("sysex " + std::to_string(t) + " " + Hex(b.data() + 2, b.size() - 2));
  } else if (b[1] == 0x05) {
    expected_.push_back("lyric " + std::to_string(t) + " " + std::string(b.begin() + 3, b.end()));
  } else if (b[1] == 0x69) {
    expected_.push_back("wave " + std::to_string(t) + " " + std::string(b.begin() + 3, b.end()));
  } else if (b[1] == 0x51) {
    uint32_t us = static_cast<uint32_t>(b[3] << 16 | b[4] << 8 | b[5]);
    expected_.push_back("tempo " + std::to_string(t) + " " + std::to_string((600000000u + us / 2) / us));
  } else if (b[1] == 0x58) {
    // The denominator comes back from its log2.
    expected_.push_back("metre " + std::to_string(t) + " " + std::to_string(b[3]) + "/" + std::to_string(1 << b[4]));
  } else if (b[1] == 0x59) {
    // The key byte is read as signed, so flats show as negative numbers.
    expected_.push_back("key " + std::to_string(t) + " " + std::to_string(static_cast<int8_t>(b[3])) + " " + std::to_string(b[4]));
  }
}

// A track chunk of events (sorted here), with running status and some four-byte deltas.
// Notes that never got a note-off end with the track, at velocity 64.
Bytes Generator::Chunk(std::vector<Event> events, uint64_t endTick) {
  // stable_sort keeps the insertion order of events with the same tick and order.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  Bytes data;
  uint64_t now = 0;
  uint8_t running = 0;
  // Running status is used in about 60% of chunks.
  bool useRunning = Chance(60);
  for (const Event& e : events) {
    uint64_t delta = e.tick - now;
    // About 3% of deltas below 2^21 are written padded to four bytes; larger ones already take
    // four or more.
    PutVlq(&data, delta, delta < (1u << 21) && Chance(3));
    now = e.tick;
    size_t skip = 0;
    if (e.bytes[0] < 0xF0) {
      // The status byte is left out when it repeats the previous channel status.
      if (useRunning && e.bytes[0] == running) skip = 1;
      running = e.bytes[0];
    } else {
      running = 0;  // system exclusive and meta events end running status
    }
    data.insert(data.end(), e.bytes.begin() + static_cast<long>(skip), e.bytes.end());
  }
  // The end of track never comes before the last event.
  PutVlq(&data, std::max(endTick, now) - now, false);
  data.insert(data.end(), {0xFF, 0x2F, 0x00});
  // Only this track's unended notes are expected back, as a note-off at velocity 64 on the
  // end-of-track tick; the list is cleared below.
  for (const Unended& u : unended_) {
    uint8_t off[2] = {static_cast<uint8_t>(u.key), 64};
    expected_.push_back(ChannelLine(ExportTick(std::max(endTick, now)), static_cast<uint8_t>(0x80 | u.ch), off, 2));
  }
  unended_.clear();
  Bytes chunk = {'M', 'T', 'r', 'k'};
  Put32(&chunk, static_cast<uint32_t>(data.size()));
  chunk.insert(chunk.end(), data.begin(), data.end());
  return chunk;
}

GeneratedSmf Generator::Run() {
  bool smpte = Chance(10);
  uint8_t divHi = 0, divLo = 0;
  if (smpte) {
    static const int kSmpte[][2] = {{24, 8}, {25, 40}, {30, 16}, {29, 40}, {24, 80}};
    const int* s = kSmpte[Pick(5)];
    // For example, 25 frames of 40 ticks give 500 ticks a quarter. The high byte holds minus the
    // frame count.
    division_ = s[0] * s[1] / 2;  // ticks per quarter at 120 quarters a minute
    divHi = static_cast<uint8_t>(-s[0]);
    divLo = static_cast<uint8_t>(s[1]);
  } else {
    static const int kDivisions[] = {96, 100, 120, 192, 240, 360, 384, 480, 500, 768, 960};
    division_ = kDivisions[Pick(11)];
    divHi = static_cast<uint8_t>(division_ >> 8);
    divLo = static_cast<uint8_t>(division_);
  }
  // A sixteenth note at the file's division.
  step_ = static_cast<uint64_t>(division_ / 4);
  int format = Chance(25) ? 0 : 1;
  int barCount = 4 + Pick(20);
  longGap_ = division_ >= 768 && Chance(8);
  // At division 768, for example, this is 4 + 2097152 / 3072 = 686 bars.
  if (longGap_) barCount = 4 + static_cast<int>((1u << 21) / (division_ * 4));  // in 4/4
  barCount_ = barCount;
  MakeBars(barCount, 4);  // room behind the music for the end of track
  shape_ = "format " + std::to_string(format) + " division " + std::to_string(division_) + (smpte ? " smpte" : "") +
           " bars " + std::to_string(barCount) + (longGap_ ? " long-gap" : "");

  std::vector<Bytes> chunks;
  std::vector<Event> conductor;
  Conductor(&conductor);
  if (format == 0) {
    // Format 0 puts the conductor events and the music into one track, on one to three channels;
    // the first channel is 0 to 8.
    std::vector<int> channels = {Pick(9)};
    for (int i = 0, n = Pick(3); i < n; ++i) channels.push_back(Chance(40) ? 9 : Pick(16));
    std::vector<Event> events = conductor;
    uint64_t end = 0;
    Music(&events, channels, Chance(50), &end);
    for (const Event& e : events) Expect(e);
    chunks.push_back(Chunk(events, end));
  } else {
    for (const Event& e : conductor) Expect(e);
    // Half the time, the conductor track ends at the start of the last music bar; otherwise it
    // ends right after its last event.
    chunks.push_back(Chunk(conductor, Chance(50) ? bars_[barCount - 1].start : 0));
    int tracks = 1 + Pick(5);
    // At most one music track carries lyrics.
    int lyricTrack = Chance(50) ? Pick(tracks) : -1;
    for (int i = 0; i < tracks; ++i) {
      // The empty track goes before music track i and has no unended notes.
      if (Chance(12)) {  // an empty track, named or not
        std::vector<Event> empty;
        if (Chance(60)) {
          std::string name = "Empty " + std::to_string(i);
          Bytes b = {0xFF, 0x03, static_cast<uint8_t>(name.size())};
          b.insert(b.end(), name.begin(), name.end());
          empty.push_back({0, 0, b});
          expected_.push_back("name " + std::to_string(names_++) + " " + name);
        }
        unended_.clear();
        chunks.push_back(Chunk(empty, 0));
        shape_ += " empty-track";
      }
      // Track i plays on channel i % 9, or the last track on drums half the time; 15% of tracks
      // get a second channel.
      std::vector<int> channels = {i == tracks - 1 && Chance(50) ? 9 : (i % 9)};
      if (Chance(15)) channels.push_back(Chance(50) ? 9 : Pick(16));
      std::vector<Event> events;
      uint64_t end = 0;
      Music(&events, channels, i == lyricTrack, &end);
      for (const Event& e : events) Expect(e);
      chunks.push_back(Chunk(events, end));
    }
  }
  // Header with a 16-bit track count and the two division bytes.
  Bytes smf = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<uint8_t>(format),
               static_cast<uint8_t>(chunks.size() >> 8), static_cast<uint8_t>(chunks.size()), divHi, divLo};
  for (const Bytes& c : chunks) smf.insert(smf.end(), c.begin(), c.end());
  if (Chance(15)) {  // bytes behind the last track: padding, or a chunk of another program
    if (Chance(50)) smf.insert(smf.end(), static_cast<size_t>(1 + Pick(20)), 0);
    else smf.insert(smf.end(), {'X', 'F', 'I', 'H', 0, 0, 0, 4, 1, 2, 3, 4});
    shape_ += " trailing";
  }
  GeneratedSmf out;
  // RIFF sizes are little-endian. The data chunk holds the whole SMF, and a LIST INFO chunk
  // follows with a four-byte INAM text.
  if (Chance(10)) {  // RIFF MIDI with song information behind the data chunk
    Bytes riff = {'R', 'I', 'F', 'F'};
    Bytes body = {'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'};
    Put32(&body, static_cast<uint32_t>(smf.size()), true);
    body.insert(body.end(), smf.begin(), smf.end());
    // A RIFF chunk of odd size is followed by one pad byte.
    if (smf.size() % 2) body.push_back(0);
    Bytes info = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 4, 0, 0, 0, 's', 'o', 'n', 'g'};
    body.insert(body.end(), {'L', 'I', 'S', 'T'});
    Put32(&body, static_cast<uint32_t>(info.size()), true);
    body.insert(body.end(), info.begin(), info.end());
    Put32(&riff, static_cast<uint32_t>(body.size()), true);
    riff.insert(riff.end(), body.begin(), body.end());
    out.bytes = riff;
    shape_ += " rmi";
  } else {
    out.bytes = smf;
  }
  out.expected = expected_;
  out.shape = shape_;
  return out;
}

}  // namespace

// The expected lines are sorted so they compare directly with ExportedLines.
GeneratedSmf Generate(uint32_t seed, const Options& options) {
  Generator g(seed, options);
  GeneratedSmf f = g.Run();
  std::sort(f.expected.begin(), f.expected.end());
  return f;
}

// The exported file's lines in the generator's terms. Ticks are taken as stored, so the file must
// be at 384 a quarter. Names are counted only in tracks after the first, and the lines are sorted.
std::vector<std::string> ExportedLines(const std::vector<uint8_t>& file) {
  MidiDump d = ReadMidiDump(file.data(), file.size());
  std::vector<std::string> out;
  int names = 0;
  for (const MidiDumpEvent& e : d.events) {
    const std::vector<uint8_t>& x = e.data;
    std::string t = std::to_string(e.tick);
    if (e.status < 0xF0) {
      // ChannelLine maps a note-on with velocity 0 to a note-off, so both forms match Expect's
      // lines.
      out.push_back(ChannelLine(e.tick, e.status, x.data(), static_cast<int>(x.size())));
    } else if (e.status == 0xF0) {
      out.push_back("sysex " + t + " " + Hex(x.data(), x.size()));
    } else if (e.status == 0xFF && !x.empty()) {
      // x[0] is the meta type; the text is the rest.
      std::string text(x.begin() + 1, x.end());
      switch (x[0]) {
        case 0x05: out.push_back("lyric " + t + " " + text); break;
        case 0x03:
          if (e.track > 0) out.push_back("name " + std::to_string(names++) + " " + text);
          break;
        case 0x51:
          // A tempo counts only with exactly three data bytes.
          if (x.size() == 4) {
            uint32_t us = static_cast<uint32_t>(x[1] << 16 | x[2] << 8 | x[3]);
            out.push_back("tempo " + t + " " + std::to_string((600000000u + us / 2) / us));
          }
          break;
        case 0x58:
          if (x.size() >= 3) out.push_back("metre " + t + " " + std::to_string(x[1]) + "/" + std::to_string(1 << x[2]));
          break;
        case 0x59:
          if (x.size() == 3) out.push_back("key " + t + " " + std::to_string(static_cast<int8_t>(x[1])) + " " + std::to_string(x[2]));
          break;
        case 0x7F:
          // A wave name comes from a 7F record whose first four bytes are 00 00 77 0D.
          if (x.size() >= 5 && x[1] == 0 && x[2] == 0 && x[3] == 0x77 && x[4] == 0x0D)
            out.push_back("wave " + t + " " + std::string(x.begin() + 5, x.end()));
          break;
        default: break;
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace nv::smfgen
