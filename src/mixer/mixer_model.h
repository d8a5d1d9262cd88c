// The Mixer View's model: what a strip's controls do to the song and the engine, the meters
// and their decay, the master meter, the slider scales and the window's width.
//
//   MixerHooks / SetMixerHooks   the engine, messages, redraws and the wave library
//   Mixer()                      the view's state (mode, solo flag, armed wave track, meters)
//   MixerSlider                  loudness slider moved to v (velocity or channel volume)
//   SliderValue, SliderMax       what a strip's slider shows, and its top
//   MixerMute, MixerSolo, MixerRecord   the three strip buttons (they exclude each other)
//   MixerPan                     the pan control (controller 10 on the track's channel)
//   NoteLevel, MeterSegments, MasterSplit   meter arithmetic
//   MixerNotePlayed, MixerMeterTick, ClearMixerMeters   meters driven by played notes
//   MixerWindowWidth             the window's width kept to whole strips
//   SendTrackState               one track's settings to the engine again (0x1000)
//
// Tracks are numbered from 0 in voice-list order; the first WaveTrackCount() are wave
// tracks. Portable: every effect outside the song and this state goes through the hooks; an
// unset hook does nothing. All of it runs on the program's main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "corbit/sequencer_interface.h"
#include "song/wave_track_count.h"

namespace nv {

// Controls of a strip, as codes of the strip callbacks and of the redraw message.
enum MixerControl : int {
  kCtlSlider = 1,
  kCtlMute = 2,
  kCtlSolo = 3,
  kCtlRecord = 4,
  kCtlPan = 5,
  kCtlSettings = 6,
  kCtlMeter = 7,
};

constexpr int kMeterSegments = 11;
constexpr int kMeterDecayStep = 2;        // segments a decaying meter loses per tick
constexpr int kVelocityScaleMax = 200;    // slider top in velocity mode (percent)
constexpr int kStripWidth = 72;

// Messages of the strip buttons (string ids).
constexpr uint16_t kMsgWarningCaption = 33;
constexpr uint16_t kMsgCannotMute = 128;
constexpr uint16_t kMsgCannotSolo = 129;
constexpr uint16_t kMsgIllegalDuringRecord = 65479;

struct MixerHooks {
  // SQ_ChangeState; unset: nothing is sent.
  std::function<int(const SequencerRequest&)> send;
  // A message box: text id with caption id (0: the product title).
  std::function<void(uint16_t text, uint16_t caption)> message;
  // One control of one strip changed (the window redraws it).
  std::function<void(int track, int control, int value)> redraw;
  // The transport plays or records (record arming is refused then).
  std::function<bool()> transportRunning;
  // Wave library: waves a track holds, gain, mute and pan (0..127, 64 the centre).
  std::function<int(int track)> waveCount;
  std::function<void(int track, double gain)> setWaveGain;
  std::function<void(int track, bool muted)> setWaveMute;
  std::function<void(int track, int pan)> setWavePan;
  // The song changed (its modified flag).
  std::function<void()> songModified;
};
void SetMixerHooks(const MixerHooks& hooks);
MixerHooks& TheMixerHooks();

struct StripMeter {
  int8_t level = 0;  // lit segments 0..11
  bool decaying = false;
  uint8_t velocity = 0;  // the level (0..127) that lit it, for the master meter
};

struct MixerState {
  bool channelVolumeMode = true;  // false: the sliders scale note velocity
  bool miniMixer = false;
  bool soloFlag = false;          // some track plays solo
  int armedWaveTrack = -1;        // the record-enabled wave track, -1 none
  std::vector<StripMeter> meters; // one per track
  int masterLeft = 0, masterRight = 0;  // 0..127
};
MixerState& Mixer();
void ResetMixer();

// Slider: v in 0..SliderMax(track). 0 done, 1 no such track.
int SliderMax(int track);
int SliderValue(int track);
int MixerSlider(int track, int v);

// Buttons: down is the button's new position. 0 done, 1 refused (a message was shown).
int MixerMute(int track, bool down);
int MixerSolo(int track, bool down);
int MixerRecord(int track, bool down);
// Which of the strip's buttons shows down for a play state.
bool MuteShown(uint8_t playState);
bool SoloShown(uint8_t playState);
bool RecordShown(int track, uint8_t playState);

// Pan 0..127 (64 centre); sent as controller 10 when the track has a channel, to the wave
// library for a wave track.
int MixerPan(int track, int pan);

// Meter arithmetic.
int NoteLevel(int velocity, uint8_t velocityScale, int8_t volume, uint8_t masterScale);
int MeterSegments(int level);
struct MasterParts {
  int left, right;
};
MasterParts MasterSplit(int level, uint8_t pan);

// A played note (measure block id, ordinal; negative for a note-off) lights its strip.
// Returns the track index or -1.
int MixerNotePlayed(uint16_t measure, int ordinal);
// Sets a strip's level directly (0..127; 0 starts its decay).
void MixerMeterLevel(int track, int level);
// One tick of the decay timer: true while some meter still decays.
bool MixerMeterTick();
void ClearMixerMeters();
// Recomputes the master meter from the strips; true when it changed.
bool UpdateMasterMeter();
// The track a measure belongs to (-1 none); the table is rebuilt after song changes.
int TrackOfMeasure(uint16_t measure);
void ForgetMeasureTracks();

// Width of the window: base by the screen's width plus two frames, larger widths rounded
// down to whole strips.
int MixerBaseWidth(int screenWidth, int frameWidth);
int MixerWindowWidth(int requested, int screenWidth, int frameWidth);
// Strips that fit in a width.
int StripsInWidth(int width, int screenWidth, int frameWidth);

// The track's settings to the engine (command 0x1000); the engine's result.
int SendTrackState(int track);

}  // namespace nv
