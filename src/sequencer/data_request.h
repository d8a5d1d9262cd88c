// DM_MidiDataRequest: the engine's pull of playback data, and the file writer's use of it.
//
//   DM_MidiDataRequest     modes (DataRequestMode) 0 deferred: notice 0x404; 1 at most 11
//                          measures; 2 one measure; 3 as many as fit; 4 prefetch into the
//                          save slots; 5 collect the save slots
//   FeedFileModeRequest    one mode-3 request in file form for one track selection
//   SetFeedSharedState     the engine's shared state block (data-request status at +53)
//   FeedRequestStatus / SetFeedRequestStatus   that status byte (7 cancel, 8 busy)
//   SetFeedLoopExtension   a track with an endless loop is being recorded
//   ResetFeed              drops the save slots and the outstanding flag (transport start/stop)
//
// Results: the tick at which the next request should start, kFeedFailed (-1), or
// kFeedSongEnd (-2). A reply buffer is a transfer block (feed_buffer.h) of size + 4 bytes that
// the receiver frees together with the copies named inside it (ReleaseFeedReply).
//
// Threads: modes 0 and 5 may be called from the engine's timing context at any time; a
// building mode entered while another request is being built sets the status to 8 and
// returns 0 (-1 when it was 8 already).
#pragma once

#include <cstdint>

#include "corbit/sequencer_interface.h"
#include "sequencer/feed_collect.h"

namespace nv {

// Modes, status values, notice 0x404, SequencerSharedState and SqHandle are the engine's
// (corbit/sequencer_interface.h).
constexpr int32_t kFeedFailed = -1;
constexpr int32_t kFeedSongEnd = -2;
constexpr uint8_t kRequestStatusIdle = 0;
constexpr int kMeasuresPerRequest = 11;
constexpr uint32_t kRequestHeadroom = 1704;  // bytes besides the buffer a request needs free

// Has the type DmMidiDataRequestFn: handed to SQ_Initialize and called by the file writer.
int32_t DM_MidiDataRequest(uint16_t* size, int32_t* time, uint16_t* bytes, SqHandle* buffer,
                           uint16_t mode);

struct FeedFileSelection {
  int track = kAllTracks;       // a voice index, kTempoTrack or kAllTracks
  int tempoPercent = 100;       // applied to tempo entries of a single-track export
  uint8_t waveTrackNumber = 0;  // data of the 0xFF 0x0E entry on the song's first measure
};
// The file writer's request: mode 3, file form, this selection for this one request.
int32_t FeedFileModeRequest(const FeedFileSelection& selection, uint16_t size, int32_t time,
                            uint16_t* bytes, SqHandle* buffer);

// The engine's shared state (its data-request status at +53), or nullptr for a status byte of
// the feed's own (before the engine starts, tests).
void SetFeedSharedState(SequencerSharedState* state);
uint8_t FeedRequestStatus();
void SetFeedRequestStatus(uint8_t status);

void SetFeedLoopExtension(bool on);
bool FeedDeferredOutstanding();
// Frees what the save slots hold, clears the outstanding and building flags and the file-form
// continuation; the status byte is left alone.
void ResetFeed();

}  // namespace nv
