// A small song built in code for the music operation tests: tracks on one ruler, notes
// placed with the song store's insertion (so that long notes tie on as in the program).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/platform.h"
#include "music/song_edit.h"
#include "score/transcription.h"
#include "song/integrity.h"
#include "song/song_structure.h"

namespace nv::musictest {

// SetUp and TearDown bracket every test with reset globals and a closed song. Tests that build
// several songs in a loop call CloseSong themselves between them.
class MusicSong : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSongGlobals();
    InstallTranscriptionHooks();
  }
  void TearDown() override {
    CloseSong();
    BLK_ResetShared();
  }
  // A 4/4 song of `bars` bars and `tracks` tracks named "T1", "T2" ...
  void Make(int bars, int tracks = 1) {
    // The new song brings one voice; the loop adds the other tracks - 1 voices on the song's
    // ruler. An ASSERT here returns from Make only, not from the test.
    ASSERT_EQ(NewSong(bars), 0);
    for (int t = 1; t < tracks; ++t) ASSERT_NE(AddVoice(RulerOfSong()), 0);
    for (int t = 0; t < tracks; ++t) {
      char name[16];
      std::snprintf(name, sizeof name, "T%d", t + 1);
      Name(t, name);
    }
  }
  void Name(int track, const std::string& name) {
    // The block is one byte longer than the name so the terminator is copied too; its id becomes
    // the voice's nameText.
    uint16_t block = BLK_Alloc(static_cast<int32_t>(name.size() + 1));
    std::memcpy(BLK_Ptr(block), name.c_str(), name.size() + 1);
    VoiceByIndex(track, nullptr)->nameText = block;
  }
  std::string NameOf(int track) {
    auto* v = VoiceByIndex(track, nullptr);
    // A missing voice or a zero nameText reads as an empty name.
    return v && v->nameText ? reinterpret_cast<const char*>(BLK_Ptr(v->nameText)) : "";
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (int t = 0; t < VoiceCount(); ++t) out.push_back(NameOf(t));
    return out;
  }
  uint16_t Measure(int track, int bar) {
    uint16_t id = 0;
    // The id stays 0 if the lookup finds nothing.
    MeasureByVoiceBar(track, bar, &id);
    return id;
  }
  // channel 1..16
  void Note(int track, int bar, int start, int duration, int pitch, int channel = 1,
            int velocity = 80) {
    NoteEvent n;
    // The channel is given 1..16 and stored zero-based. Start and duration are cut to 16 bits. The
    // note is inserted through the store at its own time, so a duration past the bar line is split
    // into tied pieces.
    MakeNote(&n, pitch, channel - 1, static_cast<uint16_t>(start), static_cast<uint16_t>(duration),
             velocity, 64);
    ASSERT_NE(InsertEvent(Measure(track, bar), n.h.time, reinterpret_cast<uint8_t*>(&n), false,
                          kLayerOrdinary),
              kInsertFailed);
  }
  struct Seen {
    int bar, start, duration, pitch, channel, velocity;
    bool tiedIn, tiesOut;
  };
  // Walks the track's measures in order and each measure's events. A tied note appears once per
  // measure it spans, with its bar index and tie flags, so tests can count and check the pieces.
  std::vector<Seen> Notes(int track) {
    std::vector<Seen> out;
    uint16_t voiceId = 0;
    VoiceByIndex(track, &voiceId);
    std::vector<uint16_t> list = MeasureIdList(voiceId);
    for (size_t b = 0; b < list.size(); ++b)
      for (uint16_t off : EventOffsets(list[b])) {
        if (!IsNote(EventAt(list[b], off))) continue;
        const NoteEvent* n = NoteAt(list[b], off);
        out.push_back({static_cast<int>(b), n->h.time, n->duration, n->pitch, n->channel,
                       n->velocity, NoteHasAttr(n, kAttrTiedIn), NoteHasAttr(n, kAttrTiesOut)});
      }
    return out;
  }
  std::vector<int> Starts(int track) {
    std::vector<int> out;
    for (const Seen& s : Notes(track)) out.push_back(s.start);
    return out;
  }
  ScopedFakePlatform platform;
};

}  // namespace nv::musictest
