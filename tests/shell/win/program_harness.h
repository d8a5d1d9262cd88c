// Runs norvane32.exe as a user would: a song on the command line, the engine on the capture
// port, commands posted to the main window; reads the capture and the Tape Deck back.
// Used by the end-to-end tests and by the lateness benchmark.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace nvtest {

// One line of the capture: "MS STATUS DATA...".
struct Captured {
  double ms = 0;
  std::vector<int> bytes;
};

inline std::vector<Captured> ReadCapture(const std::string& path) {
  std::vector<Captured> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    Captured c;
    if (!(s >> c.ms)) continue;
    std::string hex;
    while (s >> hex) c.bytes.push_back(static_cast<int>(std::strtol(hex.c_str(), nullptr, 16)));
    if (!c.bytes.empty()) out.push_back(c);
  }
  return out;
}

inline std::string ProgramFolder() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p = path;
  return p.substr(0, p.find_last_of("\\/") + 1);
}

inline std::string TempFile(const char* name) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  return std::string(dir) + name;
}

// Settings written into norvane.ini for one run; the file's earlier values come back after.
class SettingsOverride {
 public:
  void Set(const char* section, const char* key, const char* value) {
    char old[256];
    const DWORD n = GetPrivateProfileStringA(section, key, "\x01", old, sizeof old, kFile);
    saved_.push_back({section, key, n == 1 && old[0] == '\x01' ? std::string() : old,
                      !(n == 1 && old[0] == '\x01')});
    WritePrivateProfileStringA(section, key, value, kFile);
  }
  ~SettingsOverride() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      WritePrivateProfileStringA(it->section.c_str(), it->key.c_str(),
                                 it->present ? it->value.c_str() : nullptr, kFile);
  }

 private:
  static constexpr const char* kFile = "norvane.ini";
  struct Saved {
    std::string section, key, value;
    bool present;
  };
  std::vector<Saved> saved_;
};

class Program {
 public:
  ~Program() { Close(); }

  // Starts the program on `song` with the capture in `capture` (emptied first).
  bool Start(const std::string& song, const std::string& capture) {
    capture_ = capture;
    DeleteFileA(capture.c_str());
    SetEnvironmentVariableA("NORVANE_MIDI_CAPTURE", capture.c_str());
    std::string cmd;
    cmd.append(1, '"').append(ProgramFolder()).append("norvane32.exe\" \"");
    cmd.append(song).append(1, '"');
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    const BOOL ok = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   ProgramFolder().c_str(), &si, &pi_);
    SetEnvironmentVariableA("NORVANE_MIDI_CAPTURE", nullptr);
    if (!ok) return false;
    for (int i = 0; i < 400 && !main_; ++i) {
      Sleep(50);
      main_ = FindWindowA("Kelvaro", nullptr);
    }
    if (!main_) return false;
    for (int i = 0; i < 200 && !deck_; ++i) {
      deck_ = FindWindowExA(main_, nullptr, "mustapedeck", nullptr);
      if (!deck_) Sleep(50);
    }
    // The message loop runs once the window answers.
    DWORD_PTR r = 0;
    return deck_ && SendMessageTimeoutA(main_, WM_NULL, 0, 0, SMTO_BLOCK, 20000, &r);
  }

  void Command(int id) { PostMessageA(main_, WM_COMMAND, static_cast<WPARAM>(id), 0); }

  LRESULT Deck(UINT message) {
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutA(deck_, message, 0, 0, SMTO_BLOCK, 5000, &r)) return -1;
    return static_cast<LRESULT>(r);
  }
  // The Tape Deck's button states, two bits each from Stop on; Play is button 3.
  int Button(int index) {
    const LRESULT bits = Deck(WM_USER + 42);
    return bits < 0 ? -1 : static_cast<int>((bits >> (2 * index)) & 3);
  }
  std::pair<int, int> Counter() {
    const LRESULT c = Deck(WM_USER + 40);
    return {LOWORD(c), HIWORD(c)};
  }

  // Waits until the Play button has come up again (the song ended or stopped).
  bool WaitPlayUp(int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
      if (Button(3) == 0) return true;
      Sleep(50);
    }
    return false;
  }
  bool WaitPlayDown(int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
      if (Button(3) == 1) return true;
      Sleep(20);
    }
    return false;
  }

  // CPU seconds the program used so far.
  double CpuSeconds() {
    FILETIME a, b, kernel, user;
    if (!pi_.hProcess || !GetProcessTimes(pi_.hProcess, &a, &b, &kernel, &user)) return 0;
    auto sec = [](FILETIME f) {
      return (static_cast<double>(f.dwHighDateTime) * 4294967296.0 + f.dwLowDateTime) / 1e7;
    };
    return sec(kernel) + sec(user);
  }

  // Stop (402) when asked, Save (102), then the program closes once the song file was
  // written anew (its write time differs from `before`, the time before the run). False when
  // no new write was seen.
  bool SaveAndClose(const std::string& song, const FILETIME& before, bool stop = true) {
    if (stop) Command(402);
    Command(102);
    bool written = false;
    for (int i = 0; i < 200 && !written; ++i) {
      const FILETIME now = WriteTime(song);
      written = CompareFileTime(&now, &before) != 0;
      if (!written) Sleep(50);
    }
    Sleep(200);
    Close();
    return written;
  }
  bool SaveAndClose(const std::string& song, bool stop = true) {
    return SaveAndClose(song, WriteTime(song), stop);
  }

  static FILETIME WriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA d = {};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d);
    return d.ftLastWriteTime;
  }

  // Closes the program (the capture file is complete afterwards).
  void Close() {
    if (!pi_.hProcess) return;
    if (main_) PostMessageA(main_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi_.hProcess, 15000) != WAIT_OBJECT_0)
      TerminateProcess(pi_.hProcess, 1);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
    pi_ = PROCESS_INFORMATION{};
    main_ = deck_ = nullptr;
  }

  std::vector<Captured> Capture() const { return ReadCapture(capture_); }
  HWND main() const { return main_; }
  HWND deck() const { return deck_; }

 private:
  PROCESS_INFORMATION pi_ = {};
  HWND main_ = nullptr, deck_ = nullptr;
  std::string capture_;
};

// A note of the song as written: when it starts (ms from the first note's tempo map) and
// what it is.
struct SongNote {
  double ms;
  int channel;  // 0..15
  int pitch;
};

struct NoteOn {
  double ms;
  int channel, pitch;
};

inline std::vector<NoteOn> NoteOns(const std::vector<Captured>& capture) {
  std::vector<NoteOn> out;
  for (const Captured& c : capture)
    if (c.bytes.size() == 3 && (c.bytes[0] & 0xF0) == 0x90 && c.bytes[2] > 0)
      out.push_back({c.ms, c.bytes[0] & 15, c.bytes[1]});
  return out;
}

// Matches the captured note-ons against the song's notes: the same notes, each once, in
// order (notes of one chord in any order). Lateness of each note after the common offset
// (the median difference) goes to `lateness`; returns a description of the first mismatch,
// or "".
inline std::string MatchNotes(std::vector<SongNote> song, const std::vector<NoteOn>& played,
                              std::vector<double>* lateness) {
  std::stable_sort(song.begin(), song.end(),
                   [](const SongNote& a, const SongNote& b) { return a.ms < b.ms; });
  if (played.size() != song.size())
    return "played " + std::to_string(played.size()) + " notes, the song has " +
           std::to_string(song.size());
  std::vector<double> diff;
  size_t i = 0;
  while (i < song.size()) {
    size_t j = i;
    while (j < song.size() && song[j].ms - song[i].ms < 0.5) ++j;  // one chord
    std::multiset<std::pair<int, int>> want, got;
    std::map<std::pair<int, int>, double> at;
    for (size_t k = i; k < j; ++k) {
      want.insert({song[k].channel, song[k].pitch});
      got.insert({played[k].channel, played[k].pitch});
      at[{played[k].channel, played[k].pitch}] = played[k].ms;
    }
    if (want != got) return "notes from " + std::to_string(i) + " differ from the song";
    for (size_t k = i; k < j; ++k) diff.push_back(played[k].ms - song[k].ms);
    i = j;
  }
  std::vector<double> sorted = diff;
  std::sort(sorted.begin(), sorted.end());
  const double offset = sorted[sorted.size() / 2];
  lateness->clear();
  for (double d : diff) lateness->push_back(d - offset);
  return "";
}

inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t k = static_cast<size_t>(p * (v.size() - 1) + 0.5);
  return v[std::min(k, v.size() - 1)];
}

// Note-ons still sounding at the end of the capture (note-on without a later note-off).
inline int NotesLeftSounding(const std::vector<Captured>& capture) {
  std::map<std::pair<int, int>, int> sounding;
  for (const Captured& c : capture) {
    if (c.bytes.size() != 3) continue;
    const int kind = c.bytes[0] & 0xF0, key = c.bytes[1];
    const std::pair<int, int> k = {c.bytes[0] & 15, key};
    if (kind == 0x90 && c.bytes[2] > 0) ++sounding[k];
    if ((kind == 0x80 || (kind == 0x90 && c.bytes[2] == 0)) && sounding[k] > 0) --sounding[k];
    if (kind == 0xB0 && (key == 123 || key == 120)) {  // all notes off / all sound off
      for (auto& s : sounding)
        if (s.first.first == (c.bytes[0] & 15)) s.second = 0;
    }
  }
  int n = 0;
  for (auto& s : sounding) n += s.second;
  return n;
}

struct ChildSearch {
  const char* name;
  HWND found;
  static BOOL CALLBACK Match(HWND w, LPARAM p) {
    auto* s = reinterpret_cast<ChildSearch*>(p);
    char name[64] = {};
    GetClassNameA(w, name, sizeof name);
    if (lstrcmpiA(name, s->name) != 0) return TRUE;
    s->found = w;
    return FALSE;
  }
};

// The first descendant window of parent whose class is className (any case), or null.
inline HWND FindChild(HWND parent, const char* className) {
  ChildSearch s{className, nullptr};
  EnumChildWindows(parent, ChildSearch::Match, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// A message sent and waited for (up to a minute); -2 when the window did not answer.
inline LRESULT Send(HWND w, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  DWORD_PTR r = 0;
  if (!SendMessageTimeoutA(w, message, wParam, lParam, SMTO_BLOCK, 60000, &r)) return -2;
  return static_cast<LRESULT>(r);
}

}  // namespace nvtest
