// The Music and Track menus' dialogs in the program.
//
//   WM_Music...Proc         the dialog procedures (one per dialog template)
//   MusicDialogProcedure    the procedure of a template string id, nullptr for others
//   RunMusicDialog          runs the dialog of a template string id; false when it is none of them
//   RegisterMusicCommands   makes the menu rows of the dialogs available and installs what the
//                           program does around every operation (stop, redraw, track settings)
#pragma once

#include <windows.h>

#include <cstdint>

namespace nv {

INT_PTR CALLBACK WM_MusicAddMeasureProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_MusicDeleteMeasureProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_MusicChangeClefProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_MusicChangeKeyProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_MusicChangeMeterProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_MusicTempoTrackProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_MusicQuantizeProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_MusicTransposeProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_MusicVelocityScaleProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_MusicInsertVoiceProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_MusicDeleteVoiceProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_MusicCopyVoiceProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_MusicMoveVoiceProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_MusicCombineVoicesProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_MusicRechannelProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_MusicSplitByPitchProc(HWND, UINT, WPARAM, LPARAM);
// The lyrics dialog runs as a dialog of its own until Close (the score stays as it is).
INT_PTR CALLBACK WM_MusicLyricsProc(HWND, UINT, WPARAM, LPARAM);

DLGPROC MusicDialogProcedure(uint16_t templateId);
bool RunMusicDialog(HWND owner, uint16_t templateId);
void RegisterMusicCommands();

}  // namespace nv
