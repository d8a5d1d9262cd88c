// WaveLibrary: the one process-wide instance behind the exported WV_* functions.
//
//   set-up        Initialize, Terminate, Clear, GetProperties, Get{Output,Input}Caps,
//                 GetLastError, {Get,Set}TrackCount, GetDefaultTrackCount
//   objects       GetMixer, GetTrack, GetWave, GetActiveWave, GetWaveCount
//   transport     Play, Record, Mix, Pause, Resume, Stop, IsState, GetState, Get/SetTime,
//                 GetBufferLengthMsec
//   recording     {Get,Set}RecordFilename, {Get,Set}RecordFormat, {Get,Set}RecordStartTime,
//                 GetFreeDiskSpace
//   verification  GetPlayFormat, VerifyWaves, VerifyWave
//   tracks        TrackAddWave ... TrackSetPan
//   waves         WaveGetFilename ... WaveSetStopTime
//
// Every member runs on the caller's thread. The stream workers reach the library only
// through HostRoutine (events), which posts messages to the host window.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>

#include "ostrel32/nodes.h"
#include "ostrel32/platform.h"
#include "ostrel32/streams.h"

namespace ostrel {

extern const char kDefaultRecordFile[];

class WaveLibrary {
 public:
  explicit WaveLibrary(WavePlatform* platform) : platform_(platform) {}
  ~WaveLibrary() { Terminate(); }
  WaveLibrary(const WaveLibrary&) = delete;
  WaveLibrary& operator=(const WaveLibrary&) = delete;

  int32_t Initialize(uintptr_t hostWindow);
  void Terminate();
  void Clear();
  int32_t GetProperties() const { return properties_; }
  const WaveOutCaps* GetOutputCaps();
  const WaveInCaps* GetInputCaps();
  int32_t GetLastError() const { return lastError_; }
  int32_t GetDefaultTrackCount() const { return kDefaultTrackCount; }
  int32_t GetTrackCount();
  int32_t SetTrackCount(int32_t count);
  int32_t GetWaveCount(int32_t track);
  Mixer* GetMixer() const { return mixer_; }
  Track* GetTrack(int32_t track);
  Wave* GetWave(int32_t track, int32_t index);
  Wave* GetActiveWave(int32_t track);

  int32_t Play();
  int32_t Record();
  int32_t Mix() { return 0; }
  int32_t Pause();
  int32_t Resume();
  int32_t Stop();
  int32_t IsState(uint32_t mask) const { return (state_ & mask) != 0; }
  uint32_t GetState() const { return state_; }
  uint32_t GetTime() const { return clock_; }
  // Sets the clock; waves start when it reaches field 1 of their start time.
  uint32_t SetTime(uint32_t t);
  // Sets the clock and states that the run starting there begins at songMs of the time that
  // field 0 of the start times counts: each wave then starts on its own frame (Mixer
  // schedule), also part-way into a wave that began before.
  uint32_t SetSongTime(uint32_t t, int32_t songMs);
  uint32_t GetBufferLengthMsec() const { return kLatencyMs; }

  const char* GetRecordFilename() const;
  int32_t SetRecordFilename(const char* name);
  const WaveFormat* GetRecordFormat() const;
  int32_t SetRecordFormat(const WaveFormat* format);
  void GetRecordStartTime(WaveTime* t) const;
  void SetRecordStartTime(const WaveTime* t);
  uint32_t GetFreeDiskSpace(const char* path);

  const WaveFormat* GetPlayFormat() const;
  int32_t VerifyWaves(int32_t rederive);
  int32_t VerifyWave(Wave* wave);

  Wave* TrackAddWave(int32_t track, const char* fileName);
  int32_t TrackRemoveWave(Wave* wave);
  void TrackRemoveWaves(int32_t track);
  void TrackDestroyWave(Wave* wave);
  int32_t TrackTriggerWave(Wave* wave);
  int32_t TrackGetMute(int32_t track);
  int32_t TrackSetMute(int32_t track, int32_t mute);
  float TrackGetGain(int32_t track);
  int32_t TrackSetGain(int32_t track, float gain);
  float TrackGetPan(int32_t track);
  int32_t TrackSetPan(int32_t track, float pan);

  const char* WaveGetFilename(Wave* wave);
  const WaveFormat* WaveGetFormat(Wave* wave);
  int32_t WaveGetTrack(Wave* wave);
  int32_t WaveGetEnabled(Wave* wave);
  int32_t WaveSetEnabled(Wave* wave, int32_t enabled);
  void WaveGetStartTime(Wave* wave, WaveTime* t);
  void WaveSetStartTime(Wave* wave, const WaveTime* t);
  void WaveGetStopTime(Wave* wave, WaveTime* t);
  void WaveSetStopTime(Wave* wave, const WaveTime* t);

  // Internals for tests and the Win32 face.
  OutputStream* Output() const { return output_; }
  InputStream* Input() const { return input_; }
  FileNode* RecordNode() const { return recordNode_; }
  int64_t Budget() const { return budget_; }
  int32_t TotalWaves() const { return totalWaves_; }

 private:
  static void HostRoutine(uint32_t code, WaveNode* from, void* data, uintptr_t arg);
  void PostHost(uint32_t message, uintptr_t wParam, intptr_t lParam);
  bool Live(const Wave* wave) const { return wave && live_.count(const_cast<Wave*>(wave)); }
  void RederivePlayFormat();
  void DeleteWave(Wave* wave);
  // Lock of the playback tree; taken by every member that changes or reads it.
  std::recursive_mutex& Tree() { return mixer_ ? mixer_->TreeLock() : noTree_; }

  WavePlatform* platform_;
  std::atomic<uintptr_t> host_{0};
  int32_t properties_ = -1;
  int32_t lastError_ = 0;
  std::atomic<uint32_t> state_{0};
  std::atomic<uint32_t> clock_{0};
  std::atomic<int64_t> budget_{0};
  int32_t totalWaves_ = 0;
  WaveTime recordStart_{};
  WaveOutCaps outCaps_{};
  WaveInCaps inCaps_{};
  StreamController* controller_ = nullptr;
  FileNode* recordNode_ = nullptr;
  InputStream* input_ = nullptr;
  Mixer* mixer_ = nullptr;
  OutputStream* output_ = nullptr;
  std::set<Wave*> live_;
  std::recursive_mutex noTree_;
};

}  // namespace ostrel
