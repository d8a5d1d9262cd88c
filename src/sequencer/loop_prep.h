// Endless track loops turned into loop measures before the transport starts, so that the
// feed and the recorder find a measure for every bar.
//
//   PrepareLoops   for each track whose loop repeats endlessly (repeat count 32767): every
//                  measure after the loop's last written one becomes a loop measure (kind 2)
//                  naming the written measure it repeats. 0, or 1 when a track is damaged.
//   SongHasEndlessLoop
//
// A track's loop runs from the measure its loop byte names (the first measure when that lies
// past the loop's end) to its last written measure (u32 at track offset 39); the measures
// behind it repeat that stretch in order. Measures that already are loop measures stay.
#pragma once

namespace nv {

constexpr int kEndlessRepeat = 32767;

int PrepareLoops();
bool SongHasEndlessLoop();

}  // namespace nv
