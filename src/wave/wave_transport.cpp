#include "wave/wave_transport.h"

#include "wave/wave_api.h"
#include "wave/wave_tracks.h"

namespace nv {
namespace {

enum class Run { kIdle, kArmed, kRunning, kPaused };
Run g_run = Run::kIdle;
bool g_recording = false;

}  // namespace

int WaveTransportPrepare(int32_t position, bool record, int32_t leadInMs) {
  WaveApi* api = TheWaveApi();
  if (!api || position < 0) return 0;
  // A run still going (a loop starting again) ends first; the recording note stays.
  if (g_run != Run::kIdle) api->Stop();
  g_run = Run::kIdle;
  g_recording = record && WaveRecordingActive();
  if (g_recording) {
    if (!api->Record()) return 1;
  } else {
    // The song as it is now: edits not yet seen, and waves placed at another tempo percent
    // than the one playing now, are brought up to date.
    SyncWaveEvents();
    if (api->GetWaveCount(-1) <= 0) return 0;
    api->SetSongTime(static_cast<uint32_t>(position), WaveMsAtTick(position) - leadInMs);
    // Refused also when no wave sounds from here on.
    if (!api->Play()) return 1;
  }
  g_run = Run::kArmed;
  return 0;
}

void WaveTransportStart(bool engineStarted) {
  WaveApi* api = TheWaveApi();
  if (!api || g_run != Run::kArmed) return;
  if (!engineStarted) {
    api->Stop();
    g_run = Run::kIdle;
    return;
  }
  api->Resume();
  g_run = Run::kRunning;
}

void WaveTransportPause(bool paused) {
  WaveApi* api = TheWaveApi();
  if (!api) return;
  if (paused && g_run == Run::kRunning) {
    if (api->Pause()) g_run = Run::kPaused;
  } else if (!paused && g_run == Run::kPaused) {
    if (api->Resume()) g_run = Run::kRunning;
  }
}

void WaveTransportStop() {
  WaveApi* api = TheWaveApi();
  if (api && (g_run != Run::kIdle || (api->GetState() & (kWvsPlaying | kWvsRecording))))
    api->Stop();
  g_run = Run::kIdle;
  g_recording = false;
  SetWaveRecordingActive(false);
}

void WaveTransportRelocate(int32_t position) {
  if (g_run != Run::kRunning || g_recording) return;
  WaveApi* api = TheWaveApi();
  if (!api) return;
  api->Stop();
  g_run = Run::kIdle;
  if (api->GetWaveCount(-1) <= 0 || position < 0) return;
  PositionAllWaves();
  api->SetSongTime(static_cast<uint32_t>(position), WaveMsAtTick(position));
  if (api->Play()) {
    g_run = Run::kArmed;
    WaveTransportStart(true);
  }
}

bool WaveTransportRunning() { return g_run != Run::kIdle; }

}  // namespace nv
