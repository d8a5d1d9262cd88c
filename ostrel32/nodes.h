// The processing nodes of the wave library. Playback is a tree pulled from the device end:
// OutputStream -> Mixer -> Track (one per wave track) -> Wave (one per placed file)
// -> FileNode -> WaveFile; recording is InputStream -> FileNode (write) -> WaveFile.
//
//   WaveNode    id, running state, enabled state, owned children, event callback;
//               start / process one buffer / stop
//   GainStage   mute, pan, gains in 1/256 units; the Mixer's silence source
//   FileNode    streams one WaveFile a buffer at a time (mode 1 read, 2 write)
//   Wave        start and stop time, activation by the clock, one FileNode child
//   Track       active wave, cached converter, gain and pan, first-writer flag
//   Mixer       tracks, silence stage, play format, the lock that guards the tree
//
// Thread use: Start/Process/Stop of the playback tree run on the playback worker (Start also
// on the caller's thread); both hold Mixer::TreeLock. States and gains are atomics because
// the caller's thread reads and sets them while the worker mixes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ostrel32/converters.h"
#include "ostrel32/wave_file.h"
#include "ostrel32/wave_types.h"

namespace ostrel {

class WaveNode;
// Receives a node's events (code, emitting node, optional data, the callback argument).
using EventCallback = void (*)(uint32_t code, WaveNode* from, void* data, uintptr_t arg);

enum : int32_t { kIdle = 0, kStarted = 1, kRunning = 2, kFinished = 3 };
enum : int32_t { kDisabled = 0, kEnabled = 1, kMuted = 2 };

class WaveNode {
 public:
  WaveNode() = default;
  WaveNode(const WaveNode&) = delete;
  WaveNode& operator=(const WaveNode&) = delete;
  virtual ~WaveNode();
  virtual int32_t GetId() const { return id_; }
  virtual void SetId(int32_t id) { id_ = id; }
  virtual int32_t GetRunningState() const { return running_; }
  virtual int32_t GetEnabledState() const { return enabled_; }
  virtual void SetEnabledState(int32_t state) { enabled_ = state; }
  // Prepares and starts the children; format passes the format along. 1 when it runs.
  virtual int Start(const WaveFormat** format);
  // 1 data delivered, 2 nothing delivered but still running, 0 finished.
  virtual int Process(DataRecord* rec);
  virtual void Stop();
  virtual void Append(WaveNode* child);
  virtual bool InsertAt(int index, WaveNode* child);
  virtual bool Remove(WaveNode* child);
  virtual WaveNode* RemoveAt(int index);
  virtual int Count() const { return int(children_.size()); }
  virtual int Find(const WaveNode* child) const;
  virtual WaveNode* const* Children() const { return children_.data(); }
  virtual WaveNode* ChildAt(int index) const;

  void SetEventCallback(EventCallback callback, uintptr_t arg) {
    callback_ = callback;
    callbackArg_ = arg;
  }
  void Raise(uint32_t code, void* data) {
    if (callback_) callback_(code, this, data, callbackArg_);
  }

 protected:
  void SetRunningState(int32_t s) { running_ = s; }
  // Shared process prologue: 0/3 return false (finished), 1 becomes 2.
  bool EnterProcess();

  std::atomic<int32_t> id_{0};
  std::atomic<int32_t> running_{kIdle};
  std::atomic<int32_t> enabled_{kEnabled};
  std::vector<WaveNode*> children_;
  EventCallback callback_ = nullptr;
  uintptr_t callbackArg_ = 0;
};

class GainStage : public WaveNode {
 public:
  int Start(const WaveFormat** format) override;
  // Scales rec in place, or writes silence over it when muted. Returns 1.
  int Process(DataRecord* rec) override;
  virtual void SetMute(bool mute) { muted_ = mute; }
  virtual bool GetMute() const { return muted_; }
  virtual void SetGains(float left, float right);
  virtual void SetPan(float pan);
  virtual float GetPan() const { return pan_; }
  IntGains Gains() const { return {gainLeft256_, gainRight256_}; }

 private:
  void Recompute();
  std::atomic<bool> muted_{false};
  float pan_ = 0.0f, gainLeft_ = 1.0f, gainRight_ = 1.0f;
  std::atomic<int32_t> gainLeft256_{256}, gainRight256_{256};
};

class FileNode : public WaveNode {
 public:
  FileNode(std::unique_ptr<WaveFile> file, int32_t mode);
  ~FileNode() override;
  int32_t Mode() const { return mode_; }
  // Mode 1/3: opens the file, allocates one buffer of the file's format. Mode 2: sets
  // *format on the file and creates it.
  int Start(const WaveFormat** format) override;
  int Process(DataRecord* rec) override;
  void Stop() override;
  virtual WaveFile* GetFile() { return file_.get(); }
  virtual void SetFile(std::unique_ptr<WaveFile> file);
  // The format held from the last open; with reopen, a closed file is opened and closed again
  // first (an open one is read as it is). nullptr when none.
  virtual const WaveFormat* GetFormat(bool reopen);
  virtual bool OpenForReading();
  virtual bool OpenForWriting(const WaveFormat* format);
  virtual int ReadBuffer(DataRecord* rec);
  virtual int WriteBuffer(DataRecord* rec);

 private:
  std::unique_ptr<WaveFile> file_;
  int32_t mode_;
  OwnedFormat format_;
  std::vector<uint8_t> buffer_;
};

class Wave : public WaveNode {
 public:
  // clock: the library clock compared with field 1 of the start time.
  Wave(FileNode* file, int32_t trackIndex, const std::atomic<uint32_t>* clock);
  int Start(const WaveFormat** format) override;
  int Process(DataRecord* rec) override;
  void Stop() override;
  virtual const WaveTime& GetStartTime() const { return start_; }
  virtual void SetStartTime(const WaveTime& t) { start_ = t; }
  virtual const WaveTime& GetStopTime() const { return stop_; }
  virtual void SetStopTime(const WaveTime& t) { stop_ = t; }
  virtual int32_t GetTrackIndex() const { return trackIndex_; }
  virtual void SetTrackIndex(int32_t index) { trackIndex_ = index; }
  virtual void MarkStarted();

  FileNode* File() const { return static_cast<FileNode*>(ChildAt(0)); }
  bool Started() const { return started_; }

  // Frame-exact start (the Mixer's schedule): the wave starts when *frames reaches due;
  // kNeverDue: it has ended before the run began. frames nullptr: the clock decides.
  static constexpr int64_t kNeverDue = INT64_MAX;
  void SetDue(int64_t due, const int64_t* frames) {
    due_ = due;
    frames_ = frames;
  }
  // The frame at which the wave is due while it waits under a schedule, else -1.
  int64_t PendingDue() const { return frames_ && !started_ && due_ != kNeverDue ? due_ : -1; }

 private:
  int64_t due_ = 0;
  const int64_t* frames_ = nullptr;
  bool started_ = false;
  WaveTime start_{}, stop_{};
  int32_t trackIndex_;
  const std::atomic<uint32_t>* clock_;
};

class Track : public WaveNode {
 public:
  Track();
  int Start(const WaveFormat** format) override;
  int Process(DataRecord* rec) override;
  void Append(WaveNode* wave) override;
  bool InsertAt(int index, WaveNode* wave) override;
  virtual void SetFirstWriter(bool first) { firstWriter_ = first; }
  virtual void SetConverter(Converter c) { converter_ = c; }
  virtual float GetGain(int channel) const { return channel == 0 ? gainLeft_ : gainRight_; }
  virtual void SetGains(float left, float right);
  virtual float GetPan() const { return pan_; }
  virtual void SetPan(float pan);
  virtual Wave* GetActiveWave() const { return active_; }
  virtual void SetActiveWave(Wave* wave);
  virtual void HandleChildEvent(uint32_t code, Wave* wave);

  IntGains Gains() const { return {gainLeft4096_, gainRight4096_}; }
  uint32_t Activations() const { return activations_; }

 private:
  static void OnWaveEvent(uint32_t code, WaveNode* from, void* data, uintptr_t arg);
  void Recompute();

  std::atomic<Wave*> active_{nullptr};
  Converter converter_ = nullptr;
  uint32_t activations_ = 0;
  bool firstWriter_ = false;
  float pan_ = 0.0f, gainLeft_ = 1.0f, gainRight_ = 1.0f;
  std::atomic<int32_t> gainLeft4096_{4096}, gainRight4096_{4096};
};

class Mixer : public WaveNode {
 public:
  Mixer();
  int Start(const WaveFormat** format) override;
  int Process(DataRecord* rec) override;
  void Stop() override;
  virtual const WaveFormat* GetPlayFormat() const { return playFormat_.Get(); }
  virtual void SetPlayFormat(const WaveFormat* format) { playFormat_.Set(format); }
  virtual void AppendTrack(Track* t) { Append(t); }
  virtual bool InsertTrack(int index, Track* t) { return InsertAt(index, t); }
  virtual bool RemoveTrack(Track* t) { return Remove(t); }
  virtual Track* RemoveTrackAt(int index) { return static_cast<Track*>(RemoveAt(index)); }
  virtual int FindTrack(const Track* t) const { return Find(t); }
  virtual int TrackCount() const { return Count(); }
  virtual std::vector<Track*> Tracks() const;
  virtual Track* TrackAt(int index) const { return static_cast<Track*>(ChildAt(index)); }

  // Guards the tree (tracks, waves, play format) between the caller and the worker.
  std::recursive_mutex& TreeLock() { return treeLock_; }

  // Song-time schedule for the next runs: the first frame played lies at firstMs of the
  // time that field 0 of the waves' start and stop times counts. Each wave then starts at
  // its own frame (a buffer is mixed in pieces that end where a wave starts); a wave that
  // began before firstMs and sounds past it starts at once, that far into its file; one
  // that ended before does not play. Off: waves start by the clock, a buffer at a time.
  void SetSchedule(bool on, int64_t firstMs) {
    std::lock_guard<std::recursive_mutex> lock(treeLock_);
    schedule_ = on;
    firstMs_ = firstMs;
  }
  bool Scheduled() const { return schedule_; }

 private:
  bool ProcessSpan(DataRecord* rec);
  void ScheduleWaves();

  bool schedule_ = false;
  int64_t firstMs_ = 0;
  int64_t framesDone_ = 0;
  GainStage silence_;
  OwnedFormat playFormat_;
  std::recursive_mutex treeLock_;
};

}  // namespace ostrel
