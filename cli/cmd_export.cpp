// norvane-cli export IN.sng OUT.mid: loads a song file and writes it as a Standard MIDI File
// (format 1, 384 ticks per quarter note). An existing OUT.mid is replaced only when the new
// file is complete.
#include <cstdio>

#include "files/midi_export.h"
#include "files/song_file.h"
#include "song_messages.h"

int CmdExport(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: norvane-cli export IN.sng OUT.mid\n");
    return 2;
  }
  nvcli::ScopedCliMessages messages(false);
  int r = nv::LoadSong(argv[1]);
  if (r != 0) {
    std::fprintf(stderr, "norvane-cli export: %s: %s\n", argv[1], nvcli::ResultText(r).c_str());
    return 1;
  }
  if (nv::ExportMidiFile(argv[2]) != 0) {
    std::fprintf(stderr, "norvane-cli export: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
