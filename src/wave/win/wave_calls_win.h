// The wave library's exports that the recording side calls, looked up in the loaded
// ostrel32.dll (the program loads it by name at start-up and runs without it when it is
// missing). Every member is null while the library is not loaded.
//
//   WaveCalls()            the table, filled on first use after the library was loaded
//   WaveLibraryLoaded      the library and the calls below exist
//   WaveAudioPresent       the library found a wave device (WV_GetProperties() > 0)
// How many tracks are wave tracks: WaveTrackCount() (song/wave_track_count.h).
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include "ostrel32/wave_types.h"

namespace nv {

struct WaveCallTable {
  LONG(WINAPI* getProperties)(void) = nullptr;
  WAVEINCAPSA*(WINAPI* getInputCaps)(void) = nullptr;
  LONG(WINAPI* getTrackCount)(void) = nullptr;
  LONG(WINAPI* getWaveCount)(LONG) = nullptr;
  LONG(WINAPI* stop)(void) = nullptr;
  LONG(WINAPI* isState)(DWORD) = nullptr;
  LPCSTR(WINAPI* getRecordFilename)(void) = nullptr;
  LONG(WINAPI* setRecordFilename)(LPCSTR) = nullptr;
  LONG(WINAPI* setRecordFormat)(const WAVEFORMATEX*) = nullptr;
  void(WINAPI* getRecordStartTime)(void*) = nullptr;
  void(WINAPI* setRecordStartTime)(const void*) = nullptr;
  LONG(WINAPI* trackSetMute)(LONG, LONG) = nullptr;
  LONG(WINAPI* trackSetGain)(LONG, float) = nullptr;
  LONG(WINAPI* trackSetPan)(LONG, float) = nullptr;
};

const WaveCallTable& WaveCalls();
bool WaveLibraryLoaded();
bool WaveAudioPresent();

}  // namespace nv
