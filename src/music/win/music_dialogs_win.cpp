// The Music and Track menus' dialogs as real dialogs from halvik's templates: the portable
// steps of music_dialogs.h on a dialog window, the dialog procedures, and what the program
// does around every music operation.
#include "music/win/music_dialogs_win.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "music/music_dialogs.h"
#include "score/selection.h"
#include "score/transcription.h"
#include "sequencer/track_setup.h"
#include "sequencer/transport.h"
#include "shell/command_table.h"
#include "shell/win/app.h"
#include "shell/win/dialog_win.h"
#include "shell/win/resource_library.h"
#include "shell/win/shell_state.h"
#include "song/song_structure.h"
#include "song/undo_store.h"
#include "song/wave_track_count.h"

namespace nv {
namespace {

// Adapts the portable MusicDialogFace to a dialog window: text, focus, selection and command calls
// go to Win32DialogFields, and check boxes and enabling go straight to Win32. One is made per
// message, so it keeps no state between messages.
class Win32MusicFace : public MusicDialogFace {
 public:
  explicit Win32MusicFace(HWND dialog) : dialog_(dialog), fields_(dialog) {}
  std::string Text(int control) override { return fields_.Text(control); }
  void SetText(int control, const std::string& text) override { fields_.SetText(control, text); }
  void Focus(int control) override { fields_.Focus(control); }
  void SelectAllText(int control) override { fields_.SelectAllText(control); }
  bool IsChecked(int control) override {
    return IsDlgButtonChecked(dialog_, control) == BST_CHECKED;
  }
  void SendCommand(int control) override { fields_.SendCommand(control); }
  void GetTextSelection(int control, int* start, int* end) override {
    fields_.GetTextSelection(control, start, end);
  }
  void SetTextSelection(int control, int start, int end) override {
    fields_.SetTextSelection(control, start, end);
  }
  void FillTracks(int control, int flags, int selected) override {
    std::vector<std::string> names;
    // Each entry is the 1-based track number, followed by a space and the name when the track has
    // one; the name is bounded by its block size.
    for (int t = 0; t < VoiceCount(); ++t) {
      const VoiceBlock* v = VoiceByIndex(t, nullptr);
      char number[16];
      std::snprintf(number, sizeof number, "%d", t + 1);
      std::string name = number;
      if (v && v->nameText && BLK_Ptr(v->nameText)) {
        const char* text = reinterpret_cast<const char*>(BLK_Ptr(v->nameText));
        name.push_back(' ');
        name.append(text, strnlen(text, BLK_Size(v->nameText)));
      }
      names.push_back(name);
    }
    FillTrackList(dialog_, control, flags, selected, WaveTrackCount(), names);
  }
  int TrackSelection(int control) override {
    // "All Tracks" carries -1, which is also CB_ERR: ask first whether anything is chosen.
    HWND combo = GetDlgItem(dialog_, control);
    // -100 tells the caller nothing is chosen; any other value comes from the list's item data.
    if (SendMessageA(combo, CB_GETCURSEL, 0, 0) == CB_ERR) return -100;
    return TrackListSelection(combo);
  }
  void SetCheck(int control, bool on) override {
    CheckDlgButton(dialog_, control, on ? BST_CHECKED : BST_UNCHECKED);
  }
  void Enable(int control, bool on) override { EnableWindow(GetDlgItem(dialog_, control), on); }

 private:
  HWND dialog_;
  Win32DialogFields fields_;
};

constexpr int kPrecisionBar = 611, kResolutionPicture = 612;

// The resolution picture shows the note value of the grid (the 16th stands for the finer ones).
void ShowResolution(HWND dialog) {
  HWND picture = GetDlgItem(dialog, kResolutionPicture);
  if (!picture) return;
  int r = MusicDialogState().quantize.resolution;
  // Resolutions 1, 2, 4 and 8 each have their own bitmap id; every other value gets 186.
  int id = r == 1 ? 188 : r == 2 ? 187 : r == 4 ? 184 : r == 8 ? 185 : 186;
  HBITMAP bitmap = LoadBitmapA(HalvikModule(), MAKEINTRESOURCEA(id));
  HGDIOBJ old = reinterpret_cast<HGDIOBJ>(
      SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  // STM_SETIMAGE returns the image it replaced, which is deleted unless it is the same handle, so
  // repeated updates do not leak bitmaps.
  if (old && old != bitmap) DeleteObject(old);
}

INT_PTR MusicDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                        uint16_t templateId) {
  // The definition is looked up on every message; an unknown template returns FALSE, leaving every
  // message to default handling.
  const MusicDialogDef* def = FindMusicDialog(templateId);
  if (!def) return FALSE;
  Win32MusicFace face(dialog);
  switch (message) {
    case WM_INITDIALOG: {
      def->open(face);
      // Only templates with a precision bar get the 0 to 100 range, its position and the
      // resolution picture.
      if (HWND bar = GetDlgItem(dialog, kPrecisionBar)) {
        const QuantizeSettings& q = MusicDialogState().quantize;
        SetScrollRange(bar, SB_CTL, 0, 100, FALSE);
        // The bar shows the humanize precision when humanize is on, otherwise the quantize
        // precision.
        SetScrollPos(bar, SB_CTL, q.humanize ? q.humanizePrecision : q.precision, TRUE);
        ShowResolution(dialog);
      }
      // TRUE lets the dialog manager set the default focus.
      return TRUE;
    }
    case WM_COMMAND: {
      const int control = LOWORD(wParam), notification = HIWORD(wParam);
      if (control == IDOK) {
        // The dialog stays open when ok refuses, so the entries can be corrected.
        if (def->ok(face)) EndDialog(dialog, IDOK);
      } else if (control == IDCANCEL) {
        if (def->close && !def->close(face)) return TRUE;  // Close keeps the text: refused
        // The portable state is told about the cancel before the window ends.
        CancelMusicDialog(templateId);
        EndDialog(dialog, IDCANCEL);
      } else if (control == static_cast<int>(def->helpContext)) {
        // The help file is not shipped; the button does nothing.
      } else if (def->command) {
        // After the portable handler runs, the picture and the bar are refreshed from the state it
        // may have changed.
        def->command(face, control, notification);
        if (control == kResolutionPicture) ShowResolution(dialog);
        if (control == 609) {  // humanize toggled: the bar shows the other precision
          const QuantizeSettings& q = MusicDialogState().quantize;
          SetScrollPos(GetDlgItem(dialog, kPrecisionBar), SB_CTL,
                       q.humanize ? q.humanizePrecision : q.precision, TRUE);
        }
      }
      return TRUE;
    }
    case WM_HSCROLL: {
      HWND bar = reinterpret_cast<HWND>(lParam);
      // Only the precision bar is handled, and only when the dialog has a command handler.
      if (!bar || GetDlgCtrlID(bar) != kPrecisionBar || !def->command) return FALSE;
      int pos = GetScrollPos(bar, SB_CTL);
      switch (LOWORD(wParam)) {
        case SB_LINELEFT:
          --pos;
          break;
        case SB_LINERIGHT:
          ++pos;
          break;
        case SB_PAGELEFT:
          pos -= 10;
          break;
        case SB_PAGERIGHT:
          pos += 10;
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          pos = HIWORD(wParam);
          break;
        case SB_LEFT:
          pos = 0;
          break;
        case SB_RIGHT:
          pos = 100;
          break;
        default:
          // Other codes, such as SB_ENDSCROLL, move nothing and send nothing.
          return TRUE;
      }
      // Clamped to the bar's range: 95 plus a page of 10 gives 105, which becomes 100.
      pos = pos < 0 ? 0 : pos > 100 ? 100 : pos;
      SetScrollPos(bar, SB_CTL, pos, TRUE);
      // The new position is passed in the notification argument.
      def->command(face, kPrecisionBar, pos);
      return TRUE;
    }
    case WM_DESTROY:
      // Setting an empty image returns the last bitmap, which is deleted with the window.
      if (HWND picture = GetDlgItem(dialog, kResolutionPicture))
        if (HGDIOBJ bitmap =
                reinterpret_cast<HGDIOBJ>(SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, 0)))
          DeleteObject(bitmap);
      return FALSE;
    case WM_CONTEXTMENU:  // a right click on the resolution picture: coarser
      if (reinterpret_cast<HWND>(wParam) == GetDlgItem(dialog, kResolutionPicture) &&
          def->command) {
        def->command(face, kResolutionPicture, kRightClick);
        ShowResolution(dialog);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

void BeforeOperation() {
  // Playback stops before any operation changes the song; the wait cursor stays until
  // AfterOperation sets the arrow back.
  StopAll(false);
  SetCursor(LoadCursor(nullptr, IDC_WAIT));
}

bool KeepForUndo(const MusicOperation& op) {
  // Kinds from kInsertTrack onward in the enum's order are saved as track operations, the rest as
  // music operations.
  return UndoSaveOrAsk(op.kind >= MusicOpKind::kInsertTrack ? UndoKind::kTrackOp
                                                              : UndoKind::kMusicOp);
}

// The Score View's selection, as the range of an operation.
bool SelectedRange(MusicRange* out) {
  SelBounds b;
  // Without a selection the range is left unfilled and false is returned.
  if (!SelectionBounds(&b)) return false;
  out->firstTrack = b.firstTrack;
  out->lastTrack = b.lastTrack;
  out->beginMeasure = static_cast<int>(b.startBar);
  out->beginOffset = b.startOffset;
  out->endMeasure = static_cast<int>(b.endBar);
  out->endOffset = b.endOffset;
  return true;
}

void AfterOperation(bool trackSettings) {
  Transport().options26 |= kOpt26LocateBeforeStep;  // the next step play locates first
  // Track setups are resent only when the operation changed track settings.
  if (trackSettings) SendTrackSetups(EngineRequest);
  if (Shell().main) RedrawWindow(Shell().main, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
}

}  // namespace

// Each template gets its own procedure because a dialog procedure has no argument to carry the
// template id.
#define NV_MUSIC_PROC(name, id)                                                    \
  INT_PTR CALLBACK name(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) { \
    return MusicDialogProc(dialog, message, wParam, lParam, id);                   \
  }
NV_MUSIC_PROC(WM_MusicAddMeasureProc, 216)
NV_MUSIC_PROC(WM_MusicDeleteMeasureProc, 215)
NV_MUSIC_PROC(WM_MusicChangeClefProc, 214)
NV_MUSIC_PROC(WM_MusicChangeKeyProc, 201)
NV_MUSIC_PROC(WM_MusicChangeMeterProc, 202)
NV_MUSIC_PROC(WM_MusicTempoTrackProc, 203)
NV_MUSIC_PROC(WM_MusicQuantizeProc, 204)
NV_MUSIC_PROC(WM_MusicTransposeProc, 206)
NV_MUSIC_PROC(WM_MusicVelocityScaleProc, 205)
NV_MUSIC_PROC(WM_MusicInsertVoiceProc, 213)
NV_MUSIC_PROC(WM_MusicDeleteVoiceProc, 212)
NV_MUSIC_PROC(WM_MusicCopyVoiceProc, 211)
NV_MUSIC_PROC(WM_MusicMoveVoiceProc, 209)
NV_MUSIC_PROC(WM_MusicCombineVoicesProc, 210)
NV_MUSIC_PROC(WM_MusicRechannelProc, 208)
NV_MUSIC_PROC(WM_MusicSplitByPitchProc, 207)
NV_MUSIC_PROC(WM_MusicLyricsProc, 255)
#undef NV_MUSIC_PROC

DLGPROC MusicDialogProcedure(uint16_t templateId) {
  // Must list the same template ids as the procedures above; an unknown id yields no procedure.
  switch (templateId) {
    case 216:
      return WM_MusicAddMeasureProc;
    case 215:
      return WM_MusicDeleteMeasureProc;
    case 214:
      return WM_MusicChangeClefProc;
    case 201:
      return WM_MusicChangeKeyProc;
    case 202:
      return WM_MusicChangeMeterProc;
    case 203:
      return WM_MusicTempoTrackProc;
    case 204:
      return WM_MusicQuantizeProc;
    case 206:
      return WM_MusicTransposeProc;
    case 205:
      return WM_MusicVelocityScaleProc;
    case 213:
      return WM_MusicInsertVoiceProc;
    case 212:
      return WM_MusicDeleteVoiceProc;
    case 211:
      return WM_MusicCopyVoiceProc;
    case 209:
      return WM_MusicMoveVoiceProc;
    case 210:
      return WM_MusicCombineVoicesProc;
    case 208:
      return WM_MusicRechannelProc;
    case 207:
      return WM_MusicSplitByPitchProc;
    case 255:
      return WM_MusicLyricsProc;
    default:
      return nullptr;
  }
}

bool RunMusicDialog(HWND owner, uint16_t templateId) {
  DLGPROC proc = MusicDialogProcedure(templateId);
  // false means no procedure for the template; true means the dialog was run, whatever it
  // returned.
  if (!proc) return false;
  RunDialog(owner, proc, templateId, 0);
  return true;
}

void RegisterMusicCommands() {
  MusicOperationHooks hooks;
  hooks.before = BeforeOperation;
  hooks.after = AfterOperation;
  hooks.selection = SelectedRange;
  hooks.keepForUndo = KeepForUndo;
  // The hooks are installed before any dialog is made available, so an operation started from one
  // finds them in place.
  SetMusicOperationHooks(hooks);
  int count = 0;
  const MusicDialogDef* dialogs = MusicDialogs(&count);
  // Every dialog in the portable table is marked available.
  for (int i = 0; i < count; ++i) SetDialogAvailable(dialogs[i].templateId, true);
}

}  // namespace nv
