// DM_MidiDataRequest: re-entry guard, modes, memory checks, the build of one reply.
#include "sequencer/data_request.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "base/platform.h"
#include "sequencer/feed_buffer.h"
#include "sequencer/feed_pack.h"

namespace nv {

namespace {

uint8_t g_ownStatus = 0;
std::atomic<uint8_t*> g_status{&g_ownStatus};
std::atomic<bool> g_building{false};
std::atomic<bool> g_outstanding{false};
std::atomic<bool> g_loopExtension{false};

struct SaveSlots {
  uint16_t bytes = 0;
  uint32_t buffer = 0;
  int32_t result = kFeedFailed;
};
std::mutex g_slotsLock;
SaveSlots g_slots;

// File-form continuation: where the previous file reply of the same selection ended. The next
// reply, asked from the time it named, adds the file ticks from that reply's last record to
// its own start to its first delta, so that the file's deltas run on unbroken.
struct FileContinuation {
  bool valid = false;
  int track = 0;
  int32_t next = 0;
  int64_t carry = 0;
};
FileContinuation g_fileCont;

// Where the previous engine-form reply said the next request should start; a request from
// anywhere else is a locate (cleared with the transport's start and stop).
struct PlayContinuation {
  bool valid = false;
  int32_t next = 0;
};
PlayContinuation g_playCont;

// The working array, its sort scratch and the file bars live from request to request.
std::vector<FeedEntry> g_work;
FileBars g_fileBars;

uint8_t LoadStatus() {
  return std::atomic_ref<uint8_t>(*g_status.load()).load();
}
void StoreStatus(uint8_t v) {
  std::atomic_ref<uint8_t>(*g_status.load()).store(v);
}

struct Reply {
  int32_t result = kFeedFailed;
  uint16_t bytes = 0;
  uint32_t buffer = 0;
};

struct BuildRequest {
  uint16_t size;
  int32_t time;
  int measureLimit;
  bool endWithData;  // mode 3 and 4: a walk that reached the end answers -2 with its data
  bool prefetch;     // mode 4: a reply of no bytes, or of meter and tempo only at the end, is
                     // the song's end
  bool fileForm;
  FeedFileSelection selection;
};

Reply Build(const BuildRequest& q) {
  Reply reply;
  uint32_t available = AvailableMemory();
  if (static_cast<uint64_t>(q.size) + kRequestHeadroom > available) {
    ShowErrorCode(kSqErrOutOfMemory);
    return reply;
  }
  uint32_t room = available - 100 < q.size ? available - 100 : q.size;
  int capacity = static_cast<int>(room / sizeof(FeedEntry)) - 10;
  if (capacity >= 26) capacity -= 10;
  if (capacity < 10) {
    ShowErrorCode(kSqErrOutOfMemory);
    return reply;
  }
  uint32_t block = TransferAlloc(static_cast<uint32_t>(q.size) + 4);
  if (!block) {
    ShowErrorCode(kSqErrOutOfMemory);
    return reply;
  }
  if (g_work.size() < static_cast<size_t>(capacity) * 2)
    g_work.resize(static_cast<size_t>(capacity) * 2);
  FeedEntry* entries = g_work.data();
  FeedEntry* scratch = entries + capacity;

  FeedWalkSettings s;
  s.start = q.time;
  s.measureLimit = q.measureLimit;
  s.fileForm = q.fileForm;
  s.trackSelection = q.fileForm ? q.selection.track : kAllTracks;
  s.tempoPercent = q.selection.tempoPercent;
  s.waveTrackNumber = q.selection.waveTrackNumber;
  s.loopExtension = g_loopExtension.load();
  s.packBase = q.time;
  if (q.fileForm && g_fileCont.valid && g_fileCont.track == s.trackSelection &&
      g_fileCont.next == q.time)
    s.fileCarry = g_fileCont.carry;
  s.freshStart = q.fileForm ? !(g_fileCont.valid && g_fileCont.track == s.trackSelection &&
                                g_fileCont.next == q.time)
                            : !(g_playCont.valid && g_playCont.next == q.time);
  if (!q.fileForm) g_playCont.valid = false;  // until this reply names its successor
  s.sizeLimit = q.size;
  s.status = LoadStatus;
  g_fileBars.Clear();
  FeedWalkResult w = CollectFeedEntries(s, entries, capacity, q.fileForm ? &g_fileBars : nullptr);
  if (w.arrayFull && w.measures == 0 && !w.cancelled) {
    // Not even the first bar fits: deliver it in parts. The last tick of this part is the
    // latest one whose events still fit; the next request starts there.
    FeedWalkSettings part = s;
    part.measureLimit = 1;
    int32_t lo = q.time + 1, hi = w.firstBarEnd - 1, best = -1;
    while (lo <= hi) {
      part.limit = lo + (hi - lo) / 2;
      FeedWalkResult probe = CollectFeedEntries(part, entries, capacity, nullptr);
      if (probe.arrayFull) {
        hi = part.limit - 1;
      } else {
        best = part.limit;
        lo = part.limit + 1;
      }
    }
    // A part ends at a tick where only notes start: they come now, and the next request,
    // starting there, skips notes at its start. Other events there would have to wait and
    // could then sound after a note they preceded.
    for (; best > q.time; --best) {
      part.limit = best;
      g_fileBars.Clear();
      w = CollectFeedEntries(part, entries, capacity, q.fileForm ? &g_fileBars : nullptr);
      if (!w.heldAtLimit) break;
    }
    if (best > q.time) {
      w.reachedEnd = false;
      w.walkEnd = best;
    } else {
      w.count = 0;  // nothing can be split off: the request fails
    }
  }

  auto endOfSong = [&] {
    TransferFree(block);
    StoreStatus(kRequestStatusIdle);
    reply.result = kFeedSongEnd;
    return reply;
  };
  if (w.cancelled) {
    TransferFree(block);
    return reply;
  }
  if (w.pastEnd) return endOfSong();
  // No track reaches the bar of the request: the song has ended there.
  if (w.reachedEnd && w.measures == 0) return endOfSong();
  bool mapOnly = true;
  for (int i = 0; i < w.count && mapOnly; ++i) mapOnly = IsMapEntry(entries[i]);
  if (w.reachedEnd && mapOnly && (q.prefetch || (q.fileForm && s.trackSelection != kTempoTrack)))
    return endOfSong();
  if (w.count == 0) {
    TransferFree(block);
    if (w.reachedEnd || q.prefetch) return endOfSong();
    return reply;  // not even one measure fits
  }

  SortFeedEntries(entries, w.count, scratch);
  PackResult p = PackFeedEntries(entries, w.count, TransferPtr(block), q.size, s.packBase,
                                 q.fileForm, q.fileForm ? &g_fileBars : nullptr, s.fileCarry);
  if (!p.ok) {
    ReleaseFeedReply(block, static_cast<uint16_t>(p.bytes), !q.fileForm);
    ShowErrorCode(kSqErrOutOfMemory);
    return reply;
  }
  if (w.reachedEnd && q.endWithData) {
    reply.result = kFeedSongEnd;
    StoreStatus(kRequestStatusIdle);
  } else if (w.reachedEnd && mapOnly) {
    // Bars of rests up to the song's end: they are played out, and the next request, at
    // their end, meets the song's end.
    reply.result = w.walkEnd;
  } else if (w.reachedEnd) {
    reply.result = NextFeedTime(entries, w.count);
  } else {
    // Everything before the first bar not walked has been delivered: the next request starts
    // there (a note-off reaching past it is already in this reply).
    reply.result = w.walkEnd;
  }
  reply.bytes = static_cast<uint16_t>(p.bytes);
  reply.buffer = block;
  if (!q.fileForm) {
    g_playCont.valid = reply.result >= 0;
    g_playCont.next = reply.result;
  }
  if (q.fileForm) {
    g_fileCont.valid = reply.result >= 0;
    g_fileCont.track = s.trackSelection;
    g_fileCont.next = reply.result;
    g_fileCont.carry = g_fileBars.ToFile(reply.result) - g_fileBars.ToFile(p.lastTime);
  }
  return reply;
}

// Runs a build under the re-entry guard. Returns false when the guard refused (result set).
bool Guarded(const BuildRequest& q, Reply* out, int32_t* refused) {
  if (g_building.exchange(true)) {
    if (LoadStatus() == kSqStatusBusy) {
      *refused = kFeedFailed;
    } else {
      StoreStatus(kSqStatusBusy);
      *refused = 0;
    }
    return false;
  }
  *out = Build(q);
  g_building.store(false);
  return true;
}

void FreeSlots(SaveSlots& slots) {
  if (slots.buffer) ReleaseFeedReply(slots.buffer, slots.bytes, true);
  slots = SaveSlots{};
}

}  // namespace

int32_t DM_MidiDataRequest(uint16_t* size, int32_t* time, uint16_t* bytes, SqHandle* buffer,
                           uint16_t mode) {
  if (!size || !time || !bytes || !buffer) return kFeedFailed;
  if (mode == kDataDeferred) {
    *bytes = 0;
    *buffer = 0;
    if (!g_outstanding.exchange(true)) PostNotice(kSqNoticeDataRequest, *size, *time);
    return 0;
  }
  if (mode == kDataCollect) {
    std::lock_guard<std::mutex> lock(g_slotsLock);
    *bytes = g_slots.bytes;
    *buffer = g_slots.buffer;
    int32_t result = g_slots.result;
    g_slots = SaveSlots{};
    g_outstanding.store(false);
    StoreStatus(kRequestStatusIdle);
    return result;
  }
  if (mode > kDataPrefetch) return kFeedFailed;
  *bytes = 0;
  *buffer = 0;
  BuildRequest q{};
  q.size = *size;
  q.time = *time;
  q.measureLimit = mode == kDataElevenMeasures ? kMeasuresPerRequest
                   : mode == kDataOneMeasure   ? 1
                                               : 0;
  q.endWithData = mode == kDataAsManyAsFit || mode == kDataPrefetch;
  q.prefetch = mode == kDataPrefetch;
  Reply r;
  int32_t refused = 0;
  if (!Guarded(q, &r, &refused)) return refused;
  if (mode == kDataPrefetch) {
    std::lock_guard<std::mutex> lock(g_slotsLock);
    FreeSlots(g_slots);  // an earlier prefetch nobody collected
    g_slots.bytes = r.bytes;
    g_slots.buffer = r.buffer;
    g_slots.result = r.buffer ? r.result : (r.result == kFeedFailed ? kFeedFailed : kFeedSongEnd);
    return 0;
  }
  *bytes = r.bytes;
  *buffer = r.buffer;
  return r.result;
}

int32_t FeedFileModeRequest(const FeedFileSelection& selection, uint16_t size, int32_t time,
                            uint16_t* bytes, SqHandle* buffer) {
  if (!bytes || !buffer) return kFeedFailed;
  *bytes = 0;
  *buffer = 0;
  BuildRequest q{};
  q.size = size;
  q.time = time;
  q.endWithData = true;
  q.fileForm = true;
  q.selection = selection;
  Reply r;
  int32_t refused = 0;
  if (!Guarded(q, &r, &refused)) return kFeedFailed;
  *bytes = r.bytes;
  *buffer = r.buffer;
  return r.result;
}

void SetFeedSharedState(SequencerSharedState* state) {
  g_status.store(state ? &state->dataRequestStatus : &g_ownStatus);
}
uint8_t FeedRequestStatus() {
  return LoadStatus();
}
void SetFeedRequestStatus(uint8_t status) {
  StoreStatus(status);
}
void SetFeedLoopExtension(bool on) {
  g_loopExtension.store(on);
}
bool FeedDeferredOutstanding() {
  return g_outstanding.load();
}

void ResetFeed() {
  {
    std::lock_guard<std::mutex> lock(g_slotsLock);
    FreeSlots(g_slots);
  }
  g_outstanding.store(false);
  g_building.store(false);
  g_fileCont = FileContinuation{};
  g_playCont = PlayContinuation{};
}

}  // namespace nv
