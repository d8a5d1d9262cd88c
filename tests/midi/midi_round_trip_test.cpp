// Round trips between MIDI files and songs:
//   export(import(f)) carries the same timed events as f, for generated files with every
//   event kind the program keeps, metres from 2/4 to 12/8, tempo changes and several tracks;
//   import(export(song)) gives a song whose playback feed equals the original's (generated
//   files and the corpus).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>

#include "base/platform.h"
#include "files/midi_dump.h"
#include "files/midi_export.h"
#include "files/midi_import.h"
#include "midi/midi_test_util.h"
#include "sequencer/data_request.h"
#include "sequencer/feed_buffer.h"
#include "song/song_header.h"

namespace nv {
namespace {

using namespace miditest;

struct Metre {
  int num, log2den;
};
constexpr Metre kMetres[] = {{2, 2}, {3, 2}, {4, 2}, {6, 3}, {9, 3}, {12, 3}, {6, 2}, {5, 2}, {7, 3}, {3, 3}};
constexpr uint32_t kTempos[] = {500000, 600000, 400000, 750000, 480000, 1000000};

// A format 1 file at 96 ticks per quarter: a conductor track with metre, tempo and key
// changes, then `voices` tracks, each on its own channel (the last on channel 10).
Bytes GenerateFile(unsigned seed, int voices, int bars) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<uint32_t> barStart;
  Track conductor;
  uint32_t t = 0;
  int metre = pick(10), key = 0;
  for (int b = 0; b < bars; ++b) {
    barStart.push_back(t);
    if (b == 0 || pick(4) == 0) {
      int m;
      do m = pick(10); while (b > 0 && m == metre);
      metre = m;
      conductor.TimeSig(t, kMetres[metre].num, kMetres[metre].log2den);
    }
    if (b == 0 || pick(3) == 0) conductor.Tempo(t, kTempos[pick(6)]);
    if (b == 0 || pick(5) == 0) {  // a real change of key (a repeated one is not kept)
      int k;
      do k = pick(30); while (b > 0 && k == key);
      key = k;
      conductor.Meta(t, 0x59, {static_cast<uint8_t>(key / 2 - 7), static_cast<uint8_t>(key % 2)});
    }
    uint32_t len = static_cast<uint32_t>(kMetres[metre].num * 96 * 4 / (1 << kMetres[metre].log2den));
    if (pick(4) == 0) conductor.Tempo(t + len / 2, kTempos[pick(6)]);  // inside the bar
    t += len;
  }
  barStart.push_back(t);
  std::vector<Track> tracks = {conductor};
  for (int v = 0; v < voices; ++v) {
    int ch = v == voices - 1 ? 9 : v;
    uint8_t on = static_cast<uint8_t>(0x90 | ch), off = static_cast<uint8_t>(0x80 | ch);
    Track tr;
    tr.Text(0, 0x03, "Voice " + std::to_string(v));
    tr.At(0, {static_cast<uint8_t>(0xB0 | ch), 0, static_cast<uint8_t>(pick(3))});
    tr.At(0, {static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(pick(128))});
    tr.At(0, {static_cast<uint8_t>(0xB0 | ch), 7, static_cast<uint8_t>(60 + pick(60))});
    tr.At(0, {static_cast<uint8_t>(0xB0 | ch), 10, static_cast<uint8_t>(pick(128))});
    // Notes: a melody in steps of an eighth, some held over bar lines, some chords; other
    // events between them. Events are kept in time order with note-offs before note-ons.
    struct Ev {
      uint32_t tick;
      int order;
      Bytes bytes;
    };
    std::vector<Ev> evs;
    uint32_t end = barStart.back();
    int lyric = 0;
    for (uint32_t pos = static_cast<uint32_t>(pick(4)) * 48; pos + 48 < end;) {
      int len = 24 * (1 + pick(12));
      if (pos + len > end) len = static_cast<int>(end - pos);
      int chord = pick(5) == 0 ? 3 : 1;
      int base = 48 + pick(36);
      for (int c = 0; c < chord; ++c) {
        uint8_t key = static_cast<uint8_t>(base + c * 4);
        evs.push_back({pos, 2, {on, key, static_cast<uint8_t>(1 + pick(127))}});
        if (c == 0 && v == 0 && pick(2) == 0) {
          std::string syl = "la" + std::to_string(lyric++);
          Bytes b = {0xFF, 0x05, static_cast<uint8_t>(syl.size())};
          b.insert(b.end(), syl.begin(), syl.end());
          evs.push_back({pos, 3, b});
        }
        if (pick(2)) evs.push_back({pos + len, 0, {off, key, static_cast<uint8_t>(pick(128))}});
        else evs.push_back({pos + len, 0, {on, key, 0}});
      }
      uint32_t mid = pos + static_cast<uint32_t>(len / 2);
      switch (pick(8)) {
        case 0: evs.push_back({mid, 1, {static_cast<uint8_t>(0xB0 | ch), 1, static_cast<uint8_t>(pick(128))}}); break;
        case 1: evs.push_back({mid, 1, {static_cast<uint8_t>(0xE0 | ch), static_cast<uint8_t>(pick(128)), static_cast<uint8_t>(pick(128))}}); break;
        case 2: evs.push_back({mid, 1, {static_cast<uint8_t>(0xD0 | ch), static_cast<uint8_t>(pick(128))}}); break;
        case 3: evs.push_back({mid, 1, {static_cast<uint8_t>(0xA0 | ch), static_cast<uint8_t>(base), static_cast<uint8_t>(pick(128))}}); break;
        case 4: evs.push_back({mid, 1, {static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(pick(128))}}); break;
        case 5: evs.push_back({mid, 1, {0xF0, 0x05, 0x43, 0x10, static_cast<uint8_t>(pick(128)), 0x01, 0xF7}}); break;
        default: break;
      }
      pos += static_cast<uint32_t>(len + pick(3) * 24);
    }
    std::stable_sort(evs.begin(), evs.end(), [](const Ev& a, const Ev& b) {
      return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    for (const Ev& e : evs) tr.Raw(e.tick, e.bytes);
    tracks.push_back(tr);
  }
  return Smf(1, 96, tracks);
}

// The events of a file in a form both sides share: ticks at 384 per quarter; note-on with
// velocity 0 read as a note-off; time signatures without their clock fields; tempos as
// tenths of quarter notes a minute; the program's own records and end of track left out;
// events of one track and tick sorted.
std::vector<std::string> Normalised(const Bytes& f) {
  MidiDump d = ReadMidiDump(f.data(), f.size());
  EXPECT_EQ(d.result, kMidiOk);
  RescaleDump(&d, 384);
  std::vector<std::string> out;
  char buf[32];
  for (MidiDumpEvent e : d.events) {
    if (e.status == 0xFF && e.data[0] == 0x7F) continue;
    if ((e.status & 0xF0) == 0x90 && e.data.size() == 2 && e.data[1] == 0) {
      e.status = static_cast<uint8_t>(0x80 | (e.status & 0x0F));
    }
    if ((e.status & 0xF0) == 0x80) e.data.resize(1);  // off velocities are compared below
    if (e.status == 0xFF && e.data[0] == 0x58) e.data.resize(3);
    std::snprintf(buf, sizeof buf, "%08u %d %02X", e.tick, e.track, e.status);
    std::string s = buf;
    if (e.status == 0xFF && e.data[0] == 0x51) {
      uint32_t us = static_cast<uint32_t>(e.data[1] << 16 | e.data[2] << 8 | e.data[3]);
      s += " tempo " + std::to_string((600000000u + us / 2) / us);
    } else {
      for (uint8_t b : e.data) {
        std::snprintf(buf, sizeof buf, " %02X", b);
        s += buf;
      }
    }
    out.push_back(s);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Off velocities, per track in time order (0x90 with velocity 0 counts as velocity 0).
std::vector<std::string> OffVelocities(const Bytes& f) {
  MidiDump d = ReadMidiDump(f.data(), f.size());
  RescaleDump(&d, 384);
  std::vector<std::string> out;
  for (const MidiDumpEvent& e : d.events) {
    uint8_t kind = e.status & 0xF0;
    if (kind == 0x80 || (kind == 0x90 && e.data[1] == 0))
      out.push_back(std::to_string(e.track) + ":" + std::to_string(e.tick) + ":" +
                    std::to_string(e.data[0]) + ":" + std::to_string(kind == 0x80 ? e.data[1] : 0));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The playback feed of the open song as the engine receives it, copies resolved into their
// bytes and note references left out (block ids differ between songs).
std::vector<std::string> FeedOutput() {
  std::vector<std::string> out;
  int32_t time = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    uint16_t size = 8000, bytes = 0;
    SqHandle buffer = 0;
    int32_t t = time;
    int32_t next = DM_MidiDataRequest(&size, &t, &bytes, &buffer, kDataAsManyAsFit);
    OwnedFeedReply reply(buffer, bytes, true);
    FeedReader reader = reply.Reader(time);
    FeedRecord r;
    while (reader.Next(&r)) {
      std::string s = std::to_string(r.time) + " " + std::to_string(r.track) + " " + std::to_string(r.status);
      uint32_t copy = CopyHandleOf(r);
      if (copy) {
        const uint8_t* p = TransferPtr(copy);
        for (uint32_t i = 0; p && i < TransferSize(copy); ++i) s += " " + std::to_string(p[i]);
      } else {
        for (int i = 0; i < std::min<int>(r.count, 8); ++i) s += " " + std::to_string(r.data[i]);
      }
      out.push_back(s);
    }
    EXPECT_TRUE(reader.ok());
    if (next < 0) {
      EXPECT_EQ(next, kFeedSongEnd);
      break;
    }
    time = next;
  }
  return out;
}

// The lines only one side has, marked "-" (first) and "+" (second).
std::string Difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> onlyA, onlyB;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
  std::string out;
  for (const std::string& s : onlyA) out += "- " + s + "\n";
  for (const std::string& s : onlyB) out += "+ " + s + "\n";
  return out;
}

class MidiRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { ResetSongGlobals(); }
  void TearDown() override {
    CloseSong();
    BLK_ResetShared();
  }
  int Import(const Bytes& f) {
    MidiImportOptions o;
    o.transcribe = false;
    return ImportMidiBytes(f.data(), f.size(), o);
  }
  ScopedFakePlatform platform;
};

TEST_F(MidiRoundTrip, ExportOfImportCarriesTheSameEvents) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    Bytes f = GenerateFile(seed, 1 + static_cast<int>(seed % 4), 12 + static_cast<int>(seed * 3));
    ASSERT_EQ(Import(f), kMidiOk) << seed;
    Bytes g;
    ASSERT_EQ(BuildMidiFile(&g), 0) << seed;
    std::vector<std::string> original = Normalised(f), exported = Normalised(g);
    EXPECT_TRUE(exported == original) << "seed " << seed << "\n" << Difference(original, exported);
    EXPECT_EQ(OffVelocities(g), OffVelocities(f)) << "seed " << seed;
  }
}

TEST_F(MidiRoundTrip, ImportOfExportPlaysTheSame) {
  for (unsigned seed = 20; seed < 26; ++seed) {
    ASSERT_EQ(Import(GenerateFile(seed, 3, 20)), kMidiOk);
    std::vector<std::string> before = FeedOutput();
    ASSERT_FALSE(before.empty());
    Bytes g;
    ASSERT_EQ(BuildMidiFile(&g), 0);
    ASSERT_EQ(Import(g), kMidiOk);
    EXPECT_EQ(FeedOutput(), before) << "seed " << seed;
  }
}

TEST_F(MidiRoundTrip, CorpusSongsPlayTheSameAfterExport) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(NV_CORPUS))
    if (entry.path().extension() == ".mid") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (size_t i = 0; i < files.size(); i += 8) {
    MidiImportOptions o;
    o.transcribe = false;
    ASSERT_EQ(ImportMidiFile(files[i].c_str(), o), kMidiOk) << files[i];
    std::vector<std::string> before = FeedOutput();
    Bytes g;
    ASSERT_EQ(BuildMidiFile(&g), 0) << files[i];
    ASSERT_EQ(Import(g), kMidiOk) << files[i];
    EXPECT_EQ(FeedOutput(), before) << files[i];
  }
}

}  // namespace
}  // namespace nv
