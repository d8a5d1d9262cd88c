// Page locking on Windows: the shared buffers stay resident while the engine uses them.
#include <windows.h>

#include "gastrel/gastrel.h"

namespace gastrel {

void InstallWin32PageLocking() {
  InstallPageLocking({[](void* block, size_t bytes) { return VirtualLock(block, bytes) != 0; },
                      [](void* block, size_t bytes) { VirtualUnlock(block, bytes); }});
}

}  // namespace gastrel
