// RunMusicOperation: the one way every music operation goes, and the lyrics of a measure.
#include "music/music_operation.h"

#include <algorithm>
#include <set>

#include "music/song_edit.h"
#include "score/transcription.h"
#include "song/song_structure.h"

namespace nv {
namespace {

// The hooks set by SetMusicOperationHooks; each hook left null is skipped where it would be
// called.
MusicOperationHooks g_hooks;
int g_groupDepth = 0;      // open MusicOperationGroups
bool g_groupKept = false;  // the open group's song is kept for Undo

// Makes a lastTrack of -1 the last track's index: with 5 tracks, -1 becomes 4. The measure and
// offset bounds are copied unchanged, so an endMeasure of INT_MAX stays.
NoteRange ToNoteRange(const MusicRange& r) {
  NoteRange n;
  n.firstTrack = r.firstTrack;
  n.lastTrack = r.lastTrack < 0 ? VoiceCount() - 1 : r.lastTrack;
  n.beginMeasure = r.beginMeasure;
  n.beginOffset = r.beginOffset;
  n.endMeasure = r.endMeasure;
  n.endOffset = r.endOffset;
  return n;
}

int BarCount() {
  return static_cast<int>(Voices().barCount);
}

// Sends each kind to its worker. It sets wholeSong only for a time signature, so the whole song is
// renotated. It sets settings for every track operation, and the after hook receives it. A kind
// not listed returns kRefuseInvalidParameter.
int Run(const MusicOperation& op, const MusicRange& range, bool* wholeSong, bool* settings) {
  const NoteRange notes = ToNoteRange(range);
  // Clamps the open end to the last bar: with 12 bars, INT_MAX becomes 11. Only the tempo worker
  // uses it.
  const int lastBar = std::min(range.endMeasure, BarCount() - 1);
  switch (op.kind) {
    case MusicOpKind::kTranspose:
      return Transpose(notes, op.a, op.flag);
    case MusicOpKind::kQuantize:
      return Quantize(notes, op.quantize);
    case MusicOpKind::kScaleVelocity:
      return ScaleVelocity(notes, op.a, op.b, op.c);
    case MusicOpKind::kTempo:
      return ChangeTempo(range.beginMeasure, lastBar, op.a, op.b, op.c);
    case MusicOpKind::kTimeSignature:
      *wholeSong = true;
      return ChangeTimeSignature(range.beginMeasure, op.a, op.b);
    case MusicOpKind::kKeySignature:
      return ChangeKey(notes.firstTrack, notes.lastTrack, range.beginMeasure, op.a);
    case MusicOpKind::kClef:
      return ChangeClef(notes.firstTrack, notes.lastTrack, range.beginMeasure, op.a);
    case MusicOpKind::kLyrics:
      // Uses range.firstTrack as given, not the resolved NoteRange.
      return SetMeasureLyrics(range.firstTrack, range.beginMeasure, op.text);
    case MusicOpKind::kInsertMeasures:
      return InsertMeasures(op.a, op.b, op.c, op.d);
    case MusicOpKind::kDeleteMeasures:
      return DeleteMeasures(op.a, op.b);
    case MusicOpKind::kInsertTrack:
      *settings = true;
      return InsertTrack(op.a, op.b, op.c, op.text);
    case MusicOpKind::kDeleteTrack:
      *settings = true;
      return DeleteTrack(op.a);
    case MusicOpKind::kClearTrack:
      *settings = true;
      // 3 sets both keep bits, so the track's name and settings stay.
      return ClearTrack(op.a, 3);
    case MusicOpKind::kCopyTrack:
      *settings = true;
      return CopyTrack(op.a, op.b);
    case MusicOpKind::kMoveTrack:
      *settings = true;
      return MoveTrack(op.a, op.b, op.flag);
    case MusicOpKind::kCombineTracks:
      *settings = true;
      // CombineTracks takes (with, combine), so b and a are passed in that order to match the
      // kind's a = combine, b = with.
      return CombineTracks(op.b, op.a, op.flag);
    case MusicOpKind::kRechannel:
      *settings = true;
      return Rechannel(op.a, op.b, op.c, op.d);
    case MusicOpKind::kSplitByPitch:
      *settings = true;
      return SplitByPitch(op.a, op.b, op.c, op.d);
  }
  return kRefuseInvalidParameter;
}

}  // namespace

void SetMusicOperationHooks(const MusicOperationHooks& hooks) {
  g_hooks = hooks;
}

MusicRange SelectionRange() {
  MusicRange r;
  // A selection from the hook wins. Otherwise the range is the current track over the default
  // whole-song measures. When the current index is out of range, the default tracks 0..last
  // remain.
  if (g_hooks.selection && g_hooks.selection(&r)) return r;
  int current = CurrentVoiceIndex();
  if (current >= 0 && current < VoiceCount()) r.firstTrack = r.lastTrack = current;
  return r;
}

MusicOperationGroup::MusicOperationGroup() {
  // Only the outermost group clears the kept flag, so nested groups share the song kept for their
  // first operation.
  if (g_groupDepth++ == 0) g_groupKept = false;
}
MusicOperationGroup::~MusicOperationGroup() { --g_groupDepth; }

int RunMusicOperation(const MusicOperation& op, const MusicRange& range) {
  // Keeps the song for each operation outside a group. Inside a group it keeps only until the
  // first keep succeeds, because g_groupKept stays false when no group is open.
  if (g_hooks.keepForUndo && !(g_groupDepth > 0 && g_groupKept)) {
    if (!g_hooks.keepForUndo(op)) return kMusicOpDeclined;
    g_groupKept = g_groupDepth > 0;
  }
  if (g_hooks.before) g_hooks.before();
  // The bar and track counts are taken before the worker runs, so a change of shape is caught even
  // when the worker refuses.
  const uint32_t bars = Voices().barCount;
  const int tracks = VoiceCount();
  bool wholeSong = false, settings = false;
  int result = Run(op, range, &wholeSong, &settings);
  // A refusal may still follow changed steps (a failure inside the store): the song counts
  // as changed whenever its shape or anything marked for notation moved.
  if (result == 0 || Voices().barCount != bars || VoiceCount() != tracks) HeaderA().modified = 1;
  // A modified flag already set before this operation also leads to renotation.
  if (HeaderA().modified) {
    if (wholeSong) {
      RenotateSong();
    } else {
      for (int t = 0; t < VoiceCount(); ++t) RenotateTrack(t, true);
    }
  }
  if (g_hooks.after) g_hooks.after(settings);
  return result;
}

// Traced with "a-b c -d": the result is "a-", "b", "c-", "d". The space before "-" is skipped, so
// "c" joins the "-". Empty or all-space text gives no syllables.
std::vector<std::string> SplitSyllables(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    if (!cur.empty()) out.push_back(cur);
    cur.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (i + 1 < text.size() && text[i + 1] == '-') continue;  // "word -" keeps going
      flush();
    } else if (c == separator) {
      cur += c;
      flush();
    } else {
      cur += c;
    }
  }
  flush();
  return out;
}

int SetMeasureLyrics(int track, int measure, const std::string& text) {
  uint16_t voiceId = 0;
  if (!VoiceByIndex(track, &voiceId)) return kRefuseTrackOutOfRange;
  std::vector<uint16_t> list = MeasureIdList(voiceId);
  if (measure < 0 || measure >= static_cast<int>(list.size())) return kRefuseMeasureOutOfRange;
  uint16_t m = list[static_cast<size_t>(measure)];
  if (BLK_As<MeasureHeader>(m)->kind != kKindMeasure) return kRefuseLoopMeasureEdit;
  // One syllable per struck note (a chord is one place).
  std::set<int> starts;
  for (uint16_t off : EventOffsets(m))
    if (IsNote(EventAt(m, off)) && !NoteContinuesTie(m, off)) starts.insert(EventAt(m, off)->time);
  std::vector<std::string> syllables = SplitSyllables(text);
  // The refusal comes before any old lyric is removed. Fewer syllables than notes leave the last
  // notes without one.
  if (syllables.size() > starts.size()) return kRefuseOneSyllablePerNote;
  std::vector<uint16_t> offs = EventOffsets(m);
  for (auto it = offs.rbegin(); it != offs.rend(); ++it) {
    const auto* e = reinterpret_cast<const TextEvent*>(EventAt(m, *it));
    // Removes the measure's old lyric texts (kind 1) and frees their text blocks. Events too short
    // to be a TextEvent are skipped.
    if (e->h.type == kEvText && e->h.cb >= sizeof(TextEvent) && e->kind == 1) {
      BLK_Free(e->textBlock);
      RemoveEventAt(m, *it);
    }
  }
  auto start = starts.begin();
  for (const std::string& s : syllables) {
    // Each syllable goes at the next note start in time order. On failure, the old lyrics are
    // already gone and the syllables placed so far stay.
    if (MakeText(m, static_cast<uint16_t>(*start++), s.c_str(), 1) != 0) return kRefuseOutOfMemory;
  }
  // Marks the measure so that RunMusicOperation renotates its track.
  MarkMeasureForNotation(m);
  return 0;
}

}  // namespace nv
