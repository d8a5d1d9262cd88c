// Every track's settings handed to the engine (commands 0x2000 and 0x1000) and the
// controllers a track sets at the song's start (bank, pan, reverb, chorus; command 0x40).
//
//   SendTrackSetups(send)   0, or the first error of the engine (the rest are still sent)
//   TrackSetupRequest       one track's settings as command 0x1000
//   SendBank                a track's bank select (controller 0, and 32 unless GS style)
#pragma once

#include <functional>

#include "corbit/sequencer_interface.h"

namespace nv {

struct VoiceBlock;

SequencerRequest TrackSetupRequest(const VoiceBlock& voice, uint16_t track);
int SendBank(const std::function<int(const SequencerRequest&)>& send, uint16_t track,
             const VoiceBlock& voice);
int SendTrackSetups(const std::function<int(const SequencerRequest&)>& send);

}  // namespace nv
