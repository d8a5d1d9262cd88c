// The Setup menu's "MIDI Drivers Setup" and "Metronome Settings" dialogs on Windows, and the
// dialog rows of the setup and mixer commands.
//
//   WM_MultimediaSetupProc, WM_MetronomeProc   the dialog procedures
//   RunMidiDriversDialog     command 121, and start-up when no usable driver was chosen
//   RunSetupDialogRow        the dialog rows 205 (mixer settings), 121 and 122 by template
//                            string id; false for another id
//   RegisterSetupDialogs     makes those rows available
//   MidiOutputNames          names of the MIDI output devices
//   OpenHelpAt               the help file at a numbered context (the dialogs' Help buttons)
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nv {

INT_PTR RunMidiDriversDialog(HWND owner);
INT_PTR RunMetronomeDialog(HWND owner);
bool RunSetupDialogRow(uint16_t templateStringId);
void RegisterSetupDialogs();
std::vector<std::string> MidiOutputNames();
void OpenHelpAt(HWND owner, int context);

}  // namespace nv

extern "C" {
INT_PTR CALLBACK WM_MultimediaSetupProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_MetronomeProc(HWND, UINT, WPARAM, LPARAM);
}
