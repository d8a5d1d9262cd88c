// Recording: the records the engine pushed into the record ring become events of the song.
//
//   PrepareRecorder      Record and Step record: an empty ring, no destination tracks yet
//                        (the first one made at once unless input is split by channel)
//   DrainRecordRing      notice 0x402: every waiting record into its destination track
//   DrainIfWaiting       the same from a timer, when records wait
//   MergeRecording       Stop: the last records, held notes ended, measures notated
//   RecorderNotice       notices 0x40A (refill the system-exclusive slots) and 0x40E (switch
//                        their size); 0x40C shows its message and asks for the switch
//   PunchRange           the stretch a recording keeps to, when set
//   SetStepRecordInput   where step recording's input goes (step entry installs it)
//   RecorderHooks        what the window system supplies (redraws, the memory display)
//   RecorderStats        figures of the drains (benchmarks, tests)
//
// Portable; everything runs on the program's main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace nv {

constexpr uint32_t kNoticeSysexSwitch = 0x40E;
// A recording needs this much memory to start (the ring and the shared state) and stops
// when less than this is left after a drain.
constexpr uint32_t kRingReserveMemory = 32672;
constexpr uint32_t kRecordingMemoryFloor = 130000;
// More than this many bytes waiting in the ring: the drain does not redraw (it catches up).
constexpr int kRedrawRingLimit = 51;
// Records this close outside the punch range still count as inside (a 32nd note).
constexpr int32_t kPunchTolerance = 12;

// One record of the ring, decoded.
struct RecordedEvent {
  uint8_t status = 0;  // 0x80..0xEF, or 0xF0
  int32_t tick = 0;    // from the song start
  uint8_t data1 = 0;
  uint8_t data2 = 0;        // 0 when the record carries none
  uint16_t sysexBlock = 0;  // 0xF0: the block holding the message
};

// Step recording hands every record to this function instead of the song (null: the records
// are taken from the ring and dropped).
using StepRecordInputFn = void (*)(const RecordedEvent& event);
void SetStepRecordInput(StepRecordInputFn fn);

struct RecorderHooks {
  // A track received data and the queue is quiet enough to show it.
  std::function<void(uint16_t voiceId)> redrawTrack;
  // A recorded track is complete (Stop): its Mixer View strip.
  std::function<void(uint16_t voiceId)> trackRecorded;
  // Paint or timer messages wait (the drain then does not redraw).
  std::function<bool()> paintOrTimerWaits;
  // Refreshes the memory line; false when it cannot.
  std::function<bool()> updateMemoryDisplay;
  // Reserves the record ring and shared state when they are missing; 0 on success.
  std::function<int()> reserveRing;
};
RecorderHooks& TheRecorderHooks();

// The punch range: while on, only records inside [in - tolerance, out + tolerance] are kept,
// and the first record past it ends every note still held at `out`.
struct PunchRange {
  bool on = false;
  int32_t in = 0, out = 0;  // ticks from the song start, in < out
};
PunchRange& ThePunchRange();

struct RecorderStats {
  uint32_t drains = 0;
  uint32_t records = 0;
  uint32_t droppedNoteOffs = 0;  // note-offs that matched no held note
  int highWater = 0;             // most bytes seen waiting in the ring at a drain
};
const RecorderStats& TheRecorderStats();

// 0 on success; 1 when the ring cannot be had or the first destination cannot be made.
// step: for step recording (the input goes to step entry; no destination is made).
int PrepareRecorder(bool step);
// 0 on success; 1 when a measure or track could not be read, made or grown (the transport
// then stops).
int DrainRecordRing();
// Drains when records wait although no notice came (a timer of the window system calls it;
// a notice lost to the window system must not hold up the input).
void DrainIfWaiting();
// Always completes (0): records that cannot be stored any more are reported (string 65507).
int MergeRecording();
void RecorderNotice(uint32_t notice, uintptr_t wParam, intptr_t lParam);

// The destination tracks made so far (voice ids), in the order they were made.
const std::vector<uint16_t>& RecordedTracks();
// Tests: back to the state before any recording.
void ResetRecorder();

}  // namespace nv
