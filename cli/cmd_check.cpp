// norvane-cli check FILE.sng: exit status 0 when the song loads and is sound; otherwise the
// fault's text on stdout and status 1.
#include <cstdio>
#include <string>

#include "files/song_file.h"
#include "song/integrity.h"
#include "song_messages.h"

int CmdCheck(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: norvane-cli check FILE.sng\n");
    return 2;
  }
  nvcli::ScopedCliMessages messages(false);
  int r = nv::LoadSong(argv[1]);
  if (r != 0) {
    std::printf("%s\n", nvcli::ResultText(r).c_str());
    return 1;
  }
  std::string fault = nv::CheckDataIntegrity();
  if (!fault.empty()) {
    std::printf("%s\n", fault.c_str());
    return 1;
  }
  return 0;
}
