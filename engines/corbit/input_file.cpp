/*
 * Parses a Standard MIDI File, or one wrapped in a RIFF RMID container, into time-stamped
 * messages. ReadTrack walks each MTrk chunk with running status. It joins split system-exclusive
 * packets and collects tempo changes into one map shared by all tracks. ReadInputFile then sorts
 * every track's events by tick, track and read order, and converts ticks to nanoseconds from the
 * SMPTE rate or by stepping through the tempo map. LoadInputFile reads a whole file into memory
 * and hands it to ReadInputFile.
 */
#include "corbit/input_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace corbit {
namespace {

struct Reader {
  const uint8_t* p;
  size_t size, pos = 0;
  bool ok = true;

  uint8_t U8() {
    if (!ok || pos >= size) {
      ok = false;
      return 0;
    }
    return p[pos++];
  }
  uint32_t Big(int n) {
    uint32_t v = 0;
    // Big-endian read of n bytes, where an overrun contributes zeros.
    for (int i = 0; i < n; ++i) v = v << 8 | U8();
    return v;
  }
  // A variable-length quantity of at most four bytes.
  uint32_t Vlq() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const uint8_t b = U8();
      v = v << 7 | (b & 127);
      if (!(b & 0x80)) return v;
    }
    ok = false;
    return 0;
  }
};

struct Event {
  uint64_t tick;
  int track;
  // The event's index in the vector when it was appended, which lets the sort keep file order for
  // equal tick and track.
  size_t order;
  std::vector<uint8_t> bytes;
};

// One track's messages; tempo changes go into `tempos` (tick -> microseconds per beat).
void ReadTrack(const uint8_t* data, size_t size, int track, std::vector<Event>* events,
               std::map<uint64_t, uint32_t>* tempos) {
  Reader r{data, size};
  uint64_t tick = 0;
  uint8_t running = 0;
  std::vector<uint8_t> sysex;  // a message split into packets
  while (r.ok && r.pos < size) {
    tick += r.Vlq();
    if (!r.ok) break;
    uint8_t status = r.U8();
    if (status == 0xFF) {
      const uint8_t type = r.U8();
      const uint32_t len = r.Vlq();
      // Comparing len with size - pos catches a length that runs past the track without overflow.
      // A damaged meta event ends the track.
      if (!r.ok || len > size - r.pos) break;
      if (type == 0x51 && len == 3) {
        const uint32_t us =
            static_cast<uint32_t>(data[r.pos] << 16 | data[r.pos + 1] << 8 | data[r.pos + 2]);
        // A zero tempo is ignored. A later tempo at the same tick replaces an earlier one, across
        // tracks too.
        if (us > 0) (*tempos)[tick] = us;
      }
      r.pos += len;
      if (type == 0x2F) break;
      continue;
    }
    // F0 starts a new message. An F7 packet only continues a message already open and is otherwise
    // dropped. The message is emitted at the tick of the packet whose bytes end in F7.
    if (status == 0xF0 || status == 0xF7) {
      const uint32_t len = r.Vlq();
      if (!r.ok || len > size - r.pos) break;
      if (status == 0xF0) sysex.assign(1, 0xF0);
      if (status == 0xF0 || !sysex.empty())
        sysex.insert(sysex.end(), data + r.pos, data + r.pos + len);
      r.pos += len;
      if (!sysex.empty() && sysex.back() == 0xF7) {
        events->push_back(Event{tick, track, events->size(), sysex});
        sysex.clear();
      }
      // Running status does not survive a system-exclusive event.
      running = 0;
      continue;
    }
    uint8_t first;
    if (status & 0x80) {
      if (status > 0xEF) break;  // system common messages have no place in a file
      running = status;
      first = r.U8();
    } else {
      // A data byte with no running status ends the track.
      if (!running) break;
      first = status;
      status = running;
    }
    const uint8_t hi = status & 0xF0;
    std::vector<uint8_t> msg{status, first};
    if (hi != 0xC0 && hi != 0xD0) msg.push_back(r.U8());
    if (!r.ok) break;
    // A data byte with its top bit set ends the track instead of being sent.
    if (std::any_of(msg.begin() + 1, msg.end(), [](uint8_t b) { return b & 0x80; })) break;
    events->push_back(Event{tick, track, events->size(), std::move(msg)});
  }
}

}  // namespace

bool ReadInputFile(const uint8_t* data, size_t size, std::vector<TimedInput>* out) {
  out->clear();
  Reader r{data, size};
  // A RIFF MIDI file carries the Standard MIDI File in its "data" chunk.
  if (size >= 20 && std::equal(data, data + 4, "RIFF") && std::equal(data + 8, data + 12, "RMID")) {
    size_t pos = 12;
    // Chunk lengths are little-endian, and odd lengths are padded to even. The data chunk is read
    // recursively, clipped to the bytes present.
    while (pos + 8 <= size) {
      const uint32_t len =
          static_cast<uint32_t>(data[pos + 4] | data[pos + 5] << 8 | data[pos + 6] << 16 |
                                static_cast<uint32_t>(data[pos + 7]) << 24);
      if (std::equal(data + pos, data + pos + 4, "data"))
        return ReadInputFile(data + pos + 8, std::min<size_t>(len, size - pos - 8), out);
      if (len > size - pos - 8) return false;
      pos += 8 + len + (len & 1);
    }
    return false;
  }
  if (size < 14 || !std::equal(data, data + 4, "MThd")) return false;
  r.pos = 4;
  const uint32_t headLen = r.Big(4);
  // The header must fit in the file. Because size >= 14, size - 8 cannot wrap.
  if (headLen < 6 || headLen > size - 8) return false;
  r.Big(2);  // format: every track is read, the times merged
  const uint32_t tracks = r.Big(2);
  const uint16_t division = static_cast<uint16_t>(r.Big(2));
  if (division == 0) return false;
  r.pos = 8 + headLen;

  std::vector<Event> events;
  std::map<uint64_t, uint32_t> tempos;
  // Stops when fewer than eight chunk-header bytes remain.
  for (uint32_t t = 0; t < tracks && r.pos + 8 <= size; ++t) {
    const bool isTrack = std::equal(data + r.pos, data + r.pos + 4, "MTrk");
    r.pos += 4;
    const uint32_t len = r.Big(4);
    const size_t available = size - r.pos;
    const size_t take = std::min<size_t>(len, available);
    if (isTrack)
      ReadTrack(data + r.pos, take, static_cast<int>(t), &events, &tempos);
    else
      --t;  // chunks of other kinds do not count as tracks
    // A truncated chunk is read as far as it goes, and then reading stops.
    if (len > available) break;
    r.pos += len;
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    return a.track != b.track ? a.track < b.track : a.order < b.order;
  });

  // Nanoseconds of a tick: SMPTE frames, or quarter notes under the tempo map.
  const bool smpte = division & 0x8000;
  double ticksPerSecond = 0;
  if (smpte) {
    // The high byte is the negated frame rate. For example, 0xE728 gives 25 fps with 40 subframes,
    // 1000 ticks per second and 1,000,000 ns per tick. 29 is taken as 29.97.
    const int fps = -static_cast<int8_t>(division >> 8);
    const int sub = division & 0xFF;
    if (fps <= 0 || sub == 0) return false;
    ticksPerSecond = (fps == 29 ? 29.97 : fps) * sub;
  }
  auto tempo = tempos.begin();
  uint64_t anchorTick = 0;
  // Without a tempo event, 500000 µs per beat applies. At division 96, a tick then lasts about
  // 5,208,333 ns.
  double anchorNs = 0, nsPerTick = 500000.0 * 1000 / (smpte ? 1 : division);
  if (smpte) nsPerTick = 1e9 / ticksPerSecond;
  out->reserve(events.size());
  for (Event& e : events) {
    // Each tempo at or before the event's tick folds the time elapsed at the old rate into
    // anchorNs. For example, at division 96 with tempo 250000 at tick 96, tick 192 lands at 500 +
    // 250 = 750 ms.
    while (!smpte && tempo != tempos.end() && tempo->first <= e.tick) {
      anchorNs += static_cast<double>(tempo->first - anchorTick) * nsPerTick;
      anchorTick = tempo->first;
      nsPerTick = tempo->second * 1000.0 / division;
      ++tempo;
    }
    const double ns = anchorNs + static_cast<double>(e.tick - anchorTick) * nsPerTick;
    // Stops before a time too large for the int64 nanoseconds, keeping the earlier events.
    if (ns > 9.2e18) break;
    out->push_back(TimedInput{std::llround(ns), std::move(e.bytes)});
  }
  return true;
}

bool LoadInputFile(const std::string& path, std::vector<TimedInput>* out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes;
  // 64 KiB on the stack for each call.
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  // A read error just ends the loop, and whatever was read is parsed.
  return ReadInputFile(bytes.data(), bytes.size(), out);
}

}  // namespace corbit
