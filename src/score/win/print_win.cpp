/*
 * Runs printing on Win32: the Print Options dialog, the printer choice, and the page output
 * through GDI. The Print Options procedure builds a Win32PrintOptionsFace on each message for the
 * shared option logic, and its OK keeps the chosen tracks in g_tracks. Print then gets a printer
 * DC (the one chosen in printer setup, else the default printer). It opens the modeless printing
 * dialog, disables the main window and runs PrintScore through GdiPrinter. During the job,
 * AbortProc pumps messages so the printing dialog's Cancel can set g_abort, which
 * GdiPrinter::Aborted reports back to PrintScore. The printer handles, the abort flag, the dialog
 * handle and the track list live in this file's globals.
 */
#include "score/win/print_win.h"

#include <commdlg.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/platform.h"
#include "music/music_ops.h"
#include "score/print_job.h"
#include "score/score_view.h"
#include "score/selection.h"
#include "score/transcription.h"
#include "score/win/score_window.h"
#include "sequencer/transport.h"
#include "shell/command_table.h"
#include "shell/win/dialog_win.h"
#include "shell/win/resource_library.h"
#include "shell/win/shell_state.h"
#include "song/song_structure.h"
#include "song/wave_track_count.h"

namespace nv {
namespace {

constexpr uint16_t kTplPrintOptions = 200, kTplPrintingDialog = 236;
constexpr int kPrintingStatus = 149;

// Set only by the printing dialog's Cancel and cleared each time that dialog opens.
bool g_abort = false;
HWND g_printingDialog = nullptr;
// The printer chosen in the printer setup (null: the default printer).
HGLOBAL g_devMode = nullptr, g_devNames = nullptr;
std::vector<int> g_tracks;  // what the last OK of Print Options chose

// Holds no state of its own: the dialog procedure builds a new one for every message, and most
// members forward to Win32DialogFields.
class Win32PrintOptionsFace : public PrintOptionsFace {
 public:
  explicit Win32PrintOptionsFace(HWND dialog) : dialog_(dialog), fields_(dialog) {}
  std::string Text(int control) override { return fields_.Text(control); }
  void SetText(int control, const std::string& text) override { fields_.SetText(control, text); }
  void Focus(int control) override { fields_.Focus(control); }
  void SelectAllText(int control) override { fields_.SelectAllText(control); }
  bool IsChecked(int control) override { return fields_.IsChecked(control); }
  void SendCommand(int control) override { fields_.SendCommand(control); }
  void GetTextSelection(int control, int* start, int* end) override {
    fields_.GetTextSelection(control, start, end);
  }
  void SetTextSelection(int control, int start, int end) override {
    fields_.SetTextSelection(control, start, end);
  }
  void FillTracks(int control, int selected) override {
    std::vector<std::string> names;
    for (int t = 0; t < VoiceCount(); ++t) {
      const VoiceBlock* v = VoiceByIndex(t, nullptr);
      // Entries read "1", or "1 Name" when the track has a name; strnlen bounds the text by the
      // block size, so a name with no terminator inside its block stays within the block.
      std::string name = std::to_string(t + 1);
      if (v && v->nameText && BLK_Ptr(v->nameText)) {
        const char* text = reinterpret_cast<const char*>(BLK_Ptr(v->nameText));
        name.push_back(' ');
        name.append(text, strnlen(text, BLK_Size(v->nameText)));
      }
      names.push_back(name);
    }
    const int waves = WaveTrackCount();
    // A selection below the wave-track count is replaced by that count: with 2 wave tracks and
    // selected 0, index 2 is passed.
    FillTrackList(dialog_, control, kTrackListMidiOnly, selected >= waves ? selected : waves,
                  waves, names);
  }
  int TrackSelection(int control) override {
    HWND combo = GetDlgItem(dialog_, control);
    // -1 covers both an empty combo selection and a negative mapped track.
    if (SendMessageA(combo, CB_GETCURSEL, 0, 0) == CB_ERR) return -1;
    int t = TrackListSelection(combo);
    return t >= 0 ? t : -1;
  }
  void SetCheck(int control, bool on) override {
    CheckDlgButton(dialog_, control, on ? BST_CHECKED : BST_UNCHECKED);
  }

 private:
  HWND dialog_;
  Win32DialogFields fields_;
};

// The tracks of the Score View's selection.
std::vector<int> HighlightedTracks() {
  std::vector<int> tracks;
  // One entry per selection entry, so a track selected in several entries appears several times.
  for (const SelEntry& e : Selection()) tracks.push_back(e.track);
  return tracks;
}

// The caller owns the returned DC and must delete it; nullptr means neither the chosen printer nor
// a default printer gave one.
HDC PrinterDC() {
  if (g_devNames) {
    auto* names = static_cast<DEVNAMES*>(GlobalLock(g_devNames));
    auto* mode = g_devMode ? static_cast<DEVMODEA*>(GlobalLock(g_devMode)) : nullptr;
    HDC dc = nullptr;
    if (names) {
      const char* base = reinterpret_cast<const char*>(names);
      // DEVNAMES stores its strings as offsets from the start of the structure, so the names are
      // reached from its base address.
      dc = CreateDCA(base + names->wDriverOffset, base + names->wDeviceOffset, nullptr, mode);
    }
    if (mode) GlobalUnlock(g_devMode);
    if (names) GlobalUnlock(g_devNames);
    if (dc) return dc;
  }
  PRINTDLGA pd = {};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = Shell().main;
  pd.Flags = PD_RETURNDEFAULT | PD_RETURNDC;
  if (!PrintDlgA(&pd)) return nullptr;
  // The default printer's settings are kept for the printer setup and the next print.
  if (pd.hDevMode) {
    if (g_devMode) GlobalFree(g_devMode);
    g_devMode = pd.hDevMode;
  }
  if (pd.hDevNames) {
    if (g_devNames) GlobalFree(g_devNames);
    g_devNames = pd.hDevNames;
  }
  return pd.hDC;
}

// A printer operation's result in the terms of PrintScore: > 0, or a kSp... code.
int Result(int r) {
  // Positive results pass through, and negative results from kSpOutOfMemory up are already kSp
  // codes; anything else is read from the last error, which each caller clears first so a stale
  // error is not mistaken for this one's, giving kSpError when none is set.
  if (r > 0) return r;
  if (r < 0 && r >= kSpOutOfMemory) return r;
  DWORD e = GetLastError();
  if (e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL) return kSpOutOfDisk;
  if (e == ERROR_CANCELLED || e == ERROR_PRINT_CANCELLED) return kSpUserAbort;
  return kSpError;
}

// Does not own the DC (Print deletes it); both fonts are made on first use and freed in the
// destructor.
class GdiPrinter : public PrintDevice {
 public:
  explicit GdiPrinter(HDC dc) : dc_(dc) {}
  ~GdiPrinter() override {
    if (music_) DeleteObject(music_);
    if (text_) DeleteObject(text_);
  }
  PrintFrame Frame() override {
    PrintFrame f;
    // Resolutions are never below 1, even when the device reports 0.
    f.dpiX = std::max(1, GetDeviceCaps(dc_, LOGPIXELSX));
    f.dpiY = std::max(1, GetDeviceCaps(dc_, LOGPIXELSY));
    f.paperWidth = GetDeviceCaps(dc_, PHYSICALWIDTH);
    f.paperHeight = GetDeviceCaps(dc_, PHYSICALHEIGHT);
    f.offsetX = GetDeviceCaps(dc_, PHYSICALOFFSETX);
    f.offsetY = GetDeviceCaps(dc_, PHYSICALOFFSETY);
    if (f.paperWidth <= 0 || f.paperHeight <= 0) {  // a device without paper figures
      f.paperWidth = GetDeviceCaps(dc_, HORZRES);
      f.paperHeight = GetDeviceCaps(dc_, VERTRES);
      f.offsetX = f.offsetY = 0;
    }
    return f;
  }
  ScoreUnits Units() override {
    return PrinterUnits(GetDeviceCaps(dc_, LOGPIXELSX), GetDeviceCaps(dc_, LOGPIXELSY));
  }
  int StartDocument(const std::string& name) override {
    DOCINFOA info = {};
    info.cbSize = sizeof info;
    info.lpszDocName = name.c_str();
    SetLastError(0);
    return Result(StartDocA(dc_, &info));
  }
  int StartPage() override {
    SetLastError(0);
    return Result(::StartPage(dc_));
  }
  void DrawSheet(const DisplayList& list, const ScoreUnits& u, const PrintSheet& sheet) override {
    // The music font is sized from the units of the first sheet drawn and reused for later sheets.
    if (!music_) music_ = ScoreMusicFont(2 * u.v);
    // SaveDC / RestoreDC confine the sheet's clip to the score items, so the header, footer and
    // page number below are drawn unclipped.
    int saved = SaveDC(dc_);
    IntersectClipRect(dc_, sheet.clip.left, sheet.clip.top, sheet.clip.right, sheet.clip.bottom);
    RECT clip = {sheet.clip.left, sheet.clip.top, sheet.clip.right, sheet.clip.bottom};
    DrawScoreItems(dc_, list, u, music_, &sheet.items, sheet.dx, sheet.dy, clip, true);
    RestoreDC(dc_, saved);
    // Header, footer and page number in a "Times" font.
    if (!text_)
      text_ = CreateFontA(-PrintTextHeight(Frame()), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          VARIABLE_PITCH | FF_ROMAN, "Times");
    HGDIOBJ old = SelectObject(dc_, text_);
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, RGB(0, 0, 0));
    for (const PlacedText& t : sheet.texts) {
      UINT align = t.align == kAlignCentre ? TA_CENTER : t.align == kAlignRight ? TA_RIGHT : TA_LEFT;
      SetTextAlign(dc_, TA_BASELINE | align | TA_NOUPDATECP);
      TextOutA(dc_, t.x, t.baseline, t.text.data(), static_cast<int>(t.text.size()));
    }
    SelectObject(dc_, old);
  }
  int EndPage() override {
    SetLastError(0);
    return Result(::EndPage(dc_));
  }
  int EndDocument() override {
    SetLastError(0);
    return Result(EndDoc(dc_));
  }
  void AbortDocument() override { AbortDoc(dc_); }
  void ShowProgress(const std::string& text) override {
    if (g_printingDialog) SetDlgItemTextA(g_printingDialog, kPrintingStatus, text.c_str());
  }
  bool Aborted() override {
    // Calling the abort procedure here pumps pending messages between drawing steps, so a Cancel
    // click is seen during long pages.
    AbortProc(dc_, 0);
    return g_abort;
  }

 private:
  HDC dc_;
  HFONT music_ = nullptr, text_ = nullptr;
};

int TransposeWholeSong(int halfSteps) {
  NoteRange r;
  r.firstTrack = 0;
  r.lastTrack = VoiceCount() - 1;
  return Transpose(r, halfSteps, true);
}

std::string SongName() {
  const std::string& path = Shell().songPath;
  // Example: "C:\songs\tune.mid" gives "tune.mid"; a path with no separator is returned whole.
  size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Print(HWND owner) {
  HDC dc = PrinterDC();
  if (!dc) {
    ShowMessageId(kMsgNoDefaultPrinter);
    return;
  }
  HWND main = Shell().main ? Shell().main : owner;
  OpenPrintingDialog(main);
  // With the main window disabled, the printing dialog is the only window taking input while
  // PrintScore runs.
  if (main) EnableWindow(main, FALSE);
  SetAbortProc(dc, AbortProc);

  PrintRequest rq;
  rq.settings = KeptPrintSettings();
  rq.tracks = g_tracks;
  rq.songName = SongName();
  rq.documentFormat = LoadResString(kStrPrintDocument);
  rq.pageWidth = ScoreView().pageWidth;
  PrintHooks hooks;
  hooks.transpose = TransposeWholeSong;
  hooks.renotate = RenotateSong;
  {
    GdiPrinter printer(dc);
    PrintScore(rq, printer, hooks);
  }

  // The main window is re-enabled before the printing dialog is destroyed, so that it can take
  // activation back.
  if (main) EnableWindow(main, TRUE);
  ClosePrintingDialog();
  DeleteDC(dc);
  // The hooks let PrintScore transpose and re-notate the song, so the score window is repainted.
  if (HWND score = ScoreWindow()) InvalidateRect(score, nullptr, TRUE);
  if (main) SetActiveWindow(main);
}

int OpPrint(void* window, uint32_t, uint32_t, uint32_t, uint16_t, int) {
  RunPrintCommand(static_cast<HWND>(window));
  return 0;
}

int OpPrintSetup(void* window, uint32_t, uint32_t, uint32_t, uint16_t, int) {
  RunPrintSetup(static_cast<HWND>(window));
  return 0;
}

}  // namespace

void RunPrintCommand(HWND owner) {
  // RunDialog and Print return to the message loop, so a second command arriving meanwhile is
  // ignored until the first finishes.
  static bool running = false;  // the printing dialog lets messages through: no second print
  if (running) return;
  running = true;
  HWND main = Shell().main ? Shell().main : owner;
  if (RunDialog(main, WM_FilePrintProc, kTplPrintOptions, 0) == IDOK) Print(main);
  running = false;
}

void RunPrintSetup(HWND owner) {
  PRINTDLGA pd = {};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = owner;
  // Starts from the current choice; on OK the dialog's handles replace the kept ones, and on
  // cancel nothing changes.
  pd.hDevMode = g_devMode;
  pd.hDevNames = g_devNames;
  pd.Flags = PD_PRINTSETUP;
  if (PrintDlgA(&pd)) {
    g_devMode = pd.hDevMode;
    g_devNames = pd.hDevNames;
  }
}

HWND OpenPrintingDialog(HWND owner) {
  // Only one printing dialog exists at a time, and each print starts with the abort flag cleared.
  ClosePrintingDialog();
  g_abort = false;
  g_printingDialog = CreateDialogParamA(HalvikModule(), LoadResString(kTplPrintingDialog), owner,
                                        PrintDlgProc, 0);
  if (g_printingDialog) ShowWindow(g_printingDialog, SW_SHOW);
  return g_printingDialog;
}

void ClosePrintingDialog() {
  if (g_printingDialog) DestroyWindow(g_printingDialog);
  g_printingDialog = nullptr;
}

bool PrintAborted() { return g_abort; }

void RegisterPrintCommands() {
  SetCommandHandler(kOpPrint, OpPrint);
  SetCommandHandler(kOpPrintSetup, OpPrintSetup);
}

}  // namespace nv

extern "C" {

INT_PTR CALLBACK WM_FilePrintProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  nv::Win32PrintOptionsFace face(dialog);
  switch (message) {
    case WM_INITDIALOG:
      // The header and footer edits get their length limit before OpenPrintOptions fills them.
      SendDlgItemMessageA(dialog, nv::kPoHeaderText, EM_LIMITTEXT, nv::kPrintTextLimit, 0);
      SendDlgItemMessageA(dialog, nv::kPoFooterText, EM_LIMITTEXT, nv::kPrintTextLimit, 0);
      nv::OpenPrintOptions(face);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          nv::StopAll(false);
          // Playback stops first; when OkPrintOptions refuses the entries, the dialog stays open.
          if (nv::OkPrintOptions(face, nv::HighlightedTracks(), nv::WaveTrackCount(),
                                 &nv::g_tracks))
            EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case nv::kPoSetup:
          nv::RunPrintSetup(dialog);
          return TRUE;
        case nv::kPoTrackList:
          // Choosing a track chooses "Print Track:".
          if (HIWORD(wParam) == CBN_SELCHANGE)
            CheckRadioButton(dialog, nv::kPoEntireScore, nv::kPoTrack, nv::kPoTrack);
          return TRUE;
        default:
          return FALSE;  // the help button: the help file is not shipped
      }
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK PrintDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      // The button is disabled after the first click, so the abort is requested once.
      if (LOWORD(wParam) == IDCANCEL) {  // the Cancel button, and Escape
        nv::g_abort = true;
        EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

BOOL CALLBACK AbortProc(HDC, int) {
  MSG msg;
  // Messages meant for the printing dialog go through IsDialogMessageA so its keyboard handling
  // works; returning FALSE once g_abort is set tells GDI to cancel the job.
  while (!nv::g_abort && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (!nv::g_printingDialog || !IsDialogMessageA(nv::g_printingDialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return !nv::g_abort;
}

}  // extern "C"
