// The shell's process-wide record: window handles, the views, the route list, start-up
// and shutdown state, and the hooks tests use to stand in for the engine and dialogs.
#pragma once

#include <windows.h>

#include <string>

#include "shell/command_table.h"
#include "shell/startup.h"

struct SequencerRequest;  // the engine's request block (corbit/sequencer_interface.h)

namespace nv {

enum ViewId { kScoreView = 0, kMidiListView = 1, kMixerView = 2, kTapeDeck = 3, kViewCount = 4 };

struct ViewSlot {
  HWND window = nullptr;
  bool shown = false;
  bool toggling = false;  // re-entry guard of ToggleView
};

// Things the shell calls that tests replace. Defaults are the real ones.
struct ShellHooks {
  // The sequencer engine's start (SQ_Initialize with the program's callbacks and buffers).
  int (*startSequencer)(HWND notify) = nullptr;
  // Every command to the engine (SQ_ChangeState).
  int (*changeState)(const ::SequencerRequest& request) = nullptr;
  // The MIDI Drivers setup dialog; returns when it closed.
  void (*midiDriversDialog)(HWND owner) = nullptr;
  // SQ_Initialize from the setup dialog (driver kind, mapper setup, driver option, thru).
  int (*initializeSequencer)(uint16_t kind, uint8_t mapper, uint16_t option, bool thru) = nullptr;
  // Opens a document named on the command line, dropped or handed over: 0 or an error code.
  int (*openDocument)(const char* path) = nullptr;
  // The uninstall operation of "-u".
  int (*uninstall)() = nullptr;
  // Skips the 3000 ms logo window (tests).
  bool noLogo = false;
  // Keeps the message, machine and settings hooks a test installed instead of the real ones.
  bool keepPlatformHooks = false;
};

struct ShellState {
  HINSTANCE instance = nullptr;
  HWND main = nullptr;
  HWND container = nullptr;
  HWND scoreChild = nullptr;
  HWND palette = nullptr;
  HWND logo = nullptr;
  ViewSlot views[kViewCount];
  HWND activeView = nullptr, previousView = nullptr;
  RouteList routes;
  HACCEL accelerators = nullptr;
  HMENU menu = nullptr;
  CommandLine commandLine;
  bool startupRunning = false;
  bool startupDone = false;
  bool shutdownDone = false;
  bool destroyed = false;
  bool sequencerBuffers = false;   // step 11 succeeded
  bool sequencerStarted = false;   // SQ_Initialize succeeded (or -26)
  bool transportActive = false;    // playing, recording or in step mode (the transport's)
  bool screenSaverWasActive = false;
  bool fontAdded = false;
  HFONT musicFont = nullptr;
  int startupResult = 0;           // last SQ_Initialize result
  std::string pendingEditorFile;   // 0x40F during start-up
  bool startedFromEditor = false;
  bool editorMenuInserted = false;
  bool returnRequest = false;      // -R program to start at exit
  std::string songPath;            // current song file, "" when untitled
  ShellHooks hooks;
};

ShellState& Shell();
void ResetShellState();

}  // namespace nv
