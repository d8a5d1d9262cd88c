/*
 * Builds the rows of port and track choice lists from plain values, so the caller only copies
 * texts, item data and the selected row into a control. Port and track texts come from the names
 * passed in, and the fixed rows come from SettingText. TrackRange turns the item data that
 * BuildTrackList stored back into track numbers.
 */
#include "shell/track_lists.h"

#include <cstdio>

#include "shell/settings.h"

namespace nv {

ChoiceList BuildPortList(int interfaceType, bool mapperInUse,
                         const std::vector<std::string>& portNames, int selected) {
  ChoiceList list;
  if (interfaceType == kInterfaceMultimedia && !mapperInUse) {
    for (size_t i = 0; i < portNames.size(); ++i) {
      char text[64];
      // Each port gets a letter from its index, wrapping after Z: ports "Synth" and "Out" become
      // "A. Synth" and "B. Out".
      std::snprintf(text, sizeof text, "%c. %s", static_cast<char>('A' + i % 26),
                    portNames[i].c_str());
      list.entries.push_back({text, static_cast<int>(i)});
    }
    if (selected == -128 || selected < 0 || selected >= static_cast<int>(portNames.size()))
      selected = 0;
  } else {
    const uint16_t id = interfaceType == kInterfaceMultimedia ? 124 : 35;  // "Midi Mapper"
    list.entries.push_back({SettingText(id), 0});                          // / "Default Port"
    // With the mapper in use or another interface, one fixed row stands for the output, so that
    // row is always the selection.
    selected = 0;
  }
  // An empty name list leaves no row to select, so -1 keeps the control's previous selection.
  list.selectedIndex = list.entries.empty() ? -1 : selected;
  return list;
}

ChoiceList BuildTrackList(int flags, int selected, int waveTracks,
                          const std::vector<std::string>& trackNames) {
  ChoiceList list;
  if (waveTracks < 2) flags &= ~kTrackListAllWave;
  // Trace with no flags, 3 wave tracks and selected -15: -15 is below zero, so it becomes 3, then
  // the increment below makes it 4.
  const bool wasMinus15 = selected == -15;
  if (flags & kTrackListMidiOnly) {
    if (flags & kTrackListAllMidi)
      selected = kAllMidiTracks;
    else if (selected < waveTracks)
      selected = waveTracks;
  } else if (flags & kTrackListWaveOnly) {
    if (selected < 0 || selected >= waveTracks) selected = 0;
  } else if (selected < 0) {
    selected = waveTracks;
  }
  if (wasMinus15) ++selected;

  if (flags & kTrackListAll) list.entries.push_back({SettingText(39), kAllTracks});
  if (flags & kTrackListAllMidi) list.entries.push_back({SettingText(40), kAllMidiTracks});
  if (flags & kTrackListAllWave) list.entries.push_back({SettingText(41), kAllWaveTracks});
  if (flags & kTrackListTempo) list.entries.push_back({SettingText(38), kTempoTrack});
  for (int t = 0; t < static_cast<int>(trackNames.size()); ++t) {
    const bool wave = t < waveTracks;
    if ((flags & kTrackListMidiOnly) && wave) continue;
    if ((flags & kTrackListWaveOnly) && !wave) continue;
    list.entries.push_back({trackNames[t], t});
  }
  // The selection is matched by item data, not by position; when no row carries the selected
  // value, selectedIndex stays -1.
  for (size_t i = 0; i < list.entries.size(); ++i)
    if (list.entries[i].data == selected) list.selectedIndex = static_cast<int>(i);
  return list;
}

// Example with 5 tracks of which 2 are waves: kAllMidiTracks gives 2..4, kAllWaveTracks gives
// 0..1, and kTempoTrack leaves both untouched.
void TrackRange(int selection, int trackCount, int waveTracks, int* first, int* last) {
  if (selection == kAllTracks) {
    *first = 0;
    *last = trackCount - 1;
  } else if (selection == kAllMidiTracks) {
    *first = waveTracks;
    *last = trackCount - 1;
  } else if (selection == kAllWaveTracks) {
    *first = 0;
    *last = waveTracks - 1;
  } else if (selection >= 0 && selection < trackCount) {
    *first = *last = selection;
  }
}

}  // namespace nv
