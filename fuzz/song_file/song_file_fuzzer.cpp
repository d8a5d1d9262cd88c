// LoadSong on any bytes; a loaded song then goes through the song check, the repair, a
// transcription of every measure and a save, which must all stay inside the blocks the file
// brought. A song the check passes must stay sound: after the transcription the check still
// passes, and the saved file loads again into a song the check passes. Closing a song must be
// safe whatever it holds: each is closed once just as it loaded and once at the end. Any
// fault aborts the run with its text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/platform.h"
#include "files/song_file.h"
#include "hobrin/hobrin.h"
#include "prenta/prenta.h"
#include "score/transcription.h"
#include "song/integrity.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace {
std::string TempPath(const char* what) {
  return "/tmp/fuzz_song_file_" + std::to_string(getpid()) + what;
}

void Require(bool ok, const std::string& fault) {
  if (ok) return;
  std::fprintf(stderr, "loaded song unsound: %s\n", fault.c_str());
  std::abort();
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
    // Closing the song just as it loaded must be safe; then it is loaded again for the rest.
    if (nv::LoadSong(in.c_str()) == 0) {
      nv::CloseSong();
      Require(nv::LoadSong(in.c_str()) == 0, "a song that loaded does not load again");
      nv::CheckDataIntegrity();
      nv::RepairSong();
      bool sound = nv::CheckDataIntegrity().empty();
      TC_InitHeap();
      TC_InitRulerResolution(4, 1);
      TC_InitTuningVariables(15, 24, 65, 0, 0);
      nv::RenotateSong();
      if (sound) {
        std::string fault = nv::CheckDataIntegrity();
        Require(fault.empty(), "after transcription: " + fault);
      }
      int saved = nv::SaveSong(out.c_str());
      if (sound) {
        Require(saved == 0, "save failed");
        platform.messages.defaultAnswer = nv::kAnswerNo;  // no question about saving first
        Require(nv::LoadSong(out.c_str()) == 0, "the saved song does not load");
        std::string fault = nv::CheckDataIntegrity();
        Require(fault.empty(), "saved song: " + fault);
      }
      nv::CloseSong();
    }
    nv::ResetSongGlobals();
  }
  return 0;
}
