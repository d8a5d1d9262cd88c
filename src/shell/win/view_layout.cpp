/*
 * Creates, shows, minimises and activates the score, event list, mixer and Tape Deck windows
 * inside the container. Each view's window, shown flag and toggling guard live in the shared shell
 * state. OpenView creates a missing view with a default three-pane layout that a saved placement
 * can override. ToggleView minimises, restores or creates a view, and ActivateView keeps
 * activeView and previousView in step and draws the frames active or inactive with WM_NCACTIVATE.
 * NoteViewSize feeds the frames' own size changes back into the shown flags and Window menu
 * checks, and UpdateMenuStates recomputes every item of each top-level submenu.
 */
#include "shell/win/view_layout.h"

#include <mmsystem.h>

#include "files/song_list.h"
#include "score/score_view.h"
#include "score/selection.h"
#include "shell/menu_state.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/win/placements_win.h"
#include "song/undo_store.h"
#include "wave/win/wave_calls_win.h"

namespace nv {
namespace {

// Control ids of the palette and notation windows under the score frame.
constexpr int kScoreChildId = 1, kPaletteId = 2;

// Every view other than score, list and mixer, the Tape Deck included, maps to the Tape Deck
// class.
int ClassOfView(ViewId view) {
  switch (view) {
    case kScoreView: return kClassScore;
    case kMidiListView: return kClassEventEdit;
    case kMixerView: return kClassMixer;
    default: return kClassTapeDeck;
  }
}

// Keeps the part after the last backslash, slash or colon, so "C:\songs\a.mid" gives " - a.mid";
// an empty path gives no suffix.
std::string TitleSuffix() {
  const std::string& path = Shell().songPath;
  if (path.empty()) return "";
  size_t slash = path.find_last_of("\\/:");
  return " - " + (slash == std::string::npos ? path : path.substr(slash + 1));
}

// Slots with no window are skipped, so a null handle never matches an unopened view.
ViewSlot* SlotOf(HWND window) {
  for (ViewSlot& s : Shell().views)
    if (s.window && s.window == window) return &s;
  return nullptr;
}

}  // namespace

// Any command other than 140 or 150 yields the mixer, so callers pass only 140, 150 or 157.
ViewId ViewOfCommand(int commandId) {
  return commandId == 140 ? kScoreView : commandId == 150 ? kMidiListView : kMixerView;
}

// The Tape Deck and any other id give 0, which ToggleView treats as having no menu item.
int CommandOfView(ViewId view) {
  return view == kScoreView ? 140 : view == kMidiListView ? 150 : view == kMixerView ? 157 : 0;
}

// The window is created hidden; the position and size arguments are defaults that a class with an
// iniKey replaces from its saved placement, and *shown reports whether that placement was not
// minimised.
HWND CreateViewWindow(const WindowClassRecord& record, const std::string& titleSuffix,
                      bool* shown, const POINT* defaultPosition, const SIZE* defaultSize,
                      HWND parent, int childId) {
  DWORD style = record.windowStyle;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, w = CW_USEDEFAULT, h = CW_USEDEFAULT;
  if (defaultPosition) x = defaultPosition->x, y = defaultPosition->y;
  if (defaultSize) w = defaultSize->cx, h = defaultSize->cy;
  *shown = true;
  if (record.iniKey) {
    bool maximized;
    int pos[2], size[2];
    // Position and size are taken from the placement only when LoadWindowPlacement returns 0.
    const bool trusted = LoadWindowPlacement(record.iniKey, shown, &maximized, pos, size) == 0;
    if (trusted) x = pos[0], y = pos[1], w = size[0], h = size[1];
    if (maximized) style |= WS_MAXIMIZE;
    if (!*shown) style |= WS_MINIMIZE;
  }
  if (style & WS_CHILD) {
    // Child windows take no CW_USEDEFAULT: cascade inside the container instead.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (w == CW_USEDEFAULT) w = 480, h = 320;
  }
  style &= ~WS_VISIBLE;  // shown by the caller once laid out
  const std::string title = ViewTitle(record.title, titleSuffix);
  // Only a child window gets childId as its control id; a top-level window gets no menu.
  return CreateWindowExA(0, record.className, title.c_str(), style, x, y, w, h, parent,
                         (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(childId))
                                            : nullptr,
                         Shell().instance, nullptr);
}

// Does nothing when the view already has a window.
void OpenView(ViewId view) {
  ShellState& s = Shell();
  ViewSlot& slot = s.views[view];
  if (slot.window) return;
  RECT area = {0, 0, 640, 480};
  if (s.container) GetClientRect(s.container, &area);
  // A missing or tiny container (200 by 150 or less) falls back to 640 by 480.
  const int cw = area.right > 200 ? area.right : 640, ch = area.bottom > 150 ? area.bottom : 480;
  // Default layout: the score large on the left, the mixer above the list on the right, and
  // a strip along the bottom where minimised views lie.
  const int iconStrip = GetSystemMetrics(SM_CYMINIMIZED) + 8;
  // pos and size are indexed by ViewId; with cw 900 and ch 600, index 0 sits at (0,0) 600 wide,
  // index 2 at (600,0) 300 by 300, and index 1 at (600,300) 300 wide, both heights less the icon
  // strip where noted.
  POINT pos[3] = {{0, 0}, {cw * 2 / 3, ch / 2}, {cw * 2 / 3, 0}};
  SIZE size[3] = {{cw * 2 / 3, ch - iconStrip}, {cw / 3, ch / 2 - iconStrip}, {cw / 3, ch / 2}};
  // The Tape Deck is a child of the main window, not the container: full width, fixed height, no
  // saved placement, and counted as shown whenever creation succeeds.
  if (view == kTapeDeck) {
    slot.window = CreateWindowExA(0, ClassRecord(kClassTapeDeck).className,
                                  ClassRecord(kClassTapeDeck).title,
                                  ClassRecord(kClassTapeDeck).windowStyle & ~WS_VISIBLE, 0, 0, cw,
                                  kTapeDeckHeight, s.main, nullptr, s.instance, nullptr);
    slot.shown = slot.window != nullptr;
    return;
  }
  bool shown = true;
  slot.window = CreateViewWindow(ClassRecord(ClassOfView(view)), TitleSuffix(), &shown,
                                 &pos[view], &size[view], s.container, 100 + view);
  slot.shown = shown && slot.window;
  // The palette and notation window are created only after the frame exists; the WM_SIZE sent at
  // the end makes WM_ScoreParentWndProc lay them out at the frame's real client size, since the
  // frame's own first WM_SIZE arrived before they existed.
  if (view == kScoreView && slot.window) {
    s.palette = CreateWindowExA(0, ClassRecord(kClassPalette).className, "",
                                ClassRecord(kClassPalette).windowStyle | WS_VISIBLE, 0, 0, 34, 100,
                                slot.window, reinterpret_cast<HMENU>(kPaletteId), s.instance,
                                nullptr);
    s.scoreChild = CreateWindowExA(0, ClassRecord(kClassScoreChild).className, "",
                                   ClassRecord(kClassScoreChild).windowStyle | WS_VISIBLE, 34, 0,
                                   100, 100, slot.window,
                                   reinterpret_cast<HMENU>(kScoreChildId), s.instance, nullptr);
    RECT rc;
    GetClientRect(slot.window, &rc);
    SendMessageA(slot.window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
  }
}

// Even when the chosen window is already active it is raised and its frame drawn active again; the
// records change only when the active view changes.
void ActivateView(HWND window, bool activatePrevious) {
  ShellState& s = Shell();
  HWND chosen = window;
  if (activatePrevious) {
    chosen = s.previousView;
    // A missing or minimised previous view is replaced by the first shown view, in score, mixer,
    // list order, that is not the active one.
    if (!chosen || IsIconic(chosen)) {
      chosen = nullptr;
      for (ViewId v : {kScoreView, kMixerView, kMidiListView}) {
        HWND w = s.views[v].window;
        if (w && s.views[v].shown && w != s.activeView) {
          chosen = w;
          break;
        }
      }
    }
  }
  if (!chosen) return;
  if (chosen != s.activeView) {
    // The old active view gets WM_NCACTIVATE FALSE so its caption is drawn inactive before the new
    // one is marked.
    if (s.activeView) SendMessageA(s.activeView, WM_NCACTIVATE, FALSE, 0);
    s.previousView = s.activeView;
    s.activeView = chosen;
  }
  SetWindowPos(chosen, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SendMessageA(chosen, WM_NCACTIVATE, TRUE, 0);
}

// Activation passes to another view before this one is sent to the bottom of the order, so a
// minimised view is never left active when activatePrevious is set.
void MinimiseView(HWND window, bool activatePrevious) {
  ShellState& s = Shell();
  ShowWindow(window, SW_SHOWMINNOACTIVE);
  if (activatePrevious && window == s.activeView) ActivateView(window, true);
  SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void ToggleView(ViewId view) {
  ShellState& s = Shell();
  ViewSlot& slot = s.views[view];
  // The guard makes ToggleView ignore re-entry, and NoteViewSize ignores the WM_SIZE messages its
  // own ShowWindow calls cause, so shown is set here only once.
  if (slot.toggling) return;
  slot.toggling = true;
  if (slot.window && slot.shown) {
    MinimiseView(slot.window, true);
    slot.shown = false;
  } else if (slot.window) {
    ShowWindow(slot.window, SW_SHOWNORMAL);
    slot.shown = true;
    ActivateView(slot.window, false);
  } else {
    OpenView(view);
    if (slot.window) {
      if (slot.shown) {
        // A view whose saved placement was maximised is shown maximised.
        ShowWindow(slot.window, (GetWindowLongA(slot.window, GWL_STYLE) & WS_MAXIMIZE)
                                    ? SW_SHOWMAXIMIZED
                                    : SW_SHOWNORMAL);
        ActivateView(slot.window, false);
      } else {
        // A view whose saved placement was minimised is created minimised and not activated.
        MinimiseView(slot.window, false);
      }
    }
  }
  if (s.menu && CommandOfView(view))
    CheckMenuItem(s.menu, CommandOfView(view),
                  MF_BYCOMMAND | (slot.shown ? MF_CHECKED : MF_UNCHECKED));
  slot.toggling = false;
}

// SIZE_RESTORED and SIZE_MAXIMIZED both count as shown, so only a change into or out of minimised
// updates the flag and check mark.
void NoteViewSize(HWND window, UINT sizeKind) {
  ViewSlot* slot = SlotOf(window);
  if (!slot || slot->toggling) return;
  const bool shown = sizeKind != SIZE_MINIMIZED;
  if (slot->shown == shown) return;
  slot->shown = shown;
  // The slot's index is found by address; the loop stops below kTapeDeck, so the Tape Deck never
  // touches the menu.
  for (int v = 0; v < kTapeDeck; ++v)
    if (&Shell().views[v] == slot && Shell().menu)
      CheckMenuItem(Shell().menu, CommandOfView(static_cast<ViewId>(v)),
                    MF_BYCOMMAND | (shown ? MF_CHECKED : MF_UNCHECKED));
}

void ShowViewCommand(int commandId) {
  const ViewId view = ViewOfCommand(commandId);
  HWND w = Shell().views[view].window;
  // An absent view is created and a minimised one restored through ToggleView; a visible one is
  // only raised.
  if (!w || IsIconic(w))
    ToggleView(view);
  else
    ActivateView(w, false);
}

// Maximised views are placed with their frames outside the client area so the borders are hidden:
// a 800 by 600 container with a 4-pixel frame gives (-4,-4) and 808 by 608.
void LayoutMaximisedViews() {
  ShellState& s = Shell();
  if (!s.container) return;
  RECT rc;
  GetClientRect(s.container, &rc);
  const int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
  for (ViewId v : {kScoreView, kMidiListView, kMixerView}) {
    HWND w = s.views[v].window;
    if (w && IsZoomed(w))
      MoveWindow(w, -fx, -fy, rc.right + 2 * fx, rc.bottom + 2 * fy, TRUE);
  }
}

void ShowAllViews() {
  ShellState& s = Shell();
  // Views are shown in this order and each shown one activated in turn, so the last shown one, the
  // score when shown, ends on top.
  const ViewId order[] = {kMidiListView, kTapeDeck, kMixerView, kScoreView};
  for (ViewId v : order) {
    ViewSlot& slot = s.views[v];
    if (!slot.window) continue;
    if (v == kTapeDeck) {
      ShowWindow(slot.window, SW_SHOWNA);
      continue;
    }
    if (slot.shown) {
      ShowWindow(slot.window, (GetWindowLongA(slot.window, GWL_STYLE) & WS_MAXIMIZE)
                                  ? SW_SHOWMAXIMIZED
                                  : SW_SHOWNA);
      ActivateView(slot.window, false);
    } else {
      ShowWindow(slot.window, SW_SHOWMINNOACTIVE);
    }
  }
  // A maximised view fills the container: the views activated after it must not lie over it.
  for (ViewId v : {kScoreView, kMixerView, kMidiListView}) {
    const ViewSlot& slot = s.views[v];
    if (slot.window && slot.shown && IsZoomed(slot.window)) {
      ActivateView(slot.window, false);
      break;
    }
  }
  SetWaveTracksHidden(TheSettings().hideWaveTrack);
  if (s.scoreChild) InvalidateRect(s.scoreChild, nullptr, TRUE);
  // Minimised views are lined up in the container's icon strip.
  if (s.container) ArrangeIconicWindows(s.container);
  LayoutMaximisedViews();
}

void SaveWindowPositions() {
  ShellState& s = Shell();
  SaveWindowPlacements(s.main, s.views[kScoreView].window, s.views[kMixerView].window,
                       s.views[kMidiListView].window);
}

void UpdateMenuStates() {
  ShellState& s = Shell();
  if (!s.menu) return;
  MenuContext c;
  c.routes = &s.routes;
  c.waveDeviceExists = WaveAudioPresent();
  c.hasSelection = !Selection().empty();
  c.canUndo = UndoAvailable();
  c.canPaste = ClipboardHasData();
  c.songListPlaying = SongListPlaying();
  // Each top-level submenu's items are visited once, with one context built beforehand for all of
  // them.
  const int count = GetMenuItemCount(s.menu);
  for (int top = 0; top < count; ++top) {
    HMENU sub = GetSubMenu(s.menu, top);
    if (!sub) continue;
    const int n = GetMenuItemCount(sub);
    for (int i = 0; i < n; ++i) {
      const UINT id = GetMenuItemID(sub, i);
      // Separators give id 0 and nested submenus -1; both are skipped.
      if (id == 0 || id == static_cast<UINT>(-1)) continue;
      const MenuItemState st = MenuStateOf(static_cast<int>(id), c, TheSettings(),
                                           TheShellOptions());
      EnableMenuItem(s.menu, id, MF_BYCOMMAND | (st.enabled ? MF_ENABLED : MF_GRAYED));
      bool checked = st.checked;
      // The three view commands take their check marks from the shown flags, not from MenuStateOf.
      if (id == 140 || id == 150 || id == 157) checked = s.views[ViewOfCommand(id)].shown;
      CheckMenuItem(s.menu, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
    }
  }
  if (s.main) DrawMenuBar(s.main);
}

}  // namespace nv
