/*
 * Turns the song's voice blocks into engine requests: per-track setup commands and the channel
 * controllers a track needs at the start. SendTrackSetups lists every voice first and sends one
 * begin request with that count. Then, for each readable voice, it sends a setup request and, when
 * the voice has a valid channel, its bank, pan (10), reverb (91) and chorus (93) controllers.
 * Every request goes through the caller's send function; an error does not stop the sequence, and
 * the first nonzero result is returned.
 */
#include "sequencer/track_setup.h"

#include <vector>

#include "sequencer/loop_prep.h"
#include "song/block_store.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

constexpr uint8_t kBankMsbOnly = 0x08;  // flags bit 3: GS-style bank select, MSB alone

int SendController(const std::function<int(const SequencerRequest&)>& send, uint16_t track,
                   uint8_t channel, uint8_t controller, uint8_t value) {
  SequencerRequest r = {};
  r.command = kSqSendMessage;
  // Status byte is 0xB0 plus the channel counted from 0 (channel 1 gives 0xB0); the value byte is
  // masked to 7 bits.
  r.message[0] = static_cast<uint8_t>(0xB0 | ((channel - 1) & 15));
  r.message[1] = controller;
  r.message[2] = value & 127;
  r.trackForMessage = track;
  return send(r);
}

}  // namespace

int SendBank(const std::function<int(const SequencerRequest&)>& send, uint16_t track,
             const VoiceBlock& v) {
  // With no valid channel, nothing is sent and success (0) is reported.
  if (v.channel < 1 || v.channel > 16) return 0;
  // With bit 3 of the flags the stored number is the bank-select MSB itself (as the MIDI
  // import keeps it); otherwise it is MSB x 128 + LSB.
  if (v.flags & kBankMsbOnly)
    return SendController(send, track, v.channel, 0, static_cast<uint8_t>(v.bank & 127));
  // Split form: the MSB is bank >> 7 and the LSB its low 7 bits (SendController masks them), so
  // bank 130 sends 1 and then 2.
  int first = SendController(send, track, v.channel, 0, static_cast<uint8_t>(v.bank >> 7));
  const int second = SendController(send, track, v.channel, 32, static_cast<uint8_t>(v.bank));
  // Both controllers are always sent; the MSB's error takes precedence over the LSB's.
  return first != 0 ? first : second;
}

SequencerRequest TrackSetupRequest(const VoiceBlock& voice, uint16_t track) {
  const VoiceBlock* v = &voice;
  SequencerRequest r = {};
  r.command = kSqTrackSetup;
  r.setupTrack = track;
  r.trackPort = v->port;
  // A channel outside 1..16 or a program of 128 or more is sent as kSqUnsetU8, not as a clamped
  // value.
  r.trackChannel = v->channel >= 1 && v->channel <= 16 ? v->channel : kSqUnsetU8;
  r.trackProgram = v->program < 128 ? v->program : kSqUnsetU8;
  r.trackOctave = v->octave;
  r.trackVolume = v->volume;
  r.trackVelocityPercent = v->velocityScale;
  r.setupPlayState = v->playState;
  r.setupFlags =
      v->loopByte != kNoLoop && v->loopField == kEndlessRepeat ? kSetupFlagEndlessLoop : 0;
  r.trackForMessage = 0xFFFF;
  return r;
}

int SendTrackSetups(const std::function<int(const SequencerRequest&)>& send) {
  if (!send) return 0;
  std::vector<uint16_t> voices;
  // Ids are collected first. The track index sent is each voice's position in this list, so an
  // unreadable voice still uses up its index.
  ForEachVoice([&](uint16_t id) {
    voices.push_back(id);
    return true;
  });
  int first = 0;
  auto keep = [&](int r) {
    if (r != 0 && first == 0) first = r;
  };
  SequencerRequest begin = {};
  begin.command = kSqTrackSetupBegin;
  // The count includes voices whose block later cannot be read and is skipped.
  begin.setupTrackCount = static_cast<uint16_t>(voices.size());
  keep(send(begin));
  for (size_t i = 0; i < voices.size(); ++i) {
    const VoiceBlock* v = BLK_As<VoiceBlock>(voices[i]);
    if (!v) continue;
    const SequencerRequest r = TrackSetupRequest(*v, static_cast<uint16_t>(i));
    keep(send(r));
    // A track without a valid channel gets no controllers.
    if (r.trackChannel == kSqUnsetU8) continue;
    const uint16_t track = static_cast<uint16_t>(i);
    // A bank of 0 sends no bank select; pan is sent only below 128, and reverb and chorus only
    // when not negative.
    if (v->bank != 0) keep(SendBank(send, track, *v));
    if (v->pan < 128) keep(SendController(send, track, v->channel, 10, v->pan));
    if (v->reverb >= 0) keep(SendController(send, track, v->channel, 91, v->reverb));
    if (v->chorus >= 0) keep(SendController(send, track, v->channel, 93, v->chorus));
  }
  return first;
}

}  // namespace nv
