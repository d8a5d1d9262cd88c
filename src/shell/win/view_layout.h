// The view windows inside the container: creation with saved placements, toggling,
// activation, minimising, the maximised layout, and the menu's check marks.
//
//   CreateViewWindow, OpenView, ToggleView, ActivateView, MinimiseView, LayoutMaximisedViews,
//   ShowAllViews, SaveWindowPositions, ShowViewCommand (Window menu 140/150/157),
//   UpdateMenuStates (initial and later menu state), NoteViewSize (frame bookkeeping)
#pragma once

#include <windows.h>

#include <string>

#include "shell/win/shell_state.h"
#include "shell/win/window_classes.h"

namespace nv {

HWND CreateViewWindow(const WindowClassRecord& record, const std::string& titleSuffix,
                      bool* shown, const POINT* defaultPosition, const SIZE* defaultSize,
                      HWND parent, int childId);

// Creates a view that does not exist yet (start-up and ToggleView step 3).
void OpenView(ViewId view);
void ToggleView(ViewId view);
// Brings a view to the top and makes it the active one; with activatePrevious the previous
// view is chosen instead (or the first shown one when it is minimised).
void ActivateView(HWND window, bool activatePrevious);
void MinimiseView(HWND window, bool activatePrevious);
void LayoutMaximisedViews();
void ShowAllViews();
void SaveWindowPositions();
// Window menu 140 / 150 / 157: restore a minimised view, else bring it to the front.
void ShowViewCommand(int commandId);
// A view's frame reports its size changes (minimised, restored, maximised).
void NoteViewSize(HWND window, UINT sizeKind);
void UpdateMenuStates();

ViewId ViewOfCommand(int commandId);
int CommandOfView(ViewId view);

}  // namespace nv
