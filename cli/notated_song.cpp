/*
 * Gives the notation and score commands their shared option parsing and song opening.
 * ParseNotationOption handles one option at argv[*i], moving *i past its value. OpenNotatedSong
 * loads a song file or imports a MIDI file, chosen by the file's extension. It then writes the
 * requested ruler and tuning into header A and resets the transcription engine. Finally it sets
 * the voice and grand-staff flags, applies the settings and renotates the whole song.
 */
#include "notated_song.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/midi_import.h"
#include "files/song_file.h"
#include "score/transcription.h"
#include "score/transcription_settings.h"
#include "song/song_header.h"
#include "song_messages.h"

namespace nvcli {
namespace {

// Accepts only whole decimal text inside [lo, hi]. Empty text or trailing characters fail and
// leave *out untouched; for example "12x" is rejected.
bool Number(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The match ignores case, so "SONG.MID" is opened as MIDI.
bool EndsWith(const char* s, const char* tail) {
  size_t n = std::strlen(s), m = std::strlen(tail);
  return n >= m && strcasecmp(s + n - m, tail) == 0;
}

}  // namespace

bool ParseNotationOption(int argc, char** argv, int* i, NotationOptions* o, bool* bad) {
  const char* a = argv[*i];
  // With no argument after it, an option is not consumed: it returns false and the caller takes it
  // as a file name.
  if (*i + 1 >= argc) return false;
  if (!std::strcmp(a, "--track")) {
    *bad = !Number(argv[++*i], 0, 65535, &o->track);
  } else if (!std::strcmp(a, "--measures")) {
    // "A-B" is split at the first dash, and both bounds must be 1..2^30 with B >= A. For example,
    // "3-5" gives first 3 and last 5.
    std::string s = argv[++*i];
    size_t dash = s.find('-');
    *bad = dash == std::string::npos || !Number(s.substr(0, dash).c_str(), 1, 1L << 30, &o->first) ||
           !Number(s.substr(dash + 1).c_str(), 1, 1L << 30, &o->last) || o->last < o->first;
  } else if (!std::strcmp(a, "--ruler")) {
    *bad = !Number(argv[++*i], 1, 255, &o->ruler) || 384 % o->ruler != 0;
  } else if (!std::strcmp(a, "--note-position")) {
    *bad = !Number(argv[++*i], 0, 200, &o->position);
  } else if (!std::strcmp(a, "--rest-removal")) {
    *bad = !Number(argv[++*i], 0, 200, &o->removal);
  } else if (!std::strcmp(a, "--note-duration")) {
    *bad = !Number(argv[++*i], 25, 100, &o->duration);
  } else if (!std::strcmp(a, "--voices")) {
    *bad = !Number(argv[++*i], 1, 2, &o->voices);
  } else if (!std::strcmp(a, "--grand-staff")) {
    const char* v = argv[++*i];
    *bad = std::strcmp(v, "on") && std::strcmp(v, "off");
    // The flag is set even when the value was bad; the caller stops on *bad.
    o->grandStaff = !std::strcmp(v, "on");
  } else {
    // Returns false for a non-option and leaves *i unchanged.
    return false;
  }
  return true;
}

int OpenNotatedSong(const char* command, const char* file, const NotationOptions& o) {
  int r = EndsWith(file, ".mid") || EndsWith(file, ".rmi") ? nv::ImportMidiFile(file)
                                                           : nv::LoadSong(file);
  if (r != 0) {
    std::fprintf(stderr, "norvane-cli %s: %s: %s\n", command, file, ResultText(r).c_str());
    return 1;
  }
  nv::SongHeader& a = nv::HeaderA();
  if (o.ruler >= 0) a.rulerResolution = static_cast<uint8_t>(o.ruler);
  // Percent is scaled by 96/100 with truncation: 50 gives 48, and 33 gives 31.
  if (o.position >= 0) a.tuningPosition = static_cast<uint16_t>(o.position * 96 / 100);
  if (o.removal >= 0) a.tuningRestRemoval = static_cast<uint16_t>(o.removal * 96 / 100);
  if (o.duration >= 0) a.tuningDuration = static_cast<uint16_t>(o.duration);
  // A duration outside 25..100, such as one loaded from the file, falls back to 65.
  if (a.tuningDuration < 25 || a.tuningDuration > 100) a.tuningDuration = 65;
  nv::ResetTranscription();
  // Any voices value other than 2 leaves one voice.
  nv::Transcription().twoVoices = o.voices == 2;
  nv::Transcription().grandStaff = o.grandStaff != 0;
  nv::ApplyTranscriptionSettings();
  if (nv::RenotateSong() != 0) {
    std::fprintf(stderr, "norvane-cli %s: the song could not be walked\n", command);
    return 1;
  }
  return 0;
}

}  // namespace nvcli
