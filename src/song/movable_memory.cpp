// Movable memory table: handles are small integers, freed handles are reused.
#include "song/movable_memory.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace nv {
namespace movdetail {
// Mirror of g_entries for the inline MovPtr in the header, which cannot reach this file's vector;
// Publish must run again whenever g_entries may have reallocated.
Entry* g_table = nullptr;
uint32_t g_tableSize = 0;
uint32_t g_generation = 0;
}  // namespace movdetail

namespace {
using movdetail::Entry;
// Entry 0 stays null for good, so address 0 resolves to nullptr in MovPtr and MovAlloc can use 0
// as its failure value.
std::vector<Entry> g_entries(1, Entry{nullptr, 0});  // handle 0 is never used
// Released handles, reused last in first out; the table grows only when this is empty.
std::vector<uint32_t> g_freeHandles;
uint32_t g_live = 0;
// MovAddress shifts the handle into the top 16 bits of a 32-bit address, so handle 65536 or above
// would lose bits.
constexpr uint32_t kMaxHandles = 65536;  // addresses keep the handle in 16 bits

void Publish() {
  movdetail::g_table = g_entries.data();
  movdetail::g_tableSize = static_cast<uint32_t>(g_entries.size());
}
}  // namespace

uint32_t MovAlloc(uint32_t size) {
  // A zero size still gets one byte so a live entry's base is non-null, which every liveness check
  // tests; the entry still records size 0.
  uint8_t* p = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
  if (!p) return 0;
  uint32_t h;
  if (!g_freeHandles.empty()) {
    h = g_freeHandles.back();
    g_freeHandles.pop_back();
  } else {
    if (g_entries.size() >= kMaxHandles) {
      std::free(p);
      return 0;
    }
    h = static_cast<uint32_t>(g_entries.size());
    g_entries.push_back(Entry{nullptr, 0});
    // push_back may move the vector's storage, so the published table pointer is refreshed at
    // once.
    Publish();
  }
  g_entries[h] = Entry{p, size};
  ++g_live;
  ++movdetail::g_generation;
  return h;
}

bool MovRealloc(uint32_t handle, uint32_t size) {
  if (handle == 0 || handle >= g_entries.size() || !g_entries[handle].base) return false;
  Entry& e = g_entries[handle];
  uint8_t* p = static_cast<uint8_t*>(std::realloc(e.base, size ? size : 1));
  if (!p) return false;
  // realloc leaves grown bytes undefined; growing 10 to 16 zeroes bytes 10..15, as MovAlloc does.
  if (size > e.size) std::memset(p + e.size, 0, size - e.size);
  e.base = p;
  e.size = size;
  ++movdetail::g_generation;
  return true;
}

void MovFree(uint32_t handle) {
  if (handle == 0 || handle >= g_entries.size() || !g_entries[handle].base) return;
  std::free(g_entries[handle].base);
  // The null base marks the handle dead, so a second MovFree returns early and never queues the
  // handle twice.
  g_entries[handle] = Entry{nullptr, 0};
  g_freeHandles.push_back(handle);
  --g_live;
  ++movdetail::g_generation;
}

uint32_t MovSize(uint32_t handle) {
  if (handle == 0 || handle >= g_entries.size()) return 0;
  return g_entries[handle].size;
}

uint32_t MovLiveCount() { return g_live; }

}  // namespace nv
