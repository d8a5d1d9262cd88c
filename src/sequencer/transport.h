// The transport: play, record, pause, stop, rewind and fast-forward holds, step play and
// step record, the engine's notices, the tempo scale, releasing and re-acquiring the MIDI
// devices, the quick MIDI reset, and the metronome and lead-in options handed to the engine.
//
//   TransportCommand(code, rightClick)  codes of the Tape Deck buttons and the F-keys
//   TransportCharacter(ch)              Esc, "+", "-" and space typed in any window
//   TransportNotice(notice, w, l)       notices 0x401 ... 0x411 of the engine
//   StopAll                             ends a hold and stops whatever runs
//   SetTempoPercent, SetMidiDevicesActive, ResetMidiOutputs
//   ToggleMetronome, ToggleLeadIn       commands 129 and 119 (option bytes, command 0x700)
//   SyncTransportFromSettings           option bytes and the shared metronome fields
//   TransportHooks                      what the window system (or a test) supplies
//
// Portable: every effect outside the transport's own state goes through the hooks; an unset
// hook does nothing. All of it runs on the program's main thread.
#pragma once

#include <cstdint>
#include <functional>

#include "corbit/sequencer_interface.h"
#include "sequencer/song_bars.h"

namespace nv {

enum TransportCode : int {
  kCodeStop = 0,
  kCodePause = 1,
  kCodeRewind = 2,
  kCodePlay = 3,
  kCodeFastForward = 4,
  kCodeRecord = 5,
  kCodeStep = 6,
  kCodeStepPlay = 8,
  kCodeStepRecord = 9,
};

// Tape Deck buttons, left to right (their index is also their transport code).
enum DeckButton : int {
  kButtonStop = 0,
  kButtonPause,
  kButtonRewind,
  kButtonPlay,
  kButtonFastForward,
  kButtonRecord,
  kButtonStep,
  kButtonCount
};
enum ButtonState : uint8_t { kUp = 0, kDown = 1, kStepUp = 2, kStepDown = 3 };

// Error codes of the transport's own checks (strings 65536 + code).
constexpr int kErrNoDriver = -121;       // "Cannot play or record without a MIDI Driver."
constexpr int kErrDeviceInUse = -127;    // "The specified MIDI device is already in use..."
constexpr int kErrInputDisabled = -128;  // "MIDI input is currently disabled..."
constexpr int kTempoPercentMin = 1, kTempoPercentMax = 1000;
constexpr int kHoldTimerId = 275;
constexpr int kHoldFirstMs = 400, kHoldRepeatMs = 20;

struct TransportState {
  bool playing = false;
  bool recording = false;
  bool stepMode = false;
  bool stepRecording = false;
  bool paused = false;
  bool rewinding = false;
  bool fastForwarding = false;
  int32_t position = 0;       // ticks; what the counter shows
  int32_t startPosition = 0;  // where the last play or record began
  uint16_t tempoPercent = 100;
  uint16_t savedTempoPercent = 100;
  uint16_t displayTempo = 120;  // beats per minute of the song now
  bool loopExtend = false;
  bool devicesReleased = false;
  bool following = false;
  bool waitingForWaves = false;  // the song ended; playing on until its waves end
  uint32_t followCounters[3] = {0, 0, 0};  // notes handed to score, list, mixer
  uint8_t buttons[kButtonCount] = {};
  // Option bytes 25, 26, 27 of the request block (metronome, locate, lead-in).
  uint8_t options25 = 0;
  uint8_t options26 = 0;
  uint8_t leadInMeasures = 0;
};

TransportState& Transport();
void ResetTransport();

struct TransportHooks {
  // The engine: SQ_ChangeState, and SQ_Initialize with the start-up arguments.
  std::function<int(const SequencerRequest&)> changeState;
  std::function<int()> reacquire;
  // Whether an engine runs at all (start-up may have ended before it); unset: it does.
  std::function<bool()> engineAvailable;
  std::function<void(int code)> showError;
  // The song's bars (tests give their own).
  std::function<SongBars()> bars;
  // Hold loop: waits for the next repeat (first: 400 ms, then 20 ms); false when the hold
  // must end (button released, key pressed, record data arrived).
  std::function<bool(bool first)> holdTick;
  std::function<void()> endHoldTimer;
  // The Tape Deck changed (buttons, counter, tempo).
  std::function<void()> redraw;
  // Views: move to a position; bring up to date; can show a position (fast forward).
  std::function<void(int32_t)> locateViews;
  std::function<void()> syncViews;
  std::function<bool(int32_t)> viewsCanShow;
  // Played-note targets (the views fill these): measure block id and note ordinal, the
  // ordinal negative for a note-off.
  std::function<void(uint16_t, int)> followScore, followList, mixerMeter;
  std::function<void()> startFollowing, stopFollowing;
  std::function<void()> clearMeters;
  // Queue questions of the window system.
  std::function<bool()> paintOrTimerWaits;
  std::function<bool()> userInputWaits;
  std::function<bool()> dataRequestRunning;
  std::function<void()> discardStopNotices;
  // Song list (it goes on to its next song at the end of one).
  std::function<bool()> songListPlaying;
  std::function<void()> nextSong;
  // The user's Stop ends a playing song list.
  std::function<void()> stopSongList;
  // Recording and wave tracks (their own parts of the program).
  std::function<int()> prepareRecorder;
  std::function<int()> mergeRecording;
  std::function<void(bool)> stepEntryRouting;
  std::function<bool()> waveTrackArmed;
  std::function<int()> prepareWaveRecording;
  std::function<void()> stopWave;
  // The wave library with the transport: armed at the start position before the engine
  // starts, sounding once it has started (false: the engine refused), paused with it, and
  // started again from the engine's position when the tempo percent changes while playing.
  std::function<void(int32_t position, bool record)> prepareWave;
  std::function<void(bool engineStarted)> startWave;
  std::function<void(bool paused)> pauseWave;
  std::function<void(int32_t position)> relocateWave;
  // Whether waves still sound: at the song's end playback then goes on until they end
  // (WavesFinished).
  std::function<bool()> wavesSounding;
  std::function<void()> refreshPortMap;
  std::function<void(bool)> busyCursor;
  std::function<void(bool input)> lamp;
};
TransportHooks& TheTransportHooks();
void SetTransportHooks(const TransportHooks& hooks);

// The engine's shared blocks the notices read (null: none).
void SetTransportBuffers(SequencerSharedState* shared, PlayedNoteRing* played);

int TransportCommand(int code, bool rightClick = false);
// 0 when the character was the transport's.
int TransportCharacter(int ch);
void TransportNotice(uint32_t notice, uintptr_t wParam, intptr_t lParam);
// The wave library's playback has ended (its play-done message): a song that reached its end
// while waves still sounded stops now.
void WavesFinished();
void StopAll(bool ask);

// Either argument 0 leaves that value. Sends 0x80; 0 or the engine's error.
int SetTempoPercent(uint16_t displayTempo, uint16_t percent);
int SetMidiDevicesActive(bool active);
int ResetMidiOutputs();

// Counter of the current position (measure and beat from 0).
CounterValue TransportCounter();
// Moves the idle position (views, song load); ignored while running.
void SetTransportPosition(int32_t position);
// The engine's position while running (shared state), clamped to the song.
void FollowEnginePosition();

void ToggleMetronome();
void ToggleLeadIn();
int SendTransportOptions();
void SyncTransportFromSettings();

}  // namespace nv
