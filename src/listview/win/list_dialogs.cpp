// The MIDI List View's dialogs: the options, the event type chooser and the insert dialogs.
// Their checks and the events they make are the portable workers of event_insert.h.
#include <windows.h>
#include <commdlg.h>

#include <string>

#include "listview/event_insert.h"
#include "listview/list_edit.h"
#include "listview/win/list_window.h"
#include "score/transcription.h"
#include "score/win/score_window.h"
#include "sequencer/transport.h"
#include "shell/settings.h"
#include "shell/win/dialog_win.h"
#include "shell/win/resource_library.h"
#include "shell/win/shell_state.h"
#include "song/song_header.h"
#include "wave/wave_tracks.h"

namespace nv {
namespace {

constexpr uint16_t kStrClose = 23, kStrWaveFilter = 127, kStrWaveExtension = 197;

// Option boxes and their bits: (box, byte, bit).
struct OptionBox {
  int box;
  int byte;
  uint8_t bit;
};
// One table drives both directions: WM_EventEditOptionsProc checks each box from its bit on open
// and writes the bit back on OK. The byte field picks ListOptions::first (0) or second (1).
constexpr OptionBox kOptionBoxes[] = {
    {290, 0, kListNotes},        {291, 0, kListControllers}, {292, 0, kListChanAftertouch},
    {293, 0, kListKeyAftertouch}, {294, 0, kListPrograms},   {295, 1, kListPitchBends},
    {296, 1, kListKept296},       {297, 1, kListSysex},       {298, 1, kListMeasureLines},
    {299, 1, kListBeatLines},     {300, 1, kListTimeLines},   {301, 1, kListTypeClick},
};

// Per dialog: what it inserts and into which track (kept in the window's user data).
struct InsertDialog {
  InsertKind kind;
  int track;
  int driving;  // tempo: the field that last changed
  bool writing; // tempo: a field is being written by the coupling itself
  bool single;  // one event and done (the Score View's wave tool): OK closes after inserting
};

// Set while the wave tool's dialog is being opened.
bool g_singleInsert = false;

// Read at each use, so a change made in the options dialog shows in the next insert dialog's
// program fields.
bool ProgramsFromOne() { return (ListViewOptions().first & kListProgramsFromOne) != 0; }

// Track -1, used by the tempo dialog, skips RenotateTrack. Otherwise the track is renotated; then
// the Score View is invalidated, the song is marked modified and the list is refreshed.
void AfterInsert(int track) {
  if (track >= 0) RenotateTrack(track, true);
  if (HWND score = ScoreWindow()) InvalidateRect(score, nullptr, TRUE);
  HeaderA().modified = 1;
  ListViewRefresh();
}

// True only for an existing path that is not a directory; a failed attribute query counts as
// missing.
bool FileExists(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Fills the wave file field from the common open dialog and remembers the chosen folder in the
// insert memory as the next starting folder.
void Browse(HWND dialog) {
  InsertMemory& m = TheInsertMemory();
  char file[MAX_PATH] = "";
  char filter[128];
  lstrcpynA(filter, LoadResString(kStrWaveFilter), sizeof filter);
  // The resource string separates filter names and patterns with |, and each one becomes the NUL
  // separator that the open dialog's filter list expects.
  for (char* p = filter; *p; ++p)
    if (*p == '|') *p = '\0';
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dialog;
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = m.waveDirectory.empty() ? nullptr : m.waveDirectory.c_str();
  const char* ext = LoadResString(kStrWaveExtension);
  // lpstrDefExt takes the extension without its dot, so a leading dot in the resource string is
  // skipped.
  ofn.lpstrDefExt = ext[0] == '.' ? ext + 1 : ext;
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameA(&ofn)) return;
  SetDlgItemTextA(dialog, kCtlWaveFile, file);
  std::string dir = file;
  const size_t cut = dir.find_last_of("\\/");
  // A file name without a separator clears the remembered folder.
  m.waveDirectory = cut == std::string::npos ? "" : dir.substr(0, cut);
}

// Shared by every insert dialog. Per-window state lives in an InsertDialog reached through
// GWLP_USERDATA; it is created on WM_INITDIALOG and deleted on WM_DESTROY, so WM_COMMAND before
// init or after destroy sees null and is ignored.
INT_PTR InsertProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, InsertKind kind) {
  auto* d = reinterpret_cast<InsertDialog*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
  switch (message) {
    case WM_INITDIALOG: {
      // lParam carries the track. writing starts true so the EN_CHANGE notices raised while
      // FillInsertFields fills the fields are not taken as edits, and g_singleInsert is consumed
      // here so only this dialog becomes single.
      d = new InsertDialog{kind, static_cast<int>(lParam), kCtlBaseTempo, true, g_singleInsert};
      g_singleInsert = false;
      SetWindowLongPtrA(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(d));
      Win32DialogFields fields(dialog);
      FillInsertFields(fields, kind, TheInsertMemory(), ProgramsFromOne());
      d->writing = false;
      return TRUE;
    }
    case WM_DESTROY:
      delete d;
      SetWindowLongPtrA(dialog, GWLP_USERDATA, 0);
      return FALSE;
    case WM_COMMAND: {
      if (!d) return FALSE;
      const int id = LOWORD(wParam);
      // Editing either tempo field rewrites the other through CoupleTempoFields. writing keeps the
      // EN_CHANGE raised by that rewrite from re-entering, and a tempoPercent of 0 is treated as
      // 100.
      if (kind == InsertKind::kTempo && (id == kCtlBaseTempo || id == kCtlAdjustedTempo) &&
          HIWORD(wParam) == EN_CHANGE && !d->writing) {
        d->driving = id;
        d->writing = true;
        Win32DialogFields fields(dialog);
        CoupleTempoFields(fields, id, Transport().tempoPercent ? Transport().tempoPercent : 100);
        d->writing = false;
        return TRUE;
      }
      if (id == kCtlBrowse && kind == InsertKind::kWave) {
        Browse(dialog);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      if (id != IDOK) return FALSE;
      // Once OK is pressed, whatever the result, Cancel reads Close, and the dialog stays open for
      // further inserts unless it is single.
      SetDlgItemTextA(dialog, IDCANCEL, LoadResString(kStrClose));
      Win32DialogFields fields(dialog);
      int r;
      if (kind == InsertKind::kTempo) {
        d->writing = true;
        // driving tells InsertTempoFromFields which field was edited last, and writing again keeps
        // field updates made while inserting from setting off the coupling.
        r = InsertTempoFromFields(fields, &TheInsertMemory(),
                                  Transport().tempoPercent ? Transport().tempoPercent : 100, d->driving);
        d->writing = false;
      } else if (kind == InsertKind::kWave) {
        // The event is placed, attached and positioned as every wave insertion is.
        r = InsertWaveFromFields(fields, d->track, &TheInsertMemory(), FileExists,
                                 [](int track, int measure, int tick, const std::string& path) {
                                   return InsertWaveEvent(track, measure, tick, path, true);
                                 });
        if (r == 0) TheInsertMemory().lastType = InsertKind::kNote;  // the chooser's Note
      } else {
        r = InsertFromFields(fields, kind, d->track, &TheInsertMemory(), ProgramsFromOne());
      }
      // The workers return 0 on success, and only then is the view refreshed; tempo inserts pass
      // -1 so no track is renotated.
      if (r == 0) AfterInsert(kind == InsertKind::kTempo ? -1 : d->track);
      if (r == 0 && d->single) EndDialog(dialog, IDOK);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// The chooser's radio buttons in InsertKind order, with their templates and procedures.
struct Choice {
  int radio;
  InsertKind kind;
  uint16_t templateId;  // 0: named below
  const char* templateName;
  DLGPROC procedure;
};
// Each row links a radio button, the kind it inserts and the dialog opened for it, found by
// resource id or, when templateId is 0, by template name.
const Choice kChoices[] = {
    {360, InsertKind::kNote, 243, nullptr, WM_InsertNoteProc},
    {361, InsertKind::kChanAftertouch, 244, nullptr, WM_InsertChannelAftertouchProc},
    {362, InsertKind::kController, 245, nullptr, WM_InsertControllerProc},
    {363, InsertKind::kProgram, 246, nullptr, WM_InsertProgramChangeProc},
    {364, InsertKind::kKeyAftertouch, 247, nullptr, WM_InsertKeyAftertouchProc},
    {365, InsertKind::kPitchBend, 248, nullptr, WM_InsertPitchBendProc},
    {393, InsertKind::kPhraseBegin, 0, "EVENTINSERTPHRASEBEGIN", WM_InsertPhraseStartProc},
    {394, InsertKind::kPhraseEnd, 0, "EVENTINSERTPHRASEEND", WM_InsertPhraseEndProc},
};

}  // namespace

// Offers the measure and tick to the insert memory and falls back to the settings' wave folder
// when none is remembered. It then opens the wave dialog as single and returns true only when that
// dialog closed with IDOK after a successful insert.
bool InsertWaveAt(HWND owner, int track, int measureIndex, int tick) {
  InsertMemory& m = TheInsertMemory();
  OfferPosition(&m, measureIndex, tick);
  if (m.waveDirectory.empty()) m.waveDirectory = TheSettings().currentWaveDir;
  g_singleInsert = true;
  const INT_PTR r = RunDialog(owner, WM_InsertWaveProc, 254, static_cast<LPARAM>(track));
  // Cleared again in case the dialog never reached WM_INITDIALOG to consume the flag.
  g_singleInsert = false;
  return r == IDOK;
}

}  // namespace nv

using namespace nv;

// Cancel leaves both option bytes as they were, while OK rewrites every bit in kOptionBoxes from
// its box before refreshing the list.
INT_PTR CALLBACK WM_EventEditOptionsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      const ListOptions& o = ListViewOptions();
      for (const OptionBox& b : kOptionBoxes)
        CheckDlgButton(dialog, b.box, ((b.byte ? o.second : o.first) & b.bit) ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(dialog, 303, TheSettings().followEvents ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        ListOptions& o = ListViewOptions();
        for (const OptionBox& b : kOptionBoxes) {
          uint8_t& byte = b.byte ? o.second : o.first;
          if (IsDlgButtonChecked(dialog, b.box) == BST_CHECKED)
            byte |= b.bit;
          else
            byte &= static_cast<uint8_t>(~b.bit);
        }
        // Box 303 is the MIDI List following option (command 136) and its menu check mark.
        TheSettings().followEvents = IsDlgButtonChecked(dialog, 303) == BST_CHECKED;
        if (Shell().menu)
          CheckMenuItem(Shell().menu, 136, MF_BYCOMMAND | (TheSettings().followEvents ? MF_CHECKED : MF_UNCHECKED));
        ListViewRefresh();
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK WM_EventTypesProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // The track is kept in the chooser's user data and handed to the insert dialog opened on OK.
      SetWindowLongPtrA(dialog, GWLP_USERDATA, static_cast<LONG_PTR>(lParam));
      // The last type chosen is checked and has the focus (a wave counts as a note).
      int radio = 360;
      // The last matching row wins; when lastType matches no row, 360 stays checked.
      for (const Choice& c : kChoices)
        if (c.kind == TheInsertMemory().lastType) radio = c.radio;
      for (const Choice& c : kChoices) CheckDlgButton(dialog, c.radio, c.radio == radio ? BST_CHECKED : BST_UNCHECKED);
      SetFocus(GetDlgItem(dialog, radio));
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      // Opens the checked kind's dialog modally over the chooser and records that kind as
      // lastType. The chooser stays open with its Cancel now reading Close.
      if (LOWORD(wParam) == IDOK) {
        SetDlgItemTextA(dialog, IDCANCEL, LoadResString(kStrClose));
        const LPARAM track = GetWindowLongPtrA(dialog, GWLP_USERDATA);
        for (const Choice& c : kChoices) {
          if (IsDlgButtonChecked(dialog, c.radio) != BST_CHECKED) continue;
          TheInsertMemory().lastType = c.kind;
          if (c.templateId)
            RunDialog(dialog, c.procedure, c.templateId, track);
          else
            RunNamedDialog(dialog, c.procedure, c.templateName, track);
          break;
        }
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// Each dialog procedure forwards to InsertProc with its fixed kind, so all insert dialogs share
// one message handler.
#define NV_INSERT_PROC(name, kind)                                                  \
  INT_PTR CALLBACK name(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) { \
    return InsertProc(dialog, message, wParam, lParam, kind);                       \
  }
NV_INSERT_PROC(WM_InsertNoteProc, InsertKind::kNote)
NV_INSERT_PROC(WM_InsertChannelAftertouchProc, InsertKind::kChanAftertouch)
NV_INSERT_PROC(WM_InsertControllerProc, InsertKind::kController)
NV_INSERT_PROC(WM_InsertProgramChangeProc, InsertKind::kProgram)
NV_INSERT_PROC(WM_InsertKeyAftertouchProc, InsertKind::kKeyAftertouch)
NV_INSERT_PROC(WM_InsertPitchBendProc, InsertKind::kPitchBend)
NV_INSERT_PROC(WM_InsertPhraseStartProc, InsertKind::kPhraseBegin)
NV_INSERT_PROC(WM_InsertPhraseEndProc, InsertKind::kPhraseEnd)
NV_INSERT_PROC(WM_InsertWaveProc, InsertKind::kWave)
NV_INSERT_PROC(WM_InsertTempoProc, InsertKind::kTempo)
#undef NV_INSERT_PROC
