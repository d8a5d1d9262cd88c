// The walk of the playback feed: from a start tick, measure by measure and track by track,
// every event becomes FeedEntry records in a caller-owned working array.
//
//   FeedWalkSettings   what to walk (tracks, file or engine form, measure limit)
//   FeedWalkResult     entries made, where the walk stopped and why
//   CollectFeedEntries the walk itself; reads the song, allocates nothing
#pragma once

#include <climits>
#include <cstdint>

#include "sequencer/feed_entry.h"
#include "sequencer/feed_pack.h"

namespace nv {

constexpr int kAllTracks = -1;   // track selection: every track of the song
constexpr int kTempoTrack = -2;  // track selection: the tempo map alone (file export)

struct FeedWalkSettings {
  int32_t start = 0;      // request time (ticks)
  int measureLimit = 0;   // 0: as many as fit; 1: one; 11: eleven
  bool fileForm = false;  // track settings applied, texts and the song-start metas added
  int trackSelection = kAllTracks;
  int tempoPercent = 100;       // single-track export only
  uint8_t waveTrackNumber = 0;  // data of the 0xFF 0x0E entry at the song start (file form)
  bool loopExtension = false;   // a track with an endless loop is being recorded
  // The request does not start where the one before it said the next should (a locate):
  // notes that continue a note held over the bar line at the start are struck there.
  bool freshStart = false;
  int32_t packBase = 0;         // the time the first packed delta will count from
  int64_t fileCarry = 0;        // file ticks added to the first delta (file form)
  uint32_t sizeLimit = 0;       // the reply may take at most this many bytes
  // Last tick of a reply that covers only part of a bar (one bar too big for the buffer):
  // notes starting up to it come with their note-offs; other events only before it.
  int32_t limit = INT32_MAX;
  // Polled after every measure: the engine's data-request status (7 cancel, 8 busy).
  uint8_t (*status)() = nullptr;
};

struct FeedWalkResult {
  int count = 0;             // entries in the array
  bool pastEnd = false;      // the start lies at or after the song's end: nothing walked
  bool reachedEnd = false;   // the walk ran to the song's end
  bool cancelled = false;    // status 7 was seen
  bool arrayFull = false;    // a measure did not fit and was dropped
  int32_t walkEnd = 0;       // start of the first measure not walked
  int32_t firstBarEnd = 0;   // end of the bar holding the start
  bool heldAtLimit = false;  // an event other than a note lies exactly at the limit
  int measures = 0;          // measures walked completely
};

FeedWalkResult CollectFeedEntries(const FeedWalkSettings& s, FeedEntry* entries, int capacity,
                                  FileBars* fileBars);

}  // namespace nv
