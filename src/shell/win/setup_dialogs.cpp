// The setup dialogs on Windows (see setup_dialogs.h).
#include "shell/win/setup_dialogs.h"

#include <mmsystem.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/platform.h"
#include "corbit/sequencer_interface.h"
#include "fennick/fennick.h"
#include "mixer/win/mixer_window.h"
#include "sequencer/track_setup.h"
#include "sequencer/transport.h"
#include "shell/command_table.h"
#include "shell/midi_setup.h"
#include "shell/settings.h"
#include "shell/win/app.h"
#include "shell/win/dialog_win.h"
#include "shell/win/resource_library.h"
#include "shell/win/shell_state.h"
#include "shell/win/view_layout.h"
#include "song/song_structure.h"
#include "wave/win/wave_setup_win.h"

namespace nv {
namespace {

constexpr uint16_t kTemplateMixerSettings = 218;
constexpr uint16_t kTemplateDrivers = 225;
constexpr uint16_t kTemplateMetronome = 226;
constexpr uint16_t kTemplateNotepad = 233;
constexpr uint16_t kTemplateChangeInit = 234;
constexpr int kNotepadEdit = 101;

// The dialog's working copy of the driver choice, read at WM_INITDIALOG. Radio clicks change it,
// and IDOK or IDCANCEL hand it to the portable setup routines.
DriverChoice g_choice;

std::string ProgramFile(uint16_t nameId) {
  char dir[MAX_PATH];
  // The path is the module's directory joined with the file name in string `nameId`.
  FS_GetModuleDirectory(dir, sizeof dir);
  char path[MAX_PATH];
  FS_AppendFileToPath(dir, LoadResString(nameId), path, sizeof path);
  return path;
}

bool CaptureOutput() {
  char capture[8];
  // The call returns more than 0 only when the variable exists with a non-empty value; a value
  // that does not fit still gives its required size.
  return GetEnvironmentVariableA("NORVANE_MIDI_CAPTURE", capture, sizeof capture) > 0;
}

// The multimedia interface exists when the system directory holds it (or it loads).
bool MultimediaAvailable() {
  char path[MAX_PATH];
  const UINT n = GetSystemDirectoryA(path, MAX_PATH);
  // The check keeps room for the appended file name inside MAX_PATH. Without it, lstrcatA could
  // run past the end of `path`.
  if (n > 0 && n < MAX_PATH - 16) {
    lstrcatA(path, LoadResString(110));
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return true;
  }
  // When the file test fails or cannot run, a winmm.dll already loaded into the process also
  // counts.
  return GetModuleHandleA("winmm.dll") != nullptr;
}

void CountOutputs() {
  SetupState& st = TheSetupState();
  const UINT n = midiOutGetNumDevs();
  // This flag is cleared first, then set if any device reports MIDICAPS_CACHE. Devices whose caps
  // cannot be read are skipped.
  st.cachingDeviceSeen = false;
  for (UINT i = 0; i < n; ++i) {
    MIDIOUTCAPSA caps;
    if (midiOutGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR &&
        (caps.dwSupport & MIDICAPS_CACHE))
      st.cachingDeviceSeen = true;
  }
  // The capture output stands in for a device.
  st.outputDevices = static_cast<int>(n) + (n == 0 && CaptureOutput() ? 1 : 0);
}

void EnableMapperGroup(HWND d, bool on) {
  // These controls are enabled only while the multimedia interface is chosen.
  for (int id : {802, 803, 804, 805, int{kCtlExamples}, int{kCtlMapperGroup}, int{kCtlDisableInput},
                 int{kCtlTimeStamp}})
    EnableWindow(GetDlgItem(d, id), on);
}

void ShowDriverChoice(HWND d) {
  const bool mm = g_choice.type == kInterfaceMultimedia;
  // Any type other than multimedia shows as the no-drivers radio.
  CheckRadioButton(d, kCtlMultimedia, kCtlNoDrivers, mm ? kCtlMultimedia : kCtlNoDrivers);
  EnableMapperGroup(d, mm);
  // Without multimedia, the mapper radio shown is the one for status 0, and both check boxes are
  // cleared whatever g_choice holds.
  CheckRadioButton(d, 802, 805, MapperRadio(mm ? g_choice.mapperStatus : 0));
  CheckDlgButton(d, kCtlDisableInput, mm && g_choice.inputDisabled ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(d, kCtlTimeStamp, mm && g_choice.driverTimeStamp ? BST_CHECKED : BST_UNCHECKED);
}

INT_PTR CALLBACK NotepadProc(HWND d, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowTextA(d, LoadResString(90));
      const std::string dir = TheSettings().startupDir;
      char path[MAX_PATH];
      FS_AppendFileToPath(dir.c_str(), LoadResString(122), path, sizeof path);
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        ShowMessageId(65436);  // "Help file MAPHELP.TXT not found."
        EndDialog(d, IDCANCEL);  // -1 would read as a dialog that could not be made
        return TRUE;
      }
      std::ostringstream text;
      text << in.rdbuf();
      // The edit control wants CR LF line ends.
      std::string shown;
      const std::string raw = text.str();
      // CR is added only before a bare LF, so existing CR LF pairs are kept. Copying stops once
      // 60000 characters have been built.
      for (size_t i = 0; i < raw.size() && shown.size() < 60000; ++i) {
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) shown.push_back('\r');
        shown.push_back(raw[i]);
      }
      SetDlgItemTextA(d, kNotepadEdit, shown.c_str());
      (void)lParam;
      return TRUE;
    }
    case WM_COMMAND:
      // OK and Cancel both end the dialog with 0.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(d, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK ChangeInitProc(HWND d, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      // The two choice buttons end the dialog with their own ids. Cancel ends it with -1, which
      // RunDialog treats as its failure value.
      if (LOWORD(wParam) == 1010 || LOWORD(wParam) == 1011) EndDialog(d, LOWORD(wParam));
      if (LOWORD(wParam) == IDCANCEL) EndDialog(d, -1);
      return TRUE;
    default:
      return FALSE;
  }
}

DriverSetupHooks DriverHooks(HWND dialog) {
  DriverSetupHooks h;
  h.stopTransport = [] { StopAll(false); };
  h.initialize = [](uint16_t kind, uint8_t mapper, uint16_t option, bool thru) {
    return InitializeSequencer(kind, mapper, option, thru);
  };
  h.showError = [](int code) { ShowErrorCode(code); };
  h.showMessage = [](uint16_t id) { ShowMessageId(id); };
  h.askOk = [](uint16_t id) { return AskQuestion(id, 0, kAskOkCancel) == kAnswerOk; };
  // The dialog handle is captured so that the change-init dialog is owned by the drivers dialog.
  h.changeInit = [dialog] {
    return static_cast<int>(RunDialog(dialog, ChangeInitProc, kTemplateChangeInit, 0));
  };
  h.songHasTracks = [] { return VoiceCount() > 0; };
  // The New command's clearing, which first offers to save the song.
  h.clearSong = [] { SendMessageA(Shell().main, WM_COMMAND, 100, 0); };
  h.sendTrackSetups = [] {
    // Each track setup request goes to the engine through EngineRequest.
    return SendTrackSetups([](const SequencerRequest& r) { return EngineRequest(r); });
  };
  h.sendConfiguration = [] {
    const Settings& s = TheSettings();
    SequencerRequest r = {};
    r.command = kSqSettings;
    // The track fields carry the unset markers, so the request changes only the driver kind, the
    // mapper setup and thru.
    r.trackPort = kSqUnsetU8;
    r.trackChannel = kSqUnsetU8;
    r.trackProgram = kSqUnsetU8;
    r.trackOctave = kSqUnsetI8;
    r.trackVolume = kSqUnsetI8;
    r.trackVelocityPercent = kSqUnsetPercent;
    r.trackForMessage = 0xFFFF;
    r.driverKind = s.interfaceType;
    r.mapperSetup = static_cast<uint8_t>(s.mapperStatus);
    r.thruOn = s.thruEnabled ? 1 : 0;
    return EngineRequest(r);
  };
  h.saveSettings = [] { SaveSettings(); };
  h.refreshListView = [] {
    if (HWND list = Shell().views[kMidiListView].window) InvalidateRect(list, nullptr, TRUE);
  };
  h.postClose = [] { PostMessageA(Shell().main, WM_CLOSE, 0, 0); };
  h.setInputDisabled = SetSharedInputDisabled;
  return h;
}

// --- metronome ---------------------------------------------------------------------------

MetronomePitches g_metronomeOpened = {0, 0};

// Returns the id of whichever of the two buttons is checked, trying `a` first; 0 when neither is.
int CheckedOf(HWND d, int a, int b) {
  if (IsDlgButtonChecked(d, a) == BST_CHECKED) return a;
  if (IsDlgButtonChecked(d, b) == BST_CHECKED) return b;
  return 0;
}

bool PortsSelectable() {
  const Settings& s = TheSettings();
  // The metronome's port list is only selectable with the multimedia interface and no mapper in
  // use.
  return s.interfaceType == kInterfaceMultimedia && !s.mapperInUse;
}

}  // namespace

std::vector<std::string> MidiOutputNames() {
  std::vector<std::string> names;
  const UINT n = midiOutGetNumDevs();
  // Devices whose caps cannot be read are left out.
  for (UINT i = 0; i < n; ++i) {
    MIDIOUTCAPSA caps;
    if (midiOutGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR) names.push_back(caps.szPname);
  }
  // The capture name is added only when there are no real devices, which matches CountOutputs.
  if (names.empty() && CaptureOutput()) names.push_back("Capture");
  return names;
}

void OpenHelpAt(HWND owner, int context) {
  // The help file's path comes from ProgramFile with string 5; `context` is the help context
  // number.
  WinHelpA(owner, ProgramFile(5).c_str(), HELP_CONTEXT, static_cast<DWORD>(context));
}

INT_PTR RunMidiDriversDialog(HWND owner) {
  return RunDialog(owner, WM_MultimediaSetupProc, kTemplateDrivers, 0);
}

INT_PTR RunMetronomeDialog(HWND owner) {
  return RunDialog(owner, WM_MetronomeProc, kTemplateMetronome, 0);
}

bool RunSetupDialogRow(uint16_t templateStringId) {
  // The ids here must match those in RegisterSetupDialogs; any id not listed gives false.
  switch (templateStringId) {
    case kTemplateMixerSettings:
      RunMixerSettings(Shell().main);
      return true;
    case kTemplateDrivers:
      RunMidiDriversDialog(Shell().main);
      return true;
    case kTemplateMetronome:
      RunMetronomeDialog(Shell().main);
      return true;
    case kTemplateWaveAudio:
      RunWaveAudioDialog(Shell().main);
      return true;
    default:
      return false;
  }
}

void RegisterSetupDialogs() {
  // These are the four template ids that RunSetupDialogRow handles.
  for (uint16_t id : {kTemplateMixerSettings, kTemplateDrivers, kTemplateMetronome, kTemplateWaveAudio})
    SetDialogAvailable(id, true);
}

}  // namespace nv

using namespace nv;

INT_PTR CALLBACK WM_MultimediaSetupProc(HWND d, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      g_choice = OpenDriverChoice();
      ShowDriverChoice(d);
      // CountOutputs runs after the choice is shown and only updates TheSetupState, not the
      // controls.
      CountOutputs();
      // When the multimedia interface is not found, its radio is disabled, but it stays checked if
      // g_choice already selected it.
      if (!MultimediaAvailable()) EnableWindow(GetDlgItem(d, kCtlMultimedia), FALSE);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == kCtlMultimedia || id == kCtlNoDrivers) {
        // Only the type and the enabled state change here. The mapper radio and check boxes keep
        // their current marks.
        g_choice.type = id == kCtlMultimedia ? kInterfaceMultimedia : kInterfaceNone;
        EnableMapperGroup(d, id == kCtlMultimedia);
        return TRUE;
      }
      // A negative result means `id` is not a mapper radio, so control falls through to the button
      // switch.
      const int status = MapperStatusOfRadio(id);
      if (status >= 0) {
        g_choice.mapperStatus = status;
        // Status 0 means no mapper is in use; any other status marks one in use.
        g_choice.mapperInUse = status != 0;
        return TRUE;
      }
      switch (id) {
        case kCtlExamples:
          RunDialog(d, NotepadProc, kTemplateNotepad, 0);
          return TRUE;
        case IDOK: {
          // The check boxes are read only on OK. Until then g_choice keeps the values it had when
          // the dialog opened.
          g_choice.inputDisabled = IsDlgButtonChecked(d, kCtlDisableInput) == BST_CHECKED;
          g_choice.driverTimeStamp = IsDlgButtonChecked(d, kCtlTimeStamp) == BST_CHECKED;
          const int r = DriverSetupOk(g_choice, DriverHooks(d));
          // The dialog stays open when DriverSetupOk returns kSetupStayOpen. Otherwise menu states
          // are refreshed and its result becomes the dialog's result.
          if (r != kSetupStayOpen) {
            UpdateMenuStates();
            EndDialog(d, r);
          }
          return TRUE;
        }
        case IDCANCEL:
          // The dialog's result is whatever DriverSetupCancel returns.
          EndDialog(d, DriverSetupCancel(DriverHooks(d)));
          return TRUE;
        case 9004:
          // The help context is the button's own id.
          OpenHelpAt(d, 9004);
          return TRUE;
        default:
          return FALSE;
      }
    }
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK WM_MetronomeProc(HWND d, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      Win32DialogFields fields(d);
      const MetronomeOpening o = OpenMetronomeDialog(fields);
      // The pitches present when the dialog opened are kept so that MetronomeOk can compare them
      // on OK.
      g_metronomeOpened = MetronomeOpenPitches();
      CheckRadioButton(d, kCtlMetRecordPlayback, kCtlMetRecordOnly, o.playRadio);
      CheckDlgButton(d, kCtlMetEnabled, o.enabled ? BST_CHECKED : BST_UNCHECKED);
      CheckRadioButton(d, kCtlMetSpeaker, kCtlMetMidiNotes, o.sourceRadio);
      const Settings& s = TheSettings();
      FillPortList(d, kCtlMetPort, CB_ADDSTRING, s.interfaceType, s.mapperInUse,
                   MidiOutputNames(), o.port == 128 ? 0 : o.port);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      Win32DialogFields fields(d);
      if (id == kCtlMetLeadIn && code == EN_CHANGE) {
        // A count typed while the metronome is off turns it on.
        const int n = std::atoi(fields.Text(kCtlMetLeadIn).c_str());
        // Only a non-zero count turns the metronome on. Clearing the field to 0 leaves the check
        // box as it is.
        if (n != 0 && IsDlgButtonChecked(d, kCtlMetEnabled) != BST_CHECKED) {
          int start, end;
          // The edit's selection is saved before checking the box and restored afterwards.
          fields.GetTextSelection(kCtlMetLeadIn, &start, &end);
          CheckDlgButton(d, kCtlMetEnabled, BST_CHECKED);
          fields.SetTextSelection(kCtlMetLeadIn, start, end);
        }
        return TRUE;
      }
      if ((id == kCtlMetRecordPlayback || id == kCtlMetRecordOnly) && code == BN_CLICKED) {
        CheckDlgButton(d, kCtlMetEnabled, BST_CHECKED);
        return TRUE;
      }
      // The focus test limits this to edits the user is typing in, since EN_CHANGE also fires when
      // text is set by code, for example at WM_INITDIALOG.
      if (id >= kCtlMetChannel && id <= kCtlMetUnaccentVelocity && code == EN_CHANGE &&
          GetFocus() == GetDlgItem(d, id)) {
        CheckRadioButton(d, kCtlMetSpeaker, kCtlMetMidiNotes, kCtlMetMidiNotes);
        return TRUE;
      }
      if (id == kCtlMetPort && code == CBN_SELCHANGE) {
        if (!PortsSelectable()) {
          ShowMessageId(65417);  // "Only one port available. ..."
          // When ports are not selectable, the list is forced back to its first entry and closed.
          SendDlgItemMessageA(d, kCtlMetPort, CB_SETCURSEL, 0, 0);
          SendDlgItemMessageA(d, kCtlMetPort, CB_SHOWDROPDOWN, FALSE, 0);
        }
        return TRUE;
      }
      switch (id) {
        case IDOK: {
          MetronomeHooks h;
          h.stopTransport = [] { StopAll(false); };
          h.sendOptions = [] {
            SyncTransportFromSettings();
            return SendTransportOptions();
          };
          h.showError = [](int c) { ShowErrorCode(c); };
          h.drumKeys = DrumKeyArray();
          const LRESULT sel = SendDlgItemMessageA(d, kCtlMetPort, CB_GETCURSEL, 0, 0);
          // The port is -1 when nothing is selected or ports are not selectable; otherwise it is
          // the list index.
          const int port = sel == CB_ERR || !PortsSelectable() ? -1 : static_cast<int>(sel);
          // A non-zero result leaves the dialog open. Zero refreshes the menus and ends the dialog
          // with 0.
          if (MetronomeOk(fields, IsDlgButtonChecked(d, kCtlMetEnabled) == BST_CHECKED,
                          CheckedOf(d, kCtlMetRecordPlayback, kCtlMetRecordOnly),
                          CheckedOf(d, kCtlMetSpeaker, kCtlMetMidiNotes), port,
                          g_metronomeOpened, h) == 0) {
            UpdateMenuStates();
            EndDialog(d, 0);
          }
          return TRUE;
        }
        case IDCANCEL:
          // Cancel ends the dialog with -2, apart from OK's 0.
          EndDialog(d, -2);
          return TRUE;
        case 9002:
          // The help context is the button's own id.
          OpenHelpAt(d, 9002);
          return TRUE;
        default:
          return FALSE;
      }
    }
    default:
      return FALSE;
  }
}
