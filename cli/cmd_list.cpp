// norvane-cli list FILE [--track N] [--show KINDS] [--tempo]
// Prints the lines of the MIDI List View for a song file or a MIDI file (imported as `import`
// does): one event a line, with the view's columns and texts and tabs between the columns,
// under a line "track N NAME" for each track (N from 0; every track when none is given).
// KINDS is a comma-separated choice of notes, controllers, channel-aftertouch, key-aftertouch,
// programs, pitch-bends and sysex (all of them when not given); wave events and phrase marks
// are always listed. --tempo adds the tempo list under a line "tempo".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "files/midi_import.h"
#include "files/song_file.h"
#include "listview/list_lines.h"
#include "song/block_store.h"
#include "song/song_header.h"
#include "song/song_structure.h"
#include "song_messages.h"

namespace {

bool ParseShow(const char* text, nv::ListOptions* o) {
  o->first &= static_cast<uint8_t>(~(nv::kListNotes | nv::kListControllers | nv::kListChanAftertouch |
                                      nv::kListKeyAftertouch | nv::kListPrograms));
  o->second &= static_cast<uint8_t>(~(nv::kListPitchBends | nv::kListSysex));
  std::string s = text;
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    if (comma == std::string::npos) comma = s.size();
    const std::string k = s.substr(start, comma - start);
    if (k == "notes") o->first |= nv::kListNotes;
    else if (k == "controllers") o->first |= nv::kListControllers;
    else if (k == "channel-aftertouch") o->first |= nv::kListChanAftertouch;
    else if (k == "key-aftertouch") o->first |= nv::kListKeyAftertouch;
    else if (k == "programs") o->first |= nv::kListPrograms;
    else if (k == "pitch-bends") o->second |= nv::kListPitchBends;
    else if (k == "sysex") o->second |= nv::kListSysex;
    else return false;
    start = comma + 1;
  }
  return true;
}

// MIDI files are known by their first bytes, as the program's Open knows them.
bool IsMidiFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  return in.gcount() == 4 && (!std::memcmp(magic, "MThd", 4) || !std::memcmp(magic, "RIFF", 4) ||
                              !std::memcmp(magic, "RMID", 4));
}

std::string TrackName(int track) {
  const nv::VoiceBlock* v = nv::VoiceByIndex(track, nullptr);
  if (!v || !v->nameText) return "";
  const uint8_t* p = nv::BLK_Ptr(v->nameText);
  const size_t size = nv::BLK_Size(v->nameText);
  size_t n = 0;
  while (p && n < size && p[n]) ++n;
  return p ? std::string(reinterpret_cast<const char*>(p), n) : "";
}

}  // namespace

int CmdList(int argc, char** argv) {
  const char* file = nullptr;
  long track = -1;
  bool tempo = false, bad = false;
  nv::ListOptions options;
  for (int i = 1; i < argc && !bad; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "--track") && i + 1 < argc) {
      char* end = nullptr;
      track = std::strtol(argv[++i], &end, 10);
      bad = !*argv[i] || *end || track < 0 || track > 65535;
    } else if (!std::strcmp(a, "--show") && i + 1 < argc) {
      bad = !ParseShow(argv[++i], &options);
    } else if (!std::strcmp(a, "--tempo")) {
      tempo = true;
    } else if (!file && a[0] != '-') {
      file = a;
    } else {
      bad = true;
    }
  }
  if (bad || !file) {
    std::fprintf(stderr,
                 "usage: norvane-cli list FILE [--track N] [--show notes,controllers,"
                 "channel-aftertouch,key-aftertouch,programs,pitch-bends,sysex] [--tempo]\n");
    return 2;
  }
  nvcli::ScopedCliMessages messages(false);
  const int r = IsMidiFile(file) ? nv::ImportMidiFile(file, nv::MidiImportOptions()) : nv::LoadSong(file);
  if (r != 0) {
    std::fprintf(stderr, "norvane-cli list: %s: %s\n", file, nvcli::ResultText(r).c_str());
    return 1;
  }
  const int tracks = nv::VoiceCount();
  if (track >= tracks) {
    std::fprintf(stderr, "norvane-cli list: %s has %d tracks\n", file, tracks);
    return 1;
  }
  if (tempo) {
    std::printf("tempo\n");
    for (const nv::TempoLine& l : nv::CollectTempoLines(nv::HeaderA().tempoScale ? nv::HeaderA().tempoScale : 100))
      std::printf("%s\n", l.text.c_str());
  }
  for (int t = 0; t < tracks; ++t) {
    if (track >= 0 && t != track) continue;
    const std::string name = TrackName(t);
    std::printf("track %d%s%s\n", t, name.empty() ? "" : " ", name.c_str());
    for (const nv::ListLine& l : nv::CollectTrackLines(options, t))
      std::printf("%s\n", l.text.c_str());
  }
  return 0;
}
