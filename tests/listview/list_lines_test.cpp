// The MIDI List View's lines: the text of every event kind, the filter, the time columns
// counted from 1, spelled and numbered pitch names, tied notes listed once with the length of
// the whole tie, the tempo list; and over generated MIDI files, every note of the file listed
// once at its measure:beat:tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/platform.h"
#include "files/midi_import.h"
#include "listview/event_insert.h"
#include "listview/list_lines.h"
#include "midi/midi_test_util.h"
#include "midi/smf_generator.h"
#include "score/notation_fields.h"
#include "score/transcription.h"
#include "shell/dialog_fields.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace nv {
namespace {

using miditest::Smf;
using miditest::Track;

class ListLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSongGlobals();
    InstallTranscriptionHooks();
    ASSERT_EQ(NewSong(4), 0);
  }
  void TearDown() override {
    CloseSong();
    BLK_ResetShared();
    SetEventHooks({});
  }
  uint16_t M(int bar) { return miditest::Measure(0, bar); }
  std::vector<std::string> Lines(const ListOptions& o = {}) {
    std::vector<std::string> out;
    for (const ListLine& l : CollectTrackLines(o, 0)) out.push_back(l.text);
    return out;
  }
  void AddNote(int bar, int time, int pitch, int duration, int channel = 0) {
    NoteEvent n;
    MakeNote(&n, pitch, channel, static_cast<uint16_t>(time), static_cast<uint16_t>(duration), 90, 64);
    ASSERT_EQ(InsertEvent(M(bar), static_cast<uint16_t>(time), reinterpret_cast<uint8_t*>(&n),
                          false, kLayerOrdinary), kInsertOk);
  }
  ScopedFakePlatform platform;
};

TEST_F(ListLinesTest, EveryEventKindHasItsLine) {
  // One event of each listed kind, each in a measure of its own (measure 1 keeps the note).
  AddNote(0, 96 + 5, 60, 100, 2);
  ASSERT_EQ(MakeController(M(1), 0, 0, 7, 100), 0);
  ASSERT_EQ(MakeProgramChange(M(1), 96, 9, 0), 0);
  ASSERT_EQ(MakeChannelAftertouch(M(1), 192, 15, 33), 0);
  ASSERT_EQ(MakeKeyAftertouch(M(1), 288, 0, 61, 12), 0);
  ASSERT_EQ(MakePitchBend(M(2), 0, 0, 8192), 0);
  ASSERT_EQ(MakePitchBend(M(2), 1, 0, 16383), 0);
  const uint8_t sysex[] = {0x41, 0x10, 0xF7};
  ASSERT_EQ(MakeSysex(M(2), 2, sysex, 3), 0);
  ASSERT_EQ(MakeWave(M(3), 0, "C:\\WAVES\\A.WAV"), 0);
  ASSERT_EQ(MakeWave(M(3), 1, "C:\\A VERY LONG DIRECTORY NAME\\SUB\\TAKE.WAV"), 0);
  ASSERT_EQ(MakePhraseMark(M(3), 2, 1, 4, HeaderB().voice), 0);
  const std::vector<std::string> want = {
      "Note\t [ 3]\t   1\t: 2\t: 6\t   0\t: 1\t: 4\tC4     \t  90\t  64",
      "Controller\t [ 1]\t   2\t: 1\t: 1\t   7\t\t 100",
      "ProgChng\t [10]\t   2\t: 2\t: 1\t\t   0",
      "ChanAftTch\t [16]\t   2\t: 3\t: 1\t\t  33",
      "KeyAfTch\t [ 1]\t   2\t: 4\t: 1\t\t  12\t\tC#4     ",
      "PitchBend\t [ 1]\t   3\t: 1\t: 1\t\t8192    ",
      "PitchBend\t [ 1]\t   3\t: 1\t: 2\t\t16383    ",
      "SysExclsv\t---\t   3\t: 1\t: 3\t\t  4 Bytes \t\t",
      "Wave File\t---\t   4\t: 1\t: 1\t\tC:\\WAVES\\A.WAV\t\t",
      "Wave File\t---\t   4\t: 1\t: 2\t\tTAKE.WAV\t\t",
      "EndPhrs\t [ 4]\t   4\t: 1\t: 3\t\t1",
  };
  EXPECT_EQ(Lines(), want);

  // 1-based program numbers; with every kind switched off only waves and phrase marks stay.
  ListOptions o;
  o.first |= kListProgramsFromOne;
  EXPECT_EQ(Lines(o)[2], "ProgChng\t [10]\t   2\t: 2\t: 1\t\t   1");
  o.first = 0;
  o.second = 0;
  EXPECT_EQ(Lines(o), std::vector<std::string>(want.end() - 3, want.end()));
}

TEST_F(ListLinesTest, DamagedMeasuresListWithoutReadingPastThem) {
  // Every kind of event in two measures, then bytes of the measures (records, count, bytes
  // used) overwritten at random: the list reads nothing outside the blocks (the sanitizers
  // watch) and never loops.
  AddNote(0, 300, 60, 200);
  ASSERT_EQ(MakeController(M(0), 10, 0, 7, 100), 0);
  const uint8_t sysex[] = {0x41, 0x10, 0xF7};
  ASSERT_EQ(MakeSysex(M(1), 2, sysex, 3), 0);
  ASSERT_EQ(MakeWave(M(1), 0, "C:\\WAVES\\A.WAV"), 0);
  ASSERT_EQ(MakePitchBend(M(1), 1, 0, 100), 0);
  ASSERT_EQ(MakePhraseMark(M(1), 2, 0, 4, HeaderB().voice), 0);
  uint32_t rng = 12345;
  auto next = [&] { return rng = rng * 1103515245u + 12345u, rng >> 8; };
  for (int round = 0; round < 400; ++round) {
    const uint16_t id = M(round % 2);
    const int size = BLK_Size(id);
    std::vector<uint8_t> saved(BLK_Ptr(id), BLK_Ptr(id) + size);
    for (int k = 0; k < 1 + static_cast<int>(next() % 4); ++k) {
      const int at = round % 5 == 0 ? 10 + static_cast<int>(next() % 2) * 20 + static_cast<int>(next() % 2)
                                    : 32 + static_cast<int>(next() % static_cast<uint32_t>(size - 32));
      BLK_Ptr(id)[at] = static_cast<uint8_t>(next());
    }
    ListOptions all;
    all.first |= kListProgramsFromOne;
    for (const ListLine& l : CollectTrackLines(all, 0)) EXPECT_FALSE(l.text.empty());
    std::memcpy(BLK_Ptr(id), saved.data(), saved.size());
  }
}

TEST_F(ListLinesTest, PitchIsSpelledWhenNotationIsCurrent) {
  AddNote(2, 0, 60, 96);
  const uint16_t id = M(2);
  auto* m = BLK_As<MeasureHeader>(id);
  auto* n = reinterpret_cast<NoteEvent*>(BLK_Ptr(id) + kFirstEventOffset);
  ASSERT_EQ(n->h.type, kEvNote);
  struct Case {
    int clef, step, octave;  // where notation put the head
    bool stale;
    const char* want;
  } cases[] = {
      {0, 0, 4, false, "C4    "},    // middle C on its own line
      {0, 6, 3, false, "B#3    "},   // spelled as B sharp: the octave below
      {1, 1, 4, false, "Dbb4    "},  // in the bass clef
      {0, 6, 3, true, "C4     "},    // the measure needs notation: from the MIDI number
      {0, 2, 4, false, "C4     "},   // E for a C: not a spelling of it, so the number
  };
  for (const Case& c : cases) {
    static const int kTop[] = {38, 26};  // F5, A3 as diatonic numbers
    const int vertical = (c.octave * 7 + c.step - kTop[c.clef]) * 5;
    std::memcpy(reinterpret_cast<uint8_t*>(n) + kFldVertical, &vertical, 2);
    m->clef = static_cast<uint8_t>(c.clef);
    m->flags = c.stale ? (m->flags | kMeasRetranscribe2) : (m->flags & ~kMeasRetranscribe2);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string("Note\t [ 1]\t   3\t: 1\t: 1\t   0\t: 1\t: 0\t") + c.want +
                            "\t  90\t  64")
        << c.want;
  }
}

TEST_F(ListLinesTest, TiedNoteIsListedOnceWithTheWholeLength) {
  // Inserted over two bar lines: the bookkeeping ties it into the next two measures.
  AddNote(0, 288, 64, 96 + 384 + 200);
  AddNote(2, 0, 64, 48, 1);  // the same key on another channel is a note of its own
  ASSERT_EQ(miditest::Notes(M(1)).size(), 1u);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Note\t [ 1]\t   1\t: 4\t: 1\t   1\t: 3\t: 8\tE4     \t  90\t  64",
                         "Note\t [ 2]\t   3\t: 1\t: 1\t   0\t: 0\t:48\tE4     \t  90\t  64"}));

  // As the MIDI import leaves a held note: first piece to the bar line plus one, pieces of a
  // whole bar plus one, the last piece with what is left; and a key struck again at the bar
  // line while it is held is a note of its own.
  CloseSong();
  ResetSongGlobals();
  Track t;
  t.At(0, {0x90, 50, 80}).At(384 * 4, {0x90, 50, 70}).At(384 * 4 + 96, {0x80, 50, 0});
  t.At(384 * 9 + 384, {0x80, 50, 0});
  const auto file = Smf(0, 384, {t});
  MidiImportOptions o;
  o.transcribe = false;
  ASSERT_EQ(ImportMidiBytes(file.data(), file.size(), o), kMidiOk);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  // The first note-off ends the note held longest.
  EXPECT_EQ(lines[0], "Note\t [ 1]\t   1\t: 1\t: 1\t   1\t: 0\t:24\tD3     \t  80\t   0");
  EXPECT_EQ(lines[1], "Note\t [ 1]\t   2\t: 1\t: 1\t   1\t: 2\t: 0\tD3     \t  70\t   0");
}

TEST_F(ListLinesTest, TempoListShowsEveryChangeScaled) {
  ASSERT_EQ(InsertTempoChange(1, 192, 300), 0);   // 30 bpm at beat 3 of bar 2
  ASSERT_EQ(InsertTempoChange(2, 0, 4800), 0);    // 480 bpm from bar 3 on
  uint16_t id = 0;
  EXPECT_EQ(RulermarkByBar(3, &id)->tempo, 4800);  // bar 4 starts at the tempo before it
  std::vector<std::string> got;
  for (const TempoLine& l : CollectTempoLines(50)) got.push_back(l.text);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "Tempo Change\t\t   1\t: 1\t: 1\t\t 120      \t\t  60",
                     "Tempo Change\t\t   2\t: 3\t: 1\t\t  30      \t\t  20",
                     "Tempo Change\t\t   3\t: 1\t: 1\t\t 480      \t\t 240"}));
}

// Notes of a generated file, (measure, beat, tick, channel, pitch) counted from 1, from the
// note-ons the file carries at the song's resolution and the metres it sets.
using NoteAt = std::tuple<int, int, int, int, int>;
std::multiset<NoteAt> FileNotes(const std::vector<std::string>& expected) {
  std::map<long, std::pair<int, int>> metres;  // export tick -> numerator, denominator
  std::vector<std::pair<long, std::vector<int>>> ons;
  for (const std::string& line : expected) {
    std::istringstream s(line);
    std::string what;
    long tick;
    s >> what >> tick;
    if (what == "metre") {
      int num, den;
      char slash;
      s >> num >> slash >> den;
      metres[tick] = {num, den};
    } else if (what == "ch") {
      std::string status;
      int key, vel;
      s >> status >> key >> vel;
      const int st = std::stoi(status, nullptr, 16);
      if ((st & 0xF0) == 0x90) ons.push_back({tick, {st & 15, key}});
    }
  }
  std::multiset<NoteAt> out;
  for (const auto& [tick, note] : ons) {
    // Walk the bars up to the tick (384 per quarter: a bar of n/d is n x 1536 / d).
    long barStart = 0;
    int bar = 0, num = 4, den = 4;
    for (;;) {
      auto at = metres.find(barStart);
      if (at != metres.end()) num = at->second.first, den = at->second.second;
      const long len = static_cast<long>(num) * 1536 / den;
      if (tick < barStart + len) break;
      barStart += len;
      ++bar;
    }
    const long inBar = (tick - barStart) * den / 16;  // 96 per beat of the denominator
    out.insert({bar + 1, static_cast<int>(inBar / 96) + 1, static_cast<int>(inBar % 96) + 1,
                note[0] + 1, note[1]});
  }
  return out;
}

std::multiset<NoteAt> ListedNotes() {
  std::multiset<NoteAt> out;
  ListOptions o;
  o.first = kListNotes;
  o.second = 0;
  for (int t = 0; t < VoiceCount(); ++t) {
    for (const ListLine& l : CollectTrackLines(o, t)) {
      if (l.type != kEvNote) continue;
      std::vector<std::string> cols;
      std::string col;
      std::istringstream s(l.text);
      while (std::getline(s, col, '\t')) cols.push_back(col);
      EXPECT_EQ(cols.size(), 11u) << l.text;
      if (cols.size() != 11) continue;
      auto number = [](const std::string& c) {
        return std::stoi(c.substr(c.find_first_not_of(" :")));
      };
      std::string pitch = cols[8].substr(0, cols[8].find(' '));
      out.insert({number(cols[2]), number(cols[3]), number(cols[4]),
                  number(cols[1].substr(cols[1].find('[') + 1)), ParsePitchName(pitch.c_str())});
    }
  }
  return out;
}

TEST_F(ListLinesTest, GeneratedFilesListEachNoteOnceAtItsPlace) {
  CloseSong();
  for (uint32_t seed = 1; seed <= 80; ++seed) {
    smfgen::GeneratedSmf f = smfgen::Generate(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + f.shape);
    ResetSongGlobals();
    MidiImportOptions o;
    o.transcribe = seed % 2 == 0;  // spelled names and notation's own pieces, or neither
    ASSERT_EQ(ImportMidiBytes(f.bytes.data(), f.bytes.size(), o), kMidiOk);
    const std::multiset<NoteAt> want = FileNotes(f.expected), got = ListedNotes();
    std::vector<NoteAt> missing, extra;
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty() && extra.empty())
        << "missing " << ::testing::PrintToString(missing) << "\nextra "
        << ::testing::PrintToString(extra);
    CloseSong();
    BLK_ResetShared();
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace nv
