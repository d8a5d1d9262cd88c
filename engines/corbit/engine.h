// The corbit scheduler: plays the program's data at the times its tempo map gives, records
// input, clicks the metronome. Portable; the devices, the clock and the notices are injected.
//
//   Engine(config)         an engine over open devices (config.backend may be null: no device)
//   ChangeState(request)   every SqCommand except the device ones (0x8000, 0x8008), which the
//                          owner (EngineApi) carries out around it; returns 0 or an SqError
//   Service()              does every piece of work due at the clock's now; returns when the
//                          next piece is due (kNever: nothing scheduled). Tests call it in
//                          virtual time; StartThread runs it on a timing thread in real time
//   OnMidiInput            input from the backend (any thread)
//
// Threads: every public function locks the engine's mutex; the program's callbacks are called
// with it held (DM_MidiDataRequest mode 0 from Service, modes 1 and 5 from ChangeState,
// the record callbacks from OnMidiInput), so they must not call back into the engine.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "corbit/backend.h"
#include "corbit/feed_buffer.h"
#include "corbit/sequencer_interface.h"

namespace corbit {

struct EngineConfig {
  DmMidiDataRequestFn dataRequest = nullptr;
  DmMidiRecordEventFn recordEvent = nullptr;
  DmMidiRecordSysexEventFn recordSysexEvent = nullptr;
  SequencerSharedState* shared = nullptr;
  PlayedNoteRing* played = nullptr;
  Backend* backend = nullptr;   // output ports already open; null: no MIDI interface
  Clock* clock = nullptr;
  NoticeSink* notices = nullptr;
  HandleMemory* memory = nullptr;
  bool thruOn = false;
  bool useDriverTimeStamp = false;
  // Called first on the timing thread (the system face raises its priority there).
  void (*threadSetup)() = nullptr;
  // The last stretch before a send that the timing thread waits out awake rather than
  // asleep: a sleep may overshoot by about this much (more on coarse system timers).
  int64_t spinNs = 300000;
};

// A track's settings as the program sent them (0x1000).
struct TrackSetup {
  uint8_t port = kSqUnsetU8;
  uint8_t channel = kSqUnsetU8;
  uint8_t program = kSqUnsetU8;
  int8_t octave = kSqUnsetI8;
  int8_t volume = kSqUnsetI8;
  uint8_t velocityPercent = kSqUnsetPercent;
  uint8_t playState = kPlayStateNormal;
  uint8_t flags = 0;
};

class Engine : public InputSink {
 public:
  static constexpr int64_t kNever = INT64_MAX;
  static constexpr uint16_t kRequestBytes = 16000;         // size asked of the feed
  static constexpr int64_t kLookaheadNs = 1500000000;      // ask again below 1.5 s of data
  static constexpr int64_t kRetryNs = 100000000;           // after a failed request
  static constexpr int32_t kClickTicks = 24;               // a click lasts a sixteenth

  explicit Engine(const EngineConfig& config);
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  int16_t ChangeState(const SequencerRequest& request);
  int64_t Service();
  void OnMidiInput(const uint8_t* bytes, size_t count, int64_t stampNs) override;

  // Whether input ports are open (set by the owner around opening and closing them).
  void SetInputOpen(bool open);
  // Sysex input buffer size the owner should use (0x8002 and shared +41).
  uint16_t SysexBufferBytes();

  void StartThread();
  void StopThread();

  // Introspection for tests.
  int32_t Position();
  bool Running();

 private:
  enum Mode { kIdle, kPlaying, kRecording, kStepRecording };
  struct ClickOff {
    int32_t tick;
    int port;
    uint8_t msg[3];
  };

  // Time map (all under mu_).
  double NsPerTick() const;
  int64_t TimeOfTick(double tick) const;
  double TickAt(int64_t ns) const;
  void Reanchor(int64_t ns, double tick);

  int16_t StartRunning(Mode mode, bool leadIn);
  void StopRunning(bool postStop);
  void Silence();
  void CancelRequest();
  bool RequestDirect(uint16_t mode, int32_t tick, std::vector<PlayEvent>* out, int32_t* result);
  void Accept(std::vector<PlayEvent>&& events, int32_t result, int32_t asked);
  void AskAhead(int64_t now);
  void CollectPrefetch();
  int16_t DataReady();
  int32_t FetchCollected(int32_t asked, std::vector<PlayEvent>* events);
  void AcceptCollected(std::vector<PlayEvent>&& events, int32_t result);
  int16_t StepPlay();
  void ResetOutputs();

  void Dispatch(PlayEvent& ev, int64_t dueNs);
  void Click(int32_t tick, int64_t dueNs);
  bool ClickActive() const;
  bool ClicksWanted() const;
  bool IsBarStart(int32_t tick) const;
  int MeterAt(int32_t tick, int32_t* barStart) const;
  void SendTo(int port, const uint8_t* bytes, size_t count, int64_t dueNs);
  int DevicePort(uint8_t songPort) const;
  bool TrackMuted(uint16_t track) const;
  void TrackNoteOn(uint16_t track, int index);
  void TrackNoteOff(uint16_t track, int index);
  void EndTrackNotes(uint16_t track, int64_t now);
  void NotePlayed(uint32_t reference);
  void SetTempo(uint32_t usPerBeat);
  void PostOnce(uint8_t* flag, uint32_t notice, uintptr_t w = 0, intptr_t l = 0);
  void PostStopped(int32_t position);
  void PublishState();
  void Record(const uint8_t* bytes, size_t count, int64_t stampNs);
  void Thru(const uint8_t* bytes, size_t count);
  void ThreadMain();

  EngineConfig cfg_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::thread thread_;
  bool quit_ = false;

  Mode mode_ = kIdle;
  bool paused_ = false;
  bool loopWait_ = false;
  int32_t position_ = 0;        // idle position, and where the last run started
  int32_t recordStart_ = 0;     // first recorded tick (after the lead-in)
  double pausedTick_ = 0;
  // Time map: tick anchorTick_ sounds at anchorNs_, then usPerBeat_ scaled by tempoPercent_.
  double anchorTick_ = 0;
  int64_t anchorNs_ = 0;
  uint32_t usPerBeat_ = 500000;
  uint16_t tempoPercent_ = 100;
  uint16_t postedTempo_ = 0;

  std::deque<PlayEvent> queue_;
  std::vector<ClickOff> clickOffs_;
  int32_t nextClick_ = 0;
  int32_t lastTick_ = 0;
  bool songEnd_ = false;
  bool deferred_ = false;        // a mode-0 request is outstanding
  bool deferredStale_ = false;   // ... and its data is no longer wanted
  int32_t askedTick_ = 0;
  int32_t nextRequestTick_ = 0;
  int64_t retryAt_ = 0;

  std::vector<TrackSetup> tracks_;
  int soloTracks_ = 0;                 // tracks in play state solo
  TrackSetup thruTrack_;
  bool thruOn_ = false;
  bool useDriverTimeStamp_ = false;
  uint8_t options25_ = 0, options26_ = 0, leadInMeasures_ = 0;
  std::map<int32_t, uint8_t> meters_;  // bar start -> numerator
  bool inputOpen_ = false;
  bool inputOn_ = true;
  bool sysexInput_ = false;
  bool filterAftertouch_ = false;
  bool filterPitchBend_ = false;
  std::vector<uint8_t> sounding_;      // per port x channel x key: note-ons not yet ended
  std::vector<std::vector<int>> trackNotes_;  // per track: sounding_ indexes it holds on
};

}  // namespace corbit
