/*
 * Runs the transport. Buttons and keys map to operations that change one TransportState, send
 * engine requests through the changeState hook, and read the engine's shared state and played-note
 * ring byte by byte. Every outside effect (redraws, errors, waves, views, timers, the recorder)
 * goes through optional TransportHooks: a missing hook is skipped, and a missing changeState makes
 * every request return 0. Until SetTransportBuffers is called, shared reads give 0 and writes are
 * dropped. Engine notices arrive through TransportNotice and feed back into the same state, for
 * example song end into StopAll.
 */
#include "sequencer/transport.h"

#include <algorithm>
#include <cstring>

#include "sequencer/data_request.h"
#include "sequencer/loop_prep.h"
#include "sequencer/record_ring.h"
#include "sequencer/recorder.h"
#include "sequencer/track_setup.h"
#include "shell/settings.h"
#include "song/song_records.h"

namespace nv {
namespace {

TransportState g_state;
TransportHooks g_hooks;
SequencerSharedState* g_shared = nullptr;
PlayedNoteRing* g_played = nullptr;

// The 4-bit beats-left field inside options26.
constexpr uint8_t kBeatsLeftMask = 15 << kOpt26BeatsLeftShift;

// --- small helpers over the hooks -------------------------------------------------------

SongBars Bars() {
  // Without a bars hook, the song store is read afresh on each call.
  return g_hooks.bars ? g_hooks.bars() : SongBars::Read();
}

int Send(const SequencerRequest& r) {
  return g_hooks.changeState ? g_hooks.changeState(r) : 0;
}

// Each command carries the current tempo percent and counter position.
int SendCommand(uint16_t command) {
  SequencerRequest r = {};
  r.command = command;
  r.tempoPercent = g_state.tempoPercent;
  r.position = g_state.position;
  return Send(r);
}

void ShowError(int code) {
  if (code != 0 && g_hooks.showError) g_hooks.showError(code);
}

void Redraw() {
  if (g_hooks.redraw) g_hooks.redraw();
}

void SetButton(int button, uint8_t state) {
  g_state.buttons[button] = state;
}

// Play and Record look like step buttons while the Step button is down.
void ShowStepAppearance(bool on) {
  SetButton(kButtonPlay, on ? kStepUp : kUp);
  SetButton(kButtonRecord, on ? kStepUp : kUp);
}

// Bytes of the shared state (the engine writes odd-aligned fields byte-wise).
uint8_t* Shared(size_t offset) {
  // Null when no shared buffer is set; every accessor below then reads 0 or writes nothing.
  return g_shared ? reinterpret_cast<uint8_t*>(g_shared) + offset : nullptr;
}
void ClearShared8(size_t offset) {
  if (uint8_t* p = Shared(offset)) *p = 0;
}
uint16_t Shared16(size_t offset) {
  uint8_t* p = Shared(offset);
  // Little-endian, assembled byte by byte.
  return p ? static_cast<uint16_t>(p[0] | p[1] << 8) : 0;
}
void SetShared16(size_t offset, uint16_t v) {
  if (uint8_t* p = Shared(offset)) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
}
int32_t Shared32(size_t offset) {
  uint8_t* p = Shared(offset);
  if (!p) return 0;
  // The top byte is widened to uint32_t before the shift so it does not shift into the sign bit of
  // an int.
  uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(v);
}

// The recorder's preparation as far as the transport goes: an empty ring of working size.
void ResetRecordIndices() {
  // Used by Record and StepRecord only when no prepareRecorder hook is installed.
  SetShared16(offsetof(SequencerSharedState, recordRead), 0);
  SetShared16(offsetof(SequencerSharedState, recordWrite), 0);
  SetShared16(offsetof(SequencerSharedState, recordSize), kRecordRingWorkingSize);
  ClearShared8(offsetof(SequencerSharedState, recordPosted));
}

bool InputDisabled() {
  const uint8_t* p = Shared(offsetof(SequencerSharedState, inputDisabled));
  return (p && *p == kSqInputDisabledMark) || TheSettings().inputDisabled;
}

// A position the counter can show: not before the song, not past its last beat.
int32_t ClampToSong(int32_t position, const SongBars& bars) {
  if (position < 0) return 0;
  if (bars.Count() == 0) return position;
  const int last = bars.Count() - 1;
  // Start of the last bar's last beat: a last bar at S with 3 beats clamps every later position to
  // S + 2 beats. With no bars there is no upper clamp.
  const int32_t lastBeat = bars.BarStart(last) + (bars.BeatsIn(last) - 1) * kTicksPerBeat;
  return std::min(position, lastBeat);
}

// --- holds ---------------------------------------------------------------------------------

// Ends a Rewind or FF hold. True when one was running.
bool EndHold() {
  // Rewind is checked first, and only one hold is ended per call.
  if (g_state.rewinding) {
    g_state.rewinding = false;
    if (g_hooks.endHoldTimer) g_hooks.endHoldTimer();
    return true;
  }
  if (g_state.fastForwarding) {
    g_state.fastForwarding = false;
    // The tempo saved when the fast-forward hold began is restored only while playing;
    // fast-forward while stopped leaves the tempo alone.
    if (g_state.playing) SetTempoPercent(0, g_state.savedTempoPercent);
    if (g_hooks.endHoldTimer) g_hooks.endHoldTimer();
    return true;
  }
  return false;
}

bool HoldTick(bool first) {
  // With no holdTick hook, every hold loop runs a single step.
  return g_hooks.holdTick && g_hooks.holdTick(first);
}

// --- the operations ------------------------------------------------------------------------

int ReadyCheck() {
  // Refused when the interface is not multimedia, or when the engine is unavailable and the
  // devices were not merely released by this code.
  if (TheSettings().interfaceType != kInterfaceMultimedia ||
      (g_hooks.engineAvailable && !g_hooks.engineAvailable() && !g_state.devicesReleased)) {
    ShowError(kErrNoDriver);
    return kErrNoDriver;
  }
  if (g_state.devicesReleased) {
    SetMidiDevicesActive(true);
    // SetMidiDevicesActive clears devicesReleased only when reacquiring succeeds, so the flag is
    // checked again.
    if (g_state.devicesReleased) {
      ShowError(kErrDeviceInUse);
      return kErrDeviceInUse;
    }
  }
  return 0;
}

void Stop(bool fromButton);

// Play step 2 (and Record's): the engine's position from the counter, with the beats left
// in a measure started in the middle.
void LocateFromCounter() {
  // Snaps the position to the start of its beat. For example, S + 2 beats + 5 in a 4-beat bar at S
  // becomes S + 2 beats, and 2 is stored as beats left. On beat 0 the field stays cleared.
  const SongBars bars = Bars();
  const CounterValue c = bars.Counter(ClampToSong(g_state.position, bars));
  g_state.position = bars.BarStart(c.measure) + c.beat * kTicksPerBeat;
  g_state.options26 &= static_cast<uint8_t>(~kBeatsLeftMask);
  if (c.beat != 0)
    g_state.options26 |=
        static_cast<uint8_t>(((bars.BeatsIn(c.measure) - c.beat) & 15) << kOpt26BeatsLeftShift);
  ShowError(SendCommand(kSqLocate));
  // The flag makes the next StepPlay locate first; startPosition is where Auto Rewind and a loop
  // restart return to.
  g_state.options26 |= kOpt26LocateBeforeStep;
  g_state.startPosition = g_state.position;
}

void StartFollowing() {
  std::fill(std::begin(g_state.followCounters), std::end(g_state.followCounters), 0u);
  g_state.following = true;
  if (g_hooks.startFollowing) g_hooks.startFollowing();
}

// Steps 4 to 6 of Play and Record. False when the start must not go on.
bool PrepareStart(bool record) {
  if (record) {
    // A recording that meets an endless loop keeps finding measures (the feed extends).
    g_state.loopExtend = SongHasEndlessLoop();
    SetFeedLoopExtension(g_state.loopExtend);
  }
  // On failure the loop extension set just above is undone, and the start is abandoned.
  if (PrepareLoops() != 0) {
    g_state.loopExtend = false;
    SetFeedLoopExtension(false);
    return false;
  }
  // A second locate, sent after the loops have been prepared, followed by the metronome and
  // lead-in options.
  ShowError(SendCommand(kSqLocate));
  ShowError(SendTransportOptions());
  if (record && g_hooks.prepareWaveRecording && g_hooks.prepareWaveRecording() != 0) return false;
  std::fill(std::begin(g_state.followCounters), std::end(g_state.followCounters), 0u);
  // Track setups are sent only when starting from the song's beginning; their result is not looked
  // at.
  if (g_state.position == 0) SendTrackSetups(g_hooks.changeState);
  if (g_hooks.refreshPortMap) g_hooks.refreshPortMap();
  return true;
}

void Play() {
  // Play from step mode first leaves it through Stop.
  if (g_state.stepMode) Stop(false);
  if (g_state.paused) {
    g_state.paused = false;
    // The same kSqPause request that paused the engine is sent again to resume it, as in Pause.
    SendCommand(kSqPause);
    SetButton(kButtonPause, kUp);
  }
  LocateFromCounter();
  SetButton(kButtonPlay, kDown);
  Redraw();
  // While already playing or recording, Play only relocates and redraws.
  if (g_state.playing || g_state.recording) return;
  if (!PrepareStart(false)) {
    SetButton(kButtonPlay, kUp);
    Redraw();
    return;
  }
  ResetFeed();
  if (g_hooks.prepareWave) g_hooks.prepareWave(g_state.position, false);
  const int r = SendCommand(kSqPlay);
  // startWave is told whether the engine actually started.
  if (g_hooks.startWave) g_hooks.startWave(r == 0);
  if (r == 0) {
    g_state.playing = true;
    StartFollowing();
  } else {
    SetButton(kButtonPlay, kUp);
    SetButton(kButtonRecord, kUp);
    ShowError(r);
  }
  Redraw();
}

void Record() {
  // Record is refused while only playing. While recording it falls through to the pause handling
  // and returns at the next check.
  if (g_state.playing && !g_state.recording) return;  // refused while only playing
  if (g_state.stepMode) Stop(false);
  if (g_state.paused) {
    g_state.paused = false;
    SendCommand(kSqPause);
    SetButton(kButtonPause, kUp);
  }
  if (g_state.recording) return;
  if (g_hooks.prepareRecorder) {
    // A failing recorder preparation aborts before any button or engine change.
    if (g_hooks.prepareRecorder() != 0) return;
  } else {
    ResetRecordIndices();
  }
  LocateFromCounter();
  SetButton(kButtonRecord, kDown);
  Redraw();
  if (!PrepareStart(true)) {
    SetButton(kButtonRecord, kUp);
    Redraw();
    return;
  }
  ResetFeed();
  if (g_hooks.prepareWave) g_hooks.prepareWave(g_state.position, true);
  const int r = SendCommand(kSqRecord);
  if (g_hooks.startWave) g_hooks.startWave(r == 0);
  if (r == 0) {
    g_state.recording = true;
    StartFollowing();
  } else {
    // On an engine failure, the loop extension chosen by PrepareStart is undone as well.
    g_state.loopExtend = false;
    SetFeedLoopExtension(false);
    SetButton(kButtonPlay, kUp);
    SetButton(kButtonRecord, kUp);
    ShowError(r);
  }
  Redraw();
}

void LeaveStepMode() {
  if (!g_state.stepMode) return;
  g_state.stepMode = false;
  SetButton(kButtonStep, kUp);
  ShowStepAppearance(false);
}

void Stop(bool fromButton) {
  g_state.waitingForWaves = false;
  if (g_state.paused) {
    g_state.paused = false;
    SendCommand(kSqPause);
    SetButton(kButtonPause, kUp);
  }
  // During a rewind hold, Stop ends only the hold.
  if (g_state.rewinding) {
    EndHold();
    Redraw();
    return;
  }
  if (g_state.fastForwarding) EndHold();
  LeaveStepMode();
  if (fromButton) {
    SetButton(kButtonStop, kDown);
    Redraw();
  }
  const bool running = g_state.playing || g_state.recording || g_state.stepRecording;
  // Where the engine was when it stopped (before the stop moves nothing).
  const int32_t enginePosition = Shared32(offsetof(SequencerSharedState, songPosition));
  const int r = SendCommand(kSqStop);
  // If the engine refuses to stop, every running flag stays as it was.
  if (r != 0) {
    ShowError(r);
    SetButton(kButtonStop, kUp);
    Redraw();
    return;
  }
  if (g_hooks.stopWave) g_hooks.stopWave();
  g_state.options26 |= kOpt26LocateBeforeStep;
  // When nothing was running, Stop only releases the button.
  if (!running) {
    SetButton(kButtonStop, kUp);
    Redraw();
    return;
  }
  if (g_shared) g_state.position = ClampToSong(enginePosition, Bars());
  if (g_hooks.syncViews) g_hooks.syncViews();
  if ((g_state.recording || g_state.stepRecording) && g_hooks.mergeRecording &&
      g_hooks.mergeRecording() != 0)
    return;  // the recording stays running until its data is safe
  if (g_state.stepRecording) {
    g_state.stepRecording = false;
    if (g_hooks.stepEntryRouting) g_hooks.stepEntryRouting(false);
  }
  SetButton(kButtonRecord, kUp);
  SetButton(kButtonPlay, kUp);
  SetButton(kButtonStop, kUp);
  // Stop notices already queued, and the pending flag, are discarded so Stopped does not act on
  // this stop again.
  if (g_hooks.discardStopNotices) g_hooks.discardStopNotices();
  SetShared16(offsetof(SequencerSharedState, stopNoticePending), 0);
  // Auto Rewind returns to where the last Play, Record or step recording started.
  if (TheSettings().autoRewind) {
    g_state.position = g_state.startPosition;
    if (g_hooks.locateViews) g_hooks.locateViews(g_state.startPosition);
  }
  g_state.loopExtend = false;
  SetFeedLoopExtension(false);
  g_state.playing = false;
  g_state.recording = false;
  g_state.following = false;
  if (g_hooks.stopFollowing) g_hooks.stopFollowing();
  ResetFeed();
  if (g_hooks.clearMeters) g_hooks.clearMeters();
  Redraw();
}

void Pause() {
  // Pause toggles only while playing or recording outside step mode, and only when the engine
  // accepts it; otherwise a leftover pause is cleared.
  if ((g_state.playing || g_state.recording) && !g_state.stepMode) {
    const int r = SendCommand(kSqPause);
    if (r != 0) {
      ShowError(r);
      return;
    }
    g_state.paused = !g_state.paused;
    if (g_hooks.pauseWave) g_hooks.pauseWave(g_state.paused);
    SetButton(kButtonPause, g_state.paused ? kDown : kUp);
    Redraw();
  } else if (g_state.paused) {
    g_state.paused = false;
    SendCommand(kSqPause);
    SetButton(kButtonPause, kUp);
    Redraw();
  }
}

void RewindToStart() {
  // startPosition is set to 0 before Stop, so an Auto Rewind inside Stop also lands at 0.
  g_state.startPosition = 0;
  if (g_state.playing || g_state.recording || g_state.stepRecording) Stop(false);
  g_state.position = 0;
  g_state.options26 &= static_cast<uint8_t>(~kBeatsLeftMask);
  if (g_hooks.locateViews) g_hooks.locateViews(0);
  ShowError(SendCommand(kSqLocate));
  Redraw();
}

void FinishMove() {
  if (g_hooks.locateViews) g_hooks.locateViews(g_state.position);
  ShowError(SendCommand(kSqLocate));
}

void Rewind() {
  if (g_state.fastForwarding) EndHold();
  // Ended holds come from a second press arriving while the hold loop below is still waiting in
  // HoldTick.
  if (g_state.rewinding) {  // a second press inside the hold only ends it
    EndHold();
    return;
  }
  if (g_state.playing || g_state.recording || g_state.stepRecording) Stop(false);
  g_state.rewinding = true;
  SetButton(kButtonRewind, kDown);
  for (bool first = true;; first = false) {
    // One beat back per hold tick, with the first step at once, stopping at 0: 2 beats + 5 goes to
    // 1 beat + 5, then 5, then 0.
    g_state.position = std::max<int32_t>(0, g_state.position - kTicksPerBeat);
    Redraw();
    if (g_state.position == 0 || !HoldTick(first) || !g_state.rewinding) break;
  }
  if (g_state.rewinding) EndHold();
  // At the song start no partial measure remains, so the beats-left field is cleared.
  if (g_state.position == 0) g_state.options26 &= static_cast<uint8_t>(~kBeatsLeftMask);
  FinishMove();
  SetButton(kButtonRewind, kUp);
  Redraw();
}

void FastForward() {
  // Fast-forward is refused while recording.
  if (g_state.recording) return;
  if (g_state.playing) {
    g_state.savedTempoPercent = g_state.tempoPercent;
    g_state.fastForwarding = true;
    SetButton(kButtonFastForward, kDown);
    // While playing, FF doubles the tempo (capped at kTempoPercentMax) for as long as HoldTick
    // keeps the hold alive; the loop body is empty.
    SetTempoPercent(
        0, static_cast<uint16_t>(std::min<int>(kTempoPercentMax, g_state.tempoPercent * 2)));
    for (bool first = true; g_state.fastForwarding && HoldTick(first); first = false) {
    }
    EndHold();  // restores the tempo when the hold is still on
    SetButton(kButtonFastForward, kUp);
    Redraw();
    return;
  }
  const SongBars bars = Bars();
  // The limit is the start of the second-to-last bar; with fewer than two bars it is bar 0's
  // start, so the position cannot advance.
  const int32_t limit = bars.BarStart(std::max(0, bars.Count() - 2));
  // The position is rounded down to a beat before stepping.
  g_state.position = g_state.position / kTicksPerBeat * kTicksPerBeat;
  g_state.fastForwarding = true;
  SetButton(kButtonFastForward, kDown);
  for (bool first = true;; first = false) {
    const int32_t next = g_state.position + kTicksPerBeat;
    // Stepping stops before passing the limit, or at a position the views cannot show.
    if (next > limit || (g_hooks.viewsCanShow && !g_hooks.viewsCanShow(next))) break;
    g_state.position = next;
    Redraw();
    if (!HoldTick(first) || !g_state.fastForwarding) break;
  }
  if (g_state.fastForwarding) {
    g_state.fastForwarding = false;
    if (g_hooks.endHoldTimer) g_hooks.endHoldTimer();
  }
  // The end position is one beat back from where stepping stopped: reaching 3 beats gives 2 beats.
  // It never goes below 0.
  g_state.position = std::max<int32_t>(0, g_state.position - kTicksPerBeat);
  FinishMove();
  SetButton(kButtonFastForward, kUp);
  Redraw();
}

void EnterStepMode() {
  g_state.stepMode = true;
  SetButton(kButtonStep, kDown);
  ShowStepAppearance(true);
}

void Step() {
  if (g_state.rewinding || g_state.fastForwarding) EndHold();
  if (g_state.playing || g_state.recording || g_state.stepRecording) Stop(false);
  if (g_state.paused) {
    g_state.paused = false;
    SendCommand(kSqPause);
    SetButton(kButtonPause, kUp);
  }
  // Step mode is entered only with the multimedia interface; pressing Step in step mode leaves it
  // through Stop.
  if (!g_state.stepMode) {
    if (TheSettings().interfaceType == kInterfaceMultimedia)
      EnterStepMode();
    else
      SetButton(kButtonStep, kUp);
  } else {
    Stop(false);
  }
  Redraw();
}

void StepPlay() {
  if (!g_state.stepMode) EnterStepMode();
  // While step recording, StepPlay only redraws.
  if (g_state.stepRecording) {
    Redraw();
    return;
  }
  SetButton(kButtonPlay, kStepDown);
  Redraw();
  if (g_state.options26 & kOpt26LocateBeforeStep) ShowError(SendCommand(kSqLocate));
  const int r = SendCommand(kSqStepPlay);
  // The locate flag is cleared even when the step fails.
  g_state.options26 &= static_cast<uint8_t>(~kOpt26LocateBeforeStep);
  SetButton(kButtonPlay, kStepUp);
  if (r != 0) ShowError(r);
  Redraw();
}

void StepRecord() {
  if (!g_state.stepMode) EnterStepMode();
  if (g_state.stepRecording) return;
  // Step-entry routing is switched on before the recorder is prepared, and switched off again on
  // every failure below.
  if (g_hooks.stepEntryRouting) g_hooks.stepEntryRouting(true);
  if (g_hooks.prepareRecorder) {
    if (g_hooks.prepareRecorder() != 0) {
      if (g_hooks.stepEntryRouting) g_hooks.stepEntryRouting(false);
      return;
    }
  } else {
    ResetRecordIndices();
  }
  const int r = SendCommand(kSqStepRecord);
  if (r != 0) {
    if (g_hooks.stepEntryRouting) g_hooks.stepEntryRouting(false);
    ShowError(r);
    return;
  }
  g_state.stepRecording = true;
  SetButton(kButtonRecord, kStepDown);
  g_state.startPosition = g_state.position;
  Redraw();
}

// 0x401: hand every played note to the views the options name.
void PlayedNotes() {
  // The posted flag is cleared first so the engine can post again.
  ClearShared8(offsetof(SequencerSharedState, playedPosted));
  if (!g_played || !g_shared) return;
  // When paint or timer messages wait or a data request runs, nothing is read; the entries stay
  // for the next notice.
  if ((g_hooks.paintOrTimerWaits && g_hooks.paintOrTimerWaits()) ||
      (g_hooks.dataRequestRunning && g_hooks.dataRequestRunning()))
    return;
  const Settings& s = TheSettings();
  uint16_t read = Shared16(offsetof(SequencerSharedState, playedRead));
  const uint16_t write = Shared16(offsetof(SequencerSharedState, playedWrite));
  // The guard limits one pass to one lap of the ring, and an out-of-range read index restarts at
  // 0.
  for (int guard = 0; read != write && guard < kPlayedNoteEntries; ++guard) {
    if (read >= kPlayedNoteEntries) read = 0;
    uint32_t ref;
    // Each entry holds the measure in its high 16 bits and a signed ordinal in its low 16; memcpy
    // avoids an unaligned read.
    std::memcpy(&ref, &g_played->entries[read], 4);
    const uint16_t measure = static_cast<uint16_t>(ref >> 16);
    const int ordinal = static_cast<int16_t>(ref & 0xFFFF);
    if (s.followNotes && g_hooks.followScore) {
      g_hooks.followScore(measure, ordinal);
      ++g_state.followCounters[0];
    }
    if (s.followEvents && g_hooks.followList) {
      g_hooks.followList(measure, ordinal);
      ++g_state.followCounters[1];
    }
    if (s.followVelocity && g_hooks.mixerMeter) {
      g_hooks.mixerMeter(measure, ordinal);
      ++g_state.followCounters[2];
    }
    read = static_cast<uint16_t>((read + 1) % kPlayedNoteEntries);
  }
  SetShared16(offsetof(SequencerSharedState, playedRead), read);
}

void Stopped() {
  const int32_t at = Shared32(offsetof(SequencerSharedState, stopPosition));
  // -1 marks the song's end. Any other value is a stop at that position, whose counter is taken
  // only when not running.
  if (at == -1) {
    // The song's end: the counter shows where the music stopped, then Stop (and Auto Rewind).
    if (g_state.playing || g_state.recording)
      g_state.position =
          ClampToSong(Shared32(offsetof(SequencerSharedState, songPosition)), Bars());
    // Waves that sound past the last event play out first (WavesFinished stops then).
    if (g_state.playing && !g_state.recording && g_hooks.wavesSounding &&
        g_hooks.wavesSounding()) {
      // Stop is put off while waves still sound; WavesFinished performs it later through
      // SongEndStop.
      g_state.waitingForWaves = true;
      SetShared16(offsetof(SequencerSharedState, stopNoticePending), 0);
      return;
    }
    StopAll(false);
    if (g_hooks.songListPlaying && g_hooks.songListPlaying() && g_hooks.nextSong)
      g_hooks.nextSong();
    SetShared16(offsetof(SequencerSharedState, stopNoticePending), 0);
    return;
  }
  SetShared16(offsetof(SequencerSharedState, stopNoticePending), 0);
  if (!g_state.playing && !g_state.recording) g_state.position = ClampToSong(at, Bars());
  if (g_hooks.syncViews) g_hooks.syncViews();
  // The views are not moved while user input waits, unless in step mode.
  if (!(g_hooks.userInputWaits && g_hooks.userInputWaits() && !g_state.stepMode) &&
      g_hooks.locateViews)
    g_hooks.locateViews(at);
  Redraw();
}

void SongEndStop() {
  StopAll(false);
  if (g_hooks.songListPlaying && g_hooks.songListPlaying() && g_hooks.nextSong)
    g_hooks.nextSong();
}

void LoopRestart() {
  const bool play = g_state.playing, record = g_state.recording;
  if (!play && !record) return;
  // The running flags are cleared so Record or Play do not take their early returns, and both
  // start again from startPosition.
  g_state.playing = false;
  g_state.recording = false;
  g_state.position = g_state.startPosition;
  if (record)
    Record();
  else
    Play();
}

}  // namespace

TransportState& Transport() {
  return g_state;
}
// Hooks and buffers go back to none as well, so requests return 0 until they are set again.
void ResetTransport() {
  g_state = TransportState();
  g_hooks = TransportHooks();
  g_shared = nullptr;
  g_played = nullptr;
}
TransportHooks& TheTransportHooks() {
  return g_hooks;
}
void SetTransportHooks(const TransportHooks& hooks) {
  g_hooks = hooks;
}
void SetTransportBuffers(SequencerSharedState* shared, PlayedNoteRing* played) {
  g_shared = shared;
  g_played = played;
}

// Returns 1 for a refused operation or an unknown code, and 0 otherwise.
int TransportCommand(int code, bool rightClick) {
  // Every operation but Stop, Rewind and Step first ends a hold, and does no more if so.
  if (code != kCodeStop && code != kCodeRewind && code != kCodeStep && EndHold()) {
    Redraw();
    return 0;
  }
  switch (code) {
    case kCodeStop:
      if (g_hooks.stopSongList) g_hooks.stopSongList();
      Stop(true);
      return 0;
    case kCodePause:
      Pause();
      return 0;
    case kCodeRewind:
      if (rightClick) {
        if (g_state.fastForwarding || g_state.rewinding) EndHold();
        RewindToStart();
      } else {
        Rewind();
      }
      return 0;
    case kCodePlay:
      if (ReadyCheck() != 0) return 1;
      if (g_state.stepMode)
        StepPlay();
      else
        Play();
      return 0;
    case kCodeFastForward:
      FastForward();
      return 0;
    case kCodeRecord:
      // A second Record press while recording (outside step mode) is ignored.
      if (!g_state.stepMode && g_state.recording) return 0;
      // An armed wave track lets Record through with input disabled; StepRecord has no such
      // exception.
      if (InputDisabled() && !(g_hooks.waveTrackArmed && g_hooks.waveTrackArmed())) {
        ShowError(kErrInputDisabled);
        return 1;
      }
      if (ReadyCheck() != 0) return 1;
      if (g_state.stepMode)
        StepRecord();
      else
        Record();
      return 0;
    case kCodeStep:
      if (ReadyCheck() != 0) return 1;
      Step();
      return 0;
    case kCodeStepPlay:
      if (ReadyCheck() != 0) return 1;
      StepPlay();
      return 0;
    case kCodeStepRecord:
      if (InputDisabled()) {
        ShowError(kErrInputDisabled);
        return 1;
      }
      if (ReadyCheck() != 0) return 1;
      StepRecord();
      return 0;
    default:
      return 1;
  }
}

int TransportCharacter(int ch) {
  switch (ch) {
    // Escape stops everything, including a playing song list.
    case 27:
      if (g_hooks.stopSongList) g_hooks.stopSongList();
      StopAll(false);
      return 0;
    case '+':
      SetTempoPercent(
          0, static_cast<uint16_t>(std::min<int>(kTempoPercentMax, g_state.tempoPercent + 1)));
      return 0;
    case '-':
      SetTempoPercent(
          0, static_cast<uint16_t>(std::max<int>(kTempoPercentMin, g_state.tempoPercent - 1)));
      return 0;
    case ' ':
      // During step recording a space enters a rest step (step entry's, through the ring).
      if (g_state.stepRecording) return 1;
      // Space toggles between Stop and Play; 1 tells the caller the key was not used.
      return TransportCommand(g_state.playing || g_state.recording ? kCodeStop : kCodePlay);
    default:
      return 1;
  }
}

void StopAll(bool) {
  EndHold();
  // Stop runs when anything at all is active, including step mode alone or a leftover pause.
  if (g_state.playing || g_state.recording || g_state.stepRecording || g_state.stepMode ||
      g_state.paused)
    Stop(false);
  Redraw();
}

int SetTempoPercent(uint16_t displayTempo, uint16_t percent) {
  // 0 keeps the displayed tempo; a percent of 0 sends nothing and only redraws.
  if (displayTempo) g_state.displayTempo = displayTempo;
  int r = 0;
  if (percent) {
    percent = static_cast<uint16_t>(std::clamp<int>(percent, kTempoPercentMin, kTempoPercentMax));
    const bool changed = g_state.tempoPercent != percent;
    g_state.tempoPercent = percent;
    SequencerRequest q = {};
    q.command = kSqTempoScale;
    q.tempoPercent = percent;
    r = Send(q);
    ShowError(r);
    // Waves are relocated only when the percent really changed and the engine accepted it while
    // merely playing and not paused.
    if (changed && r == 0 && g_state.playing && !g_state.recording && !g_state.paused &&
        g_hooks.relocateWave)
      g_hooks.relocateWave(Shared32(offsetof(SequencerSharedState, songPosition)));
  }
  Redraw();
  return r;
}

int SetMidiDevicesActive(bool active) {
  // Nothing happens when the devices are already in the requested state.
  if (active == !g_state.devicesReleased) return 0;
  if (!active) {
    StopAll(false);
    g_state.devicesReleased = true;
    if (g_hooks.busyCursor) g_hooks.busyCursor(true);
    const int r = SendCommand(kSqReleaseDevices);
    if (g_hooks.busyCursor) g_hooks.busyCursor(false);
    return r;
  }
  const int r = g_hooks.reacquire ? g_hooks.reacquire() : 0;
  // A nonnegative result or a missing input device counts as reacquired; the track setups are then
  // sent again.
  if (r >= 0 || r == kSqErrNoInputDevice) {
    g_state.devicesReleased = false;
    SendTrackSetups(g_hooks.changeState);
  }
  return r;
}

int ResetMidiOutputs() {
  const int a = SendCommand(kSqClearSongState);
  ShowError(a);
  // The reset is sent even when clearing failed; 1 if either request failed.
  const int b = SendCommand(kSqResetOutputs);
  ShowError(b);
  return a != 0 || b != 0 ? 1 : 0;
}

void TransportNotice(uint32_t notice, uintptr_t wParam, intptr_t) {
  switch (notice) {
    case kSqNoticePlayedNotes:
      // The counter follows the engine on its own timer (FollowEnginePosition), not per note.
      PlayedNotes();
      break;
    case kSqNoticeStopped:
      Stopped();
      break;
    case kSqNoticeTempo:
      ClearShared8(offsetof(SequencerSharedState, tempoPosted));
      if (const uint16_t t = Shared16(offsetof(SequencerSharedState, currentTempo)))
        g_state.displayTempo = t;
      Redraw();
      break;
    case kSqNoticeProgramChange: {
      SequencerRequest r = {};
      r.command = kSqSendMessage;
      // The channel comes from the low 4 bits of wParam and the program from bits 8 to 14.
      r.message[0] = static_cast<uint8_t>(0xC0 | (wParam & 15));
      r.message[1] = static_cast<uint8_t>((wParam >> 8) & 127);
      r.message[2] = 0xFF;
      r.trackForMessage = 0xFFFF;
      ShowError(Send(r));
      break;
    }
    case kSqNoticeRecordData:
      // A failed drain stops the transport.
      if (DrainRecordRing() != 0) StopAll(false);
      break;
    case kNoticeSysexRefill:
    case kNoticeSysexProblem:
    case kNoticeSysexSwitch:
      RecorderNotice(notice, wParam, 0);
      break;
    case kSqNoticeLoopRestart:
      LoopRestart();
      break;
    case kSqNoticeInputActivity:
    case kSqNoticeOutputActivity: {
      const bool input = notice == kSqNoticeInputActivity;
      // The posted flag is cleared so the engine can post the next activity.
      ClearShared8(input ? offsetof(SequencerSharedState, inputPosted)
                         : offsetof(SequencerSharedState, outputPosted));
      if (g_hooks.lamp) g_hooks.lamp(input);
      break;
    }
    default:
      break;
  }
}

void WavesFinished() {
  // Acts only after Stopped deferred a song-end stop for sounding waves.
  if (!g_state.waitingForWaves) return;
  g_state.waitingForWaves = false;
  if (g_state.playing) SongEndStop();
}

CounterValue TransportCounter() {
  return Bars().Counter(g_state.position);
}

void SetTransportPosition(int32_t position) {
  // Ignored while running; a negative position becomes 0, with no clamp to the song's end.
  if (g_state.playing || g_state.recording) return;
  g_state.position = std::max<int32_t>(0, position);
  Redraw();
}

void FollowEnginePosition() {
  if (!g_shared || !(g_state.playing || g_state.recording)) return;
  // Called on a timer while running; it keeps the counter inside the song.
  g_state.position = ClampToSong(Shared32(offsetof(SequencerSharedState, songPosition)), Bars());
}

int SendTransportOptions() {
  SequencerRequest r = {};
  r.command = kSqOptions;
  r.options25 = g_state.options25;
  r.options26 = g_state.options26;
  r.leadInMeasures = g_state.leadInMeasures;
  return Send(r);
}

void SyncTransportFromSettings() {
  const Settings& s = TheSettings();
  // Clicks while recording need both the metronome and its record setting; lead-in measures count
  // only with the metronome on.
  g_state.options25 = s.metronomeEnabled && s.metronomeRecord ? kOpt25ClickWhileRecording : 0;
  // Only the two metronome bits are rewritten; the locate flag and beats-left field are kept.
  uint8_t o26 =
      g_state.options26 & static_cast<uint8_t>(~(kOpt26ClickWhilePlaying | kOpt26MetronomeOn));
  if (s.metronomeEnabled) o26 |= kOpt26MetronomeOn;
  if (s.metronomeEnabled && s.metronomePlay) o26 |= kOpt26ClickWhilePlaying;
  g_state.options26 = o26;
  g_state.leadInMeasures = static_cast<uint8_t>(s.metronomeEnabled ? s.EffectiveLeadIn() : 0);
  if (g_shared) {
    g_shared->accentPitch = s.pitchAccent;
    g_shared->unaccentPitch = s.pitchUnaccent;
    // The click channel is kept to 0..15.
    g_shared->clickChannel = s.metronomeChannel & 15;
    g_shared->accentVelocity = s.velocityAccent;
    g_shared->unaccentVelocity = s.velocityUnaccent;
    g_shared->soundSource = s.soundSource;
    g_shared->clickPort = s.metronomePort;
  }
}

void ToggleMetronome() {
  Settings& s = TheSettings();
  s.metronomeEnabled = !s.metronomeEnabled;
  if (s.metronomeEnabled) {
    g_state.options26 |= kOpt26MetronomeOn;
    if (s.metronomePlay) g_state.options26 |= kOpt26ClickWhilePlaying;
    if (s.metronomeRecord) g_state.options25 |= kOpt25ClickWhileRecording;
  } else {
    g_state.options26 &= static_cast<uint8_t>(~(kOpt26MetronomeOn | kOpt26ClickWhilePlaying));
    g_state.options25 &= static_cast<uint8_t>(~kOpt25ClickWhileRecording);
    // Turning the metronome off also ends the lead-in, and switches the lead-in setting off when
    // it has a measure count.
    g_state.leadInMeasures = 0;
    if (s.leadInMeasures != 0) s.leadInEnabled = false;
  }
  ShowError(SendTransportOptions());
}

void ToggleLeadIn() {
  Settings& s = TheSettings();
  s.leadInEnabled = !s.leadInEnabled;
  if (s.leadInEnabled) {
    // Enabling a lead-in with a measure count turns the metronome on; a count of 0 becomes 1 and
    // leaves the metronome as it is.
    if (s.leadInMeasures != 0 && !s.metronomeEnabled) ToggleMetronome();
    if (s.leadInMeasures == 0) s.leadInMeasures = 1;
    g_state.leadInMeasures = s.leadInMeasures;
  } else {
    g_state.leadInMeasures = 0;
  }
  ShowError(SendTransportOptions());
}

}  // namespace nv
