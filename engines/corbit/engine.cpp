/*
 * A MIDI sequencer. ChangeState runs the program thread's commands under mu_, while a timing
 * thread loops on Service, which sends due song events, metronome clicks and click note-offs and
 * returns when it must next run. Song data comes through the dataRequest callback: a direct
 * stretch at each start, then deferred requests the timing thread makes ahead of need and
 * DataReady collects, all decoded into the tick-sorted queue_. A time map anchored at anchorNs_
 * and anchorTick_ turns ticks into clock time from the beat length and tempo percent. Incoming
 * MIDI is filtered, optionally echoed thru, and recorded at its tick, and the shared state is
 * updated for the program byte by byte.
 */
#include "corbit/engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corbit {
namespace {

// The shared state is read and written by the program's thread too; the engine touches it
// one byte at a time with relaxed atomics (several of its fields sit at odd offsets).
uint8_t* SharedBytes(SequencerSharedState* s) { return reinterpret_cast<uint8_t*>(s); }
// Wider values are built from single-byte atomic accesses, low byte first, so fields at odd
// offsets never need aligned access. Ld16 of bytes 0x34, 0x12 gives 0x1234.
uint8_t Ld8(const uint8_t* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
void St8(uint8_t* p, uint8_t v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }
uint16_t Ld16(const uint8_t* p) { return static_cast<uint16_t>(Ld8(p) | (Ld8(p + 1) << 8)); }
void St16(uint8_t* p, uint16_t v) {
  St8(p, static_cast<uint8_t>(v));
  St8(p + 1, static_cast<uint8_t>(v >> 8));
}
void St32(uint8_t* p, uint32_t v) {
  St16(p, static_cast<uint16_t>(v));
  St16(p + 2, static_cast<uint16_t>(v >> 16));
}

// SoundingIndex masks ports with kPorts - 1, which relies on this count being a power of two.
constexpr int kPorts = 16;
constexpr int kTicksPerBeat = 96;

// Packs port, channel and key into one of 16*16*128 = 32768 slots, so port 2, channel 3, key 60
// gives (2*16+3)*128+60 = 4540. Dividing by 2048 recovers the port, (index/128)&15 the channel,
// and index&127 the key.
int SoundingIndex(int port, uint8_t status, uint8_t key) {
  return ((port & (kPorts - 1)) * 16 + (status & 15)) * 128 + (key & 127);
}

// A note-on with velocity 0 counts as a note-off.
bool IsNoteOff(const uint8_t* m) {
  return (m[0] & 0xF0) == 0x80 || ((m[0] & 0xF0) == 0x90 && m[2] == 0);
}
bool IsNoteOn(const uint8_t* m) { return (m[0] & 0xF0) == 0x90 && m[2] != 0; }

// Floor rather than truncation, so a lead-in tick such as -0.5 becomes -1, not 0.
int32_t FloorTick(double t) { return static_cast<int32_t>(std::floor(t)); }

}  // namespace

// sounding_ holds one count per slot. The shared state is primed with tempo 120 and state 0, so
// the program reads sensible values before any command.
Engine::Engine(const EngineConfig& config)
    : cfg_(config), thruOn_(config.thruOn), useDriverTimeStamp_(config.useDriverTimeStamp),
      sounding_(kPorts * 16 * 128, 0) {
  if (cfg_.shared) {
    uint8_t* s = SharedBytes(cfg_.shared);
    St16(s + offsetof(SequencerSharedState, currentTempo), 120);
    St8(s + offsetof(SequencerSharedState, engineState), 0);
  }
}

Engine::~Engine() { StopThread(); }

// ---------------------------------------------------------------------------------------
// Time map.

double Engine::NsPerTick() const {
  // usPerBeat*1000 is nanoseconds per beat; dividing by 96 ticks and scaling by 100/tempoPercent
  // gives the tick length. 500000 us at 100% gives about 5,208,333 ns per tick, and 200% halves
  // it.
  return static_cast<double>(usPerBeat_) * 1000.0 * 100.0 /
         (static_cast<double>(kTicksPerBeat) * tempoPercent_);
}

int64_t Engine::TimeOfTick(double tick) const {
  return anchorNs_ + static_cast<int64_t>(std::llround((tick - anchorTick_) * NsPerTick()));
}

double Engine::TickAt(int64_t ns) const {
  // While paused, the tick stays at pausedTick_ whatever the clock says.
  if (paused_) return pausedTick_;
  return anchorTick_ + static_cast<double>(ns - anchorNs_) / NsPerTick();
}

// Re-anchoring at the current moment before a rate change keeps the tick continuous, so the new
// rate counts only from there.
void Engine::Reanchor(int64_t ns, double tick) {
  anchorNs_ = ns;
  anchorTick_ = tick;
}

// ---------------------------------------------------------------------------------------
// Commands.

int16_t Engine::ChangeState(const SequencerRequest& rq) {
  // DataReady takes mu_ itself and works partly outside it, so it runs before the lock here is
  // acquired.
  if (rq.command == kSqDataReady) return DataReady();
  std::unique_lock<std::mutex> lock(mu_);
  int16_t result = kSqOk;
  int64_t now = cfg_.clock->NowNs();
  switch (rq.command) {
    case kSqPlay:
      // Lead-in measures count in a playback too when the metronome clicks while playing.
      result = StartRunning(kPlaying, leadInMeasures_ > 0 && (options26_ & kOpt26MetronomeOn) &&
                                          (options26_ & kOpt26ClickWhilePlaying));
      break;
    case kSqRecord:
      // Recording needs open inputs, input switched on, a record callback, and the shared
      // inputDisabled byte not set to the disabled mark.
      if (!inputOpen_ || !inputOn_ || !cfg_.recordEvent ||
          (cfg_.shared && Ld8(SharedBytes(cfg_.shared) +
                              offsetof(SequencerSharedState, inputDisabled)) ==
                              kSqInputDisabledMark)) {
        result = kSqErrCannotRecord;
        break;
      }
      result = StartRunning(kRecording, leadInMeasures_ > 0);
      break;
    case kSqStepPlay:
      result = StepPlay();
      break;
    case kSqStepRecord:
      if (!inputOpen_ || !inputOn_ || !cfg_.recordEvent) {
        result = kSqErrCannotRecord;
        break;
      }
      if (mode_ != kIdle) StopRunning(false);
      mode_ = kStepRecording;
      // A file on the capture port's input is played from now, as keys struck step by step.
      if (cfg_.backend) cfg_.backend->RecordingStarted(cfg_.clock->NowNs());
      break;
    case kSqStop:
      StopRunning(true);
      break;
    case kSqPause:
      // Pause toggles. The first press stores the tick and silences. The second re-anchors now at
      // the stored tick, so the paused time is skipped, and moves the next click to the next whole
      // beat, so a pause at 200.3 puts it at 288.
      if (mode_ == kPlaying || mode_ == kRecording) {
        if (!paused_) {
          pausedTick_ = TickAt(now);
          paused_ = true;
          Silence();
        } else {
          paused_ = false;
          Reanchor(now, pausedTick_);
          nextClick_ = static_cast<int32_t>(std::ceil(pausedTick_ / kTicksPerBeat)) *
                       kTicksPerBeat;
        }
      } else {
        // In any other mode, pause only clears the flag.
        paused_ = false;
      }
      break;
    case kSqSendMessage: {
      uint8_t m[3] = {rq.message[0], rq.message[1], rq.message[2]};
      // Only channel messages are accepted; system status bytes are refused.
      if (m[0] < 0x80 || m[0] >= 0xF0) {
        result = kSqErrInvalidParameter;
        break;
      }
      uint8_t hi = m[0] & 0xF0;
      // Program change and channel pressure take two bytes, and a third byte of 0xFF also marks a
      // two-byte message.
      size_t n = (m[2] == 0xFF || hi == 0xC0 || hi == 0xD0) ? 2 : 3;
      uint8_t port = thruTrack_.port;
      // A valid track index picks that track's port, while 0xFFFF or an index beyond the tracks
      // uses the thru track's port.
      if (rq.trackForMessage != 0xFFFF && rq.trackForMessage < tracks_.size())
        port = tracks_[rq.trackForMessage].port;
      SendTo(DevicePort(port), m, n, now);
      break;
    }
    case kSqTempoScale:
      if (rq.tempoPercent < 1 || rq.tempoPercent > 1000) {
        result = kSqErrTempoRange;
        break;
      }
      // While running, the anchor moves to the current tick so the position does not jump. While
      // paused, TickAt returns the paused tick and resuming re-anchors anyway.
      if (mode_ == kPlaying || mode_ == kRecording) {
        double tick = TickAt(now);
        tempoPercent_ = rq.tempoPercent;
        if (!paused_) Reanchor(now, tick);
      } else {
        tempoPercent_ = rq.tempoPercent;
      }
      break;
    case kSqLocate:
      // The position is clamped to 0. A running playback or recording restarts there without
      // lead-in and keeps its mode, and a paused run stays paused at the new tick.
      position_ = std::max<int32_t>(0, rq.position);
      if (mode_ == kPlaying || mode_ == kRecording) {
        Mode m = mode_;
        bool wasPaused = paused_;
        StopRunning(false);
        // StopRunning overwrites position_ with the stop tick, so the requested position is set
        // again.
        position_ = std::max<int32_t>(0, rq.position);
        result = StartRunning(m, false);
        if (result == kSqOk && wasPaused) {
          paused_ = true;
          pausedTick_ = position_;
        }
      } else if (mode_ == kStepRecording) {
        // Step recording stays on; input lands at the new position.
      }
      break;
    case kSqStartUp:
      StopRunning(false);
      break;
    case kSqSettings:
      thruOn_ = rq.thruOn != 0;
      thruTrack_.port = rq.trackPort;
      thruTrack_.channel = rq.trackChannel;
      thruTrack_.program = rq.trackProgram;
      thruTrack_.octave = rq.trackOctave;
      thruTrack_.volume = rq.trackVolume;
      thruTrack_.velocityPercent = rq.trackVelocityPercent;
      break;
    case kSqOptions:
      options25_ = rq.options25;
      options26_ = rq.options26;
      leadInMeasures_ = rq.leadInMeasures;
      break;
    case kSqResetOutputs:
      ResetOutputs();
      break;
    case kSqTrackSetup: {
      // 0xFFFF is refused, and a higher index grows tracks_ to hold it.
      if (rq.setupTrack == 0xFFFF) {
        result = kSqErrInvalidParameter;
        break;
      }
      if (rq.setupTrack >= tracks_.size()) tracks_.resize(rq.setupTrack + 1u);
      // A track that falls silent (muted, or another track soloed) ends what it sounds now.
      std::vector<uint8_t> wasMuted(tracks_.size());
      for (size_t i = 0; i < tracks_.size(); ++i)
        wasMuted[i] = TrackMuted(static_cast<uint16_t>(i));
      TrackSetup& t = tracks_[rq.setupTrack];
      t.port = rq.trackPort;
      t.channel = rq.trackChannel;
      t.program = rq.trackProgram;
      t.octave = rq.trackOctave;
      t.volume = rq.trackVolume;
      t.velocityPercent = rq.trackVelocityPercent;
      // soloTracks_ counts tracks in the solo state. The old state is taken off and the new one
      // added, so setting the same track twice keeps the count exact.
      soloTracks_ -= t.playState == kPlayStateSolo;
      t.playState = rq.setupPlayState;
      soloTracks_ += t.playState == kPlayStateSolo;
      t.flags = rq.setupFlags;
      // Only tracks that have just fallen silent are ended; a track that becomes audible gets
      // nothing.
      for (size_t i = 0; i < tracks_.size(); ++i)
        if (!wasMuted[i] && TrackMuted(static_cast<uint16_t>(i)))
          EndTrackNotes(static_cast<uint16_t>(i), now);
      break;
    }
    case kSqTrackSetupBegin:
      // All tracks return to defaults and the solo count to zero.
      tracks_.assign(rq.setupTrackCount, TrackSetup());
      soloTracks_ = 0;
      break;
    case kSqShutDown:
    case kSqReleaseDevices:
    case kSqClearSongState:
      StopRunning(false);
      // Clearing the song also drops the meter map, the position and the tempo, which goes back to
      // 500000 us per beat.
      if (rq.command == kSqClearSongState) {
        tracks_.clear();
        soloTracks_ = 0;
        meters_.clear();
        position_ = 0;
        usPerBeat_ = 500000;
      }
      break;
    case kSqSysexBufferSize:
      // This command only ever turns system-exclusive input on.
      sysexInput_ = true;
      break;
    case kSqAftertouchFilterOn: filterAftertouch_ = true; break;
    case kSqAftertouchFilterOff: filterAftertouch_ = false; break;
    case kSqPitchBendFilterOn: filterPitchBend_ = true; break;
    case kSqPitchBendFilterOff: filterPitchBend_ = false; break;
    case kSqMidiInputOn: inputOn_ = true; break;
    case kSqMidiInputOff: inputOn_ = false; break;
    default:
      result = kSqErrInvalidParameter;
      break;
  }
  // Every command, even a failed one, publishes the state and wakes the timing thread so it
  // recomputes its next wake-up.
  PublishState();
  lock.unlock();
  wake_.notify_all();
  return result;
}

int16_t Engine::StartRunning(Mode mode, bool leadIn) {
  // Runs under mu_. With no backend or no output port, the error depends on the mode.
  if (!cfg_.backend || cfg_.backend->OutputCount() <= 0)
    return mode == kRecording ? kSqErrCannotRecord : kSqErrCannotPlay;
  if (mode_ != kIdle) StopRunning(false);
  int64_t now = cfg_.clock->NowNs();
  // A pending deferred request is marked stale, so its late reply is dropped.
  CancelRequest();
  queue_.clear();
  clickOffs_.clear();
  songEnd_ = false;
  loopWait_ = false;
  paused_ = false;
  retryAt_ = 0;
  const int32_t start = position_;

  // The first stretch comes at once, on the caller's thread. The feed skips a note that
  // starts exactly at a mid-measure request time, so ask from one tick earlier.
  std::vector<PlayEvent> events;
  int32_t result = -1;
  // Asking one tick early means a start at 384 requests from 383; a start at 0 requests from 0.
  int32_t asked = start > 0 ? start - 1 : 0;
  // A failed direct request aborts only playback. A recording goes on with an empty queue and asks
  // again later.
  if (!RequestDirect(kDataElevenMeasures, asked, &events, &result) && mode == kPlaying)
    return kSqErrCannotPlay;
  // What lies before the start only sets the tempo and the meter.
  size_t first = 0;
  // Skipped events still apply tempo and meter, so for a start at 384 a note at 383 is dropped but
  // a tempo change at 383 rules.
  while (first < events.size() && events[first].tick < start) {
    if (events[first].kind == PlayEvent::kTempo) usPerBeat_ = events[first].usPerBeat;
    if (events[first].kind == PlayEvent::kMeter)
      meters_[events[first].tick] = events[first].numerator;
    ++first;
  }
  // The tempo and meter at the start itself also rule the lead-in before it.
  for (size_t i = first; i < events.size() && events[i].tick == start; ++i) {
    if (events[i].kind == PlayEvent::kTempo) usPerBeat_ = events[i].usPerBeat;
    if (events[i].kind == PlayEvent::kMeter) meters_[events[i].tick] = events[i].numerator;
  }
  events.erase(events.begin(), events.begin() + static_cast<long>(first));
  nextRequestTick_ = start;
  Accept(std::move(events), result, asked);
  // With no answer, AskAhead waits kRetryNs before asking again.
  if (result == -1) retryAt_ = now + kRetryNs;

  // Bar grid for the clicks when the run starts inside a measure.
  int beatsLeft = (options26_ >> kOpt26BeatsLeftShift) & 15;
  // When the run starts inside a measure, a bar line is forced beatsLeft beats later, in the
  // current numerator. For a start at 300 with 2 beats left it lands at 492, unless that tick is
  // already a bar start.
  if (beatsLeft > 0) {
    int32_t bar = 0;
    int numerator = MeterAt(start, &bar);
    int32_t nextBar = start + beatsLeft * kTicksPerBeat;
    if (!IsBarStart(nextBar)) meters_[nextBar] = static_cast<uint8_t>(numerator);
  }

  int32_t from = start;
  if (leadIn) {
    int32_t bar = 0;
    int numerator = MeterAt(start, &bar);
    // The lead-in starts whole measures earlier, in the meter at the start. Two measures of 4/4
    // before tick 768 give 768 - 2*4*96 = 0, and an earlier start can go negative.
    from = start - leadInMeasures_ * numerator * kTicksPerBeat;
  }
  recordStart_ = start;
  lastTick_ = start;
  mode_ = mode;
  // Anchoring now at the lead-in's first tick means the start tick is reached only after the
  // lead-in has played.
  Reanchor(now, from);
  // The backend gets the clock time of the start tick itself, after the lead-in, so its input file
  // counts from there.
  if (mode == kRecording && cfg_.backend) cfg_.backend->RecordingStarted(TimeOfTick(start));
  // The first click falls on the first whole beat at or after the lead-in's start.
  nextClick_ = static_cast<int32_t>(std::ceil(static_cast<double>(from) / kTicksPerBeat)) *
               kTicksPerBeat;
  // Publishes the tempo found at or before the start.
  SetTempo(usPerBeat_);

  // Track programs and volumes first.
  for (const TrackSetup& t : tracks_) {
    // Only channels 1 to 16 get setup messages. A program of 128 or more, or a negative volume, is
    // left unsent.
    if (t.channel < 1 || t.channel > 16) continue;
    uint8_t ch = static_cast<uint8_t>(t.channel - 1);
    if (t.program < 128) {
      uint8_t m[2] = {static_cast<uint8_t>(0xC0 | ch), t.program};
      SendTo(DevicePort(t.port), m, 2, now);
    }
    if (t.volume >= 0) {
      uint8_t m[3] = {static_cast<uint8_t>(0xB0 | ch), 7, static_cast<uint8_t>(t.volume)};
      SendTo(DevicePort(t.port), m, 3, now);
    }
  }
  return kSqOk;
}

void Engine::StopRunning(bool postStop) {
  bool wasRunning = mode_ == kPlaying || mode_ == kRecording;
  if (wasRunning) {
    // The stop tick is the live or paused tick, or the last played tick while waiting to loop. It
    // is never earlier than recordStart_, so stopping during the lead-in leaves the position at
    // the start.
    int32_t at = paused_ ? FloorTick(pausedTick_) : FloorTick(TickAt(cfg_.clock->NowNs()));
    if (loopWait_) at = lastTick_;
    position_ = std::max(at, recordStart_);
  }
  // The backend hears the stop for both real-time and step recording.
  if ((mode_ == kRecording || mode_ == kStepRecording) && cfg_.backend)
    cfg_.backend->RecordingStopped();
  Silence();
  CancelRequest();
  queue_.clear();
  mode_ = kIdle;
  paused_ = false;
  loopWait_ = false;
  // The stop notice goes out only when a run was active and the caller asked for it; internal
  // restarts pass false.
  if (wasRunning && postStop) PostStopped(position_);
  if (cfg_.backend) cfg_.backend->Flush();
}

// trackNotes_ lists each track's sounding slots, duplicates included, so EndTrackNotes ends
// exactly what the track holds.
void Engine::TrackNoteOn(uint16_t track, int index) {
  if (track >= trackNotes_.size()) trackNotes_.resize(track + 1u);
  trackNotes_[track].push_back(index);
}

// Removes only the first matching entry, one per note-off.
void Engine::TrackNoteOff(uint16_t track, int index) {
  if (track >= trackNotes_.size()) return;
  std::vector<int>& notes = trackNotes_[track];
  for (size_t i = 0; i < notes.size(); ++i) {
    if (notes[i] == index) {
      notes.erase(notes.begin() + static_cast<long>(i));
      return;
    }
  }
}

// Note-offs now for every note a track sounds; the song's own note-offs for them are then
// dropped (the track is silent and nothing sounds at that key any more).
void Engine::EndTrackNotes(uint16_t track, int64_t now) {
  if (track >= trackNotes_.size()) return;
  for (int index : trackNotes_[track]) {
    // Skips a slot whose count has already reached zero, for example one ended by another track's
    // note-off on the same key.
    if (sounding_[static_cast<size_t>(index)] == 0) continue;
    --sounding_[static_cast<size_t>(index)];
    uint8_t m[3] = {static_cast<uint8_t>(0x80 | ((index / 128) & 15)),
                    static_cast<uint8_t>(index & 127), 0};
    // index / 2048 is the port, since each port spans 16 channels of 128 keys.
    SendTo(index / 2048, m, 3, now);
  }
  trackNotes_[track].clear();
}

void Engine::Silence() {
  int64_t now = cfg_.clock->NowNs();
  trackNotes_.clear();
  for (ClickOff& off : clickOffs_) SendTo(off.port, off.msg, 3, now);
  clickOffs_.clear();
  // Pending click ends go out first, then one note-off per sounding slot, whatever its count, and
  // every count returns to zero.
  for (size_t i = 0; i < sounding_.size(); ++i) {
    if (!sounding_[i]) continue;
    sounding_[i] = 0;
    int port = static_cast<int>(i / 2048);
    uint8_t m[3] = {static_cast<uint8_t>(0x80 | ((i / 128) & 15)),
                    static_cast<uint8_t>(i & 127), 0};
    SendTo(port, m, 3, now);
  }
}

// After silencing, every port and channel gets controller 123 (All Notes Off) and 121 (Reset All
// Controllers).
void Engine::ResetOutputs() {
  Silence();
  if (!cfg_.backend) return;
  int64_t now = cfg_.clock->NowNs();
  for (int port = 0; port < cfg_.backend->OutputCount(); ++port) {
    for (uint8_t ch = 0; ch < 16; ++ch) {
      uint8_t notesOff[3] = {static_cast<uint8_t>(0xB0 | ch), 123, 0};
      uint8_t resetControllers[3] = {static_cast<uint8_t>(0xB0 | ch), 121, 0};
      SendTo(port, notesOff, 3, now);
      SendTo(port, resetControllers, 3, now);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Data from the program.

void Engine::CancelRequest() {
  // The request stays marked deferred until its reply is collected, which keeps AskAhead from
  // asking again. The program is told through the shared status byte.
  if (deferred_) {
    deferredStale_ = true;
    if (cfg_.shared)
      St8(SharedBytes(cfg_.shared) + offsetof(SequencerSharedState, dataRequestStatus),
          kSqStatusCancelled);
  }
}

bool Engine::RequestDirect(uint16_t mode, int32_t tick, std::vector<PlayEvent>* out,
                           int32_t* result) {
  if (!cfg_.dataRequest) return false;
  if (deferred_) {
    // An unanswered deferred request would keep the feed from taking new ones: collect
    // (and drop) whatever it saved.
    deferredStale_ = true;
    CollectPrefetch();
  }
  // size, time, bytes and buffer are in/out: the callback fills in the buffer handle and the
  // number of bytes it used.
  uint16_t size = kRequestBytes;
  int32_t time = tick;
  uint16_t bytes = 0;
  SqHandle buffer = 0;
  *result = cfg_.dataRequest(&size, &time, &bytes, &buffer, mode);
  if (buffer) {
    uint32_t granted = 0;
    const uint8_t* data = cfg_.memory ? cfg_.memory->Lock(buffer, &granted) : nullptr;
    if (data) {
      // Decoding reads only the smaller of the reported and the granted size, and the buffer is
      // freed even when locking fails.
      DecodeFeedBuffer(data, std::min<uint32_t>(bytes, granted), tick, cfg_.memory, out);
      cfg_.memory->Unlock(buffer);
    }
    if (cfg_.memory) cfg_.memory->Free(buffer);
  }
  // Success means a result other than -1, or at least one event.
  return *result != -1 || !out->empty();
}

void Engine::Accept(std::vector<PlayEvent>&& events, int32_t result, int32_t asked) {
  for (PlayEvent& ev : events) {
    if (ev.kind == PlayEvent::kMeter) meters_[ev.tick] = ev.numerator;
    // In-order events are appended. A late one goes after every event of the same tick, so equal
    // ticks keep their arrival order.
    if (queue_.empty() || queue_.back().tick <= ev.tick) {
      queue_.push_back(std::move(ev));
    } else {
      auto at = std::upper_bound(queue_.begin(), queue_.end(), ev.tick,
                                 [](int32_t t, const PlayEvent& e) { return t < e.tick; });
      queue_.insert(at, std::move(ev));
    }
  }
  // -2 marks the song's end, and -1 leaves the next request tick unchanged. A result that does not
  // move past the asked tick is bumped, so asking 383 and getting 383 gives 384.
  if (result == -2) {
    songEnd_ = true;
  } else if (result >= 0) {
    // A reply that does not move on would have the same stretch asked for forever.
    nextRequestTick_ = result > asked ? result : asked + 1;
  }
}

void Engine::AskAhead(int64_t now) {
  if (deferred_ || songEnd_ || !cfg_.dataRequest || now < retryAt_) return;
  if (mode_ != kPlaying && mode_ != kRecording) return;
  // A new request goes out only once the queue's last event is within kLookaheadNs of now.
  if (!queue_.empty() && TimeOfTick(queue_.back().tick) - now > kLookaheadNs) return;
  uint16_t size = kRequestBytes;
  int32_t time = nextRequestTick_;
  uint16_t bytes = 0;
  SqHandle buffer = 0;
  // askedTick_ lets the collected reply be decoded relative to this request and lets DataReady
  // match the reply to it.
  askedTick_ = nextRequestTick_;
  int32_t r = cfg_.dataRequest(&size, &time, &bytes, &buffer, kDataDeferred);
  if (buffer && cfg_.memory) cfg_.memory->Free(buffer);  // a deferred reply carries none
  // -1 means retry later and -2 means the song's end. Anything else leaves a reply pending until
  // DataReady collects it.
  if (r == -1) {
    retryAt_ = now + kRetryNs;
  } else if (r == -2) {
    songEnd_ = true;
  } else {
    deferred_ = true;
    deferredStale_ = false;
  }
}

void Engine::CollectPrefetch() {
  // Under the lock (used when a direct request must clear an unanswered deferred one).
  std::vector<PlayEvent> events;
  // The reply is fetched and decoded even when unwanted, so the feed is free to take new requests.
  int32_t result = FetchCollected(askedTick_, &events);
  bool wanted = deferred_ && !deferredStale_ && (mode_ == kPlaying || mode_ == kRecording);
  deferred_ = false;
  deferredStale_ = false;
  if (wanted) AcceptCollected(std::move(events), result);
}

int32_t Engine::FetchCollected(int32_t asked, std::vector<PlayEvent>* events) {
  uint16_t size = kRequestBytes;
  int32_t time = asked;
  uint16_t bytes = 0;
  SqHandle buffer = 0;
  int32_t result = cfg_.dataRequest(&size, &time, &bytes, &buffer, kDataCollect);
  if (buffer) {
    uint32_t granted = 0;
    const uint8_t* data = cfg_.memory ? cfg_.memory->Lock(buffer, &granted) : nullptr;
    if (data) {
      // Decoded even when unwanted, so that the system-exclusive copies are freed.
      DecodeFeedBuffer(data, std::min<uint32_t>(bytes, granted), asked, cfg_.memory, events);
      cfg_.memory->Unlock(buffer);
    }
    if (cfg_.memory) cfg_.memory->Free(buffer);
  }
  return result;
}

void Engine::AcceptCollected(std::vector<PlayEvent>&& events, int32_t result) {
  // An empty -1 reply means nothing is ready yet, so the engine retries later without moving on.
  if (result == -1 && events.empty()) {
    retryAt_ = cfg_.clock->NowNs() + kRetryNs;
    return;
  }
  Accept(std::move(events), result, askedTick_);
}

int16_t Engine::DataReady() {
  // The collecting and decoding run outside the lock so that the timing thread is not held
  // up; while a deferred request is outstanding the timing thread asks for nothing more, and
  // every other command comes from this same thread.
  int32_t asked;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!cfg_.dataRequest) return kSqOk;
    asked = askedTick_;
  }
  std::vector<PlayEvent> events;
  int32_t result = FetchCollected(asked, &events);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // asked == askedTick_ rejects a reply to a request that was replaced while the lock was
    // released.
    bool wanted = deferred_ && !deferredStale_ && asked == askedTick_ &&
                  (mode_ == kPlaying || mode_ == kRecording);
    deferred_ = false;
    deferredStale_ = false;
    if (wanted) AcceptCollected(std::move(events), result);
  }
  wake_.notify_all();
  return kSqOk;
}

// ---------------------------------------------------------------------------------------
// Step play: one beat per command, sounded at once.

int16_t Engine::StepPlay() {
  if (!cfg_.backend || cfg_.backend->OutputCount() <= 0) return kSqErrCannotPlay;
  if (mode_ == kPlaying || mode_ == kRecording) StopRunning(false);
  int64_t now = cfg_.clock->NowNs();
  Silence();  // the previous step's notes end here
  const int32_t from = position_;
  const int32_t to = from + kTicksPerBeat;
  std::vector<PlayEvent> events;
  int32_t result = -1;
  // Asks from one tick early, as StartRunning does, and fails the step when nothing comes.
  if (!RequestDirect(kDataElevenMeasures, from > 0 ? from - 1 : 0, &events, &result))
    return kSqErrCannotPlay;
  // At the song's end with nothing left, the step posts a stop with -1 and leaves the position as
  // it is.
  if (result == -2 && events.empty()) {
    PostStopped(-1);
    return kSqOk;
  }
  for (PlayEvent& ev : events) {
    if (ev.kind == PlayEvent::kMeter) meters_[ev.tick] = ev.numerator;
    // Meters anywhere are noted, but only events in [from, from+96) sound. Note-offs are held
    // back, so notes last until the next step's Silence.
    if (ev.tick < from || ev.tick >= to) continue;
    if (ev.kind == PlayEvent::kMessage && IsNoteOff(ev.msg)) continue;  // held to next step
    Dispatch(ev, now);
  }
  position_ = to;
  // Each step advances one beat: 0, then 96, then 192.
  PostStopped(position_);
  return kSqOk;
}

// ---------------------------------------------------------------------------------------
// The timing work.

int64_t Engine::Service() {
  std::lock_guard<std::mutex> lock(mu_);
  int64_t now = cfg_.clock->NowNs();
  // Idle, paused or waiting to loop: nothing is sent and kNever is returned, so the thread sleeps
  // up to 50 ms or until woken.
  if ((mode_ != kPlaying && mode_ != kRecording) || paused_ || loopWait_) {
    PublishState();
    return kNever;
  }
  AskAhead(now);
  // Each pass handles the single earliest item until that item lies in the future. On equal ticks
  // a click end goes first, then a song event, then a click.
  for (;;) {
    // The earliest of: a click's end, the next data record, the next click.
    int32_t offTick = INT32_MAX;
    size_t offIndex = 0;
    for (size_t i = 0; i < clickOffs_.size(); ++i) {
      if (clickOffs_[i].tick < offTick) {
        offTick = clickOffs_[i].tick;
        offIndex = i;
      }
    }
    int32_t evTick = queue_.empty() ? INT32_MAX : queue_.front().tick;
    int32_t clickTick = nextClick_;
    bool dataLeft = !queue_.empty() || !songEnd_;
    // In playback with no clicks wanted and no data left, clicks are ignored so the song can end.
    // While recording, clicks keep counting.
    if (!ClicksWanted() && !dataLeft && mode_ == kPlaying) clickTick = INT32_MAX;
    int32_t tick = std::min({offTick, evTick, clickTick});
    if (tick == INT32_MAX) break;
    // Items go out with their tick's due time, not now, so the backend sees the intended moment
    // even when Service runs late.
    int64_t due = TimeOfTick(tick);
    if (due > now) break;
    if (offTick == tick) {
      ClickOff off = clickOffs_[offIndex];
      clickOffs_.erase(clickOffs_.begin() + static_cast<long>(offIndex));
      SendTo(off.port, off.msg, 3, due);
    } else if (evTick == tick) {
      PlayEvent ev = std::move(queue_.front());
      queue_.pop_front();
      lastTick_ = std::max(lastTick_, ev.tick);
      Dispatch(ev, due);
    } else {
      Click(tick, due);
      nextClick_ += kTicksPerBeat;
    }
  }

  // The song's end: everything played and the feed has nothing more.
  if (mode_ == kPlaying && songEnd_ && queue_.empty() && clickOffs_.empty() && !deferred_) {
    bool loops = false;
    // If any track has the endless-loop flag set, the engine silences, keeps the last tick as the
    // position and stays in loopWait_. Service then stays idle until a command arrives.
    for (const TrackSetup& t : tracks_) loops |= (t.flags & kSetupFlagEndlessLoop) != 0;
    Silence();
    if (loops) {
      loopWait_ = true;
      position_ = lastTick_;
      if (cfg_.notices)
        cfg_.notices->Post(kSqNoticeLoopRestart, static_cast<uintptr_t>(lastTick_), 0);
    } else {
      position_ = lastTick_;
      mode_ = kIdle;
      if (cfg_.backend) cfg_.backend->Flush();
      // -1 marks the song's own end, as StepPlay also sends.
      PostStopped(-1);
    }
    PublishState();
    return kNever;
  }
  PublishState();

  // The next wake-up is the earliest of: pending click ends, the next event, the next click (when
  // clicks may be wanted, data remains or a recording runs), and the time to ask for data. That
  // last one is kLookaheadNs before the queue's end, no earlier than retryAt_ and at least 1 ms
  // ahead.
  int64_t next = kNever;
  auto consider = [&](int32_t tick) {
    if (tick != INT32_MAX) next = std::min(next, TimeOfTick(tick));
  };
  for (const ClickOff& off : clickOffs_) consider(off.tick);
  if (!queue_.empty()) consider(queue_.front().tick);
  if (ClicksWanted() || !songEnd_ || mode_ == kRecording) consider(nextClick_);
  // Wake up to ask for more data in time.
  if (!deferred_ && !songEnd_) {
    int64_t askAt = queue_.empty() ? now : TimeOfTick(queue_.back().tick) - kLookaheadNs;
    askAt = std::max({askAt, retryAt_, now + 1000000});
    next = std::min(next, askAt);
  }
  // At the end with nothing pending, Service polls again in 1 ms. The end check needs !deferred_,
  // so this covers a reply still outstanding.
  if (songEnd_ && queue_.empty() && next == kNever) next = now + 1000000;
  return next;
}

bool Engine::ClickActive() const {
  // The metronome needs its option on and no loop wait, and playback and recording use separate
  // option bits.
  if (!(options26_ & kOpt26MetronomeOn) || loopWait_) return false;
  if (mode_ == kPlaying) return (options26_ & kOpt26ClickWhilePlaying) != 0;
  if (mode_ == kRecording) return (options25_ & kOpt25ClickWhileRecording) != 0;
  return false;
}

bool Engine::ClicksWanted() const {
  // Lead-in clicks count too, even with the metronome off.
  return ClickActive() || (mode_ != kIdle && leadInMeasures_ > 0 && nextClick_ < recordStart_);
}

int Engine::MeterAt(int32_t tick, int32_t* barStart) const {
  // The meter in force is the last entry at or before the tick, with bars aligned to that entry.
  // With 3/4 at 384, tick 700 gives a bar length of 288 and a bar start of 384+288 = 672.
  auto it = meters_.upper_bound(tick);
  if (it == meters_.begin()) {
    // Before the first known meter the bars run back from it in its numerator (4 when the
    // engine has seen none, from tick 0).
    int32_t origin = meters_.empty() ? 0 : meters_.begin()->first;
    int numerator = meters_.empty() ? 4 : meters_.begin()->second;
    int32_t len = numerator * kTicksPerBeat;
    // floor makes ticks before the origin land in earlier bars. With no meters, tick -100 gives k
    // = -1 and a bar start of -384.
    int32_t k = static_cast<int32_t>(std::floor(static_cast<double>(tick - origin) / len));
    *barStart = origin + k * len;
    return numerator;
  }
  --it;
  int32_t len = it->second * kTicksPerBeat;
  *barStart = it->first + ((tick - it->first) / len) * len;
  return it->second;
}

bool Engine::IsBarStart(int32_t tick) const {
  int32_t bar = 0;
  MeterAt(tick, &bar);
  return bar == tick;
}

void Engine::Click(int32_t tick, int64_t dueNs) {
  // Count-in clicks come before recordStart_. They sound with the metronome off, but only when
  // lead-in measures are set.
  bool countIn = (mode_ == kRecording || mode_ == kPlaying) && tick < recordStart_;
  if (!countIn && !ClickActive()) return;
  if (countIn && leadInMeasures_ == 0) return;
  bool accent = IsBarStart(tick);
  const uint8_t* s = cfg_.shared ? SharedBytes(cfg_.shared) : nullptr;
  // Without shared state the click uses MIDI notes, channel index 9, pitch 76, velocity 100 and
  // port 0.
  uint8_t source = s ? Ld8(s + offsetof(SequencerSharedState, soundSource)) : kSqSoundMidiNotes;
  if (source == kSqSoundSpeaker) {
    if (cfg_.backend) cfg_.backend->SpeakerClick(accent);
    return;
  }
  uint8_t channel = s ? Ld8(s + offsetof(SequencerSharedState, clickChannel)) & 15 : 9;
  uint8_t pitch = s ? Ld8(s + (accent ? offsetof(SequencerSharedState, accentPitch)
                                      : offsetof(SequencerSharedState, unaccentPitch)))
                    : 76;
  uint8_t velocity = s ? Ld8(s + (accent ? offsetof(SequencerSharedState, accentVelocity)
                                         : offsetof(SequencerSharedState, unaccentVelocity)))
                       : 100;
  uint8_t port = s ? Ld8(s + offsetof(SequencerSharedState, clickPort)) : 0;
  int dev = DevicePort(port);
  // A velocity of 0 becomes 1, so the click is not read as a note-off.
  uint8_t on[3] = {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(pitch & 127),
                   static_cast<uint8_t>(velocity ? velocity & 127 : 1)};
  SendTo(dev, on, 3, dueNs);
  // The note-off is queued kClickTicks later, and Service sends it when that tick is due.
  ClickOff off{tick + kClickTicks, dev, {static_cast<uint8_t>(0x80 | channel), on[1], 0}};
  clickOffs_.push_back(off);
}

bool Engine::TrackMuted(uint16_t track) const {
  // A muted state silences the track on its own. With any track soloed, every track that is not
  // solo is silent.
  bool solo = soloTracks_ > 0;
  uint8_t state = track < tracks_.size() ? tracks_[track].playState : kPlayStateNormal;
  if (state == kPlayStateMuted || state == kPlayStateMutedToo) return true;
  return solo && state != kPlayStateSolo;
}

int Engine::DevicePort(uint8_t songPort) const {
  // Ports of 128 or more fall back to 0. The shared map can redirect ports 0 to 15 unless the
  // entry is 0 or 0xFF, and a result beyond the backend's count becomes 0, so song port 3 mapped
  // to 5 with 4 outputs gives 0.
  int port = songPort >= 128 ? 0 : songPort;
  if (cfg_.shared && port < 16) {
    uint8_t mapped =
        Ld8(SharedBytes(cfg_.shared) + offsetof(SequencerSharedState, outputPortMap) + port);
    if (mapped != 0 && mapped != 0xFF) port = mapped;
  }
  int count = cfg_.backend ? cfg_.backend->OutputCount() : 0;
  return port < count ? port : 0;
}

void Engine::Dispatch(PlayEvent& ev, int64_t dueNs) {
  const TrackSetup* t = ev.track < tracks_.size() ? &tracks_[ev.track] : nullptr;
  switch (ev.kind) {
    case PlayEvent::kTempo:
      // The tempo changes at this tick: re-anchor there with the new beat length.
      Reanchor(TimeOfTick(ev.tick), ev.tick);
      SetTempo(ev.usPerBeat);
      return;
    case PlayEvent::kMeter:
      meters_[ev.tick] = ev.numerator;
      return;
    case PlayEvent::kSysex:
      // System-exclusive data goes to the event's track port, or to port 0 without a track.
      if (!ev.sysex.empty())
        SendTo(DevicePort(t ? t->port : kSqUnsetU8), ev.sysex.data(), ev.sysex.size(), dueNs);
      return;
    case PlayEvent::kOther:
      return;
    case PlayEvent::kMessage:
      break;
  }
  uint8_t m[3] = {ev.msg[0], ev.msg[1], ev.msg[2]};
  uint8_t hi = m[0] & 0xF0;
  int port = DevicePort(t ? t->port : kSqUnsetU8);
  // The track's channel replaces the message's. Octave shifts move note-off, note-on and key
  // pressure by 12 per octave, clamped to 0..127. Velocity percent scales note-ons clamped to
  // 1..127, so 100 at 150% gives 127 and 10 at 5% gives 1.
  if (t) {
    if (t->channel >= 1 && t->channel <= 16)
      m[0] = static_cast<uint8_t>(hi | (t->channel - 1));
    if (t->octave != kSqUnsetI8 && (hi == 0x80 || hi == 0x90 || hi == 0xA0))
      m[1] = static_cast<uint8_t>(std::clamp(m[1] + 12 * t->octave, 0, 127));
    if (t->velocityPercent != kSqUnsetPercent && IsNoteOn(m))
      m[2] = static_cast<uint8_t>(std::clamp(m[2] * t->velocityPercent / 100, 1, 127));
  }
  // Counts are kept per slot after remapping. A muted track's note-on is dropped, but a note-off
  // for a sounding slot always passes so nothing hangs. A note-off with a count of zero is dropped
  // only for a muted track.
  if (hi == 0x80 || hi == 0x90) {
    int index = SoundingIndex(port, m[0], m[1]);
    if (IsNoteOn(m)) {
      if (TrackMuted(ev.track)) return;
      if (sounding_[index] < 255) ++sounding_[index];
      TrackNoteOn(ev.track, index);
    } else {
      if (sounding_[index] > 0) {
        --sounding_[index];
        TrackNoteOff(ev.track, index);
      } else if (TrackMuted(ev.track)) {
        return;
      }
    }
  }
  SendTo(port, m, ev.count, dueNs);
  if (ev.hasReference) NotePlayed(ev.reference);
}

void Engine::SendTo(int port, const uint8_t* bytes, size_t count, int64_t dueNs) {
  if (!cfg_.backend || count == 0) return;
  cfg_.backend->Send(port, bytes, count, dueNs);
  // The output notice is posted once until its shared flag is reset.
  if (cfg_.shared)
    PostOnce(SharedBytes(cfg_.shared) + offsetof(SequencerSharedState, outputPosted),
             kSqNoticeOutputActivity);
}

void Engine::NotePlayed(uint32_t reference) {
  if (!cfg_.shared || !cfg_.played) return;
  uint8_t* s = SharedBytes(cfg_.shared);
  uint16_t read = Ld16(s + offsetof(SequencerSharedState, playedRead));
  uint16_t write = Ld16(s + offsetof(SequencerSharedState, playedWrite));
  // A ring buffer that keeps one slot free, so it is full when next equals read, and a write index
  // out of range restarts at 0. The entry is stored before the write index moves, so the reader
  // never sees an unfinished slot.
  if (write >= kPlayedNoteEntries) write = 0;
  uint16_t next = static_cast<uint16_t>((write + 1) % kPlayedNoteEntries);
  if (next == read) return;  // full: the views skip this note
  uint8_t* slot = reinterpret_cast<uint8_t*>(&cfg_.played->entries[write]);
  St32(slot, reference);
  St16(s + offsetof(SequencerSharedState, playedWrite), next);
  PostOnce(s + offsetof(SequencerSharedState, playedPosted), kSqNoticePlayedNotes);
}

void Engine::SetTempo(uint32_t usPerBeat) {
  // A beat length of 0 becomes 1. The bpm is rounded: 500000 gives 120 and 700000 gives
  // (60000000+350000)/700000 = 86, capped at 65535.
  usPerBeat_ = usPerBeat ? usPerBeat : 1;
  uint16_t bpm = static_cast<uint16_t>(std::min<uint32_t>(
      65535, (60000000u + usPerBeat_ / 2) / usPerBeat_));
  if (!cfg_.shared) return;
  uint8_t* s = SharedBytes(cfg_.shared);
  // The notice is skipped only when this bpm was already posted and the shared field still shows
  // it.
  if (bpm == postedTempo_ && Ld16(s + offsetof(SequencerSharedState, currentTempo)) == bpm)
    return;
  postedTempo_ = bpm;
  St16(s + offsetof(SequencerSharedState, currentTempo), bpm);
  PostOnce(s + offsetof(SequencerSharedState, tempoPosted), kSqNoticeTempo);
}

void Engine::PostOnce(uint8_t* flag, uint32_t notice, uintptr_t w, intptr_t l) {
  // A notice is posted only while its flag byte is 0. Since it is set to 1 here, repeated activity
  // posts once until the flag is cleared.
  if (Ld8(flag)) return;
  St8(flag, 1);
  if (cfg_.notices) cfg_.notices->Post(notice, w, l);
}

void Engine::PostStopped(int32_t position) {
  if (cfg_.shared) {
    uint8_t* s = SharedBytes(cfg_.shared);
    // A position of -1 is stored as 0xFFFFFFFF.
    St32(s + offsetof(SequencerSharedState, stopPosition), static_cast<uint32_t>(position));
    St16(s + offsetof(SequencerSharedState, stopNoticePending), 1);
  }
  if (cfg_.notices) cfg_.notices->Post(kSqNoticeStopped, 0, position);
}

void Engine::PublishState() {
  if (!cfg_.shared) return;
  uint8_t* s = SharedBytes(cfg_.shared);
  int32_t pos = position_;
  uint8_t state = 0;
  if (mode_ == kPlaying || mode_ == kRecording) {
    // While running, the published position comes live from the clock, so the lead-in shows
    // negative ticks with the lead-in flag set.
    pos = FloorTick(TickAt(cfg_.clock->NowNs()));
    state |= mode_ == kPlaying ? kSqStatePlaying : kSqStateRecording;
    if (paused_) state |= kSqStatePaused;
    if (pos < recordStart_) state |= kSqStateLeadIn;
  } else if (mode_ == kStepRecording) {
    state |= kSqStateStep | kSqStateRecording;
  }
  St32(s + offsetof(SequencerSharedState, songPosition), static_cast<uint32_t>(pos));
  St8(s + offsetof(SequencerSharedState, engineState), state);
}

// ---------------------------------------------------------------------------------------
// Input.

void Engine::SetInputOpen(bool open) {
  std::lock_guard<std::mutex> lock(mu_);
  inputOpen_ = open;
}

uint16_t Engine::SysexBufferBytes() {
  std::lock_guard<std::mutex> lock(mu_);
  if (cfg_.shared &&
      Ld16(SharedBytes(cfg_.shared) + offsetof(SequencerSharedState, largeSysex)) != 0)
    return 58116;
  return 8192;
}

void Engine::OnMidiInput(const uint8_t* bytes, size_t count, int64_t stampNs) {
  if (count == 0) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (!inputOpen_ || !inputOn_) return;
  uint8_t* s = cfg_.shared ? SharedBytes(cfg_.shared) : nullptr;
  if (s && Ld8(s + offsetof(SequencerSharedState, inputDisabled)) == kSqInputDisabledMark)
    return;
  uint8_t status = bytes[0];
  // Real-time bytes (0xF8 and above) and data bytes without a status are ignored before any notice
  // is posted.
  if (status >= 0xF8 || status < 0x80) return;  // real-time and stray data bytes
  if (s) PostOnce(s + offsetof(SequencerSharedState, inputPosted), kSqNoticeInputActivity);
  uint8_t hi = status & 0xF0;
  if (status == 0xF0) {
    if (!sysexInput_) return;
  } else if (status > 0xF0) {
    return;  // system common messages are neither recorded nor passed on
  } else {
    // Short messages are dropped, and longer ones are cut to their own length.
    size_t need = (hi == 0xC0 || hi == 0xD0) ? 2 : 3;
    if (count < need) return;
    if (filterAftertouch_ && (hi == 0xA0 || hi == 0xD0)) return;
    if (filterPitchBend_ && hi == 0xE0) return;
    count = need;
    // The notice carries the channel in the low byte and the program number in the next.
    if (hi == 0xC0 && cfg_.notices)
      cfg_.notices->Post(kSqNoticeProgramChange,
                         static_cast<uintptr_t>((status & 15) | (bytes[1] << 8)), 0);
    if (thruOn_) Thru(bytes, count);
  }
  // The device stamp is used when driver stamps are requested or the backend's are exact;
  // otherwise the arrival time is used.
  const bool exact = useDriverTimeStamp_ || (cfg_.backend && cfg_.backend->StampsAreExact());
  Record(bytes, count, exact ? stampNs : cfg_.clock->NowNs());
}

void Engine::Thru(const uint8_t* bytes, size_t count) {
  uint8_t m[3] = {bytes[0], count > 1 ? bytes[1] : uint8_t(0), count > 2 ? bytes[2] : uint8_t(0)};
  uint8_t hi = m[0] & 0xF0;
  const TrackSetup& t = thruTrack_;
  if (t.channel >= 1 && t.channel <= 16) m[0] = static_cast<uint8_t>(hi | (t.channel - 1));
  if (t.octave != kSqUnsetI8 && (hi == 0x80 || hi == 0x90 || hi == 0xA0))
    m[1] = static_cast<uint8_t>(std::clamp(m[1] + 12 * t.octave, 0, 127));
  if (t.velocityPercent != kSqUnsetPercent && IsNoteOn(m))
    m[2] = static_cast<uint8_t>(std::clamp(m[2] * t.velocityPercent / 100, 1, 127));
  SendTo(DevicePort(t.port), m, count, cfg_.clock->NowNs());
}

void Engine::Record(const uint8_t* bytes, size_t count, int64_t stampNs) {
  if (!cfg_.recordEvent) return;
  int32_t tick;
  if (mode_ == kStepRecording) {
    tick = position_;
  } else if (mode_ == kRecording) {
    tick = FloorTick(TickAt(stampNs));
    if (tick < recordStart_) return;  // counting in
  } else {
    return;
  }
  if (tick < 0 || tick >= kRecordTickLimit) return;
  uint8_t rec[8];
  // The tick is split into three 7-bit groups, high first, so tick 20000 gives 1, 28 and 32.
  rec[1] = static_cast<uint8_t>((tick >> 14) & 127);
  rec[2] = static_cast<uint8_t>((tick >> 7) & 127);
  rec[3] = static_cast<uint8_t>(tick & 127);
  if (bytes[0] == 0xF0) {
    if (!cfg_.recordSysexEvent) return;
    uint16_t block = 0;
    // The callback stores the data and returns a block id, which the record carries low byte
    // first. A refusal or block 0 records nothing.
    if (cfg_.recordSysexEvent(bytes, static_cast<uint32_t>(count), &block) != 0 || block == 0)
      return;  // refused: the program reports it
    rec[0] = 0xF0;
    rec[4] = static_cast<uint8_t>(block);
    rec[5] = static_cast<uint8_t>(block >> 8);
    rec[6] = 0;
    rec[7] = 0;
    cfg_.recordEvent(8, rec);
    return;
  }
  rec[0] = bytes[0];
  // Data bytes are masked to 7 bits, and the record length comes from the status byte.
  rec[4] = bytes[1] & 127;
  rec[5] = count > 2 ? bytes[2] & 127 : 0;
  cfg_.recordEvent(static_cast<uint16_t>(RecordLength(bytes[0])), rec);
}

// ---------------------------------------------------------------------------------------
// Real time.

void Engine::StartThread() {
  std::lock_guard<std::mutex> lock(mu_);
  if (thread_.joinable()) return;
  quit_ = false;
  thread_ = std::thread([this] { ThreadMain(); });
}

void Engine::StopThread() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
  }
  wake_.notify_all();
  // The join happens outside the lock, so the thread can finish its Service call and see quit_.
  if (thread_.joinable()) thread_.join();
}

void Engine::ThreadMain() {
  if (cfg_.threadSetup) cfg_.threadSetup();
  for (;;) {
    int64_t next = Service();
    std::unique_lock<std::mutex> lock(mu_);
    if (quit_) return;
    int64_t now = cfg_.clock->NowNs();
    if (next <= now) continue;
    if (next - now <= cfg_.spinNs) {
      // The last stretch is waited out awake: a sleep can overshoot by more than this.
      lock.unlock();
      while (cfg_.clock->NowNs() < next) std::this_thread::yield();
      continue;
    }
    // Commands wake the thread early; otherwise it sleeps until just before the next piece
    // is due (at most 50 ms, so that the shared position stays fresh).
    int64_t wait = std::min<int64_t>(next - now - cfg_.spinNs, 50000000);
    wake_.wait_for(lock, std::chrono::nanoseconds(wait));
    if (quit_) return;
  }
}

int32_t Engine::Position() {
  std::lock_guard<std::mutex> lock(mu_);
  // While running, the position is the live tick; otherwise it is the stored position_.
  if (mode_ == kPlaying || mode_ == kRecording) return FloorTick(TickAt(cfg_.clock->NowNs()));
  return position_;
}

bool Engine::Running() {
  std::lock_guard<std::mutex> lock(mu_);
  return mode_ == kPlaying || mode_ == kRecording;
}

}  // namespace corbit
