/*
 * Settings and bookkeeping for wave recording. Channel, bit and rate figures map to device format
 * bits, a PCM format record and a storage estimate per minute, with helpers to format that
 * estimate for display. WaveAudioChoices is the record dialog's model: Open loads the current
 * figures and the device formats, Click applies a preset or a single choice, and Enabled and
 * Checked say how each control shows. After a take, PlaceTake and RecordStartFromPosition locate
 * it in bars, beats and ticks. DropLeadingAudio trims the count-in from the WAV bytes, and
 * FinishWaveRecording drives naming, moving and placing through caller hooks.
 */
#include "wave/wave_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "sequencer/song_bars.h"
#include "wave/wave_tracks.h"

namespace nv {
namespace {

// The beat and tick fields of a start time are split by this figure: 250 ticks into a bar gives
// beat 2, tick 58.
constexpr int kTicksPerBeat = 96;
// Bars a song may have (the measure operations' limit).
constexpr int kMaxMeasures = 10920;

// Each of these three returns the device bits that allow one figure, or 0 for a figure the table
// does not know.
uint32_t RateBits(int rate) {
  switch (rate) {
    case 11025: return kFormats11k;
    case 22050: return kFormats22k;
    case 44100: return kFormats44k;
    default: return 0;
  }
}
uint32_t SizeBits(int bits) { return bits == 8 ? kFormats8Bit : bits == 16 ? kFormats16Bit : 0; }
uint32_t ChannelBits(int channels) {
  return channels == 1 ? kFormatsMono : channels == 2 ? kFormatsStereo : 0;
}

struct Preset {
  int control, channels, bits, rate;
};
// Open marks a preset as selected only when all three of its figures match the current settings.
constexpr Preset kPresets[] = {
    {kWaCtlGood, 1, 8, 11025},
    {kWaCtlBetter, 2, 16, 22050},
    {kWaCtlBest, 2, 16, 44100},
};

// The single choices: control, which figure, its value, the device bits that allow it.
struct Single {
  int control;
  // The WaveAudioChoices member a choice sets, so Click and Checked handle every single choice
  // through one table.
  int WaveAudioChoices::*figure;
  int value;
  uint32_t mask;
};
constexpr Single kSingles[] = {
    {kWaCtlStereo, &WaveAudioChoices::channels, 2, kFormatsStereo},
    {kWaCtlMono, &WaveAudioChoices::channels, 1, kFormatsMono},
    {kWaCtl8Bit, &WaveAudioChoices::bits, 8, kFormats8Bit},
    {kWaCtl16Bit, &WaveAudioChoices::bits, 16, kFormats16Bit},
    {kWaCtl11k, &WaveAudioChoices::rate, 11025, kFormats11k},
    {kWaCtl22k, &WaveAudioChoices::rate, 22050, kFormats22k},
    {kWaCtl44k, &WaveAudioChoices::rate, 44100, kFormats44k},
};

const Preset* PresetOf(int control) {
  for (const Preset& p : kPresets)
    if (p.control == control) return &p;
  return nullptr;
}
const Single* SingleOf(int control) {
  for (const Single& s : kSingles)
    if (s.control == control) return &s;
  return nullptr;
}

}  // namespace

// ANDs the three masks, so any unknown figure gives 0.
uint32_t FormatBit(int channels, int bits, int rate) {
  return RateBits(rate) & SizeBits(bits) & ChannelBits(channels);
}

// Without capabilities all three figures become 0. Otherwise each figure the formats do not allow
// falls back on its own, to mono, 8 bits or 11025 Hz.
void CorrectRecordSettings(bool haveCaps, uint32_t formats, int* channels, int* bits, int* rate) {
  if (!haveCaps) {
    *channels = *bits = *rate = 0;
    return;
  }
  if (!(ChannelBits(*channels) & formats)) *channels = 1;
  if (!(SizeBits(*bits) & formats)) *bits = 8;
  if (!(RateBits(*rate) & formats)) *rate = 11025;
}

// For example, stereo 16-bit at 44100 gives blockAlign 4 and avgBytesPerSec 176400.
ostrel::WaveFormat RecordFormat(int channels, int bits, int rate) {
  ostrel::WaveFormat f{};
  f.formatTag = 1;
  f.channels = static_cast<uint16_t>(channels);
  f.samplesPerSec = static_cast<uint32_t>(rate);
  f.blockAlign = static_cast<uint16_t>(bits / 8 * channels);
  f.avgBytesPerSec = f.blockAlign * f.samplesPerSec;
  f.bitsPerSample = static_cast<uint16_t>(bits);
  f.cbSize = 0;
  return f;
}

// Bytes per second times 60, divided by 1024, computed in 64 bits. Stereo 16-bit at 44100 gives
// 176400·60/1024 = 10335, truncated.
uint32_t StorageKbPerMinute(int channels, int bits, int rate) {
  if (channels <= 0 || bits <= 0 || rate <= 0) return 0;
  return static_cast<uint32_t>(uint64_t(bits / 8) * uint64_t(channels) * uint64_t(rate) * 60 /
                               1024);
}

// A separator goes before each group of three digits counted from the right: 1234567 with ","
// gives 1,234,567.
std::string GroupThousands(uint64_t n, const std::string& separator) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

// The first %s becomes number and the second becomes unit. Any later %s and every other character
// are copied unchanged.
std::string StorageLine(const std::string& pattern, const std::string& number,
                        const std::string& unit) {
  std::string out;
  int used = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && used < 2) {
      out += used++ == 0 ? number : unit;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// ---- the dialog's model ----

void WaveAudioChoices::Open(bool input, uint32_t deviceFormats, int ch, int b, int r) {
  hasInput = input;
  // With no input the formats are cleared, so Enabled turns every control off.
  formats = input ? deviceFormats : 0;
  channels = ch;
  bits = b;
  rate = r;
  preset = kWaCtlCustom;
  for (const Preset& p : kPresets)
    if (p.channels == ch && p.bits == b && p.rate == r) preset = p.control;
}

// Returns true for every control it knows. A preset overwrites all three figures. A single choice
// changes its figure only while Enabled allows it.
bool WaveAudioChoices::Click(int control) {
  if (const Preset* p = PresetOf(control)) {
    preset = control;
    channels = p->channels;
    bits = p->bits;
    rate = p->rate;
    return true;
  }
  if (control == kWaCtlCustom) {
    preset = control;
    return true;
  }
  if (const Single* s = SingleOf(control)) {
    if (Enabled(control)) this->*(s->figure) = s->value;
    return true;
  }
  return false;
}

bool WaveAudioChoices::Enabled(int control) const {
  if (!hasInput) return false;
  if (const Preset* p = PresetOf(control))
    return (formats & FormatBit(p->channels, p->bits, p->rate)) != 0;
  // Single choices are active only under the custom preset and when the device allows that figure.
  if (const Single* s = SingleOf(control)) return preset == kWaCtlCustom && (formats & s->mask);
  return control == kWaCtlCustom || control == kWaCtlAutoRecord;
}

bool WaveAudioChoices::Checked(int control) const {
  // Controls from kWaCtlGood to kWaCtlCustom are treated as the preset buttons.
  if (control >= kWaCtlGood && control <= kWaCtlCustom) return preset == control;
  if (const Single* s = SingleOf(control)) return this->*(s->figure) == s->value;
  return false;
}

// ---- after a recording ----

uint16_t DiskWarningFor(int64_t budget) {
  // Returns one message when the budget is used up, another when it is below 1000000, and 0 when
  // no warning is needed.
  if (budget <= 0) return 65389;
  if (budget < 1000000) return 65388;
  return 0;
}

// Negative positions count as 0. For example, position 500 in a bar starting at 384 is 116 ticks
// in: beat 1, tick 20.
ostrel::WaveTime RecordStartFromPosition(const SongBars& bars, int32_t position) {
  ostrel::WaveTime t{};
  if (position < 0) position = 0;
  const int bar = bars.BarOf(position);
  const int32_t into = position - bars.BarStart(bar);
  t.field[3] = static_cast<uint32_t>(bar);
  t.field[4] = static_cast<uint32_t>(into / kTicksPerBeat);
  t.field[5] = static_cast<uint32_t>(into % kTicksPerBeat);
  return t;
}

// Finds where a take begins. The count-in lasts the lead-in bars times the beats of the bar at
// position times 96 ticks. Its length in milliseconds uses the step from position to the next
// tick. If the recording began after the song start, the take goes on the first tick at or after
// that moment, and skipMs covers the gap. Otherwise it goes on tick 0 and skipMs covers the time
// before the song start. skipMs is scaled by 100/tempoPercent.
TakePlace PlaceTake(const SongBars& bars, int32_t position, int leadInBars, int tempoPercent) {
  TakePlace place;
  if (position < 0) position = 0;
  if (tempoPercent <= 0) tempoPercent = 100;
  const int32_t leadTicks = leadInBars > 0 ? leadInBars * bars.BeatsIn(bars.BarOf(position)) * kTicksPerBeat : 0;
  // The count-in runs at the tempo from position on (a change at position included).
  const double atPosition = SongMsAtTick(position);
  const double msPerTick = SongMsAtTick(int64_t(position) + 1) - atPosition;
  const double began = atPosition - leadTicks * msPerTick;
  double at = 0;
  if (began > 0) {
    // The estimate may land early; the loop steps forward until the tick's time reaches began,
    // within 1e-6, but never past position.
    int64_t tick = std::min<int64_t>(TickAtSongMs(began), position);
    while (tick < position && SongMsAtTick(tick) < began - 1e-6) ++tick;
    place.tick = static_cast<int32_t>(tick);
    at = SongMsAtTick(tick);
  } else {
    place.tick = 0;
  }
  place.skipMs = std::max(0.0, at - began) * 100.0 / tempoPercent;
  return place;
}

// Walks the RIFF chunks after the 12-byte header and takes the rate and block align from "fmt ".
// At "data" it drops whole frames, rounded to nearest and capped at the chunk's whole frames. It
// then rebuilds the file and rewrites the data and RIFF sizes. For example, 250 ms at 22050 Hz
// with align 4 drops 5513 frames, which is 22052 bytes. Returns false for a non-WAVE file, a data
// chunk before fmt, a negative or NaN ms, or no data chunk.
bool DropLeadingAudio(std::vector<uint8_t>* file, double ms) {
  std::vector<uint8_t>& b = *file;
  auto u32 = [&](size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
  };
  auto put32 = [](uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
  };
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
    return false;
  uint32_t rate = 0, align = 0;
  size_t at = 12;
  while (b.size() - at >= 8) {
    const size_t body = at + 8;
    // A chunk that claims more bytes than remain is clipped to the bytes that are present.
    const size_t size = std::min<size_t>(u32(at + 4), b.size() - body);
    if (!std::memcmp(&b[at], "fmt ", 4) && size >= 16) {
      rate = u32(body + 4);
      align = uint32_t(b[body + 12]) | uint32_t(b[body + 13]) << 8;
    } else if (!std::memcmp(&b[at], "data", 4)) {
      if (rate == 0 || align == 0 || !(ms >= 0)) return false;
      const double frames = std::floor(std::min(ms, 1e9) * rate / 1000.0 + 0.5);
      const size_t drop = std::min<size_t>(static_cast<size_t>(frames) * align, size / align * align);
      if (drop == 0) return true;
      const size_t end = body + size + (size & 1);  // the pad byte of an odd chunk
      const size_t kept = size - drop;
      std::vector<uint8_t> out(b.begin(), b.begin() + static_cast<long>(body));
      out.insert(out.end(), b.begin() + static_cast<long>(body + drop),
                 b.begin() + static_cast<long>(body + size));
      // An odd kept length gets a pad byte so that the chunks after it stay at even offsets.
      if (kept & 1) out.push_back(0);
      if (end < b.size()) out.insert(out.end(), b.begin() + static_cast<long>(end), b.end());
      put32(&out[at + 4], static_cast<uint32_t>(kept));
      put32(&out[4], static_cast<uint32_t>(out.size() - 8));
      b.swap(out);
      return true;
    }
    at = body + size + (size & 1);
    if (at > b.size()) break;
  }
  return false;
}

// Order matters. The warning comes first, then the name. Cancelling deletes the record file. A
// successful move renames the record file, while a copy deletes the original. Only after the file
// is in place are the count-in dropped and the start checked and placed.
WaveRecordOutcome FinishWaveRecording(int64_t budget, int track, const WaveRecordHooks& h) {
  if (const uint16_t warning = DiskWarningFor(budget)) h.warn(warning);
  const std::string record = h.recordFile();
  std::string name;
  if (!h.askSaveName(&name)) {
    if (!record.empty()) h.deleteFile(record);
    return WaveRecordOutcome::kDiscarded;
  }
  if (record.empty()) return WaveRecordOutcome::kNotSaved;
  // Choosing the record file itself keeps it where it is.
  if (!h.sameFile(record, name)) {
    if (h.moveReplacing(record, name)) {
      h.setRecordFile(name);
    } else if (h.copyReplacing(record, name)) {
      h.deleteFile(record);
    } else {
      return WaveRecordOutcome::kNotSaved;
    }
  }
  if (h.dropCountIn) h.dropCountIn(name);
  const ostrel::WaveTime start = h.recordStart();
  const uint32_t measure = start.field[3], beat = start.field[4], tick = start.field[5];
  // The start must fit the song: a bar below the limit, a beat up to 255 and a tick below 96.
  if (measure >= uint32_t(kMaxMeasures) || beat > 255 || tick >= uint32_t(kTicksPerBeat))
    return WaveRecordOutcome::kNotPlaced;
  if (!h.placeWave(track, static_cast<int>(measure), static_cast<int>(beat * kTicksPerBeat + tick),
                   name))
    return WaveRecordOutcome::kNotPlaced;
  return WaveRecordOutcome::kKept;
}

}  // namespace nv
