// The exported interface of ostrel32.dll: 56 WV_* functions, stdcall, undecorated names.
// Results are 1 for success and 0 for failure, the reason kept as WV_GetLastError().
// Handles are opaque: a track handle comes from WV_GetTrack, a wave handle from
// WV_Track_AddWave. Every function runs on the caller's thread; the library reports back
// only by messages posted to the window given to WV_Initialize.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* HWVOBJECT;  // mixer, track or wave handle

// Messages posted to the host window, and the state bits of WV_GetState.
enum {
  WVM_PLAYDONE = 0x1021,      // wParam 0: playback over
  WVM_RECORDSTATUS = 0x1023,  // wParam 1: disk budget used up; 2: recording closed, lParam budget
  WVM_LEVEL = 0x0412,         // wParam peak 0..127, lParam track index or -1 for recording
  WVS_PLAYING = 0x01,
  WVS_RECORDING = 0x02,
  WVS_ARMED = 0x04,
  WVS_PAUSED = 0x10
};

LONG WINAPI WV_Initialize(HWND host);
void WINAPI WV_Terminate(void);
void WINAPI WV_Clear(void);
LONG WINAPI WV_GetProperties(void);
WAVEOUTCAPSA* WINAPI WV_GetOutputCaps(void);
WAVEINCAPSA* WINAPI WV_GetInputCaps(void);
LONG WINAPI WV_GetLastError(void);
LONG WINAPI WV_GetDefaultTrackCount(void);
LONG WINAPI WV_GetTrackCount(void);
LONG WINAPI WV_SetTrackCount(LONG count);
LONG WINAPI WV_GetWaveCount(LONG track);
HWVOBJECT WINAPI WV_GetMixer(void);
HWVOBJECT WINAPI WV_GetTrack(LONG track);
HWVOBJECT WINAPI WV_GetWave(LONG track, LONG index);
HWVOBJECT WINAPI WV_GetActiveWave(LONG track);
LONG WINAPI WV_Play(void);
LONG WINAPI WV_Record(void);
LONG WINAPI WV_Mix(void);
LONG WINAPI WV_Pause(void);
LONG WINAPI WV_Resume(void);
LONG WINAPI WV_Stop(void);
LONG WINAPI WV_IsState(DWORD mask);
DWORD WINAPI WV_GetState(void);
DWORD WINAPI WV_GetTime(void);
DWORD WINAPI WV_SetTime(DWORD clock);
// WV_SetTime, and the song time of that clock position: waves then start frame-exactly.
DWORD WINAPI WV_SetSongTime(DWORD clock, LONG msec);
DWORD WINAPI WV_GetBufferLengthMsec(void);
LPCSTR WINAPI WV_GetRecordFilename(void);
LONG WINAPI WV_SetRecordFilename(LPCSTR name);
WAVEFORMATEX* WINAPI WV_GetRecordFormat(void);
LONG WINAPI WV_SetRecordFormat(const WAVEFORMATEX* format);
void WINAPI WV_GetRecordStartTime(void* waveTime);
void WINAPI WV_SetRecordStartTime(const void* waveTime);
DWORD WINAPI WV_GetFreeDiskSpace(LPCSTR path);
WAVEFORMATEX* WINAPI WV_GetPlayFormat(void);
LONG WINAPI WV_VerifyWaves(LONG rederive);
LONG WINAPI WV_VerifyWave(HWVOBJECT wave);
HWVOBJECT WINAPI WV_Track_AddWave(LONG track, LPCSTR fileName);
LONG WINAPI WV_Track_RemoveWave(HWVOBJECT wave);
void WINAPI WV_Track_RemoveWaves(LONG track);
void WINAPI WV_Track_DestroyWave(HWVOBJECT wave);
LONG WINAPI WV_Track_TriggerWave(HWVOBJECT wave);
LONG WINAPI WV_Track_GetMute(LONG track);
LONG WINAPI WV_Track_SetMute(LONG track, LONG mute);
float WINAPI WV_Track_GetGain(LONG track);
LONG WINAPI WV_Track_SetGain(LONG track, float gain);
float WINAPI WV_Track_GetPan(LONG track);
LONG WINAPI WV_Track_SetPan(LONG track, float pan);
LPCSTR WINAPI WV_Wave_GetFilename(HWVOBJECT wave);
WAVEFORMATEX* WINAPI WV_Wave_GetFormat(HWVOBJECT wave);
LONG WINAPI WV_Wave_GetTrack(HWVOBJECT wave);
LONG WINAPI WV_Wave_GetEnabled(HWVOBJECT wave);
LONG WINAPI WV_Wave_SetEnabled(HWVOBJECT wave, LONG enabled);
void WINAPI WV_Wave_GetStartTime(HWVOBJECT wave, void* waveTime);
void WINAPI WV_Wave_SetStartTime(HWVOBJECT wave, const void* waveTime);
void WINAPI WV_Wave_GetStopTime(HWVOBJECT wave, void* waveTime);
void WINAPI WV_Wave_SetStopTime(HWVOBJECT wave, const void* waveTime);

#ifdef __cplusplus
}
#endif
