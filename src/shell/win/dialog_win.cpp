/*
 * Puts the dialog-field interface on a real dialog window through the Win32 dialog-item calls,
 * each addressing a control by its identifier within the stored dialog handle. Port and track
 * lists are built by BuildPortList and BuildTrackList and copied into a combo or list box by one
 * shared filler. Track entries carry item data, which TrackListSelection reads back from the
 * combo's current selection.
 */
#include "shell/win/dialog_win.h"

namespace nv {

std::string Win32DialogFields::Text(int control) {
  char text[256];
  // At most 255 characters are read; longer text is cut short.
  GetDlgItemTextA(dialog_, control, text, sizeof text);
  return text;
}

void Win32DialogFields::SetText(int control, const std::string& text) {
  SetDlgItemTextA(dialog_, control, text.c_str());
}

void Win32DialogFields::Focus(int control) { SetFocus(GetDlgItem(dialog_, control)); }

void Win32DialogFields::SelectAllText(int control) {
  // A range from 0 to -1 selects all of the text.
  SendDlgItemMessageA(dialog_, control, EM_SETSEL, 0, -1);
}

bool Win32DialogFields::IsChecked(int control) {
  return IsDlgButtonChecked(dialog_, control) == BST_CHECKED;
}

// The button is checked first so a handler that reads IsChecked sees it set; the BN_CLICKED
// command then reaches the dialog procedure synchronously, as a click would.
void Win32DialogFields::SendCommand(int control) {
  CheckDlgButton(dialog_, control, BST_CHECKED);
  SendMessageA(dialog_, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog_, control)));
}

void Win32DialogFields::GetTextSelection(int control, int* start, int* end) {
  DWORD s = 0, e = 0;
  // EM_GETSEL writes the start and end offsets into the two DWORDs.
  SendDlgItemMessageA(dialog_, control, EM_GETSEL, reinterpret_cast<WPARAM>(&s),
                      reinterpret_cast<LPARAM>(&e));
  *start = static_cast<int>(s);
  *end = static_cast<int>(e);
}

void Win32DialogFields::SetTextSelection(int control, int start, int end) {
  SendDlgItemMessageA(dialog_, control, EM_SETSEL, start, end);
}

namespace {
// Any add message other than CB_ADDSTRING is answered with the list-box messages. Item data is
// stored only with withData and only when the add succeeded (a nonnegative index). A negative
// selectedIndex leaves nothing selected.
void FillControl(HWND dialog, int control, UINT addMessage, const ChoiceList& list,
                 bool withData) {
  const bool combo = addMessage == CB_ADDSTRING;
  for (const ListEntry& e : list.entries) {
    LRESULT index = SendDlgItemMessageA(dialog, control, addMessage, 0,
                                        reinterpret_cast<LPARAM>(e.text.c_str()));
    if (withData && index >= 0)
      SendDlgItemMessageA(dialog, control, combo ? CB_SETITEMDATA : LB_SETITEMDATA, index, e.data);
  }
  if (list.selectedIndex >= 0)
    SendDlgItemMessageA(dialog, control, combo ? CB_SETCURSEL : LB_SETCURSEL, list.selectedIndex,
                        0);
}
}  // namespace

void FillPortList(HWND dialog, int control, UINT addMessage, int interfaceType, bool mapperInUse,
                  const std::vector<std::string>& portNames, int selected) {
  FillControl(dialog, control, addMessage,
              BuildPortList(interfaceType, mapperInUse, portNames, selected), false);
}

// Always a combo box with item data, which TrackListSelection reads back.
void FillTrackList(HWND dialog, int control, int flags, int selected, int waveTracks,
                   const std::vector<std::string>& trackNames) {
  FillControl(dialog, control, CB_ADDSTRING,
              BuildTrackList(flags, selected, waveTracks, trackNames), true);
}

int TrackListSelection(HWND combo) {
  LRESULT index = SendMessageA(combo, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return CB_ERR;
  // Returns the entry's item data, not its position in the box.
  return static_cast<int>(SendMessageA(combo, CB_GETITEMDATA, index, 0));
}

}  // namespace nv
