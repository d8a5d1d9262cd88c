// The Punch In/Out dialog (command 125): whether recording keeps to a range of measures, and
// which. The range lives with the recorder; the fields are read by the portable routines.
#include <windows.h>

#include "sequencer/punch_fields.h"
#include "sequencer/recorder.h"
#include "sequencer/song_bars.h"
#include "shell/win/dialog_win.h"
#include "shell/win/punch_dialog_win.h"

namespace nv {

INT_PTR CALLBACK WM_PunchDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      Win32DialogFields fields(dialog);
      PunchToFields(fields, ThePunchRange(), SongBars::Read());
      CheckDlgButton(dialog, kPunchOnControl, ThePunchRange().on ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        Win32DialogFields fields(dialog);
        PunchRange range = ThePunchRange();
        if (!PunchFromFields(fields, SongBars::Read(), &range)) return TRUE;
        ThePunchRange() = range;
        EndDialog(dialog, IDOK);
      } else if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace nv
