// Smoke test of the Windows side: the resource library loads, its strings and menu are
// reachable, and the main window is created with them and destroyed again.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "shell/win/resource_library.h"
#include "shell/win/shell_state.h"
#include "shell/win/window_classes.h"

namespace {

class MainWindowSmoke : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(nv::LoadHalvik()); }
  void TearDown() override { nv::FreeHalvik(); }
};

TEST_F(MainWindowSmoke, ProductTitleAndMenuComeFromHalvik) {
  EXPECT_STREQ(nv::LoadResString(3), "Kelvaro\xAE Norvane");
  HMENU menu = LoadMenuA(nv::HalvikModule(), MAKEINTRESOURCEA(1));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 8);  // File Edit Options Setup Track Music Window Help
  char text[64];
  GetMenuStringA(menu, 100, text, sizeof text, MF_BYCOMMAND);
  EXPECT_STREQ(text, "&New\tCtrl+N");
  DestroyMenu(menu);
}

TEST_F(MainWindowSmoke, MainWindowCreatesWithTitleAndMenuAndDestroys) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  ASSERT_TRUE(nv::RegisterWindowClasses(instance));
  nv::Shell().instance = instance;
  const nv::WindowClassRecord& main = nv::ClassRecord(nv::kClassMain);
  HWND window = CreateWindowExA(0, main.className, main.title, main.windowStyle, 0, 0, 640, 480,
                                nullptr, nullptr, instance, nullptr);
  ASSERT_NE(window, nullptr);
  char title[128];
  GetWindowTextA(window, title, sizeof title);
  EXPECT_STREQ(title, "Kelvaro\xAE Norvane");
  HMENU menu = GetMenu(window);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuState(menu, 106, MF_BYCOMMAND) & MF_DISABLED, 0u);
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(IsWindow(window));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // destroy posts quit
  nv::UnregisterWindowClasses(instance);
  nv::ResetShellState();
}

}  // namespace
