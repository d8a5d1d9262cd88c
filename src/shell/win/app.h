// The program's start, run and end on Windows.
//
//   ProgramEntry          the whole life of the program (WinMain calls it)
//   InitApplication       start-up steps 1 to 17; the main window or 0
//   RunMessageLoop        key-downs of the main window first, then left clicks, then the rest
//   ShutdownApplication   0 when the program may close, 1 when the user cancelled
//   OpenDocument          a song, MIDI file or song list by name (command line, drop, 0x7EB)
//   InstallWin32Machine   the portable hooks' Win32 faces (memory figures, notices, clock)
#pragma once

#include <windows.h>

#include <cstdint>

struct SequencerRequest;

namespace nv {

int ProgramEntry(HINSTANCE instance, const char* commandLine, int showState);
HWND InitApplication(HINSTANCE instance, HINSTANCE previous, int showState,
                     char firstCharOfCommandLine);
int RunMessageLoop();
int ShutdownApplication(bool ask);
int OpenDocument(const char* path);
void InstallWin32Machine();
// Sends a request to the engine when it runs (0 when it does not); tests replace it.
int EngineRequest(const ::SequencerRequest& request);
int EngineCommand(uint16_t command);
// SQ_Initialize with the program's callbacks and buffers and these driver arguments; records
// whether the engine runs. Its result.
int InitializeSequencer(uint16_t kind, uint8_t mapper, uint16_t option, bool thru);
// The drum key array at the end of the shared state (128 channel masks), null before start-up.
uint16_t* DrumKeyArray();
// The shared state's input byte: 0x9A while MIDI input is disabled, else 0.
void SetSharedInputDisabled(bool disabled);
// SQ_Initialize again with the start-up arguments (devices re-acquired); its result.
int StartSequencerAgain();
// Output ports of the running engine (0 when it does not run).
int EngineOutputPortCount();
// Ends the wave library when it was loaded (program end).
void WV_TerminateIfLoaded();
// Tears down what start-up made, for tests that run start-up more than once in a process.
void FinishApplication();

// Command handlers of the shell's own rows (New, Open, Save, views, options ...).
void RegisterShellCommands();

// Saves the open song under its name, or through Save As when it has none; 0 when saved.
int SaveCurrentSong();

// Shows "Kelvaro® Norvane - NAME" on the main window.
void UpdateMainTitle();

}  // namespace nv
