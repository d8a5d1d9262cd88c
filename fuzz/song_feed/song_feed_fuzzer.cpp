// A song file of any bytes through what `norvane-cli check`, `resave --repair` and `feed` do:
// the load with the repair question answered OK, the song check, a save, and the playback
// feed asked in every building mode from the song's start and from a tick the input chooses,
// request after request until the song ends. Every walk must stay bounded (-timeout=1) and
// inside the blocks the file brought.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/platform.h"
#include "files/song_file.h"
#include "sequencer/data_request.h"
#include "sequencer/feed_buffer.h"
#include "song/integrity.h"
#include "song/song_header.h"

namespace {

std::string TempPath(const char* what) {
  // Memory-backed, so that a slow disk does not pass for a slow walk.
  return "/dev/shm/fuzz_song_feed_" + std::to_string(getpid()) + what;
}

// Requests from `from` in `mode` until a negative result, as the engine asks while it plays.
// A reply that names no later time ends the run (the command line tool reports it the same way).
void FeedFrom(int32_t from, uint16_t mode, uint16_t size) {
  int32_t time = from;
  for (int requests = 0; requests < 4096; ++requests) {
    uint16_t asked = size, bytes = 0;
    SqHandle buffer = 0;
    const int32_t start = time;
    int32_t result = nv::DM_MidiDataRequest(&asked, &time, &bytes, &buffer, mode);
    if (mode == kDataPrefetch)
      result = nv::DM_MidiDataRequest(&asked, &time, &bytes, &buffer, kDataCollect);
    nv::OwnedFeedReply reply(buffer, bytes, true);
    nv::FeedReader reader = reply.Reader(start);
    nv::FeedRecord r;
    while (reader.Next(&r)) {
    }
    if (result < 0 || result <= start) return;
    time = result;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = TempPath(".sng"), out = TempPath("_out.sng");
  if (size < 4) return 0;
  std::FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) return 0;
  // The first four bytes choose the feed's start tick and buffer size; the rest is the file.
  std::fwrite(data + 4, 1, size - 4, f);
  std::fclose(f);
  const int32_t from = static_cast<int32_t>(data[0] | data[1] << 8) * 4;
  const uint16_t bufferSize = static_cast<uint16_t>(200 + (data[2] | data[3] << 8) % 60000);
  {
    nv::ScopedFakePlatform platform;
    platform.messages.defaultAnswer = nv::kAnswerOk;  // repair, and save despite a fault
    if (nv::LoadSong(in.c_str()) == 0) {
      nv::CheckDataIntegrity();
      nv::SaveSong(out.c_str());
      nv::ResetFeed();
      for (uint16_t mode : {kDataElevenMeasures, kDataOneMeasure, kDataAsManyAsFit,
                            kDataPrefetch}) {
        FeedFrom(0, mode, bufferSize);
        FeedFrom(from, mode, bufferSize);
      }
      nv::ResetFeed();
    }
    nv::ResetSongGlobals();
  }
  return 0;
}
