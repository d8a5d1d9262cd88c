// Block store: pages of packed blocks, the id table and the page table.
//
// Layouts (all little-endian, packed):
//   id entry (10 bytes)    u16 page (free: next free id), u32 slot, u32 data address
//   page entry (12 bytes)  u32 handle, u16 live blocks, u16 garbage bytes, u32 address
//   page                   8-byte header, slotCount 4-byte slots (u16 offset, u16 id), blocks
//   block                  6-byte header (u16 size, u16 slot, u16 inUse) then the data
// The store's own state sits in header A (song_header.h); the emergency reserve and the
// compaction-allowed flag are shared by all contexts.
#include "song/block_store.h"

#include <cstring>
#include <vector>

#include "base/platform.h"
#include "song/movable_memory.h"
#include "song/song_header.h"

namespace nv {
namespace {

#pragma pack(push, 1)
struct IdEntry {
  uint16_t page;
  uint32_t slot;
  uint32_t data;
};
struct PageEntry {
  uint32_t handle;
  uint16_t live;
  uint16_t garbage;
  uint32_t address;
};
struct PageHeader {
  uint16_t slotCount, slotsUsed, nextFree, freeBytes;
};
struct Slot {
  uint16_t offset, id;
};
struct BlockHeader {
  uint16_t size, slot, inUse;
};
#pragma pack(pop)
static_assert(sizeof(IdEntry) == kIdEntrySize && sizeof(PageEntry) == kPageEntrySize);
static_assert(sizeof(PageHeader) == kPageHeaderSize && sizeof(BlockHeader) == kBlockHeaderSize);

constexpr uint16_t kMaxCapacity = 65500;  // one more step would not fit the 16-bit field

uint32_t g_reserve = 0;        // emergency reserve handle (0 = not held)
bool g_compactAllowed = false;

inline SongHeader& H() { return HeaderA(); }

// Resolved pointers of the tables and the current page, kept while their 32-bit addresses
// in header A and the movable-memory generation stay the same.
struct Resolved {
  uint32_t address = 0, generation = ~0u;
  uint8_t* ptr = nullptr;
  uint8_t* Get(uint32_t a) {
    if (a != address || MovGeneration() != generation) {
      address = a;
      generation = MovGeneration();
      ptr = MovPtr(a);
    }
    return ptr;
  }
};
Resolved g_idTable, g_pageTable, g_currentPage;

inline IdEntry* Ids() { return reinterpret_cast<IdEntry*>(g_idTable.Get(H().idTableAddress)); }
inline PageEntry* Pages() {
  return reinterpret_cast<PageEntry*>(g_pageTable.Get(H().pageTableAddress));
}
inline uint8_t* PageBase(const PageEntry& e) { return MovPtr(e.address); }
inline PageHeader* Hdr(uint8_t* page) { return reinterpret_cast<PageHeader*>(page); }
inline Slot* Slots(uint8_t* page) { return reinterpret_cast<Slot*>(page + kPageHeaderSize); }
inline BlockHeader* BlockAt(uint8_t* page, uint32_t off) {
  return reinterpret_cast<BlockHeader*>(page + off);
}
inline int CurrentPageIndex() { return H().pageCount - 1; }
inline uint8_t* CurrentPage() { return g_currentPage.Get(H().curPageAddress); }

void OutOfMemoryOnce() {
  if (g_reserve) {
    MovFree(g_reserve);
    g_reserve = 0;
    RunOutOfMemoryHandler();
  }
}

bool LacksRoom(uint8_t* page, int32_t rounded) {
  if (!page) return true;
  PageHeader* ph = Hdr(page);
  return ph->freeBytes < rounded + kBlockHeaderSize || ph->slotsUsed >= ph->slotCount;
}

void WriteFreeTail(uint8_t* page) {
  PageHeader* ph = Hdr(page);
  if (ph->freeBytes == 0) return;
  BlockHeader* t = BlockAt(page, ph->nextFree);
  t->size = static_cast<uint16_t>(ph->freeBytes - kBlockHeaderSize);
  t->slot = kDeadSlot;
  t->inUse = 0;
}

// Places a block of the rounded size in the current page (which has room); returns its slot.
inline uint16_t PlaceBlock(int32_t rounded) {
  uint8_t* page = CurrentPage();
  PageHeader* ph = Hdr(page);
  uint16_t slot = ph->slotsUsed++;
  uint16_t at = ph->nextFree;
  Slots(page)[slot].offset = at;
  uint32_t step = static_cast<uint32_t>(rounded) + kBlockHeaderSize;
  ph->nextFree = static_cast<uint16_t>(at + step);
  int32_t left = static_cast<int32_t>(ph->freeBytes) - static_cast<int32_t>(step);
  ph->freeBytes = left < kBlockHeaderSize ? 0 : static_cast<uint16_t>(left);
  H().curPageFree = ph->freeBytes;
  *BlockAt(page, at) = BlockHeader{static_cast<uint16_t>(rounded), slot, 1};
  return slot;
}

// Fills id's entry for a block just placed in the current page and writes the free tail.
inline void BindId(uint16_t id, uint16_t slot) {
  uint8_t* page = CurrentPage();
  int pi = CurrentPageIndex();
  IdEntry& e = Ids()[id];
  e.slot = slot;
  e.page = static_cast<uint16_t>(pi);
  ++Pages()[pi].live;
  e.data = H().curPageAddress + Slots(page)[slot].offset + kBlockHeaderSize;
  Slots(page)[slot].id = id;
  WriteFreeTail(page);
}

// Kills the block of a live id entry: slot and header dead, page counts, empty page released.
inline void KillBlock(const IdEntry& e) {
  PageEntry& pe = Pages()[e.page];
  uint8_t* page = MovBaseTrusted(e.data);  // an address is its page's plus an offset
  BlockHeader* b = reinterpret_cast<BlockHeader*>(page + (e.data & 0xFFFFu) - kBlockHeaderSize);
  Slots(page)[b->slot].id = kDeadSlot;  // a live block's slot is always in the table
  b->slot = kDeadSlot;
  b->inUse = 0;
  if (pe.live > 1) {
    --pe.live;
    pe.garbage = static_cast<uint16_t>(pe.garbage + b->size + kBlockHeaderSize);
  } else {
    pe.live = 0;
    if (e.page != CurrentPageIndex()) {
      MovFree(pe.handle);
      pe.handle = 0;
      pe.address = 0;
    }
  }
}

bool AppendPageEntry(uint32_t handle) {
  SongHeader& h = H();
  if (h.pageCount >= kMaxPages) return false;
  if (!h.pageTableHandle) {
    uint32_t t = MovAlloc(kPageTableStep * kPageEntrySize);
    if (!t) return false;
    h.pageTableHandle = t;
    h.pageTableAddress = MovAddress(t);
    h.pageTableCapacity = kPageTableStep;
  } else if (h.pageCount >= h.pageTableCapacity) {
    uint32_t cap = h.pageTableCapacity + kPageTableStep;
    if (!MovRealloc(h.pageTableHandle, cap * kPageEntrySize)) return false;
    h.pageTableCapacity = static_cast<uint16_t>(cap);
  }
  Pages()[h.pageCount] = PageEntry{handle, 0, 0, MovAddress(handle)};
  ++h.pageCount;
  return true;
}

// Makes a new current page with room for at least minimum bytes of block and header.
bool MakePage(uint32_t minimum) {
  for (;;) {
    uint32_t avail = AvailableMemory();
    if (avail < minimum) {
      BLK_Compact();
      if (AvailableMemory() >= minimum) continue;
      OutOfMemoryOnce();
      return false;
    }
    uint32_t want = avail < kPageSize ? avail : kPageSize;
    uint32_t handle = MovAlloc(want);
    uint32_t size = handle ? MovSize(handle) : 0;
    if (!handle || size == 0) {
      MovFree(handle);
      OutOfMemoryOnce();
      return false;
    }
    uint8_t* page = MovPtr(MovAddress(handle));
    PageHeader* ph = Hdr(page);
    ph->slotCount = static_cast<uint16_t>(size / 64);
    ph->slotsUsed = 0;
    ph->nextFree = static_cast<uint16_t>(kPageHeaderSize + 4 * ph->slotCount);
    int32_t free = static_cast<int32_t>(size) - ph->nextFree - static_cast<int32_t>(kPageReserve);
    ph->freeBytes = free < kBlockHeaderSize ? 0 : static_cast<uint16_t>(free);
    int oldCurrent = CurrentPageIndex();
    if (!AppendPageEntry(handle)) {
      MovFree(handle);
      if (g_compactAllowed) {
        g_compactAllowed = false;
        if (BLK_Compact() == 0) continue;
      }
      if (g_reserve) {
        MovFree(g_reserve);
        g_reserve = 0;
      }
      RunOutOfMemoryHandler();
      return false;
    }
    // The page left behind is released when none of its blocks is alive any more: it can
    // never take a block again.
    if (oldCurrent >= 0) {
      PageEntry& old = Pages()[oldCurrent];
      if (old.handle && old.live == 0) {
        MovFree(old.handle);
        old.handle = 0;
        old.address = 0;
      }
    }
    WriteFreeTail(page);
    H().curPageHandle = handle;
    H().curPageAddress = MovAddress(handle);
    H().curPageFree = ph->freeBytes;
    return true;
  }
}

// Makes a page when the current one lacks room; false when there is still no room.
bool EnsurePageRoom(int32_t rounded) {
  if (!LacksRoom(CurrentPage(), rounded)) return true;
  if (!MakePage(static_cast<uint32_t>(rounded) + kBlockHeaderSize)) return false;
  if (!LacksRoom(CurrentPage(), rounded)) return true;
  OutOfMemoryOnce();  // the memory granted was too small for the block
  return false;
}

bool GrowIdTable() {
  SongHeader& h = H();
  if (h.idCapacity == 0) return BLK_Init() == 0;
  if (h.idCapacity > kMaxCapacity - kIdTableStep) return false;  // refuse, never wrap
  for (;;) {
    uint32_t cap = h.idCapacity + kIdTableStep;
    uint32_t bytes = cap * kIdEntrySize;
    uint32_t avail = AvailableMemory();
    if (avail >= kIdTableHeadroom && bytes <= avail - kIdTableHeadroom &&
        MovRealloc(h.idTableHandle, bytes)) {
      h.idCapacity = static_cast<uint16_t>(cap);
      h.idTableAddress = MovAddress(h.idTableHandle);
      return true;
    }
    if (g_compactAllowed) {
      g_compactAllowed = false;
      BLK_Compact();
      continue;
    }
    OutOfMemoryOnce();
    return false;
  }
}

inline bool IsLive(uint16_t id) {
  const SongHeader& h = H();
  return id != 0 && id < h.idNextUnused && id < h.idCapacity && Ids()[id].data != 0;
}

// Where each id sits on the free list: its predecessor (0 for the head), so that
// BLK_AllocAt takes an id out of the middle of the list without walking it (a file whose ids
// run downward would otherwise cost a walk per block). The list itself, and so every id
// BLK_Alloc hands out later, stays as it was. The hint belongs to one context and one reset
// of its store, is kept in step by this file's pushes and unlinks, and is checked before it
// is trusted: a wrong one is rebuilt by one walk.
struct FreeListHint {
  uint32_t idTable = 0;  // the id table (so the context and reset) the hint was made for
  std::vector<uint16_t> before;
};
FreeListHint g_hint;

inline bool HintIsCurrent() {
  return g_hint.idTable != 0 && g_hint.idTable == H().idTableHandle;
}

// Kept out of line: while no hint was made (no id taken from the middle of the list), the
// allocation paths pay one test of g_hint.idTable.
[[gnu::noinline]] void HintSetSlow(uint16_t id, uint16_t before) {
  if (!HintIsCurrent() || id == 0) return;
  if (id >= g_hint.before.size()) g_hint.before.resize(static_cast<size_t>(id) + 1, 0);
  g_hint.before[id] = before;
}

inline void HintSet(uint16_t id, uint16_t before) {
  if (g_hint.idTable) HintSetSlow(id, before);
}

// id was pushed on the list in front of oldHead.
inline void HintPushed(uint16_t id, uint16_t oldHead) {
  if (!g_hint.idTable) return;
  HintSetSlow(id, 0);
  HintSetSlow(oldHead, id);
}

// One walk of the list from its head; true when id is on it, with its predecessor.
bool RebuildHint(uint16_t id, uint16_t* before) {
  const SongHeader& h = H();
  g_hint.idTable = h.idTableHandle;
  g_hint.before.assign(h.idCapacity, 0);
  bool found = false;
  uint16_t prev = 0;
  uint32_t guard = h.idCapacity;
  for (uint16_t cur = h.idFreeHead; cur != 0 && cur < h.idCapacity && guard--;
       cur = Ids()[cur].page) {
    g_hint.before[cur] = prev;
    if (cur == id) {
      found = true;
      *before = prev;
    }
    prev = cur;
  }
  return found;
}

// The free-list predecessor of a free id below idNextUnused; false when it is not listed.
bool FreeListPlace(uint16_t id, uint16_t* before) {
  const SongHeader& h = H();
  if (HintIsCurrent() && id < g_hint.before.size()) {
    const uint16_t b = g_hint.before[id];
    // A free id below idNextUnused is always listed, so a free predecessor that names id is
    // the one on the list.
    if (b == 0
            ? h.idFreeHead == id
            : b < h.idNextUnused && b < h.idCapacity && Ids()[b].data == 0 && Ids()[b].page == id) {
      *before = b;
      return true;
    }
  }
  return RebuildHint(id, before);
}

struct CompactingScope {
  CompactingScope() { g_compactAllowed = true; }
  ~CompactingScope() { g_compactAllowed = false; }
};

}  // namespace

int BLK_Init() {
  SongHeader& h = H();
  if (!h.curPageHandle && !MakePage(1000)) return 1;
  if (!h.idTableHandle) {
    uint32_t t = MovAlloc(kIdTableStep * kIdEntrySize);
    if (!t) return 1;
    h.idTableHandle = t;
  }
  h.idTableAddress = MovAddress(h.idTableHandle);
  h.idCapacity = kIdTableStep;
  if (!g_reserve) g_reserve = MovAlloc(kEmergencyReserveSize);
  h.idNextUnused = 1;
  h.idFreeHead = 0;
  return 0;
}

uint16_t BLK_Alloc(int32_t size) {
  if (size > kMaxBlockSize) return 0;
  int32_t rounded = BlkRoundSize(size);
  SongHeader& h = H();
  if (h.idNextUnused >= h.idCapacity && h.idFreeHead == 0 && !GrowIdTable()) return 0;
  uint8_t* page = CurrentPage();
  if (LacksRoom(page, rounded)) {
    if (!EnsurePageRoom(rounded)) return 0;
    page = CurrentPage();
  }
  // Placing and binding in one pass (the common path; PlaceBlock and BindId do the same).
  PageHeader* ph = Hdr(page);
  uint16_t slot = ph->slotsUsed++;
  uint16_t at = ph->nextFree;
  uint32_t step = static_cast<uint32_t>(rounded) + kBlockHeaderSize;
  ph->nextFree = static_cast<uint16_t>(at + step);
  int32_t left = static_cast<int32_t>(ph->freeBytes) - static_cast<int32_t>(step);
  uint16_t freeBytes = left < kBlockHeaderSize ? 0 : static_cast<uint16_t>(left);
  ph->freeBytes = freeBytes;
  h.curPageFree = freeBytes;
  *BlockAt(page, at) = BlockHeader{static_cast<uint16_t>(rounded), slot, 1};
  IdEntry* ids = Ids();
  uint16_t id = h.idFreeHead;
  if (id) {
    h.idFreeHead = ids[id].page;
    HintSet(h.idFreeHead, 0);
  } else {
    id = h.idNextUnused++;
  }
  uint16_t pi = static_cast<uint16_t>(h.pageCount - 1);
  Slots(page)[slot] = Slot{at, id};
  ids[id] = IdEntry{pi, slot, h.curPageAddress + at + kBlockHeaderSize};
  ++Pages()[pi].live;
  if (freeBytes)
    *BlockAt(page, at + step) =
        BlockHeader{static_cast<uint16_t>(freeBytes - kBlockHeaderSize), kDeadSlot, 0};
  return id;
}

uint16_t BLK_AllocCompacting(int32_t size) {
  CompactingScope scope;
  return BLK_Alloc(size);
}

int BLK_AllocAt(uint16_t id, int32_t size) {
  if (id == 0 || id == kEndMark || size > kMaxBlockSize) return 1;
  int32_t rounded = BlkRoundSize(size);
  SongHeader& h = H();
  while (h.idCapacity <= id)
    if (!GrowIdTable()) return 1;
  // Find the id's place on the free list first, so that a live id fails untouched.
  uint16_t before = 0;  // free-list predecessor (0: the id is the head)
  if (id < h.idNextUnused) {
    if (Ids()[id].data != 0) return 1;
    if (!FreeListPlace(id, &before)) return 1;
  }
  if (!EnsurePageRoom(rounded)) return 1;
  uint16_t slot = PlaceBlock(rounded);
  IdEntry* ids = Ids();
  if (id < h.idNextUnused) {
    const uint16_t next = ids[id].page;
    if (before == 0) {
      h.idFreeHead = next;
    } else {
      ids[before].page = next;
    }
    HintSet(next, before);
  } else {
    for (uint32_t skipped = h.idNextUnused; skipped < id; ++skipped) {
      ids[skipped].data = 0;
      ids[skipped].page = h.idFreeHead;
      HintPushed(static_cast<uint16_t>(skipped), h.idFreeHead);
      h.idFreeHead = static_cast<uint16_t>(skipped);
    }
    h.idNextUnused = static_cast<uint16_t>(id + 1);
  }
  BindId(id, slot);
  return 0;
}

void BLK_Free(uint16_t id) {
  SongHeader& h = H();
  if (id == 0 || id >= h.idCapacity) return;
  IdEntry& e = Ids()[id];
  if (e.data == 0) return;
  KillBlock(e);
  e.page = h.idFreeHead;
  HintPushed(id, h.idFreeHead);
  h.idFreeHead = id;
  e.data = 0;
}

int BLK_Resize(uint16_t id, int32_t newSize) {
  if (newSize > kMaxBlockSize || !IsLive(id)) return 1;
  int32_t rounded = BlkRoundSize(newSize);
  IdEntry* e = &Ids()[id];
  uint8_t* data = MovPtr(e->data);
  BlockHeader* b = reinterpret_cast<BlockHeader*>(data - kBlockHeaderSize);
  int32_t oldSize = b->size;
  int32_t delta = rounded - oldSize;
  if (delta >= 1) {
    uint8_t* page = PageBase(Pages()[e->page]);
    PageHeader* ph = Hdr(page);
    uint32_t end = static_cast<uint32_t>(data - page) + static_cast<uint32_t>(oldSize);
    if (!LacksRoom(CurrentPage(), rounded) && end == ph->nextFree && ph->freeBytes >= delta) {
      if (ph->freeBytes >= delta + 12) {
        BlockHeader tail = *BlockAt(page, ph->nextFree);
        ph->freeBytes = static_cast<uint16_t>(ph->freeBytes - delta);
        ph->nextFree = static_cast<uint16_t>(ph->nextFree + delta);
        tail.size = static_cast<uint16_t>(ph->freeBytes - kBlockHeaderSize);
        *BlockAt(page, ph->nextFree) = tail;
      } else {
        ph->freeBytes = 0;
        ph->nextFree = static_cast<uint16_t>(ph->nextFree + delta);
      }
      if (e->page == CurrentPageIndex()) H().curPageFree = ph->freeBytes;
      b->size = static_cast<uint16_t>(rounded);
      return 0;
    }
    if (!EnsurePageRoom(rounded)) return 1;
    uint16_t slot = PlaceBlock(rounded);
    uint8_t* cur = CurrentPage();
    e = &Ids()[id];
    uint8_t* oldData = MovPtr(e->data);
    std::memcpy(cur + Slots(cur)[slot].offset + kBlockHeaderSize, oldData,
                static_cast<size_t>(oldSize));
    KillBlock(*e);
    PageHeader* cph = Hdr(cur);
    if (cph->freeBytes < 7) {
      cph->freeBytes = 0;
      H().curPageFree = 0;
    }
    BindId(id, slot);
    return 0;
  }
  if (delta < -kBlockHeaderSize) {
    b->size = static_cast<uint16_t>(rounded);
    BlockHeader* dead = reinterpret_cast<BlockHeader*>(data + rounded);
    dead->size = static_cast<uint16_t>(-delta - kBlockHeaderSize);
    dead->slot = kDeadSlot;
    dead->inUse = 0;
  }
  return 0;
}

int BLK_ResizeCompacting(uint16_t id, int32_t newSize) {
  CompactingScope scope;
  return BLK_Resize(id, newSize);
}

uint8_t* BLK_Ptr(uint16_t id) {
  const SongHeader& h = H();
  if (id >= h.idNextUnused || id >= h.idCapacity) return nullptr;
  uint32_t data = Ids()[id].data;
  return data ? MovBaseTrusted(data) + (data & 0xFFFFu) : nullptr;
}

uint8_t* BLK_PtrAtLeast(uint16_t id, uint32_t minSize) {
  uint8_t* p = BLK_Ptr(id);
  return p && reinterpret_cast<BlockHeader*>(p - kBlockHeaderSize)->size >= minSize ? p : nullptr;
}

uint16_t BLK_Size(uint16_t id) {
  uint8_t* p = BLK_Ptr(id);
  return p ? reinterpret_cast<BlockHeader*>(p - kBlockHeaderSize)->size : 0;
}

uint16_t BLK_Next(uint16_t id) {
  const SongHeader& h = H();
  if (!h.idTableHandle || h.idCapacity == 0) return kEndMark;
  const IdEntry* ids = Ids();
  uint32_t end = h.idNextUnused < h.idCapacity ? h.idNextUnused : h.idCapacity;
  for (uint32_t i = static_cast<uint32_t>(id) + 1; i < end; ++i)
    if (ids[i].data) return static_cast<uint16_t>(i);
  return kEndMark;
}

uint16_t BLK_First() { return BLK_Next(0); }

uint16_t BLK_CopyToContext(int destContext, int sourceContext, uint16_t id) {
  SelectSongContext(sourceContext);
  uint8_t* src = BLK_Ptr(id);
  // A copy of the bytes: allocating may compact, which moves blocks of the context it runs in.
  std::vector<uint8_t> bytes;
  if (src) bytes.assign(src, src + BLK_Size(id));
  SelectSongContext(destContext);
  if (!src) return 0;
  uint16_t copy = BLK_Alloc(static_cast<int32_t>(bytes.size()));
  if (copy) std::memcpy(BLK_Ptr(copy), bytes.data(), bytes.size());
  return copy;
}

int BLK_Compact() {
  SongHeader& h = H();
  PageEntry* pages = Pages();
  IdEntry* ids = Ids();
  for (int pi = 0; pages && pi < h.pageCount - 1; ++pi) {
    PageEntry& pe = pages[pi];
    if (!pe.handle) continue;
    uint8_t* page = PageBase(pe);
    PageHeader* ph = Hdr(page);
    if (ph->freeBytes == 0 && pe.garbage == 0) continue;
    uint32_t pos = kPageHeaderSize + 4u * ph->slotCount;
    uint32_t write = kPageHeaderSize + 4u * ph->slotsUsed;
    ph->slotCount = ph->slotsUsed;
    ph->freeBytes = 0;
    Slot* slots = Slots(page);
    while (pos + kBlockHeaderSize <= ph->nextFree) {
      BlockHeader b = *BlockAt(page, pos);
      uint32_t step = b.size + kBlockHeaderSize;
      if (pos + step > ph->nextFree) break;  // a damaged page: stop at the last whole block
      bool hasSlot = b.slot < ph->slotsUsed;
      bool kept = b.inUse != 0 && hasSlot && slots[b.slot].id < h.idNextUnused;
      if (kept) {
        std::memmove(page + write, page + pos, step);
        slots[b.slot].offset = static_cast<uint16_t>(write);
        write += step;
      } else if (hasSlot && slots[b.slot].offset == pos) {
        slots[b.slot].id = kDeadSlot;
      }
      pos += step;
    }
    ph->nextFree = static_cast<uint16_t>(write);
    MovRealloc(pe.handle, write);  // shrinking never fails to keep the data
    pe.address = MovAddress(pe.handle);
    pe.garbage = 0;
    page = PageBase(pe);
    slots = Slots(page);
    uint16_t used = Hdr(page)->slotsUsed;
    for (uint16_t s = 0; s < used; ++s)
      if (ids && slots[s].id != kDeadSlot && slots[s].id < h.idCapacity)
        ids[slots[s].id].data = pe.address + slots[s].offset + kBlockHeaderSize;
  }
  if (!g_reserve && AvailableMemory() >= kEmergencyReserveSize)
    g_reserve = MovAlloc(kEmergencyReserveSize);
  return 0;
}

namespace {
// Resets of each context's store: an id kept across one no longer names the same block.
uint32_t g_generation[kSongContexts] = {};
}  // namespace

uint32_t BLK_Generation() {
  return g_generation[CurrentSongContext() & (kSongContexts - 1)];
}

void BLK_Reset() {
  ++g_generation[CurrentSongContext() & (kSongContexts - 1)];
  SongHeader& h = H();
  // The id table goes, and its handle may come back for another one.
  if (g_hint.idTable == h.idTableHandle) g_hint.idTable = 0;
  PageEntry* pages = Pages();
  for (int pi = 0; pages && pi < h.pageCount; ++pi) MovFree(pages[pi].handle);
  MovFree(h.pageTableHandle);
  MovFree(h.idTableHandle);
  h.idTableHandle = h.idTableAddress = 0;
  h.idCapacity = 0;
  h.idFreeHead = 0;
  h.idNextUnused = 1;
  h.curPageHandle = h.curPageAddress = 0;
  h.curPageFree = 0;
  h.pageTableHandle = h.pageTableAddress = 0;
  h.pageCount = 0;
  h.pageTableCapacity = 0;
  BumpSongEpoch();
}

void BLK_ResetShared() {
  MovFree(g_reserve);
  g_reserve = 0;
  g_compactAllowed = false;
}

BlockStoreStats BLK_Stats() {
  const SongHeader& h = H();
  BlockStoreStats s{h.idCapacity, h.idNextUnused, h.idFreeHead, h.pageCount, h.curPageFree,
                    0, g_reserve != 0};
  for (uint16_t id = BLK_First(); id != kEndMark; id = BLK_Next(id)) ++s.liveBlocks;
  return s;
}

bool BLK_PageInfo(int index, PageInfo* out) {
  const SongHeader& h = H();
  if (index < 0 || index >= h.pageCount || !Pages()) return false;
  const PageEntry& pe = Pages()[index];
  *out = PageInfo{pe.handle == 0, pe.live, pe.garbage, 0, 0, 0, 0, 0};
  if (pe.handle) {
    const PageHeader* ph = Hdr(PageBase(pe));
    out->bytes = MovSize(pe.handle);
    out->slotCount = ph->slotCount;
    out->slotsUsed = ph->slotsUsed;
    out->nextFree = ph->nextFree;
    out->freeBytes = ph->freeBytes;
  }
  return true;
}

int BLK_PageOf(uint16_t id) { return IsLive(id) ? Ids()[id].page : -1; }

}  // namespace nv
