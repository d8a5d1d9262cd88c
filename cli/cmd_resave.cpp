// norvane-cli resave IN.sng OUT.sng [--repair]: load and save again. --repair answers OK to
// the question whether to repair a file that could not be read whole; exit status 1 when the
// repair cannot make the song whole (nothing is written then).
#include <cstdio>
#include <cstring>

#include "files/song_file.h"
#include "song_messages.h"

int CmdResave(int argc, char** argv) {
  const char* paths[2] = {};
  int n = 0;
  bool repair = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repair") == 0) {
      repair = true;
    } else if (n < 2) {
      paths[n++] = argv[i];
    } else {
      n = 3;
    }
  }
  if (n != 2) {
    std::fprintf(stderr, "usage: norvane-cli resave IN.sng OUT.sng [--repair]\n");
    return 2;
  }
  nvcli::ScopedCliMessages messages(repair);
  int r = nv::LoadSong(paths[0]);
  if (r != 0) {
    std::printf("%s\n", nvcli::ResultText(r).c_str());
    return 1;
  }
  r = nv::SaveSong(paths[1]);
  if (r != 0) {
    std::fprintf(stderr, "norvane-cli resave: cannot write %s\n", paths[1]);
    return 1;
  }
  return 0;
}
