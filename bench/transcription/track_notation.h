// Drives the two engines over one track the way the program does: the track's notes are cut
// into measures of 96 ticks per beat (a note sounding over a bar line continues as a piece at
// tick 0 of the next measure, tied from its partner), every measure is fed to prenta and
// hobrin, and the notated items come back in file ticks.
#pragma once

#include <cstdint>
#include <vector>

namespace nvbench {

struct BarInfo {
  int64_t t = 0;   // file ticks
  int64_t d = 0;
  int num = 4, den = 4;
  int keyFifths = 0;
  bool minor = false;
  int clef = 0;
};

struct PlayedNote {
  int64_t start = 0, end = 0;  // file ticks
  int pitch = 60;
};

struct NotatedItem {
  int bar = 0;
  int64_t t = 0, d = 0;  // file ticks
  bool rest = false;
  bool hidden = false;
  int pitch = 0;
  int value = 0, dots = 0;
  bool triplet = false;
  bool duplet = false;
  bool tieFrom = false, tieTo = false;
  int vertical = 0, accidental = 15;
  int stemDir = 0, beamLeft = 0, beamRight = 0;
};

struct Tuning {
  int ruler = 48;         // ruler divisions per whole note
  int notePosition = 16;  // percent as shown (0..200)
  int restRemoval = 25;
  int noteDuration = 65;
};

// Returns false when an engine call failed (the items of the measures done are kept).
bool NotateTrack(const std::vector<BarInfo>& bars, const std::vector<PlayedNote>& notes,
                 int division, const Tuning& tuning, std::vector<NotatedItem>* out);

// Sounding notes read back from the notation: tie chains merged.
struct ChainNote {
  int64_t t = 0, d = 0;
  int pitch = 0;
};
std::vector<ChainNote> TieChains(const std::vector<NotatedItem>& items);

}  // namespace nvbench
