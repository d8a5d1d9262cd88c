// Recording wave audio through the whole program: norvane32.exe with the capture input
// (NORVANE_WAVE_CAPTURE_INPUT) records a known wave file. A wave track armed in the Mixer
// View (or Auto Record), Record, Stop, the save dialog answered: the saved song holds a wave
// event naming a file whose samples are the input's. Cancelling the save dialog deletes the
// temporary record file. The Wave Audio Setup dialog shows the storage line and stores its
// choices only on OK. (Menu states are read in this process: wave_startup_win_test.)
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/platform.h"
#include "files/song_file.h"
#include "mixer/mixer_model.h"
#include "mixer/win/mixer_window.h"
#include "shell/win/program_harness.h"
#include "tests/wave/win/wave_win_helpers.h"
#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"

namespace {

using wavetest::FindDescendant;
using wavetest::NewSongFile;
using wavetest::SavedWave;
using wavetest::WavesOf;

constexpr int kRate = 11025;

void PutU32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void PutU16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

// Four seconds of 16-bit mono at 11025 Hz: a signal that never repeats within the file.
std::vector<int16_t> InputSamples() {
  std::vector<int16_t> s(4 * kRate);
  uint32_t x = 12345;
  for (int16_t& v : s) {
    x = x * 1103515245u + 12345u;
    v = static_cast<int16_t>(x >> 16);
  }
  return s;
}

void WriteWav(const std::string& path, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> b;
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  PutU32(b, 36 + data);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutU32(b, 16);
  PutU16(b, 1);
  PutU16(b, 1);
  PutU32(b, kRate);
  PutU32(b, kRate * 2);
  PutU16(b, 2);
  PutU16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  PutU32(b, data);
  const auto* p = reinterpret_cast<const uint8_t*>(samples.data());
  b.insert(b.end(), p, p + data);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The 16-bit mono samples of a recorded file (empty when it is not one).
std::vector<int16_t> ReadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
  };
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
    return {};
  bool pcm16mono = false;
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = u32(at + 4);
    if (size > b.size() - at - 8) return {};
    if (!std::memcmp(b.data() + at, "fmt ", 4) && size >= 16)
      pcm16mono = b[at + 8] == 1 && b[at + 10] == 1 && u32(at + 12) == kRate && b[at + 22] == 16;
    if (!std::memcmp(b.data() + at, "data", 4)) {
      if (!pcm16mono) return {};
      std::vector<int16_t> s(size / 2);
      std::memcpy(s.data(), b.data() + at + 8, s.size() * 2);
      return s;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// Where `recorded` sits in `input` (the start offset), -1 when it is not a stretch of it.
long OffsetIn(const std::vector<int16_t>& input, const std::vector<int16_t>& recorded) {
  if (recorded.empty() || recorded.size() > input.size()) return -1;
  for (size_t k = 0; k + recorded.size() <= input.size(); ++k)
    if (std::equal(recorded.begin(), recorded.end(), input.begin() + long(k))) return long(k);
  return -1;
}

// Temporary record files ("WAV....TMP") in the temporary directory.
int RecordFilesInTemp() {
  WIN32_FIND_DATAA f;
  HANDLE h = FindFirstFileA(nvtest::TempFile("WAV*.TMP").c_str(), &f);
  if (h == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  do ++n;
  while (FindNextFileA(h, &f));
  FindClose(h);
  return n;
}

class WaveRecordingWin : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.Set("Drivers", "Enabled", "1");
    settings_.Set("Metronome", "Enabled", "0");
    settings_.Set("Metronome", "LeadInEnabled", "0");
    settings_.Set("Options", "AutoRewind", "0");
    settings_.Set("WaveAudio", "Channels", "1");
    settings_.Set("WaveAudio", "SampleSize", "16");
    settings_.Set("WaveAudio", "SampleRate", "11025");
    settings_.Set("WaveAudio", "AutoRecord", "0");
    settings_.Set("Kelvaro", "DefaultWaveDir", TempDir().c_str());
    settings_.Set("Kelvaro", "AuxiliaryWaveDir", TempDir().c_str());  // OK writes both
    WriteWav(input_, samples_);
    DeleteFileA(kept_.c_str());
  }
  void TearDown() override {
    program_.Close();
    SetEnvironmentVariableA("NORVANE_WAVE_CAPTURE_INPUT", nullptr);
    DeleteFileA(kept_.c_str());
  }
  static std::string TempDir() {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    std::string d = dir;
    if (!d.empty() && d.back() == '\\') d.pop_back();
    return d;
  }

  bool Start() {
    if (!NewSongFile(song_)) return false;
    SetEnvironmentVariableA("NORVANE_WAVE_CAPTURE_INPUT", input_.c_str());
    const bool ok = program_.Start(song_, capture_);
    SetEnvironmentVariableA("NORVANE_WAVE_CAPTURE_INPUT", nullptr);
    if (!ok) return false;
    GetWindowThreadProcessId(program_.main(), &pid_);
    return true;
  }

  LRESULT AskMixer(UINT message, WPARAM w, LPARAM l) {
    DWORD_PTR r = 0;
    HWND mixer = FindDescendant(program_.main(), "musmixer");
    if (!mixer || !SendMessageTimeoutA(mixer, message, w, l, SMTO_BLOCK, 5000, &r)) return -1;
    return static_cast<LRESULT>(r);
  }
  bool ClickMixer(int track, int control) {
    HWND mixer = FindDescendant(program_.main(), "musmixer");
    const LRESULT p = AskMixer(nv::kMixerControlPoint, static_cast<WPARAM>(track), control);
    if (!mixer || p == -1) return false;
    PostMessageA(mixer, WM_LBUTTONDOWN, MK_LBUTTON, static_cast<LPARAM>(p));
    PostMessageA(mixer, WM_LBUTTONUP, 0, static_cast<LPARAM>(p));
    AskMixer(WM_NULL, 0, 0);
    return true;
  }

  // Answers the save dialog with a path, or cancels it when path is empty.
  HWND WaitDialog(const char* caption) { return wavetest::WaitDialog(pid_, caption); }
  bool AnswerSaveDialog(const std::string& path) {
    HWND dlg = WaitDialog(nullptr);
    if (!dlg) return false;
    if (path.empty()) {
      PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDCANCEL)));
      return true;
    }
    HWND name = GetDlgItem(dlg, 0x47c);
    if (!name) name = GetDlgItem(dlg, 0x480);
    SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDOK)));
    return true;
  }

  // Record for `ms`, then Stop.
  bool RecordFor(int ms) {
    program_.Command(406);  // Record
    for (int i = 0; i < 100 && program_.Button(5) != 1; ++i) Sleep(50);
    if (program_.Button(5) != 1) return false;
    Sleep(static_cast<DWORD>(ms));
    program_.Command(402);  // Stop
    return true;
  }

  // Keeps the take under path in the save dialog; true once the file is there.
  bool KeepTake(const std::string& path) {
    if (!AnswerSaveDialog(path)) return false;
    for (int i = 0; i < 100 && GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
      Sleep(50);
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  // The kept recording: in the song as a wave event of track 0 at the song's start, holding
  // the input from fromMs on (what sounded at the song's start), give or take 20 ms.
  void ExpectKeptRecording(double fromMs = 0) {
    const std::vector<int16_t> recorded = ReadWav(kept_);
    ASSERT_GE(recorded.size(), size_t(kRate / 2)) << "at least half a second recorded";
    const long offset = OffsetIn(samples_, recorded);
    EXPECT_GE(offset, 0) << "the recording is a stretch of the input";
    EXPECT_NEAR(offset * 1000.0 / kRate, fromMs, 20.0) << "ms into the input";
    const std::vector<SavedWave> waves = WavesOf(song_);
    ASSERT_EQ(waves.size(), 1u);
    EXPECT_EQ(waves[0].track, 0);
    EXPECT_EQ(waves[0].measure, 0);
    EXPECT_EQ(waves[0].tick, 0);
    EXPECT_EQ(lstrcmpiA(waves[0].path.c_str(), kept_.c_str()), 0) << waves[0].path;
  }

  nvtest::SettingsOverride settings_;
  nvtest::Program program_;
  DWORD pid_ = 0;
  const std::vector<int16_t> samples_ = InputSamples();
  std::string input_ = nvtest::TempFile("nv_wave_input.wav");
  std::string kept_ = nvtest::TempFile("nv_wave_take.wav");
  std::string song_ = nvtest::TempFile("nv_wave_recorded.sng");
  std::string capture_ = nvtest::TempFile("nv_wave_midi_capture.txt");
};

TEST_F(WaveRecordingWin, ArmedWaveTrackRecordsTheInputIntoANewWaveEvent) {
  ASSERT_TRUE(Start());
  const int tempFiles = RecordFilesInTemp();
  ASSERT_TRUE(ClickMixer(0, nv::kCtlRecord)) << "wave strip 0 shown";
  ASSERT_TRUE(RecordFor(2000));
  ASSERT_TRUE(KeepTake(kept_));
  ASSERT_TRUE(program_.SaveAndClose(song_, false));
  ExpectKeptRecording();
  EXPECT_EQ(RecordFilesInTemp(), tempFiles) << "the record file was renamed";
}

TEST_F(WaveRecordingWin, AutoRecordRecordsAndCancellingDeletesTheRecordFile) {
  settings_.Set("WaveAudio", "AutoRecord", "1");
  ASSERT_TRUE(Start());
  const int tempFiles = RecordFilesInTemp();
  ASSERT_TRUE(RecordFor(1500));
  ASSERT_TRUE(AnswerSaveDialog(""));
  Sleep(500);
  EXPECT_EQ(RecordFilesInTemp(), tempFiles) << "the temporary record file is deleted";
  program_.SaveAndClose(song_, false);  // nothing changed: the file need not be written
  EXPECT_TRUE(WavesOf(song_).empty()) << "nothing placed";
  EXPECT_EQ(GetFileAttributesA(kept_.c_str()), INVALID_FILE_ATTRIBUTES);

  // Again, kept this time.
  ASSERT_TRUE(Start());
  ASSERT_TRUE(RecordFor(1500));
  ASSERT_TRUE(KeepTake(kept_));
  ASSERT_TRUE(program_.SaveAndClose(song_, false));
  ExpectKeptRecording();
}

// With a bar of count-in the input records from the count-in's start, a bar before the
// song's start: the take keeps what came from the song's start on, placed there.
TEST_F(WaveRecordingWin, CountInBeforeTheSongStartIsLeftOutOfTheTake) {
  settings_.Set("Metronome", "Enabled", "1");
  settings_.Set("Metronome", "LeadInEnabled", "1");
  settings_.Set("Metronome", "LeadInMeasures", "1");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(ClickMixer(0, nv::kCtlRecord));
  ASSERT_TRUE(RecordFor(2000 + 1500));
  ASSERT_TRUE(KeepTake(kept_));
  ASSERT_TRUE(program_.SaveAndClose(song_, false));
  ExpectKeptRecording(2000);  // one 4/4 bar at 120 beats a minute
}

TEST_F(WaveRecordingWin, SetupDialogShowsTheStorageLineAndStoresOnlyOnOk) {
  ASSERT_TRUE(Start());
  auto open = [&] {
    program_.Command(194);
    return WaitDialog("Wave Audio Setup");
  };
  auto storage = [](HWND d) {
    char text[128] = "";
    GetDlgItemTextA(d, 1234, text, sizeof text);
    return std::string(text);
  };
  auto click = [](HWND d, int id) {
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(d, id)));
  };
  HWND d = open();
  ASSERT_NE(d, nullptr);
  // The settings (16-bit mono 11.025 kHz) are no preset: Custom with its choices.
  EXPECT_EQ(IsDlgButtonChecked(d, 1215), BST_CHECKED);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 1216)));
  EXPECT_EQ(storage(d), "Current settings will consume 1,291 KB per minute");
  click(d, 1214);  // Best
  EXPECT_EQ(storage(d), "Current settings will consume 10,335 KB per minute");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1216))) << "single choices only under Custom";
  click(d, 1212);  // Good
  EXPECT_EQ(storage(d), "Current settings will consume 645 KB per minute");
  click(d, 1211);  // Auto Record
  click(d, IDCANCEL);
  for (int i = 0; i < 100 && IsWindow(d); ++i) Sleep(20);

  d = open();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(IsDlgButtonChecked(d, 1215), BST_CHECKED) << "Cancel stored nothing";
  EXPECT_EQ(IsDlgButtonChecked(d, 1211), BST_UNCHECKED);
  click(d, 1214);
  click(d, 1211);
  click(d, IDOK);
  for (int i = 0; i < 100 && IsWindow(d); ++i) Sleep(20);

  // OK stored them: the dialog opens on them. (Saving the options would also write the
  // program's other settings into the shared settings file, which later tests read.)
  d = open();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(IsDlgButtonChecked(d, 1214), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(d, 1211), BST_CHECKED);
  EXPECT_EQ(storage(d), "Current settings will consume 10,335 KB per minute");
  click(d, IDCANCEL);
  for (int i = 0; i < 100 && IsWindow(d); ++i) Sleep(20);
}

}  // namespace
