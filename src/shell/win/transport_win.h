// The transport's Win32 face: the Tape Deck window, the hold loop, the lamps, the engine's
// notices, the device release on deactivation and the audition of single notes.
//
//   InstallTransport        the transport's hooks over the engine, the deck and the queue
//   TransportNoticeMessage  true for the notices the transport handles (main window)
//   OnActivateApp           release or re-acquire the MIDI devices
//   AuditionNote            sound one note of a track for 500 ms (Sound On Note Entry)
//   DM_MidiPlayNoteProc     the audition's timer procedure: the note-off
//   kDeckGetCounter         message to the Tape Deck: MAKELONG(measure, beat), both from 1
//                           (tools and tests read the counter with it)
//   RegisterTransportCommands  the command rows of the transport, characters, 129, 119, 96
#pragma once

#include <windows.h>

#include <cstdint>

namespace nv {

constexpr UINT kDeckGetCounter = WM_USER + 40;
constexpr UINT kDeckGetTempo = WM_USER + 41;    // MAKELONG(tempo percent, display tempo)
constexpr UINT kDeckGetButtons = WM_USER + 42;  // button states, 2 bits each from Stop on

void InstallTransport();
bool TransportNoticeMessage(UINT message, WPARAM wParam, LPARAM lParam);
void OnActivateApp(bool active);
void AuditionNote(int track, int pitch);
void RegisterTransportCommands();

}  // namespace nv

extern "C" void CALLBACK DM_MidiPlayNoteProc(HWND window, UINT message, UINT_PTR id, DWORD time);
