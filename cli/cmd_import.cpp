// norvane-cli import [--ruler N] [--note-position P] [--rest-removal P] [--note-duration P]
//                    IN.mid OUT.sng
// Imports a Standard MIDI File (or RIFF MIDI file) as the import of the program does, with
// the given Score View ruler resolution (divisions per whole note) and transcription tuning
// (percent, as the Transcription Parameters dialog shows them), and saves the song.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/midi_import.h"
#include "files/song_file.h"
#include "song/song_header.h"
#include "song/song_structure.h"
#include "song_messages.h"

namespace {

bool ParseNumber(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

int CmdImport(int argc, char** argv) {
  const char* in = nullptr;
  const char* out = nullptr;
  long ruler = -1, position = -1, restRemoval = -1, duration = -1;
  bool bad = false;
  for (int i = 1; i < argc && !bad; ++i) {
    const char* a = argv[i];
    bool hasValue = i + 1 < argc;
    if (std::strcmp(a, "--ruler") == 0 && hasValue) {
      bad = !ParseNumber(argv[++i], 1, 255, &ruler);
    } else if (std::strcmp(a, "--note-position") == 0 && hasValue) {
      bad = !ParseNumber(argv[++i], 0, 200, &position);
    } else if (std::strcmp(a, "--rest-removal") == 0 && hasValue) {
      bad = !ParseNumber(argv[++i], 0, 200, &restRemoval);
    } else if (std::strcmp(a, "--note-duration") == 0 && hasValue) {
      bad = !ParseNumber(argv[++i], 25, 100, &duration);
    } else if (!in) {
      in = a;
    } else if (!out) {
      out = a;
    } else {
      bad = true;
    }
  }
  if (bad || !in || !out) {
    std::fprintf(stderr,
                 "usage: norvane-cli import [--ruler N] [--note-position P] [--rest-removal P] "
                 "[--note-duration P] IN.mid OUT.sng\n");
    return 2;
  }
  nvcli::ScopedCliMessages messages(false);
  // The import starts a new song from the defaults: the settings go there.
  nv::SongHeader& d = nv::HeaderDefaults();
  if (ruler >= 0) d.rulerResolution = static_cast<uint8_t>(ruler);
  if (position >= 0) d.tuningPosition = static_cast<uint16_t>(position * 96 / 100);
  if (restRemoval >= 0) d.tuningRestRemoval = static_cast<uint16_t>(restRemoval * 96 / 100);
  if (duration >= 0) d.tuningDuration = static_cast<uint16_t>(duration);

  nv::MidiImportReport report;
  int r = nv::ImportMidiFile(in, nv::MidiImportOptions(), &report);
  if (r != 0) {
    std::fprintf(stderr, "norvane-cli import: %s: %s\n", in, nvcli::ResultText(r).c_str());
    return 1;
  }
  std::printf("format %d, %d track chunks, %d voices filled, %d voices, %u bars\n", report.format,
              report.chunks, report.voicesFilled, nv::VoiceCount(), nv::Voices().barCount);
  if (report.tracksCut) std::printf("%d tracks ended early (malformed data)\n", report.tracksCut);
  if (nv::SaveSong(out) != 0) {
    std::fprintf(stderr, "norvane-cli import: cannot write %s\n", out);
    return 1;
  }
  return 0;
}
