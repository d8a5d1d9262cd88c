#include "sequencer/record_ring.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/platform.h"
#include "song/block_store.h"

namespace nv {
namespace {

RecordRing* g_ring = nullptr;
SequencerSharedState* g_shared = nullptr;

constexpr int kMaxSlots = 14;
// A slot: a block of the song store for the message and a buffer of the same size that the
// engine's input context fills. The block store is the main thread's alone (blocks move when
// it allocates), so the buffer reaches the block only when the drain takes it.
struct Slot {
  uint16_t id = 0;  // 0 = empty
  std::vector<uint8_t> buffer;
};
// Messages handed over and not yet taken by the drain.
constexpr int kMaxHanded = 32;
struct Handed {
  uint16_t id = 0;
  std::vector<uint8_t> buffer;
};
std::mutex g_slotMu;
Slot g_slots[kMaxSlots];
Handed g_handed[kMaxHanded];
int g_slotCount = 0;
int g_blockSize = 0;
// The open song's store the slot blocks belong to (context 0, this many resets): a song closed
// or loaded since took their ids.
uint32_t g_slotGeneration = 0;
int g_lastSlot = -1;
std::atomic<bool> g_refillPosted{false};
std::atomic<bool> g_tooLargeSeen{false};

uint8_t* Shared() {
  return reinterpret_cast<uint8_t*>(g_shared);
}
// The indices are shared with the main thread's drain: the write index is published after
// the record's bytes, the read index read before the room is judged.
uint16_t Get16(int offset) {
  uint8_t* p = Shared() + offset;
  return static_cast<uint16_t>(__atomic_load_n(p, __ATOMIC_ACQUIRE) |
                               __atomic_load_n(p + 1, __ATOMIC_ACQUIRE) << 8);
}
void Put16(int offset, uint16_t v) {
  uint8_t* p = Shared() + offset;
  __atomic_store_n(p, static_cast<uint8_t>(v), __ATOMIC_RELEASE);
  __atomic_store_n(p + 1, static_cast<uint8_t>(v >> 8), __ATOMIC_RELEASE);
}

}  // namespace

void SetRecordRing(RecordRing* ring, SequencerSharedState* shared) {
  g_ring = ring;
  g_shared = shared;
}

RecordRing* RecordRingBuffer() {
  return g_ring;
}
SequencerSharedState* RecordRingShared() {
  return g_shared;
}

int SysexBlockSize(bool large) {
  return large ? 58116 : 8192;
}
int SysexSlotCount(bool large) {
  return large ? 2 : 116232 / 8192;
}

// Forgets slots and handed messages whose blocks went with a closed song (not freed: their
// ids may name blocks of the song there now). Called with g_slotMu held.
void ForgetStaleLocked() {
  if (g_slotGeneration == BLK_Generation()) return;
  for (Slot& slot : g_slots) slot.id = 0;
  for (Handed& h : g_handed) h = Handed();
  g_slotGeneration = BLK_Generation();
}

int ReserveSysexBuffers(bool large) {
  const int size = SysexBlockSize(large);
  {
    std::lock_guard<std::mutex> lock(g_slotMu);
    ForgetStaleLocked();
  }
  if (size != g_blockSize) FreeSysexBuffers();
  std::lock_guard<std::mutex> lock(g_slotMu);
  g_blockSize = size;
  g_slotCount = SysexSlotCount(large);
  for (int i = 0; i < g_slotCount; ++i) {
    Slot& slot = g_slots[i];
    if (slot.id) continue;
    const uint16_t id = BLK_Alloc(size);
    if (!id) return 1;
    slot.buffer.resize(static_cast<size_t>(size));
    slot.id = id;
  }
  g_refillPosted = false;
  return 0;
}

void FreeSysexBuffers() {
  std::lock_guard<std::mutex> lock(g_slotMu);
  ForgetStaleLocked();
  for (Slot& slot : g_slots) {
    if (slot.id) BLK_Free(slot.id);
    slot = Slot();
  }
  g_slotCount = 0;
  g_lastSlot = -1;
}

uint16_t TakeSysexBlock(uint16_t id) {
  if (!id) return 0;
  std::lock_guard<std::mutex> lock(g_slotMu);
  ForgetStaleLocked();
  for (Handed& h : g_handed) {
    if (h.id != id) continue;
    uint8_t* p = BLK_PtrAtLeast(id, 6);
    const uint16_t length = h.buffer.size() >= 2 ? static_cast<uint16_t>(h.buffer[0] | h.buffer[1] << 8) : 0;
    const size_t bytes = std::min<size_t>(h.buffer.size(), 6u + length);
    if (p && BLK_Size(id) >= bytes) {
      std::memcpy(p, h.buffer.data(), bytes);
    } else {
      id = 0;
    }
    h = Handed();
    return id;
  }
  return 0;
}

bool SysexTooLargeSeen() {
  return g_tooLargeSeen;
}
void ClearSysexTooLargeSeen() {
  g_tooLargeSeen = false;
}

void ResetRecordRing() {
  g_ring = nullptr;
  g_shared = nullptr;
  for (Slot& slot : g_slots) slot = Slot();
  for (Handed& h : g_handed) h = Handed();
  g_slotCount = 0;
  g_blockSize = 0;
  g_slotGeneration = BLK_Generation();
  g_lastSlot = -1;
  g_refillPosted = false;
  g_tooLargeSeen = false;
}

}  // namespace nv

using namespace nv;

extern "C" int16_t DM_MidiRecordEvent(uint16_t count, uint8_t* bytes) {
  if (!g_ring || !g_shared || !bytes) return 0;
  const uint16_t read = Get16(2), write = Get16(4), size = Get16(6);
  const int used = write >= read ? write - read : size - read + write;
  // A record is copied whole; it may run into the slack behind the working size.
  if (size > used + count && write + count <= kRecordRingBytes) {
    std::memcpy(g_ring->bytes + write, bytes, count);
    uint16_t next = static_cast<uint16_t>(write + count);
    if (next >= size) next = 0;
    Put16(4, next);
  }
  // The flag is raised before the notice goes: the main thread may take the notice and clear
  // the flag at once, and a flag raised after that would keep every later record from posting.
  if (__atomic_exchange_n(Shared() + 1, uint8_t{1}, __ATOMIC_SEQ_CST) == 0)
    PostNotice(kSqNoticeRecordData, 0, 0);
  return __atomic_load_n(Shared() + 1, __ATOMIC_SEQ_CST);
}

extern "C" int16_t DM_MidiRecordSysexEvent(const uint8_t* data, uint32_t length, uint16_t* block) {
  *block = 0;
  std::unique_lock<std::mutex> lock(g_slotMu);
  // No buffers reserved: system-exclusive input is filtered.
  if (g_slotCount == 0 || !data) return 1;
  if (length + 6 > static_cast<uint32_t>(g_blockSize)) {
    g_tooLargeSeen = true;
    lock.unlock();
    PostNotice(kNoticeSysexProblem, static_cast<uintptr_t>(static_cast<int16_t>(kSysexTooLarge)),
               0);
    return 1;
  }
  int slot = -1;
  for (int k = 1; k <= g_slotCount; ++k) {
    const int i = (g_lastSlot + k + g_slotCount) % g_slotCount;
    if (g_slots[i].id) {
      slot = i;
      break;
    }
  }
  Handed* handed = nullptr;
  for (Handed& h : g_handed)
    if (!h.id) {
      handed = &h;
      break;
    }
  if (slot < 0 || !handed) {
    lock.unlock();
    PostNotice(kNoticeSysexProblem, static_cast<uintptr_t>(static_cast<int16_t>(kSysexNoBuffer)),
               0);
    return 1;
  }
  Slot& s = g_slots[slot];
  const uint16_t header[3] = {static_cast<uint16_t>(length), 1, 0};
  std::memcpy(s.buffer.data(), header, 6);
  std::memcpy(s.buffer.data() + 6, data, length);
  handed->id = s.id;
  handed->buffer.swap(s.buffer);
  *block = s.id;
  s.id = 0;
  g_lastSlot = slot;
  lock.unlock();
  if (!g_refillPosted.exchange(true)) PostNotice(kNoticeSysexRefill, 0, 0);
  return 0;
}

extern "C" int16_t DM_MidiEventReturn(uint32_t) {
  return 0;
}
