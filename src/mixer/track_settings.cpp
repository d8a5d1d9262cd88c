/*
 * Applies Track Settings edits straight to a track's voice block and then tells the engine. Each
 * setter writes the field, resends the whole track state through SendTrackState and, where the
 * sound may change, follows with a bank select and a MIDI program change. TakeSnapshot copies
 * port, channel, program, flags and bank so that RestoreSnapshot can write them back and replay
 * the same messages on Cancel. Program or channel values out of range are stored as 128, which
 * stops program changes for the track. The description is a separate block-store allocation
 * holding a NUL-terminated copy.
 */
#include "mixer/track_settings.h"

#include <algorithm>
#include <cstring>

#include "base/platform.h"
#include "mixer/mixer_model.h"
#include "sequencer/track_setup.h"
#include "song/block_store.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

// Negative indices never reach VoiceByIndex. A null result means no such track, which the public
// functions below turn into 1, an empty string or a default snapshot.
VoiceBlock* Voice(int track) { return track >= 0 ? VoiceByIndex(track, nullptr) : nullptr; }

// Has the signature that SendBank takes; with no send hook set it returns 0 and sends nothing.
int Send(const SequencerRequest& r) {
  const MixerHooks& h = TheMixerHooks();
  return h.send ? h.send(r) : 0;
}

// Channels are stored 1..16; any other value, 128 in particular, marks a track with no channel.
bool HasChannel(const VoiceBlock& v) { return v.channel >= 1 && v.channel <= 16; }

// Builds a program change (status 0xC0 plus channel-1): channel 10 with program 40 gives C9 28.
// Nothing is sent when the channel or the program is unset.
void SendProgram(int track, const VoiceBlock& v) {
  if (!HasChannel(v) || v.program > 127) return;
  SequencerRequest r = {};
  r.command = kSqSendMessage;
  r.message[0] = static_cast<uint8_t>(0xC0 | (v.channel - 1));
  r.message[1] = v.program;
  r.message[2] = 0xFF;  // a two-byte message
  r.trackForMessage = static_cast<uint16_t>(track);
  Send(r);
}

}  // namespace

// A missing track yields a default snapshot with track -1, so RestoreSnapshot on it does nothing.
TrackSnapshot TakeSnapshot(int track) {
  TrackSnapshot s;
  const VoiceBlock* v = Voice(track);
  if (!v) return s;
  s.track = track;
  s.port = v->port;
  s.channel = v->channel;
  s.program = v->program;
  s.flags = v->flags;
  s.bank = v->bank;
  return s;
}

void RestoreSnapshot(const TrackSnapshot& s) {
  VoiceBlock* v = Voice(s.track);
  if (!v) return;
  // Both flags are computed against the current values before they are overwritten; the GS style
  // bit counts because it changes how the bank is sent.
  const bool bankChanged = v->bank != s.bank || (v->flags & kTrackBankGsStyle) != (s.flags & kTrackBankGsStyle);
  const bool programChanged = v->program != s.program || v->channel != s.channel || v->port != s.port;
  v->port = s.port;
  v->channel = s.channel;
  v->program = s.program;
  v->flags = s.flags;
  v->bank = s.bank;
  // The full state always goes out, but bank and program messages only when something that affects
  // the sound differs, so Cancel after no change sends no program change.
  SendTrackState(s.track);
  if (bankChanged || programChanged) {
    SendBank(Send, static_cast<uint16_t>(s.track), *v);
    SendProgram(s.track, *v);
  }
}

int SetTrackProgram(int track, int program) {
  VoiceBlock* v = Voice(track);
  if (!v) return 1;
  // Anything outside 0..127, -1 included, becomes 128, and SendProgram then sends nothing.
  v->program = static_cast<uint8_t>(program >= 0 && program <= 127 ? program : 128);
  SendTrackState(track);
  SendProgram(track, *v);
  return 0;
}

int SetTrackChannel(int track, int channel) {
  VoiceBlock* v = Voice(track);
  if (!v) return 1;
  // 0, 17 or any other out-of-range value becomes 128, meaning no channel.
  v->channel = static_cast<uint8_t>(channel >= 1 && channel <= 16 ? channel : 128);
  SendTrackState(track);
  // The new channel gets the track's sound.
  if (v->bank != 0) SendBank(Send, static_cast<uint16_t>(track), *v);
  SendProgram(track, *v);
  return 0;
}

int SetTrackBank(int track, int bank, bool gsStyle) {
  VoiceBlock* v = Voice(track);
  if (!v) return 1;
  // The range depends on the style: 20000 clamps to 16383, or to 127 in GS style.
  v->bank = static_cast<uint16_t>(std::clamp(bank, 0, gsStyle ? 127 : 16383));
  // Only the GS style bit is set or cleared; the other flag bits keep their values.
  v->flags = static_cast<uint8_t>(gsStyle ? v->flags | kTrackBankGsStyle
                                          : v->flags & ~kTrackBankGsStyle);
  SendBank(Send, static_cast<uint16_t>(track), *v);
  SendProgram(track, *v);  // a bank select takes effect with the next program change
  return 0;
}

int SetTrackPort(int track, int port, bool portsSelectable) {
  VoiceBlock* v = Voice(track);
  if (!v) return 1;
  // A stored port above 127 counts as port 0, so choosing 0 for such a track is taken as no change
  // and leaves the value as it is.
  const int now = v->port > 127 ? 0 : v->port;
  if (port == now) return 0;
  // Only an actual change is refused; choosing the current port again succeeds even when ports
  // cannot be selected.
  if (!portsSelectable) {
    const MixerHooks& h = TheMixerHooks();
    if (h.message) h.message(kMsgOnlyOnePort, 0);
    return 1;
  }
  v->port = static_cast<uint8_t>(std::clamp(port, 0, 127));
  SendTrackState(track);
  // As with a channel change, the bank is resent only when one is set, and then the program.
  if (v->bank != 0) SendBank(Send, static_cast<uint16_t>(track), *v);
  SendProgram(track, *v);
  return 0;
}

std::string TrackDescription(int track) {
  const VoiceBlock* v = Voice(track);
  std::string text;
  if (!v || !v->nameText) return text;
  const uint8_t* p = BLK_Ptr(v->nameText);
  const uint16_t size = BLK_Size(v->nameText);
  // Copying stops at the block's end, at the first NUL or after kDescriptionMax characters,
  // whichever comes first.
  for (uint16_t i = 0; p && i < size && p[i] && text.size() < kDescriptionMax; ++i)
    text.push_back(static_cast<char>(p[i]));
  return text;
}

int SetTrackDescription(int track, const std::string& given) {
  if (!Voice(track)) return 1;
  // Longer input is cut to kDescriptionMax characters; if the text is unchanged, nothing is
  // allocated or freed.
  const std::string text = given.substr(0, kDescriptionMax);
  if (text == TrackDescription(track)) return 0;
  uint16_t block = 0;
  // An empty description allocates nothing: the old block is freed and nameText becomes 0.
  if (!text.empty()) {
    // The extra byte holds the terminating NUL that memcpy copies along.
    block = BLK_Alloc(static_cast<int32_t>(text.size() + 1));
    // When allocation fails, the out-of-memory handler runs and the old description is kept.
    if (!block) {
      RunOutOfMemoryHandler();
      return 1;
    }
    std::memcpy(BLK_Ptr(block), text.c_str(), text.size() + 1);
  }
  // The allocation may have moved the voice: look it up again.
  VoiceBlock* v = Voice(track);
  if (!v) return 1;
  // The old block is freed only once the new one exists, so the voice never points at freed
  // storage.
  if (v->nameText) BLK_Free(v->nameText);
  v->nameText = block;
  return 0;
}

// Programs are numbered from 1 for display, so program 40 shows as "41"; the name follows after a
// space only when asked for and not empty.
std::string ProgramLabel(int program, bool withName, const char* name) {
  std::string label = std::to_string(program + 1);
  if (withName && name && *name) label += std::string(" ") + name;
  return label;
}

}  // namespace nv
