// measure-transcription: notates every corpus piece, exact and humanised, through prenta and
// hobrin at one fixed tuning and scores the result against the true notation.
//
//   measure-transcription [--corpus DIR] [--ruler N] [--note-position P] [--rest-removal P]
//                         [--note-duration P] [--piece NAME] [--half odd|even] [--show N]
//
// --half takes every other piece of the index as the shared scorer does (odd: the 2nd, 4th,
// ... songs), to tune on one half and check on the other.
//
// Figures per group (voice parts, piano parts) and file kind (exact, humanised):
//   note F1      pitch and notated onset of every sounding note (tie chains merged)
//   tied length  share of true notes whose tie chain has exactly the true length
//   value        share of true note heads written with the same value, dots and tuplet
//   rest F1      onset and length of every printed rest
//   triplets     recall / precision of note heads under a 3:2 bracket
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "corpus.h"

using namespace nvbench;

namespace {

void PrintRow(const char* label, const Score& s) {
  std::printf("%-18s %6ld  %6.4f  %6.4f  %6.4f  %6.4f  %6.4f / %6.4f\n", label, s.truthNotes,
              s.NoteF1(), s.truthNotes ? double(s.exactLength) / s.truthNotes : 1.0,
              s.truthHeads ? double(s.exactValue) / s.truthHeads : 1.0, s.RestF1(),
              s.truthTriplets ? double(s.foundTriplets) / s.truthTriplets : 1.0,
              s.ourTriplets ? double(s.rightTriplets) / s.ourTriplets : 1.0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpus = NV_CORPUS;
  std::string only, half;
  int show = 0;
  long long dumpFrom = -1, dumpTo = -1;
  Tuning tuning;
  for (int i = 1; i < argc; ++i) {
    auto next = [&](void) -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    if (!std::strcmp(argv[i], "--corpus")) corpus = next();
    else if (!std::strcmp(argv[i], "--ruler")) tuning.ruler = std::atoi(next());
    else if (!std::strcmp(argv[i], "--note-position")) tuning.notePosition = std::atoi(next());
    else if (!std::strcmp(argv[i], "--rest-removal")) tuning.restRemoval = std::atoi(next());
    else if (!std::strcmp(argv[i], "--note-duration")) tuning.noteDuration = std::atoi(next());
    else if (!std::strcmp(argv[i], "--piece")) only = next();
    else if (!std::strcmp(argv[i], "--half")) half = next();
    else if (!std::strcmp(argv[i], "--show")) show = std::atoi(next());
    else if (!std::strcmp(argv[i], "--dump")) {
      dumpFrom = std::atoll(next());
      dumpTo = std::atoll(next());
    }
    else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  std::ifstream index(corpus + "/index.tsv");
  if (!index) {
    std::fprintf(stderr, "cannot read %s/index.tsv\n", corpus.c_str());
    return 1;
  }
  std::string line;
  std::getline(index, line);
  Score voice[2], piano[2];
  int pieces = 0, failed = 0, row = 0;
  while (std::getline(index, line)) {
    std::string name = line.substr(0, line.find('\t'));
    if (name.empty() || (!only.empty() && name != only)) continue;
    ++row;
    if ((half == "odd" && row % 2 == 1) || (half == "even" && row % 2 == 0)) continue;
    CorpusPiece piece;
    if (!LoadTruth(corpus + "/" + name + ".truth.json", &piece)) {
      std::fprintf(stderr, "%s: cannot read the truth\n", name.c_str());
      ++failed;
      continue;
    }
    ++pieces;
    for (int kind = 0; kind < 2; ++kind) {
      std::string midi = corpus + "/" + name + (kind == 0 ? ".dead.mid" : ".human.mid");
      for (const TruthTrack& tr : piece.tracks) {
        bool ok;
        std::vector<PlayedNote> notes = NotesOfTrack(midi, tr.midiTrack, &ok);
        if (!ok) {
          std::fprintf(stderr, "%s: cannot read %s\n", name.c_str(), midi.c_str());
          ++failed;
          continue;
        }
        std::vector<BarInfo> bars = piece.bars;
        if (tr.part != 0)
          for (BarInfo& b : bars) b.clef = 1;
        std::vector<NotatedItem> items;
        if (!NotateTrack(bars, notes, piece.division, tuning, &items)) {
          std::fprintf(stderr, "%s: an engine call failed\n", name.c_str());
          ++failed;
        }
        for (const NotatedItem& it : items) {
          if (tr.part != 0 || it.t < dumpFrom || it.t >= dumpTo) continue;
          std::printf("%s %s bar %d t=%lld d=%lld %s p=%d v=%d.%d%s%s%s%s\n", name.c_str(),
                      kind ? "human" : "exact", it.bar, static_cast<long long>(it.t),
                      static_cast<long long>(it.d), it.rest ? "rest" : "note", it.pitch, it.value,
                      it.dots, it.triplet ? " trip" : "", it.tieFrom ? " tieFrom" : "",
                      it.tieTo ? " tieTo" : "", it.hidden ? " hidden" : "");
        }
        if (dumpFrom >= 0) {
          for (const PlayedNote& n : notes)
            if (tr.part == 0 && n.start >= dumpFrom && n.start < dumpTo)
              std::printf("  played %lld-%lld p=%d\n", static_cast<long long>(n.start),
                          static_cast<long long>(n.end), n.pitch);
        }
        std::vector<std::string> mismatches;
        Score s = Compare(tr, items, piece.padEnd, show ? &mismatches : nullptr);
        (tr.part == 0 ? voice : piano)[kind].Add(s);
        if (show && tr.part == 0) {
          for (int k = 0; k < static_cast<int>(mismatches.size()) && k < show; ++k)
            std::printf("%s %s %s\n", name.c_str(), kind ? "human" : "exact",
                        mismatches[k].c_str());
        }
      }
    }
  }
  std::printf("pieces %d (ruler %d, note position %d%%, rest removal %d%%, note duration %d%%)\n",
              pieces, tuning.ruler, tuning.notePosition, tuning.restRemoval, tuning.noteDuration);
  std::printf("%-18s %6s  %6s  %6s  %6s  %6s  %s\n", "", "notes", "noteF1", "tied", "value",
              "restF1", "triplets R / P");
  PrintRow("voice exact", voice[0]);
  PrintRow("voice humanised", voice[1]);
  PrintRow("piano exact", piano[0]);
  PrintRow("piano humanised", piano[1]);
  return failed ? 1 : 0;
}
