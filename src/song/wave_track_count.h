// The wave tracks: the leading tracks of a song, reserved for wave audio (their events name
// wave files; the MIDI tracks follow them). Every view, dialog, the mixer, printing, the score
// editor, transcription, the importer and the wave worker ask here which tracks they are.
//
//   WaveTrackCount        how many tracks lead every song as wave tracks: the wave library's
//                         track count while a wave device exists, 0 without one (then every
//                         track is a MIDI track and songs look as they always did)
//   SetWaveTrackCount     set when the wave library is taken into use or given up
//   IsWaveTrack           a track index below the count
//   SongLacksWaveTracks   the open song was made without wave tracks: its leading tracks hold
//                         MIDI data, or it has no track beyond them and no wave in them
//   TrackHoldsMidiData    a track with notes, channel messages, system-exclusive or noodles
#pragma once

namespace nv {

int WaveTrackCount();
void SetWaveTrackCount(int count);
bool IsWaveTrack(int track);

bool SongLacksWaveTracks();
bool TrackHoldsMidiData(int track);

}  // namespace nv
