// Sample conversion and mixing arithmetic (integer only, fixed point).
//
//   Converter, ChooseConverter          the sixteen fast converters, chosen by destination
//                                       and source channels (1, 2) and bits (8, 16)
//   ChooseReferenceConverter            plain per-sample versions the fast ones are held to
//   kWidenSlope ... kNarrowIntercept    8-to-16 and 16-to-8 bit line coefficients
//   TrackGains                          integer gains from gain and pan (1/4096 or 1/256)
//   ApplyGainStage                      in-place scaling or silence of a buffer (1/256 units)
//   PeakLevel                           0 ... 127 peak of a buffer, positive excursions only
//
// A converter mixes src.buffer.used bytes of source frames into dst (its capacity in frames
// bounds the work). The first writer overwrites and fills the rest of dst with silence; the
// others add. Returns 1, or 0 when the source holds less than one frame.
#pragma once

#include <cstdint>

#include "ostrel32/wave_types.h"

namespace ostrel {

using Converter = int (*)(const DataRecord& src, DataRecord& dst, int32_t gainLeft,
                          int32_t gainRight, bool firstWriter);

// nullptr when the combination has no converter.
Converter ChooseConverter(const WaveFormat& dst, const WaveFormat& src);
Converter ChooseReferenceConverter(const WaveFormat& dst, const WaveFormat& src);

// Straight lines scaled and truncated: 8-bit u -> 16-bit (u * slope + intercept) >> 8, and
// 16-bit t -> 8-bit (t * slope + intercept) >> 16.
constexpr int32_t LineSlope(double x0, double y0, double x1, double y1, double scale) {
  return static_cast<int32_t>((y1 - y0) / (x1 - x0) * scale);
}
constexpr int32_t LineIntercept(double x0, double y0, double x1, double y1, double scale) {
  return static_cast<int32_t>((y0 - (y1 - y0) / (x1 - x0) * x0) * scale);
}
constexpr int32_t kWidenSlope = LineSlope(0, -32768, 255, 32767, 256.0);
constexpr int32_t kWidenIntercept = LineIntercept(0, -32768, 255, 32767, 256.0);
constexpr int32_t kNarrowSlope = LineSlope(-32768, -127, 32767, 128, 65536.0);
constexpr int32_t kNarrowIntercept = LineIntercept(-32768, -127, 32767, 128, 65536.0);
static_assert(kWidenSlope == 65792 && kWidenIntercept == -8388608);
static_assert(kNarrowSlope == 255 && kNarrowIntercept == 32895);

// Integer gains never exceed this magnitude, so sample * gain always fits 32 bits.
constexpr int32_t kMaxIntGain = 65535;

struct IntGains {
  int32_t left;
  int32_t right;
};

// Pan law: pan > 0 lowers the left side by (1 - pan), pan <= 0 lowers the right by (pan + 1).
// unit is 4096 for tracks and 256 for gain stages.
IntGains TrackGains(float gainLeft, float gainRight, float pan, int32_t unit);

// Scales buffer.used bytes in place by the format (1/256 gains), or, muted, writes silence
// over the whole capacity (16-bit 0, 8-bit 128). Mono buffers use the larger gain.
void ApplyGainStage(DataRecord& rec, bool muted, int32_t gainLeft, int32_t gainRight);

// Peak of the used bytes: 8-bit max(byte - 128), 16-bit max(sample) * 127 / 32767, from 0.
int PeakLevel(const WaveFormat& format, const uint8_t* data, uint32_t used);

}  // namespace ostrel
