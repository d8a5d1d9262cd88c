// The Punch In/Out dialog's fields: whether punch recording is on, and the measures where it
// begins and ends (counted from 1; what is played from the start of the first measure to the
// start of the second is kept).
//
//   kPunchOnControl, kPunchInControl, kPunchOutControl   the dialog's controls
//   PunchToFields      the range into the fields (a range not set shows measures 1 and 2)
//   PunchFromFields    the fields into the range: 1 accepted, 0 a field reported (FieldError)
#pragma once

#include "sequencer/recorder.h"
#include "sequencer/song_bars.h"
#include "shell/dialog_fields.h"

namespace nv {

constexpr int kPunchOnControl = 40, kPunchInControl = 41, kPunchOutControl = 42;
constexpr int kPunchMaxMeasure = 9999;

void PunchToFields(DialogFields& dialog, const PunchRange& range, const SongBars& bars);
int PunchFromFields(DialogFields& dialog, const SongBars& bars, PunchRange* range);

}  // namespace nv
