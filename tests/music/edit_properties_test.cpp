// The operations of `norvane-cli edit` on imported MIDI files, checked against the export of
// the same file unedited: generated files (tests/midi/smf_generator.h) and songs of the
// corpus. Each property compares every exported event:
//   transpose +3        every note three semitones higher (those past 127 kept), nothing else
//   quantize 16, 100 %  every note-on on the sixteenth grid, the same notes, nothing else
//   delete-track 1      the other tracks' chunks unchanged
//   insert-measures 2 1 everything from bar 2 on one bar (of bar 1's length) later
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/platform.h"
#include "files/midi_dump.h"
#include "files/midi_export.h"
#include "files/midi_import.h"
#include "midi/smf_generator.h"
#include "music/music_operation.h"
#include "score/transcription.h"
#include "song/event_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

using Events = std::vector<MidiDumpEvent>;

// Renders one event as decimal tick, decimal track, then the status and each data byte as two hex
// digits, so whole exports compare as strings; e.g. tick 384, track 1, status 0x90, data {60, 80}
// gives "384 1 90 3C 50".
std::string Line(const MidiDumpEvent& e) {
  char head[48];
  std::snprintf(head, sizeof head, "%u %d %02X", e.tick, e.track, e.status);
  std::string s = head;
  for (uint8_t b : e.data) {
    char h[4];
    std::snprintf(h, sizeof h, " %02X", b);
    s += h;
  }
  return s;
}

// Sorting makes the comparison a multiset comparison: events may come out in any order within the
// export and still match. The sort is by string, not by numeric tick.
std::vector<std::string> Lines(const Events& events) {
  std::vector<std::string> out;
  for (const MidiDumpEvent& e : events) out.push_back(Line(e));
  std::sort(out.begin(), out.end());
  return out;
}

// Both inputs must already be sorted, as std::set_difference requires. The message lists at most
// 12 expected lines that are missing ("- ") and 12 unexpected lines that are present ("+ ").
std::string Difference(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  std::vector<std::string> a, b;
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(a));
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(b));
  std::string out;
  for (size_t i = 0; i < a.size() && i < 12; ++i) out += "- " + a[i] + "\n";
  for (size_t i = 0; i < b.size() && i < 12; ++i) out += "+ " + b[i] + "\n";
  return out;
}

// A 0x9n event with velocity 0 is treated as a note-off, as MIDI allows, so it is not counted as a
// note-on here.
bool IsNoteOn(const MidiDumpEvent& e) {
  return (e.status & 0xF0) == 0x90 && e.data.size() == 2 && e.data[1] > 0;
}
// Counts both 0x8n and 0x9n events, including velocity-0 note-ons, so every start and every end of
// a note qualifies.
bool IsNoteEvent(const MidiDumpEvent& e) {
  return (e.status & 0xF0) == 0x80 || (e.status & 0xF0) == 0x90;
}

// Each test starts from reset song globals and installed transcription hooks. Exported closes the
// song after every export, so each operation on a file begins from a fresh import of the same
// bytes.
class EditProperties : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSongGlobals();
    InstallTranscriptionHooks();
  }
  void TearDown() override {
    CloseSong();
    BLK_ResetShared();
  }

  // Imports the file, runs op (when given) and returns the exported events.
  bool Exported(const std::vector<uint8_t>& file, const MusicOperation* op, Events* out,
                int* firstBarTicks = nullptr, bool* firstVoiceExported = nullptr) {
    // An import refusal returns false. CheckFile treats that on its base export as a file it does
    // not read and skips it; later calls assert on it.
    if (ImportMidiBytes(file.data(), file.size()) != kMidiOk) return false;
    // The first bar's length is taken from its ruler mark right after import, before any operation
    // runs. Insert-measures later uses it both as the start tick of bar 2 and as the shift.
    if (firstBarTicks) {
      const RulermarkHeader* r = RulermarkByBar(0, nullptr);
      *firstBarTicks = static_cast<int>(BarTicks384(r->numerator, RulermarkDenominator(r)));
    }
    // The flag is false only when every measure the callback saw held nothing but rests and the
    // voice has no name. Delete-track uses it to decide whether the first voice had an export
    // track of its own.
    if (firstVoiceExported) {
      const VoiceBlock* v = VoiceByIndex(0, nullptr);
      bool empty = true;
      uint16_t id = 0;
      // The first call fetches the voice and the second fetches its id for ForEachMeasure. The
      // callback returns false once a measure holds more than rests.
      VoiceByIndex(0, &id);
      ForEachMeasure(id, [&](uint16_t m) {
        empty = empty && MeasureHasOnlyRests(m);
        return empty;
      });
      *firstVoiceExported = !(empty && v->nameText == 0);
    }
    // The operation runs over a default range. Any nonzero refusal makes the call false, which
    // ASSERT_TRUE in CheckFile turns into a fatal failure.
    if (op && RunMusicOperation(*op, MusicRange{}) != 0) return false;
    std::vector<uint8_t> bytes;
    if (BuildMidiFile(&bytes) != 0) return false;
    out->clear();
    MidiDump d = ReadMidiDump(bytes.data(), bytes.size());
    *out = d.events;
    // Closing the song here is what lets the next call import into an empty song.
    CloseSong();
    return true;
  }

  // The unedited export is the reference. Each block re-imports the file, applies one operation,
  // and compares the result with the reference transformed the way that operation should change
  // it.
  void CheckFile(const std::vector<uint8_t>& file, const std::string& what) {
    SCOPED_TRACE(what);
    Events base;
    int barTicks = 0;
    bool firstExported = false;
    if (!Exported(file, nullptr, &base, &barTicks, &firstExported)) return;  // not a song we read
    {                                                                        // transpose +3
      MusicOperation op;
      op.kind = MusicOpKind::kTranspose;
      op.a = 3;
      Events got;
      ASSERT_TRUE(Exported(file, &op, &got));
      Events want = base;
      // Note-ons and note-offs both move, so they still pair. A key that would pass 127 keeps its
      // pitch: 124 becomes 127, while 125 stays 125.
      for (MidiDumpEvent& e : want)
        if (IsNoteEvent(e) && e.data[0] + 3 <= 127) e.data[0] = static_cast<uint8_t>(e.data[0] + 3);
      EXPECT_TRUE(Lines(want) == Lines(got)) << "transpose +3\n"
                                             << Difference(Lines(want), Lines(got));
    }
    {  // quantize 16 at 100 %
      MusicOperation op;
      op.kind = MusicOpKind::kQuantize;
      op.quantize.resolution = 16;
      Events got;
      ASSERT_TRUE(Exported(file, &op, &got));
      // Quantize moves note-ons and note-offs, so note-ons are compared without their tick (tick
      // and track zeroed, track written in front). Note-offs are left out. Every other event must
      // keep its tick.
      std::vector<std::string> onsWant, onsGot, restWant, restGot;
      for (const MidiDumpEvent& e : base) {
        if (IsNoteOn(e))
          onsWant.push_back(std::to_string(e.track) + " " + Line({0, 0, e.status, e.data}));
        else if (!IsNoteEvent(e))
          restWant.push_back(Line(e));
      }
      for (const MidiDumpEvent& e : got) {
        if (IsNoteOn(e)) {
          // A note-on must fall on a multiple of 96 export ticks, which this check takes as the
          // sixteenth grid.
          EXPECT_EQ(e.tick % 96, 0u) << "note-on off the grid: " << Line(e);
          onsGot.push_back(std::to_string(e.track) + " " + Line({0, 0, e.status, e.data}));
        } else if (!IsNoteEvent(e)) {
          restGot.push_back(Line(e));
        }
      }
      std::sort(onsWant.begin(), onsWant.end());
      std::sort(onsGot.begin(), onsGot.end());
      std::sort(restWant.begin(), restWant.end());
      std::sort(restGot.begin(), restGot.end());
      EXPECT_TRUE(onsWant == onsGot) << "quantize: the notes\n" << Difference(onsWant, onsGot);
      // With note-offs excluded above, this count still shows that no note lost or gained an end.
      auto noteEvents = [](const Events& events) {
        return std::count_if(events.begin(), events.end(), IsNoteEvent);
      };
      EXPECT_EQ(noteEvents(got), noteEvents(base))
          << "quantize: every note still starts and ends once";
      EXPECT_TRUE(restWant == restGot) << "quantize: the other events\n"
                                       << Difference(restWant, restGot);
    }
    {  // delete-track 1: the chunks of the other tracks stay as they were
      MusicOperation op;
      op.kind = MusicOpKind::kDeleteTrack;
      // The index is zero-based, so 0 is the "delete-track 1" of the header.
      op.a = 0;
      Events got;
      ASSERT_TRUE(Exported(file, &op, &got));
      std::map<int, std::vector<std::string>> want, have;
      // When the first voice had an export track, every later base track shifts down one after the
      // deletion; e.g. base track 3 is compared with track 2 of the result. Track 0 of both
      // exports is left out.
      int drop = firstExported ? 1 : 0;
      for (const MidiDumpEvent& e : base)
        if (e.track > drop) want[e.track - drop].push_back(Line({e.tick, 0, e.status, e.data}));
      for (const MidiDumpEvent& e : got)
        if (e.track > 0) have[e.track].push_back(Line({e.tick, 0, e.status, e.data}));
      // If no base event lies on a track above 1, the song had a single track. Deleting it empties
      // that track rather than removing it, so there is nothing to compare.
      if (base.empty() ||
          std::none_of(base.begin(), base.end(), [](auto& e) { return e.track > 1; }))
        have.clear(), want.clear();  // the only track is emptied instead
      EXPECT_TRUE(want == have) << "delete-track 1 changed another track";
    }
    {  // insert-measures 2 1
      MusicOperation op;
      op.kind = MusicOpKind::kInsertMeasures;
      // Bar index 1, zero-based, with a count of 1: one measure inserted before bar 2.
      op.a = 1;
      op.b = 1;
      Events got;
      ASSERT_TRUE(Exported(file, &op, &got));
      // For example, if bar 1 is 1536 ticks, a note-on at 1600 is expected at 3136.
      const uint32_t bar2 = static_cast<uint32_t>(barTicks);
      // A note-off at bar 2's start ends a note of bar 1 and stays; other events from bar 2 on
      // move.
      Events want = base;
      // Each (track, channel << 8 | key) holds a queue of note-ons' "moved" flags in tick order.
      // Each note-off pairs with the earliest open note-on of the same channel and key; e.g.
      // channel 2, key 60 gives 256 + 60 = 316.
      std::map<std::pair<int, int>, std::vector<bool>> open;  // (track, status&15 | key) -> moved?
      for (MidiDumpEvent& e : want) {
        bool noteOff = (e.status & 0xF0) == 0x80 ||
                       ((e.status & 0xF0) == 0x90 && e.data.size() == 2 && e.data[1] == 0);
        std::pair<int, int> key{e.track, (e.status & 15) << 8 | (e.data.empty() ? 0 : e.data[0])};
        // By default, everything at or after the start of bar 2 moves.
        bool move = e.tick >= bar2;
        if (IsNoteOn(e)) {
          open[key].push_back(move);
        } else if (noteOff && !open[key].empty()) {
          bool onMoved = open[key].front();
          open[key].erase(open[key].begin());
          move = onMoved || e.tick > bar2;
        }
        if (move) e.tick += bar2;
      }
      EXPECT_TRUE(Lines(want) == Lines(got)) << "insert-measures 2 1\n"
                                             << Difference(Lines(want), Lines(got));
    }
  }
  ScopedFakePlatform platform;
};

TEST_F(EditProperties, GeneratedFiles) {
  smfgen::Options options;
  options.restrikeAtBarLine =
      false;  // the feed still drops such a note-on (see the import's properties)
  // NV_EDIT_SEEDS=N tries N seeds instead of 60.
  uint32_t seeds =
      std::getenv("NV_EDIT_SEEDS")
          ? static_cast<uint32_t>(std::strtoul(std::getenv("NV_EDIT_SEEDS"), nullptr, 10))
          : 60;
  // Seeds start at 1. The loop stops after the first seed that fails, so the report shows the
  // first bad file.
  for (uint32_t seed = 1; seed <= seeds && !HasFailure(); ++seed) {
    smfgen::GeneratedSmf f = smfgen::Generate(seed, options);
    // When NV_GEN_DUMP is set, each generated file is also written there as gen<seed>.mid.
    if (const char* dir = std::getenv("NV_GEN_DUMP")) {  // the files, to read with midi-dump
      std::ofstream o(std::string(dir) + "/gen" + std::to_string(seed) + ".mid", std::ios::binary);
      o.write(reinterpret_cast<const char*>(f.bytes.data()),
              static_cast<std::streamsize>(f.bytes.size()));
    }
    CheckFile(f.bytes, "seed " + std::to_string(seed) + ": " + f.shape);
  }
}

TEST_F(EditProperties, CorpusSongs) {
  DIR* dir = opendir(NV_CORPUS);
  // NV_CORPUS is a path fixed at build time; without that directory the test is skipped, not
  // failed.
  if (!dir) GTEST_SKIP() << "no corpus at " << NV_CORPUS;
  std::vector<std::string> names;
  while (dirent* d = readdir(dir)) {
    std::string n = d->d_name;
    // Only names longer than ".mid" that end in it exactly are taken; the match is case-sensitive.
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".mid") == 0) names.push_back(n);
  }
  closedir(dir);
  // readdir returns entries in no fixed order; sorting makes the stride pick the same songs on
  // every run.
  std::sort(names.begin(), names.end());
  // Every seventh song, exact and humanised ones alike, keeps the run short; NV_EDIT_STRIDE=1
  // takes them all.
  size_t stride =
      std::getenv("NV_EDIT_STRIDE") ? std::strtoul(std::getenv("NV_EDIT_STRIDE"), nullptr, 10) : 7;
  // A stride of 0, from "0" or an unreadable value, would never advance the loop.
  if (stride < 1) stride = 1;
  // As with the seeds, the loop stops at the first song that fails.
  for (size_t i = 0; i < names.size() && !HasFailure(); i += stride) {
    std::ifstream in(std::string(NV_CORPUS) + "/" + names[i], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    CheckFile(bytes, names[i]);
  }
}

}  // namespace
}  // namespace nv
