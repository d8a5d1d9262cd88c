/*
 * Loads a piece's reference notation from JSON and one track's played notes from a standard MIDI
 * file, then scores a transcription against that reference. LoadTruth fills a CorpusPiece with
 * bars, the end of the pickup padding and, per track, the sounding notes, visible heads and rests.
 * Compare matches our NotatedItems against one TruthTrack and returns counts in a Score.
 * Score::Add sums those counts over tracks, and NoteF1 and RestF1 turn them into ratios. Mismatch
 * lines are produced only when a vector is passed.
 */
#include "corpus.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "mini_json.h"
#include "smf_notes.h"

namespace nvbench {
namespace {

// Maps a written value name to its index, halving each step: "whole" is 0, "eighth" is 3, "64th"
// is 6. Any other name gives -1.
int ValueCode(const std::string& type) {
  static const char* names[] = {"whole", "half", "quarter", "eighth", "16th", "32nd", "64th"};
  for (int i = 0; i < 7; ++i)
    if (type == names[i]) return i;
  return -1;
}

// Harmonic mean of precision and recall, written as 2*matched/(truth+ours): matched 6, truth 10,
// ours 8 gives 12/18, about 0.667. When both sides are empty it counts as a perfect 1.0.
double F1(long matched, long truth, long ours) {
  if (truth + ours == 0) return 1.0;
  return 2.0 * matched / static_cast<double>(truth + ours);
}

}  // namespace

// Returns false if the file cannot be opened or parsed, if the division is not positive, or if no
// bars were read; the piece may already be partly overwritten by then.
bool LoadTruth(const std::string& path, CorpusPiece* piece) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  Json j;
  if (!ParseJson(ss.str(), &j)) return false;
  piece->division = j["division"].Int();
  if (piece->division <= 0) return false;
  piece->bars.clear();
  for (size_t i = 0; i < j["bars"].size(); ++i) {
    const Json& b = j["bars"][i];
    BarInfo bar;
    bar.t = static_cast<int64_t>(b["t"].num);
    bar.d = static_cast<int64_t>(b["d"].num);
    bar.num = b["ts"][0].Int();
    bar.den = b["ts"][1].Int();
    bar.keyFifths = b["key"]["fifths"].Int();
    bar.minor = b["key"]["mode"].str == "minor";
    // The padding end comes from the first bar only: its start plus its pad_d length.
    if (i == 0) piece->padEnd = bar.t + static_cast<int64_t>(b["pad_d"].num);
    piece->bars.push_back(bar);
  }
  piece->tracks.clear();
  for (size_t k = 0; k < j["tracks"].size(); ++k) {
    const Json& tj = j["tracks"][k];
    TruthTrack tr;
    tr.midiTrack = tj["track"].Int();
    tr.part = tj["part"].Int();
    for (size_t i = 0; i < tj["sounding"].size(); ++i) {
      const Json& s = tj["sounding"][i];
      tr.sounding.push_back(ChainNote{static_cast<int64_t>(s["t"].num),
                                      static_cast<int64_t>(s["d"].num), s["p"].Int()});
    }
    for (size_t bi = 0; bi < tj["bars"].size(); ++bi) {
      const Json& voices = tj["bars"][bi]["voices"];
      for (size_t v = 0; v < voices.size(); ++v) {
        const Json& items = voices[v]["items"];
        for (size_t ii = 0; ii < items.size(); ++ii) {
          const Json& it = items[ii];
          // Hidden items are neither heads nor rests for scoring.
          if (it["hidden"].b) continue;
          int64_t t = static_cast<int64_t>(it["t"].num), d = static_cast<int64_t>(it["d"].num);
          if (it["rest"].b) {
            tr.rests.push_back(TruthRest{t, d});
            continue;
          }
          // Each pitch of a chord becomes its own head, sharing the item's onset, length, value,
          // dots and tuplet.
          for (size_t ni = 0; ni < it["notes"].size(); ++ni) {
            TruthHead h;
            h.t = t, h.d = d;
            h.pitch = it["notes"][ni]["p"].Int();
            // A null type is stored as -1, the same code ValueCode gives an unknown name.
            h.value = it["type"].IsNull() ? -1 : ValueCode(it["type"].str);
            h.dots = it["dots"].Int();
            const std::string& tup = it["tuplet"].str;
            h.triplet = tup == "3:2";
            h.duplet = tup == "2:3";
            // Any tuplet other than 3:2 and 2:3 is only flagged, and Compare never counts such a
            // head as exact.
            h.otherTuplet = !it["tuplet"].IsNull() && !h.triplet && !h.duplet;
            tr.heads.push_back(h);
          }
        }
      }
    }
    piece->tracks.push_back(std::move(tr));
  }
  return !piece->bars.empty();
}

std::vector<PlayedNote> NotesOfTrack(const std::string& midiPath, int track, bool* ok) {
  std::vector<PlayedNote> out;
  std::vector<uint8_t> bytes;
  SmfFile smf;
  *ok = ReadFileBytes(midiPath, &bytes) && ReadSmf(bytes, &smf) && track >= 0 &&
        track < static_cast<int>(smf.tracks.size());
  // ok is false, and the result empty, when the file cannot be read or parsed or the track index
  // is outside the file's tracks.
  if (!*ok) return out;
  for (const SmfNote& n : smf.tracks[track]) out.push_back(PlayedNote{n.start, n.end, n.key});
  return out;
}

void Score::Add(const Score& o) {
  truthNotes += o.truthNotes, ourNotes += o.ourNotes, matchedNotes += o.matchedNotes;
  exactLength += o.exactLength, truthHeads += o.truthHeads, exactValue += o.exactValue;
  truthRests += o.truthRests, ourRests += o.ourRests, matchedRests += o.matchedRests;
  truthTriplets += o.truthTriplets, foundTriplets += o.foundTriplets;
  ourTriplets += o.ourTriplets, rightTriplets += o.rightTriplets;
}

double Score::NoteF1() const { return F1(matchedNotes, truthNotes, ourNotes); }
double Score::RestF1() const { return F1(matchedRests, truthRests, ourRests); }

// The line buffer is 200 bytes, so snprintf cuts off any longer mismatch line.
Score Compare(const TruthTrack& truth, const std::vector<NotatedItem>& ours, int64_t padEnd,
              std::vector<std::string>* mismatches) {
  Score s;
  char line[200];
  // Notes: (onset, pitch) as multisets; lengths of the matched ones.
  std::vector<ChainNote> chains = TieChains(ours);
  // Our notes are whole tie chains, keyed by (onset, pitch) with their length, so a note tied
  // across a barline counts once.
  std::multimap<std::pair<int64_t, int>, int64_t> ourChains;
  for (const ChainNote& c : chains) ourChains.emplace(std::make_pair(c.t, c.pitch), c.d);
  s.truthNotes = static_cast<long>(truth.sounding.size());
  s.ourNotes = static_cast<long>(chains.size());
  for (const ChainNote& n : truth.sounding) {
    auto range = ourChains.equal_range({n.t, n.pitch});
    if (range.first == range.second) {
      if (mismatches) {
        // The nearest of our notes of that pitch, to tell a misplaced onset from a lost note.
        long long near = 0, nearLen = 0;
        for (const ChainNote& c : chains)
          if (c.pitch == n.pitch && (near == 0 || std::llabs(c.t - n.t) < std::llabs(near)))
            near = c.t - n.t, nearLen = c.d;
        std::snprintf(line, sizeof line, "note missing t=%lld p=%d d=%lld nearest %+lld d=%lld",
                      static_cast<long long>(n.t), n.pitch, static_cast<long long>(n.d), near,
                      nearLen);
        mismatches->push_back(line);
      }
      continue;
    }
    // Among our chains at the same onset and pitch, one of equal length is preferred; otherwise
    // the first is taken and counted as a length mismatch.
    auto best = range.first;
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == n.d) best = it;
    ++s.matchedNotes;
    if (best->second == n.d) {
      ++s.exactLength;
    } else if (mismatches) {
      std::snprintf(line, sizeof line, "length t=%lld p=%d truth %lld ours %lld",
                    static_cast<long long>(n.t), n.pitch, static_cast<long long>(n.d),
                    static_cast<long long>(best->second));
      mismatches->push_back(line);
    }
    // Erasing the chain used keeps matching one to one, so two identical truth notes need two of
    // ours.
    ourChains.erase(best);
  }
  // Written values of the heads.
  std::multimap<std::pair<int64_t, int>, const NotatedItem*> heads;
  for (const NotatedItem& it : ours)
    if (!it.rest && !it.hidden) heads.emplace(std::make_pair(it.t, it.pitch), &it);
  s.truthHeads = static_cast<long>(truth.heads.size());
  std::map<std::pair<int64_t, int>, bool> truthTripletAt;
  for (const TruthHead& h : truth.heads) {
    if (h.triplet) {
      ++s.truthTriplets;
      truthTripletAt[{h.t, h.pitch}] = true;
    }
    // Heads are not erased here, so one of our heads can serve several truth heads at the same
    // onset and pitch; find returns one of the entries with that key.
    auto it = heads.find({h.t, h.pitch});
    if (it == heads.end()) continue;
    const NotatedItem& o = *it->second;
    if (h.triplet && o.triplet) ++s.foundTriplets;
    // A found triplet is counted above whether or not the value matches; an exact value also needs
    // equal dots and tuplet flags.
    if (o.value == h.value && o.dots == h.dots && o.triplet == h.triplet &&
        o.duplet == h.duplet && !h.otherTuplet) {
      ++s.exactValue;
    } else if (mismatches) {
      std::snprintf(line, sizeof line, "value t=%lld p=%d truth %d.%d%s ours %d.%d%s d=%lld",
                    static_cast<long long>(h.t), h.pitch, h.value, h.dots,
                    h.triplet ? "t" : h.duplet ? "d" : h.otherTuplet ? "x" : "", o.value, o.dots,
                    o.triplet ? "t" : o.duplet ? "d" : "", static_cast<long long>(h.d));
      mismatches->push_back(line);
    }
  }
  // Our triplet heads count as right when a truth triplet head has the same onset and pitch,
  // whatever their values.
  for (const NotatedItem& it : ours) {
    if (it.rest || it.hidden || !it.triplet) continue;
    ++s.ourTriplets;
    if (truthTripletAt.count({it.t, it.pitch})) {
      ++s.rightTriplets;
    } else if (mismatches) {
      std::snprintf(line, sizeof line, "triplet extra t=%lld p=%d d=%lld",
                    static_cast<long long>(it.t), it.pitch, static_cast<long long>(it.d));
      mismatches->push_back(line);
    }
  }
  // Rests: (onset, length) as multisets; rests in the silence before a pickup do not count.
  std::multimap<std::pair<int64_t, int64_t>, int> ourRests;
  for (const NotatedItem& it : ours) {
    // Rests that end at or before the padding end lie wholly in the pickup silence and are
    // skipped.
    if (!it.rest || it.t + it.d <= padEnd) continue;
    int64_t t = it.t, d = it.d;
    // A rest that straddles the padding end is clipped: with padEnd 480, a rest at t=240 of d=480
    // becomes t=480, d=240.
    if (t < padEnd) d -= padEnd - t, t = padEnd;  // the part of a rest after the padding
    ourRests.emplace(std::make_pair(t, d), 0);
    ++s.ourRests;
  }
  s.truthRests = static_cast<long>(truth.rests.size());
  // Rests match on exact onset and length, and each of ours is erased once used.
  for (const TruthRest& r : truth.rests) {
    auto it = ourRests.find({r.t, r.d});
    if (it != ourRests.end()) {
      ++s.matchedRests;
      ourRests.erase(it);
    } else if (mismatches) {
      std::snprintf(line, sizeof line, "rest missing t=%lld d=%lld", static_cast<long long>(r.t),
                    static_cast<long long>(r.d));
      mismatches->push_back(line);
    }
  }
  // Whatever rests are left unmatched are reported as extras; they are already counted in
  // ourRests.
  if (mismatches)
    for (auto& [k, v] : ourRests) {
      std::snprintf(line, sizeof line, "rest extra t=%lld d=%lld",
                    static_cast<long long>(k.first), static_cast<long long>(k.second));
      mismatches->push_back(line);
    }
  return s;
}

}  // namespace nvbench
