// Version upgrades after loading. Walks are bounded and every block is size-checked first:
// the song came from a file.
#include "files/song_upgrade.h"

#include <cstring>

#include "song/block_store.h"
#include "song/integrity.h"
#include "song/song_header.h"
#include "song/song_records.h"

namespace nv {
namespace {

constexpr uint32_t kV1020 = 1020, kV1030 = 1030, kV1040 = 1040;
constexpr uint8_t kNewRulerResolution = 16;

uint8_t* BlockAt(uint16_t id, int minSize) {
  if (id == kNoBlock || id == kEndMark) return nullptr;
  uint8_t* p = BLK_Ptr(id);
  return p && BLK_Size(id) >= minSize ? p : nullptr;
}

std::vector<uint16_t> SongVoices() {
  std::vector<uint16_t> out;
  const uint16_t first = HeaderB().voice;
  uint16_t id = first;
  for (int i = 0; i < Voices().voiceCount; ++i) {
    uint8_t* p = BlockAt(id, kVoiceLinkBytes);
    if (!p) break;
    out.push_back(id);
    id = reinterpret_cast<VoiceBlock*>(p)->next;
    if (id == first) break;
  }
  return out;
}

// Members of a bar's ring other than the rulermark, walking down (bounded).
std::vector<uint16_t> BarMeasures(uint16_t mark, int voices) {
  std::vector<uint16_t> out;
  int limit = voices + 1;
  uint16_t id = mark;
  for (int i = 0; i < limit; ++i) {
    uint8_t* p = BlockAt(id, kMeasureBytes);
    if (!p) break;
    uint16_t down = reinterpret_cast<MeasureHeader*>(p)->down;
    if (down == mark) break;
    if (BlockAt(down, kMeasureBytes)) out.push_back(down);
    id = down;
  }
  return out;
}

// Below 1020: voices grow to 49 bytes and get the fields added then.
void GrowVoices() {
  for (uint16_t id : SongVoices()) {
    int old = BLK_Size(id);
    if (old < static_cast<int>(sizeof(VoiceBlock))) {
      if (BLK_Resize(id, sizeof(VoiceBlock)) != 0) continue;
      std::memset(BLK_Ptr(id) + old, 0, sizeof(VoiceBlock) - old);
    }
    VoiceBlock* v = reinterpret_cast<VoiceBlock*>(BLK_Ptr(id));
    v->loopByte = kNoLoop;
    v->bank = 0;
    v->loopField = 0;
    v->field39 = 0;
    v->field35 = 0;
    v->flags |= 0x0C;
  }
}

// Below 1020: the layout edges of every bar laid out again one after another, each bar
// keeping its width; the measures of a bar take the bar's edges.
void RecomputeEdges(const std::vector<uint16_t>& marks) {
  uint32_t right = 0;
  bool firstBar = true;
  const int voices = static_cast<int>(SongVoices().size());
  for (uint16_t id : marks) {
    RulermarkHeader* r = reinterpret_cast<RulermarkHeader*>(BlockAt(id, kRulermarkBytes));
    if (!r) continue;
    uint32_t width = r->rightEdge > r->leftEdge ? r->rightEdge - r->leftEdge : 0;
    uint32_t left = firstBar ? r->leftEdge : right;
    firstBar = false;
    right = left + width;
    r->leftEdge = left;
    r->rightEdge = right;
    for (uint16_t m : BarMeasures(id, voices)) {
      MeasureHeader* h = reinterpret_cast<MeasureHeader*>(BLK_Ptr(m));
      h->leftEdge = left;
      h->rightEdge = right;
    }
  }
}

// Below 1040: every bar in quarter beats, with the ruler divisions of the new resolution.
void QuarterBeatRulers(const std::vector<uint16_t>& marks) {
  const int divisions = kNewRulerResolution / 4;
  for (uint16_t id : marks) {
    RulermarkHeader* r = reinterpret_cast<RulermarkHeader*>(BlockAt(id, kRulermarkBytes));
    if (!r) continue;
    r->sigBits = static_cast<uint8_t>((r->sigBits & 0x0F) | (3 << 4));
    if (uint8_t* sig = BlockAt(r->timeSig, sizeof(TimeSigRecord)))
      reinterpret_cast<TimeSigRecord*>(sig)->denominator = 4;
    // Tempo changes move behind the new division entries; division entries start empty.
    int oldDivBytes = r->numerator * r->divisionsPerBeat * kDivisionEntrySize;
    int size = BLK_Size(id);
    int tempoBytes = r->tempoChanges * kTempoChangeSize;
    if (kRulermarkFixedSize + oldDivBytes + tempoBytes > size) tempoBytes = 0;
    std::vector<uint8_t> tempos;
    if (tempoBytes) {
      const uint8_t* from = BLK_Ptr(id) + kRulermarkFixedSize + oldDivBytes;
      tempos.assign(from, from + tempoBytes);
    }
    int newDivBytes = r->numerator * divisions * kDivisionEntrySize;
    if (BLK_Resize(id, kRulermarkFixedSize + newDivBytes + tempoBytes) != 0) continue;
    uint8_t* p = BLK_Ptr(id);
    r = reinterpret_cast<RulermarkHeader*>(p);
    r->divisionsPerBeat = static_cast<uint8_t>(divisions);
    r->tempoChanges = static_cast<uint8_t>(tempoBytes / kTempoChangeSize);
    // Each division entry: u16 tick offset from the bar start, u16 0.
    for (int k = 0; k < r->numerator * divisions; ++k) {
      uint8_t* e = p + kRulermarkFixedSize + k * kDivisionEntrySize;
      uint16_t tick = static_cast<uint16_t>(k * kTicksPerBeat / divisions);
      std::memcpy(e, &tick, 2);
      e[2] = e[3] = 0;
    }
    if (tempoBytes) std::memcpy(p + kRulermarkFixedSize + newDivBytes, tempos.data(), tempoBytes);
  }
}

// The transcription settings of the program (kept in the defaults copy) and of the song.
void CopySettings(const SongHeader& from, SongHeader& to) {
  to.tuningPosition = from.tuningPosition;
  to.tuningRestRemoval = from.tuningRestRemoval;
  to.tuningDuration = from.tuningDuration;
  to.tuningFurther = from.tuningFurther;
  to.rulerResolution = from.rulerResolution;
  SetHdrU8(to, kHdrRulerLevel, HdrU8(from, kHdrRulerLevel));
}

}  // namespace

std::vector<uint16_t> SongRulermarks() {
  std::vector<uint16_t> out;
  // Each rulermark once, whatever a damaged song's links say.
  std::vector<bool> rulerSeen(65536, false), markSeen(65536, false);
  for (uint16_t v : SongVoices()) {
    uint16_t rh = reinterpret_cast<VoiceBlock*>(BLK_Ptr(v))->rulerHeader;
    if (rulerSeen[rh]) continue;
    rulerSeen[rh] = true;
    uint8_t* h = BlockAt(rh, kRulerHeaderBytes);
    if (!h) continue;
    const uint16_t first = reinterpret_cast<RulerHeader*>(h)->firstRulermark;
    uint16_t id = first;
    for (uint32_t n = 0; n < Voices().barCount && n < 65536; ++n) {
      uint8_t* p = BlockAt(id, kRulermarkBytes);
      if (!p || markSeen[id]) break;
      markSeen[id] = true;
      out.push_back(id);
      id = reinterpret_cast<RulermarkHeader*>(p)->next;
      if (id == first) break;
    }
  }
  return out;
}

bool UpgradeLoadedSong(uint32_t version, bool screenSizeChanged) {
  SongHeader& a = HeaderA();
  SongHeader& b = HeaderB();
  bool transcribeAll = false;
  if (version < kV1030) {
    SetHdrU32(a, 104, 0);
    SetHdrU32(b, 104, 0);
    for (uint16_t id : SongRulermarks()) reinterpret_cast<RulermarkHeader*>(BLK_Ptr(id))->field16 = 0;
  }
  if (version < kV1020) {
    a.volumeScale = a.reverbScale = a.chorusScale = 100;
    GrowVoices();
    RecomputeEdges(SongRulermarks());
  }
  if (version < kV1040) {
    SongHeader& program = HeaderDefaults();
    SetHdrU8(a, 29, 50);
    CopySettings(program, a);
    a.transcriptionFlags = static_cast<uint8_t>((a.transcriptionFlags & ~1) |
                                                (program.transcriptionFlags & 1));
    a.portSignature = 0xFFFFFFFFu;
    a.rulerResolution = kNewRulerResolution;
    program.rulerResolution = kNewRulerResolution;
    SetHdrU16(a, 169, 3);
    SetHdrU16(a, 171, 3);
    QuarterBeatRulers(SongRulermarks());
    transcribeAll = true;
  } else {
    // The song's transcription settings become the program's.
    CopySettings(a, HeaderDefaults());
    transcribeAll = screenSizeChanged;
  }
  BumpSongEpoch();
  return transcribeAll;
}

}  // namespace nv
