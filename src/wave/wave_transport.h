// The wave library driven with the transport, so that audio and MIDI stay together: the
// transport calls these around its engine commands.
//
//   WaveTransportPrepare(position, record, leadInMs)  before the engine starts: the clock
//        and song time of the start (WV_SetSongTime), then the library armed and pre-filled
//        (WV_Play, or WV_Record when wave recording is prepared)
//   WaveTransportStart(engineStarted)  at once after the engine started: sound (WV_Resume);
//        when the engine refused, the library is stopped again
//   WaveTransportPause(paused)   pause and resume with the transport
//   WaveTransportStop()          WV_Stop; the recording note is cleared
//   WaveTransportRelocate(position)  playing, the position or the tempo percent changed:
//        playback starts again from the engine's position
//   WaveTransportRunning()       the library plays or records for the transport
#pragma once

#include <cstdint>

namespace nv {

int WaveTransportPrepare(int32_t position, bool record, int32_t leadInMs = 0);
void WaveTransportStart(bool engineStarted);
void WaveTransportPause(bool paused);
void WaveTransportStop();
void WaveTransportRelocate(int32_t position);
bool WaveTransportRunning();

}  // namespace nv
