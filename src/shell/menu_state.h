// Enabled and checked states of the menu items, from one pure function over a small record
// of what the program is doing.
//
//   OptionFlag / ToggleOption   the options behind the toggling commands (126, 127, 129 ...)
//   MenuContext                 the facts the states depend on
//   MenuItemState               enabled and checked for one command id
#pragma once

#include <cstdint>

#include "shell/command_table.h"

namespace nv {

struct Settings;

// Options flipped by toggle commands that the settings file does not keep.
struct ShellOptions {
  bool recordOption2 = false;     // command 127, read when recording stops
  bool showStepEntry = false;     // command 134
};
ShellOptions& TheShellOptions();
void ResetShellOptions();

// The option behind a toggle command, or nullptr when the command toggles nothing.
bool* ToggleOptionOf(int commandId, Settings& settings, ShellOptions& shell);

struct MenuContext {
  const RouteList* routes = nullptr;
  bool playing = false, recording = false;
  bool songListPlaying = false;
  bool hasSelection = false, canUndo = false, canPaste = false;
  bool waveDeviceExists = false;
  bool loopInSong = false;  // a track holds a loop
};

struct MenuItemState {
  bool enabled;
  bool checked;
};

// Items whose operation does not exist yet are greyed; the memory line is always greyed.
MenuItemState MenuStateOf(int commandId, const MenuContext& context, const Settings& settings,
                          const ShellOptions& shell);

}  // namespace nv
