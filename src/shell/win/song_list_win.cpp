// Song Lists in the program: the player's hooks (song opening, the splash window, playback),
// the start-up offer, and the Create Song List dialog.
#include "shell/win/song_list_win.h"

#include <commdlg.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "base/platform.h"
#include "fennick/fennick.h"
#include "fennick/win/fennick_dialogs.h"
#include "files/song_file.h"
#include "files/song_list.h"
#include "score/selection.h"
#include "sequencer/transport.h"
#include "shell/settings.h"
#include "shell/win/app.h"
#include "shell/win/resource_library.h"
#include "shell/win/shell_state.h"
#include "shell/win/view_layout.h"
#include "song/song_header.h"
#include "song/song_structure.h"
#include "song/undo_store.h"

namespace nv {
namespace {

// Connects the song-list player to the Windows shell and provides the Create Song List dialog.
// InstallSongLists hands the player hooks that open each song, reset position and tempo, show a
// splash bitmap, and mark the open song as belonging to the list. g_listSongCurrent is set when a
// list song opens and cleared when progress suppression ends, which the player reports as the list
// stopping. The dialog keeps its state in g_editor. Once an edit is made, list switching, New and
// Play are locked and OK becomes Save until SaveList succeeds.
constexpr uint16_t kSplashBitmap = 190;
constexpr uint16_t kListExtension = 87;        // ".lst"
constexpr uint16_t kSaveCaption = 22;          // "Sa&ve"
constexpr uint16_t kSongFilter = 86;           // songs and MIDI files
constexpr uint16_t kListFilter = 95;           // song list files
constexpr uint16_t kNewListTemplate = 198;     // "NEW_SONG_LIST"
constexpr uint16_t kCreateListTemplate = 199;  // "CREATE_SONG_LIST"
constexpr uint16_t kStrAutoPlay = 43, kStrAutoPlayCaption = 64;
// NewList refuses any list whose full path is longer than this many characters.
constexpr size_t kListPathLimit = 128;

enum : int {
  kListCombo = 1110,
  kNewButton = 1111,
  kSongsBox = 1113,
  kAddButton = 1114,
  kRemoveButton = 1115,
  kHelpButton = 1116,
  kPlayButton = 1118
};

// The splash window and its bitmap are created together and both released by ShowSplash(false).
HWND g_splash = nullptr;
bool g_listSongCurrent = false;  // the open song was opened by the playing list
HBITMAP g_splashBitmap = nullptr;

// Showing while a splash is already up does nothing, and hiding clears both handles so the next
// show starts fresh. If the bitmap or the window cannot be created, no splash appears.
void ShowSplash(bool show) {
  if (!show) {
    if (g_splash) DestroyWindow(g_splash);
    g_splash = nullptr;
    if (g_splashBitmap) DeleteObject(g_splashBitmap);
    g_splashBitmap = nullptr;
    return;
  }
  if (g_splash) return;
  g_splashBitmap = LoadBitmapA(HalvikModule(), MAKEINTRESOURCEA(kSplashBitmap));
  if (!g_splashBitmap) return;
  BITMAP bm = {};
  GetObjectA(g_splashBitmap, sizeof bm, &bm);
  // Centred on the screen, with 2 extra pixels for WS_BORDER: a 400x300 bitmap on a 1024x768
  // screen sits at (312, 234) with a size of 402x302.
  g_splash = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "STATIC", nullptr,
                             WS_POPUP | WS_BORDER | SS_BITMAP,
                             (GetSystemMetrics(SM_CXSCREEN) - bm.bmWidth) / 2,
                             (GetSystemMetrics(SM_CYSCREEN) - bm.bmHeight) / 2, bm.bmWidth + 2,
                             bm.bmHeight + 2, Shell().main, nullptr, Shell().instance, nullptr);
  if (!g_splash) return;
  SendMessageA(g_splash, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(g_splashBitmap));
  ShowWindow(g_splash, SW_SHOWNOACTIVATE);
  UpdateWindow(g_splash);
}

// Any nonzero result from FS_FullPath yields "", which callers treat as "no file".
std::string FullPathOf(const std::string& path) {
  char full[MAX_PATH];
  if (FS_FullPath(path.c_str(), full, sizeof full) != 0) return "";
  return full;
}

// Characters are cast to unsigned char before toupper so that bytes above 127 are not passed as
// negative values.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// --- Create Song List dialog ------------------------------------------------------------

struct ListEditor {
  // Holds unsaved edits; it controls whether Play, the combo and New are enabled and whether OK
  // reads Save.
  bool changed = false;
  // Pixel width plus 8 of the widest entry added so far; it only grows and is reset wherever the
  // list box is cleared.
  int widest = 0;  // the list box's horizontal extent
};
ListEditor g_editor;

std::string SonglistDir() {
  return TheSettings().songlistDir;
}

// Serves both the combo and the list box, because the caller passes the matching length and text
// messages. A negative length (the controls' error value) gives "". The buffer has room for the
// terminator and is then trimmed to n.
std::string ItemText(HWND box, UINT getLength, UINT getText, int index) {
  const LRESULT n = SendMessageA(box, getLength, static_cast<WPARAM>(index), 0);
  if (n < 0) return "";
  std::string s(static_cast<size_t>(n) + 1, '\0');
  SendMessageA(box, getText, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<size_t>(n));
  return s;
}

// The selected list's full path in the Song List directory ("" when none is selected).
std::string SelectedListPath(HWND d) {
  HWND combo = GetDlgItem(d, kListCombo);
  const LRESULT sel = SendMessageA(combo, CB_GETCURSEL, 0, 0);
  if (sel == CB_ERR) return "";
  const std::string name = ItemText(combo, CB_GETLBTEXTLEN, CB_GETLBTEXT, static_cast<int>(sel));
  char path[MAX_PATH];
  // Also gives "" when the directory and name cannot be joined into the buffer.
  if (FS_AppendFileToPath(SonglistDir().c_str(), name.c_str(), path, sizeof path) != 0) return "";
  return path;
}

// Sets DM_SETDEFID and moves focus to the button so that Enter and the keyboard start there.
void SetDefaultButton(HWND d, int id) {
  SendMessageA(d, DM_SETDEFID, static_cast<WPARAM>(id), 0);
  SetFocus(GetDlgItem(d, id));
}

// Play is enabled only when a list is selected and nothing is unsaved, because playing reads the
// file on disk.
void UpdatePlayButton(HWND d) {
  const bool selected = SendDlgItemMessageA(d, kListCombo, CB_GETCURSEL, 0, 0) != CB_ERR;
  EnableWindow(GetDlgItem(d, kPlayButton), selected && !g_editor.changed);
}

// Locks list switching until the edits are saved, relabels OK as Save, and makes Add the default
// so consecutive additions are quick.
void MarkChanged(HWND d) {
  g_editor.changed = true;
  EnableWindow(GetDlgItem(d, kListCombo), FALSE);
  EnableWindow(GetDlgItem(d, kNewButton), FALSE);
  EnableWindow(GetDlgItem(d, kPlayButton), FALSE);
  SetDlgItemTextA(d, IDOK, LoadResString(kSaveCaption));
  SetDefaultButton(d, kAddButton);
}

// Reverses MarkChanged; Play is re-evaluated rather than simply enabled, since no list may be
// selected.
void MarkSaved(HWND d) {
  g_editor.changed = false;
  EnableWindow(GetDlgItem(d, kListCombo), TRUE);
  EnableWindow(GetDlgItem(d, kNewButton), TRUE);
  SetDlgItemTextA(d, IDOK, "OK");
  UpdatePlayButton(d);
}

// One entry: "NAME\t(FULL PATH)"; the extent grows to fit the widest.
void AddEntry(HWND d, const std::string& fullPath) {
  // Entries are stored uppercased; SaveList later recovers the path from the parentheses, so the
  // name part is for display only.
  const std::string upper = Upper(fullPath);
  const std::string entry = std::string(FS_FileNameInSpec(upper.c_str())) + "\t(" + upper + ")";
  HWND box = GetDlgItem(d, kSongsBox);
  SendMessageA(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
  HDC dc = GetDC(box);
  // The list box's own font is selected so the measured width matches what is drawn; the previous
  // object is restored before the DC is released.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(box, WM_GETFONT, 0, 0)));
  const DWORD extent =
      GetTabbedTextExtentA(dc, entry.c_str(), static_cast<int>(entry.size()), 0, nullptr);
  SelectObject(dc, old);
  ReleaseDC(box, dc);
  // LOWORD of the tabbed extent is the width. For example, 310 gives 318, which becomes the scroll
  // extent only if it exceeds every earlier entry.
  g_editor.widest = std::max(g_editor.widest, static_cast<int>(LOWORD(extent)) + 8);
  SendMessageA(box, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(g_editor.widest), 0);
}

// The full path of an entry: between its first "(" and its last ")".
std::string EntryPath(const std::string& entry) {
  // Without a well-formed pair of parentheses the whole entry is returned. "A.SNG\t(C:\A.SNG)"
  // yields "C:\A.SNG".
  const size_t open = entry.find('('), close = entry.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close <= open) return entry;
  return entry.substr(open + 1, close - open - 1);
}

// The box and its extent are cleared before reading, so a failed read leaves the song list empty.
void LoadSelectedList(HWND d) {
  HWND box = GetDlgItem(d, kSongsBox);
  SendMessageA(box, LB_RESETCONTENT, 0, 0);
  g_editor.widest = 0;
  SendMessageA(box, LB_SETHORIZONTALEXTENT, 0, 0);
  std::string text;
  const int r = ReadSongListFile(SelectedListPath(d), &text);
  // A too-long list with no memory left goes to the out-of-memory handler. Any other failure
  // disables the combo and Play and reports an invalid list file.
  if (r == kListTooLong && AvailableMemory() == 0) {
    RunOutOfMemoryHandler();
  } else if (r != kListOk) {
    EnableWindow(GetDlgItem(d, kListCombo), FALSE);
    EnableWindow(GetDlgItem(d, kPlayButton), FALSE);
    ShowMessageId(kStrInvalidListFile);
    return;
  }
  // Redraw is suspended while entries are added one by one, then the whole box is repainted once.
  SendMessageA(box, WM_SETREDRAW, FALSE, 0);
  for (const std::string& line : SongListLines(text)) AddEntry(d, line);
  SendMessageA(box, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(box, nullptr, TRUE);
  UpdatePlayButton(d);
}

// Only non-directory files matching "*" plus the list extension in the Song List directory are
// listed, sorted bytewise. With none, New becomes the default; otherwise the first list is
// selected and loaded.
void FillListCombo(HWND d) {
  HWND combo = GetDlgItem(d, kListCombo);
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  const std::string pattern = SonglistDir() + "\\*" + LoadResString(kListExtension);
  HANDLE h = FindFirstFileA(pattern.c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names)
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
  if (names.empty()) {
    EnableWindow(combo, FALSE);
    EnableWindow(GetDlgItem(d, kPlayButton), FALSE);
    SetDefaultButton(d, kNewButton);
    return;
  }
  SendMessageA(combo, CB_SETCURSEL, 0, 0);
  LoadSelectedList(d);
}

// An open or save dialog; "" when cancelled.
std::string AskFile(HWND owner, bool save, uint16_t filter, const std::string& dir) {
  // If the file buffers cannot be allocated, the out-of-memory handler runs and the call behaves
  // as a cancel.
  DlgFileBuffers* b = DLG_CreateFileBuffers();
  if (!b) {
    RunOutOfMemoryHandler();
    return "";
  }
  DLG_LoadFileFilter(HalvikModule(), filter, b);
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.hInstance = reinterpret_cast<HINSTANCE>(HalvikModule());
  ofn.lpstrFilter = b->filter;
  ofn.lpstrFile = b->path;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrFileTitle = b->title;
  ofn.nMaxFileTitle = MAX_PATH;
  ofn.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
  // Declared outside the if so the template name outlives the save-dialog call that reads
  // lpTemplateName.
  std::string templateName;
  if (save) {
    templateName = LoadResString(kNewListTemplate);
    ofn.lpTemplateName = templateName.c_str();
    ofn.Flags = OFN_ENABLETEMPLATE | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  } else {
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  }
  // OFN_NOCHANGEDIR keeps the process's current directory unchanged by browsing. Save uses the
  // custom template; open requires an existing file.
  const BOOL ok = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
  std::string chosen;
  if (ok) {
    DLG_HandleFileChange(b, b->path);
    // The path is copied into a std::string before the buffers are freed.
    chosen = b->path;
  }
  DLG_DeleteFileBuffers(b);
  return chosen;
}

// The folder of a chosen song becomes the starting folder for the next Add and is also written to
// the settings file.
void AddSong(HWND d) {
  const std::string path = AskFile(d, false, kSongFilter, TheSettings().currentSongDir);
  if (path.empty()) return;
  char folder[MAX_PATH];
  if (FS_GetPathName(path.c_str(), folder, sizeof folder) == 0) {
    TheSettings().currentSongDir = folder;
    WriteSettingString(SettingText(kSettingsFile), kSecKelvaro, kKeyCurrentSongDir, folder);
  }
  AddEntry(d, path);
  MarkChanged(d);
}

// Walks from the last item to the first so that a deletion never shifts an index not yet checked.
// With items 1 and 2 selected, 2 is removed first and 1 is still at index 1.
void RemoveSongs(HWND d) {
  HWND box = GetDlgItem(d, kSongsBox);
  const LRESULT count = SendMessageA(box, LB_GETCOUNT, 0, 0);
  bool removed = false;
  for (LRESULT i = count - 1; i >= 0; --i) {
    if (SendMessageA(box, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) {
      SendMessageA(box, LB_DELETESTRING, static_cast<WPARAM>(i), 0);
      removed = true;
    }
  }
  if (removed) MarkChanged(d);
}

// Rebuilds the file from the entries' paths in list-box order. On failure the dialog stays in the
// changed state, so OK still reads Save.
void SaveList(HWND d) {
  HWND box = GetDlgItem(d, kSongsBox);
  std::vector<std::string> paths;
  const LRESULT count = SendMessageA(box, LB_GETCOUNT, 0, 0);
  for (int i = 0; i < count; ++i)
    paths.push_back(EntryPath(ItemText(box, LB_GETTEXTLEN, LB_GETTEXT, i)));
  const std::string file = SelectedListPath(d);
  if (file.empty() || WriteSongListFile(file, JoinSongListLines(paths)) != kListOk) {
    ShowMessageId(65494);  // "Failure writing file to disk."
    return;
  }
  MarkSaved(d);
}

// Writes nothing: the new name is only selected in the combo with an empty song list and marked
// changed, so the file appears when Save succeeds.
void NewList(HWND d) {
  std::string path = AskFile(d, true, kListFilter, SonglistDir());
  if (path.empty()) return;
  // Lists live in the Song List directory: the chosen name is kept, with ".lst" when it has
  // no extension.
  std::string name = FS_FileNameInSpec(path.c_str());
  // "rock" becomes "rock" plus the list extension; a name that already has a dot, such as
  // "rock.txt", is kept.
  if (name.find('.') == std::string::npos) name += LoadResString(kListExtension);
  // The buffer is twice MAX_PATH so that a join longer than the limit can still be composed and
  // then rejected by the length check.
  char full[MAX_PATH * 2];
  if (FS_AppendFileToPath(SonglistDir().c_str(), name.c_str(), full, sizeof full) != 0 ||
      std::strlen(full) > kListPathLimit) {
    char text[128];
    wsprintfA(text, "Cannot create file. The file path exceeds %d characters.",
              static_cast<int>(kListPathLimit));
    ShowText(LoadResString(3), text);
    return;
  }
  // The name is lowercased before lookup. CB_FINDSTRINGEXACT ignores case, so choosing an existing
  // list reselects it instead of adding a duplicate.
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  HWND combo = GetDlgItem(d, kListCombo);
  LRESULT at = SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                            reinterpret_cast<LPARAM>(lower.c_str()));
  if (at == CB_ERR)
    at = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lower.c_str()));
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  SendDlgItemMessageA(d, kSongsBox, LB_RESETCONTENT, 0, 0);
  g_editor.widest = 0;
  MarkChanged(d);
}

}  // namespace

void InstallSongLists() {
  SongListHooks h;
  // Playing a list needs a started sequencer and an interface type other than kInterfaceNone or
  // kInterfaceNoFile.
  h.canPlay = [] {
    const uint16_t type = TheSettings().interfaceType;
    return Shell().sequencerStarted && type != kInterfaceNone && type != kInterfaceNoFile;
  };
  h.fullPath = FullPathOf;
  h.openSong = [](const std::string& path) {
    // A song of the list that notation marked changed while it played is not offered for
    // saving (Save is refused during the list); the list goes on by itself.
    if (g_listSongCurrent) HeaderA().modified = 0;
    // Only on success are undo and the selection dropped; a failed load leaves the previous song's
    // state alone.
    const int r = LoadSong(path.c_str());
    if (r == 0) {  // Undo and the selection belonged to the song before
      UndoForget();
      ClearSelection();
    }
    return r;
  };
  h.songOpened = [](const std::string& upper) {
    // Each song of the list plays from its start at its own tempo (a MIDI file's import
    // leaves the counter where the song before ended).
    Transport().position = 0;
    Transport().startPosition = 0;
    const RulermarkHeader* first = RulermarkByBar(0, nullptr);
    // Tempo comes from bar 0's rulermark divided by 10, or 120 when there is none. A stored 1000
    // gives 100.
    SetTempoPercent(first && first->tempo > 0 ? static_cast<uint16_t>(first->tempo / 10) : 120, 0);
    Shell().songPath = upper;
    // Remains true until suppressProgress(false) reports that the list has stopped.
    g_listSongCurrent = true;
    UpdateMainTitle();
    for (ViewSlot& v : Shell().views)
      if (v.window) UpdateWindow(v.window);
    UpdateMenuStates();
  };
  h.startPlayback = [] { TransportCommand(kCodePlay); };
  h.splashAllowed = [] { return !IsIconic(Shell().main); };
  h.splash = ShowSplash;
  h.suppressProgress = [](bool on) {
    SetFileProgressSuppressed(on);
    if (on) return;
    g_listSongCurrent = false;  // the list has stopped
    UpdateMenuStates();
  };
  SetSongListHooks(h);

  // Enables the Create Song List dialog and routes the transport's list queries and commands to
  // the player.
  SetDialogAvailable(kCreateListTemplate, true);
  TransportHooks& t = TheTransportHooks();
  t.songListPlaying = SongListPlaying;
  t.nextSong = PlayNextSong;
  t.stopSongList = StopSongList;
}

// Returns kFileOk whenever no list is already playing, whether or not the list then starts.
int PlaySongListDocument(const char* path) {
  // Another list cannot be opened while one plays; a list that starts reports on its own.
  if (SongListPlaying()) return kFileFailed;
  StartSongList(path);
  return kFileOk;
}

// Any answer other than Cancel starts the list; a missing or unresolvable SONGLIST.TXT is ignored.
void OfferStartupSongList() {
  const std::string full = FullPathOf("SONGLIST.TXT");
  if (full.empty() || !FS_FileExists(full.c_str())) return;
  if (AskQuestion(kStrAutoPlay, kStrAutoPlayCaption, kAskOkCancel) != kAnswerCancel)
    StartSongList(full.c_str());
}

// Runs modally; WM_CreateSongListProc carries all the dialog's behaviour.
void RunCreateSongListDialog(HWND owner) {
  RunDialog(owner, WM_CreateSongListProc, kCreateListTemplate, 0);
}

}  // namespace nv

using namespace nv;

INT_PTR CALLBACK WM_CreateSongListProc(HWND d, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      // Editor state is reset on every open, so a previous session's flag or extent cannot carry
      // over.
      g_editor = ListEditor{};
      FillListCombo(d);
      UpdatePlayButton(d);
      // Returns FALSE when there are no lists because FillListCombo has already moved focus to
      // New; otherwise TRUE lets the dialog manager set the focus.
      return g_editor.changed || SendDlgItemMessageA(d, kListCombo, CB_GETCOUNT, 0, 0) <= 0 ? FALSE
                                                                                            : TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kListCombo:
          if (HIWORD(wParam) == CBN_SELCHANGE) LoadSelectedList(d);
          return TRUE;
        case kNewButton:
          NewList(d);
          return TRUE;
        case kAddButton:
          AddSong(d);
          return TRUE;
        case kRemoveButton:
          RemoveSongs(d);
          return TRUE;
        case kPlayButton: {
          // Play does nothing while edits are unsaved. The dialog is ended before the list starts,
          // so the player runs with the dialog closed.
          if (g_editor.changed) return TRUE;
          const std::string path = SelectedListPath(d);
          if (path.empty()) return TRUE;
          EndDialog(d, IDOK);
          StartSongList(path.c_str());
          return TRUE;
        }
        case IDOK:
          // When changed, OK saves and keeps the dialog open; a second OK, now labelled OK, closes
          // it.
          if (g_editor.changed)
            SaveList(d);
          else
            EndDialog(d, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(d, IDCANCEL);
          return TRUE;
        case kHelpButton: {
          char dir[MAX_PATH], help[MAX_PATH];
          FS_GetModuleDirectory(dir, sizeof dir);
          // The help file named by a resource string is looked up in the program's directory, and
          // the button's own id is used as the help context.
          FS_AppendFileToPath(dir, LoadResString(5), help, sizeof help);
          WinHelpA(d, help, HELP_CONTEXT, kHelpButton);  // the button's own context
          return TRUE;
        }
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}
