// humanise-melodies: writes random notated melodies, plays them "by a person" (onset jitter
// of 15 ms at 120 quarters a minute, each note sounding 50-100% of its written length, a slow
// tempo drift of +-0.05 quarter), notates the performance through prenta and hobrin and counts
// how many notes come back with their exact written onset and their exact written length (tie
// chains merged). Run at the default tuning and at the presets of each tuning value.
//
//   humanise-melodies [--pieces N] [--seed S] [--ruler R]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "track_notation.h"

using namespace nvbench;

namespace {

constexpr int kDivision = 480;

struct Melody {
  std::vector<BarInfo> bars;
  std::vector<PlayedNote> notes;  // written onsets and lengths, file ticks
};

// One beat of a simple metre, in sixteenths (negative = rest).
const std::vector<std::vector<int>> kSimpleBeats = {
    {4}, {4}, {4}, {2, 2}, {2, 2}, {3, 1}, {1, 1, 2}, {2, 1, 1}, {1, 1, 1, 1}, {-4}, {2, -2},
};
// One beat of a compound metre (dotted quarter), in sixteenths.
const std::vector<std::vector<int>> kCompoundBeats = {
    {6}, {6}, {4, 2}, {4, 2}, {2, 2, 2}, {3, 1, 2}, {2, 4}, {-4, -2}, {4, -2}, {1, 1, 2, 2},
};

Melody Compose(std::mt19937& rng, int num, int den, int bars) {
  Melody m;
  int barTicks = num * kDivision * 4 / den;
  bool compound = num % 3 == 0 && num >= 6;
  int beatSixteenths = compound ? 6 : 16 / den;
  int beats = compound ? num / 3 : num;
  int pitch = 67;
  std::uniform_int_distribution<int> step(-2, 2);
  const auto& pool = compound ? kCompoundBeats : kSimpleBeats;
  std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
  std::uniform_real_distribution<double> u(0, 1);
  int64_t t = 0;
  for (int b = 0; b < bars; ++b) {
    BarInfo bar;
    bar.t = t, bar.d = barTicks, bar.num = num, bar.den = den;
    m.bars.push_back(bar);
    for (int k = 0; k < beats; ++k) {
      // Now and then a long note over two beats (a half, or a dotted half in compound time).
      if (k + 1 < beats && u(rng) < 0.15) {
        int len = 2 * beatSixteenths * 120;
        pitch = std::clamp(pitch + step(rng), 55, 84);
        m.notes.push_back(PlayedNote{t, t + len, pitch});
        t += len;
        ++k;
        continue;
      }
      // Pool values are sixteenths of a quarter beat (or of a dotted-quarter beat); a half
      // beat (2/2) doubles them.
      int scale = compound ? 1 : beatSixteenths / 4;
      for (int s : pool[pick(rng)]) {
        int len = std::abs(s) * 120 * scale;
        if (s > 0) {
          pitch = std::clamp(pitch + step(rng), 55, 84);
          m.notes.push_back(PlayedNote{t, t + len, pitch});
        }
        t += len;
      }
    }
    t = bar.t + barTicks;
  }
  return m;
}

std::vector<PlayedNote> Perform(const Melody& m, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  std::normal_distribution<double> jitter(0, 15.0);
  double phase = u(rng) * 2 * M_PI;
  double ticksPerMs = kDivision / 500.0;  // 120 quarters a minute
  std::vector<PlayedNote> out;
  for (const PlayedNote& n : m.notes) {
    double q = n.start / double(kDivision);
    double drift = 0.05 * std::sin(2 * M_PI * q / 16 + phase) * kDivision;
    double j = std::clamp(jitter(rng), -45.0, 45.0) * ticksPerMs;
    double len = (n.end - n.start) * (0.5 + 0.5 * u(rng));
    len = std::max(len, 30 * ticksPerMs);
    int64_t start = std::max<int64_t>(0, std::llround(n.start + drift + j));
    out.push_back(PlayedNote{start, start + std::llround(len), n.pitch});
  }
  return out;
}

struct Tally {
  long notes = 0, onset = 0, length = 0;
};

Tally Score(const Melody& m, const std::vector<NotatedItem>& items) {
  Tally t;
  std::multimap<std::pair<int64_t, int>, int64_t> ours;
  for (const ChainNote& c : TieChains(items)) ours.emplace(std::make_pair(c.t, c.pitch), c.d);
  for (const PlayedNote& n : m.notes) {
    ++t.notes;
    auto range = ours.equal_range({n.start, n.pitch});
    if (range.first == range.second) continue;
    ++t.onset;
    auto best = range.first;
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == n.end - n.start) best = it;
    if (best->second == n.end - n.start) ++t.length;
    ours.erase(best);
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  int pieces = 48;
  unsigned seed = 1;
  int ruler = 16;
  for (int i = 1; i < argc; ++i) {
    auto next = [&](void) -> const char* { return i + 1 < argc ? argv[++i] : "0"; };
    if (!std::strcmp(argv[i], "--pieces")) pieces = std::atoi(next());
    else if (!std::strcmp(argv[i], "--seed")) seed = static_cast<unsigned>(std::atoi(next()));
    else if (!std::strcmp(argv[i], "--ruler")) ruler = std::atoi(next());
    else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  const int metres[][2] = {{4, 4}, {3, 4}, {2, 4}, {6, 8}, {2, 2}, {12, 8}};
  std::vector<Melody> melodies;
  std::vector<std::vector<PlayedNote>> played, dead;
  std::mt19937 rng(seed);
  for (int p = 0; p < pieces; ++p) {
    const int* ts = metres[p % 6];
    melodies.push_back(Compose(rng, ts[0], ts[1], 16));
    played.push_back(Perform(melodies.back(), rng));
  }
  struct Setting {
    const char* name;
    Tuning tuning;
  };
  Tuning def;
  def.ruler = ruler;
  std::vector<Setting> settings = {{"default (16/25/65)", def}};
  for (int np : {0, 100}) {
    Tuning t = def;
    t.notePosition = np;
    settings.push_back({np ? "Beat Tendency (100)" : "Snap to Ruler (0)", t});
  }
  for (int rr : {0, 100}) {
    Tuning t = def;
    t.restRemoval = rr;
    settings.push_back({rr ? "Remove Many (100)" : "Keep All (0)", t});
  }
  for (int nd : {33, 100}) {
    Tuning t = def;
    t.noteDuration = nd;
    settings.push_back({nd == 33 ? "Lengthen (33)" : "Shorten (100)", t});
  }
  std::printf("%d melodies of 16 bars (4/4 3/4 2/4 6/8 2/2 12/8), ruler %d, seed %u\n", pieces,
              ruler, seed);
  std::printf("%-22s %7s %8s %8s %8s\n", "tuning", "notes", "onset", "length", "exact");
  for (const Setting& s : settings) {
    Tally total, exact;
    for (int p = 0; p < pieces; ++p) {
      std::vector<NotatedItem> items;
      NotateTrack(melodies[p].bars, played[p], kDivision, s.tuning, &items);
      Tally t = Score(melodies[p], items);
      total.notes += t.notes, total.onset += t.onset, total.length += t.length;
      NotateTrack(melodies[p].bars, melodies[p].notes, kDivision, s.tuning, &items);
      Tally e = Score(melodies[p], items);
      exact.notes += e.notes, exact.length += e.length;
    }
    std::printf("%-22s %7ld %8.4f %8.4f %8.4f\n", s.name, total.notes,
                double(total.onset) / total.notes, double(total.length) / total.notes,
                double(exact.length) / exact.notes);
  }
  return 0;
}
