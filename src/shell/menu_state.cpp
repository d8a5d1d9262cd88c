/*
 * Holds the one program-wide ShellOptions record and works out each menu item's enabled and
 * checked state. An item is enabled when the context's route list has an available route for the
 * command; some commands are then narrowed further by facts in MenuContext. The checked state is
 * the value of the option that ToggleOptionOf maps the command to.
 */
#include "shell/menu_state.h"

#include "shell/settings.h"

namespace nv {
namespace {
// ResetShellOptions replaces this record with its defaults.
ShellOptions g_shellOptions;
}

ShellOptions& TheShellOptions() { return g_shellOptions; }
void ResetShellOptions() { g_shellOptions = ShellOptions(); }

bool* ToggleOptionOf(int commandId, Settings& s, ShellOptions& shell) {
  switch (commandId) {
    case 126: return &s.autoRewind;
    case 127: return &shell.recordOption2;
    case 129: return &s.metronomeEnabled;
    case 130: return &s.filterSysEx;
    case 134: return &shell.showStepEntry;
    case 135: return &s.followNotes;
    case 136: return &s.followEvents;
    case 137: return &s.followVelocity;
    case 138: return &s.splitByPitch;
    case 139: return &s.splitByChannel;
    case 119: return &s.leadInEnabled;
    case 196: return &s.hideWaveTrack;
    case 213: return &s.soundNoteSV;
    default: return nullptr;
  }
}

MenuItemState MenuStateOf(int commandId, const MenuContext& c, const Settings& settings,
                          const ShellOptions& shell) {
  MenuItemState state = {false, false};
  // Command 128 comes back greyed and unchecked before any route is looked up.
  if (commandId == 128) return state;  // the memory line only reports
  const CommandRoute* row =
      c.routes ? FindRoute(*c.routes, kMsgCommand, static_cast<uint32_t>(commandId), 0, 1)
               : nullptr;
  // Without a route list, or without an available matching route, the item stays greyed whatever
  // the context says.
  state.enabled = row && RowAvailable(*row);
  switch (commandId) {
    case 110:
    case 111: state.enabled = state.enabled && c.hasSelection; break;
    case 112: state.enabled = state.enabled && c.canPaste; break;
    case 116: state.enabled = state.enabled && c.canUndo; break;
    case 194: state.enabled = state.enabled && c.waveDeviceExists; break;
    case 102:
    case 103: state.enabled = state.enabled && !c.songListPlaying; break;
    default: break;
  }
  // ToggleOptionOf needs writable references, so it gets copies; the value is only read from the
  // copy.
  Settings copy = settings;
  ShellOptions shellCopy = shell;
  if (bool* option = ToggleOptionOf(commandId, copy, shellCopy)) state.checked = *option;
  return state;
}

}  // namespace nv
