// norvane-cli score FILE OUT.svg [--track N] [--measures A-B] [--page] [--ruler N]
//                  [--note-position P] [--rest-removal P] [--note-duration P]
// Opens a song file (.sng) or imports a MIDI file (.mid, .rmi), transcribes the whole song as
// `notation` does (same options, same results) and writes the score as an SVG picture: score
// view (one row of bars) or, with --page, page view (systems filled to a page width). Every
// drawn element carries a class naming what it is (staff, barline, clef, key, time, notehead,
// ledger, stem, flag, beam, dot, accidental, rest, tie, tuplet, lyric, text): one notehead
// element per visible note head, one rest element per rest. The file is written beside OUT
// and renamed over it only when complete.
#include <cstdio>
#include <cstring>
#include <string>

#include "score/score_layout.h"
#include "score/score_svg.h"
#include "score/transcription.h"
#include "song/song_structure.h"
#include "notated_song.h"
#include "song_messages.h"

namespace {

bool WriteWhole(const std::string& path, const std::string& text) {
  std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

}  // namespace

// The page width of --page in horizontal units: a printed page's line of music.
constexpr int kPageWidthUnits = 90;

int CmdScore(int argc, char** argv) {
  const char* file = nullptr;
  const char* out = nullptr;
  nvcli::NotationOptions opts;
  bool bad = false, page = false;
  for (int i = 1; i < argc && !bad; ++i) {
    const char* a = argv[i];
    if (nvcli::ParseNotationOption(argc, argv, &i, &opts, &bad)) continue;
    if (!std::strcmp(a, "--page")) {
      page = true;
    } else if (!file) {
      file = a;
    } else if (!out) {
      out = a;
    } else {
      bad = true;
    }
  }
  if (bad || !file || !out) {
    std::fprintf(stderr,
                 "usage: norvane-cli score FILE OUT.svg [--track N] [--measures A-B] [--page] "
                 "[--ruler N] [--note-position P] [--rest-removal P] [--note-duration P] [--voices 1|2] "
                 "[--grand-staff on|off]\n");
    return 2;
  }
  nvcli::ScopedCliMessages messages(false);
  if (int r = nvcli::OpenNotatedSong("score", file, opts)) return r;
  const long track = opts.track, first = opts.first, last = opts.last;
  if (track >= nv::VoiceCount()) {
    std::fprintf(stderr, "norvane-cli score: the song has no track %ld\n", track);
    return 1;
  }
  nv::ScoreLayoutOptions o;
  o.units = nv::ScreenUnits(20, 20);
  o.firstTrack = track >= 0 ? static_cast<int>(track) : 0;
  o.lastTrack = track >= 0 ? static_cast<int>(track) : -1;
  o.firstBar = static_cast<uint32_t>(first - 1);
  o.lastBar = last >= (1L << 30) ? 0xFFFFFFFFu : static_cast<uint32_t>(last - 1);
  o.pageView = page;
  o.width = page ? kPageWidthUnits * o.units.h : 0;
  o.left = 2 * o.units.h;
  o.top = o.units.v;
  nv::DisplayList list;
  if (nv::BuildScore(o, &list) != 0) {
    std::fprintf(stderr, "norvane-cli score: the song could not be walked\n");
    return 1;
  }
  if (page && list.width < o.left + o.width + o.units.h) list.width = o.left + o.width + 2 * o.units.h;
  if (!WriteWhole(out, nv::ScoreSvg(list, o.units))) {
    std::fprintf(stderr, "norvane-cli score: cannot write %s\n", out);
    return 1;
  }
  return 0;
}
