// Whole-file reading and safe replacement of a file.
#include "files/midi_file_io.h"

#include <cstdio>
#include <string>

namespace nv {

bool ReadWholeFile(const char* path, std::vector<uint8_t>* out) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool ReplaceFileAtomically(const char* path, const std::vector<uint8_t>& bytes) {
  std::string tmp = std::string(path) + ".tmp~";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (std::fflush(f) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (ok) {
#ifdef _WIN32
    // rename does not replace an existing file here: move the old one aside first and put
    // it back if the new one cannot take its place.
    std::string old = std::string(path) + ".old~";
    std::remove(old.c_str());
    bool hadOld = std::rename(path, old.c_str()) == 0;
    ok = std::rename(tmp.c_str(), path) == 0;
    if (hadOld) {
      if (ok) std::remove(old.c_str());
      else std::rename(old.c_str(), path);
    }
#else
    ok = std::rename(tmp.c_str(), path) == 0;
#endif
  }
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

}  // namespace nv
