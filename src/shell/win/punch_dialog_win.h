// The Punch In/Out dialog ("PUNCH_DIALOG", string 235), opened by command 125.
#pragma once

#include <windows.h>

namespace nv {

INT_PTR CALLBACK WM_PunchDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace nv
