/*
 * Runs the wave audio setup dialog. RunWaveAudioDialog fills a WaveAudioDialog from the settings
 * and the input device's formats, then hands its address to the dialog as the init parameter. The
 * dialog procedure keeps that address in GWLP_USERDATA and reads it on every later message. Radio
 * clicks and Auto Record change only this working copy, and ShowChoices redraws all controls after
 * each change. Store writes the directories, and the format only when an input exists, back to the
 * settings on OK.
 */
#include "wave/win/wave_setup_win.h"

#include <shlobj.h>

#include <string>
#include <utility>

#include "base/platform.h"
#include "shell/settings.h"
#include "shell/win/resource_library.h"
#include "shell/win/setup_dialogs.h"
#include "wave/wave_record.h"
#include "wave/win/wave_calls_win.h"

namespace nv {
namespace {

constexpr uint16_t kStrKb = 7;
constexpr uint16_t kStrStorageLine = 126;  // "Current settings will consume %s %s per minute"
constexpr uint16_t kMsgNoDirectory = 65404;  // "Directory does not exist."
constexpr LONG kPropertyInput = 4;

// What the dialog edits; written back to the settings only on OK.
struct WaveAudioDialog {
  // Holds the chosen channels, bits and rate, plus what is checked and enabled. Its hasInput
  // decides whether Store copies the format.
  WaveAudioChoices choices;
  // Toggled only while its checkbox is enabled.
  bool autoRecord = false;
};

// These are the radio ids that ShowChoices re-checks and re-enables after every change; a radio
// missing from this list would keep whatever state the click left.
constexpr int kRadios[] = {kWaCtlGood,   kWaCtlBetter, kWaCtlBest, kWaCtlCustom, kWaCtlStereo,
                           kWaCtlMono,   kWaCtl8Bit,   kWaCtl16Bit, kWaCtl11k,   kWaCtl22k,
                           kWaCtl44k};

// Falls back to "," when the locale query fails.
std::string ThousandsSeparator() {
  char sep[8] = ",";
  if (!GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, sep, sizeof sep)) lstrcpyA(sep, ",");
  return sep;
}

void ShowChoices(HWND d, const WaveAudioDialog& w) {
  for (int id : kRadios) {
    CheckDlgButton(d, id, w.choices.Checked(id) ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(d, id), w.choices.Enabled(id));
  }
  CheckDlgButton(d, kWaCtlAutoRecord, w.autoRecord ? BST_CHECKED : BST_UNCHECKED);
  EnableWindow(GetDlgItem(d, kWaCtlAutoRecord), w.choices.Enabled(kWaCtlAutoRecord));
  // Recomputed from the current choices on every redraw, so the storage line follows each click.
  const uint32_t kb =
      StorageKbPerMinute(w.choices.channels, w.choices.bits, w.choices.rate);
  const std::string line = StorageLine(LoadResString(kStrStorageLine),
                                       GroupThousands(kb, ThousandsSeparator()),
                                       LoadResString(kStrKb));
  SetDlgItemTextA(d, kWaCtlStorage, line.c_str());
}

// Text longer than the buffer is cut to MAX_PATH - 1 characters, the same limit the edit fields
// get at init.
std::string FieldText(HWND d, int id) {
  char text[MAX_PATH] = "";
  GetDlgItemTextA(d, id, text, sizeof text);
  return text;
}

// An empty path, a missing path or a file that is not a directory all give false.
bool IsDirectory(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return !path.empty() && a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The field stays unchanged when the user cancels or no file-system path comes back; the item list
// is freed with CoTaskMemFree.
void Browse(HWND d, int field) {
  char path[MAX_PATH] = "";
  BROWSEINFOA bi = {};
  bi.hwndOwner = d;
  bi.pszDisplayName = path;
  bi.ulFlags = BIF_RETURNONLYFSDIRS;
  LPITEMIDLIST list = SHBrowseForFolderA(&bi);
  if (!list) return;
  if (SHGetPathFromIDListA(list, path)) SetDlgItemTextA(d, field, path);
  CoTaskMemFree(list);
}

// OK: both directories must exist; then the settings take the dialog's values.
bool Store(HWND d, const WaveAudioDialog& w) {
  const std::string def = FieldText(d, kWaCtlDefaultDir), alt = FieldText(d, kWaCtlAlternateDir);
  // Default is checked before alternate, so when both fail the focus goes to the default field;
  // returning false keeps the dialog open and the settings unchanged.
  for (const auto& [id, dir] : {std::pair{kWaCtlDefaultDir, def}, {kWaCtlAlternateDir, alt}}) {
    if (!IsDirectory(dir)) {
      ShowMessageId(kMsgNoDirectory);
      SetFocus(GetDlgItem(d, id));
      // Selects the whole field so the user can retype it.
      SendDlgItemMessageA(d, id, EM_SETSEL, 0, -1);
      return false;
    }
  }
  Settings& s = TheSettings();
  s.defaultWaveDir = def;
  s.auxiliaryWaveDir = alt;
  // The directories go into the settings file immediately; the format and Auto Record change only
  // the in-memory settings.
  const char* file = SettingText(kSettingsFile);
  WriteSettingString(file, kSecKelvaro, kKeyDefaultWaveDir, def.c_str());
  WriteSettingString(file, kSecKelvaro, kKeyAuxiliaryWaveDir, alt.c_str());
  // Without an input the format choices were never offered, so the saved values are kept.
  if (w.choices.hasInput) {
    s.waveChannels = w.choices.channels;
    s.waveSampleSize = w.choices.bits;
    s.waveSampleRate = w.choices.rate;
    s.waveAutoRecord = w.autoRecord;
  }
  return true;
}

}  // namespace

INT_PTR RunWaveAudioDialog(HWND owner) {
  WaveAudioDialog w;
  const Settings& s = TheSettings();
  // The same input-bit test as the recording side.
  const bool input =
      WaveLibraryLoaded() && (WaveCalls().getProperties() & kPropertyInput) != 0;
  const WAVEINCAPSA* caps = input ? WaveCalls().getInputCaps() : nullptr;
  // Without caps the format mask passed is 0.
  w.choices.Open(caps != nullptr, caps ? caps->dwFormats : 0, s.waveChannels, s.waveSampleSize,
                 s.waveSampleRate);
  w.autoRecord = s.waveAutoRecord;
  return RunDialog(owner, WM_SetupWaveAudioProc, kTemplateWaveAudio,
                   reinterpret_cast<LPARAM>(&w));
}

}  // namespace nv

using namespace nv;

INT_PTR CALLBACK WM_SetupWaveAudioProc(HWND d, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* w = reinterpret_cast<WaveAudioDialog*>(GetWindowLongPtrA(d, GWLP_USERDATA));
  switch (message) {
    case WM_INITDIALOG: {
      w = reinterpret_cast<WaveAudioDialog*>(lParam);
      // Stored so that WM_COMMAND and later messages can find the dialog data; before this point
      // the pointer is null and commands return FALSE.
      SetWindowLongPtrA(d, GWLP_USERDATA, lParam);
      if (!w) return TRUE;
      const Settings& s = TheSettings();
      SetDlgItemTextA(d, kWaCtlDefaultDir, s.defaultWaveDir.c_str());
      SetDlgItemTextA(d, kWaCtlAlternateDir, s.auxiliaryWaveDir.c_str());
      // Keeps the typed text within the MAX_PATH buffer that FieldText reads into.
      SendDlgItemMessageA(d, kWaCtlDefaultDir, EM_LIMITTEXT, MAX_PATH - 1, 0);
      SendDlgItemMessageA(d, kWaCtlAlternateDir, EM_LIMITTEXT, MAX_PATH - 1, 0);
      ShowChoices(d, *w);
      return TRUE;
    }
    case WM_COMMAND: {
      if (!w) return FALSE;
      const int id = LOWORD(wParam);
      switch (id) {
        case IDOK:
          // A failed Store leaves the dialog open.
          if (Store(d, *w)) EndDialog(d, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(d, IDCANCEL);
          return TRUE;
        case kWaCtlHelp:
          OpenHelpAt(d, kWaCtlHelp);
          return TRUE;
        case kWaCtlBrowseDefault:
          Browse(d, kWaCtlDefaultDir);
          return TRUE;
        case kWaCtlBrowseAlternate:
          Browse(d, kWaCtlAlternateDir);
          return TRUE;
        case kWaCtlAutoRecord:
          // A click while disabled does not toggle, and the redraw puts the box back to the stored
          // state.
          if (w->choices.Enabled(id)) w->autoRecord = !w->autoRecord;
          ShowChoices(d, *w);
          return TRUE;
        default:
          // Clicks that Click does not handle fall through as unprocessed.
          if (HIWORD(wParam) == BN_CLICKED && w->choices.Click(id)) {
            ShowChoices(d, *w);
            return TRUE;
          }
          return FALSE;
      }
    }
    default:
      return FALSE;
  }
}
