// Standard MIDI File import: builds a new song (context 0) from a format 0 or 1 file, or a
// RIFF MIDI file.
//
//   ImportMidiFile     open, read and import a file; results in files/smf_reader.h
//   ImportMidiBytes    the same from bytes in memory (tests, fuzzing)
//   MidiImportOptions  the System Exclusive filter; whether to transcribe at the end
//   MidiImportReport   what the import met (format, voices, largest denominator, messages)
//   TranscribeImportedSong   the final transcription of the whole song
//
// Each track chunk becomes a voice; a track that fills nothing (a tempo-only first track)
// leaves its voice to the next track. Time signatures and tempos become the ruler; events are
// cut into bars of 96 ticks per beat, notes sounding over a bar line continue as tied notes.
// The program, bank, volume, pan, reverb and chorus settings at the start of a one-channel
// track become the voice's settings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/smf_reader.h"

namespace nv {

// Texts the import shows.
constexpr uint16_t kStrRulerTooLow = 65416;
constexpr uint16_t kStrSysexFiltered = 65456;
constexpr uint16_t kStrSysexTooLarge = 65457;

struct MidiImportOptions {
  bool sysexFilter = false;   // drop system-exclusive events (reported once)
  bool transcribe = true;     // run the whole-song transcription at the end
};

struct MidiImportReport {
  int format = 0;
  int chunks = 0;               // track chunks read
  int voicesFilled = 0;
  int largestDenominator = 0;
  bool sysexFiltered = false;   // some were dropped by the filter
  bool sysexTooLarge = false;   // some were 64 KiB or more (or beyond the largest block)
  bool lyricNotAttached = false;
  int waveTrackNumber = -1;     // from meta 0x70 or the program's own record, -1 none
  int16_t firstTempo = 0;       // tempo of the first rulermark (BPM x 10)
  int tracksCut = 0;            // tracks ended early by a malformed event or beyond the bar limit
};

int ImportMidiFile(const char* path, const MidiImportOptions& options = {},
                   MidiImportReport* report = nullptr);
int ImportMidiBytes(const uint8_t* data, size_t size, const MidiImportOptions& options = {},
                    MidiImportReport* report = nullptr);

// The whole-song transcription run at the end of an import: 0 ok, 1 failed.
int TranscribeImportedSong();

// The most bars an import builds; events beyond end their track (the block store could not
// hold more bars than this anyway).
constexpr int kMaxImportBars = 30000;
// Bars of silence kept after a track's last event, up to its end-of-track event.
constexpr int kSilentBarsKept = 128;

}  // namespace nv
