// norvane-cli edit IN OUT OPERATION [ARGS] [--tracks A-B] [--measures A-B]: reads a song or
// MIDI file, applies one music operation as the program's dialogs do and saves OUT as a song
// file (a MIDI file when OUT ends in .mid). Tracks and measures count from 1; without
// --tracks every track, without --measures the whole song. A refused operation prints the
// program's message and exits 1; IN is never written.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/res_strings.h"
#include "files/midi_export.h"
#include "files/midi_import.h"
#include "files/song_file.h"
#include "music/music_operation.h"
#include "shell/dialog_fields.h"
#include "song/song_structure.h"
#include "song_messages.h"

namespace {

// Printed by Usage; each line after the first gives one OPERATION and the arguments it takes.
constexpr const char* kUsage =
    "usage: norvane-cli edit IN OUT OPERATION [ARGS] [--tracks A-B] [--measures A-B]\n"
    "  transpose SEMITONES [--key]\n"
    "  quantize RESOLUTION [--precision P] [--location|--duration|--both] [--humanize]\n"
    "  scale-velocity set V | ramp FROM TO | scale PERCENT | add N\n"
    "  tempo BPM | time-signature N/D | key-signature CODE | clef CODE\n"
    "  insert-measures AT COUNT | delete-measures FROM TO\n"
    "  insert-track AT | delete-track N | copy-track N AT | move-track N AT\n"
    "  combine N M [--keep] | rechannel N CHANNEL | split-by-pitch N PITCH\n";

// Case-insensitive suffix test, so "SONG.MID" matches ".mid"; the n >= m test keeps s + n - m
// inside the string.
bool EndsWith(const char* s, const char* tail) {
  size_t n = std::strlen(s), m = std::strlen(tail);
  return n >= m && strcasecmp(s + n - m, tail) == 0;
}

// Accepts only a whole decimal number: "12a" is rejected because end stops at 'a'. Empty text is
// rejected first because strtol would read it as 0 with end already at the terminator. Values
// beyond ±1e9 are rejected, so later int casts keep the value.
bool Int(const std::string& text, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end || v < -1000000000L || v > 1000000000L) return false;
  *out = v;
  return true;
}

// "A-B" or "A" counted from 1.
bool Span(const std::string& text, long* a, long* b) {
  // The search starts at index 1 so a leading minus sign is not taken as the separator: "-3" is
  // read as one number and fails the >= 1 test. "4" sets both ends to 4, and "2-5" gives a=2, b=5.
  size_t dash = text.find('-', 1);
  if (dash == std::string::npos) return Int(text, a) && Int(text, b) && *a >= 1;
  return Int(text.substr(0, dash), a) && Int(text.substr(dash + 1), b) && *a >= 1 && *b >= *a;
}

// Prints the resource text for the message id, or a fixed text when the id has none, and exits
// with status 1, unlike usage errors which exit with 2.
int Refuse(int messageId) {
  const char* text = nv::ResourceText(static_cast<uint16_t>(messageId));
  std::fprintf(stderr, "norvane-cli edit: %s\n", text ? text : "Invalid parameter.");
  return 1;
}

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Compares device and inode, so two spellings or links of one file count as the same. When OUT
// does not exist yet, stat fails and the answer is false.
bool SameFile(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// Options may stand anywhere among the positional words. An option that needs a value but comes
// last is kept as a positional word.
int CmdEdit(int argc, char** argv) {
  std::vector<std::string> args;
  long tracksA = 0, tracksB = 0, measuresA = 0, measuresB = 0;
  // Quantize moves both location and duration unless --location or --duration is given; the last
  // of the three flags wins.
  bool keyFlag = false, keep = false, humanize = false, location = true, duration = true;
  long precision = 100;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--tracks" && hasValue) {
      if (!Span(argv[++i], &tracksA, &tracksB)) return Usage();
    } else if (a == "--measures" && hasValue) {
      if (!Span(argv[++i], &measuresA, &measuresB)) return Usage();
    } else if (a == "--precision" && hasValue) {
      // A precision outside 0..100 is a refusal (status 1), not a usage error.
      if (!Int(argv[++i], &precision) || precision < 0 || precision > 100)
        return Refuse(nv::kRefuseInvalidParameter);
    } else if (a == "--key") {
      keyFlag = true;
    } else if (a == "--keep") {
      keep = true;
    } else if (a == "--humanize") {
      humanize = true;
    } else if (a == "--location") {
      location = true, duration = false;
    } else if (a == "--duration") {
      location = false, duration = true;
    } else if (a == "--both") {
      location = duration = true;
    } else {
      args.push_back(a);
    }
  }
  // IN, OUT and OPERATION must come first; the remaining words become the numbers in n.
  if (args.size() < 3) return Usage();
  std::string inPath = args[0], outPath = args[1], name = args[2];
  std::vector<long> n;
  for (size_t i = 3; i < args.size(); ++i) {
    long v;
    // The second split-by-pitch argument may be a pitch name, but only when it does not also parse
    // as an integer. A plain number keeps the value Int wrote into v.
    if (name == "split-by-pitch" && i == 4 && nv::ParsePitchName(args[i].c_str()) >= 0 &&
        !Int(args[i], &v))
      v = nv::ParsePitchName(args[i].c_str());
    else if (name == "time-signature" && i == 3) {
      // "N/D" puts two numbers into n: "3/8" pushes 3 here, then 8 through the push_back below,
      // giving {3, 8}.
      size_t slash = args[i].find('/');
      long num, den;
      if (slash == std::string::npos || !Int(args[i].substr(0, slash), &num) ||
          !Int(args[i].substr(slash + 1), &den))
        return Usage();
      n.push_back(num);
      v = den;
    } else if (name == "scale-velocity" && i == 3) {
      // The mode word becomes a constant in n[0], and the numbers after it are parsed as usual:
      // "ramp 40 100" gives {kVelocityGradual, 40, 100}.
      const std::string& mode = args[i];
      v = mode == "set"     ? nv::kVelocitySet
          : mode == "ramp"  ? nv::kVelocityGradual
          : mode == "scale" ? nv::kVelocityScale
          : mode == "add"   ? nv::kVelocityAdd
                            : -1;
      if (v < 0) return Usage();
    } else if (!Int(args[i], &v)) {
      return Usage();
    }
    n.push_back(v);
  }
  // Each operation needs an exact count of numbers, so extra arguments also end in Usage.
  auto need = [&](size_t count) { return n.size() == count; };
  // Checked before anything is loaded, so IN is never overwritten by the save.
  if (SameFile(inPath.c_str(), outPath.c_str())) {
    std::fprintf(stderr, "norvane-cli edit: OUT must not be IN\n");
    return 2;
  }

  nvcli::ScopedCliMessages messages(false);
  // .mid and .rmi files are imported as MIDI; any other name is loaded as a song file.
  int r = EndsWith(inPath.c_str(), ".mid") || EndsWith(inPath.c_str(), ".rmi")
              ? nv::ImportMidiFile(inPath.c_str())
              : nv::LoadSong(inPath.c_str());
  if (r != 0) {
    std::fprintf(stderr, "norvane-cli edit: %s: %s\n", inPath.c_str(),
                 nvcli::ResultText(r).c_str());
    return 1;
  }
  const int tracks = nv::VoiceCount();
  const int bars = static_cast<int>(nv::Voices().barCount);
  nv::MusicRange range;
  // Without --tracks every track is in range; the measure bounds keep MusicRange's own values
  // unless --measures is given.
  range.lastTrack = tracks - 1;
  // Zero means no --tracks was given, since Span never accepts 0. Span already ensures A <= B, so
  // only B is checked against the track count before both become 0-based.
  if (tracksA) {
    if (tracksB > tracks) return Refuse(nv::kRefuseTrackOutOfRange);
    range.firstTrack = static_cast<int>(tracksA - 1);
    range.lastTrack = static_cast<int>(tracksB - 1);
  }
  if (measuresA) {
    if (measuresA > bars) return Refuse(nv::kRefuseMeasureOutOfRange);
    range.beginMeasure = static_cast<int>(measuresA - 1);
    range.endMeasure = static_cast<int>(measuresB - 1);
  }
  // Turns a 1-based number from the command line into a 0-based index; the measure operations use
  // it too.
  auto track = [&](long v) { return static_cast<int>(v - 1); };

  nv::MusicOperation op;
  if (name == "transpose" && need(1)) {
    op.kind = nv::MusicOpKind::kTranspose;
    op.a = static_cast<int>(n[0]);
    op.flag = keyFlag;
  } else if (name == "quantize" && need(1)) {
    long res = n[0];
    // Only powers of two from 1 to 64 are accepted: 16 & 15 is 0, but 12 & 11 is 8, so 12 is
    // refused.
    if (res < 1 || res > 64 || (res & (res - 1))) return Refuse(nv::kRefuseInvalidParameter);
    op.kind = nv::MusicOpKind::kQuantize;
    op.quantize.resolution = static_cast<int>(res);
    op.quantize.location = location;
    op.quantize.duration = duration;
    op.quantize.humanize = humanize;
    // The one --precision value serves both the quantize precision and the humanize precision.
    op.quantize.precision = op.quantize.humanizePrecision = static_cast<int>(precision);
  } else if (name == "scale-velocity" && !n.empty() && need(n[0] == nv::kVelocityGradual ? 3 : 2)) {
    op.kind = nv::MusicOpKind::kScaleVelocity;
    op.a = static_cast<int>(n[0]);
    op.b = static_cast<int>(n[1]);
    op.c = n.size() > 2 ? static_cast<int>(n[2]) : 0;
  } else if (name == "tempo" && need(1)) {
    op.kind = nv::MusicOpKind::kTempo;
    op.a = nv::kTempoSet;
    op.b = static_cast<int>(n[0]);
  } else if (name == "time-signature" && need(2)) {
    op.kind = nv::MusicOpKind::kTimeSignature;
    op.a = static_cast<int>(n[0]);
    op.b = static_cast<int>(n[1]);
  } else if (name == "key-signature" && need(1)) {
    op.kind = nv::MusicOpKind::kKeySignature;
    op.a = static_cast<int>(n[0]);
  } else if (name == "clef" && need(1)) {
    // Only these clef codes are accepted; any other code is refused before the operation runs.
    if (n[0] != 0 && n[0] != 1 && n[0] != 3 && n[0] != 6 && n[0] != 7 && n[0] != 9 && n[0] != 11)
      return Refuse(nv::kRefuseInvalidParameter);
    op.kind = nv::MusicOpKind::kClef;
    op.a = static_cast<int>(n[0]);
  } else if (name == "insert-measures" && need(2)) {
    // AT may be one past the last measure, so measures can be added at the end: with 8 bars, AT 9
    // is accepted.
    if (n[0] < 1 || n[0] > bars + 1) return Refuse(nv::kRefuseMeasureOutOfRange);
    op.kind = nv::MusicOpKind::kInsertMeasures;
    op.a = track(n[0]);
    op.b = static_cast<int>(n[1]);
  } else if (name == "delete-measures" && need(2)) {
    if (n[0] < 1 || n[0] > bars || n[1] < n[0]) return Refuse(nv::kRefuseMeasureOutOfRange);
    op.kind = nv::MusicOpKind::kDeleteMeasures;
    op.a = track(n[0]);
    // FROM TO becomes a start index and a count: "3 5" gives a=2, b=3.
    op.b = static_cast<int>(n[1] - n[0] + 1);
  } else if (name == "insert-track" && need(1)) {
    op.kind = nv::MusicOpKind::kInsertTrack;
    op.a = track(n[0]);
    op.b = 0;
    op.c = 13;
  } else if (name == "delete-track" && need(1)) {
    op.kind = nv::MusicOpKind::kDeleteTrack;
    op.a = track(n[0]);
  } else if ((name == "copy-track" || name == "move-track") && need(2)) {
    op.kind = name == "copy-track" ? nv::MusicOpKind::kCopyTrack : nv::MusicOpKind::kMoveTrack;
    op.a = track(n[0]);
    op.b = track(n[1]);
    op.flag = true;
  } else if (name == "combine" && need(2)) {
    op.kind = nv::MusicOpKind::kCombineTracks;
    op.a = track(n[0]);
    op.b = track(n[1]);
    op.flag = keep;
  } else if (name == "rechannel" && need(2)) {
    op.kind = nv::MusicOpKind::kRechannel;
    op.a = track(n[0]);
    op.b = nv::kRechannelAll;
    op.c = static_cast<int>(n[1]);
  } else if (name == "split-by-pitch" && need(2)) {
    // The pitch must be 1..127; it is passed on as d, one less than the value given.
    if (n[1] < 1 || n[1] > 127) return Refuse(nv::kRefuseInvalidParameter);
    op.kind = nv::MusicOpKind::kSplitByPitch;
    op.a = track(n[0]);
    op.b = nv::kSplitExtract;
    op.c = 0;
    op.d = static_cast<int>(n[1] - 1);
  } else {
    return Usage();
  }
  // Track numbers of the track operations are checked as the dialogs check them.
  if (op.kind == nv::MusicOpKind::kInsertTrack && (op.a < 0 || op.a > tracks))
    return Refuse(nv::kRefuseTrackOutOfRange);
  // Insert-track may name the position after the last track (op.a == tracks). Delete, rechannel
  // and split-by-pitch must name an existing track.
  if ((op.kind == nv::MusicOpKind::kDeleteTrack || op.kind == nv::MusicOpKind::kRechannel ||
       op.kind == nv::MusicOpKind::kSplitByPitch) &&
      (op.a < 0 || op.a >= tracks))
    return Refuse(nv::kRefuseTrackOutOfRange);

  // A non-zero result is a message id, which Refuse prints.
  r = nv::RunMusicOperation(op, range);
  if (r != 0) return Refuse(r);
  // Only a .mid OUT is written as MIDI; any other name, .rmi included, is saved as a song file.
  r = EndsWith(outPath.c_str(), ".mid") ? nv::ExportMidiFile(outPath.c_str())
                                        : nv::SaveSong(outPath.c_str());
  if (r != 0) {
    std::fprintf(stderr, "norvane-cli edit: cannot write %s\n", outPath.c_str());
    return 1;
  }
  return 0;
}
