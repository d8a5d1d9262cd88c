/*
 * Moves the punch range between the Punch In/Out dialog's fields and song ticks. PunchToFields
 * turns the range's ticks into 1-based measure numbers through SongBars. PunchFromFields reads
 * both fields through ReadMeasure, which reports a bad field and returns 0, and writes the range
 * only when both measures pass.
 */
#include "sequencer/punch_fields.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace nv {
namespace {

// A measure number of the field, or 0 (reported) when it is not one in range.
int ReadMeasure(DialogFields& dialog, int control, int lowest) {
  const std::string text = dialog.Text(control);
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  size_t digits = i;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  size_t end = digits;
  while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end]))) ++end;
  // Only optional spaces, one to five digits and optional spaces are accepted: " 12 " gives 12,
  // while "1 2" fails because the text goes on after the spaces.
  if (digits == i || end != text.size() || digits - i > 5) {
    FieldError(dialog, control, kErrInvalidParameter);
    return 0;
  }
  const int value = std::atoi(text.c_str() + i);
  if (value < lowest || value > kPunchMaxMeasure) {
    FieldError(dialog, control, kErrMeasureRange);
    return 0;
  }
  return value;
}

}  // namespace

void PunchToFields(DialogFields& dialog, const PunchRange& range, const SongBars& bars) {
  int in = 1, out = 2;
  // A range whose out is not after its in counts as unset.
  if (range.out > range.in) {
    in = bars.BarOf(range.in) + 1;
    out = bars.BarOf(range.out) + 1;
  }
  dialog.SetText(kPunchInControl, std::to_string(in));
  dialog.SetText(kPunchOutControl, std::to_string(out));
}

int PunchFromFields(DialogFields& dialog, const SongBars& bars, PunchRange* range) {
  const bool on = dialog.IsChecked(kPunchOnControl);
  const int in = ReadMeasure(dialog, kPunchInControl, 1);
  if (!in) return 0;
  const int out = ReadMeasure(dialog, kPunchOutControl, 1);
  if (!out) return 0;
  // Equal measures fail too: in 3 and out 3 is reported on the out field.
  if (out <= in) {
    FieldError(dialog, kPunchOutControl, kErrMeasureRange);
    return 0;
  }
  // The range changes only here, so a rejected dialog leaves it as it was.
  range->on = on;
  // Bars are counted from 0, so measure 1 starts at BarStart(0).
  range->in = bars.BarStart(in - 1);
  range->out = bars.BarStart(out - 1);
  return 1;
}

}  // namespace nv
