// Plain records shared by every part of the wave library.
//
//   WaveFormat       the 18-byte format record (layout of the system's WAVEFORMATEX)
//   OwnedFormat      an owned copy of a format, cbSize + 18 bytes long, or none
//   WaveTime         the 24-byte time record of wave starts and stops
//   DataBuffer, DataRecord   what nodes hand each other: format, data, size, used
//   WaveHeader       the device buffer header (layout of WAVEHDR on 32-bit Windows)
//   WaveOutCaps, WaveInCaps  device capabilities (layouts of WAVEOUTCAPSA, WAVEINCAPSA)
//   message, event, state and error numbers
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ostrel {

#pragma pack(push, 1)
struct WaveFormat {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18);
static_assert(offsetof(WaveFormat, channels) == 2);
static_assert(offsetof(WaveFormat, samplesPerSec) == 4);
static_assert(offsetof(WaveFormat, avgBytesPerSec) == 8);
static_assert(offsetof(WaveFormat, blockAlign) == 12);
static_assert(offsetof(WaveFormat, bitsPerSample) == 14);
static_assert(offsetof(WaveFormat, cbSize) == 16);

constexpr uint16_t kFormatPcm = 1;
// A format chunk shorter than this lacks the bits per sample.
constexpr uint32_t kMinFormatChunk = 16;

// A PCM format record from its three figures.
WaveFormat PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits);

// Owned copy of a format record with its cbSize extra bytes.
class OwnedFormat {
 public:
  OwnedFormat() = default;
  explicit OwnedFormat(const WaveFormat* f) { Set(f); }
  // Copies cbSize + 18 bytes from f; nullptr clears.
  void Set(const WaveFormat* f);
  void Clear() { bytes_.clear(); }
  bool Empty() const { return bytes_.empty(); }
  const WaveFormat* Get() const {
    return bytes_.empty() ? nullptr : reinterpret_cast<const WaveFormat*>(bytes_.data());
  }
  size_t Size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// Six 32-bit fields; field 0 is milliseconds, field 1 the clock position.
struct WaveTime {
  uint32_t field[6];
};
static_assert(sizeof(WaveTime) == 24);

struct DataBuffer {
  uint8_t* data;
  uint32_t size;  // capacity in bytes
  uint32_t used;  // bytes holding samples
};

// A format and a buffer, handed down the node tree. wantFrames, when non-zero, asks the
// sources for that many frames instead of a whole buffer (offline mixing in short steps).
struct DataRecord {
  const WaveFormat* format;
  DataBuffer buffer;
  uint32_t wantFrames;
};

// Device buffer header: the system's WAVEHDR on 32-bit Windows (32 bytes there).
struct WaveHeader {
  uint8_t* data;
  uint32_t bufferLength;
  uint32_t bytesRecorded;
  uintptr_t user;
  uint32_t flags;
  uint32_t loops;
  WaveHeader* next;
  uintptr_t reserved;
};
static_assert(sizeof(void*) != 4 || sizeof(WaveHeader) == 32);

#pragma pack(push, 1)
struct WaveOutCaps {
  uint16_t mid;
  uint16_t pid;
  uint32_t driverVersion;
  char name[32];
  uint32_t formats;
  uint16_t channels;
  uint16_t reserved1;
  uint32_t support;
};
struct WaveInCaps {
  uint16_t mid;
  uint16_t pid;
  uint32_t driverVersion;
  char name[32];
  uint32_t formats;
  uint16_t channels;
  uint16_t reserved1;
};
#pragma pack(pop)
static_assert(sizeof(WaveOutCaps) == 52 && offsetof(WaveOutCaps, formats) == 40);
static_assert(sizeof(WaveInCaps) == 48 && offsetof(WaveInCaps, channels) == 44);

// Library state bits.
enum : uint32_t { WVS_PLAYING = 0x01, WVS_RECORDING = 0x02, WVS_ARMED = 0x04, WVS_PAUSED = 0x10 };

// Error codes kept as the last error.
enum : int32_t { WVERR_RATE = 1, WVERR_FORMAT = 2, WVERR_PLAY = 3, WVERR_RECORD = 4 };

// Messages posted to the host window.
enum : uint32_t { WVM_PLAYDONE = 0x1021, WVM_RECORDSTATUS = 0x1023, WVM_LEVEL = 0x0412 };

// Node events.
enum : uint32_t {
  WVN_OUT_OPENED = 100, WVN_OUT_FILLED = 101, WVN_OUT_DONE = 102, WVN_OUT_CLOSED = 103,
  WVN_IN_OPENED = 200, WVN_IN_DONE = 201, WVN_IN_CLOSED = 202,
  WVN_LEVEL = 300, WVN_WAVE_STARTED = 400
};

// Window messages the stream workers handle (the system's values).
enum : uint32_t {
  kMsgClose = 0x0010,
  kMsgOutOpen = 0x3BB, kMsgOutClose = 0x3BC, kMsgOutDone = 0x3BD,
  kMsgInOpen = 0x3BE, kMsgInClose = 0x3BF, kMsgInData = 0x3C0
};

// Fixed figures of the library.
constexpr int kDefaultTrackCount = 2;
constexpr int kOutputBuffers = 4;
constexpr int kInputBuffers = 5;
constexpr int kMaxBuffers = 16;
constexpr uint32_t kBufferMs = 250;
constexpr uint32_t kLatencyMs = (kOutputBuffers - 1) * kBufferMs;
constexpr uint32_t kDiskReserve = 0x200000;
constexpr uint32_t kSemaphoreWaitMs = 1000;

// Sampling rates a device can play or record. Formats outside are refused where a format is
// judged (verification, the play and record formats, offline mixing): a damaged rate would
// otherwise size buffers of gigabytes.
constexpr uint32_t kMinSampleRate = 1000;
constexpr uint32_t kMaxSampleRate = 384000;
constexpr bool PlayableRate(uint32_t rate) {
  return rate >= kMinSampleRate && rate <= kMaxSampleRate;
}
// The largest buffer the library allocates: a quarter second at 384 kHz of 8 channels of
// 32-bit samples fits.
constexpr uint32_t kMaxBufferBytes = 1u << 22;

// Bytes of one 250 ms buffer at a format: trunc(rate * 250 * 0.001) * block align; 0 when
// the rate is not playable or the buffer would exceed kMaxBufferBytes.
uint32_t BufferBytes(const WaveFormat& f);
// Frames of one 250 ms buffer at a rate.
uint32_t BufferFrames(uint32_t samplesPerSec);

}  // namespace ostrel
