// Builders of RIFF WAVE bytes for the wave library tests, and a library on the portable
// platform with in-memory files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ostrel32/library.h"
#include "ostrel32/wave_types.h"

namespace ostrel::test {

inline void PutU32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
inline void PutId(std::vector<uint8_t>& v, const char* id) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(id[i]));
}
inline uint32_t GetU32(const std::vector<uint8_t>& v, size_t at) {
  return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 |
         uint32_t(v[at + 3]) << 24;
}

// One chunk: id, size, data, pad byte when odd.
inline void PutChunk(std::vector<uint8_t>& v, const char* id, const std::vector<uint8_t>& data) {
  PutId(v, id);
  PutU32(v, uint32_t(data.size()));
  v.insert(v.end(), data.begin(), data.end());
  if (data.size() & 1) v.push_back(0);
}

inline std::vector<uint8_t> FormatBytes(const WaveFormat& f, size_t length) {
  std::vector<uint8_t> b(sizeof f, 0);
  std::memcpy(b.data(), &f, sizeof f);
  b.resize(length, 0);
  return b;
}

// RIFF WAVE from a list of chunks (already laid out).
inline std::vector<uint8_t> Riff(const std::vector<uint8_t>& chunks, const char* form = "WAVE") {
  std::vector<uint8_t> v;
  PutId(v, "RIFF");
  PutU32(v, uint32_t(chunks.size() + 4));
  PutId(v, form);
  v.insert(v.end(), chunks.begin(), chunks.end());
  return v;
}

// A plain file: fmt (16 bytes for PCM) then data.
inline std::vector<uint8_t> MakeWav(const WaveFormat& f, const std::vector<uint8_t>& samples,
                                    size_t fmtLength = 16) {
  std::vector<uint8_t> chunks;
  PutChunk(chunks, "fmt ", FormatBytes(f, fmtLength));
  PutChunk(chunks, "data", samples);
  return Riff(chunks);
}

inline std::vector<uint8_t> Samples16(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

inline std::vector<int16_t> As16(const std::vector<uint8_t>& b) {
  std::vector<int16_t> s(b.size() / 2);
  std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

// A library on the portable platform whose files live in memory.
struct LibraryFixture {
  MemoryFiles files;
  PortablePlatform platform;
  WaveLibrary lib{&platform};
  static constexpr uintptr_t kHost = 0x1234;

  explicit LibraryFixture(bool devices = false) {
    platform.memoryFiles = &files;
    if (devices) {
      platform.outConfig.count = 1;
      platform.inConfig.count = 1;
    }
  }
  // A file of frames frames at the format; 16-bit samples count up from 1, 8-bit are 200.
  void AddFile(const std::string& name, const WaveFormat& f, uint32_t frames) {
    std::vector<uint8_t> data(size_t(frames) * f.blockAlign);
    if (f.bitsPerSample == 16) {
      for (size_t i = 0; i < data.size() / 2; ++i) {
        const int16_t v = int16_t(1 + i % 1000);
        std::memcpy(&data[i * 2], &v, 2);
      }
    } else {
      std::fill(data.begin(), data.end(), uint8_t(200));
    }
    files.Put(name, MakeWav(f, data));
  }
};

}  // namespace ostrel::test
