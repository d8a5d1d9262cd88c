// Standard MIDI File export: the file structure around the playback feed's file-mode data.
#include "files/midi_export.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/midi_file_io.h"
#include "files/oem_charset.h"
#include "sequencer/data_request.h"
#include "sequencer/feed_buffer.h"
#include "song/block_store.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"
#include "song/wave_track_count.h"

namespace nv {
namespace {

constexpr uint16_t kFeedRequestSize = 60000;
constexpr uint8_t kVoiceBankMsbOnly = 0x08;

// One event of a track before its delta is written: absolute file tick and its bytes
// (status first).
struct TrackEvent {
  uint32_t tick;
  std::vector<uint8_t> bytes;
};

class Writer {
 public:
  explicit Writer(std::vector<uint8_t>* out) : out_(*out) {}
  int Run();

 private:
  void Put(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  void Put8(uint8_t v) { out_.push_back(v); }
  void Put16(uint16_t v) { Put8(static_cast<uint8_t>(v >> 8)), Put8(static_cast<uint8_t>(v)); }
  void Put32(uint32_t v) { Put16(static_cast<uint16_t>(v >> 16)), Put16(static_cast<uint16_t>(v)); }
  size_t BeginTrack();
  void EndTrack(size_t lengthAt);
  void WriteEvents(const std::vector<TrackEvent>& events);
  bool FeedTrack(int selection, std::vector<TrackEvent>* events);
  bool Record(const FeedRecord& r, std::vector<TrackEvent>* events);
  void KeySignatures(std::vector<TrackEvent>* events);
  void VoiceKeySignatures(uint16_t voiceId, std::vector<TrackEvent>* events);

  std::vector<uint8_t>& out_;
  int tracks_ = 0;
  std::vector<uint32_t> barStart_;  // file tick of each bar of the ruler
  std::vector<int> songKey_;        // key of each bar as the tempo track gives it
};

std::string TextOfBlock(uint16_t block, size_t length) {
  const uint8_t* p = BLK_Ptr(block);
  if (!p) return {};
  size_t n = std::min<size_t>(length, BLK_Size(block));
  const void* zero = std::memchr(p, 0, n);
  if (zero) n = static_cast<size_t>(static_cast<const uint8_t*>(zero) - p);
  return AnsiToOemText(reinterpret_cast<const char*>(p), n);
}

void PutMeta(std::vector<uint8_t>* b, uint8_t type, const void* data, size_t n) {
  b->push_back(0xFF);
  b->push_back(type);
  PutVarLen(b, static_cast<uint32_t>(n));
  const uint8_t* p = static_cast<const uint8_t*>(data);
  b->insert(b->end(), p, p + n);
}

// The program's own records: FF 7F, length, 00 00 0x77, sub-type, data.
void PutOwnRecord(std::vector<uint8_t>* b, uint8_t subType, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> body = {0x00, 0x00, 0x77, subType};
  body.insert(body.end(), data.begin(), data.end());
  PutMeta(b, 0x7F, body.data(), body.size());
}

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

void PutVarLen(std::vector<uint8_t>* out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value);
  while (n > 1) out->push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out->push_back(groups[0]);
}

namespace {

size_t Writer::BeginTrack() {
  Put("MTrk", 4);
  size_t at = out_.size();
  Put32(0);
  return at;
}

void Writer::EndTrack(size_t lengthAt) {
  Put8(0x00), Put8(0xFF), Put8(0x2F), Put8(0x00);
  uint32_t length = static_cast<uint32_t>(out_.size() - lengthAt - 4);
  for (int i = 0; i < 4; ++i) out_[lengthAt + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  ++tracks_;
}

void Writer::WriteEvents(const std::vector<TrackEvent>& events) {
  uint32_t last = 0;
  for (const TrackEvent& e : events) {
    PutVarLen(&out_, e.tick >= last ? e.tick - last : 0);
    last = std::max(last, e.tick);
    Put(e.bytes.data(), e.bytes.size());
  }
}

bool Writer::Record(const FeedRecord& r, std::vector<TrackEvent>* events) {
  TrackEvent e{static_cast<uint32_t>(r.time), {}};
  std::vector<uint8_t>& b = e.bytes;
  if (r.status == kFeedSysex) {
    uint32_t handle = CopyHandleOf(r);
    uint32_t length = static_cast<uint32_t>(r.data[0] | r.data[1] << 8);
    const uint8_t* msg = TransferPtr(handle);
    if (!msg || length < 1 || TransferSize(handle) < length) return false;
    b.push_back(0xF0);
    PutVarLen(&b, length - 1);
    b.insert(b.end(), msg + 1, msg + length);
  } else if (r.status == kFeedMeta) {
    uint8_t type = r.data[0], len = r.data[1];
    const uint8_t* d = r.data + 2;
    if (type == kMetaWaveTrack) {
      PutOwnRecord(&b, kMetaWaveTrack, std::vector<uint8_t>(d, d + std::min<int>(len, 6)));
    } else if (type == kMetaNoodle && len == 4) {
      const uint8_t* ev = TransferPtr(CopyHandleOf(r));  // 12, sub-type, u16 block, u16 length
      if (!ev) return false;
      std::vector<uint8_t> data = {ev[1]};
      uint16_t block = U16(ev + 2), length = U16(ev + 4);
      if (const uint8_t* p = BLK_Ptr(block))
        data.insert(data.end(), p, p + std::min<size_t>(length, BLK_Size(block)));
      PutOwnRecord(&b, kMetaNoodle, data);
    } else if ((type == kMetaWave || type == kMetaText) && len == 4) {
      std::string text = TextOfBlock(U16(d), U16(d + 2));
      if (type == kMetaWave) PutOwnRecord(&b, kMetaWave, std::vector<uint8_t>(text.begin(), text.end()));
      else PutMeta(&b, kMetaText, text.data(), text.size());
    } else {
      PutMeta(&b, type, d, std::min<size_t>(len, sizeof r.data - 2));
    }
  } else {
    b.push_back(r.status);
    b.insert(b.end(), r.data, r.data + std::min<size_t>(r.count, 2));
  }
  events->push_back(std::move(e));
  return true;
}

// Runs file-mode requests for one track selection from tick 0 to the song's end.
bool Writer::FeedTrack(int selection, std::vector<TrackEvent>* events) {
  FeedFileSelection sel;
  sel.track = selection;
  // The song's start names how many wave tracks lead it.
  sel.waveTrackNumber = static_cast<uint8_t>(std::min(WaveTrackCount(), 255));
  int32_t time = 0;
  int32_t fileTime = 0;  // the replies' deltas continue one another
  for (int guard = 0; guard < 1000000; ++guard) {
    uint16_t bytes = 0;
    SqHandle buffer = 0;
    int32_t next = FeedFileModeRequest(sel, kFeedRequestSize, time, &bytes, &buffer);
    if (next == kFeedFailed) return false;
    OwnedFeedReply reply(buffer, bytes, false);
    if (bytes) {
      FeedReader reader = reply.Reader(fileTime);
      FeedRecord r;
      while (reader.Next(&r)) {
        if (!Record(r, events)) return false;
        fileTime = r.time;
      }
      if (!reader.ok()) return false;
    }
    if (next == kFeedSongEnd) return true;
    if (next <= time && bytes == 0) return false;  // no progress: a broken song
    time = next;
  }
  return false;
}

// Key codes by bar of a voice's measures (0 past its last measure).
std::vector<int> KeyCodesByBar(uint16_t voiceId, size_t bars) {
  std::vector<int> codes(bars, 0);
  size_t bar = 0;
  ForEachMeasure(voiceId, [&](uint16_t id) {
    if (bar >= bars) return false;
    codes[bar++] = BLK_As<MeasureHeader>(id)->key;
    return true;
  });
  return codes;
}

// The key signature of a key code (13 + flats - sharps, plus 18 in minor); false for codes
// that name no key a file can hold.
bool KeySignatureOf(int code, std::vector<uint8_t>* bytes) {
  if (code < 6 || code > 38) return false;
  const bool minor = code >= 24;
  const int sharps = (minor ? 31 : 13) - code;
  if (sharps < -7 || sharps > 7) return false;
  *bytes = {0xFF, 0x59, 0x02, static_cast<uint8_t>(sharps), static_cast<uint8_t>(minor)};
  return true;
}

// Puts keys (in time order) behind the events of the same tick.
void MergeBehind(std::vector<TrackEvent>* events, std::vector<TrackEvent>* keys) {
  std::vector<TrackEvent> merged;
  merged.reserve(events->size() + keys->size());
  size_t k = 0;
  for (TrackEvent& e : *events) {
    while (k < keys->size() && (*keys)[k].tick < e.tick) merged.push_back(std::move((*keys)[k++]));
    merged.push_back(std::move(e));
  }
  while (k < keys->size()) merged.push_back(std::move((*keys)[k++]));
  events->swap(merged);
}

// Key signatures of the tempo track, from the first voice's measures: where the key code
// changes (and at the start), at the bar's start in file ticks. The key each bar then has
// for every track that brings none of its own is kept for VoiceKeySignatures.
void Writer::KeySignatures(std::vector<TrackEvent>* events) {
  barStart_.clear();
  songKey_.clear();
  uint16_t voiceId = HeaderB().voice;
  uint16_t ruler = HeaderB().rulerHeader;
  if (!BLK_Ptr(voiceId) || !BLK_Ptr(ruler)) return;
  uint32_t tick = 0;
  ForEachRulermark(ruler, [&](uint16_t id) {
    auto* m = BLK_As<RulermarkHeader>(id);
    barStart_.push_back(tick);
    tick += BarTicks384(m->numerator, RulermarkDenominator(m));
    return true;
  });
  const std::vector<int> codes = KeyCodesByBar(voiceId, barStart_.size());
  std::vector<TrackEvent> keys;
  int last = -1, key = 0;
  for (size_t bar = 0; bar < codes.size(); ++bar) {
    std::vector<uint8_t> bytes;
    if (codes[bar] != last && KeySignatureOf(codes[bar], &bytes)) {
      keys.push_back({barStart_[bar], std::move(bytes)});
      key = codes[bar];
    }
    last = codes[bar];
    songKey_.push_back(key);
  }
  MergeBehind(events, &keys);
}

// A voice whose keys differ from the tempo track's gets key signatures of its own: from the
// first bar where it differs on, at each change of its key (a reader takes a track's own
// keys for its voice from there on).
void Writer::VoiceKeySignatures(uint16_t voiceId, std::vector<TrackEvent>* events) {
  const std::vector<int> codes = KeyCodesByBar(voiceId, songKey_.size());
  std::vector<TrackEvent> keys;
  int written = -1;
  for (size_t bar = 0; bar < codes.size(); ++bar) {
    std::vector<uint8_t> bytes;
    if (!KeySignatureOf(codes[bar], &bytes)) continue;
    if (written < 0 ? codes[bar] == songKey_[bar] : codes[bar] == written) continue;
    keys.push_back({barStart_[bar], std::move(bytes)});
    written = codes[bar];
  }
  MergeBehind(events, &keys);
}

int Writer::Run() {
  out_.clear();
  Put("MThd", 4);
  Put32(6);
  Put16(1);
  size_t countAt = out_.size();
  Put16(0);
  Put16(kExportDivision);

  std::vector<TrackEvent> events;
  size_t at = BeginTrack();
  if (!FeedTrack(kTempoTrack, &events)) return kMidiExportFailed;
  KeySignatures(&events);
  WriteEvents(events);
  EndTrack(at);

  const SongHeader& h = HeaderA();
  auto scaled = [](int value, int scale) { return static_cast<uint8_t>(std::clamp(value * scale / 100, 0, 127)); };
  for (int i = 0; i < VoiceCount(); ++i) {
    uint16_t voiceId = 0;
    VoiceBlock* v = VoiceByIndex(i, &voiceId);
    if (!v) return kMidiExportFailed;
    if (v->playState == 4 && v->nameText == 0) continue;  // an empty track without a name
    std::vector<uint8_t> head;
    if (IsWaveTrack(i)) {  // a wave track says which one it is (the import puts it back there)
      const uint8_t number = static_cast<uint8_t>(i);
      head.push_back(0x00);
      PutMeta(&head, 0x70, &number, 1);
    }
    if (v->nameText) {
      std::string name = TextOfBlock(v->nameText, BLK_Size(v->nameText));
      head.push_back(0x00);
      PutMeta(&head, 0x03, name.data(), name.size());
    }
    if (v->channel >= 1 && v->channel <= 16) {
      uint8_t ch = static_cast<uint8_t>(v->channel - 1);
      auto cc = [&](uint8_t controller, uint8_t value) {
        head.insert(head.end(), {0x00, static_cast<uint8_t>(0xB0 | ch), controller, static_cast<uint8_t>(value & 0x7F)});
      };
      if (v->program < 128) {
        if (v->flags & kVoiceBankMsbOnly) {
          cc(0, static_cast<uint8_t>(v->bank & 127));
        } else {
          cc(32, static_cast<uint8_t>(v->bank & 127));
          cc(0, static_cast<uint8_t>((v->bank >> 7) & 127));
        }
        head.insert(head.end(), {0x00, static_cast<uint8_t>(0xC0 | ch), v->program});
      }
      if (v->volume != kNotSetI8) cc(7, scaled(v->volume, h.volumeScale));
      if (v->pan != kNotSetU8) cc(10, v->pan);
      if (v->reverb != kNotSetI8) cc(91, scaled(v->reverb, h.reverbScale));
      if (v->chorus != kNotSetI8) cc(93, scaled(v->chorus, h.chorusScale));
    }
    events.clear();
    if (!FeedTrack(i, &events)) return kMidiExportFailed;
    VoiceKeySignatures(voiceId, &events);
    at = BeginTrack();
    Put(head.data(), head.size());
    WriteEvents(events);
    EndTrack(at);
  }
  out_[countAt] = static_cast<uint8_t>(tracks_ >> 8);
  out_[countAt + 1] = static_cast<uint8_t>(tracks_);
  return 0;
}

}  // namespace

int BuildMidiFile(std::vector<uint8_t>* out) {
  Writer w(out);
  return w.Run();
}

int ExportMidiFile(const char* path) {
  std::vector<uint8_t> bytes;
  if (BuildMidiFile(&bytes) != 0) return kMidiExportFailed;
  if (!ReplaceFileAtomically(path, bytes)) return kMidiExportFailed;
  HeaderA().modified = 0;
  return 0;
}

}  // namespace nv
