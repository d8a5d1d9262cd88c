// The dense song of the score and editing benchmarks: 32 tracks x 200 bars of 4/4, each bar
// eight sixteenths, two eighths and two chords of three, transcribed once by the song pass.
#pragma once

#include <cstdint>

#include "base/platform.h"
#include "score/transcription.h"
#include "score/transcription_settings.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace nvbench {

constexpr int kDenseTracks = 32, kDenseBars = 200;

inline void DenseNote(uint16_t measure, int pitch, int start, int length) {
  uint8_t rec[30] = {};
  nv::MakeNote(reinterpret_cast<nv::NoteEvent*>(rec), pitch, 0, static_cast<uint16_t>(start),
               static_cast<uint16_t>(length), 80, 64);
  nv::InsertEvent(measure, static_cast<uint16_t>(start), rec, true, nv::kLayerOrdinary);
}

// Made once per benchmark program (hold it in a function's static). With tieBookkeeping the
// notation's tie hooks watch the song as they do in the program while it is edited.
struct DenseSong {
  nv::ScopedFakePlatform platform;
  explicit DenseSong(bool tieBookkeeping) {
    using namespace nv;
    ResetSongGlobals();
    if (tieBookkeeping) InstallTranscriptionHooks();
    NewSong(kDenseBars);
    uint16_t ruler = BLK_As<VoiceBlock>(HeaderA().voice)->rulerHeader;
    for (int t = 1; t < kDenseTracks; ++t) AddVoice(ruler);
    HeaderA().rulerResolution = 16;
    HeaderA().tuningDuration = 65;
    for (int t = 0; t < kDenseTracks; ++t) {
      for (int b = 0; b < kDenseBars; ++b) {
        uint16_t id = 0;
        MeasureByVoiceBar(t, b, &id);
        for (int i = 0; i < 8; ++i) DenseNote(id, 60 + (i * 5 + t + b) % 24, i * 24, 22);
        for (int i = 0; i < 2; ++i) DenseNote(id, 62 + (t + b + i) % 12, 192 + i * 48, 44);
        for (int i = 0; i < 2; ++i)
          for (int p : {55, 59, 62}) DenseNote(id, p + (t + i) % 5, 288 + i * 48, 46);
      }
    }
    ResetTranscription();
    ApplyTranscriptionSettings();
    RenotateSong();
  }
};

}  // namespace nvbench
