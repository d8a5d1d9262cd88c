// The block store: every object of a song is a variable-sized block named by a 16-bit id.
//
// Blocks are packed into pages of up to 65000 bytes; ids index a table of 10-byte entries.
// The state of the store (id table, page table, current page) lives in song header A
// (song_header.h), so every song context has a store of its own. Block data addresses
// are valid only until the next call that may allocate, resize, compact or reset.
//
//   BLK_Alloc / BLK_AllocCompacting        new block, id or 0
//   BLK_AllocAt                            block under a chosen id (song file loader)
//   BLK_Resize / BLK_ResizeCompacting      grow or shrink, keeping the id
//   BLK_Free                               release (0, out-of-range and free ids ignored)
//   BLK_Ptr / BLK_Size                     data address and rounded size of a live block
//   BLK_PtrAtLeast / BLK_As<T>             the same, refusing blocks too short for a record
//   BLK_First / BLK_Next                   live ids in ascending order, 65535 at the end
//   BLK_CopyToContext                      copy a block into another song context
//   BLK_Compact                            squeeze dead space out of every full page
//   BLK_Init / BLK_Reset                   build / drop the store of the selected context
//   BLK_Generation                         counts the resets of the selected context's store
//   BlockStoreStats, PageInfo              read-only figures for checks, tools and tests
//   BLK_ResetShared                        tests: drop the emergency reserve too
#pragma once

#include <cstdint>

namespace nv {

constexpr uint16_t kNoBlock = 0;
constexpr uint16_t kEndMark = 0xFFFF;       // never a block; ends id lists and iteration
constexpr int32_t kMaxBlockSize = 58116;    // largest block after rounding
constexpr uint32_t kPageSize = 65000;       // largest page
constexpr uint32_t kPageReserve = 100;      // tail of a new page kept unused
constexpr uint16_t kIdTableStep = 500;      // id-table entries added per growth
constexpr uint32_t kEmergencyReserveSize = 4000;
constexpr uint32_t kIdTableHeadroom = 1200;
constexpr uint16_t kDeadSlot = 0xFFFF;
constexpr int kBlockHeaderSize = 6;
constexpr int kPageHeaderSize = 8;
constexpr int kIdEntrySize = 10;
constexpr int kPageEntrySize = 12;
constexpr int kPageTableStep = 16;
constexpr int16_t kMaxPages = 32767;        // pageCount is an i16; no page is made past it

// Size a request takes: a multiple of 6, at least 6.
inline int32_t BlkRoundSize(int32_t size) { return ((size < 1 ? 1 : size) + 5) / 6 * 6; }

int BLK_Init();
uint16_t BLK_Alloc(int32_t size);
uint16_t BLK_AllocCompacting(int32_t size);
int BLK_AllocAt(uint16_t id, int32_t size);
int BLK_Resize(uint16_t id, int32_t newSize);
int BLK_ResizeCompacting(uint16_t id, int32_t newSize);
void BLK_Free(uint16_t id);
uint8_t* BLK_Ptr(uint16_t id);
uint16_t BLK_Size(uint16_t id);
uint16_t BLK_First();
uint16_t BLK_Next(uint16_t id);
uint16_t BLK_CopyToContext(int destContext, int sourceContext, uint16_t id);
int BLK_Compact();
void BLK_Reset();
// Changes with every reset of the selected context's store: ids kept by code outside the song
// (buffers reserved ahead) are stale once it differs from the value they were made under.
uint32_t BLK_Generation();

// Address of a live block holding at least minSize bytes, else null (blocks read from a
// file may be shorter than the record their links promise).
uint8_t* BLK_PtrAtLeast(uint16_t id, uint32_t minSize);

// Typed view of a block's data (records are packed, alignment 1); null when the block is
// not live or too small for T.
template <class T>
inline T* BLK_As(uint16_t id) { return reinterpret_cast<T*>(BLK_PtrAtLeast(id, sizeof(T))); }

// Figures of the selected context's store.
struct BlockStoreStats {
  uint16_t capacity;     // id-table entries
  uint16_t nextUnused;   // lowest id never handed out
  uint16_t freeHead;     // first reusable id, 0 = none
  int16_t pageCount;     // page-table entries in use (released pages included)
  uint16_t currentFree;  // free bytes of the current page
  uint32_t liveBlocks;
  bool reserveHeld;      // emergency reserve (shared by all contexts)
};
BlockStoreStats BLK_Stats();

struct PageInfo {
  bool released;
  uint16_t liveCount;
  uint16_t garbage;
  uint32_t bytes;        // page memory size (0 when released)
  uint16_t slotCount, slotsUsed, nextFree, freeBytes;
};
// Page-table entry i (0 <= i < pageCount); false when out of range.
bool BLK_PageInfo(int index, PageInfo* out);
// Page index holding a live id, -1 otherwise.
int BLK_PageOf(uint16_t id);

// Tests: also drop the emergency reserve and the compaction-allowed flag.
void BLK_ResetShared();

}  // namespace nv
