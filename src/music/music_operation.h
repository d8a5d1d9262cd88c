// One way in for every music operation, from the dialogs and from norvane-cli.
//
//   MusicOperation      which operation, with its values (named after the dialogs' fields)
//   MusicRange          tracks and the measure/tick range it works on
//   RunMusicOperation   runs one operation: the program's before/after steps (stop the
//                       transport, clear the selection; mark the song changed, transcribe
//                       what changed, redraw) around the worker
//   SelectionRange      the range the dialogs start from: the current selection, else the
//                       current track over the whole song
//   SetMusicOperationHooks   what the program does around an operation (Win32 face)
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "music/music_ops.h"

namespace nv {

enum class MusicOpKind {
  kTranspose,       // a = semitones, flag = key transpose
  kQuantize,        // quantize settings
  kScaleVelocity,   // a = mode, b, c = values
  kTempo,           // a = mode, b, c = values (BPM)
  kTimeSignature,   // a = numerator, b = denominator (at the range's first measure)
  kKeySignature,    // a = key code (at the range's first measure)
  kClef,            // a = clef code (at the range's first measure)
  kLyrics,          // text = syllables of the range's first measure, track = range's first track
  kInsertMeasures,  // a = at (measure index), b = count, c = numerator, d = denominator
  kDeleteMeasures,  // a = from, b = count
  kInsertTrack,     // a = before, b = clef, c = key code, text = name
  kDeleteTrack,     // a = track
  kClearTrack,      // a = track (contents only; the name and settings stay)
  kCopyTrack,       // a = from, b = before
  kMoveTrack,       // a = from, b = to, flag = insert before (else replace)
  kCombineTracks,   // a = combine, b = with, flag = keep the source tracks
  kRechannel,       // a = track, b = mode, c, d = channels 1..16
  kSplitByPitch,    // a = track, b = mode, c, d = pitches
};

struct MusicOperation {
  MusicOpKind kind = MusicOpKind::kTranspose;
  int a = 0, b = 0, c = 0, d = 0;
  bool flag = false;
  QuantizeSettings quantize;
  std::string text;
};

// Tracks count from 0 (lastTrack -1: the last track); measures from 0, offsets in ticks.
struct MusicRange {
  int firstTrack = 0, lastTrack = -1;
  int beginMeasure = 0, beginOffset = 0;
  int endMeasure = INT_MAX, endOffset = 0xFFFF;
};

// 0 on success, else the string id of the message that refused the operation (the song is
// unchanged by a refusal found before the work starts), or kMusicOpDeclined when the song
// could not be kept for Undo and the user chose not to go on (nothing changed, nothing to say).
int RunMusicOperation(const MusicOperation& op, const MusicRange& range);
constexpr int kMusicOpDeclined = -1;

// While a group is open, the operations run in it share one Undo: the song is kept once,
// before the first of them (a dialog that deletes several tracks one by one).
class MusicOperationGroup {
 public:
  MusicOperationGroup();
  ~MusicOperationGroup();
  MusicOperationGroup(const MusicOperationGroup&) = delete;
  MusicOperationGroup& operator=(const MusicOperationGroup&) = delete;
};

struct MusicOperationHooks {
  void (*before)() = nullptr;                    // stop the transport, clear the selection
  void (*after)(bool trackSettings) = nullptr;   // refresh, locate bit, resend track settings
  bool (*selection)(MusicRange* out) = nullptr;  // the current selection, false for none
  // Keeps the song for Undo before anything changes; false when it could not be kept and the
  // user chose not to go on.
  bool (*keepForUndo)(const MusicOperation& op) = nullptr;
};
void SetMusicOperationHooks(const MusicOperationHooks& hooks);

MusicRange SelectionRange();

// The syllables of a lyric text: a syllable ends at a space not followed by "-", or after
// the separator character.
std::vector<std::string> SplitSyllables(const std::string& text, char separator = '-');
// Stores the syllables as the lyrics of a measure (one per note, in order): 0, or the
// refusing message (65406 when there are more syllables than notes).
int SetMeasureLyrics(int track, int measure, const std::string& text);
constexpr uint16_t kRefuseOneSyllablePerNote = 65406;

}  // namespace nv
