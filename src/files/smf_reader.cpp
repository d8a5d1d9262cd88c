// Standard MIDI File reading at the byte level.
#include "files/smf_reader.h"

#include <cstring>

namespace nv {
namespace {

inline bool Tag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

inline uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline int Be16(const uint8_t* p) { return p[0] << 8 | p[1]; }

constexpr size_t kSmfHeadSize = 14;
constexpr size_t kRiffHeadSize = 20;  // "RIFF" size "RMID" "data" size

}  // namespace

bool IsMidiFileHead(const uint8_t* data, size_t size) {
  return size >= 4 && (Tag(data, "RMID") || Tag(data, "RIFF") || Tag(data, "MThd"));
}

int ReadSmfHead(const uint8_t* data, size_t size, SmfHead* head) {
  size_t at = 0;
  if (size >= 4 && Tag(data, "RIFF")) {
    if (size < kRiffHeadSize) return kMidiErrRead;
    if (!Tag(data + 8, "RMID")) return kMidiErrNotRmid;
    if (!Tag(data + 12, "data")) return kMidiErrNoData;
    at = kRiffHeadSize;
    // Chunks behind "data" (a LIST of song information, say) are not MIDI data. A size too
    // small for the head is taken as unknown: the data then runs to the file's end.
    uint32_t dataSize = static_cast<uint32_t>(data[16] | data[17] << 8 | data[18] << 16) |
                        static_cast<uint32_t>(data[19]) << 24;
    if (dataSize >= kSmfHeadSize && dataSize < size - at) size = at + dataSize;
  }
  if (size - at < kSmfHeadSize) return kMidiErrRead;
  const uint8_t* h = data + at;
  if (!Tag(h, "MThd")) return kMidiErrNotMThd;
  // The head's length field is not trusted: the head is always read as 14 bytes.
  head->format = Be16(h + 8);
  if (head->format == 2) return kMidiErrFormat2;
  head->trackCount = Be16(h + 10);
  head->division = Be16(h + 12);
  head->firstChunk = at + kSmfHeadSize;
  head->end = size;
  return kMidiOk;
}

int NextTrackChunk(const uint8_t* data, size_t size, size_t* pos, const uint8_t** chunk,
                   size_t* chunkSize) {
  size_t at = *pos;
  if (at > size || size - at < 8) return 1;
  if (!Tag(data + at, "MTrk")) return kMidiErrNotMTrk;
  uint32_t length = Be32(data + at + 4);
  at += 8;
  size_t present = size - at;
  size_t n = length < present ? length : present;  // a cut-off last chunk keeps what is there
  *chunk = data + at;
  *chunkSize = n;
  *pos = at + n;
  return 0;
}

bool ReadVarLen(const uint8_t* data, size_t size, size_t* pos, uint32_t* value) {
  uint32_t v = 0;
  size_t at = *pos;
  for (int i = 0; i < 4; ++i) {
    if (at >= size) return false;
    uint8_t b = data[at++];
    v = v << 7 | (b & 0x7F);
    if (!(b & 0x80)) {
      *value = v;
      *pos = at;
      return true;
    }
  }
  return false;  // a fifth byte would be needed: malformed
}

int SmfDataBytes(uint8_t status) {
  switch (status & 0xF0) {
    case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0: return 2;
    case 0xC0: case 0xD0: return 1;
    default: break;
  }
  switch (status) {
    case 0xF1: case 0xF3: return 1;
    case 0xF2: return 2;
    default: return 0;
  }
}

bool SmfTrackReader::Next(SmfEvent* e) {
  if (end_ != SmfTrackEnd::kRunning) return false;
  {
    if (pos_ >= n_) return Stop(SmfTrackEnd::kEndOfData);
    size_t start = start_ = pos_;
    uint32_t delta;
    if (!ReadVarLen(p_, n_, &pos_, &delta)) return Stop(SmfTrackEnd::kMalformed);
    if (pos_ >= n_) return Stop(SmfTrackEnd::kMalformed);
    // Absolute times saturate instead of wrapping (a track of huge deltas stays ordered).
    tick_ = delta > 0xFFFFFFFFu - tick_ ? 0xFFFFFFFFu : tick_ + delta;

    uint8_t status = p_[pos_];
    if (status & 0x80) {
      ++pos_;
      if (status < 0xF0) running_ = status;
      else if (status < 0xF8) running_ = 0;  // system common and sysex cancel running status
    } else {
      // A data byte with no status to continue: nothing behind it can be trusted.
      if (running_ == 0) return Stop(SmfTrackEnd::kMalformed);
      status = running_;
    }

    *e = SmfEvent();
    e->tick = tick_;
    e->status = status;
    e->offset = start;
    if (status == 0xFF) {
      if (pos_ >= n_) return Stop(SmfTrackEnd::kMalformed);
      e->metaType = p_[pos_++];
      uint32_t len;
      if (!ReadVarLen(p_, n_, &pos_, &len) || len > n_ - pos_)
        return Stop(SmfTrackEnd::kMalformed);
      e->payload = p_ + pos_;
      e->payloadSize = len;
      pos_ += len;
      if (e->metaType == 0x2F) return Stop(SmfTrackEnd::kEndOfTrack);
      return true;
    }
    if (status == 0xF0 || status == 0xF7) {
      uint32_t len;
      if (!ReadVarLen(p_, n_, &pos_, &len) || len > n_ - pos_)
        return Stop(SmfTrackEnd::kMalformed);
      e->payload = p_ + pos_;
      e->payloadSize = len;
      pos_ += len;
      return true;
    }
    int count = SmfDataBytes(status);
    if (static_cast<size_t>(count) > n_ - pos_) return Stop(SmfTrackEnd::kMalformed);
    e->dataCount = static_cast<uint8_t>(count);
    if (count > 0) e->data1 = p_[pos_];
    if (count > 1) e->data2 = p_[pos_ + 1];
    pos_ += count;
    return true;
  }
}

}  // namespace nv
