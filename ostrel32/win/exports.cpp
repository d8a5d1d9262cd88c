// The 56 exports: each forwards to the process-wide WaveLibrary on the caller's thread and
// turns any exception into its failure value.
#include "ostrel32/win/ostrel32_api.h"
#include "ostrel32/win/win_platform.h"

using ostrel::Library;
using ostrel::Wave;
using ostrel::WaveFormat;
using ostrel::WaveTime;

namespace {
// The handle becomes a Wave* with no check of what it points at, so WV_VerifyWave, the remove,
// destroy and trigger exports and the WV_Wave_* exports expect the wave handle the header
// describes; a null handle stays null.
Wave* AsWave(HWVOBJECT h) {
  return static_cast<Wave*>(h);
}
// Hands the library's format to the host as a plain WAVEFORMATEX* with const cast away; it leans
// on WaveFormat sharing WAVEFORMATEX's layout, which the device code checks by size, and a null
// format comes through as null.
WAVEFORMATEX* Fmt(const WaveFormat* f) {
  return reinterpret_cast<WAVEFORMATEX*>(const_cast<WaveFormat*>(f));
}

// No exception may leave an export: a stdcall caller cannot unwind it, and running out of
// memory would end the host. A failure is reported as the export's failure value.
template <class R, class F>
R Guarded(R failure, F&& f) noexcept {
  // Every export funnels its library call through here, so the failure value passed in (0,
  // nullptr, or 0.0f for gain and pan) is also what the host sees when the call throws.
  try {
    return f();
  } catch (...) {
    // catch (...) takes any thrown type, not only std::exception; the host cannot tell a caught
    // exception from an ordinary failure result, since both arrive as the same value.
    return failure;
  }
}
// The form for exports with no result: a failure is dropped silently, so after WV_Terminate,
// WV_Clear or the void time calls the host has nothing to check.
template <class F>
void Guarded(F&& f) noexcept {
  try {
    f();
  } catch (...) {
  }
}

}  // namespace

extern "C" {
// The window handle travels into the library as an integer; WinPlatform::PostToHost casts it back
// to an HWND when it posts the WVM_* messages.
LONG WINAPI WV_Initialize(HWND host) {
  // Library() builds the platform and the library on its first call, so whichever export runs
  // first does that work; if construction throws, the static stays uninitialised and the next
  // export call tries again.
  return Guarded<LONG>(0, [&] { return Library().Initialize(uintptr_t(host)); });
}
void WINAPI WV_Terminate(void) {
  Guarded([&] { Library().Terminate(); });
}
void WINAPI WV_Clear(void) {
  Guarded([&] { Library().Clear(); });
}
LONG WINAPI WV_GetProperties(void) {
  return Guarded<LONG>(0, [&] { return Library().GetProperties(); });
}
// The pointer comes from the library retyped as WAVEOUTCAPSA with const removed; the device code
// asserts that the two structs have the same size.
WAVEOUTCAPSA* WINAPI WV_GetOutputCaps(void) {
  return Guarded<WAVEOUTCAPSA*>(nullptr, [&] {
    return reinterpret_cast<WAVEOUTCAPSA*>(
        const_cast<ostrel::WaveOutCaps*>(Library().GetOutputCaps()));
  });
}
WAVEINCAPSA* WINAPI WV_GetInputCaps(void) {
  return Guarded<WAVEINCAPSA*>(nullptr, [&] {
    return reinterpret_cast<WAVEINCAPSA*>(
        const_cast<ostrel::WaveInCaps*>(Library().GetInputCaps()));
  });
}
LONG WINAPI WV_GetLastError(void) {
  return Guarded<LONG>(0, [&] { return Library().GetLastError(); });
}
LONG WINAPI WV_GetDefaultTrackCount(void) {
  return Guarded<LONG>(0, [&] { return Library().GetDefaultTrackCount(); });
}
LONG WINAPI WV_GetTrackCount(void) {
  return Guarded<LONG>(0, [&] { return Library().GetTrackCount(); });
}
LONG WINAPI WV_SetTrackCount(LONG count) {
  return Guarded<LONG>(0, [&] { return Library().SetTrackCount(count); });
}
LONG WINAPI WV_GetWaveCount(LONG track) {
  return Guarded<LONG>(0, [&] { return Library().GetWaveCount(track); });
}
HWVOBJECT WINAPI WV_GetMixer(void) {
  return Guarded<HWVOBJECT>(nullptr, [&] { return Library().GetMixer(); });
}
// Track and wave lookups give nullptr when the call throws, so a null handle has to be treated as
// failure before it is passed to any handle export.
HWVOBJECT WINAPI WV_GetTrack(LONG track) {
  return Guarded<HWVOBJECT>(nullptr, [&] { return Library().GetTrack(track); });
}
HWVOBJECT WINAPI WV_GetWave(LONG track, LONG index) {
  return Guarded<HWVOBJECT>(nullptr, [&] { return Library().GetWave(track, index); });
}
HWVOBJECT WINAPI WV_GetActiveWave(LONG track) {
  return Guarded<HWVOBJECT>(nullptr, [&] { return Library().GetActiveWave(track); });
}
LONG WINAPI WV_Play(void) {
  return Guarded<LONG>(0, [&] { return Library().Play(); });
}
LONG WINAPI WV_Record(void) {
  return Guarded<LONG>(0, [&] { return Library().Record(); });
}
LONG WINAPI WV_Mix(void) {
  return Guarded<LONG>(0, [&] { return Library().Mix(); });
}
LONG WINAPI WV_Pause(void) {
  return Guarded<LONG>(0, [&] { return Library().Pause(); });
}
LONG WINAPI WV_Resume(void) {
  return Guarded<LONG>(0, [&] { return Library().Resume(); });
}
LONG WINAPI WV_Stop(void) {
  return Guarded<LONG>(0, [&] { return Library().Stop(); });
}
// The mask passes through unchanged; the header's WVS_* bits combine into it, e.g. WVS_PLAYING |
// WVS_PAUSED gives 0x11.
LONG WINAPI WV_IsState(DWORD mask) {
  return Guarded<LONG>(0, [&] { return Library().IsState(mask); });
}
DWORD WINAPI WV_GetState(void) {
  return Guarded<DWORD>(0, [&] { return Library().GetState(); });
}
// A clock of 0 is both a possible time and the failure value, so a thrown exception reads as time
// 0.
DWORD WINAPI WV_GetTime(void) {
  return Guarded<DWORD>(0, [&] { return Library().GetTime(); });
}
DWORD WINAPI WV_SetTime(DWORD clock) {
  return Guarded<DWORD>(0, [&] { return Library().SetTime(clock); });
}
DWORD WINAPI WV_SetSongTime(DWORD clock, LONG msec) {
  return Guarded<DWORD>(0, [&] { return Library().SetSongTime(clock, msec); });
}
DWORD WINAPI WV_GetBufferLengthMsec(void) {
  return Guarded<DWORD>(0, [&] { return Library().GetBufferLengthMsec(); });
}
LPCSTR WINAPI WV_GetRecordFilename(void) {
  return Guarded<LPCSTR>(nullptr, [&] { return Library().GetRecordFilename(); });
}
LONG WINAPI WV_SetRecordFilename(LPCSTR name) {
  return Guarded<LONG>(0, [&] { return Library().SetRecordFilename(name); });
}
WAVEFORMATEX* WINAPI WV_GetRecordFormat(void) {
  return Guarded<WAVEFORMATEX*>(nullptr, [&] { return Fmt(Library().GetRecordFormat()); });
}
// The host's WAVEFORMATEX pointer is retyped as the library's WaveFormat and passed on as it is;
// this export makes no copy.
LONG WINAPI WV_SetRecordFormat(const WAVEFORMATEX* format) {
  return Guarded<LONG>(
      0, [&] { return Library().SetRecordFormat(reinterpret_cast<const WaveFormat*>(format)); });
}
// The host passes untyped memory that is read or filled as a WaveTime, so its buffer must have
// WaveTime's size and layout.
void WINAPI WV_GetRecordStartTime(void* t) {
  Guarded([&] { Library().GetRecordStartTime(static_cast<WaveTime*>(t)); });
}
void WINAPI WV_SetRecordStartTime(const void* t) {
  Guarded([&] { Library().SetRecordStartTime(static_cast<const WaveTime*>(t)); });
}
DWORD WINAPI WV_GetFreeDiskSpace(LPCSTR path) {
  return Guarded<DWORD>(0, [&] { return Library().GetFreeDiskSpace(path); });
}
WAVEFORMATEX* WINAPI WV_GetPlayFormat(void) {
  return Guarded<WAVEFORMATEX*>(nullptr, [&] { return Fmt(Library().GetPlayFormat()); });
}
LONG WINAPI WV_VerifyWaves(LONG rederive) {
  return Guarded<LONG>(0, [&] { return Library().VerifyWaves(rederive); });
}
LONG WINAPI WV_VerifyWave(HWVOBJECT wave) {
  return Guarded<LONG>(0, [&] { return Library().VerifyWave(AsWave(wave)); });
}
HWVOBJECT WINAPI WV_Track_AddWave(LONG track, LPCSTR fileName) {
  return Guarded<HWVOBJECT>(nullptr, [&] { return Library().TrackAddWave(track, fileName); });
}
LONG WINAPI WV_Track_RemoveWave(HWVOBJECT wave) {
  return Guarded<LONG>(0, [&] { return Library().TrackRemoveWave(AsWave(wave)); });
}
void WINAPI WV_Track_RemoveWaves(LONG track) {
  Guarded([&] { Library().TrackRemoveWaves(track); });
}
void WINAPI WV_Track_DestroyWave(HWVOBJECT wave) {
  Guarded([&] { Library().TrackDestroyWave(AsWave(wave)); });
}
LONG WINAPI WV_Track_TriggerWave(HWVOBJECT wave) {
  return Guarded<LONG>(0, [&] { return Library().TrackTriggerWave(AsWave(wave)); });
}
LONG WINAPI WV_Track_GetMute(LONG track) {
  return Guarded<LONG>(0, [&] { return Library().TrackGetMute(track); });
}
LONG WINAPI WV_Track_SetMute(LONG track, LONG mute) {
  return Guarded<LONG>(0, [&] { return Library().TrackSetMute(track, mute); });
}
// 0.0f doubles as the failure value, so a thrown exception and a gain of 0 look alike to the host.
float WINAPI WV_Track_GetGain(LONG track) {
  return Guarded<float>(0.0f, [&] { return Library().TrackGetGain(track); });
}
LONG WINAPI WV_Track_SetGain(LONG track, float gain) {
  return Guarded<LONG>(0, [&] { return Library().TrackSetGain(track, gain); });
}
float WINAPI WV_Track_GetPan(LONG track) {
  return Guarded<float>(0.0f, [&] { return Library().TrackGetPan(track); });
}
LONG WINAPI WV_Track_SetPan(LONG track, float pan) {
  return Guarded<LONG>(0, [&] { return Library().TrackSetPan(track, pan); });
}
LPCSTR WINAPI WV_Wave_GetFilename(HWVOBJECT wave) {
  return Guarded<LPCSTR>(nullptr, [&] { return Library().WaveGetFilename(AsWave(wave)); });
}
WAVEFORMATEX* WINAPI WV_Wave_GetFormat(HWVOBJECT wave) {
  return Guarded<WAVEFORMATEX*>(nullptr,
                                [&] { return Fmt(Library().WaveGetFormat(AsWave(wave))); });
}
LONG WINAPI WV_Wave_GetTrack(HWVOBJECT wave) {
  return Guarded<LONG>(0, [&] { return Library().WaveGetTrack(AsWave(wave)); });
}
LONG WINAPI WV_Wave_GetEnabled(HWVOBJECT wave) {
  return Guarded<LONG>(0, [&] { return Library().WaveGetEnabled(AsWave(wave)); });
}
LONG WINAPI WV_Wave_SetEnabled(HWVOBJECT wave, LONG enabled) {
  return Guarded<LONG>(0, [&] { return Library().WaveSetEnabled(AsWave(wave), enabled); });
}
void WINAPI WV_Wave_GetStartTime(HWVOBJECT wave, void* t) {
  Guarded([&] { Library().WaveGetStartTime(AsWave(wave), static_cast<WaveTime*>(t)); });
}
void WINAPI WV_Wave_SetStartTime(HWVOBJECT wave, const void* t) {
  Guarded([&] { Library().WaveSetStartTime(AsWave(wave), static_cast<const WaveTime*>(t)); });
}
void WINAPI WV_Wave_GetStopTime(HWVOBJECT wave, void* t) {
  Guarded([&] { Library().WaveGetStopTime(AsWave(wave), static_cast<WaveTime*>(t)); });
}
void WINAPI WV_Wave_SetStopTime(HWVOBJECT wave, const void* t) {
  Guarded([&] { Library().WaveSetStopTime(AsWave(wave), static_cast<const WaveTime*>(t)); });
}

}  // extern "C"
