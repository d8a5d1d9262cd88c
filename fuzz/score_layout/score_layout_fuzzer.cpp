// Drawing any song: LoadSong on any bytes; the song is drawn as loaded (whatever notation and
// whatever damage its blocks hold), then repaired and drawn again; in score view or page
// view, at screen or printer units, with its SVG. Everything must stay inside the blocks the
// file brought. (Transcribing loaded songs is the song-file fuzzer's part.)
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/platform.h"
#include "files/song_file.h"
#include "score/score_layout.h"
#include "score/score_svg.h"
#include "song/integrity.h"
#include "song/song_header.h"
#include "song/song_structure.h"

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
      nv::ScoreLayoutOptions o;
      o.units = (last & 2) ? nv::PrinterUnits(300, 300) : nv::ScreenUnits(24, 24);
      o.width = (last & 4) ? 1200 : 0;
      o.pageView = (last & 8) != 0;
      o.firstBar = (last >> 4) & 3;
      o.lastBar = (last & 0x40) ? 6 : 0xFFFFFFFFu;
      nv::DisplayList list;
      nv::BuildScore(o, &list);
      nv::ScoreSvg(list, o.units);
      nv::RepairSong();
      nv::BuildScore(o, &list);
      nv::ScoreSvg(list, o.units);
    }
    nv::ResetSongGlobals();
  }
  return 0;
}
