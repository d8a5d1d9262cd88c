// Recording wave audio in the program: start-up checks, the transport's and the mixer's
// wave hooks, and the main window's record-status message.
//
//   WaveStartupCheck      after WV_Initialize: wave audio present?, the input device's
//                         formats correct the saved recording settings, the views learn the
//                         wave-track count
//   InstallWaveRecording  before recording (record format, fresh record file, recording
//                         active), Stop (WV_Stop), the armed wave track, and the Mixer View's
//                         wave strips (count, waves, gain, mute, pan)
//   WaveRecordStatus      WVM_RECORDSTATUS (0x1023): 0 record start from the counter, 1 stop
//                         the transport, 2 keep the recording (save dialog, new wave event)
//   WaveRecordTrack       the wave track the current recording goes to (-1 none)
#pragma once

#include <windows.h>

namespace nv {

constexpr UINT kMsgWaveRecordStatus = 0x1023;

void WaveStartupCheck();
void InstallWaveRecording();
void WaveRecordStatus(WPARAM wParam, LPARAM lParam);
int WaveRecordTrack();

}  // namespace nv
