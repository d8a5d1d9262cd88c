// The operations of the shell's own command rows: files, options, views, help, exit.
#include <windows.h>
#include <commdlg.h>

#include <string>

#include "base/platform.h"
#include "corbit/sequencer_interface.h"
#include "fennick/fennick.h"
#include "fennick/win/fennick_dialogs.h"
#include "files/song_file.h"
#include "files/song_list.h"
#include "music/song_edit.h"
#include "sequencer/record_ring.h"
#include "score/score_view.h"
#include "score/selection.h"
#include "sequencer/track_setup.h"
#include "sequencer/transport.h"
#include "shell/menu_state.h"
#include "shell/settings.h"
#include "shell/win/app.h"
#include "shell/win/resource_library.h"
#include "shell/win/shell_state.h"
#include "shell/win/view_layout.h"
#include "song/song_header.h"
#include "song/song_structure.h"
#include "song/undo_store.h"
#include "wexlin/wexlin.h"

namespace nv {
namespace {

constexpr uint16_t kOpenFilter = 91;  // songs, MIDI, RMI and song lists
constexpr uint16_t kSaveFilter = 86;  // songs and MIDI files
constexpr int kNewSongMeasures = 1;

HWND Main() { return Shell().main; }

// Any nonzero modified byte in the song header counts as unsaved changes.
bool SongModified() { return HeaderA().modified != 0; }

// Asks "Song file has changed.  Save current changes?" when needed. False: the user cancelled
// (or the save failed).
bool OfferToSave() {
  if (!SongModified()) return true;
  const int answer = AskQuestion(44, 0, kAskYesNoCancel);
  if (answer == kAnswerCancel) return false;
  // Only Cancel stops the caller; No goes on without saving, and Yes goes on only when
  // SaveCurrentSong returns 0, so a cancelled Save As or a failed write also stops it.
  if (answer != kAnswerYes) return true;
  return SaveCurrentSong() == 0;
}

// The open or save dialog; returns the chosen path, "" when cancelled.
std::string FileDialog(bool save, uint16_t filterId) {
  // When the buffers cannot be made, the out-of-memory handler runs and the empty path makes
  // callers act as if the user cancelled.
  DlgFileBuffers* b = DLG_CreateFileBuffers();
  if (!b) {
    RunOutOfMemoryHandler();
    return "";
  }
  DLG_LoadFileFilter(HalvikModule(), filterId, b);
  // Only Save starts from the current song's path; Open starts from whatever the fresh buffers
  // hold.
  if (save && !Shell().songPath.empty()) lstrcpynA(b->path, Shell().songPath.c_str(), MAX_PATH);
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = Main();
  ofn.lpstrFilter = b->filter;
  ofn.lpstrFile = b->path;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrFileTitle = b->title;
  ofn.nMaxFileTitle = MAX_PATH;
  // A local copy owns the text that lpstrInitialDir points at for the whole dialog; an empty
  // setting leaves the start folder to the system.
  const std::string dir = TheSettings().currentSongDir;
  ofn.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
  // A typed name without an extension gets ".sng" appended by the dialog.
  ofn.lpstrDefExt = "sng";
  // Save asks before overwriting an existing file; Open accepts only a file that exists.
  ofn.Flags = save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY
                   : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  const BOOL ok = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
  std::string chosen;
  if (ok) {
    DLG_HandleFileChange(b, b->path);
    chosen = b->path;
    char folder[MAX_PATH];
    // The chosen file's folder becomes the next dialog's start folder, both in memory and in the
    // settings file; when FS_GetPathName fails, neither is changed.
    if (FS_GetPathName(chosen.c_str(), folder, sizeof folder) == 0) {
      TheSettings().currentSongDir = folder;
      WriteSettingString(SettingText(kSettingsFile), kSecKelvaro, kKeyCurrentSongDir, folder);
    }
  }
  // The result is copied out before the buffers are freed, and they are freed on every path after
  // they were made.
  DLG_DeleteFileBuffers(b);
  return chosen;
}

// Only a result of 0 adopts the path as the song's name and retitles the window; kFileFailed shows
// the write-failure message, and any other nonzero result is returned without a message.
int SaveTo(const std::string& path) {
  const int r = SaveSong(path.c_str());
  if (r == 0) {
    Shell().songPath = path;
    UpdateMainTitle();
  } else if (r == kFileFailed) {
    ShowMessageId(65430);  // "Unable to write file -- File Not Saved ..."
  }
  return r;
}

// Clears the return request before closing, unlike OpReturnToEditor's fallback; the close is
// posted, so it passes later through WM_CLOSE and ShutdownApplication's questions.
int OpExit(void*, uint32_t, uint32_t, uint32_t, uint16_t, int) {
  Shell().returnRequest = false;
  PostMessageA(Main(), WM_CLOSE, 0, 0);
  return 0;
}

// Started from the editor: offers to save, has the engine release its devices, then hands the song
// path to wx_OpenMidiFile; success minimises the main window.
int OpReturnToEditor(void*, uint32_t, uint32_t, uint32_t, uint16_t, int) {
  ShellState& s = Shell();
  if (!s.startedFromEditor) {
    PostMessageA(Main(), WM_CLOSE, 0, 0);  // keeps the return request of -R
    return 0;
  }
  // A cancel here leaves the engine's devices as they were.
  if (!OfferToSave()) return 0;
  EngineCommand(kSqReleaseDevices);
  const int r = wx_OpenMidiFile(s.songPath.c_str());
  if (r == 0) {
    ShowWindow(Main(), SW_MINIMIZE);
    return 0;
  }
  // The failure codes fall into two groups, each with its own message; a code outside both groups
  // shows nothing.
  if (r == 1 || r == 4 || r == 5 || r == 8 || r == 9) ShowMessageId(65410);
  if (r == 2 || r == 3) ShowMessageId(65407);
  return 0;
}

int OpOpen(void*, uint32_t, uint32_t, uint32_t, uint16_t, int) {
  // A cancelled dialog returns "" and opens nothing.
  const std::string path = FileDialog(false, kOpenFilter);
  if (!path.empty()) OpenDocument(path.c_str());
  return 0;
}

int OpSaveAs(void*, uint32_t, uint32_t, uint32_t, uint16_t, int) {
  const std::string path = FileDialog(true, kSaveFilter);
  if (!path.empty()) SaveTo(path);
  return 0;
}

int OpSave(void* w, uint32_t m, uint32_t c, uint32_t l, uint16_t p, int mode) {
  // Saving is refused while a song list plays.
  if (SongListPlaying()) {
    ShowMessageId(kStrSaveDuringList);
    return 0;
  }
  const std::string& path = Shell().songPath;
  if (path.empty() || !FS_ValidExtension(path.c_str(), "SNG")) {
    // A song that came from a MIDI file: notation would be lost unless saved as a song file.
    if (!path.empty() && AskQuestion(106, 33, kAskOkCancel) == kAnswerCancel) return 0;
    // The handler's arguments pass through unchanged to OpSaveAs.
    return OpSaveAs(w, m, c, l, p, mode);
  }
  SaveTo(path);
  return 0;
}

// The transport stops and the engine drops its song state before the undo store, the selection and
// the song are replaced; if NewSong fails, the handler returns before the path, title and views
// are reset.
int OpNew(void*, uint32_t, uint32_t, uint32_t, uint16_t, int) {
  if (!OfferToSave()) return 0;
  StopAll(false);
  EngineCommand(kSqClearSongState);
  UndoForget();
  ClearSelection();
  if (NewSong(kNewSongMeasures) != 0) {
    RunOutOfMemoryHandler();
    return 0;
  }
  LeadWithWaveTracks();  // the wave tracks lead, the new song's MIDI track follows them
  // The new song starts with both the current and the start position at 0.
  Transport().position = 0;
  Transport().startPosition = 0;
  SetTempoPercent(120, 0);
  // Each request SendTrackSetups produces for the new song is passed to EngineRequest.
  SendTrackSetups([](const SequencerRequest& r) { return EngineRequest(r); });
  // With no name, the next Save goes through Save As.
  Shell().songPath.clear();
  UpdateMainTitle();
  for (ViewSlot& v : Shell().views)
    if (v.window) InvalidateRect(v.window, nullptr, TRUE);
  return 0;
}

// Filter System Exclusive: off reserves the buffers and tells the engine to pass the messages;
// on gives the buffers back (the program then refuses what the engine passes, silently).
void ApplySysexFilter() {
  const Settings& s = TheSettings();
  if (s.filterSysEx) {
    FreeSysexBuffers();
    return;
  }
  // The size reserved follows the largeSysex setting; a failure runs the out-of-memory handler and
  // the engine is not told.
  if (ReserveSysexBuffers(s.largeSysex) != 0) {
    RunOutOfMemoryHandler();
    return;
  }
  // A nonzero engine result is reported, and nothing here gives the reserved buffers back.
  if (const int r = EngineCommand(kSqSysexBufferSize)) ShowErrorCode(r);
}

// Commands 129 and 119 go to their transport toggles, and any other number goes through
// ToggleOptionOf; a number with no option (null) returns before the menus are refreshed, and 130
// re-applies the SysEx filter after the flip.
int OpToggleOption(void*, uint32_t, uint32_t command, uint32_t, uint16_t, int) {
  // Metronome and lead-in also tell the engine (the transport owns their option bytes).
  if (command == 129) {
    ToggleMetronome();
  } else if (command == 119) {
    ToggleLeadIn();
  } else {
    bool* option = ToggleOptionOf(static_cast<int>(command), TheSettings(), TheShellOptions());
    if (!option) return 0;
    *option = !*option;
    if (command == 130) ApplySysexFilter();
  }
  UpdateMenuStates();
  return 0;
}

// Flips option 196 through OpToggleOption, then passes on the hideWaveTrack setting as it stands
// after the flip and repaints every open view.
int OpHideWaveTracks(void* w, uint32_t m, uint32_t, uint32_t l, uint16_t p, int mode) {
  OpToggleOption(w, m, 196, l, p, mode);
  SetWaveTracksHidden(TheSettings().hideWaveTrack);
  for (ViewSlot& v : Shell().views)
    if (v.window) InvalidateRect(v.window, nullptr, TRUE);
  return 0;
}

int OpSaveOptions(void*, uint32_t, uint32_t, uint32_t, uint16_t, int) {
  SaveSettings();
  SaveWindowPositions();
  // Failure is judged only by whether the settings file exists after both writes.
  if (!SettingsFileExists()) ShowMessageId(65494);  // "Failure writing file to disk."
  return 0;
}

int OpShowView(void*, uint32_t, uint32_t, uint32_t, uint16_t param, int) {
  ShowViewCommand(param);
  return 0;
}

std::string HelpFile() {
  char dir[MAX_PATH];
  FS_GetModuleDirectory(dir, sizeof dir);
  char path[MAX_PATH];
  // The help file is resource string 5 in the program's own folder.
  FS_AppendFileToPath(dir, LoadResString(5), path, sizeof path);
  return path;
}

int OpHelpContents(void*, uint32_t, uint32_t, uint32_t, uint16_t, int) {
  WinHelpA(Main(), HelpFile().c_str(), HELP_CONTENTS, 0);
  return 0;
}

// The topic follows where the user is: the mixer or MIDI list when it is the active view,
// otherwise 9061, and the tape deck when it has the focus; that test comes last and wins, so an
// active mixer with a focused tape deck gives 9063.
int OpHelpContext(void*, uint32_t, uint32_t, uint32_t, uint16_t, int) {
  const ShellState& s = Shell();
  DWORD context = 9061;
  if (s.activeView && s.activeView == s.views[kMixerView].window) context = 9064;
  if (s.activeView && s.activeView == s.views[kMidiListView].window) context = 9065;
  if (GetFocus() == s.views[kTapeDeck].window) context = 9063;
  WinHelpA(Main(), HelpFile().c_str(), HELP_CONTEXT, context);
  return 0;
}

int OpHelpIntroduction(void*, uint32_t, uint32_t, uint32_t, uint16_t, int) {
  WinHelpA(Main(), HelpFile().c_str(), HELP_CONTEXT, 9100);
  return 0;
}

int OpAbout(void*, uint32_t, uint32_t, uint32_t, uint16_t, int) {
  // Resource string 3 is the text and string 2 the caption.
  MessageBoxA(Main(), LoadResString(3), LoadResString(2), MB_OK | MB_ICONINFORMATION);
  return 0;
}

}  // namespace

int SaveCurrentSong() {
  const std::string& path = Shell().songPath;
  // Unlike OpSave, a name without SNG goes straight to Save As without the notation question; a
  // cancelled dialog returns kFileCancelled, which OfferToSave takes as a stop.
  if (!path.empty() && FS_ValidExtension(path.c_str(), "SNG")) return SaveTo(path);
  const std::string chosen = FileDialog(true, kSaveFilter);
  return chosen.empty() ? kFileCancelled : SaveTo(chosen);
}

// Binds the fourteen shell operations to their command rows.
void RegisterShellCommands() {
  SetCommandHandler(kOpExit, OpExit);
  SetCommandHandler(kOpReturnToEditor, OpReturnToEditor);
  SetCommandHandler(kOpOpen, OpOpen);
  SetCommandHandler(kOpSave, OpSave);
  SetCommandHandler(kOpSaveAs, OpSaveAs);
  SetCommandHandler(kOpNew, OpNew);
  SetCommandHandler(kOpToggleOption, OpToggleOption);
  SetCommandHandler(kOpHideWaveTracks, OpHideWaveTracks);
  SetCommandHandler(kOpSaveOptions, OpSaveOptions);
  SetCommandHandler(kOpShowView, OpShowView);
  SetCommandHandler(kOpHelpContents, OpHelpContents);
  SetCommandHandler(kOpHelpContext, OpHelpContext);
  SetCommandHandler(kOpHelpIntroduction, OpHelpIntroduction);
  SetCommandHandler(kOpAbout, OpAbout);
}

}  // namespace nv
