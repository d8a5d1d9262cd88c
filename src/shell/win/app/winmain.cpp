// Program entry of norvane32.exe.
#include <windows.h>

#include "shell/win/main_window.h"
#include "shell/win/resource_library.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showState) {
  if (!nv::LoadHalvik()) {
    MessageBoxA(nullptr, "halvik.dll", nullptr, MB_ICONSTOP | MB_OK);
    return 0;
  }
  int result = 0;
  if (nv::RegisterMainWindowClass(instance)) {
    if (HWND window = nv::CreateMainWindow(instance)) {
      ShowWindow(window, showState == SW_SHOWDEFAULT ? SW_SHOWMAXIMIZED : showState);
      UpdateWindow(window);
      MSG msg;
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      result = static_cast<int>(msg.wParam);
    }
  }
  nv::FreeHalvik();
  return result;
}
