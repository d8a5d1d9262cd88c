#include "song/wave_track_count.h"
#include "wave/win/wave_record_win.h"

#include <commdlg.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/platform.h"
#include "corbit/sequencer_interface.h"
#include "listview/win/list_window.h"
#include "mixer/mixer_model.h"
#include "score/transcription.h"
#include "score/win/score_window.h"
#include "sequencer/song_bars.h"
#include "sequencer/transport.h"
#include "shell/settings.h"
#include "shell/win/app.h"
#include "shell/win/resource_library.h"
#include "shell/win/shell_state.h"
#include "song/song_header.h"
#include "song/song_structure.h"
#include "wave/wave_record.h"
#include "wave/wave_tracks.h"
#include "wave/win/wave_calls_win.h"

namespace nv {
namespace {

constexpr uint16_t kStrWaveFilter = 127;
constexpr uint16_t kStrWaveExtension = 197;
constexpr uint16_t kMsgCannotOpenInput = 65393;    // "Unable to open wave input device."
constexpr uint16_t kMsgCannotRecordWave = 65391;   // "Cannot record wave file."
constexpr uint16_t kMsgErrorRecordingWave = 65392; // "Error recording wave file."
constexpr LONG kPropertyInput = 4;
// RIFF, fmt (18-byte format) and data chunk heads: a record file no longer than this holds
// no audio.
constexpr DWORD kRecordHeaderBytes = 46;

int g_recordTrack = -1;
// Milliseconds of the take recorded before its place (the count-in).
double g_countInMs = 0;

bool InputPresent() {
  return WaveLibraryLoaded() && (WaveCalls().getProperties() & kPropertyInput) != 0;
}

std::string RecordFileName() {
  const char* name = WaveLibraryLoaded() ? WaveCalls().getRecordFilename() : nullptr;
  return name ? name : "";
}

std::string FullPath(const std::string& path) {
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return n > 0 && n < MAX_PATH ? std::string(full) : path;
}

std::string DirectoryOf(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? "." : path.substr(0, cut);
}

bool SamePath(const std::string& a, const std::string& b) {
  return lstrcmpiA(FullPath(a).c_str(), FullPath(b).c_str()) == 0;
}

// A copy beside the destination first, then one rename over it: the file that was there
// survives any failure.
bool CopyReplacing(const std::string& from, const std::string& to) {
  char temp[MAX_PATH];
  if (!GetTempFileNameA(DirectoryOf(to).c_str(), "WAV", 0, temp)) return false;
  if (CopyFileA(from.c_str(), temp, FALSE) &&
      MoveFileExA(temp, to.c_str(), MOVEFILE_REPLACE_EXISTING))
    return true;
  DeleteFileA(temp);
  return false;
}

// The save dialog: where to keep the recording (false when cancelled).
bool AskSaveName(std::string* path) {
  char file[MAX_PATH] = "";
  char filter[128];
  lstrcpynA(filter, LoadResString(kStrWaveFilter), sizeof filter - 1);
  filter[lstrlenA(filter) + 1] = '\0';  // the list ends in two zeros
  for (char* p = filter; *p; ++p)
    if (*p == '|') *p = '\0';
  const std::string dir = TheSettings().defaultWaveDir;
  const char* ext = LoadResString(kStrWaveExtension);
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = Shell().main;
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
  ofn.lpstrDefExt = ext[0] == '.' ? ext + 1 : ext;
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameA(&ofn)) return false;
  *path = FullPath(file);
  return true;
}

void RefreshViews() {
  UpdateMainTitle();
  if (HWND score = ScoreWindow()) InvalidateRect(score, nullptr, TRUE);
  if (HWND mixer = Shell().views[kMixerView].window) InvalidateRect(mixer, nullptr, FALSE);
  ListViewRefresh();
}

bool PlaceWave(int track, int measure, int tick, const std::string& path) {
  if (track < 0 || track >= VoiceCount()) return false;
  if (!InsertWaveEvent(track, measure, tick, path, true)) return false;
  HeaderA().modified = 1;
  RefreshViews();
  return true;
}

// The kept take without the audio recorded before its place: written beside it, then put in
// its stead, so that a failure leaves the recording as it was.
bool DropCountIn(const std::string& path) {
  if (g_countInMs <= 0) return true;
  std::vector<uint8_t> bytes;
  {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    const DWORD size = GetFileSize(f, nullptr);
    DWORD got = 0;
    bool ok = size != INVALID_FILE_SIZE;
    if (ok) {
      bytes.resize(size);
      ok = size == 0 || (ReadFile(f, bytes.data(), size, &got, nullptr) && got == size);
    }
    CloseHandle(f);
    if (!ok) return false;
  }
  if (!DropLeadingAudio(&bytes, g_countInMs)) return false;
  const std::string temp = path + ".new";
  HANDLE f = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool written = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
                       put == bytes.size();
  const bool closed = CloseHandle(f) != 0;
  if (!written || !closed ||
      !MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileA(temp.c_str());
    return false;
  }
  return true;
}

ostrel::WaveTime StartFromCounter() {
  FollowEnginePosition();
  return RecordStartFromPosition(SongBars::Read(), Transport().position);
}

// Before recording: the format from the settings, a fresh temporary record file, and the
// note that wave recording is active. Non-zero stops the start.
int PrepareWaveRecording() {
  const int armed = Mixer().armedWaveTrack;
  const Settings& s = TheSettings();
  if (armed < 0 && !s.waveAutoRecord) return 0;
  if (WaveTrackCount() == 0) return 0;  // no wave audio: MIDI alone
  if (!InputPresent()) {
    if (armed < 0) return 0;  // Auto Record without an input records MIDI alone
    ShowMessageId(kMsgCannotOpenInput);
    return 1;
  }
  const WaveCallTable& wv = WaveCalls();
  const ostrel::WaveFormat f = RecordFormat(s.waveChannels, s.waveSampleSize, s.waveSampleRate);
  if (f.blockAlign == 0 || !wv.setRecordFormat(reinterpret_cast<const WAVEFORMATEX*>(&f))) {
    ShowMessageId(kMsgCannotOpenInput);
    return 1;
  }
  wv.setRecordFilename(nullptr);
  if (RecordFileName().empty()) {
    ShowMessageId(kMsgCannotRecordWave);
    return 1;
  }
  g_recordTrack = armed >= 0 ? armed : 0;
  // Where the recording starts unless the library reports the moment itself (status 0): the
  // input records from the start of any count-in, so the take begins that much earlier.
  const SongBars bars = SongBars::Read();
  const TakePlace place = PlaceTake(bars, Transport().position, Transport().leadInMeasures,
                                    Transport().tempoPercent);
  g_countInMs = place.skipMs;
  const ostrel::WaveTime start = RecordStartFromPosition(bars, place.tick);
  wv.setRecordStartTime(&start);
  SetWaveRecordingActive(true);
  return 0;
}

// Stop: the library stops (its input closes and reports what it recorded); a record file
// that received no audio is removed, since no status will come for it. wasRecording: the
// recording note as it was before the stop.
void StopWave(bool wasRecording) {
  if (!WaveLibraryLoaded()) return;
  WaveCalls().stop();
  if (!wasRecording) return;
  SetWaveRecordingActive(false);
  const std::string record = RecordFileName();
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!record.empty() && GetFileAttributesExA(record.c_str(), GetFileExInfoStandard, &a) &&
      a.nFileSizeHigh == 0 && a.nFileSizeLow <= kRecordHeaderBytes)
    DeleteFileA(record.c_str());
}

void FinishRecording(int64_t budget) {
  WaveRecordHooks h;
  h.warn = [](uint16_t text) { ShowMessageId(text); };
  h.askSaveName = AskSaveName;
  h.recordFile = RecordFileName;
  h.deleteFile = [](const std::string& p) { return DeleteFileA(p.c_str()) != 0; };
  h.moveReplacing = [](const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  };
  h.copyReplacing = CopyReplacing;
  h.sameFile = SamePath;
  h.setRecordFile = [](const std::string& p) { WaveCalls().setRecordFilename(p.c_str()); };
  h.recordStart = [] {
    ostrel::WaveTime t{};
    WaveCalls().getRecordStartTime(&t);
    return t;
  };
  h.dropCountIn = DropCountIn;
  h.placeWave = PlaceWave;
  const int track = g_recordTrack >= 0 ? g_recordTrack : 0;
  if (FinishWaveRecording(budget, track, h) == WaveRecordOutcome::kNotSaved)
    ShowMessageId(kMsgErrorRecordingWave);
  g_recordTrack = -1;
}

void SetWavePan(int track, int pan) {
  // 0..127 with 64 the centre -> -1.0 .. +1.0.
  const float p = std::clamp((pan - 64) / 63.0f, -1.0f, 1.0f);
  WaveCalls().trackSetPan(track, p);
}

}  // namespace

int WaveRecordTrack() { return g_recordTrack; }

void WaveStartupCheck() {
  Settings& s = TheSettings();
  if (WaveAudioPresent()) {
    const WAVEINCAPSA* caps = InputPresent() ? WaveCalls().getInputCaps() : nullptr;
    CorrectRecordSettings(caps != nullptr, caps ? caps->dwFormats : 0, &s.waveChannels,
                          &s.waveSampleSize, &s.waveSampleRate);
  }
}

void InstallWaveRecording() {
  TransportHooks& t = TheTransportHooks();
  auto prepare = t.prepareWaveRecording;
  t.prepareWaveRecording = [prepare] {
    if (prepare)
      if (int r = prepare()) return r;
    return PrepareWaveRecording();
  };
  auto stop = t.stopWave;
  t.stopWave = [stop] {
    const bool recording = WaveRecordingActive();  // the transport's own stop clears it
    if (stop) stop();
    StopWave(recording);
  };
  t.waveTrackArmed = [] { return Mixer().armedWaveTrack >= 0; };

  MixerHooks& m = TheMixerHooks();
  m.waveCount = [](int track) {
    return WaveLibraryLoaded() ? static_cast<int>(WaveCalls().getWaveCount(track)) : 0;
  };
  m.setWaveGain = [](int track, double gain) {
    if (WaveLibraryLoaded()) WaveCalls().trackSetGain(track, static_cast<float>(gain));
  };
  m.setWaveMute = [](int track, bool muted) {
    if (WaveLibraryLoaded()) WaveCalls().trackSetMute(track, muted ? 1 : 0);
  };
  m.setWavePan = [](int track, int pan) {
    if (WaveLibraryLoaded()) SetWavePan(track, pan);
  };
}

void WaveRecordStatus(WPARAM wParam, LPARAM lParam) {
  if (!WaveLibraryLoaded()) return;
  switch (wParam) {
    case 0: {
      // The library tells the moment itself: the take begins at the counter, nothing to cut.
      const ostrel::WaveTime t = StartFromCounter();
      WaveCalls().setRecordStartTime(&t);
      g_countInMs = 0;
      break;
    }
    case 1:
      StopAll(false);
      break;
    case 2:
      FinishRecording(static_cast<int64_t>(lParam));
      break;
    default:
      break;
  }
}

}  // namespace nv
