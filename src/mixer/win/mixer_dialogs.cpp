// The Mixer View's dialogs: "Track Settings" of a strip and "Mixer View Settings".
#include <windows.h>

#include <cstdlib>
#include <string>

#include "mixer/mixer_model.h"
#include "mixer/track_settings.h"
#include "mixer/win/mixer_window.h"
#include "shell/settings.h"
#include "shell/win/app.h"
#include "shell/win/dialog_win.h"
#include "shell/win/resource_library.h"
#include "shell/win/setup_dialogs.h"
#include "shell/win/shell_state.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

// Control ids of the TRACKINF dialog; kTrackInfoHelp also serves as the help topic passed to
// OpenHelpAt.
enum TrackInfoControls : int {
  kDescription = 700,
  kInstrument = 701,
  kGmNames = 702,
  kOutput = 703,
  kChannel = 704,
  kBank = 705,
  kGsBank = 706,
  kTrackInfoHelp = 9052,
};

// State of the Track Settings dialog that is open; the dialog procedure is a free function, so it
// reads the track and the opening snapshot from here.
struct TrackDialog {
  int track = -1;
  TrackSnapshot opened;
  bool filling = false;  // the controls are being filled: their notifications are ours
};
TrackDialog g_track;
bool g_gmNames = true;  // names or numbers in the instrument list, kept between openings

// Ports can be chosen only on the multimedia interface with no mapper in use; otherwise
// SetTrackPort refuses every other port.
bool PortsSelectable() {
  const Settings& s = TheSettings();
  return s.interfaceType == kInterfaceMultimedia && !s.mapperInUse;
}

// Entry 0 is "None" and entry p+1 is program p, so the selection is the program plus one, and an
// unset program (128) selects None. It is refilled whenever the names checkbox toggles.
void FillInstruments(HWND d) {
  const VoiceBlock* v = VoiceByIndex(g_track.track, nullptr);
  SendDlgItemMessageA(d, kInstrument, CB_RESETCONTENT, 0, 0);
  SendDlgItemMessageA(d, kInstrument, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("None"));
  for (int p = 0; p < 128; ++p) {
    const std::string label = ProgramLabel(p, g_gmNames, ProgramName(p));
    SendDlgItemMessageA(d, kInstrument, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
  }
  const int program = v && v->program < 128 ? v->program + 1 : 0;
  SendDlgItemMessageA(d, kInstrument, CB_SETCURSEL, program, 0);
}

// Sets filling so that the notifications caused by filling the controls are ignored by the dialog
// procedure instead of being applied to the track.
void FillTrackDialog(HWND d) {
  const VoiceBlock* v = VoiceByIndex(g_track.track, nullptr);
  if (!v) return;
  g_track.filling = true;
  // The limit keeps typed text within the buffer that IDOK reads it into.
  SendDlgItemMessageA(d, kDescription, EM_LIMITTEXT, kDescriptionMax, 0);
  SetDlgItemTextA(d, kDescription, TrackDescription(g_track.track).c_str());
  CheckDlgButton(d, kGmNames, g_gmNames ? BST_CHECKED : BST_UNCHECKED);
  FillInstruments(d);
  const Settings& s = TheSettings();
  SendDlgItemMessageA(d, kOutput, CB_RESETCONTENT, 0, 0);
  // The list index is taken as the port number; a stored port above 127 selects entry 0.
  FillPortList(d, kOutput, CB_ADDSTRING, s.interfaceType, s.mapperInUse, MidiOutputNames(),
               v->port > 127 ? 0 : v->port);
  SendDlgItemMessageA(d, kChannel, CB_RESETCONTENT, 0, 0);
  SendDlgItemMessageA(d, kChannel, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("None"));
  // Index 0 is None and index c is channel c, matching the stored 1..16.
  for (int c = 1; c <= 16; ++c)
    SendDlgItemMessageA(d, kChannel, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(std::to_string(c).c_str()));
  SendDlgItemMessageA(d, kChannel, CB_SETCURSEL,
                      v->channel >= 1 && v->channel <= 16 ? v->channel : 0, 0);
  SetDlgItemInt(d, kBank, v->bank, FALSE);
  CheckDlgButton(d, kGsBank, (v->flags & kTrackBankGsStyle) ? BST_CHECKED : BST_UNCHECKED);
  g_track.filling = false;
}

// Runs on every edit of the bank box and on the GS checkbox. Text that is not a number is ignored,
// so the last valid bank stays in effect; SetTrackBank clamps the value while the box keeps what
// was typed.
void BankChanged(HWND d) {
  BOOL ok = FALSE;
  const UINT bank = GetDlgItemInt(d, kBank, &ok, FALSE);
  if (!ok) return;
  SetTrackBank(g_track.track, static_cast<int>(bank),
               IsDlgButtonChecked(d, kGsBank) == BST_CHECKED);
}

void RedrawMixer() {
  if (HWND mixer = Shell().views[kMixerView].window) InvalidateRect(mixer, nullptr, TRUE);
}

}  // namespace

// Resets the shared state first, so nothing from an earlier opening survives; WM_INITDIALOG takes
// the track again from lParam.
INT_PTR RunTrackSettings(HWND owner, int track) {
  g_track = TrackDialog();
  g_track.track = track;
  return RunNamedDialog(owner, MX_TrackInfoDlgProc, "TRACKINF", track);
}

INT_PTR RunMixerSettings(HWND owner) {
  return RunDialog(owner, WM_MixerViewSettings, 218, 0);
}

}  // namespace nv

using namespace nv;

// Each control change is applied to the track at once. OK only stores the description and marks
// the song modified, while Cancel writes back the snapshot taken at WM_INITDIALOG.
INT_PTR CALLBACK MX_TrackInfoDlgProc(HWND d, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      g_track.track = static_cast<int>(lParam);
      // The snapshot is taken before the controls are filled, so Cancel returns to the values from
      // before any edit.
      g_track.opened = TakeSnapshot(g_track.track);
      FillTrackDialog(d);
      return TRUE;
    case WM_COMMAND: {
      // Drops the commands produced while FillTrackDialog sets the controls.
      if (g_track.filling) return TRUE;
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case kInstrument:
          if (code == CBN_SELCHANGE) {
            const LRESULT sel = SendDlgItemMessageA(d, kInstrument, CB_GETCURSEL, 0, 0);
            // Index 0 (None) is sent as 128; index n is program n-1.
            if (sel != CB_ERR) SetTrackProgram(g_track.track, sel == 0 ? 128 : static_cast<int>(sel) - 1);
          }
          return TRUE;
        case kGmNames:
          // Kept in g_gmNames, so the next opening shows the list in the same style.
          g_gmNames = IsDlgButtonChecked(d, kGmNames) == BST_CHECKED;
          FillInstruments(d);
          return TRUE;
        case kChannel:
          if (code == CBN_SELCHANGE) {
            const LRESULT sel = SendDlgItemMessageA(d, kChannel, CB_GETCURSEL, 0, 0);
            if (sel != CB_ERR) SetTrackChannel(g_track.track, sel == 0 ? 128 : static_cast<int>(sel));
          }
          return TRUE;
        case kOutput:
          if (code == CBN_SELCHANGE) {
            const LRESULT sel = SendDlgItemMessageA(d, kOutput, CB_GETCURSEL, 0, 0);
            // When the port is refused, the selection goes back to the stored port and the
            // dropdown closes, so the list again shows the port the track uses.
            if (sel != CB_ERR && SetTrackPort(g_track.track, static_cast<int>(sel), PortsSelectable()) != 0) {
              const VoiceBlock* v = VoiceByIndex(g_track.track, nullptr);
              SendDlgItemMessageA(d, kOutput, CB_SETCURSEL, v && v->port < 128 ? v->port : 0, 0);
              SendDlgItemMessageA(d, kOutput, CB_SHOWDROPDOWN, FALSE, 0);
            }
          }
          return TRUE;
        case kBank:
          // Only EN_CHANGE resends the bank; the box's other notifications are ignored.
          if (code == EN_CHANGE) BankChanged(d);
          return TRUE;
        case kGsBank:
          BankChanged(d);
          return TRUE;
        case IDOK: {
          // Sized to the edit limit set in FillTrackDialog plus the terminating NUL.
          char text[kDescriptionMax + 1];
          GetDlgItemTextA(d, kDescription, text, sizeof text);
          SetTrackDescription(g_track.track, text);
          // The song is marked modified on OK even when nothing changed, and then the title and
          // the mixer are redrawn.
          HeaderA().modified = 1;
          UpdateMainTitle();
          RedrawMixer();
          EndDialog(d, IDOK);
          return TRUE;
        }
        case IDCANCEL:
          // Restores and resends every setting changed while the dialog was open; the description
          // needs nothing here because it is only written on OK.
          RestoreSnapshot(g_track.opened);
          EndDialog(d, IDCANCEL);
          return TRUE;
        case kTrackInfoHelp:
          OpenHelpAt(d, kTrackInfoHelp);
          return TRUE;
        default:
          return FALSE;
      }
    }
    default:
      return FALSE;
  }
}

// Copies both options into the settings and into the live mixer state. The relayout message goes
// to the mixer window only when the mini choice actually changed; a change of slider mode just
// needs a repaint.
INT_PTR CALLBACK WM_MixerViewSettings(HWND d, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      // Exactly one of the pair is checked: 808 when volume sliders are set, 807 otherwise.
      CheckRadioButton(d, 807, 808, TheSettings().volumeSliders ? 808 : 807);
      CheckDlgButton(d, 850, TheSettings().miniMixer ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: {
          Settings& s = TheSettings();
          s.volumeSliders = IsDlgButtonChecked(d, 808) == BST_CHECKED;
          const bool mini = IsDlgButtonChecked(d, 850) == BST_CHECKED;
          // Compared as booleans because the stored setting is numeric.
          const bool relayout = mini != (s.miniMixer != 0);
          s.miniMixer = mini ? 1 : 0;
          Mixer().channelVolumeMode = s.volumeSliders;
          Mixer().miniMixer = mini;
          if (HWND mixer = Shell().views[kMixerView].window) {
            if (relayout) SendMessageA(mixer, kMixerRelayout, 0, 0);
            InvalidateRect(mixer, nullptr, TRUE);
          }
          EndDialog(d, IDOK);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(d, IDCANCEL);
          return TRUE;
        case 9051:
          OpenHelpAt(d, 9051);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}
