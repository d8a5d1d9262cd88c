// Drawing any song: LoadSong on any bytes, then (repaired or, by the last byte, as loaded)
// a transcription of every measure, the score view and page view display lists at two sizes
// and their SVG, which must all stay inside the blocks the file brought.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/platform.h"
#include "files/song_file.h"
#include "prenta/prenta.h"
#include "score/score_layout.h"
#include "score/score_svg.h"
#include "score/transcription.h"
#include "song/integrity.h"
#include "song/song_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string in = "/tmp/fuzz_score_layout_" + std::to_string(getpid()) + ".sng";
  std::FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  {
    nv::ScopedFakePlatform platform;
    uint8_t last = size ? data[size - 1] : 0;
    if (nv::LoadSong(in.c_str()) == 0) {
      if (last & 1) nv::RepairSong();
      TC_InitHeap();
      TC_InitRulerResolution(4, 1);
      TC_InitTuningVariables(15, 24, 65, 0, 0);
      nv::RenotateSong();
      nv::ScoreLayoutOptions o;
      o.units = (last & 2) ? nv::PrinterUnits(300, 300) : nv::ScreenUnits(24, 24);
      o.width = (last & 4) ? 1200 : 0;
      o.pageView = (last & 8) != 0;
      o.firstBar = (last >> 4) & 3;
      o.lastBar = (last & 0x40) ? 6 : 0xFFFFFFFFu;
      nv::DisplayList list;
      nv::BuildScore(o, &list);
      nv::ScoreSvg(list, o.units);
    }
    nv::ResetSongGlobals();
  }
  return 0;
}
