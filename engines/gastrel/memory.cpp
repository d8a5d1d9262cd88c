/*
 * Allocates zeroed blocks with a hidden header in front that records their size and whether the
 * installed lock hook succeeded. Release steps back to that header, unlocks only a locked block,
 * and frees the whole allocation. With no hooks installed, blocks are never locked.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "gastrel/gastrel.h"

namespace gastrel {
namespace {
PageLocking g_locking = {nullptr, nullptr};

// Each block carries its size in front, so that it can be unlocked whole on release.
struct alignas(16) BlockHead {
  size_t bytes;
  bool locked;
};
}  // namespace

void InstallPageLocking(const PageLocking& locking) { g_locking = locking; }

}  // namespace gastrel

using gastrel::BlockHead;

extern "C" void* MEM_GlobalAllocPageLockedPointer(uint32_t bytes) {
  if (bytes == 0) return nullptr;
  void* raw = std::calloc(1, sizeof(BlockHead) + bytes);
  if (!raw) return nullptr;
  auto* head = static_cast<BlockHead*>(raw);
  head->bytes = bytes;
  void* block = head + 1;
  head->locked = gastrel::g_locking.lock && gastrel::g_locking.lock(block, bytes);
  return block;
}

extern "C" void MEM_GlobalFreePageLockedPointer(void* block) {
  if (!block) return;
  // The header is assumed to sit just in front, so only pointers from
  // MEM_GlobalAllocPageLockedPointer may come here.
  BlockHead* head = static_cast<BlockHead*>(block) - 1;
  if (head->locked && gastrel::g_locking.unlock) gastrel::g_locking.unlock(block, head->bytes);
  std::free(head);
}
