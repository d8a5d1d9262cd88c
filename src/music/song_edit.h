// Small editing helpers the music operations share: lists of ids, event removal, tie chains
// and the marks that make a measure be transcribed again.
//
//   VoiceIdList, MeasureIdList, RulermarkIdList   ids in song order (empty on a broken walk)
//   EventOffsets                                   byte offsets of a measure's records
//   RemoveEventAt                                  takes one record out of a measure
//   DropNoteAttr                                 drops one attribute code of a note
//   TiePieceAt                                     the continuation of a tied note in a measure
//   MarkMeasureForNotation                         the measure is transcribed again
//   RulerOfSong, BarDenominator, TempoAtBarEnd     ruler lookups
#pragma once

#include <cstdint>
#include <vector>

#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_records.h"

namespace nv {

std::vector<uint16_t> VoiceIdList();
std::vector<uint16_t> MeasureIdList(uint16_t voiceId);
std::vector<uint16_t> RulermarkIdList();
// The song's ruler (header B's ruler, else the first voice's).
uint16_t RulerOfSong();

// Offsets of every record of a measure, in order; stops at a record that does not fit.
std::vector<uint16_t> EventOffsets(uint16_t measureId);
// Takes the record at offset out (bytes used and the count follow). Frees nothing it owns.
void RemoveEventAt(uint16_t measureId, uint16_t offset);
// Drops the first attribute code `code` of the note at offset; false when it had none.
bool DropNoteAttr(uint16_t measureId, uint16_t offset, uint8_t code);

// Ties as playback reads them: a note ties out of its measure when it carries attribute 0
// and sounds past the bar line; a note at tick 0 continues a tie when it carries attribute 1
// or the measure before holds a note of its key and channel that ties out.
bool NoteTiesOut(uint16_t measureId, uint16_t offset);
// A piece transcription writes inside a measure for a note tied on from earlier in it
// (attribute 1, a written start of its own): it sounds neither on nor off.
inline bool IsNotationPiece(const NoteEvent* n) {
  return NoteHasAttr(n, kAttrTiedIn) && n->notatedStart != 0;
}
bool NoteContinuesTie(uint16_t measureId, uint16_t offset);
// Offset of the first note at tick 0 of measureId with pitch and channel (the piece that
// continues such a note tied out of the measure before), 0 when there is none.
uint16_t TiePieceAt(uint16_t measureId, int pitch, int channel);

void MarkMeasureForNotation(uint16_t measureId);

inline NoteEvent* NoteAt(uint16_t measureId, uint16_t offset) {
  return reinterpret_cast<NoteEvent*>(BLK_Ptr(measureId) + offset);
}
inline EventHead* EventAt(uint16_t measureId, uint16_t offset) {
  return reinterpret_cast<EventHead*>(BLK_Ptr(measureId) + offset);
}
// A note record large enough to read its fields.
inline bool IsNote(const EventHead* e) {
  return e->type == kEvNote && e->cb >= 28;
}

// Denominator of bar `bar` (0-based), 4 when it cannot be reached.
int BarDenominator(int bar);
// The tempo in effect at the end of a rulermark's bar (its last tempo change, else its start).
int16_t TempoAtBarEnd(uint16_t markId);
// Recomputes every rulermark's start tick from the bar lengths.
void RestampRuler();

}  // namespace nv

namespace nv {

// Ties every bar's rulermark and measures into its vertical ring in voice-list order.
void RelinkRings();
// Moves the voice at index `from` so that it stands at index `to` of the list.
void MoveVoiceInList(int from, int to);
// A new voice (measures with whole-bar rests for every bar) standing at index `index`.
uint16_t NewVoiceAt(int index);
// Unlinks the voice at `index` from the list and frees it with everything it owns.
void RemoveVoice(int index);
// A song made without wave tracks (SongLacksWaveTracks, song/wave_track_count.h), opened or
// made new while a wave device exists, gets them: WaveTrackCount() empty tracks are put in
// front of its tracks, so that its music stays on MIDI tracks, and the first MIDI track
// becomes the current one. The number of tracks put in (0 when the song has its wave
// tracks, or there are none; fewer when memory runs out).
int LeadWithWaveTracks();
// Gives a copied record blocks of its own for the texts and data it names (0 ok, 1 failure).
int CopyOwnedBlocks(uint8_t* record);
// Copies the record at offset of one measure into another at its time, with its own blocks.
int CopyEventInto(uint16_t fromMeasure, uint16_t offset, uint16_t toMeasure);
// Moves the record at offset into another measure at its time (its blocks go with it).
int MoveEventInto(uint16_t fromMeasure, uint16_t offset, uint16_t toMeasure);

}  // namespace nv
