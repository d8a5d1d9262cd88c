// Fast converters are templates over destination and source bits and channels, with the
// overwrite/add choice taken outside the frame loop; the reference versions below do the
// same arithmetic one sample at a time in 64-bit integers.
#include "ostrel32/converters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ostrel {
namespace {

// memcpy allows unaligned access; the value is read and written in host byte order.
inline int32_t Load16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store16(uint8_t* p, int32_t v) {
  const int16_t s = static_cast<int16_t>(v);
  std::memcpy(p, &s, 2);
}
inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }
inline int32_t ClampGain(int32_t g) { return Clamp(g, -kMaxIntGain, kMaxIntGain); }

// A source sample as the destination arithmetic wants it: 16-bit signed, widened 8-bit, or
// (8-bit into 8-bit) the byte minus 128.
template <int SB, int DB>
inline int32_t SourceSample(const uint8_t* p) {
  // For 8-bit into 16-bit, the byte is widened with the kWiden constants.
  if constexpr (SB == 16) {
    return Load16(p);
  } else if constexpr (DB == 16) {
    return (p[0] * kWidenSlope + kWidenIntercept) >> 8;
  } else {
    return p[0] - 128;
  }
}

template <int DB, int SB, bool kFirst>
inline void Put(uint8_t* d, int32_t x, int32_t g) {
  if constexpr (DB == 16) {
    // A gain of 4096 passes the sample unchanged, since the product is shifted right by 12.
    const int32_t t = (x * g) >> 12;
    Store16(d, Clamp(kFirst ? t : Load16(d) + t, -32768, 32767));
  } else {
    int32_t v;
    if constexpr (SB == 8)
      v = (x * g) >> 12;
    else
      v = (((x * g) >> 12) * kNarrowSlope + kNarrowIntercept) >> 16;
    // When mixing, the existing byte, re-centred on 0, is added before clamping.
    if constexpr (!kFirst) v = v + d[0] - 128;
    // The clamp keeps the stored byte within 0 to 255.
    d[0] = static_cast<uint8_t>(Clamp(v, -127, 128) + 127);
  }
}

template <int DB, int DC, int SB, int SC, bool kFirst>
void MixFrames(const uint8_t* __restrict src, uint8_t* __restrict dst, uint32_t frames,
               int32_t gl, int32_t gr) {
  constexpr int kSrcFrame = SB / 8 * SC;
  constexpr int kDstFrame = DB / 8 * DC;
  // Mono output takes only the source's left sample, scaled by the larger of the two gains.
  const int32_t gm = std::max(gl, gr);
  for (uint32_t i = 0; i < frames; ++i) {
    const uint8_t* s = src + i * kSrcFrame;
    uint8_t* d = dst + i * kDstFrame;
    const int32_t left = SourceSample<SB, DB>(s);
    if constexpr (DC == 2) {
      const int32_t right = SC == 2 ? SourceSample<SB, DB>(s + SB / 8) : left;
      Put<DB, SB, kFirst>(d, left, gl);
      Put<DB, SB, kFirst>(d + DB / 8, right, gr);
    } else {
      Put<DB, SB, kFirst>(d, left, gm);
    }
  }
}

void FillSilence(uint8_t* p, uint32_t bytes, int bits) {
  std::memset(p, bits == 8 ? 128 : 0, bytes);
}

template <int DB, int DC, int SB, int SC>
int Convert(const DataRecord& src, DataRecord& dst, int32_t gl, int32_t gr, bool first) {
  constexpr uint32_t kSrcFrame = SB / 8 * SC;
  constexpr uint32_t kDstFrame = DB / 8 * DC;
  // Returns 0 when either buffer is missing or the source holds less than one frame.
  if (!src.buffer.data || !dst.buffer.data || src.buffer.used < kSrcFrame) return 0;
  const uint32_t capacity = dst.buffer.size / kDstFrame;
  // The frame count is limited by the destination's room, e.g. 1000 source frames into room for
  // 800 converts 800.
  const uint32_t frames = std::min(src.buffer.used / kSrcFrame, capacity);
  gl = ClampGain(gl);
  gr = ClampGain(gr);
  if (first) {
    MixFrames<DB, DC, SB, SC, true>(src.buffer.data, dst.buffer.data, frames, gl, gr);
    // The first source overwrites and pads the unused tail with silence; later sources add only
    // over their own frames.
    FillSilence(dst.buffer.data + frames * kDstFrame, (capacity - frames) * kDstFrame, DB);
  } else {
    MixFrames<DB, DC, SB, SC, false>(src.buffer.data, dst.buffer.data, frames, gl, gr);
  }
  return 1;
}

// Plain version: one sample at a time, formats read from the records.
int ReferenceConvert(const DataRecord& src, DataRecord& dst, int32_t gl, int32_t gr,
                     bool first) {
  const int sb = src.format->bitsPerSample, sc = src.format->channels;
  const int db = dst.format->bitsPerSample, dc = dst.format->channels;
  const uint32_t sfs = sb / 8 * sc, dfs = db / 8 * dc;
  if (!src.buffer.data || !dst.buffer.data || src.buffer.used < sfs) return 0;
  gl = ClampGain(gl);
  gr = ClampGain(gr);
  const uint32_t capacity = dst.buffer.size / dfs;
  uint32_t frames = src.buffer.used / sfs;
  if (frames > capacity) frames = capacity;
  for (uint32_t f = 0; f < capacity; ++f) {
    for (int c = 0; c < dc; ++c) {
      uint8_t* d = dst.buffer.data + f * dfs + c * (db / 8);
      if (f >= frames) {
        if (first) {
          if (db == 16) Store16(d, 0); else d[0] = 128;
        }
        continue;
      }
      // As in MixFrames, mono output or mono input uses channel 0 of the source.
      const int srcChannel = (sc == 2 && dc == 2) ? c : 0;
      const uint8_t* s = src.buffer.data + f * sfs + srcChannel * (sb / 8);
      const int64_t gain = dc == 2 ? (c == 0 ? gl : gr) : std::max(gl, gr);
      if (db == 16) {
        // The widening traced: byte 0 gives -32768, 128 gives 128 and 255 gives 32767.
        const int64_t sample = sb == 16 ? Load16(s) : (int64_t{s[0]} * 65792 - 8388608) >> 8;
        int64_t out = (sample * gain) >> 12;
        if (!first) out += Load16(d);
        Store16(d, static_cast<int32_t>(std::clamp<int64_t>(out, -32768, 32767)));
      } else {
        int64_t v;
        if (sb == 8)
          v = ((int64_t{s[0]} - 128) * gain) >> 12;
        else
          v = ((((int64_t{Load16(s)} * gain) >> 12) * 255) + 32895) >> 16;
        if (!first) v += int64_t{d[0]} - 128;
        d[0] = static_cast<uint8_t>(std::clamp<int64_t>(v, -127, 128) + 127);
      }
    }
  }
  return 1;
}

// Table index of a format: 0 16-bit stereo, 1 16-bit mono, 2 8-bit stereo, 3 8-bit mono.
int Kind(const WaveFormat& f) {
  // -1 marks a format no converter handles, so the choosers return null.
  if (f.channels != 1 && f.channels != 2) return -1;
  if (f.bitsPerSample == 16) return f.channels == 2 ? 0 : 1;
  if (f.bitsPerSample == 8) return f.channels == 2 ? 2 : 3;
  return -1;
}

#define OSTREL_ROW(DB, DC) \
  { Convert<DB, DC, 16, 2>, Convert<DB, DC, 16, 1>, Convert<DB, DC, 8, 2>, Convert<DB, DC, 8, 1> }
// The row is the destination kind and the column the source kind, e.g. 8-bit mono from 16-bit
// stereo is [3][0], Convert<8, 1, 16, 2>.
const Converter kConverters[4][4] = {
    OSTREL_ROW(16, 2), OSTREL_ROW(16, 1), OSTREL_ROW(8, 2), OSTREL_ROW(8, 1)};
#undef OSTREL_ROW

int32_t ToIntGain(double v) {
  // NaN compares unequal to itself and maps to 0; other values are clamped and then truncated
  // toward zero.
  if (!(v == v)) return 0;  // NaN
  v = std::clamp(v, double{-kMaxIntGain}, double{kMaxIntGain});
  return static_cast<int32_t>(v);
}

}  // namespace

Converter ChooseConverter(const WaveFormat& dst, const WaveFormat& src) {
  const int d = Kind(dst), s = Kind(src);
  return d < 0 || s < 0 ? nullptr : kConverters[d][s];
}

Converter ChooseReferenceConverter(const WaveFormat& dst, const WaveFormat& src) {
  return Kind(dst) < 0 || Kind(src) < 0 ? nullptr : ReferenceConvert;
}

IntGains TrackGains(float gainLeft, float gainRight, float pan, int32_t unit) {
  double left, right;
  // Panning right scales down only the left gain, and panning left only the right: pan 0.5 with
  // unit 4096 gives a left of 2048, and pan -0.25 gives a right of 3072.
  if (pan > 0) {
    left = (1.0 - pan) * gainLeft * unit;
    right = double{gainRight} * unit;
  } else {
    left = double{gainLeft} * unit;
    right = double{gainRight} * (pan + 1.0) * unit;
  }
  return {ToIntGain(left), ToIntGain(right)};
}

void ApplyGainStage(DataRecord& rec, bool muted, int32_t gl, int32_t gr) {
  if (!rec.format || !rec.buffer.data) return;
  const int bits = rec.format->bitsPerSample;
  if (bits != 8 && bits != 16) return;
  // Muting silences the whole buffer size, not just the used bytes.
  if (muted) {
    FillSilence(rec.buffer.data, rec.buffer.size, bits);
    return;
  }
  gl = ClampGain(gl);
  gr = ClampGain(gr);
  const bool stereo = rec.format->channels == 2;
  const int32_t gm = std::max(gl, gr);
  const uint32_t used = std::min(rec.buffer.used, rec.buffer.size);
  if (bits == 16) {
    for (uint32_t i = 0; i + 2 <= used; i += 2) {
      // Here 256 is unity, since the product is shifted by 8. In stereo, even sample indexes take
      // the left gain.
      const int32_t g = stereo ? ((i / 2) % 2 == 0 ? gl : gr) : gm;
      Store16(rec.buffer.data + i, Clamp((Load16(rec.buffer.data + i) * g) >> 8, -32768, 32767));
    }
  } else {
    for (uint32_t i = 0; i < used; ++i) {
      // 8-bit stereo alternates gains per byte, one byte per sample.
      const int32_t g = stereo ? (i % 2 == 0 ? gl : gr) : gm;
      const int32_t v = ((rec.buffer.data[i] - 128) * g) >> 8;
      rec.buffer.data[i] = static_cast<uint8_t>(Clamp(v, -127, 128) + 127);
    }
  }
}

int PeakLevel(const WaveFormat& format, const uint8_t* data, uint32_t used) {
  if (!data) return 0;
  if (format.bitsPerSample == 8) {
    int peak = 0;
    // Only samples above the midpoint raise the peak, so it starts at 0.
    for (uint32_t i = 0; i < used; ++i) peak = std::max(peak, data[i] - 128);
    return peak;
  }
  if (format.bitsPerSample == 16) {
    int32_t peak = 0;
    for (uint32_t i = 0; i + 2 <= used; i += 2) peak = std::max(peak, Load16(data + i));
    // The 16-bit peak is scaled to the 8-bit range: 32767 gives 127.
    return peak * 127 / 32767;
  }
  return 0;
}

WaveFormat PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
  WaveFormat f{};
  f.formatTag = kFormatPcm;
  f.channels = channels;
  f.samplesPerSec = rate;
  f.blockAlign = static_cast<uint16_t>(bits / 8 * channels);
  f.avgBytesPerSec = rate * f.blockAlign;
  f.bitsPerSample = bits;
  return f;
}

void OwnedFormat::Set(const WaveFormat* f) {
  if (!f) {
    bytes_.clear();
    return;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(f);
  // Copies the base struct plus cbSize extra bytes; a null format leaves the store empty.
  bytes_.assign(p, p + sizeof(WaveFormat) + f->cbSize);
}

uint32_t BufferFrames(uint32_t samplesPerSec) {
  // A quarter second of frames: 44100 gives 11025.
  return static_cast<uint32_t>(samplesPerSec * 250.0 * 0.001);
}

uint32_t BufferBytes(const WaveFormat& f) {
  if (!PlayableRate(f.samplesPerSec)) return 0;
  const double bytes = double(BufferFrames(f.samplesPerSec)) * f.blockAlign;
  // 0 signals a rate that is not playable or a buffer larger than kMaxBufferBytes.
  return bytes > double(kMaxBufferBytes) ? 0 : static_cast<uint32_t>(bytes);
}

}  // namespace ostrel
