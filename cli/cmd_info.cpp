// norvane-cli info FILE.sng: version, tracks, bars, blocks and the integrity verdict.
#include <cstdio>
#include <string>

#include "files/song_file.h"
#include "song/block_store.h"
#include "song/integrity.h"
#include "song/song_header.h"
#include "song_messages.h"

// Takes exactly one argument. Exit 2 on wrong usage, 1 when loading fails (with the result text on
// stdout), else 0.
int CmdInfo(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: norvane-cli info FILE.sng\n");
    return 2;
  }
  nvcli::ScopedCliMessages messages(false);
  int r = nv::LoadSong(argv[1]);
  if (r != 0) {
    std::printf("%s\n", nvcli::ResultText(r).c_str());
    return 1;
  }
  // An empty string from the check means no fault, printed as "sound". Any other text is printed
  // as the verdict itself.
  std::string fault = nv::CheckDataIntegrity();
  std::printf("version   %u\n", static_cast<unsigned>(nv::LastLoadedVersion()));
  std::printf("voices    %d\n", nv::Voices().voiceCount);
  std::printf("bars      %u\n", static_cast<unsigned>(nv::Voices().barCount));
  std::printf("blocks    %u\n", static_cast<unsigned>(nv::BLK_Stats().liveBlocks));
  std::printf("integrity %s\n", fault.empty() ? "sound" : fault.c_str());
  return 0;
}
