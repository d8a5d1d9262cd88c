// The program's view of the wave library: the WV_ exports it uses, behind one interface so
// that the portable wave-track code runs against the DLL on Windows and against the library
// linked in (library_wave_api.h) in tests and tools.
//
//   WaveTime, WaveFormatInfo   the library's time record and the fields of a format we read
//   WaveApi                    one virtual per export; the handles are the library's own
//   SetWaveApi / TheWaveApi    the library in use (nullptr: no wave audio)
#pragma once

#include <cstdint>

namespace nv {

// Six 32-bit fields: 0 milliseconds from the song start (scaled by the tempo percent),
// 1 absolute tick, 2 not set, 3 measure index, 4 beat index, 5 tick within the beat.
struct WaveTime {
  uint32_t field[6];
};
static_assert(sizeof(WaveTime) == 24);

// WVS_ state bits and WVERR_ codes of the library.
constexpr uint32_t kWvsPlaying = 0x01, kWvsRecording = 0x02, kWvsArmed = 0x04,
                   kWvsPaused = 0x10;
constexpr int32_t kWvErrRate = 1, kWvErrFormat = 2, kWvErrPlay = 3, kWvErrRecord = 4;
// Notification messages posted to the host window.
constexpr uint32_t kWvmPlayDone = 0x1021, kWvmRecordStatus = 0x1023, kWvmLevel = 0x0412;

using WaveHandle = void*;

class WaveApi {
 public:
  virtual ~WaveApi() = default;
  virtual int32_t GetProperties() = 0;
  virtual int32_t GetTrackCount() = 0;
  virtual int32_t GetWaveCount(int32_t track) = 0;  // -1: all tracks
  virtual int32_t GetLastError() = 0;
  // Sampling rate of the play format, 0 when there is none.
  virtual uint32_t PlayRate() = 0;
  virtual void Clear() = 0;
  virtual int32_t VerifyWaves(int32_t rederive) = 0;
  virtual int32_t VerifyWave(WaveHandle wave) = 0;
  virtual WaveHandle TrackAddWave(int32_t track, const char* path) = 0;
  virtual int32_t TrackRemoveWave(WaveHandle wave) = 0;
  virtual void TrackDestroyWave(WaveHandle wave) = 0;
  virtual void WaveSetStartTime(WaveHandle wave, const WaveTime* t) = 0;
  virtual void WaveGetStartTime(WaveHandle wave, WaveTime* t) = 0;
  virtual void WaveGetStopTime(WaveHandle wave, WaveTime* t) = 0;
  virtual void WaveSetStopTime(WaveHandle wave, const WaveTime* t) = 0;
  // The transport's side: start, pause, resume, stop and the clock.
  virtual int32_t Play() = 0;
  virtual int32_t Record() = 0;
  virtual int32_t Pause() = 0;
  virtual int32_t Resume() = 0;
  virtual int32_t Stop() = 0;
  virtual uint32_t GetState() = 0;
  virtual uint32_t SetTime(uint32_t clock) = 0;
  // The clock at a point of the song whose time is songMs milliseconds (as field 0 of the
  // start times): playback from here starts every wave at its own frame.
  virtual uint32_t SetSongTime(uint32_t clock, int32_t songMs) = 0;
};

void SetWaveApi(WaveApi* api);
WaveApi* TheWaveApi();

}  // namespace nv
