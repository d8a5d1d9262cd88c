// The choices of the port and track lists of dialogs, built portably; the Win32 face puts
// them into combo boxes and list boxes.
//
//   ListEntry / ChoiceList   the texts with their item data, and which one is selected
//   BuildPortList            MIDI output choices (FillPortList)
//   BuildTrackList           track choices with the "All ..." entries (FillTrackList)
//   TrackRange               a track-list selection as a range of track numbers
#pragma once

#include <string>
#include <vector>

namespace nv {

struct ListEntry {
  std::string text;
  int data;
};
struct ChoiceList {
  std::vector<ListEntry> entries;
  int selectedIndex = -1;  // -1: leave the control's previous selection
};

// Port names as packed from "MMoutDevices"; a selected port of -128 (unset) or past the end is 0.
ChoiceList BuildPortList(int interfaceType, bool mapperInUse,
                         const std::vector<std::string>& portNames, int selected);

enum TrackListFlags {
  kTrackListTempo = 1,
  kTrackListMidiOnly = 2,
  kTrackListWaveOnly = 4,
  kTrackListAll = 8,
  kTrackListAllMidi = 16,
  kTrackListAllWave = 32,
};
// Item data of the "All ..." entries.
enum { kAllTracks = -1, kAllMidiTracks = -2, kAllWaveTracks = -3, kTempoTrack = -4 };

// trackNames: display names of all tracks in voice-list order; the first waveTracks are waves.
ChoiceList BuildTrackList(int flags, int selected, int waveTracks,
                          const std::vector<std::string>& trackNames);

// Turns a selection into first..last track numbers; anything unknown leaves them unchanged.
void TrackRange(int selection, int trackCount, int waveTracks, int* first, int* last);

}  // namespace nv
