// The Mixer View's window: strips drawn from halvik's bitmaps, the controls under the mouse,
// the meters' decay timer, and its two dialogs.
//
//   MixerWindowProc        the body of MX_MixerWndProc (window_classes.cpp registers it)
//   InstallMixer           hooks the model to the engine and the transport's played notes
//   MX_TrackInfoDlgProc    the "Track Settings" dialog of a strip
//   WM_MixerViewSettings   the "Mixer View Settings" dialog (command 205)
//   Messages for tests and other windows:
//     kMixerRedrawControl  WM_USER + 2: wParam track, LOWORD(lParam) control: redraw it
//     kMixerControlPoint   WM_USER + 3: wParam track, lParam control: its centre in client
//                          coordinates (MAKELONG(x, y)), -1 when the strip is not shown
//     kMixerMeterLevel     WM_USER + 4: wParam track: lit segments of its meter
//     kMixerSliderPoint    WM_USER + 5: wParam track, lParam value: where the slider's
//                          thumb centre is for that value (MAKELONG(x, y)), -1 when hidden
//     kMixerRelayout       WM_USER + 6: the Mini-Mixer flag changed: fit the window's height
//     kMixerTrackMix       WM_USER + 7: wParam track: MAKELONG(MAKEWORD(volume byte, pan),
//                          the song's volume scale), -1 when there is no such track
#pragma once

#include <windows.h>

namespace nv {

constexpr UINT kMixerRedrawControl = WM_USER + 2;
constexpr UINT kMixerControlPoint = WM_USER + 3;
constexpr UINT kMixerMeterLevel = WM_USER + 4;
constexpr UINT kMixerSliderPoint = WM_USER + 5;
constexpr UINT kMixerRelayout = WM_USER + 6;
constexpr UINT kMixerTrackMix = WM_USER + 7;
constexpr UINT_PTR kMeterTimerId = 277;
constexpr UINT kMeterTimerMs = 60;

LRESULT MixerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void InstallMixer();

// Dialog results: IDOK / IDCANCEL.
INT_PTR RunTrackSettings(HWND owner, int track);
INT_PTR RunMixerSettings(HWND owner);

}  // namespace nv

extern "C" {
INT_PTR CALLBACK MX_TrackInfoDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WM_MixerViewSettings(HWND, UINT, WPARAM, LPARAM);
void CALLBACK VUTimerProc(HWND, UINT, UINT_PTR, DWORD);
}
