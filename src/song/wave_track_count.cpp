#include "song/wave_track_count.h"

#include <algorithm>

#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

int g_waveTracks = 0;

// What a track holds: MIDI data (anything the MIDI ports play) and wave events.
struct TrackContents {
  bool midi = false, wave = false;
};

bool IsMidiData(int type) {
  switch (type) {
    case kEvProgram:
    case kEvController:
    case kEvNote:
    case kEvChanAftertouch:
    case kEvKeyAftertouch:
    case kEvPitchBend:
    case kEvSysex:
    case kEvNoodle:
      return true;
    default:
      return false;
  }
}

TrackContents ContentsOf(int track) {
  TrackContents c;
  uint16_t voiceId = 0;
  if (!VoiceByIndex(track, &voiceId) || !voiceId) return c;
  ForEachMeasure(voiceId, [&](uint16_t measureId) {
    const MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
    if (!m || m->kind != kKindMeasure) return true;  // loop measures repeat a template
    // Whole records only, up to the bytes the measure uses (a damaged one ends the walk).
    const uint32_t used = std::min<uint32_t>(m->bytesUsed, BLK_Size(measureId));
    const uint8_t* base = BLK_Ptr(measureId);
    for (uint32_t off = kFirstEventOffset; off + sizeof(EventHead) <= used && !c.midi;) {
      const uint8_t cb = base[off];
      if (cb < sizeof(EventHead) || off + cb > used) break;
      const int type = reinterpret_cast<const EventHead*>(base + off)->type;
      if (type == kEvWave) c.wave = true;
      else if (IsMidiData(type)) c.midi = true;
      off += cb;
    }
    return !c.midi;
  });
  return c;
}

}  // namespace

int WaveTrackCount() { return g_waveTracks; }
void SetWaveTrackCount(int count) { g_waveTracks = std::max(0, count); }
bool IsWaveTrack(int track) { return track >= 0 && track < g_waveTracks; }

bool TrackHoldsMidiData(int track) { return ContentsOf(track).midi; }

bool SongLacksWaveTracks() {
  const int w = WaveTrackCount();
  if (w == 0) return false;
  const int leading = std::min(w, VoiceCount());
  bool wave = false;
  for (int t = 0; t < leading; ++t) {
    const TrackContents c = ContentsOf(t);
    if (c.midi) return true;
    wave = wave || c.wave;
  }
  // Nothing but wave tracks: a song of waves keeps them; an empty one gets a MIDI track too.
  return VoiceCount() <= w && !wave;
}

}  // namespace nv
