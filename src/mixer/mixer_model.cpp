#include "mixer/mixer_model.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "sequencer/track_setup.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

MixerHooks g_hooks;
MixerState g_mixer;

// Measure block id -> track index, built from the voices' measure chains when a played note
// names a measure it does not know.
std::unordered_map<uint16_t, int> g_measureTracks;
bool g_measureTracksBuilt = false;
bool g_measureTracksRebuilt = false;  // a miss rebuilt the table once since it was forgotten

constexpr uint8_t kStateRecordWithData = 5;
constexpr uint8_t kStateRecordCounted = 6;

VoiceBlock* Voice(int track) { return track >= 0 ? VoiceByIndex(track, nullptr) : nullptr; }

int Send(const SequencerRequest& r) { return g_hooks.send ? g_hooks.send(r) : 0; }

void Message(uint16_t text) {
  if (g_hooks.message) g_hooks.message(text, kMsgWarningCaption);
}

void Redraw(int track, int control, int value) {
  if (g_hooks.redraw) g_hooks.redraw(track, control, value);
}

void Modified() {
  HeaderA().modified = 1;
  if (g_hooks.songModified) g_hooks.songModified();
}

// Volume v combined with the song's volume scale s: v x s / 100, at most 127.
int CombineVolume(int v, int s) { return std::clamp(v * s / 100, 0, 127); }

// A wave track's mute state, from its play state.
void SendWaveMute(int track) {
  const VoiceBlock* v = Voice(track);
  if (!v || !g_hooks.setWaveMute) return;
  g_hooks.setWaveMute(track, v->playState == kPlayStateMuted ||
                                 v->playState == kPlayStateMutedToo);
}

// A wave track whose volume was never set plays at the library's own gain, 1.0: its slider
// stands where that gain is (volume 64 of 127, about 100 on the velocity scale), so that the
// slider shows what is heard and a click anywhere else changes it.
constexpr int kWaveUnityVolume = 64;

// A wave track's gain follows its volume, then its mute state.
void SendWaveState(int track) {
  const VoiceBlock* v = Voice(track);
  if (!v) return;
  const double gain =
      v->volume == kNotSetI8
          ? 1.0
          : CombineVolume(std::max<int>(0, v->volume), HeaderA().volumeScale) * 2.0 / 127.0;
  if (g_hooks.setWaveGain) g_hooks.setWaveGain(track, gain);
  SendWaveMute(track);
}

// Whether a track holds something that can be muted or played solo.
bool CanSoundAlone(int track, const VoiceBlock& v, bool buttonWasDown) {
  if (IsWaveTrack(track)) {
    const int waves = g_hooks.waveCount ? g_hooks.waveCount(track) : 0;
    return buttonWasDown || (v.playState != kPlayStateEmpty && waves > 0);
  }
  return v.playState != kPlayStateEmpty && v.playState != kPlayStateRecordEnabled;
}

bool AnySolo() {
  bool solo = false;
  ForEachVoice([&](uint16_t id) {
    const VoiceBlock* v = BLK_As<VoiceBlock>(id);
    if (v && v->playState == kPlayStateSolo) solo = true;
    return !solo;
  });
  return solo;
}

// The state a released record button leaves: empty tracks stay marked empty.
uint8_t ReleasedRecordState(int track, uint8_t state) {
  if (IsWaveTrack(track)) {
    const int waves = g_hooks.waveCount ? g_hooks.waveCount(track) : 0;
    return waves > 0 ? kPlayStateNormal : kPlayStateEmpty;
  }
  return state == kPlayStateEmpty || state == kPlayStateRecordEnabled ? kPlayStateEmpty
                                                                       : kPlayStateNormal;
}

void ShowButtons(int track) {
  const VoiceBlock* v = Voice(track);
  if (!v) return;
  Redraw(track, kCtlMute, MuteShown(v->playState));
  Redraw(track, kCtlSolo, SoloShown(v->playState));
  Redraw(track, kCtlRecord, RecordShown(track, v->playState));
}

// A new play state: the engine and (for a wave track) the wave library hear of it. Only the
// mute reaches the library: a mute, solo or arm leaves the track's gain as it was.
void SetPlayState(int track, VoiceBlock* v, uint8_t state) {
  v->playState = state;
  SendTrackState(track);
  if (IsWaveTrack(track)) SendWaveMute(track);
  ShowButtons(track);
}

SequencerRequest Controller(int track, uint8_t channel, uint8_t controller, uint8_t value) {
  SequencerRequest r = {};
  r.command = kSqSendMessage;
  r.message[0] = static_cast<uint8_t>(0xB0 | ((channel - 1) & 15));
  r.message[1] = controller;
  r.message[2] = value & 127;
  r.trackForMessage = static_cast<uint16_t>(track);
  return r;
}

bool HasChannel(const VoiceBlock& v) { return v.channel >= 1 && v.channel <= 16; }

void BuildMeasureTracks() {
  g_measureTracks.clear();
  int index = 0;
  ForEachVoice([&](uint16_t voiceId) {
    ForEachMeasure(voiceId, [&](uint16_t m) {
      g_measureTracks.emplace(m, index);
      return true;
    });
    ++index;
    return true;
  });
  g_measureTracksBuilt = true;
}

// Velocity of the ordinal-th note (from 1) of a measure, -1 when there is none.
int NoteVelocity(uint16_t measureId, int ordinal) {
  const MeasureHeader* m = BLK_As<MeasureHeader>(measureId);
  if (!m || ordinal < 1) return -1;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(m);
  uint32_t end = std::min<uint32_t>(m->bytesUsed, BLK_Size(measureId));
  uint32_t off = sizeof(MeasureHeader);
  int seen = 0;
  for (int k = 0; k < m->eventCount && off + sizeof(EventHead) <= end; ++k) {
    const uint8_t* rec = base + off;
    const int cb = rec[0];
    if (cb < static_cast<int>(sizeof(EventHead)) || off + cb > end) break;
    int16_t type;
    std::memcpy(&type, rec + 2, 2);
    if (type == kEvNote && cb >= 28 && ++seen == ordinal)
      return rec[offsetof(NoteEvent, velocity)];
    off += static_cast<uint32_t>(cb);
  }
  return -1;
}

void EnsureMeters(int track) {
  if (track >= 0 && static_cast<size_t>(track) >= g_mixer.meters.size())
    g_mixer.meters.resize(static_cast<size_t>(track) + 1);
}

}  // namespace

void SetMixerHooks(const MixerHooks& hooks) { g_hooks = hooks; }
MixerHooks& TheMixerHooks() { return g_hooks; }
MixerState& Mixer() { return g_mixer; }

void ResetMixer() {
  g_mixer = MixerState();
  g_hooks = MixerHooks();
  ForgetMeasureTracks();
}

int SendTrackState(int track) {
  const VoiceBlock* v = Voice(track);
  if (!v) return 0;
  return Send(TrackSetupRequest(*v, static_cast<uint16_t>(track)));
}

int SliderMax(int track) {
  if (!g_mixer.channelVolumeMode) return kVelocityScaleMax;
  (void)track;
  return 127;
}

int SliderValue(int track) {
  const VoiceBlock* v = Voice(track);
  if (!v) return 0;
  if (IsWaveTrack(track)) {
    const int volume = v->volume == kNotSetI8 ? kWaveUnityVolume : std::max<int>(0, v->volume);
    // Velocity mode shows the wave volume on the 0..200 scale it was set with.
    return g_mixer.channelVolumeMode ? volume : (volume * kVelocityScaleMax + 126) / 127;
  }
  if (!g_mixer.channelVolumeMode)
    return v->velocityScale == kSqUnsetPercent ? 100 : std::min<int>(v->velocityScale, 200);
  return v->volume == kNotSetI8 ? 100 : std::clamp<int>(v->volume, 0, 127);
}

int MixerSlider(int track, int value) {
  VoiceBlock* v = Voice(track);
  if (!v) return 1;
  const int top = SliderMax(track);
  value = std::clamp(value, 0, top);
  if (IsWaveTrack(track)) {
    v->volume = static_cast<int8_t>(g_mixer.channelVolumeMode ? value
                                                              : value * 127 / kVelocityScaleMax);
    SendWaveState(track);
    Modified();
    return 0;
  }
  if (!g_mixer.channelVolumeMode) {
    v->velocityScale = static_cast<uint8_t>(value);
    SendTrackState(track);
    Modified();
    return 0;
  }
  // Channel volume belongs to the channel: every track on the same port and channel follows.
  const uint8_t port = v->port, channel = v->channel;
  const bool shared = HasChannel(*v);
  int index = 0;
  ForEachVoice([&](uint16_t id) {
    VoiceBlock* o = BLK_As<VoiceBlock>(id);
    const int i = index++;
    if (!o || IsWaveTrack(i)) return true;
    if (i != track && !(shared && o->port == port && o->channel == channel)) return true;
    o->volume = static_cast<int8_t>(value);
    SendTrackState(i);
    if (i != track) Redraw(i, kCtlSlider, value);
    return true;
  });
  if (shared) Send(Controller(track, channel, 7, static_cast<uint8_t>(value)));
  Modified();
  return 0;
}

bool MuteShown(uint8_t s) { return s == kPlayStateMuted || s == kPlayStateMutedToo; }
bool SoloShown(uint8_t s) { return s == kPlayStateSolo; }
bool RecordShown(int track, uint8_t s) {
  if (IsWaveTrack(track)) return track == g_mixer.armedWaveTrack;
  return s == kPlayStateRecordEnabled || s == kStateRecordWithData || s == kStateRecordCounted;
}

int MixerMute(int track, bool down) {
  VoiceBlock* v = Voice(track);
  if (!v) return 1;
  if (!CanSoundAlone(track, *v, MuteShown(v->playState))) {
    Message(kMsgCannotMute);
    ShowButtons(track);
    return 1;
  }
  if (track == g_mixer.armedWaveTrack) g_mixer.armedWaveTrack = -1;
  SetPlayState(track, v, down ? kPlayStateMuted : kPlayStateNormal);
  g_mixer.soloFlag = AnySolo();
  return 0;
}

int MixerSolo(int track, bool down) {
  VoiceBlock* v = Voice(track);
  if (!v) return 1;
  if (!CanSoundAlone(track, *v, SoloShown(v->playState))) {
    Message(kMsgCannotSolo);
    ShowButtons(track);
    return 1;
  }
  if (track == g_mixer.armedWaveTrack) g_mixer.armedWaveTrack = -1;
  SetPlayState(track, v, down ? kPlayStateSolo : kPlayStateNormal);
  // The flag says whether any track still plays solo, not just this one.
  g_mixer.soloFlag = AnySolo();
  return 0;
}

int MixerRecord(int track, bool down) {
  VoiceBlock* v = Voice(track);
  if (!v) return 1;
  if (g_hooks.transportRunning && g_hooks.transportRunning()) {
    Message(kMsgIllegalDuringRecord);
    ShowButtons(track);
    return 1;
  }
  // At most one wave track is armed; arming anything releases it.
  const int armed = g_mixer.armedWaveTrack;
  if (down && armed >= 0 && armed != track) {
    g_mixer.armedWaveTrack = -1;
    if (VoiceBlock* w = Voice(armed)) SetPlayState(armed, w, ReleasedRecordState(armed, w->playState));
  }
  if (IsWaveTrack(track)) {
    if (down) {
      g_mixer.armedWaveTrack = track;
      SetPlayState(track, v, kPlayStateRecordEnabled);
    } else {
      if (g_mixer.armedWaveTrack == track) g_mixer.armedWaveTrack = -1;
      SetPlayState(track, v, ReleasedRecordState(track, v->playState));
    }
  } else if (down) {
    const uint8_t s = v->playState;
    SetPlayState(track, v,
                 s == kPlayStateEmpty || s == kPlayStateRecordEnabled ? kPlayStateRecordEnabled
                                                                      : kStateRecordWithData);
  } else {
    SetPlayState(track, v, ReleasedRecordState(track, v->playState));
  }
  g_mixer.soloFlag = AnySolo();
  return 0;
}

int MixerPan(int track, int pan) {
  VoiceBlock* v = Voice(track);
  if (!v) return 1;
  v->pan = static_cast<uint8_t>(std::clamp(pan, 0, 127));
  if (IsWaveTrack(track)) {
    if (g_hooks.setWavePan) g_hooks.setWavePan(track, v->pan);
  } else if (HasChannel(*v)) {
    Send(Controller(track, v->channel, 10, v->pan));
  }
  Modified();
  return 0;
}

int NoteLevel(int velocity, uint8_t velocityScale, int8_t volume, uint8_t masterScale) {
  int level = std::clamp(velocity, 0, 127);
  if (velocityScale != kSqUnsetPercent) level = std::min(127, level * velocityScale / 100);
  if (volume != kNotSetI8) level = std::min(127, level * std::max<int>(0, volume) / 127);
  return CombineVolume(level, masterScale);
}

int MeterSegments(int level) {
  if (level <= 0) return 0;
  return std::clamp((std::min(level, 127) + 6) * kMeterSegments / 128, 1, kMeterSegments);
}

MasterParts MasterSplit(int level, uint8_t pan) {
  const int p = pan > 127 ? 64 : pan;  // an unset pan is centred
  MasterParts parts;
  parts.left = p < 65 ? level : (128 - p) * level / 64;
  parts.right = p >= 64 ? level : p * level / 64;
  return parts;
}

void MixerMeterLevel(int track, int level) {
  if (track < 0) return;
  EnsureMeters(track);
  StripMeter& m = g_mixer.meters[static_cast<size_t>(track)];
  if (level <= 0) {
    m.decaying = m.level > 0;
  } else {
    m.level = static_cast<int8_t>(MeterSegments(level));
    m.velocity = static_cast<uint8_t>(std::min(level, 127));
    m.decaying = false;
  }
  Redraw(track, kCtlMeter, m.level);
}

int MixerNotePlayed(uint16_t measure, int ordinal) {
  int track = TrackOfMeasure(measure);
  if (track < 0) return -1;
  const VoiceBlock* v = Voice(track);
  if (!v) return -1;
  int level = 0;
  if (ordinal > 0) {
    const int velocity = NoteVelocity(measure, ordinal);
    if (velocity < 0) return -1;
    level = NoteLevel(velocity, v->velocityScale, v->volume, HeaderA().volumeScale);
  }
  MixerMeterLevel(track, level);
  return track;
}

bool MixerMeterTick() {
  bool any = false;
  for (size_t i = 0; i < g_mixer.meters.size(); ++i) {
    StripMeter& m = g_mixer.meters[i];
    if (!m.decaying) continue;
    m.level = static_cast<int8_t>(std::max(0, m.level - kMeterDecayStep));
    if (m.level == 0) {
      m.decaying = false;
      m.velocity = 0;
    } else {
      any = true;
      // The remaining level, in the 0..127 scale the master meter adds up.
      m.velocity = static_cast<uint8_t>(std::min(127, m.level * 128 / kMeterSegments));
    }
    Redraw(static_cast<int>(i), kCtlMeter, m.level);
  }
  return any;
}

void ClearMixerMeters() {
  for (size_t i = 0; i < g_mixer.meters.size(); ++i) {
    g_mixer.meters[i] = StripMeter();
    Redraw(static_cast<int>(i), kCtlMeter, 0);
  }
  g_mixer.masterLeft = g_mixer.masterRight = 0;
}

bool UpdateMasterMeter() {
  int left = 0, right = 0;
  for (size_t i = 0; i < g_mixer.meters.size(); ++i) {
    const StripMeter& m = g_mixer.meters[i];
    if (m.level == 0) continue;
    const VoiceBlock* v = Voice(static_cast<int>(i));
    const MasterParts p = MasterSplit(m.velocity, v ? v->pan : 64);
    left = std::max(left, p.left);
    right = std::max(right, p.right);
  }
  const bool changed = left != g_mixer.masterLeft || right != g_mixer.masterRight;
  g_mixer.masterLeft = left;
  g_mixer.masterRight = right;
  return changed;
}

int TrackOfMeasure(uint16_t measure) {
  if (measure == 0) return -1;
  if (!g_measureTracksBuilt) BuildMeasureTracks();
  auto it = g_measureTracks.find(measure);
  if (it == g_measureTracks.end()) {
    // The song may have changed since the table was made: look once more, but only once
    // until the table is forgotten again, so that stray references cost no rebuild each.
    if (g_measureTracksRebuilt) return -1;
    g_measureTracksRebuilt = true;
    BuildMeasureTracks();
    it = g_measureTracks.find(measure);
    if (it == g_measureTracks.end()) return -1;
  }
  return it->second;
}

void ForgetMeasureTracks() {
  g_measureTracks.clear();
  g_measureTracksBuilt = false;
  g_measureTracksRebuilt = false;
}

int MixerBaseWidth(int screenWidth, int frameWidth) {
  const int base = screenWidth == 800 ? 136 : screenWidth == 640 ? 120 : 144;
  return base + 2 * frameWidth;
}

int MixerWindowWidth(int requested, int screenWidth, int frameWidth) {
  const int base = MixerBaseWidth(screenWidth, frameWidth);
  if (requested <= base) return base;
  return base + (requested - base) / kStripWidth * kStripWidth;
}

int StripsInWidth(int width, int screenWidth, int frameWidth) {
  const int base = MixerBaseWidth(screenWidth, frameWidth);
  // The base width holds one strip and the master meter.
  return 1 + std::max(0, width - base) / kStripWidth;
}

}  // namespace nv
