/*
 * Connects the song header's ruler resolution and three tuning values to the time-correction
 * engine, and holds the logic of the two dialogs that edit them. ChangeRulerResolution checks the
 * new grid against the song's rulermark denominators. It then writes the song and the program
 * defaults, runs the caller's hooks, re-initialises the engine and re-notates the whole song.
 * TuningDialog works in shown percents and turns them into stored values only on writing. It hands
 * values to its apply callback on the second timer tick after a change, on OK when some are still
 * pending, and on Cancel when the applied values had moved away from those at opening.
 */
#include "score/transcription_settings.h"

#include "base/platform.h"
#include "prenta/prenta.h"
#include "score/transcription.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace nv {

// The triplet flag is set exactly on the resolutions divisible by 3 (12, 24, 48, 96), the same
// test RulerResolutionTooLow uses; the last two entries have no caption.
const RulerChoice kRulerChoices[8] = {
    {8, "8th Notes", 625, 3, false},
    {12, "8th Note Triplets and Quarter Notes", 626, 4, true},
    {16, "16th Notes", 624, 4, false},
    {24, "16th Note Triplets and 8th Notes", 627, 5, true},
    {32, "32nd Notes", 623, 5, false},
    {48, "32nd Note Triplets and 16th Notes", 628, 6, true},
    {64, nullptr, 622, 6, false},
    {96, nullptr, 629, 7, true},
};

const RulerChoice& RulerChoiceForStored(int resolution) {
  for (const RulerChoice& c : kRulerChoices)
    if (c.resolution == resolution) return c;
  // Any value not in the table, for example 20, falls back to the 16 entry at index 2.
  return kRulerChoices[2];
}

bool RulerResolutionTooLow(int resolution, int largestDenominator) {
  // Example: resolution 24 with denominator 16 passes this test, but 24 is a multiple of 3 and 16
  // > 12, so it is refused; resolution 16 with denominator 16 is accepted.
  if (largestDenominator > resolution) return true;
  return resolution % 3 == 0 && largestDenominator > resolution / 2;
}

int LargestDenominator() {
  // Stays 0 when the chain has no rulermarks; the chain of header A is walked, or header B's when
  // A has none.
  int largest = 0;
  ForEachRulermark(HeaderA().rulerHeader ? HeaderA().rulerHeader : HeaderB().rulerHeader,
                   [&](uint16_t id) {
                     int den = RulermarkDenominator(BLK_As<RulermarkHeader>(id));
                     if (den > largest) largest = den;
                     return true;
                   });
  return largest;
}

void ApplyTranscriptionSettings(int fourth) {
  SongHeader& a = HeaderA();
  int res = a.rulerResolution ? a.rulerResolution : 16;
  // Zero means unset; a value that does not divide 384 also becomes 16, so the division is exact:
  // 16 hands 24, and 12 hands 32 with the triplet flag set.
  if (384 % res != 0) res = 16;
  TC_InitRulerResolution(384 / res, res % 3 == 0);
  TC_InitTuningVariables(a.tuningPosition, a.tuningRestRemoval, a.tuningDuration,
                         fourth >= 0 ? static_cast<uint32_t>(fourth) : a.tuningFurther,
                         a.transcriptionFlags & 1);
  // The grand staff is decided per track by the program (TC_PutStaffLayout).
  uint32_t voices = Transcription().twoVoices ? static_cast<uint32_t>(TcVoicesPerStaff) : 0u;
  TC_InitVoiceOptions(voices | TcGrandStaff);
}

void KeepTuningAsDefaults() {
  SongHeader& a = HeaderA();
  SongHeader& d = HeaderDefaults();
  // Only these three values are copied; the fourth value and the flag bit are not.
  d.tuningPosition = a.tuningPosition;
  d.tuningRestRemoval = a.tuningRestRemoval;
  d.tuningDuration = a.tuningDuration;
}

int ChangeRulerResolution(int resolution, const RulerChangeHooks& hooks) {
  SongHeader& a = HeaderA();
  int old = a.rulerResolution ? a.rulerResolution : 16;
  // An unchanged value returns before anything is touched, so the hooks and the song-wide
  // re-notation run only on a real change.
  if (resolution == old) return 0;
  if (RulerResolutionTooLow(resolution, LargestDenominator())) {
    ShowMessageId(kMsgRulerTooLow);
    return kMsgRulerTooLow;
  }
  const RulerChoice& c = RulerChoiceForStored(resolution);
  a.rulerResolution = static_cast<uint8_t>(resolution);
  SetHdrU8(a, kHdrRulerLevel, static_cast<uint8_t>(c.level));
  // The program's own copy, which new songs start from.
  HeaderDefaults().rulerResolution = a.rulerResolution;
  SetHdrU8(HeaderDefaults(), kHdrRulerLevel, static_cast<uint8_t>(c.level));
  if (hooks.persist) hooks.persist(resolution, c.level);
  // resetStepTriplet runs at most once: before the step length is scaled when the new grid has no
  // triplets, or after the engine has the new grid when it does.
  if (!c.triplet && hooks.resetStepTriplet) hooks.resetStepTriplet();
  if (hooks.scaleStepLength) hooks.scaleStepLength(resolution, old);
  TC_InitRulerResolution(384 / resolution, c.triplet);
  if (c.triplet && hooks.resetStepTriplet) hooks.resetStepTriplet();
  if (hooks.rebuildDivisionTables) hooks.rebuildDivisionTables();
  a.modified = 1;
  // Re-reads everything from the header, including the resolution just set, before every measure
  // is re-notated.
  ApplyTranscriptionSettings();
  RenotateSong();
  return 0;
}

// Integer division makes the two maps lossy: shown 15 stores as 1440 / 100 = 14, and 14 shows as
// 1400 / 96 = 14.
int TuningShown(int stored) { return stored * 100 / 96; }
int TuningStored(int shown) { return shown * 96 / 100; }

namespace {

// Rows are indexed by TuningVar; each row holds the three preset buttons' values, and kLow / kHigh
// are the scroll bounds.
constexpr int kPresets[3][3] = {{0, 16, 100}, {0, 25, 100}, {33, 65, 100}};
constexpr int kLow[3] = {0, 0, 25};
constexpr int kHigh[3] = {200, 200, 100};

}  // namespace

TuningDialog::TuningDialog(void (*apply)(const int shown[3])) : apply_(apply) {
  SongHeader& a = HeaderA();
  storedAtOpen_[kNotePosition] = a.tuningPosition;
  storedAtOpen_[kRestRemoval] = a.tuningRestRemoval;
  storedAtOpen_[kNoteDuration] = a.tuningDuration;
  shown_[kNotePosition] = TuningShown(a.tuningPosition);
  shown_[kRestRemoval] = TuningShown(a.tuningRestRemoval);
  // Note Duration is shown as stored, without the percent conversion.
  shown_[kNoteDuration] = a.tuningDuration;
  for (int i = 0; i < 3; ++i) atOpen_[i] = applied_[i] = shown_[i];
}

uint16_t TuningDialog::Stored(int v) const {
  // A value shown as it was at opening keeps what was stored: percent and stored value do not
  // map one to one (15 shows as 15 %, which stores as 14).
  if (shown_[v] == atOpen_[v]) return static_cast<uint16_t>(storedAtOpen_[v]);
  return static_cast<uint16_t>(v == kNoteDuration ? shown_[v] : TuningStored(shown_[v]));
}

void TuningDialog::StoreInSong() const {
  SongHeader& a = HeaderA();
  a.tuningPosition = Stored(kNotePosition);
  a.tuningRestRemoval = Stored(kRestRemoval);
  a.tuningDuration = Stored(kNoteDuration);
}

int TuningDialog::PresetValue(TuningVar v, int index) { return kPresets[v][index]; }

int TuningDialog::CheckedPreset(TuningVar v) const {
  for (int i = 0; i < 3; ++i)
    if (shown_[v] == kPresets[v][i]) return i;
  return -1;
}

void TuningDialog::ChoosePreset(TuningVar v, int index) {
  shown_[v] = kPresets[v][index];
  Changed();
}

void TuningDialog::Scroll(TuningVar v, ScrollAction action, int thumb) {
  int x = shown_[v];
  switch (action) {
    case kLineUp: x -= 1; break;
    case kLineDown: x += 1; break;
    case kPageUp: x -= 10; break;
    case kPageDown: x += 10; break;
    case kTop: x = kLow[v]; break;
    case kBottom: x = kHigh[v]; break;
    case kThumb: x = thumb; break;
  }
  // Example: Note Duration at 30 with Page Up gives 20, which is raised to 25; a Line Up from 26
  // also lands on 25.
  if (v == kNoteDuration && x < 26) x = 25;
  if (x < kLow[v]) x = kLow[v];
  if (x > kHigh[v]) x = kHigh[v];
  shown_[v] = x;
  Changed();
}

void TuningDialog::Changed() { ticksSinceChange_ = 0; }

void TuningDialog::Tick() {
  if (ticksSinceChange_ < 0) return;
  // Changed sets the counter to 0, so the first tick only reaches 1 and the second applies; -1
  // then stops further ticks until the next change.
  if (++ticksSinceChange_ < 2) return;
  ticksSinceChange_ = -1;
  // The song's values are written here without marking the song changed; only OK does that.
  if (shown_[0] == applied_[0] && shown_[1] == applied_[1] && shown_[2] == applied_[2]) return;
  StoreInSong();
  for (int i = 0; i < 3; ++i) applied_[i] = shown_[i];
  if (apply_) apply_(shown_);
}

void TuningDialog::Ok() {
  StoreInSong();
  HeaderA().modified = 1;
  KeepTuningAsDefaults();
  // Values changed since the last timer tick have not reached the engine yet.
  ticksSinceChange_ = -1;
  // Also applies when Tick never fired, so the engine never misses the final values.
  if (shown_[0] != applied_[0] || shown_[1] != applied_[1] || shown_[2] != applied_[2]) {
    for (int i = 0; i < 3; ++i) applied_[i] = shown_[i];
    if (apply_) apply_(shown_);
  }
}

void TuningDialog::Cancel() {
  bool differ = false;
  for (int i = 0; i < 3; ++i) {
    if (applied_[i] != atOpen_[i]) differ = true;
    shown_[i] = atOpen_[i];
  }
  ticksSinceChange_ = -1;
  // Always rewrites the song, even when nothing was applied, so values shown as at opening store
  // their original figures.
  StoreInSong();
  if (differ) {
    for (int i = 0; i < 3; ++i) applied_[i] = atOpen_[i];
    if (apply_) apply_(shown_);
  }
}

}  // namespace nv
