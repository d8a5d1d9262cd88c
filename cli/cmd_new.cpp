// norvane-cli new OUT.sng [--measures N]: a new song of one track saved as a song file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/song_file.h"
#include "song/song_structure.h"
#include "song_messages.h"

// Takes one output path and an optional --measures value, in any order; measures default to 1.
int CmdNew(int argc, char** argv) {
  const char* out = nullptr;
  long measures = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--measures") == 0 && i + 1 < argc) {
      char* end = nullptr;
      measures = std::strtol(argv[++i], &end, 10);
      // The range 0..32767 keeps the later static_cast<int> exact.
      if (*end || measures < 0 || measures > 32767) {
        std::fprintf(stderr, "norvane-cli new: bad measure count '%s'\n", argv[i]);
        return 2;
      }
    } else if (!out) {
      out = argv[i];
    } else {
      // A second path clears out, so the usage check below fires instead of saving.
      out = nullptr;
      break;
    }
  }
  if (!out) {
    std::fprintf(stderr, "usage: norvane-cli new OUT.sng [--measures N]\n");
    return 2;
  }
  nvcli::ScopedCliMessages messages(false);
  // Any nonzero result from NewSong is reported as out of memory.
  if (nv::NewSong(static_cast<int>(measures)) != 0) {
    std::fprintf(stderr, "norvane-cli new: out of memory\n");
    return 1;
  }
  int r = nv::SaveSong(out);
  if (r != 0) {
    std::fprintf(stderr, "norvane-cli new: cannot write %s\n", out);
    return 1;
  }
  return 0;
}
