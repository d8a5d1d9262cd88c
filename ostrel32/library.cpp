/*
 * Implements the library's flat entry points over one stream graph that Initialize builds. An
 * output stream drives a mixer whose tracks hold waves, an input stream feeds a single record file
 * node, and a controller constructed with HostRoutine starts and stops either stream; each track
 * gets the same callback. Tree locks a recursive mutex, so a locked method can call another that
 * locks again. live_ holds every wave created and not yet deleted, and the wave methods pass a
 * handle through Live first. HostRoutine turns device and level events into messages posted to the
 * host window, including the close events that reset state_.
 */
#include "ostrel32/library.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace ostrel {

const char kDefaultRecordFile[] = "D:\\Wave\\Record.wav";

using Lock = std::lock_guard<std::recursive_mutex>;

// ---- set-up ----

int32_t WaveLibrary::Initialize(uintptr_t hostWindow) {
  host_ = hostWindow;
  // The graph is built only on the first call. Later calls just rebind the host window and probe
  // the devices again.
  if (!controller_) {
    controller_ = new StreamController(platform_, HostRoutine, reinterpret_cast<uintptr_t>(this));
    recordNode_ = new FileNode(std::make_unique<WaveFile>(platform_->NewChunkIo(), kModeWrite),
                               kModeWrite);
    recordNode_->GetFile()->SetFileName(kDefaultRecordFile);
    input_ = new InputStream(platform_);
    input_->Append(recordNode_);
    mixer_ = new Mixer();
    output_ = new OutputStream(platform_);
    output_->Append(mixer_);
    SetTrackCount(GetDefaultTrackCount());
  }
  // properties_ ends as 0, 3 (output caps readable), 4 (input caps readable) or 7 (both).
  properties_ = 0;
  WaveOutCaps oc;
  WaveOutDevice* out = output_->Device();
  if (out->DeviceCount() >= 1) {
    // The mapper is preferred. Only when its caps cannot be read is each numbered device tried in
    // turn, and the first readable one is selected.
    bool ok = out->ReadCaps(kWaveMapper, &oc);
    if (ok) out->SelectDevice(kWaveMapper);
    for (uint32_t i = 0; !ok && i < out->DeviceCount(); ++i)
      if ((ok = out->ReadCaps(int32_t(i), &oc))) out->SelectDevice(int32_t(i));
    if (ok) properties_ += 3;
  }
  WaveInCaps ic;
  WaveInDevice* in = input_->Device();
  if (in->DeviceCount() >= 1) {
    bool ok = in->ReadCaps(kWaveMapper, &ic);
    if (ok) in->SelectDevice(kWaveMapper);
    for (uint32_t i = 0; !ok && i < in->DeviceCount(); ++i)
      if ((ok = in->ReadCaps(int32_t(i), &ic))) in->SelectDevice(int32_t(i));
    if (ok) properties_ += 4;
  }
  return 1;
}

void WaveLibrary::Terminate() {
  if (!controller_) return;
  controller_->StopStream();
  controller_->Detach();
  // Waves taken off their tracks but never destroyed are no longer in any tree.
  {
    Lock lock(Tree());
    for (Wave* w : live_) {
      Track* t = mixer_->TrackAt(w->GetTrackIndex());
      if (!t || t->Find(w) < 0) delete w;
    }
  }
  // Each stream ends its thread first; deleting a node deletes its subtree. The controller
  // goes last: once both workers have ended no event can reach it, even from a device that
  // never reported its close.
  delete input_;
  input_ = nullptr;
  // recordNode_ and mixer_ belong to their streams, so they are only cleared here, not deleted.
  recordNode_ = nullptr;
  delete output_;
  output_ = nullptr;
  mixer_ = nullptr;
  delete controller_;
  controller_ = nullptr;
  // live_ is emptied only after the streams are gone, since the waves left in it were deleted with
  // their trees or in the loop above.
  live_.clear();
  totalWaves_ = 0;
}

void WaveLibrary::Clear() {
  if (!mixer_) return;
  Lock lock(Tree());
  // Tracks are kept. Every wave on them is deleted, and each track is set back to enabled, which
  // also ends any mute.
  for (int t = 0; t < mixer_->TrackCount(); ++t) {
    TrackRemoveWaves(t);
    mixer_->TrackAt(t)->SetEnabledState(kEnabled);
  }
  mixer_->SetEnabledState(kEnabled);
  mixer_->SetPlayFormat(nullptr);
  totalWaves_ = 0;
}

const WaveOutCaps* WaveLibrary::GetOutputCaps() {
  if (!output_) return nullptr;
  WaveOutDevice* d = output_->Device();
  // Reads caps for whichever device Initialize or a later SelectDevice chose. They go into a
  // member, so the returned pointer stays valid until the next call.
  return d->ReadCaps(d->SelectedDevice(), &outCaps_) ? &outCaps_ : nullptr;
}

const WaveInCaps* WaveLibrary::GetInputCaps() {
  if (!input_) return nullptr;
  WaveInDevice* d = input_->Device();
  return d->ReadCaps(d->SelectedDevice(), &inCaps_) ? &inCaps_ : nullptr;
}

int32_t WaveLibrary::GetTrackCount() {
  if (!mixer_) return 0;
  Lock lock(Tree());
  return mixer_->TrackCount();
}

int32_t WaveLibrary::SetTrackCount(int32_t count) {
  if (!mixer_) return 0;
  Lock lock(Tree());
  // At most 1024 tracks; a negative count removes them all.
  count = std::clamp(count, 0, 1024);
  while (mixer_->TrackCount() > count) {
    Track* t = mixer_->RemoveTrackAt(mixer_->TrackCount() - 1);
    // The track's waves leave live_ before the track is deleted, since they go with it.
    for (int i = 0; i < t->Count(); ++i) live_.erase(static_cast<Wave*>(t->ChildAt(i)));
    delete t;
  }
  while (mixer_->TrackCount() < count) {
    auto* t = new Track();
    // A track's id equals its index, and WVN_LEVEL messages report it as their lParam.
    t->SetId(mixer_->TrackCount());
    t->SetEventCallback(HostRoutine, reinterpret_cast<uintptr_t>(this));
    mixer_->AppendTrack(t);
  }
  return mixer_->TrackCount();
}

int32_t WaveLibrary::GetWaveCount(int32_t track) {
  // -1 asks for the total across all tracks.
  if (track == -1) return totalWaves_;
  Track* t = GetTrack(track);
  return t ? t->Count() : 0;
}

Track* WaveLibrary::GetTrack(int32_t track) {
  if (!mixer_) return nullptr;
  Lock lock(Tree());
  return mixer_->TrackAt(track);
}

Wave* WaveLibrary::GetWave(int32_t track, int32_t index) {
  Lock lock(Tree());
  Track* t = GetTrack(track);
  return t ? static_cast<Wave*>(t->ChildAt(index)) : nullptr;
}

Wave* WaveLibrary::GetActiveWave(int32_t track) {
  Track* t = GetTrack(track);
  return t ? t->GetActiveWave() : nullptr;
}

// ---- host notifications ----

void WaveLibrary::PostHost(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const uintptr_t window = host_;
  if (window) platform_->PostToHost(window, message, wParam, lParam);
}

// arg carries the library pointer given when the controller and each track were set up.
void WaveLibrary::HostRoutine(uint32_t code, WaveNode* from, void* data, uintptr_t arg) {
  auto* self = reinterpret_cast<WaveLibrary*>(arg);
  switch (code) {
    // Playback has finished: all transport flags drop at once, and no track keeps an active wave.
    case WVN_OUT_CLOSED: {
      self->state_ = 0;
      {
        Lock lock(self->Tree());
        for (Track* t : self->mixer_->Tracks()) t->SetActiveWave(nullptr);
      }
      self->PostHost(WVM_PLAYDONE, 0, 0);
      break;
    }
    case WVN_IN_CLOSED:
      self->state_ = 0;
      // Status 2 is posted only when the file received data, and it carries the budget still left.
      if (self->recordNode_->GetFile()->GetDataSize() > 0)
        self->PostHost(WVM_RECORDSTATUS, 2, intptr_t(self->budget_.load()));
      break;
    case WVN_IN_DONE: {
      const auto* rec = static_cast<const DataRecord*>(data);
      // Bytes count against the budget only while the record node is enabled, that is, after
      // Resume. With a budget of 1000 and a 4096-byte buffer, left is -3096, so the budget is
      // pinned at 0, the node is muted and status 1 is posted.
      if (self->recordNode_->GetEnabledState() == kEnabled) {
        const int64_t left = self->budget_ -= rec->buffer.used;
        if (left <= 0) {
          self->budget_ = 0;
          self->recordNode_->SetEnabledState(kMuted);
          self->PostHost(WVM_RECORDSTATUS, 1, 0);
        }
      }
      const int level = rec->format ? PeakLevel(*rec->format, rec->buffer.data, rec->buffer.used) : 0;
      // The input level is posted for every buffer, paused or not. lParam -1 marks it as input
      // rather than a track id.
      self->PostHost(WVM_LEVEL, uintptr_t(level), -1);
      break;
    }
    case WVN_LEVEL: {
      const auto* rec = static_cast<const DataRecord*>(data);
      // A null record or a missing format reports level 0.
      const int level =
          rec && rec->format ? PeakLevel(*rec->format, rec->buffer.data, rec->buffer.used) : 0;
      self->PostHost(WVM_LEVEL, uintptr_t(level), from->GetId());
      break;
    }
    default:
      break;
  }
}

// ---- transport ----

uint32_t WaveLibrary::SetTime(uint32_t t) {
  // SetTime turns the mixer's schedule off, and SetSongTime turns it on with the song's
  // millisecond value. Waves read clock_ through the pointer each one receives at creation.
  if (mixer_) mixer_->SetSchedule(false, 0);
  return clock_ = t;
}

uint32_t WaveLibrary::SetSongTime(uint32_t t, int32_t songMs) {
  if (mixer_) mixer_->SetSchedule(true, songMs);
  return clock_ = t;
}

int32_t WaveLibrary::Play() {
  // With no waves the stream is not started, and lastError_ keeps its old value.
  if (totalWaves_ == 0) return 0;
  bool started = false;
  try {
    started = controller_ && controller_->StartStream(output_);
  } catch (const std::exception&) {
    started = false;  // out of memory: the stream did not start
  }
  if (!started) {
    lastError_ = WVERR_PLAY;
    return 0;
  }
  // The stream stays armed until Resume clears WVS_ARMED.
  state_ |= WVS_PLAYING | WVS_ARMED;
  return 1;
}

int32_t WaveLibrary::Record() {
  if (!controller_) {
    lastError_ = WVERR_RECORD;
    return 0;
  }
  // The free space beyond the reserve becomes the byte budget that WVN_IN_DONE counts down.
  budget_ = GetFreeDiskSpace(GetRecordFilename());
  // Input runs, but nothing is written until Resume enables the record node.
  recordNode_->SetEnabledState(kMuted);
  bool started = false;
  try {
    started = controller_->StartStream(input_);
  } catch (const std::exception&) {
    started = false;
  }
  if (!started) {
    lastError_ = WVERR_RECORD;
    return 0;
  }
  state_ |= WVS_RECORDING | WVS_ARMED;
  return 1;
}

int32_t WaveLibrary::Pause() {
  const uint32_t s = state_;
  if (s & WVS_PAUSED) return 0;
  if (s & WVS_PLAYING) {
    // If the device refuses, state_ stays unpaused and 0 is returned.
    if (!output_->PauseDevice()) return 0;
  } else if (s & WVS_RECORDING) {
    // Recording pauses by muting the file node only. The input device keeps delivering, so levels
    // are still posted.
    recordNode_->SetEnabledState(kMuted);
  } else {
    return 0;
  }
  state_ |= WVS_PAUSED;
  return 1;
}

int32_t WaveLibrary::Resume() {
  const uint32_t s = state_;
  // Acts after Pause, or on a stream that Play or Record armed; otherwise returns 0.
  if (!(s & (WVS_PAUSED | WVS_ARMED))) return 0;
  if (s & WVS_PLAYING) {
    if (!output_->RestartDevice()) return 0;
  } else if (s & WVS_RECORDING) {
    input_->Restart();
    recordNode_->SetEnabledState(kEnabled);
  }
  state_ &= ~(WVS_PAUSED | WVS_ARMED);
  return 1;
}

int32_t WaveLibrary::Stop() {
  // Returns 1 even when nothing is running. state_ resets when the close notification reaches
  // HostRoutine.
  if (controller_) controller_->StopStream();
  return 1;
}

// ---- recording ----

const char* WaveLibrary::GetRecordFilename() const {
  return recordNode_ ? recordNode_->GetFile()->GetFileName() : nullptr;
}

int32_t WaveLibrary::SetRecordFilename(const char* name) {
  if (!recordNode_) return 0;
  if (name) {
    recordNode_->GetFile()->SetFileName(name);
    return 1;
  }
  // With no name a temporary file is made. If the platform returns an empty name, the old name
  // stays and 0 is returned.
  const std::string temp = platform_->MakeTempFile("WAV");
  if (temp.empty()) return 0;
  recordNode_->GetFile()->SetFileName(temp.c_str());
  return 1;
}

const WaveFormat* WaveLibrary::GetRecordFormat() const {
  return input_ ? input_->Device()->GetFormat() : nullptr;
}

int32_t WaveLibrary::SetRecordFormat(const WaveFormat* format) {
  if (!input_) return 0;
  WaveInDevice* d = input_->Device();
  if (d->GetOpenState()) return 0;
  // nullptr skips the rate check and clears the format. A rate that PlayableRate rejects is
  // refused before the device is asked.
  if (format && !PlayableRate(format->samplesPerSec)) return 0;
  return d->SetFormat(format) ? 1 : 0;
}

void WaveLibrary::GetRecordStartTime(WaveTime* t) const {
  if (t) *t = recordStart_;
}

void WaveLibrary::SetRecordStartTime(const WaveTime* t) {
  if (t) recordStart_ = *t;
}

uint32_t WaveLibrary::GetFreeDiskSpace(const char* path) {
  if (!path || !*path) return 0;
  uint64_t free = 0;
  // If free space is the reserve plus 5 GiB, the result is 0x7FFFFFFF. Below the reserve, or when
  // the query fails, it is 0.
  if (!platform_->DiskFreeBytes(path, &free) || free < kDiskReserve) return 0;
  // The budget is signed 32-bit: report at most 2 GiB - 1 beyond the reserve.
  return uint32_t(std::min<uint64_t>(free - kDiskReserve, 0x7FFFFFFF));
}

// ---- verification ----

const WaveFormat* WaveLibrary::GetPlayFormat() const {
  return mixer_ ? mixer_->GetPlayFormat() : nullptr;
}

void WaveLibrary::RederivePlayFormat() {
  // The format is cleared first, so with no usable wave the mixer ends up with no play format.
  mixer_->SetPlayFormat(nullptr);
  for (Track* t : mixer_->Tracks()) {
    for (int i = 0; i < t->Count(); ++i) {
      // The first PCM wave at a playable rate, in track order and then wave order, decides the
      // format.
      const WaveFormat* f = static_cast<Wave*>(t->ChildAt(i))->File()->GetFormat(false);
      if (f && f->formatTag == kFormatPcm && PlayableRate(f->samplesPerSec)) {
        mixer_->SetPlayFormat(f);
        return;
      }
    }
  }
}

int32_t WaveLibrary::VerifyWaves(int32_t rederive) {
  if (!mixer_) return 1;
  Lock lock(Tree());
  if (rederive) RederivePlayFormat();
  const WaveFormat* play = mixer_->GetPlayFormat();
  // Without a play format nothing is checked, and every wave keeps its enabled state.
  if (!play) return 1;
  const uint32_t rate = play->samplesPerSec;
  int32_t all = 1;
  for (Track* t : mixer_->Tracks()) {
    for (int i = 0; i < t->Count(); ++i) {
      FileNode* file = static_cast<Wave*>(t->ChildAt(i))->File();
      const WaveFormat* f = file->GetFormat(true);
      // Only the rate is compared. A wave whose format cannot be read is disabled.
      const bool match = f && f->samplesPerSec == rate;
      file->SetEnabledState(match ? kEnabled : kDisabled);
      if (!match) all = 0;
    }
  }
  return all;
}

int32_t WaveLibrary::VerifyWave(Wave* wave) {
  if (!Live(wave)) return 0;
  Lock lock(Tree());
  FileNode* file = wave->File();
  const WaveFormat* f = file->GetFormat(true);
  // WVERR_FORMAT covers a missing, non-PCM or unplayable-rate format. WVERR_RATE covers a playable
  // format at a rate other than the play format's.
  int32_t error = WVERR_FORMAT;
  // A PCM format at a rate no device plays cannot be played either.
  if (f && f->formatTag == kFormatPcm && PlayableRate(f->samplesPerSec)) {
    const WaveFormat* play = mixer_->GetPlayFormat();
    if (!play || f->samplesPerSec == play->samplesPerSec) {
      file->SetEnabledState(kEnabled);
      // When no play format exists yet, the first verified wave sets it.
      if (!play) mixer_->SetPlayFormat(f);
      return 1;
    }
    error = WVERR_RATE;
  }
  file->SetEnabledState(kDisabled);
  lastError_ = error;
  return 0;
}

// ---- tracks ----

Wave* WaveLibrary::TrackAddWave(int32_t track, const char* fileName) {
  if (!mixer_) return nullptr;
  Lock lock(Tree());
  const int count = mixer_->TrackCount();
  if (count == 0) return nullptr;
  // An out-of-range track goes to the nearest end: with 4 tracks, 9 becomes 3 and -2 becomes 0.
  track = std::clamp(track, 0, count - 1);
  // Built fully before it joins the track, so that running out of memory on the way
  // leaves nothing half-placed.
  std::unique_ptr<Wave> wave;
  {
    auto node = std::make_unique<FileNode>(
        std::make_unique<WaveFile>(platform_->NewChunkIo(), kModeRead), kModeRead);
    wave = std::make_unique<Wave>(node.get(), track, &clock_);
    node.release();  // owned by the wave now
  }
  wave->File()->GetFile()->SetFileName(fileName);
  // The wave enters live_ before Append so that a failed Append can undo it. The unique_ptr then
  // deletes the wave as the exception leaves.
  live_.insert(wave.get());
  Track* t = mixer_->TrackAt(track);
  try {
    t->Append(wave.get());
  } catch (...) {
    live_.erase(wave.get());
    throw;
  }
  Wave* placed = wave.release();
  ++totalWaves_;
  // The wave stays on its track even when verification disables it, and the caller gets it either
  // way.
  VerifyWave(placed);
  return placed;
}

int32_t WaveLibrary::TrackRemoveWave(Wave* wave) {
  if (!Live(wave)) return 0;
  Lock lock(Tree());
  Track* t = mixer_->TrackAt(wave->GetTrackIndex());
  // The wave stays in live_ and is not deleted here; TrackDestroyWave or Terminate frees it later.
  const bool removed = t && t->Remove(wave);
  if (!removed) return 0;
  if (t->GetActiveWave() == wave) t->SetActiveWave(nullptr);
  --totalWaves_;
  // With one wave or none left, the play format is chosen again so that a removed wave no longer
  // fixes the rate. Every wave is then rechecked against it.
  if (totalWaves_ < 2) RederivePlayFormat();
  VerifyWaves(0);
  return 1;
}

void WaveLibrary::TrackRemoveWaves(int32_t track) {
  if (!mixer_) return;
  Lock lock(Tree());
  Track* t = mixer_->TrackAt(track);
  if (!t) return;
  t->SetActiveWave(nullptr);
  // Waves are removed from the end so the remaining indices stay valid.
  for (int i = t->Count() - 1; i >= 0; --i) {
    auto* wave = static_cast<Wave*>(t->RemoveAt(i));
    live_.erase(wave);
    delete wave;
  }
}

void WaveLibrary::TrackDestroyWave(Wave* wave) {
  if (!Live(wave)) return;
  Lock lock(Tree());
  // A wave still on its track is taken off first, so that the track never holds a
  // deleted wave.
  if (Track* t = mixer_->TrackAt(wave->GetTrackIndex()); t && t->Remove(wave)) {
    if (t->GetActiveWave() == wave) t->SetActiveWave(nullptr);
    --totalWaves_;
  }
  live_.erase(wave);
  delete wave;
}

int32_t WaveLibrary::TrackTriggerWave(Wave* wave) {
  // A handle that Live rejects still gets 1.
  if (!Live(wave)) return 1;
  Lock lock(Tree());
  // The file is rewound to its start before the track picks the wave up.
  wave->File()->GetFile()->Seek(nullptr, 0);
  Track* t = mixer_->TrackAt(wave->GetTrackIndex());
  if (t && t->Find(wave) >= 0) {
    if (wave->GetRunningState() != kIdle)
      wave->MarkStarted();  // the track makes it the active wave
    else
      t->SetActiveWave(wave);
  }
  return 1;
}

int32_t WaveLibrary::TrackGetMute(int32_t track) {
  Track* t = GetTrack(track);
  return t && t->GetEnabledState() == kMuted;
}

int32_t WaveLibrary::TrackSetMute(int32_t track, int32_t mute) {
  Track* t = GetTrack(track);
  if (!t) return 0;
  t->SetEnabledState(mute ? kMuted : kEnabled);
  return 1;
}

float WaveLibrary::TrackGetGain(int32_t track) {
  Track* t = GetTrack(track);
  // Returns the left-side gain; TrackSetGain sets both sides to the same value.
  return t ? t->GetGain(0) : 0.0f;
}

int32_t WaveLibrary::TrackSetGain(int32_t track, float gain) {
  Track* t = GetTrack(track);
  if (!t) return 0;
  t->SetGains(gain, gain);
  return 1;
}

float WaveLibrary::TrackGetPan(int32_t track) {
  Track* t = GetTrack(track);
  return t ? t->GetPan() : 0.0f;
}

int32_t WaveLibrary::TrackSetPan(int32_t track, float pan) {
  Track* t = GetTrack(track);
  if (!t) return 0;
  t->SetPan(pan);
  return 1;
}

// ---- waves ----

const char* WaveLibrary::WaveGetFilename(Wave* wave) {
  return Live(wave) ? wave->File()->GetFile()->GetFileName() : nullptr;
}

const WaveFormat* WaveLibrary::WaveGetFormat(Wave* wave) {
  if (!Live(wave)) return nullptr;
  Lock lock(Tree());
  return wave->File()->GetFormat(true);
}

int32_t WaveLibrary::WaveGetTrack(Wave* wave) { return Live(wave) ? wave->GetTrackIndex() : -1; }

int32_t WaveLibrary::WaveGetEnabled(Wave* wave) {
  return Live(wave) && wave->File()->GetEnabledState() == kEnabled;
}

int32_t WaveLibrary::WaveSetEnabled(Wave* wave, int32_t enabled) {
  if (!Live(wave)) return 0;
  wave->File()->SetEnabledState(enabled ? kEnabled : kDisabled);
  return 1;
}

void WaveLibrary::WaveGetStartTime(Wave* wave, WaveTime* t) {
  if (Live(wave) && t) *t = wave->GetStartTime();
}

void WaveLibrary::WaveSetStartTime(Wave* wave, const WaveTime* t) {
  if (!Live(wave) || !t) return;
  Lock lock(Tree());
  wave->SetStartTime(*t);
  WaveTime stop = *t;
  const WaveFormat* f = wave->File()->GetFormat(false);
  const uint32_t dataBytes = wave->File()->GetFile()->GetDataSize();
  // The stop time is the start plus the data's duration. Starting at 1000 ms with 176400 data
  // bytes at 176400 bytes per second gives 2000 ms. Without a format, or with a zero byte rate,
  // the stop equals the start, and fields other than field[0] are always copied from the start.
  if (f && f->avgBytesPerSec != 0) {
    // Floating point, both inputs unsigned; a result beyond 32 bits is held at the top.
    const double ms = double(t->field[0]) + double(dataBytes) / double(f->avgBytesPerSec) * 1000.0;
    stop.field[0] = ms >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(ms);
  }
  wave->SetStopTime(stop);
}

void WaveLibrary::WaveGetStopTime(Wave* wave, WaveTime* t) {
  if (Live(wave) && t) *t = wave->GetStopTime();
}

void WaveLibrary::WaveSetStopTime(Wave* wave, const WaveTime* t) {
  if (Live(wave) && t) wave->SetStopTime(*t);
}

}  // namespace ostrel
