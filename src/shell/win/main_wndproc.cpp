// WM_MainWndProc: the main frame window's messages.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "base/platform.h"
#include "corbit/sequencer_interface.h"
#include "files/song_file.h"
#include "sequencer/data_request.h"
#include "sequencer/transport.h"
#include "fennick/fennick.h"
#include "shell/settings.h"
#include "shell/win/app.h"
#include "shell/win/resource_library.h"
#include "shell/win/shell_state.h"
#include "shell/win/transport_win.h"
#include "shell/win/view_layout.h"
#include "shell/win/window_classes.h"
#include "song/song_header.h"
#include "wave/win/wave_record_win.h"

namespace nv {
namespace {

// lParam carries a path pointer, opened only once start-up is done.
constexpr UINT kMsgFileHandedOver = 0x7EB;
constexpr UINT kMsgEditorOpenFile = 0x40F;
constexpr UINT kMsgWaveLevels = 0x412;
// lParam carries an HGLOBAL, which this window unlocks and frees.
constexpr UINT kMsgFreeGlobal = 0x1000;

// Runs inside CreateWindowEx, so s.main is set before that call returns; the container starts
// below the tape deck strip at 100 by 100 until OnSize sizes it.
void OnCreate(HWND window) {
  ShellState& s = Shell();
  s.main = window;
  s.menu = LoadMenuA(HalvikModule(), MAKEINTRESOURCEA(1));
  if (s.menu) SetMenu(window, s.menu);
  const WindowClassRecord& view = ClassRecord(kClassView);
  s.container = CreateWindowExA(0, view.className, "", view.windowStyle, 0, kTapeDeckHeight, 100,
                                100, window, nullptr, s.instance, nullptr);
  if (s.container) ShowWindow(s.container, SW_SHOW);
  DragAcceptFiles(window, TRUE);
}

void OnSize(HWND, WPARAM kind, int width, int height) {
  // A minimised window leaves its children's sizes as they are.
  if (kind == SIZE_MINIMIZED) return;
  ShellState& s = Shell();
  // The container fills the client area below the tape deck strip, its height clamped to 0 when
  // the window is shorter: a 300-pixel client with a 40-pixel strip gives 260.
  if (s.container)
    MoveWindow(s.container, 0, kTapeDeckHeight, width,
               height > kTapeDeckHeight ? height - kTapeDeckHeight : 0, TRUE);
  LayoutMaximisedViews();
  if (s.views[kTapeDeck].window)
    MoveWindow(s.views[kTapeDeck].window, 0, 0, width, kTapeDeckHeight, TRUE);
  if (s.views[kMixerView].window) ArrangeIconicWindows(s.views[kMixerView].window);
}

// "Memory Available: 12,345 KB" with the locale's thousands separator.
void UpdateMemoryLine(HMENU options) {
  const uint32_t kb = AvailableMemory() / 1024;
  char digits[32], grouped[64];
  std::snprintf(digits, sizeof digits, "%u", kb);
  char sep[8] = ",";
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, sep, sizeof sep);
  std::string out;
  const int n = lstrlenA(digits);
  for (int i = 0; i < n; ++i) {
    // A separator goes before each digit whose count of remaining digits is a multiple of three:
    // for 12345 (n = 5), i = 2 leaves 3, giving "12,345".
    if (i > 0 && (n - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  lstrcpynA(grouped, out.c_str(), sizeof grouped);
  char line[128];
  std::snprintf(line, sizeof line, "%s: %s %s", LoadResString(6), grouped, LoadResString(7));
  // Item 128 is replaced by the line and grayed, so it cannot be chosen.
  ModifyMenuA(options, 128, MF_BYCOMMAND | MF_STRING | MF_GRAYED, 128, line);
}

void OnDropFiles(HDROP drop) {
  char path[MAX_PATH];
  // Index 0xFFFFFFFF asks for the count of dropped files.
  const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
  // Several files show a message and open nothing; a single file opens only with a MID, SNG or LST
  // extension, and DragFinish frees the drop on every path.
  if (count > 1) {
    ShowMessageId(65419);
  } else if (count == 1 && DragQueryFileA(drop, 0, path, MAX_PATH)) {
    if (!FS_ValidExtension(path, "MID;SNG;LST"))
      ShowMessageId(65418);
    else
      OpenDocument(path);
  }
  DragFinish(drop);
}

}  // namespace

LRESULT CALLBACK WM_MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ShellState& s = Shell();
  switch (message) {
    case WM_CREATE:
      OnCreate(window);
      return 0;
    case WM_SIZE:
      OnSize(window, wParam, LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_CLOSE:
      // Only a result of 0 destroys the window; 1 (cancelled) keeps it open.
      if (ShutdownApplication(true) == 0) DestroyWindow(window);
      return 0;
    case WM_QUERYENDSESSION:
      if (HeaderA().modified) {
        const int answer = AskQuestion(44, 0, kAskYesNoCancel);
        // Cancel vetoes the end of the session; Yes saves only a song that has a name, without
        // Save As.
        if (answer == kAnswerCancel) return FALSE;
        if (answer == kAnswerYes && !s.songPath.empty()) SaveSong(s.songPath.c_str());
      }
      return TRUE;
    case WM_ENDSESSION:
      // Shuts down without asking only when the session really ends (wParam nonzero).
      if (wParam) ShutdownApplication(false);
      return 0;
    case WM_DESTROY:
      DragAcceptFiles(window, FALSE);
      // The flag makes the quit message post only once and drops the menu handle.
      if (!s.destroyed) {
        s.destroyed = true;
        s.menu = nullptr;  // destroyed with the window
        PostQuitMessage(0);
      }
      return 0;
    case WM_ACTIVATEAPP:
      // Keeps the active view's caption in step with the program's activation.
      if (s.activeView) SendMessageA(s.activeView, WM_NCACTIVATE, wParam, 0);
      if (s.startupDone) OnActivateApp(wParam != 0);
      return 0;
    case WM_SYSKEYUP:
      // F4 released while the window is minimised posts a close, then the key still goes to
      // DefWindowProcA.
      if (IsIconic(window) && wParam == VK_F4) PostMessageA(window, WM_CLOSE, 0, 0);
      break;
    case WM_INITMENUPOPUP:
      UpdateMenuStates();  // Edit's items follow the selection, clipboard and undo
      // Only the popup at position 2 carries the memory line.
      if (LOWORD(lParam) == 2) UpdateMemoryLine(reinterpret_cast<HMENU>(wParam));
      return 0;
    case WM_COMMAND:
    case WM_CHAR:
      // Commands pass their identifier (low word), characters their code; a route result of 0
      // means handled, and anything else falls to DefWindowProcA.
      if (RouteMessage(s.routes, window, message,
                       message == WM_COMMAND ? LOWORD(wParam) : static_cast<uint32_t>(wParam),
                       static_cast<uint32_t>(lParam)) == 0)
        return 0;
      break;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wParam));
      return 0;
    case kMsgFileHandedOver:
      // A path that arrives before start-up is done is dropped.
      if (s.startupDone && lParam) OpenDocument(reinterpret_cast<const char*>(lParam));
      return 0;
    case kMsgEditorOpenFile: {
      const char* path = reinterpret_cast<const char*>(lParam);
      if (!path) return 0;
      // During start-up the path is only kept for later.
      if (s.startupRunning) {
        s.pendingEditorFile = path;
        return 0;
      }
      ShowWindow(window, SW_RESTORE);
      UpdateWindow(window);
      if (!s.editorMenuInserted && s.menu) {
        // Both items go in before item 106, so the order becomes row 109, separator, 106; the flag
        // inserts them only once.
        InsertMenuA(s.menu, 106, MF_BYCOMMAND | MF_STRING, 109, LoadResString(131));
        InsertMenuA(s.menu, 106, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);
        DrawMenuBar(window);
        s.editorMenuInserted = true;
      }
      s.startedFromEditor = true;
      s.pendingEditorFile = path;
      // The posted pointer is the kept copy's, not the sender's.
      PostMessageA(window, kMsgFileHandedOver, 0,
                   reinterpret_cast<LPARAM>(s.pendingEditorFile.c_str()));
      return 0;
    }
    case kSqNoticeDataRequest:
      // The engine's deferred request: prefetch with the posted size and time, then tell the
      // engine the data is ready. Only while the transport runs.
      if (Transport().playing || Transport().recording || Transport().stepMode) {
        // wParam is the size and lParam the time; the bytes and buffer outputs are not used here.
        uint16_t size = static_cast<uint16_t>(wParam), bytes = 0;
        int32_t time = static_cast<int32_t>(lParam);
        SqHandle buffer = 0;
        DM_MidiDataRequest(&size, &time, &bytes, &buffer, kDataPrefetch);
        const int r = EngineCommand(kSqDataReady);
        if (r) ShowErrorCode(r);
      }
      return 0;
    case kMsgWaveLevels:
    // These messages are taken without any action.
    case 0x1010:
    case 0x1020:
      return 0;
    case kMsgFreeGlobal:
      if (lParam) {
        HGLOBAL h = reinterpret_cast<HGLOBAL>(lParam);
        GlobalUnlock(h);
        GlobalFree(h);
      }
      return 0;
    case 0x1021:  // the wave library's playback has ended
      WavesFinished();
      return 0;
    case 0x1022:
    case kMsgWaveRecordStatus:
      if (message == kMsgWaveRecordStatus) WaveRecordStatus(wParam, lParam);
      // Both messages reset the MIDI input ports once the sequencer has started; only the record
      // status goes to WaveRecordStatus.
      if (s.sequencerStarted) SQ_ResetMidiInPorts();
      return 0;
    default:
      // The engine's transport notices: the transport knows which they are.
      if (TransportNoticeMessage(message, wParam, lParam)) return 0;
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace nv
