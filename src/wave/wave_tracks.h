// Wave tracks of the song: the first WaveTrackCount() tracks (song/wave_track_count.h) hold wave events (type 27) that
// name wave files; each event is attached to the wave library (its handle kept in the event,
// as a reference of this module) and placed in time through the tempo map and the tempo
// percent.
//
//   InsertWaveEvent          place a wave event at a measure and tick, attach and position it
//   SetWaveRecordingActive   the note that wave recording is prepared (the transport's start
//   WaveRecordingActive      then makes the library record instead of play)
//   AttachWaveEvent          attach one event, with or without the warnings
//   AttachSongWaves          a loaded song: attach every event, verify, mixed-rates message
//   PositionAllWaves         after tempo, tempo-percent or measure changes
//   SyncWaveEvents           after edits: attach new events, release vanished ones
//   RemoveWaveEvent          release one event's wave
//   ClearWaveTracks          a new song: the library forgets every wave
//   WaveCheckOnActivation    whether the application's activation checks the wave files again
//   WaveCoverage, WaveSpans  what the views draw: flags per measure, stretches in ticks
//   SongMsAtTick, TickAtSongMs   the tempo map at 100 percent
//   SetWaveTrackHooks        file existence, tempo percent, redraw (tests give their own)
//
// All of it runs on the program's main thread; it reaches the library only through
// TheWaveApi() and does nothing without one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "song/wave_track_count.h"
#include "wave/wave_api.h"

namespace nv {

// Coverage flags of a wave track's measure.
constexpr uint8_t kWaveStartsHere = 0x01, kWaveContinues = 0x02, kWaveEndsHere = 0x04,
                  kWaveEventHere = 0x08;

// Message ids of the attaching and loading steps.
constexpr uint16_t kMsgWaveFileNotFound = 65488, kMsgWaveMissing = 65403,
                   kMsgWaveRate = 65387, kMsgWaveFormat = 65396, kMsgWaveMixedRates = 65386;

// Inserts a wave event into track at measure (from 0) and tick (ticks from the measure
// start, 96 a beat), creating missing measures up to it; attaches it (with or without the
// warnings) and positions it. False when the event could not be inserted.
bool InsertWaveEvent(int track, int measure, int tick, const std::string& path, bool warnings);

void SetWaveRecordingActive(bool on);
bool WaveRecordingActive();

// The wave tracks as the wave worker's callers name them: WaveTrackCount() and IsWaveTrack()
// (song/wave_track_count.h), set from the library when it is taken into use (SetWaveApi).
inline int LibraryWaveTracks() { return WaveTrackCount(); }
inline bool IsLibraryWaveTrack(int track) { return IsWaveTrack(track); }

// Attaches the wave event at byte offset of the measure block of track. 0 attached (its
// handle stored), 1 not attached (no path, missing file, no library).
int AttachWaveEvent(int track, uint16_t measureId, uint16_t offset, bool warnings);
// Every wave event of every wave track, without the warnings; then the library verifies all
// and re-derives its play format: when the rates differ, the mixed-rates message. Positions
// every wave.
void AttachSongWaves();
void PositionAllWaves();
void SyncWaveEvents();
void RemoveWaveEvent(uint16_t measureId, uint16_t offset);
void ClearWaveTracks();
// The application became active (or inactive): its wave files are checked again, as Recheck
// Waves does (a file removed meanwhile is reported and drawn as not attached), when it became
// active, nothing plays, records, steps or runs a song list (busy), and a wave's file went or
// came back meanwhile (an attached wave whose file is missing, an unattached one whose file
// is there).
bool WaveCheckOnActivation(bool active, bool busy);
// The Yes/No answers to the two warnings last until the program ends (tests reset them).
void ResetWaveWarnings();

uint8_t WaveCoverage(int track, int measure);
struct WaveSpan {
  int32_t startTick = 0, endTick = 0;  // endTick: where its sound ends or a later wave starts
  uint16_t measureId = 0, offset = 0;
  bool attached = false;
};
std::vector<WaveSpan> WaveSpans(int track);

// The wave library's handle of the wave event at offset of measureId (nullptr when none).
WaveHandle WaveEventHandle(uint16_t measureId, uint16_t offset);
// The file path a wave event names ("" when none).
std::string WaveEventPath(uint16_t measureId, uint16_t offset);

// Milliseconds of the song at tick at a tempo percent of 100, and back.
double SongMsAtTick(int64_t tick);
int64_t TickAtSongMs(double ms);
// Field 0 of a start time for an absolute tick at the current tempo percent.
int32_t WaveMsAtTick(int64_t tick);

struct WaveTrackHooks {
  std::function<bool(const std::string&)> fileExists;  // unset: the file opens for reading
  std::function<uint16_t()> tempoPercent;               // unset: 100
  std::function<void()> redraw;                         // the wave tracks' look changed
};
void SetWaveTrackHooks(const WaveTrackHooks& hooks);

// Registers the store hooks: a wave event inserted into a wave track is attached (with the
// warnings), closing a song clears the wave tracks.
void InstallWaveTrackHooks();

}  // namespace nv
