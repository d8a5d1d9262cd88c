// LoadSong on any bytes; a loaded song then goes through the song check, the repair, a
// transcription of every measure and a save, which must all stay inside the blocks the file
// brought.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/platform.h"
#include "files/song_file.h"
#include "hobrin/hobrin.h"
#include "prenta/prenta.h"
#include "score/transcription.h"
#include "song/integrity.h"
#include "song/song_header.h"

namespace {
std::string TempPath(const char* what) {
  return "/tmp/fuzz_song_file_" + std::to_string(getpid()) + what;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = TempPath(".sng"), out = TempPath("_out.sng");
  std::FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  {
    nv::ScopedFakePlatform platform;
    // The last byte decides whether the repair question is answered OK or Cancel.
    platform.messages.defaultAnswer = size && (data[size - 1] & 1) ? nv::kAnswerCancel : nv::kAnswerOk;
    if (nv::LoadSong(in.c_str()) == 0) {
      nv::CheckDataIntegrity();
      nv::RepairSong();
      nv::CheckDataIntegrity();
      TC_InitHeap();
      TC_InitRulerResolution(4, 1);
      TC_InitTuningVariables(15, 24, 65, 0, 0);
      nv::RenotateSong();
      nv::SaveSong(out.c_str());
    }
    nv::ResetSongGlobals();
  }
  return 0;
}
