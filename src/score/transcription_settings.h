// The settings that steer transcription: the ruler resolution (Score View Settings) and the
// tuning values (Transcription Parameters), with the logic of both dialogs.
//
//   kRulerChoices, RulerChoiceForStored, RulerResolutionTooLow, ChangeRulerResolution
//   ApplyTranscriptionSettings   hand the song's values to the time-correction engine
//   TuningShown / TuningStored   dialog percent <-> stored value
//   TuningDialog                 presets, scrolling, the 500 ms settle, OK and Cancel
#pragma once

#include <cstdint>

namespace nv {

struct RulerChoice {
  int resolution;       // divisions per whole note
  const char* caption;  // radio button text, nullptr when there is no button
  int controlId;
  int level;
  bool triplet;
};
extern const RulerChoice kRulerChoices[8];  // in the order the OK handler reads the buttons
constexpr uint16_t kMsgRulerTooLow = 65416;

// The choice checked when the dialog opens: the stored value, or "16th Notes" when it is not
// in the table.
const RulerChoice& RulerChoiceForStored(int resolution);
// True when a time-signature denominator of the song is too large for the resolution (above
// it, or above half of it for a triplet grid).
bool RulerResolutionTooLow(int resolution, int largestDenominator);
// Hooks of the ruler-resolution change that belong to other parts of the program.
struct RulerChangeHooks {
  void (*resetStepTriplet)() = nullptr;        // step entry leaves its triplet state
  void (*scaleStepLength)(int newRes, int oldRes) = nullptr;
  void (*rebuildDivisionTables)() = nullptr;   // every rulermark's division table
  void (*persist)(int resolution, int level) = nullptr;
};
// OK of the Score View Settings with a new resolution: 0 done (or unchanged), kMsgRulerTooLow
// when refused (the message is shown, the old value stays).
int ChangeRulerResolution(int resolution, const RulerChangeHooks& hooks);
// The largest denominator over the song's rulermarks.
int LargestDenominator();

// Initialises the time-correction engine from the song (ruler resolution, tuning values,
// fourth byte, flag bit); fourth >= 0 is handed instead of the song's fourth byte (an old
// song's load passes 1).
void ApplyTranscriptionSettings(int fourth = -1);
// The song's three tuning values become the program's defaults (what new songs start with).
void KeepTuningAsDefaults();

// Note Position and Rest Removal are stored as percent x 96 / 100 and shown x 100 / 96.
int TuningShown(int stored);
int TuningStored(int shown);

enum TuningVar { kNotePosition = 0, kRestRemoval = 1, kNoteDuration = 2 };
enum ScrollAction { kLineUp, kLineDown, kPageUp, kPageDown, kTop, kBottom, kThumb };

// The Transcription Parameters dialog without its window: values as shown (percent).
class TuningDialog {
 public:
  // Reads the song's values; apply is called to hand values to the engine and re-transcribe.
  explicit TuningDialog(void (*apply)(const int shown[3]));
  int Shown(TuningVar v) const { return shown_[v]; }
  // Which preset button is checked, -1 none (only an exact match checks one).
  int CheckedPreset(TuningVar v) const;
  static int PresetValue(TuningVar v, int index);  // index 0..2 as the buttons are listed
  void ChoosePreset(TuningVar v, int index);
  void Scroll(TuningVar v, ScrollAction action, int thumb = 0);
  // The 500 ms timer: after a change, once the values stayed the same for a whole period
  // (the second tick after the change), they are applied.
  void Tick();
  // Keep: the song's values (song marked changed) and the program's defaults; values not yet
  // applied by the timer are applied now.
  void Ok();
  void Cancel();  // restore the values at opening; re-apply if any differed from them

 private:
  void Changed();
  uint16_t Stored(int v) const;  // what the song stores for a variable as shown now
  void StoreInSong() const;
  int shown_[3];
  int storedAtOpen_[3];
  int atOpen_[3];
  int applied_[3];
  int ticksSinceChange_ = -1;  // -1: nothing pending
  void (*apply_)(const int shown[3]);
};

}  // namespace nv
