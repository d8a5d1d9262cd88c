// The feed's transfer memory on Windows: movable global memory blocks, so that the engine
// (corbit.dll) and the program free each other's blocks with GlobalFree.
//
//   InstallGlobalTransferMemory   makes TransferAlloc/Ptr/Free/Size use GlobalAlloc & Co.
#pragma once

namespace nv {

void InstallGlobalTransferMemory();

}  // namespace nv
