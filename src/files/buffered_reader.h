// Reading a file through a fixed buffer refilled with whole reads.
//
//   BufferedReader(file, size)   reads from an open std::FILE (not owned)
//   Read(dst, n)                 n bytes or false (a short read leaves the reader failed)
//   Skip(n)                      the same without copying
//
// A request that crosses the buffer's end takes the rest of the buffer, refills, and goes
// on from the start of the new buffer as often as it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace nv {

class BufferedReader {
 public:
  BufferedReader(std::FILE* file, size_t bufferSize) : file_(file), buffer_(bufferSize) {}

  bool Read(void* dst, size_t n) {
    uint8_t* out = static_cast<uint8_t*>(dst);
    while (n > 0) {
      if (pos_ == len_ && !Fill()) return false;
      size_t take = n < len_ - pos_ ? n : len_ - pos_;
      if (out) {
        std::memcpy(out, buffer_.data() + pos_, take);
        out += take;
      }
      pos_ += take;
      n -= take;
    }
    return true;
  }
  bool Skip(size_t n) { return Read(nullptr, n); }
  bool ok() const { return ok_; }

 private:
  bool Fill() {
    if (!ok_) return false;
    len_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    pos_ = 0;
    if (len_ == 0) ok_ = false;
    return ok_;
  }

  std::FILE* file_;
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0, len_ = 0;
  bool ok_ = true;
};

}  // namespace nv
