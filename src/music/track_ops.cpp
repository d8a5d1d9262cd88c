// Track operations: insert, delete, clear, copy, move and combine tracks; move events to
// other tracks by channel or by pitch.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "base/res_strings.h"
#include "music/music_ops.h"
#include "music/song_edit.h"
#include "song/song_structure.h"

namespace nv {
namespace {

// The limit applies to tracks multiplied by bars: with 100 bars, 32767 / 100 allows at most 327
// tracks, and every check below multiplies the track count it would reach by the bar count.
constexpr int kTrackLimit = 32767;  // measures x tracks

// id starts at 0, so 0 comes back if the lookup writes no id; callers such as DuplicateTrack and
// ClearTrack treat 0 as no track.
uint16_t VoiceId(int index) {
  uint16_t id = 0;
  VoiceByIndex(index, &id);
  return id;
}

// Valid indexes run from 0 to VoiceCount() - 1; InsertTrack separately accepts VoiceCount() itself
// so that it can append.
bool ValidTrack(int index) {
  return index >= 0 && index < VoiceCount();
}

// The old name block is freed first, so an empty name, or a failed allocation, leaves the track
// with no name. At most 127 characters are kept, stored with their terminating zero.
int SetName(uint16_t voiceId, const std::string& name) {
  auto* v = BLK_As<VoiceBlock>(voiceId);
  uint16_t old = v->nameText;
  v->nameText = 0;
  BLK_Free(old);
  if (name.empty()) return 0;
  std::string text = name.substr(0, 127);
  uint16_t block = BLK_Alloc(static_cast<int32_t>(text.size() + 1));
  if (!block) return kRefuseOutOfMemory;
  std::memcpy(BLK_Ptr(block), text.c_str(), text.size() + 1);
  // The voice is looked up again rather than reusing v, so no pointer taken before the allocation
  // is relied on.
  BLK_As<VoiceBlock>(voiceId)->nameText = block;
  return 0;
}

// The settings a new or cleared track takes over from the track beside it: the output port
// and the channel, so that it plays where its neighbour plays.
void TakeOverNeighbour(uint16_t voiceId) {
  // The previous track is the neighbour; a voice whose prev is itself, the only track, has none.
  // For the voice the header names first, the next track is used instead.
  auto* v = BLK_As<VoiceBlock>(voiceId);
  uint16_t neighbour = v->prev != voiceId ? v->prev : 0;
  if (HeaderB().voice == voiceId && v->next != voiceId) neighbour = v->next;
  auto* n = BLK_As<VoiceBlock>(neighbour);
  if (!n) return;
  // v is fetched again before writing, as the voices are read through fresh lookups around each
  // step.
  v = BLK_As<VoiceBlock>(voiceId);
  v->port = n->port;
  v->channel = n->channel;
  // A neighbour on channel 10 clears bit 0x04. Unlike ApplySettings, nothing here sets that bit
  // for other channels.
  if (n->channel == 10) v->flags &= static_cast<uint8_t>(~0x04);
}

// Every playback setting becomes not set except volume (100) and bank (0); TakeOverNeighbour may
// then fill in port and channel.
void DefaultSettings(uint16_t voiceId) {
  auto* v = BLK_As<VoiceBlock>(voiceId);
  v->chorus = v->reverb = v->octave = kNotSetI8;
  v->port = v->channel = v->pan = v->program = kNotSetU8;
  v->volume = 100;
  v->velocityScale = kVelocityScaleNotSet;
  v->bank = 0;
  v->field6 = 0;
  // Bits 0x01 and 0x02 are cleared and 0x04 and 0x08 set; the other bits are kept.
  v->flags = static_cast<uint8_t>((v->flags & ~0x03) | 0x0C);
}

// Empties a measure: its events (and what they own) go, a whole-bar rest comes in.
void EmptyMeasure(uint16_t id) {
  auto* m = BLK_As<MeasureHeader>(id);
  // Event blocks are freed only when the measure was an ordinary one; a measure of any other kind
  // is turned into an ordinary one without that step.
  if (m->kind == kKindMeasure) FreeEventBlocks(id);
  m->kind = kKindMeasure;
  // Resetting the byte count to the header size drops every event record before the rest is
  // inserted.
  m->bytesUsed = kMeasureHeaderSize;
  m->eventCount = 0;
  m->byte24 = 4;
  m->byte25 = 0;
  m->flags =
      static_cast<uint8_t>((m->flags & ~kMeasHasNote) | kMeasTranscribed | kMeasRetranscribe2);
  RestEvent rest;
  // The rest's length comes from the measure's numerator, so it fills the bar.
  MakeRest(&rest, m->numerator);
  InsertEvent(id, 0, reinterpret_cast<uint8_t*>(&rest), false, kLayerOrdinary);
}

// Whether a record is music (not notation written by transcription).
bool IsMusic(const EventHead* e) {
  // Notation pieces are ruled out first, even though their type is kEvNote. Rests are not in the
  // list, so rests never count as music: combining and split leftovers skip them, and TidyRests
  // supplies them instead.
  if (IsNote(e) && IsNotationPiece(reinterpret_cast<const NoteEvent*>(e))) return false;
  switch (e->type) {
    case kEvProgram:
    case kEvController:
    case kEvNote:
    case kEvText:
    case kEvChanAftertouch:
    case kEvKeyAftertouch:
    case kEvPitchBend:
    case kEvSysex:
    case kEvWave:
    case kEvNoodle:
    case kEvPhraseMark:
      return true;
    default:
      return false;
  }
}

// Text, sysex, wave, noodle and phrase-mark records carry no channel here, so rechanneling leaves
// them alone and they stay in the source track.
bool IsChannelEvent(const EventHead* e) {
  if (IsNote(e) && IsNotationPiece(reinterpret_cast<const NoteEvent*>(e))) return false;
  return e->type == kEvProgram || e->type == kEvController || e->type == kEvChanAftertouch ||
         e->type == kEvKeyAftertouch || e->type == kEvPitchBend || IsNote(e);
}

int ChannelOf(const EventHead* e) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(e);
  // A note keeps its channel in byte 20; other records in byte 10, but only when the record is
  // longer than 10 bytes. Shorter ones report 0, which every caller treats as no channel, since
  // only 1 to 16 are used.
  return IsNote(e) ? p[20] : e->cb > 10 ? p[10] : 0;
}
// Writes to the same byte ChannelOf reads; a record of 10 bytes or fewer is left unchanged.
void SetChannelOf(EventHead* e, int channel) {
  uint8_t* p = reinterpret_cast<uint8_t*>(e);
  if (IsNote(e))
    p[20] = static_cast<uint8_t>(channel);
  else if (e->cb > 10)
    p[10] = static_cast<uint8_t>(channel);
}

// Copies the song-facing parts of a measure (key, clef, flags) and its events (with their
// own blocks) into another measure of the same bar. Rests and notation come along too.
int CopyMeasureContent(uint16_t from, uint16_t to) {
  auto* src = BLK_As<MeasureHeader>(from);
  // Only the bytes in use are copied, and the destination grows only when it is too small.
  int used = src->bytesUsed;
  if (BLK_Size(to) < used && BLK_Resize(to, used) != 0) return kRefuseOutOfMemory;
  // src is fetched again after the resize, and the destination's links are restored after the
  // copy, so the copy stays in its own track's chains rather than the source's.
  src = BLK_As<MeasureHeader>(from);
  auto* dst = BLK_As<MeasureHeader>(to);
  MeasureHeader links = *dst;
  std::memcpy(dst, src, static_cast<size_t>(used));
  dst->up = links.up;
  dst->down = links.down;
  dst->prev = links.prev;
  dst->next = links.next;
  if (dst->kind != kKindMeasure) return 0;  // a loop measure's template is mapped by the caller
  // Each event's owned blocks are duplicated so the two measures do not share them; DuplicateTrack
  // frees the destination's old blocks before calling this.
  for (uint16_t off : EventOffsets(to))
    if (CopyOwnedBlocks(BLK_Ptr(to) + off) != 0) return kRefuseOutOfMemory;
  return 0;
}

bool PlayStateChangeable(uint16_t voiceId) {
  auto* v = BLK_As<VoiceBlock>(voiceId);
  // States 4 and 1 refuse a change; InsertTrack and ClearTrack give state 4, and CombineTracks
  // counts both as empty. State 5 is reset to 0 as a side effect, even though nothing else is
  // changed here.
  if (v->playState == 4 || v->playState == 1) return false;
  if (v->playState == 5) v->playState = 0;
  return true;
}

// The settings a channel had last in a track: bank, program, volume, pan, chorus, reverb.
struct ChannelSettings {
  // -1 marks a setting never seen in the track; ApplySettings turns it into the not-set value.
  int bank = -1, bankMsb = -1, bankLsb = -1, program = -1, volume = -1, pan = -1, chorus = -1,
      reverb = -1;
};

// Later events overwrite earlier ones, so the last value in track order wins. Controller numbers
// follow MIDI: 0 and 32 are bank select MSB and LSB, 7 volume, 10 pan, 91 reverb, 93 chorus; byte
// 11 is the controller or program number, byte 12 the value.
void NoteSettings(const EventHead* e, ChannelSettings* s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(e);
  if (e->type == kEvProgram) s->program = p[11];
  if (e->type != kEvController) return;
  switch (p[11]) {
    case 0:
      s->bankMsb = p[12];
      break;
    case 32:
      s->bankLsb = p[12];
      break;
    case 7:
      s->volume = p[12];
      break;
    case 10:
      s->pan = p[12];
      break;
    case 91:
      s->reverb = p[12];
      break;
    case 93:
      s->chorus = p[12];
      break;
    default:
      break;
  }
}

void ApplySettings(uint16_t voiceId, uint8_t port, int channel, const ChannelSettings& s) {
  auto* v = BLK_As<VoiceBlock>(voiceId);
  v->port = port;
  v->channel = static_cast<uint8_t>(channel);
  v->program = s.program >= 0 ? static_cast<uint8_t>(s.program) : kNotSetU8;
  v->volume = s.volume >= 0 ? static_cast<int8_t>(s.volume) : kNotSetI8;
  v->pan = s.pan >= 0 ? static_cast<uint8_t>(s.pan) : kNotSetU8;
  v->chorus = s.chorus >= 0 ? static_cast<int8_t>(s.chorus) : kNotSetI8;
  v->reverb = s.reverb >= 0 ? static_cast<int8_t>(s.reverb) : kNotSetI8;
  // The bank joins the halves as LSB | MSB << 7, with unseen halves counted as 0: MSB 1 and LSB 5
  // give 5 | 128 = 133.
  v->bank = static_cast<uint16_t>(std::max(s.bankLsb, 0) | std::max(s.bankMsb, 0) << 7);
  v->playState = 0;
  // Channel 10 clears bit 0x04 and every other channel sets it.
  if (channel == 10)
    v->flags &= static_cast<uint8_t>(~0x04);
  else
    v->flags |= 0x04;
}

// Moves the events `pick` chooses (a destination number, -1 to stay) from the track at
// `source` into new tracks made after it, one per destination in ascending order. Bars are
// walked from the back so that tie pieces arrive before the notes they continue.
// Returns 0, with the destinations made (their track numbers follow the source) in `made`.
template <class Pick>
int DistributeEvents(int source, Pick pick, std::vector<int>* made) {
  // The first pass only collects the distinct destinations from ordinary measures; nothing is
  // moved before the track limit has been checked.
  uint16_t srcVoice = VoiceId(source);
  std::vector<uint16_t> srcMeasures = MeasureIdList(srcVoice);
  std::vector<int> dests;
  for (uint16_t m : srcMeasures) {
    if (BLK_As<MeasureHeader>(m)->kind != kKindMeasure) continue;
    for (uint16_t off : EventOffsets(m)) {
      int d = pick(EventAt(m, off));
      if (d >= 0 && std::find(dests.begin(), dests.end(), d) == dests.end()) dests.push_back(d);
    }
  }
  // Sorted, so the k-th new track after the source receives the k-th smallest destination:
  // channels 10 and 2 give channel 2 at source + 1 and channel 10 at source + 2.
  std::sort(dests.begin(), dests.end());
  // Example: 10 tracks, 3 destinations and 2000 bars give 13 × 2000 = 26000, which is within the
  // limit.
  if (static_cast<long>(VoiceCount() + dests.size()) * static_cast<long>(srcMeasures.size()) >
      kTrackLimit)
    return kRefuseTooManyTracks;
  std::map<int, std::vector<uint16_t>> target;
  for (size_t k = 0; k < dests.size(); ++k) {
    // Each new voice goes just after the previous one, and the source keeps its index because
    // nothing is inserted before it.
    uint16_t v = NewVoiceAt(source + 1 + static_cast<int>(k));
    if (!v) return kRefuseOutOfMemory;
    // Each destination maps to its new track's measures, indexed by bar like srcMeasures, so bar b
    // moves into bar b.
    target[dests[k]] = MeasureIdList(v);
  }
  for (size_t b = srcMeasures.size(); b-- > 0;) {
    uint16_t m = srcMeasures[b];
    if (BLK_As<MeasureHeader>(m)->kind != kKindMeasure) continue;
    std::vector<uint16_t> offs = EventOffsets(m);
    // Offsets were collected before moving, and walking them from the back means taking one out
    // does not shift the offsets still to come.
    for (auto it = offs.rbegin(); it != offs.rend(); ++it) {
      int d = pick(EventAt(m, *it));
      if (d < 0) continue;
      uint16_t to = target[d][b];
      if (MoveEventInto(m, *it, to) != 0) return kRefuseOutOfMemory;
      MarkMeasureForNotation(to);
    }
    MarkMeasureForNotation(m);
  }
  *made = dests;
  return 0;
}

// After events moved away: a measure left without notes gets its whole-bar rest back, and
// the new tracks' measures that received notes lose the rest they were made with.
void TidyRests(uint16_t voiceId) {
  // Non-ordinary measures are skipped. A measure that has rests but no notes is left as it is.
  for (uint16_t m : MeasureIdList(voiceId)) {
    if (BLK_As<MeasureHeader>(m)->kind != kKindMeasure) continue;
    bool notes = false;
    std::vector<uint16_t> rests;
    for (uint16_t off : EventOffsets(m)) {
      if (EventAt(m, off)->type == kEvNote) notes = true;
      if (EventAt(m, off)->type == kEvRest) rests.push_back(off);
    }
    if (notes) {
      // With notes present, every rest goes; removing from the back keeps the remaining offsets
      // valid.
      for (auto it = rests.rbegin(); it != rests.rend(); ++it) RemoveEventAt(m, *it);
    } else if (rests.empty()) {
      RestEvent rest;
      MakeRest(&rest, BLK_As<MeasureHeader>(m)->numerator);
      InsertEvent(m, 0, reinterpret_cast<uint8_t*>(&rest), false, kLayerOrdinary);
    }
    MarkMeasureForNotation(m);
  }
}

// The end of a split: when the source was split into separate tracks it goes, and what it
// kept (events on no channel or outside the split) moves to the first new track; otherwise
// the source keeps its remaining events. The track at the source's place becomes current.
int FinishSplit(int track, bool removeSource) {
  if (removeSource) {
    uint16_t src = VoiceId(track), first = VoiceId(track + 1);
    std::vector<uint16_t> from = MeasureIdList(src), to = MeasureIdList(first);
    // The b < to.size() test stops the walk rather than indexing past the first new track's
    // measures.
    for (size_t b = from.size(); b-- > 0 && b < to.size();) {
      if (BLK_As<MeasureHeader>(from[b])->kind != kKindMeasure) continue;
      std::vector<uint16_t> offs = EventOffsets(from[b]);
      for (auto it = offs.rbegin(); it != offs.rend(); ++it)
        if (IsMusic(EventAt(from[b], *it)) && MoveEventInto(from[b], *it, to[b]) != 0)
          return kRefuseOutOfMemory;
    }
    TidyRests(first);
    // Removing the source lets the first new track take over the source's index.
    RemoveVoice(track);
  } else {
    TidyRests(VoiceId(track));
  }
  // The index is clamped, so removing the last track selects the one before it.
  SelectVoiceByIndex(std::min(track, VoiceCount() - 1));
  return 0;
}

}  // namespace

bool TrackContainsLoop(int track) {
  // An invalid index yields no voice and so reports no loop.
  auto* v = VoiceByIndex(track, nullptr);
  return v && v->loopByte != kNoLoop;
}

int InsertTrack(int index, int clef, int keyCode, const std::string& name) {
  // index may equal VoiceCount() to add the track at the end.
  if (index < 0 || index > VoiceCount()) return kRefuseTrackOutOfRange;
  long bars = static_cast<long>(RulermarkIdList().size());
  if ((VoiceCount() + 1L) * bars > kTrackLimit) return kRefuseTooManyTracks;
  uint16_t id = NewVoiceAt(index);
  if (!id) return kRefuseOutOfMemory;
  if (SetName(id, name) != 0) return kRefuseOutOfMemory;
  auto* v = BLK_As<VoiceBlock>(id);
  // The new track starts in state 4, which PlayStateChangeable refuses until it changes.
  v->playState = 4;
  // Bit 0x02 is cleared and 0x04 and 0x08 are set.
  v->flags = static_cast<uint8_t>((v->flags & ~0x02) | 0x0C);
  v->bank = 0;
  TakeOverNeighbour(id);
  bool first = true;
  for (uint16_t m : MeasureIdList(id)) {
    auto* mh = BLK_As<MeasureHeader>(m);
    // Only the first measure gets the key-change bits, and every measure loses kMeasRetranscribe7.
    // All of them take the given key and clef.
    uint8_t bits = first ? (kMeasKeyChange | kMeasFirstOpt5) : 0;
    mh->flags = static_cast<uint8_t>(
        (mh->flags & ~(kMeasKeyChange | kMeasFirstOpt5 | kMeasRetranscribe7)) | bits);
    mh->key = static_cast<uint8_t>(keyCode);
    mh->clef = static_cast<uint8_t>(clef);
    first = false;
  }
  SelectVoiceByIndex(index);
  return 0;
}

// Returns the new voice's id, or 0 for every failure; the copy stands at index + 1.
uint16_t DuplicateTrack(int index) {
  uint16_t src = VoiceId(index);
  if (!src) return 0;
  if ((VoiceCount() + 1L) * static_cast<long>(RulermarkIdList().size()) > kTrackLimit) return 0;
  uint16_t copy = NewVoiceAt(index + 1);
  if (!copy) return 0;
  // src is looked up again after NewVoiceAt; its index is unchanged because the copy goes after
  // it.
  src = VoiceId(index);
  std::vector<uint16_t> from = MeasureIdList(src), to = MeasureIdList(copy);
  for (size_t b = 0; b < from.size() && b < to.size(); ++b) {
    FreeEventBlocks(to[b]);
    if (CopyMeasureContent(from[b], to[b]) != 0) return 0;
    auto* m = BLK_As<MeasureHeader>(to[b]);
    if (m->kind == kKindLoopMeasure) {  // repeat the copy's own template
      auto it = std::find(from.begin(), from.end(), LoopTemplateId(m));
      // A loop measure's template is pointed at the copy's measure at the same bar: a template at
      // source bar 3 becomes the copy's bar 3. A template outside the source's list becomes 0.
      uint16_t t = it == from.end() ? 0 : to[static_cast<size_t>(it - from.begin())];
      // The id is stored in bytes 24 and 25, low byte first.
      reinterpret_cast<uint8_t*>(m)[24] = static_cast<uint8_t>(t);
      reinterpret_cast<uint8_t*>(m)[25] = static_cast<uint8_t>(t >> 8);
    }
  }
  // The voice's settings: everything but its links, measures, ruler and layout record.
  VoiceBlock keep = *BLK_As<VoiceBlock>(copy);
  *BLK_As<VoiceBlock>(copy) = *BLK_As<VoiceBlock>(src);
  auto* v = BLK_As<VoiceBlock>(copy);
  v->next = keep.next;
  v->prev = keep.prev;
  v->rulerHeader = keep.rulerHeader;
  v->measureCount = keep.measureCount;
  v->firstMeasure = keep.firstMeasure;
  v->layoutRecord = keep.layoutRecord;
  // nameText is zeroed so the copy does not point at the source's name block; SetName then gives
  // it its own block with the same text.
  v->nameText = 0;
  const char* name = reinterpret_cast<const char*>(BLK_Ptr(BLK_As<VoiceBlock>(src)->nameText));
  // The length is bounded by the block size, so a name without a terminator still stops inside its
  // block.
  if (name &&
      SetName(copy,
              std::string(name, strnlen(name, BLK_Size(BLK_As<VoiceBlock>(src)->nameText)))) != 0)
    return 0;
  return copy;
}

// keep bit 1 keeps the name and bit 2 keeps the settings; 0 resets both.
int ClearTrack(int index, int keep) {
  uint16_t id = VoiceId(index);
  if (!id) return kRefuseTrackOutOfRange;
  // Every measure becomes a whole-bar rest, and the loop fields are cleared so TrackContainsLoop
  // reports false afterwards.
  for (uint16_t m : MeasureIdList(id)) EmptyMeasure(m);
  auto* v = BLK_As<VoiceBlock>(id);
  v->playState = 4;
  v->flags &= static_cast<uint8_t>(~0x02);
  v->loopByte = kNoLoop;
  v->loopField = 0;
  v->field43 = 0xFFFFFFFFu;
  v->field39 = v->field35 = 0;
  if (!(keep & 1)) SetName(id, "");
  if (!(keep & 2)) {
    DefaultSettings(id);
    // This runs after DefaultSettings, so the neighbour's port and channel replace the not-set
    // defaults.
    TakeOverNeighbour(id);
  }
  return 0;
}

int DeleteTrack(int index) {
  if (!ValidTrack(index)) return kRefuseTrackOutOfRange;
  // The only track is cleared completely rather than removed, so the song always keeps one track.
  if (VoiceCount() == 1) return ClearTrack(index, 0);
  auto* v = VoiceByIndex(index, nullptr);
  if (v->playState == 2) v->playState = 0;  // a solo is released with its track
  RemoveVoice(index);
  // The track now at the old index is selected, clamped to the last track.
  SelectVoiceByIndex(std::min(index, VoiceCount() - 1));
  return 0;
}

int CopyTrack(int from, int before) {
  if (!ValidTrack(from) || before < 0 || before > VoiceCount()) return kRefuseInvalidTracks;
  if (TrackContainsLoop(from)) return kRefuseLoopTrack;
  // Any failure to duplicate is reported as too many tracks.
  if (!DuplicateTrack(from)) return kRefuseTooManyTracks;
  // The copy stands just after its source; it goes to stand before `before`.
  MoveVoiceInList(from + 1, before);
  SelectVoiceByIndex(std::min(from, before));
  return 0;
}

int MoveTrack(int from, int to, bool insertBefore) {
  if (!ValidTrack(from) || !ValidTrack(to)) return kRefuseInvalidTracks;
  if (TrackContainsLoop(from)) return kRefuseLoopTrack;
  if (from == to) return 0;
  // Taking the track out shifts later tracks up one, so moving down aims one lower: from 1 to 4
  // gives 3.
  int target = to > from ? to - 1 : to;
  MoveVoiceInList(from, target);
  // After the move, the track that stood at `to` sits at target + 1: from 1 to 4, the old track 4
  // has moved up to 3 and then been pushed to 4, which is removed.
  if (!insertBefore) RemoveVoice(target + 1);  // the track that stood there is replaced
  SelectVoiceByIndex(std::min(from, target));
  return 0;
}

int CombineTracks(int with, int combine, bool saveSources) {
  if (!ValidTrack(with) || !ValidTrack(combine) || with == combine) return kRefuseInvalidTracks;
  if (TrackContainsLoop(with) || TrackContainsLoop(combine)) return kRefuseLoopSelected;
  int targetIndex = with;
  // With sources saved, the With track's copy is placed at `with` and receives the combination,
  // while the original With track moves to with + 1 untouched.
  if (saveSources) {
    if (!DuplicateTrack(with)) return kRefuseTooManyTracks;
    MoveVoiceInList(with + 1, with);  // the copy stands before the With track
    // combine differs from with, so combine >= with means it lay after the inserted copy and
    // shifted by one.
    if (combine >= with) ++combine;
  }
  uint16_t target = VoiceId(targetIndex), source = VoiceId(combine);
  std::vector<uint16_t> to = MeasureIdList(target), from = MeasureIdList(source);
  for (size_t b = std::min(to.size(), from.size()); b-- > 0;) {
    // Only music records are copied, so rests and notation are not; the source keeps its events.
    for (uint16_t off : EventOffsets(from[b])) {
      if (!IsMusic(EventAt(from[b], off))) continue;
      if (CopyEventInto(from[b], off, to[b]) != 0) return kRefuseOutOfMemory;
    }
    MarkMeasureForNotation(to[b]);
  }
  // TidyRests then removes rests from bars that received notes.
  TidyRests(target);
  auto* t = BLK_As<VoiceBlock>(target);
  int combineState = BLK_As<VoiceBlock>(source)->playState;
  // The target stays in state 4 only when both tracks were in state 4 or 1; otherwise it becomes
  // 0.
  bool targetEmpty = t->playState == 4 || t->playState == 1;
  if (combineState == 4 || combineState == 1)
    t->playState = targetEmpty ? 4 : 0;
  else
    t->playState = 0;
  if (saveSources) {
    const char* name = ResourceText(kRefuseCombinedTracksName);
    SetName(target, name ? name : "");
  } else {
    RemoveVoice(combine);
    // Removing a track before the target shifts the target one place up.
    if (combine < targetIndex) --targetIndex;
  }
  // combine is used only if it is still a valid index after any removal.
  SelectVoiceByIndex(std::min(targetIndex, combine < VoiceCount() ? combine : targetIndex));
  return 0;
}

int Rechannel(int track, int mode, int channel1, int channel2) {
  if (!ValidTrack(track)) return kRefuseTrackOutOfRange;
  // channel2 is checked only in change mode, the only mode that uses it.
  if (channel1 < 1 || channel1 > 16 ||
      (mode == kRechannelChange && (channel2 < 1 || channel2 > 16)))
    return kRefuseInvalidParameter;
  if (TrackContainsLoop(track)) return kRefuseLoopMeasureEdit;
  uint16_t voice = VoiceId(track);
  // A track in a refused state returns 0 with nothing changed.
  if (!PlayStateChangeable(voice)) return 0;
  if (mode == kRechannelAll || mode == kRechannelChange) {
    for (uint16_t m : MeasureIdList(voice)) {
      for (uint16_t off : EventOffsets(m)) {
        EventHead* e = EventAt(m, off);
        if (!IsChannelEvent(e)) continue;
        // All mode sets every channel event to channel1; change mode moves only channel1 events to
        // channel2.
        if (mode == kRechannelAll || ChannelOf(e) == channel1)
          SetChannelOf(e, mode == kRechannelAll ? channel1 : channel2);
      }
      MarkMeasureForNotation(m);
    }
    auto* v = BLK_As<VoiceBlock>(voice);
    // The track's own channel follows the same rule, unless it is not set.
    if (v->channel != kNotSetU8 && (mode == kRechannelAll || v->channel == channel1))
      v->channel = static_cast<uint8_t>(mode == kRechannelAll ? channel1 : channel2);
    return 0;
  }
  // Extract one channel, or separate every channel, into tracks of their own.
  ChannelSettings seen[17];
  for (uint16_t m : MeasureIdList(voice))
    for (uint16_t off : EventOffsets(m)) {
      const EventHead* e = EventAt(m, off);
      if (IsChannelEvent(e) && ChannelOf(e) >= 1 && ChannelOf(e) <= 16)
        NoteSettings(e, &seen[ChannelOf(e)]);
    }
  const bool separate = mode == kRechannelSeparate;
  std::vector<int> made;
  int r = DistributeEvents(
      track,
      [&](const EventHead* e) {
        if (!IsChannelEvent(e)) return -1;
        int ch = ChannelOf(e);
        if (ch < 1 || ch > 16) return -1;
        // Separating sends every channel to its own track; extracting moves only channel1, and
        // everything else stays.
        return separate || ch == channel1 ? ch : -1;
      },
      &made);
  if (r != 0) return r;
  uint8_t port = BLK_As<VoiceBlock>(VoiceId(track))->port;
  for (size_t k = 0; k < made.size(); ++k) {
    uint16_t v = VoiceId(track + 1 + static_cast<int>(k));
    // Each new track gets the source's port and the settings last seen on its channel.
    ApplySettings(v, port, made[k], seen[made[k]]);
    TidyRests(v);
  }
  // The source is removed only when separating made at least one track; extracting always leaves
  // the source with whatever it has left.
  return FinishSplit(track, separate && !made.empty());
}

int SplitByPitch(int track, int mode, int pitch1, int pitch2) {
  if (!ValidTrack(track)) return kRefuseTrackOutOfRange;
  // Both pitches are checked in every mode, although separating uses neither.
  if (pitch1 < 0 || pitch1 > 127 || pitch2 < 0 || pitch2 > 127) return kRefuseInvalidParameter;
  if (TrackContainsLoop(track)) return kRefuseLoopMeasureEdit;
  uint16_t voice = VoiceId(track);
  if (!PlayStateChangeable(voice)) return 0;
  if (mode == kSplitChangePitch) {
    for (uint16_t m : MeasureIdList(voice)) {
      for (uint16_t off : EventOffsets(m))
        if (IsNote(EventAt(m, off)) && NoteAt(m, off)->pitch == pitch1)
          NoteAt(m, off)->pitch = static_cast<uint8_t>(pitch2);
      MarkMeasureForNotation(m);
    }
    return 0;
  }
  // The pitches may come in either order: 72 and 60 give the range 60 to 72.
  int low = std::min(pitch1, pitch2), high = std::max(pitch1, pitch2);
  const bool separate = mode == kSplitSeparate;
  std::vector<int> made;
  int r = DistributeEvents(
      track,
      [&](const EventHead* e) {
        if (!IsNote(e) || IsNotationPiece(reinterpret_cast<const NoteEvent*>(e))) return -1;
        int p = reinterpret_cast<const NoteEvent*>(e)->pitch;
        // Separating gives each distinct pitch its own track; otherwise every note in range goes
        // to the single destination 0.
        return separate ? p : (p >= low && p <= high ? 0 : -1);
      },
      &made);
  if (r != 0) return r;
  // A snapshot of the source's voice is taken after the new tracks exist. Unlike Rechannel, the
  // new tracks copy all the source's playback settings, its flags included.
  VoiceBlock settings = *BLK_As<VoiceBlock>(VoiceId(track));
  for (size_t k = 0; k < made.size(); ++k) {
    uint16_t v = VoiceId(track + 1 + static_cast<int>(k));
    auto* nv = BLK_As<VoiceBlock>(v);
    nv->port = settings.port;
    nv->channel = settings.channel;
    nv->program = settings.program;
    nv->volume = settings.volume;
    nv->pan = settings.pan;
    nv->chorus = settings.chorus;
    nv->reverb = settings.reverb;
    nv->bank = settings.bank;
    nv->flags = settings.flags;
    nv->playState = 0;
    TidyRests(v);
  }
  return FinishSplit(track, separate && !made.empty());
}

}  // namespace nv
