// The selection of the Score View and the musical clipboard.
//
//   SelEntry, Selection(), ClearSelection, IsSelected   the selected events, in song order
//   SelectEvent, SelectAll, SelectMeasures, SelectTracks, SelectRange   ways to select
//   SelectionBounds                     first and last time, bar and track of the selection
//   CopySelection                       the selection into the clipboard song (context 1)
//   DeleteSelection, CutSelection       take the selected events out of the song
//   PasteClipboard                      the clipboard into the song at a track, bar and tick
//   MoveSelection                       dragging: the selected notes by ticks and semitones
//   ClipboardTracks, ClipboardBars      what the clipboard holds
//
// The selection lives outside the song store (it is not song data and is never saved); it
// names events by measure block id and byte offset, so every edit that moves events clears
// it or selects anew. Selectable are the events that sound or carry text: notes, program
// changes, controllers, aftertouch, pitch bends, texts and lyrics, system-exclusive and
// noodle events. A note that sounds on past its bar line is one event with its tie pieces:
// deleting it deletes the pieces, copying it copies the note whole.
#pragma once

#include <cstdint>
#include <vector>

namespace nv {

constexpr uint16_t kMsgMeasureOutOfRange = 65504;
constexpr uint16_t kMsgPasteIntoLoop = 65460;
constexpr uint16_t kMsgLoopTrack = 65463;
constexpr uint16_t kMsgIllegalDrag = 65433;

struct SelEntry {
  int track;
  uint32_t bar;
  uint16_t measure, offset;
  // What the event was when it was selected: an entry whose event has since moved (the song
  // changed under the selection) names nothing.
  int16_t type = -1;
  uint16_t time = 0;
};

const std::vector<SelEntry>& Selection();
void ClearSelection();
bool IsSelected(uint16_t measure, uint16_t offset);
// Whether an event record may be selected.
bool Selectable(const uint8_t* record);

// Adds one event (or, with toggle, removes it when it was selected).
void SelectEvent(int track, uint32_t bar, uint16_t measure, uint16_t offset, bool toggle);
// Every selectable event of every ordinary measure of every track. Returns the count.
int SelectAll();
// Measures from..to (1-based) of every track. 0, or 65504 with *badField 530 (from) or 531
// (to) when a value is out of range (shown on that field by the caller). A "to" beyond the
// last measure is lowered to it.
int SelectMeasures(int from, int to, bool add, int* badField);
// Tracks first..last (0-based). 0, or 65463 when one of them holds a loop (nothing changes).
int SelectTracks(int first, int last, bool add);
// Events of tracks first..last from song tick `from` up to (not including) `to`, notes also
// only within pitches low..high. Returns the count added.
int SelectRange(int firstTrack, int lastTrack, uint32_t from, uint32_t to, int low, int high,
                bool add);

struct SelBounds {
  uint32_t startTime = 0, endTime = 0;  // song ticks of the first and last selected event
  uint32_t startBar = 0, endBar = 0;
  int startOffset = 0, endOffset = 0;  // ticks into those bars
  int firstTrack = 0, lastTrack = 0;
};
// False when nothing is selected or an entry no longer names an event.
bool SelectionBounds(SelBounds* out);

// Replaces the clipboard song with the selection: one track for each track from the first to
// the last selected, one measure for each bar from the first to the last selected. 0 copied;
// 1 nothing selected (the clipboard keeps what it had) or a failure (the document unchanged).
int CopySelection();
// Deletes the selected events (and the tie pieces of deleted notes), empties the selection,
// re-transcribes the touched measures and marks the song changed. Returns the count deleted.
int DeleteSelection();
// Undo copy, then copy, then delete. 0 done; 1 nothing selected or the user declined.
int CutSelection();

bool ClipboardHasData();
int ClipboardTracks();
int ClipboardBars();
// Drops the clipboard song (tests; the program keeps it to its end).
void ResetClipboard();

// Pastes the clipboard at track, bar and tick: clipboard track k on track + k (tracks added
// at the end as needed), clipboard measure m in bar + m, each event at its tick + tick
// (carried on into the following bars when it passes the bar's end; bars are added at the
// song's end when the paste reaches past it). 0 done; 65460 when it would reach a loop
// measure of an existing track (nothing changes); 1 nothing to paste or a failure. The
// caller saves the undo state first. The pasted events become the selection.
int PasteClipboard(int track, uint32_t bar, int tick);

// Splice paste: first inserts as many bars as the clipboard holds (with its time signatures)
// before bar `bar` in every track, moving the later music right, then pastes there. 0 done;
// 65462 when the song holds a loop or more than one ruler (nothing changes); 1 a failure.
int SplicePasteClipboard(int track, uint32_t bar, int tick);
// Inserts bars of these (numerator, denominator) before bar `at` (at most the bar count: at
// the end) in every track, each measure with the clef and key of the track's measure there.
// 0 done; 1 a failure (nothing changes).
int InsertBarsBefore(uint32_t at, const std::vector<std::pair<int, int>>& signatures);

// Splice cut: Cut, then the bars from the selection's first to its last are taken out of
// every track, the later music moving left (all bars selected: only the events go). Notes
// sounding into the removed bars end at their bar line. 0 done; 65462 when the song holds a
// loop or more than one ruler (nothing changes); 1 nothing selected or the user declined.
int SpliceCutSelection();
// Takes bars first..last (from 0, inclusive) out of every track. 0 done; 1 a bad range or
// a broken song (nothing changes).
int DeleteBars(uint32_t first, uint32_t last);

// Moves the selected notes by deltaTicks and deltaPitch (other selected events by the ticks
// only), as dragging does. 0 moved; 65462 when a note would land in a loop measure or
// outside the song (nothing changes); 1 a failure. The moved events stay selected.
int MoveSelection(int64_t deltaTicks, int deltaPitch);

// The note editor's fields: pitch, velocities, channel 0..15, start bar and tick, duration.
struct NoteFields {
  int pitch = 60, onVelocity = 100, offVelocity = 64, channel = 0;
  uint32_t bar = 0;
  int tick = 0, duration = 96;
};
// Replaces the note at (measure, offset) of track and bar (with its tie pieces) by a note made
// from the fields, in the measure of its start. 0 done; 65462 when that measure is a loop
// measure (nothing changes); 1 a failure.
int ReplaceNote(int track, uint32_t bar, uint16_t measure, uint16_t offset, const NoteFields& f);

}  // namespace nv
