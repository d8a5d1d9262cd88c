// Transfer blocks as movable global memory. A block is never reallocated, so the address
// that GlobalLock gives stays valid after the matching GlobalUnlock: the feed writes through
// it right away and the receiver locks the handle again to read.
#include "sequencer/win/global_transfer.h"

#include <windows.h>

#include <cstdint>

#include "sequencer/feed_buffer.h"

namespace nv {

namespace {
uint32_t GlobalTransferAlloc(uint32_t size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size ? size : 1);
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h));
}
HGLOBAL AsHandle(uint32_t handle) {
  return reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(handle));
}
uint8_t* GlobalTransferPtr(uint32_t handle) {
  if (!handle) return nullptr;
  void* p = GlobalLock(AsHandle(handle));
  if (p) GlobalUnlock(AsHandle(handle));
  return static_cast<uint8_t*>(p);
}
void GlobalTransferFree(uint32_t handle) {
  if (handle) GlobalFree(AsHandle(handle));
}
uint32_t GlobalTransferSize(uint32_t handle) {
  return handle ? static_cast<uint32_t>(GlobalSize(AsHandle(handle))) : 0;
}
const TransferMemory kGlobal = {GlobalTransferAlloc, GlobalTransferPtr, GlobalTransferFree,
                                GlobalTransferSize};
}  // namespace

void InstallGlobalTransferMemory() {
  SetTransferMemory(&kGlobal);
}

}  // namespace nv
