// Movable memory: the portable stand-in for the system's movable global memory.
//
// Song records keep 32-bit "handle" and "address" fields. Natively we are 64-bit, so those
// fields never hold real pointers: a handle is an index into this process-wide table, and an
// address is (handle << 16) + byte offset, turned back into a pointer by MovPtr. Offsets past
// 65535 are reached by indexing from the block's base (only the id table is that large).
//
//   MovAlloc      zero-initialised block of a given size; 0 on failure
//   MovRealloc    change the size (new bytes zeroed); the handle stays the same
//   MovFree       release (0 is ignored)
//   MovSize       granted size of a live handle (0 for a dead one)
//   MovAddress    the 32-bit address of a handle's first byte (its "lock")
//   MovPtr        pointer for a 32-bit address, nullptr for 0 or a dead handle
//   MovLiveCount  number of live handles (tests: every block released?)
//
// Single-threaded, like the song store that uses it.
#pragma once

#include <cstdint>

namespace nv {

uint32_t MovAlloc(uint32_t size);
bool MovRealloc(uint32_t handle, uint32_t size);
void MovFree(uint32_t handle);
uint32_t MovSize(uint32_t handle);
uint32_t MovLiveCount();

inline uint32_t MovAddress(uint32_t handle) { return handle << 16; }

namespace movdetail {
struct Entry {
  uint8_t* base;
  uint32_t size;
};
extern Entry* g_table;
extern uint32_t g_tableSize;
extern uint32_t g_generation;  // changes whenever a block is made, moved or released
}  // namespace movdetail

// Changes whenever a pointer obtained through MovPtr may have become stale; callers that
// keep pointers compare it.
inline uint32_t MovGeneration() { return movdetail::g_generation; }

inline uint8_t* MovPtr(uint32_t address) {
  uint32_t h = address >> 16;
  if (h == 0 || h >= movdetail::g_tableSize) return nullptr;
  uint8_t* base = movdetail::g_table[h].base;
  return base ? base + (address & 0xFFFFu) : nullptr;
}

// Base of a live handle's memory, for addresses the caller itself made (no checks).
inline uint8_t* MovBaseTrusted(uint32_t address) { return movdetail::g_table[address >> 16].base; }

}  // namespace nv
