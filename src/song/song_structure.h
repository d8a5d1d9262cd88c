// Song structure: voices, measures, the ruler, vertical rings, cursors, new and close.
//
//   NewSong                      one layout element, one voice, N bars of 4/4 with whole rests
//   CloseSong                    free everything, reset the store and the global records
//   MakeRulerHeader, MakeRulermark, MakeMeasure, MakeVoice, AppendBar   building blocks
//   LinkBarRing                  tie a bar's rulermark and measures into its vertical ring
//   FreeVoice                    release a voice and what it owns (song close)
//   NormalizeVoice               settings out of range become "not set" (after load/import)
//   SetCloseSongHook             what closing also does elsewhere (tuning values, wave tracks)
//   SelectVoiceByIndex / ById, CurrentVoiceIndex, VoiceByIndex, RulermarkByBar,
//   MeasureByVoiceBar, VoiceCount, LayoutElementCount              cursor operations
//   ForEachVoice, ForEachMeasure, ForEachRulermark, ForEachInBar   walks (bounded)
//
// Results follow the store's convention: ids (0 on failure), 0 / nonzero status.
#pragma once

#include <cstdint>

#include "song/block_store.h"
#include "song/song_header.h"
#include "song/song_records.h"

namespace nv {

constexpr int kCurrentIndex = -23;       // "the current one" for the by-index lookups
constexpr uint16_t kNoVoiceIndex = 65535, kBrokenVoiceList = 65534;

// Makes a new song in the selected context (closing what is there): 0 ok, 1 out of memory
// (the partial song is closed again).
int NewSong(int measures);
// Frees every layout element and voice, resets the store, sets the headers from the
// defaults (keeping header A's run-time fields) and clears the counts and cursors.
void CloseSong();

// A ruler header with reference count 0 and no rulermarks.
uint16_t MakeRulerHeader();
// A rulermark of num/den at startTick with the given tempo, its time-signature record and
// divisionsPerBeat division entries per beat; not yet linked. 0 on failure.
uint16_t MakeRulermark(int num, int den, uint32_t startTick, int16_t tempo,
                       int divisionsPerBeat);
// A measure of numerator num holding one whole-bar rest; not yet linked. 0 on failure.
uint16_t MakeMeasure(int num);
// A voice with the new-voice defaults, no measures, not in the list. 0 on failure.
uint16_t MakeVoice();
// Appends a bar at the end of a ruler: a rulermark of num/den and, in every voice that uses
// the ruler, a measure holding a whole-bar rest; all tied into the bar's ring. Returns the
// rulermark id, 0 on failure.
uint16_t AppendBar(uint16_t rulerHeaderId, int num, int den);
// Adds a voice at the end of the voice list on ruler rulerHeaderId, with a measure for every
// bar of that ruler (joined to the vertical rings). Returns the voice id, 0 on failure.
uint16_t AddVoice(uint16_t rulerHeaderId);
// Frees a voice: name, measures (and their events' blocks), its ruler reference (the ruler
// goes at 0), the voice block; updates first voice and voice count. Links are not touched.
void FreeVoice(uint16_t voiceId);

// Normalises a voice's settings after loading or importing: a channel outside 1..16 makes
// channel, program and volume not set; a negative program, pan, reverb, chorus or volume
// becomes not set; a port not below portCount becomes not set. Returns true when it changed.
bool NormalizeVoice(VoiceBlock* v, int portCount);

// Cursor operations (header A, voice area). SelectVoiceByIndex: 0, -1 beyond the voices,
// -2 unreachable block. SelectVoiceById: 0, 1 not in the list.
int SelectVoiceByIndex(int index);
int SelectVoiceById(uint16_t voiceId);
uint16_t CurrentVoiceIndex();
VoiceBlock* VoiceByIndex(int index, uint16_t* id);
RulermarkHeader* RulermarkByBar(int bar, uint16_t* id);
MeasureHeader* MeasureByVoiceBar(int voiceIndex, int bar, uint16_t* id);
int VoiceCount();
int LayoutElementCount();
// Called at the end of CloseSong (hands the tuning values on, clears the wave tracks).
void SetCloseSongHook(void (*hook)());
// Also called at the end of CloseSong, after that hook: the wave tracks forget their waves.
void SetWaveCloseSongHook(void (*hook)());
// Drops the cached table of voice ids by index (called by code that edits the voice list).
void InvalidateVoiceCache();

// Walks. The callback gets the id and returns true to go on. Each walk returns the number of
// blocks visited, or -2 when a link leads to a missing block (the walk stops there). A walk
// ends when it comes back to its first block, meets id 0 or reaches its count.
template <class F>
int ForEachVoice(F&& f) {
  uint16_t first = HeaderB().voice;
  int count = VoiceCount();
  uint16_t id = first;
  int i = 0;
  while (i < count && id != 0) {
    VoiceBlock* v = BLK_As<VoiceBlock>(id);
    if (!v) return -2;
    uint16_t next = v->next;
    ++i;
    if (!f(id) || next == first) break;
    id = next;
  }
  return i;
}

template <class F>
int ForEachMeasure(uint16_t voiceId, F&& f) {
  VoiceBlock* v = BLK_As<VoiceBlock>(voiceId);
  if (!v) return -2;
  uint16_t first = v->firstMeasure;
  uint32_t count = v->measureCount;
  if (count > HeaderA().idNextUnused) count = HeaderA().idNextUnused;  // a damaged count
  uint16_t id = first;
  uint32_t i = 0;
  while (i < count && id != 0) {
    MeasureHeader* m = BLK_As<MeasureHeader>(id);
    if (!m) return -2;
    uint16_t next = m->next;
    ++i;
    if (!f(id) || next == first) break;
    id = next;
  }
  return static_cast<int>(i);
}

template <class F>
int ForEachRulermark(uint16_t rulerHeaderId, F&& f) {
  RulerHeader* r = BLK_As<RulerHeader>(rulerHeaderId);
  if (!r) return -2;
  uint16_t first = r->firstRulermark;
  uint32_t limit = HeaderA().idNextUnused;  // no chain has more members than ids exist
  uint16_t id = first;
  int n = 0;
  while (id != 0 && static_cast<uint32_t>(n) < limit) {
    RulermarkHeader* m = BLK_As<RulermarkHeader>(id);
    if (!m) return -2;
    uint16_t next = m->next;
    ++n;
    if (!f(id) || next == first) return n;
    id = next;
  }
  return n;
}

// Walks a bar's vertical ring downwards from start (any member), start included; at most
// voices + 1 steps.
template <class F>
int ForEachInBar(uint16_t startId, F&& f) {
  int limit = VoiceCount() + 1;
  uint16_t id = startId;
  for (int i = 0; i < limit; ++i) {
    MeasureHeader* m = BLK_As<MeasureHeader>(id);
    if (!m) return -2;
    uint16_t down = m->down;
    if (!f(id) || down == startId) return i + 1;
    id = down;
  }
  return limit;
}

}  // namespace nv
