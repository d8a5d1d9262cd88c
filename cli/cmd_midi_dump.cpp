// norvane-cli midi-dump FILE.mid: every event of a Standard MIDI File as a line of text
// (format in files/midi_dump.h). Exit 0 when the file was read to its end, 1 otherwise.
#include <cstdio>
#include <vector>

#include "files/midi_dump.h"
#include "files/midi_file_io.h"

int CmdMidiDump(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: norvane-cli midi-dump FILE.mid\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!nv::ReadWholeFile(argv[1], &bytes)) {
    std::fprintf(stderr, "midi-dump: cannot open %s\n", argv[1]);
    return 1;
  }
  nv::MidiDump dump = nv::ReadMidiDump(bytes.data(), bytes.size());
  std::string text = nv::FormatMidiDump(dump);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return dump.result == nv::kMidiOk ? 0 : 1;
}
