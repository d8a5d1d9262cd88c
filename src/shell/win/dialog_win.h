// The dialog-field routines on real dialogs, and the port and track lists in real controls.
//
//   Win32DialogFields     DialogFields over a dialog window handle
//   FillPortList, FillTrackList, TrackListSelection
#pragma once

#include <windows.h>

#include "shell/dialog_fields.h"
#include "shell/track_lists.h"

namespace nv {

class Win32DialogFields : public DialogFields {
 public:
  explicit Win32DialogFields(HWND dialog) : dialog_(dialog) {}
  std::string Text(int control) override;
  void SetText(int control, const std::string& text) override;
  void Focus(int control) override;
  void SelectAllText(int control) override;
  bool IsChecked(int control) override;
  void SendCommand(int control) override;
  void GetTextSelection(int control, int* start, int* end) override;
  void SetTextSelection(int control, int start, int end) override;

 private:
  HWND dialog_;
};

// Fills a combo box (addMessage CB_ADDSTRING) or list box (LB_ADDSTRING) and selects.
void FillPortList(HWND dialog, int control, UINT addMessage, int interfaceType, bool mapperInUse,
                  const std::vector<std::string>& portNames, int selected);
void FillTrackList(HWND dialog, int control, int flags, int selected, int waveTracks,
                   const std::vector<std::string>& trackNames);
// Item data of the selected entry of a track combo box (CB_ERR when none).
int TrackListSelection(HWND combo);

}  // namespace nv
