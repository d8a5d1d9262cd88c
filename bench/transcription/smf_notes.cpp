/*
 * Reads the bytes of a Standard MIDI File into one note list per track chunk. ReadSmf checks the
 * header and walks the chunks. Each MTrk body, cut to the bytes actually present, goes to
 * ReadTrack. ReadTrack decodes delta times, running status, meta and sysex events, and pairs each
 * note-off with the oldest open note-on of the same key and channel. Reader is a bounds-checked
 * cursor: its ok flag turns false on the first short read and stays false, so later reads return
 * 0.
 */
#include "smf_notes.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>

namespace nvbench {
namespace {

struct Reader {
  const uint8_t* p;
  size_t len;
  size_t pos = 0;
  bool ok = true;
  // Written as n <= len - pos so that pos + n cannot overflow.
  bool Has(size_t n) const { return ok && pos <= len && n <= len - pos; }
  uint32_t U8() {
    if (!Has(1)) return ok = false, 0;
    return p[pos++];
  }
  uint32_t Be(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | U8();
    return v;
  }
  // Variable-length quantity: 7 bits per byte, with the high bit set on every byte but the last,
  // and at most 4 bytes. Example: 0x81 0x00 gives 128.
  uint32_t Var() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      uint32_t b = U8();
      v = v << 7 | (b & 0x7F);
      if (!(b & 0x80)) return v;
    }
    ok = false;
    return v;
  }
  void Skip(uint32_t n) {
    if (!Has(n)) ok = false; else pos += n;
  }
};

void ReadTrack(const uint8_t* data, size_t len, std::vector<SmfNote>* notes) {
  Reader r{data, len};
  int64_t now = 0;
  uint32_t status = 0;
  // channel is 0..15, so key*16+channel is unique for each key and channel pair.
  std::map<int, std::deque<size_t>> open;  // key*16+channel -> indices of open notes
  while (r.Has(1)) {
    now += r.Var();
    if (!r.ok) break;
    uint32_t b = r.U8();
    if (b < 0x80) {
      // Running status: step back so the data byte is read again as d1 under the previous status.
      if (status == 0) break;  // data byte without a running status
      --r.pos;
      b = status;
    }
    if (b == 0xFF) {
      uint32_t type = r.U8();
      uint32_t n = r.Var();
      r.Skip(n);
      if (type == 0x2F) break;
      continue;
    }
    if (b == 0xF0 || b == 0xF7) {
      r.Skip(r.Var());
      // After sysex a bare data byte has no status, so it ends the track.
      status = 0;
      continue;
    }
    if (b >= 0xF0) break;  // system common / real time do not belong in a file
    status = b;
    uint32_t kind = b & 0xF0;
    int channel = static_cast<int>(b & 0x0F);
    uint32_t d1 = r.U8();
    // Program change and channel pressure carry one data byte.
    uint32_t d2 = (kind == 0xC0 || kind == 0xD0) ? 0 : r.U8();
    if (!r.ok) break;
    int key = static_cast<int>(d1 & 0x7F);
    int id = key * 16 + channel;
    // A note-on with velocity 0 counts as a note-off.
    if (kind == 0x90 && d2 > 0) {
      notes->push_back(SmfNote{now, now, key, channel, static_cast<int>(d2)});
      open[id].push_back(notes->size() - 1);
    } else if (kind == 0x80 || kind == 0x90) {
      auto it = open.find(id);
      // Overlapping notes on one key and channel close first-in, first-out; a note-off with
      // nothing open is ignored.
      if (it != open.end() && !it->second.empty()) {
        (*notes)[it->second.front()].end = now;
        it->second.pop_front();
      }
    }
  }
  for (auto& [id, q] : open)
    for (size_t i : q) (*notes)[i].end = now;  // closed by the end of the track
  // Stable, so notes with the same onset keep their file order.
  std::stable_sort(notes->begin(), notes->end(),
                   [](const SmfNote& a, const SmfNote& b) { return a.start < b.start; });
}

}  // namespace

bool ReadSmf(const std::vector<uint8_t>& bytes, SmfFile* out) {
  *out = SmfFile{};
  Reader r{bytes.data(), bytes.size()};
  if (r.Be(4) != 0x4D546864) return false;  // "MThd"
  uint32_t hlen = r.Be(4);
  if (!r.ok || hlen < 6) return false;
  out->format = static_cast<int>(r.Be(2));
  uint32_t ntracks = r.Be(2);
  out->division = static_cast<int>(r.Be(2));
  r.Skip(hlen - 6);
  // A division of 0x8000 or more is a frame-based time division and is rejected.
  if (!r.ok || out->division <= 0 || out->division >= 0x8000) return false;
  // t counts every chunk, so unknown chunks use up places and tracks can end up shorter than
  // ntracks.
  for (uint32_t t = 0; t < ntracks && r.Has(8); ++t) {
    uint32_t tag = r.Be(4);
    uint32_t n = r.Be(4);
    if (!r.ok) break;
    size_t avail = bytes.size() - r.pos;
    // A truncated last chunk is still read as far as its bytes go.
    size_t take = std::min<size_t>(n, avail);
    if (tag == 0x4D54726B) {  // "MTrk"
      out->tracks.emplace_back();
      ReadTrack(bytes.data() + r.pos, take, &out->tracks.back());
    }
    r.pos += take;
  }
  return true;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  // An empty file gives true with no bytes.
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace nvbench
