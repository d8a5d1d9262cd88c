// Transcription: the notation of every measure, made by the engines prenta and hobrin and
// stored into the measure's note and rest events.
//
//   TranscribeMeasure        one measure (gates, feeding, engines, storing, whole rest)
//   RenotateTrack            every (marked) measure of a track
//   RenotateSong             every measure of every track, with a progress callback
//   NotateMarkedMeasures     after a load: the measures still marked, on every track
//   TranscribeSingleMeasure  the step-entry / recording form (ruler mark copied, rests placed)
//   NoteInserted, SongClosed, InstallTranscriptionHooks   the song store's hooks
//   DefaultStemLength, BeamPass                       stems and beams as the program draws them
//   TranscriptionEnv         the flags and hooks around it (printing, recording, redraw, ...)
// Notation fields of the events: notation_fields.h.
#pragma once

#include <cstdint>

namespace nv {

struct TranscriptionEnv {
  bool printing = false;        // a page is being rendered: every measure goes on
  bool recording = false;
  bool playing = false;
  bool layingOutForPrinter = false;  // beam slopes are kept exact
  int lyricStaffOffset = 3;     // the "LyricStaffOffset" setting: lyrics sit this far under
  bool grandStaff = true;       // the "GrandStaff" setting: piano parts on two staves
  bool twoVoices = true;        // up to two voices on a staff
  void (*redrawMeasure)(uint16_t measureId) = nullptr;   // when on screen
  void (*redrawScore)() = nullptr;
  void (*placeRests)(uint16_t measureId) = nullptr;      // rest placement of the drawing
  // Progress of a song pass: caption "Auto-Notating", percent 0..100.
  void (*progress)(const char* caption, int percent) = nullptr;
};

// The environment (owned here; tests reset it with ResetTranscription).
TranscriptionEnv& Transcription();
void ResetTranscription();
bool TranscriptionRunning();
bool PassRunning();

// 0 when the transcription was stored or the measure was skipped, 1 when it failed.
int TranscribeMeasure(uint16_t measureId);
// 0 when every measure succeeded, else 1. onlyMarked: only measures needing notation.
int RenotateTrack(int trackIndex, bool onlyMarked);
// 0 on success, 1 when a track or measure could not be reached.
int RenotateSong();
// A song just loaded: the measures that still carry the needs-notation mark (notes stored
// without notation) are notated, on every track; the current track and the song's changed
// mark stay as they were. 0 on success.
int NotateMarkedMeasures();
// The single-measure form: 0 on success.
int TranscribeSingleMeasure(int trackIndex, int barIndex);

// Hooks of the song store. NoteInserted: a note placed by the event store's insertion; a note
// sounding on past its bar line ties out and continues at tick 0 of the next measure (attribute
// 1, the rest of its duration, where playback ends it), and the measure before is marked for
// notation (it reads this one's first onset). SongClosed: the defaults go to the time-correction
// engine, the wave tracks are cleared. InstallTranscriptionHooks installs both.
void NoteInserted(uint16_t measureId, uint16_t offset);
void SongClosed();
void InstallTranscriptionHooks();

// Stems and beams.
int DefaultStemLength(int beamsLeft, int beamsRight);
void BeamPass(uint16_t measureId);

}  // namespace nv
