// What the wave tests under Wine share: wave files made from a seed, plain PCM read back,
// the wave events of a saved song, norvane-cli run as a child, the program's windows and
// dialogs found, and played audio compared with an offline mix.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/platform.h"
#include "files/song_file.h"
#include "shell/win/program_harness.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace wavetest {

// A wave file of noise-like samples (a fixed generator per seed), none of them silent.
inline void WriteWave(const std::string& path, uint32_t rate, uint16_t channels, uint16_t bits,
                      double seconds, uint32_t seed) {
  const uint32_t frames = static_cast<uint32_t>(rate * seconds);
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  std::vector<uint8_t> data(size_t(frames) * align);
  uint32_t x = seed;
  for (size_t i = 0; i < data.size(); i += bits / 8) {
    x = x * 1664525u + 1013904223u;
    if (bits == 16) {
      int16_t v = static_cast<int16_t>((x >> 16) & 0x3FFF);  // well inside full scale
      v = static_cast<int16_t>(v + 100);
      if (x & 0x8000) v = static_cast<int16_t>(-v);
      std::memcpy(&data[i], &v, 2);
    } else {
      const int v = 20 + int((x >> 16) % 80);
      data[i] = static_cast<uint8_t>(x & 0x8000 ? 128 - v : 128 + v);
    }
  }
  std::vector<uint8_t> f;
  auto u32 = [&](uint32_t v) { for (int k = 0; k < 4; ++k) f.push_back(uint8_t(v >> (8 * k))); };
  auto u16 = [&](uint16_t v) { f.push_back(uint8_t(v)); f.push_back(uint8_t(v >> 8)); };
  f.insert(f.end(), {'R', 'I', 'F', 'F'});
  u32(uint32_t(36 + data.size()));
  f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * align);
  u16(align);
  u16(bits);
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  u32(uint32_t(data.size()));
  f.insert(f.end(), data.begin(), data.end());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
}

struct Pcm {
  uint32_t rate = 0;
  uint16_t channels = 0, bits = 0;
  std::vector<int> samples;  // 16-bit scale, interleaved
};

// Reads a plain PCM file (8-bit samples widened as (u - 128) x 256).
inline bool ReadPcm(const std::string& path, Pcm* out) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
    return false;
  uint16_t bits = 0;
  size_t at = 12;
  auto u32 = [&](size_t p) { return uint32_t(b[p]) | b[p + 1] << 8 | b[p + 2] << 16 | uint32_t(b[p + 3]) << 24; };
  while (at + 8 <= b.size()) {
    const uint32_t size = u32(at + 4);
    const size_t body = at + 8;
    if (!std::memcmp(&b[at], "fmt ", 4) && body + 16 <= b.size()) {
      out->channels = uint16_t(b[body + 2] | b[body + 3] << 8);
      out->rate = u32(body + 4);
      bits = uint16_t(b[body + 14] | b[body + 15] << 8);
    } else if (!std::memcmp(&b[at], "data", 4)) {
      if (bits != 8 && bits != 16) return false;
      out->bits = bits;
      const size_t end = std::min(b.size(), body + size);
      for (size_t i = body; i + bits / 8 <= end; i += bits / 8)
        out->samples.push_back(bits == 16 ? int(int16_t(b[i] | b[i + 1] << 8))
                                          : (int(b[i]) - 128) * 256);
      return true;
    }
    at = body + size + (size & 1);
  }
  return false;
}

// Played audio against the offline mix: where the first sound of each lies apart (frames),
// and the largest sample difference after that alignment over the whole mix, in least
// significant bits of the mix's sample size (256 on the 16-bit scale for 8-bit samples).
struct Comparison {
  bool ok = false;  // same format and the played audio covers the mix
  long offset = 0;
  int worst = 0;
  size_t worstFrame = 0;
};
inline Comparison Compare(const Pcm& got, const Pcm& want) {
  Comparison c;
  if (got.rate != want.rate || got.channels != want.channels || want.channels == 0) return c;
  const size_t ch = want.channels;
  auto firstSound = [&](const Pcm& p) {
    for (size_t i = 0; i < p.samples.size(); ++i)
      if (p.samples[i] != 0) return i / ch;
    return p.samples.size() / ch;
  };
  const size_t wantFirst = firstSound(want);
  c.offset = long(firstSound(got)) - long(wantFirst);
  if (long(got.samples.size() / ch) < long(want.samples.size() / ch) + c.offset) return c;
  for (size_t f = wantFirst; f < want.samples.size() / ch; ++f)
    for (size_t k = 0; k < ch; ++k) {
      const int d = std::abs(got.samples[(long(f) + c.offset) * long(ch) + long(k)] -
                             want.samples[f * ch + k]);
      if (d > c.worst) c.worst = d, c.worstFrame = f;
    }
  if (want.bits == 8) c.worst = (c.worst + 255) / 256;
  c.ok = true;
  return c;
}

// The wave events of a saved song: the file names they hold, with their measure and tick.
struct SavedWave {
  int track, measure, tick;
  std::string path;
};
inline std::vector<SavedWave> WavesOf(const std::string& song) {
  nv::ScopedFakePlatform platform;
  nv::ResetSongGlobals();
  std::vector<SavedWave> out;
  if (nv::LoadSong(song.c_str()) == 0) {
    int track = 0;
    nv::ForEachVoice([&](uint16_t voice) {
      int bar = 0;
      nv::ForEachMeasure(voice, [&](uint16_t m) {
        for (uint16_t at = nv::FindEvent(m, nv::kFirstEventOffset, nv::kEvWave, -1, -1); at;
             at = nv::FindEvent(m, static_cast<uint16_t>(at + nv::BLK_Ptr(m)[at]), nv::kEvWave,
                                -1, -1)) {
          nv::WaveEvent e;
          std::memcpy(&e, nv::BLK_Ptr(m) + at, sizeof e);
          const char* name = reinterpret_cast<const char*>(nv::BLK_Ptr(e.nameBlock));
          out.push_back({track, bar, e.h.time, name ? std::string(name, e.nameLength) : ""});
        }
        ++bar;
        return true;
      });
      ++track;
      return true;
    });
  }
  nv::CloseSong();
  nv::ResetSongGlobals();
  return out;
}

// The mixing fields of a saved song's tracks: volume, pan, play state and the volume scale.
struct SavedMix {
  int volume, pan, playState;
};
inline std::vector<SavedMix> MixOf(const std::string& song, int* volumeScale) {
  nv::ScopedFakePlatform platform;
  nv::ResetSongGlobals();
  std::vector<SavedMix> out;
  if (nv::LoadSong(song.c_str()) == 0) {
    *volumeScale = nv::HeaderA().volumeScale;
    nv::ForEachVoice([&](uint16_t voice) {
      const auto* v = nv::BLK_As<nv::VoiceBlock>(voice);
      out.push_back({v->volume, v->pan, v->playState});
      return true;
    });
  }
  nv::CloseSong();
  nv::ResetSongGlobals();
  return out;
}

// Runs norvane-cli.exe with the arguments (each quoted); true when it ends with 0.
inline bool RunCli(const std::vector<std::string>& args) {
  std::string cmd;
  cmd.append(1, '"').append(nvtest::ProgramFolder()).append("norvane-cli.exe\"");
  for (const std::string& a : args) cmd.append(" \"").append(a).append(1, '"');
  std::vector<char> line(cmd.begin(), cmd.end());
  line.push_back('\0');
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return code == 0;
}

inline bool NewSongFile(const std::string& path) {
  DeleteFileA(path.c_str());
  return RunCli({"new", path});
}

inline HWND FindDescendant(HWND parent, const char* cls) { return nvtest::FindChild(parent, cls); }

// A visible dialog of process pid: a file dialog (it has a file name field) when caption is
// null, else the one with that caption.
inline HWND WaitDialog(DWORD pid, const char* caption, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 50) {
    HWND dlg = nullptr;
    while ((dlg = FindWindowExA(nullptr, dlg, "#32770", nullptr))) {
      DWORD owner = 0;
      GetWindowThreadProcessId(dlg, &owner);
      if (owner != pid || !IsWindowVisible(dlg)) continue;
      char text[128] = "";
      GetWindowTextA(dlg, text, sizeof text);
      if (caption ? lstrcmpA(text, caption) == 0
                  : GetDlgItem(dlg, 0x47c) != nullptr || GetDlgItem(dlg, 0x480) != nullptr)
        return dlg;
    }
    Sleep(50);
  }
  return nullptr;
}

inline void ClickButton(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

inline bool WaitGone(HWND window, int ms = 5000) {
  for (int waited = 0; waited < ms && IsWindow(window); waited += 20) Sleep(20);
  return !IsWindow(window);
}

}  // namespace wavetest
