#include "sequencer/record_ring.h"

#include <atomic>
#include <cstring>

#include "base/platform.h"
#include "song/block_store.h"

namespace nv {
namespace {

RecordRing* g_ring = nullptr;
SequencerSharedState* g_shared = nullptr;

constexpr int kMaxSlots = 14;
uint16_t g_slots[kMaxSlots];  // block ids; 0 = empty
int g_slotCount = 0;
int g_blockSize = 0;
int g_lastSlot = -1;
std::atomic<bool> g_refillPosted{false};
std::atomic<bool> g_tooLargeSeen{false};

uint8_t* Shared() {
  return reinterpret_cast<uint8_t*>(g_shared);
}
uint16_t Get16(int offset) {
  uint16_t v;
  std::memcpy(&v, Shared() + offset, 2);
  return v;
}
void Put16(int offset, uint16_t v) {
  std::memcpy(Shared() + offset, &v, 2);
}

}  // namespace

void SetRecordRing(RecordRing* ring, SequencerSharedState* shared) {
  g_ring = ring;
  g_shared = shared;
}

int SysexBlockSize(bool large) {
  return large ? 58116 : 8192;
}
int SysexSlotCount(bool large) {
  return large ? 2 : 116232 / 8192;
}

int ReserveSysexBuffers(bool large) {
  const int size = SysexBlockSize(large);
  if (size != g_blockSize) FreeSysexBuffers();
  g_blockSize = size;
  g_slotCount = SysexSlotCount(large);
  for (int i = 0; i < g_slotCount; ++i) {
    if (g_slots[i]) continue;
    g_slots[i] = BLK_Alloc(size);
    if (!g_slots[i]) return 1;
  }
  g_refillPosted = false;
  return 0;
}

void FreeSysexBuffers() {
  for (uint16_t& id : g_slots) {
    if (id) BLK_Free(id);
    id = 0;
  }
  g_slotCount = 0;
  g_lastSlot = -1;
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
  for (uint16_t& id : g_slots) id = 0;
  g_slotCount = 0;
  g_blockSize = 0;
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
  if (!Shared()[1]) {
    PostNotice(kSqNoticeRecordData, 0, 0);
    Shared()[1] = 1;
  }
  return Shared()[1];
}

extern "C" int16_t DM_MidiRecordSysexEvent(const uint8_t* data, uint32_t length, uint16_t* block) {
  *block = 0;
  if (g_blockSize == 0 || length + 6 > static_cast<uint32_t>(g_blockSize)) {
    g_tooLargeSeen = true;
    PostNotice(kNoticeSysexProblem, static_cast<uintptr_t>(static_cast<int16_t>(kSysexTooLarge)),
               0);
    return 1;
  }
  int slot = -1;
  for (int k = 1; k <= g_slotCount; ++k) {
    const int i = (g_lastSlot + k + g_slotCount) % g_slotCount;
    if (g_slots[i]) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    PostNotice(kNoticeSysexProblem, static_cast<uintptr_t>(static_cast<int16_t>(kSysexNoBuffer)),
               0);
    return 1;
  }
  const uint16_t id = g_slots[slot];
  g_slots[slot] = 0;
  g_lastSlot = slot;
  *block = id;
  if (!g_refillPosted.exchange(true)) PostNotice(kNoticeSysexRefill, 0, 0);
  uint8_t* p = BLK_Ptr(id);
  const uint16_t header[3] = {static_cast<uint16_t>(length), 1, 0};
  std::memcpy(p, header, 6);
  std::memcpy(p + 6, data, length);
  return 0;
}

extern "C" int16_t DM_MidiEventReturn(uint32_t) {
  return 0;
}
