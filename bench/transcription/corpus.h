// Reading one corpus piece (truth JSON + MIDI) and scoring a notation against its truth.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "track_notation.h"

namespace nvbench {

struct TruthHead {
  int64_t t = 0, d = 0;
  int pitch = 0;
  int value = -1, dots = 0;  // value code as hobrin writes it, -1 for one it has no code for
  bool triplet = false;      // written under a 3:2 bracket
  bool duplet = false;       // written under a 2:3 bracket
  bool otherTuplet = false;  // any other tuplet
};

struct TruthRest {
  int64_t t = 0, d = 0;
};

struct TruthTrack {
  int midiTrack = 1;
  int part = 0;
  std::vector<ChainNote> sounding;
  std::vector<TruthHead> heads;
  std::vector<TruthRest> rests;
};

struct CorpusPiece {
  std::string name;
  int division = 480;
  int64_t padEnd = 0;  // end of the silence added before a pickup
  std::vector<BarInfo> bars;
  std::vector<TruthTrack> tracks;
};

bool LoadTruth(const std::string& path, CorpusPiece* piece);

// Counters of one comparison; add them up over pieces.
struct Score {
  long truthNotes = 0, ourNotes = 0, matchedNotes = 0, exactLength = 0;
  long truthHeads = 0, exactValue = 0;
  long truthRests = 0, ourRests = 0, matchedRests = 0;
  long truthTriplets = 0, foundTriplets = 0, ourTriplets = 0, rightTriplets = 0;
  void Add(const Score& o);
  double NoteF1() const;
  double RestF1() const;
};

Score Compare(const TruthTrack& truth, const std::vector<NotatedItem>& ours, int64_t padEnd,
              std::vector<std::string>* mismatches);

std::vector<PlayedNote> NotesOfTrack(const std::string& midiPath, int track, bool* ok);

}  // namespace nvbench
