// norvane-cli feed: the playback data of a song as the sequencer engine receives it.
//
//   norvane-cli feed FILE [--from TICK] [--mode 1|2|3] [--size BYTES]
//   norvane-cli feed --new N [--from TICK] [--mode 1|2|3] [--size BYTES]
//
// FILE is a song file or a MIDI file (imported without transcription). --new N feeds a song
// made in memory instead: N bars of 4/4, one track, a quarter note on every beat rising by a
// semitone from C4 (pitch 60). The command asks DM_MidiDataRequest in the given mode (default
// 1) from TICK (default 0), then again from the time each reply names, until the feed answers
// with a negative result, the way the engine asks while it plays. BYTES (default 8000) is the
// buffer size asked for.
//
// Output, one line per delivered record, in delivery order:
//   TIME TRACK STATUS DATA... [ref=MEASUREID:ORDINAL]
// TIME is the record's song tick and TRACK its track index, both decimal; STATUS and every data
// byte are two-digit upper-case hex (0xF0 and 0xFF records show their data bytes as delivered:
// length or meta type and length, then the 4-byte value or handle, low byte first); a note-on or
// note-off ends with its note reference: the measure's block id and the note's ordinal in
// decimal, the ordinal negative for a note-off. The last line is `end RESULT` with the feed's
// final result (-2 the song has ended, -1 a failure). Exit status 0 after -2, 1 otherwise,
// 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/midi_import.h"
#include "files/song_file.h"
#include "sequencer/data_request.h"
#include "sequencer/feed_buffer.h"
#include "song/event_records.h"
#include "song/song_structure.h"
#include "song_messages.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: norvane-cli feed FILE [--from TICK] [--mode 1|2|3] [--size BYTES]\n"
               "       norvane-cli feed --new N [--from TICK] [--mode 1|2|3] [--size BYTES]\n");
  return 2;
}

bool ParseInt(const char* s, long lo, long hi, long* out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!*s || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

int MakeDemoSong(int bars) {
  if (nv::NewSong(bars) != 0) return 1;
  for (int b = 0; b < bars; ++b) {
    uint16_t m = 0;
    nv::MeasureByVoiceBar(0, b, &m);
    for (int beat = 0; beat < 4; ++beat) {
      nv::NoteEvent n;
      nv::MakeNote(&n, (60 + b * 4 + beat) % 128, 0, static_cast<uint16_t>(beat * 96), 96, 100, 64);
      if (nv::InsertEvent(m, static_cast<uint16_t>(beat * 96), reinterpret_cast<uint8_t*>(&n),
                          false, nv::kLayerOrdinary) == nv::kInsertFailed)
        return 1;
    }
  }
  return 0;
}

void PrintRecord(const nv::FeedRecord& r) {
  std::string line = std::to_string(r.time) + " " + std::to_string(r.track);
  char hex[4];
  std::snprintf(hex, sizeof hex, " %02X", r.status);
  line += hex;
  int shown = r.count < sizeof r.data ? r.count : static_cast<int>(sizeof r.data);
  for (int i = 0; i < shown; ++i) {
    std::snprintf(hex, sizeof hex, " %02X", r.data[i]);
    line += hex;
  }
  if (r.hasReference)
    line += " ref=" + std::to_string(nv::NoteRefMeasure(r.ref)) + ":" +
            std::to_string(nv::NoteRefOrdinal(r.ref));
  std::printf("%s\n", line.c_str());
}

}  // namespace

int CmdFeed(int argc, char** argv) {
  const char* file = nullptr;
  long newBars = -1, from = 0, mode = 1, size = 8000;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    bool hasValue = i + 1 < argc;
    if (!std::strcmp(a, "--from") && hasValue) {
      if (!ParseInt(argv[++i], 0, 0x7FFFFFFF, &from)) return Usage();
    } else if (!std::strcmp(a, "--mode") && hasValue) {
      if (!ParseInt(argv[++i], 1, 3, &mode)) return Usage();
    } else if (!std::strcmp(a, "--size") && hasValue) {
      if (!ParseInt(argv[++i], 1, 65535, &size)) return Usage();
    } else if (!std::strcmp(a, "--new") && hasValue) {
      if (!ParseInt(argv[++i], 1, 30000, &newBars)) return Usage();
    } else if (a[0] == '-' || file) {
      return Usage();
    } else {
      file = a;
    }
  }
  if ((file != nullptr) == (newBars >= 0)) return Usage();

  nvcli::ScopedCliMessages messages(false);
  if (file) {
    nv::SongFileHooks hooks;
    hooks.importMidi = [](const char* path) {
      nv::MidiImportOptions options;
      options.transcribe = false;  // the feed plays the performed notes
      return nv::ImportMidiFile(path, options);
    };
    nv::SetSongFileHooks(hooks);
    int r = nv::LoadSong(file);
    nv::ResetSongFileHooks();
    if (r != 0) {
      std::fprintf(stderr, "norvane-cli feed: %s\n", nvcli::ResultText(r).c_str());
      return 1;
    }
  } else if (MakeDemoSong(static_cast<int>(newBars)) != 0) {
    std::fprintf(stderr, "norvane-cli feed: out of memory\n");
    return 1;
  }

  nv::ResetFeed();
  int32_t time = static_cast<int32_t>(from);
  int32_t result = nv::kFeedFailed;
  for (;;) {
    uint16_t asked = static_cast<uint16_t>(size), bytes = 0;
    SqHandle buffer = 0;
    int32_t start = time;
    result = nv::DM_MidiDataRequest(&asked, &time, &bytes, &buffer, static_cast<uint16_t>(mode));
    nv::OwnedFeedReply reply(buffer, bytes, true);
    nv::FeedReader reader = reply.Reader(start);
    nv::FeedRecord r;
    while (reader.Next(&r)) PrintRecord(r);
    if (!reader.ok()) {
      std::fprintf(stderr, "norvane-cli feed: damaged reply at tick %d\n", start);
      result = nv::kFeedFailed;
    }
    if (result < 0) break;
    if (result <= start) {  // the feed would ask for the same stretch again
      std::fprintf(stderr, "norvane-cli feed: no progress at tick %d\n", start);
      result = nv::kFeedFailed;
      break;
    }
    time = result;
  }
  std::printf("end %d\n", result);
  nv::ResetFeed();
  return result == nv::kFeedSongEnd ? 0 : 1;
}
