// The "Printing Score" dialog: its Cancel button and the Escape key set the abort flag, which
// the printer's abort procedure sees while it lets the pending messages through.
#include <gtest/gtest.h>
#include <windows.h>

#include "score/win/print_win.h"
#include "shell/win/resource_library.h"

namespace {

TEST(PrintingDialog, CancelAndEscapeSetTheAbortFlag) {
  ASSERT_TRUE(nv::LoadHalvik());
  for (bool escape : {false, true}) {
    HWND dialog = nv::OpenPrintingDialog(nullptr);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(AbortProc(nullptr, 0)) << "nothing asked: printing goes on";
    EXPECT_FALSE(nv::PrintAborted());
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    if (escape) {
      SetFocus(cancel);
      PostMessageA(cancel, WM_KEYDOWN, VK_ESCAPE, 0);
    } else {
      PostMessageA(cancel, BM_CLICK, 0, 0);
    }
    EXPECT_FALSE(AbortProc(nullptr, 0)) << (escape ? "Escape" : "Cancel");
    EXPECT_TRUE(nv::PrintAborted());
    nv::ClosePrintingDialog();
    EXPECT_FALSE(IsWindow(dialog));
  }
  nv::FreeHalvik();
}

}  // namespace
