// Every track's settings handed to the engine (commands 0x2000 and 0x1000) and the
// controllers a track sets at the song's start (bank, pan, reverb, chorus; command 0x40).
//
//   SendTrackSetups(send)   0, or the first error of the engine (the rest are still sent)
#pragma once

#include <functional>

#include "corbit/sequencer_interface.h"

namespace nv {

int SendTrackSetups(const std::function<int(const SequencerRequest&)>& send);

}  // namespace nv
