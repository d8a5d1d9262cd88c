#include "song/undo_store.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "base/platform.h"
#include "song/block_store.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace nv {
namespace {

constexpr uint16_t kMsgUndoNoMemory = 65447, kMsgCannotUndo = 65411;
constexpr size_t kRecordsSize = 2 * kSongHeaderSize + kVoiceAreaSize;

// A song of context 0 as bytes: header A, header B, the voice area, then (u16 id, u16 size,
// data) for every live block in ascending id order.
struct SongCopy {
  std::vector<uint8_t> bytes;
  UndoKind what = UndoKind::kNone;
};

SongCopy g_kept;

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Copies the selected context's song. kUndoOk, kUndoNoMemory or kUndoFailed.
int TakeCopy(std::vector<uint8_t>* out) {
  size_t total = kRecordsSize;
  for (uint16_t id = BLK_First(); id != kEndMark; id = BLK_Next(id)) total += 4 + BLK_Size(id);
  std::vector<uint8_t> bytes;
  try {
    bytes.reserve(total);
  } catch (const std::bad_alloc&) {
    return kUndoNoMemory;
  }
  const auto* a = reinterpret_cast<const uint8_t*>(&HeaderA());
  const auto* b = reinterpret_cast<const uint8_t*>(&HeaderB());
  const auto* v = reinterpret_cast<const uint8_t*>(&Voices());
  bytes.insert(bytes.end(), a, a + kSongHeaderSize);
  bytes.insert(bytes.end(), b, b + kSongHeaderSize);
  bytes.insert(bytes.end(), v, v + kVoiceAreaSize);
  for (uint16_t id = BLK_First(); id != kEndMark; id = BLK_Next(id)) {
    const uint8_t* data = BLK_Ptr(id);
    uint16_t size = BLK_Size(id);
    if (!data || bytes.size() + 4 + size > total) return kUndoFailed;
    Put16(bytes, id);
    Put16(bytes, size);
    bytes.insert(bytes.end(), data, data + size);
  }
  *out = std::move(bytes);
  return kUndoOk;
}

// Replaces the selected context's song with a copy. False when memory ran out (the store is
// then partly filled; the caller puts a whole song back).
bool PutCopy(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < kRecordsSize) return false;
  BLK_Reset();
  // The live store fields and run-time values of header A stay; the rest is the copy's.
  SongHeader live = HeaderA();
  SongHeader a;
  std::memcpy(&a, bytes.data(), kSongHeaderSize);
  uint8_t* dst = HdrBytes(a);
  const uint8_t* src = HdrBytes(live);
  std::memcpy(dst, src, 8);
  std::memcpy(dst + kStoreFieldsLow, src + kStoreFieldsLow, kStoreFieldsLowEnd - kStoreFieldsLow);
  std::memcpy(dst + kStoreFieldsHigh, src + kStoreFieldsHigh,
              kStoreFieldsHighEnd - kStoreFieldsHigh);
  HeaderA() = a;
  std::memcpy(&HeaderB(), bytes.data() + kSongHeaderSize, kSongHeaderSize);
  std::memcpy(&Voices(), bytes.data() + 2 * kSongHeaderSize, kVoiceAreaSize);
  bool ok = true;
  for (size_t at = kRecordsSize; at + 4 <= bytes.size();) {
    uint16_t id = Get16(&bytes[at]), size = Get16(&bytes[at + 2]);
    at += 4;
    if (at + size > bytes.size() || BLK_AllocAt(id, size) != 0) {
      ok = false;
      break;
    }
    std::memcpy(BLK_Ptr(id), &bytes[at], size);
    at += size;
  }
  InvalidateVoiceCache();
  BumpSongEpoch();
  return ok;
}

}  // namespace

int UndoSave(UndoKind what) {
  ScopedSongContext context(0);
  // The old copy goes first: it would not match the song after this edit, and its memory may
  // be what the new copy needs.
  UndoForget();
  std::vector<uint8_t> bytes;
  int r = TakeCopy(&bytes);
  if (r != kUndoOk) return r;
  g_kept.bytes = std::move(bytes);
  g_kept.what = what;
  return kUndoOk;
}

int UndoRestore() {
  if (!UndoAvailable()) return kUndoFailed;
  ScopedSongContext context(0);
  std::vector<uint8_t> now;
  int r = TakeCopy(&now);
  if (r != kUndoOk) return r;
  if (!PutCopy(g_kept.bytes)) {
    // Memory ran out half-way: the song as it was goes back (it fitted before).
    PutCopy(now);
    HeaderA().modified = 1;
    return kUndoNoMemory;
  }
  g_kept.bytes = std::move(now);
  HeaderA().modified = 1;
  return kUndoOk;
}

bool UndoAvailable() {
  return !g_kept.bytes.empty();
}
UndoKind UndoWhat() {
  return g_kept.what;
}
size_t UndoBytes() {
  return g_kept.bytes.size();
}

void UndoForget() {
  std::vector<uint8_t>().swap(g_kept.bytes);
  g_kept.what = UndoKind::kNone;
}

int TakeSongSnapshot(std::vector<uint8_t>* out) {
  ScopedSongContext context(0);
  return TakeCopy(out);
}

int PutSongSnapshot(const std::vector<uint8_t>& snapshot) {
  if (snapshot.size() < kRecordsSize) return kUndoFailed;
  ScopedSongContext context(0);
  std::vector<uint8_t> now;
  int r = TakeCopy(&now);
  if (r != kUndoOk) return r;
  if (!PutCopy(snapshot)) {
    PutCopy(now);
    return kUndoNoMemory;
  }
  return kUndoOk;
}

bool UndoSaveOrAsk(UndoKind what) {
  int r = UndoSave(what);
  if (r == kUndoOk) return true;
  return AskQuestion(r == kUndoNoMemory ? kMsgUndoNoMemory : kMsgCannotUndo, 0, kAskYesNo) ==
         kAnswerYes;
}

}  // namespace nv
