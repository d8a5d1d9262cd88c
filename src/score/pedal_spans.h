// Where the sustain pedal (controller 64, any channel) is held in a measure, for time
// correction: a note released under the pedal sounds on.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace nv {

// Spans (down tick, up tick) of the measure in its own ticks; a pedal held at the bar line
// begins at 0 (the measures before are read back to the last pedal message, a few at most),
// and one still held at the measure's end comes up at 0xFFFF.
std::vector<std::pair<int, int>> PedalSpans(uint16_t measureId);
// A track or song pass begins: whether each track holds a pedal message at all is read anew
// (during a pass it is read once a track, so that tracks without pedal cost nothing).
void ForgetPedal();

// The current track's pedal spans are compared, measure by measure, with those its notation
// last read (none when the track was not notated since the song was opened): a measure whose
// spans differ carries the needs-notation mark afterwards (when mark is set), so that a pedal
// message inserted, moved, changed or deleted anywhere re-notates the later measures whose
// written lengths depend on it. The spans read now are kept for the next comparison. Call
// inside a pass.
void MarkPedalChanges(bool mark);
// The song is closed: the kept spans go.
void ForgetPedalMemory();

}  // namespace nv
