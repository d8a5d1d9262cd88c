// The "Wave Audio Setup" dialog (command 194, template "WAVEAUDIO", string 5001): the
// default and alternate wave directories with Browse, the recording quality (three presets
// and Custom with its single choices, each enabled by what the input device supports),
// Auto Record, and the storage line. OK stores the settings (the directories at once into
// the settings file); Cancel stores nothing.
//
//   RunWaveAudioDialog      the dialog over the main window; IDOK or IDCANCEL
//   kTemplateWaveAudio      its template string id
#pragma once

#include <windows.h>

#include <cstdint>

namespace nv {

constexpr uint16_t kTemplateWaveAudio = 5001;

INT_PTR RunWaveAudioDialog(HWND owner);

}  // namespace nv

extern "C" INT_PTR CALLBACK WM_SetupWaveAudioProc(HWND, UINT, WPARAM, LPARAM);
