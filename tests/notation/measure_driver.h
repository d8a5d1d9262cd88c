// Test helper: runs one measure through prenta and hobrin the way the program does and gives
// the notated items back in measure ticks, plus a compact text form of them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nvtest {

struct PlayedNote {
  int start = 0;
  int duration = 0;
  int pitch = 72;
  bool tieFrom = false;        // a piece at tick 0 continuing a note of the previous measure
  bool partnerHidden = false;  // ... whose partner was moved into this measure
  int offset = 0;              // byte offset in the measure block (0: given by position)
  int writtenBefore = 0;       // a piece: its note's written length before the bar (units)
};

struct MeasureSetup {
  int numerator = 4;
  int denominator = 4;
  int keyCode = 13;
  int clef = 0;
  int ruler = 16;
  int notePosition = 16, restRemoval = 25, noteDuration = 65;
  int nextOnset = -1;  // ticks after the bar line of the next measure's first note; -1 not told
  bool grandStaff = false;  // the track is written on a grand staff
  bool twoVoices = true;    // a staff may hold two voices
  int tempo10 = 0;          // beats a minute x 10 (0: not told)
  int articulation = 0;     // the player's shortest hold in percent (0: not told)
  std::vector<std::pair<int, int>> pedal;  // sustain pedal held (down, up ticks)
  // Told to spelling when set: how long each pitch class (0 = C) sounds around the measure,
  // and the pitches struck first after the bar line.
  bool spellingContext = false;
  std::vector<unsigned> pitchClassWeight = std::vector<unsigned>(12, 0);
  std::vector<int> nextPitches;
  // Onsets of the measures around this one (TC_PutContextOnset): where that measure's bar line
  // lies from this one's (units of 1/1536 whole), the onset's tick in it, its denominator.
  struct ContextOnset {
    int barStart = 0, tick = 0, denominator = 4;
  };
  std::vector<ContextOnset> context;
};

struct NotatedItem {
  int start = 0, length = 0;  // measure ticks
  bool rest = false, hidden = false;
  int pitch = 0, value = 0, dots = 0;
  bool triplet = false, duplet = false, tieFrom = false, tieTo = false;
  int vertical = 0, accidental = 15, stem = 0, beamLeft = 0, beamRight = 0, source = 0;
  bool flags = false, beamed = false, hollow = false, noStem = false, sharedStem = false;
  int voice = 1, staff = 1;   // 2: the lower voice, the lower staff of a grand staff
  bool grand = false;         // the measure is written on a grand staff
  bool grace = false;         // a grace note (no time; left out of Render)
};

// Returns false when an engine call failed.
bool NotateMeasure(const MeasureSetup& setup, const std::vector<PlayedNote>& notes,
                   std::vector<NotatedItem>* out);

// "4 8. 16~ r2": one token per piece in time order; a chord is written once with its lowest
// note. Values 1 2 4 8 16 32 64, dots ".", "t" triplet, "d" duplet (rendered only), "r" rest,
// "~" tied to the next.
std::string Render(const std::vector<NotatedItem>& items);
// The same for the items of one voice on one staff.
std::string Render(const std::vector<NotatedItem>& items, int voice, int staff);

// Deadpan notes from the same text form: tied tokens make one note; all at the given pitch.
// Returns false for a malformed text. Lengths are in measure ticks of the denominator.
bool Parse(const std::string& text, int denominator, int pitch, std::vector<PlayedNote>* notes);

}  // namespace nvtest
