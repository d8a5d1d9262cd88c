// The lines of the MIDI List View: one event of a track, or one tempo change of the song, as
// tab-separated text. The window and `norvane-cli list` both print from here.
//
//   ListOptions            the view's two bytes of filter and display bits
//   ListFilterPasses       whether an event type is listed under the options
//   FormatListTime, FormatDuration, KeyName, SpelledPitch   the parts of a line
//   IsTieContinuation      a note piece that continues a tie (listed with its first piece)
//   TieDuration            the length of a whole tie from its first piece
//   FormatEventLine        one event's line ("" when it is not listed)
//   TrackMeasures          a track's measure ids in order
//   CollectTrackLines      every listed line of a track, from a measure on
//   CollectTempoLines      the tempo list of the song
//   ListHeaderText         the header row of a track or of the tempo list
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nv {

// First byte of the options.
constexpr uint8_t kListProgramsFromOne = 0x04, kListNotes = 0x08, kListControllers = 0x10,
                  kListChanAftertouch = 0x20, kListKeyAftertouch = 0x40, kListPrograms = 0x80;
// Second byte.
constexpr uint8_t kListPitchBends = 0x01, kListKept296 = 0x02, kListSysex = 0x04,
                  kListMeasureLines = 0x08, kListBeatLines = 0x10, kListTimeLines = 0x20,
                  kListTypeClick = 0x40;

struct ListOptions {
  uint8_t first = kListNotes | kListControllers | kListChanAftertouch | kListKeyAftertouch |
                  kListPrograms;
  uint8_t second = kListPitchBends | kListSysex;
};

// Whether events of this type appear (wave events and phrase marks always do; rests, texts,
// notation marks and noodles never).
bool ListFilterPasses(const ListOptions& options, int type);

// "%4ld\t:%2d\t:%2d": measure index + 1, beat and tick counted from 1.
std::string FormatListTime(int measureIndex, int tick);
// "%4ld\t:%2d\t:%2d": measures, beats and ticks counted from 0, bars of beatsPerMeasure.
std::string FormatDuration(uint32_t ticks, int beatsPerMeasure);
// From the MIDI number: "C4     " (60), names with sharps.
std::string KeyName(int pitch);
// Letter, accidental ("bb", "b", "#", "##") and octave, from the staff position notation
// stored; "" when it cannot be had (the caller then writes KeyName).
std::string SpelledPitch(uint16_t measureId, uint16_t offset);

// A note record that continues a note begun before it, listed with that note: notation's
// own silent piece inside a measure, or a downbeat note that continues a note of its key and
// channel held over the bar line (as many downbeat notes do as the measure before holds over,
// pieces marked as tied in first; a key struck again at the bar line is a note of its own).
// prevMeasureId: the measure before in the track (0: none).
bool IsTieContinuation(uint16_t measureId, uint16_t offset, uint16_t prevMeasureId);
// The continuation at the downbeat of measureId of a note of this pitch and channel held over
// the bar line: its byte offset, 0 when there is none.
uint16_t TieContinuationAt(uint16_t measureId, int pitch, int channel);
// Length in ticks of the tie whose first piece is the note at offset of measures[index]:
// each piece that runs past its bar line counts to the bar line, and the piece at the next
// downbeat goes on.
// lastMeasure and lastOffset, when given, receive the tie's last piece.
uint32_t TieDuration(const std::vector<uint16_t>& measures, size_t index, uint16_t offset,
                     uint16_t* lastMeasure = nullptr, uint16_t* lastOffset = nullptr);

// A track's measure ids, first to last (kind 0 and loop measures alike).
std::vector<uint16_t> TrackMeasures(int trackIndex);
// Beats of a measure (its numerator; 4 when it has none).
int MeasureBeats(uint16_t measureId);

// The line of the event at offset of measures[index]; "" when the options do not list it or
// it continues a tie.
std::string FormatEventLine(const ListOptions& options, const std::vector<uint16_t>& measures,
                            size_t index, uint16_t offset);

struct ListLine {
  int measureIndex = 0;
  uint16_t measureId = 0;
  uint16_t offset = 0;  // byte offset of the event in its measure
  int16_t type = 0;
  uint16_t time = 0;
  std::string text;
};

// Lines of a track from measure `fromMeasure` on, at most `limit` (0: all). A measure that
// cannot be read ends the list.
std::vector<ListLine> CollectTrackLines(const ListOptions& options, int trackIndex,
                                        int fromMeasure = 0, size_t limit = 0);
// The lines of the events of one measure of a track, in order.
std::vector<ListLine> MeasureLines(const ListOptions& options,
                                   const std::vector<uint16_t>& measures, size_t index);

struct TempoLine {
  int bar = 0;           // index
  int tick = 0;          // from the bar start
  int tempo = 0;         // beats per minute (stored / 10)
  int changeIndex = -1;  // -1: the tempo at the bar start, else the entry behind the mark
  std::string text;
};
// One line per tempo change: the first bar's tempo, every bar that starts with a tempo
// event, and every change inside a bar. tempoScale in percent.
std::vector<TempoLine> CollectTempoLines(int tempoScale);

// Header rows: the tempo list (string 163), a wave track (500), a MIDI track with the long
// (164) or short (162) velocity caption.
enum class ListHeader { kTempo, kWave, kMidi, kMidiShort };
const char* ListHeaderText(ListHeader which);

}  // namespace nv
