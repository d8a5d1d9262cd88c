/*
 * Connects the wave library DLL to the program on Windows. InstallWaveTracksWin finds the already
 * loaded ostrel32.dll and wraps it in a DllWaveApi that looks up each export by name on every
 * call. It registers that object, the wave-track hooks, the transport hooks, an after-command sync
 * and the recheck command. The file also reattaches song waves on request and starts an external
 * editor for a wave file through its associated program.
 */
#include "wave/win/wave_win.h"

#include <shellapi.h>

#include <cstring>

#include "sequencer/transport.h"
#include "shell/command_table.h"
#include "wave/wave_api.h"
#include "wave/wave_tracks.h"
#include "wave/wave_transport.h"

namespace nv {
namespace {

// The main window whose child windows RedrawViews invalidates; while it is null, redraw does
// nothing.
HWND g_main = nullptr;

// The exports, looked up by name in the loaded DLL (stdcall, undecorated names).
class DllWaveApi : public WaveApi {
 public:
  void SetModule(HMODULE dll) { dll_ = dll; }
  // Only these two exports decide whether the API is installed; any other missing export makes its
  // call return the failure value given to Call.
  bool Complete() const { return dll_ && Proc("WV_Track_AddWave") && Proc("WV_SetSongTime"); }

  int32_t GetProperties() override { return Call<LONG>("WV_GetProperties", 0L); }
  int32_t GetTrackCount() override { return Call<LONG>("WV_GetTrackCount", 0L); }
  int32_t GetWaveCount(int32_t track) override {
    return Call<LONG, LONG>("WV_GetWaveCount", 0L, track);
  }
  int32_t GetLastError() override { return Call<LONG>("WV_GetLastError", 0L); }
  uint32_t PlayRate() override {
    // A WAVEFORMATEX: the sampling rate is the 32-bit value at offset 4.
    const uint8_t* f = Call<const uint8_t*>("WV_GetPlayFormat", nullptr);
    uint32_t rate = 0;
    // memcpy reads the rate without needing an aligned pointer; with no format the rate is 0.
    if (f) std::memcpy(&rate, f + 4, 4);
    return rate;
  }
  void Clear() override { CallVoid("WV_Clear"); }
  int32_t VerifyWaves(int32_t rederive) override {
    // The failure value here is 1, unlike the 0 used by the other calls.
    return Call<LONG, LONG>("WV_VerifyWaves", 1L, rederive);
  }
  int32_t VerifyWave(WaveHandle w) override { return Call<LONG, void*>("WV_VerifyWave", 0L, w); }
  WaveHandle TrackAddWave(int32_t track, const char* path) override {
    return Call<void*, LONG, const char*>("WV_Track_AddWave", nullptr, track, path);
  }
  int32_t TrackRemoveWave(WaveHandle w) override {
    return Call<LONG, void*>("WV_Track_RemoveWave", 0L, w);
  }
  void TrackDestroyWave(WaveHandle w) override { CallVoid<void*>("WV_Track_DestroyWave", w); }
  void WaveSetStartTime(WaveHandle w, const WaveTime* t) override {
    CallVoid<void*, const WaveTime*>("WV_Wave_SetStartTime", w, t);
  }
  void WaveGetStartTime(WaveHandle w, WaveTime* t) override {
    CallVoid<void*, WaveTime*>("WV_Wave_GetStartTime", w, t);
  }
  void WaveGetStopTime(WaveHandle w, WaveTime* t) override {
    CallVoid<void*, WaveTime*>("WV_Wave_GetStopTime", w, t);
  }
  void WaveSetStopTime(WaveHandle w, const WaveTime* t) override {
    CallVoid<void*, const WaveTime*>("WV_Wave_SetStopTime", w, t);
  }
  int32_t Play() override { return Call<LONG>("WV_Play", 0L); }
  int32_t Record() override { return Call<LONG>("WV_Record", 0L); }
  int32_t Pause() override { return Call<LONG>("WV_Pause", 0L); }
  int32_t Resume() override { return Call<LONG>("WV_Resume", 0L); }
  int32_t Stop() override { return Call<LONG>("WV_Stop", 0L); }
  uint32_t GetState() override { return Call<DWORD>("WV_GetState", DWORD(0)); }
  uint32_t SetTime(uint32_t clock) override { return Call<DWORD, DWORD>("WV_SetTime", 0, clock); }
  uint32_t SetSongTime(uint32_t clock, int32_t ms) override {
    return Call<DWORD, DWORD, LONG>("WV_SetSongTime", 0, clock, ms);
  }

 private:
  // No address is cached: each call looks its export up again in the module.
  FARPROC Proc(const char* name) const { return dll_ ? GetProcAddress(dll_, name) : nullptr; }
  // The explicit template arguments fix the function-pointer type, so they must match the export's
  // parameters exactly; failure is returned when the export is missing.
  template <class R, class... A>
  R Call(const char* name, R failure, A... args) {
    using Fn = R(WINAPI*)(A...);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(Proc(name)));
    return fn ? fn(args...) : failure;
  }
  template <class... A>
  void CallVoid(const char* name, A... args) {
    using Fn = void(WINAPI*)(A...);
    // A missing export is skipped without any effect.
    if (auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(Proc(name)))) fn(args...);
  }
  HMODULE dll_ = nullptr;
};

// Set only after Complete succeeds, so it stays null without a usable library.
DllWaveApi* g_api = nullptr;

void RedrawViews() {
  if (!g_main) return;
  // Only direct children of the main window are invalidated, with their backgrounds erased.
  for (HWND w = GetWindow(g_main, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
    InvalidateRect(w, nullptr, TRUE);
}

}  // namespace

void InstallWaveTracksWin(HWND main) {
  g_main = main;
  // Only a DLL that is already loaded is found; nothing is loaded here, and without it no hook is
  // installed.
  HMODULE dll = GetModuleHandleA("ostrel32.dll");
  if (!dll) return;
  // Static, so the pointer given to SetWaveApi stays valid for the rest of the program.
  static DllWaveApi api;
  api.SetModule(dll);
  if (!api.Complete()) return;
  g_api = &api;
  SetWaveApi(g_api);
  InstallWaveTrackHooks();
  WaveTrackHooks wh;
  wh.fileExists = [](const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  };
  wh.tempoPercent = [] { return Transport().tempoPercent; };
  wh.redraw = RedrawViews;
  SetWaveTrackHooks(wh);
  TransportHooks& h = TheTransportHooks();
  // The transport's hook passes no lead-in, so the default of 0 ms applies.
  h.prepareWave = [](int32_t position, bool record) { WaveTransportPrepare(position, record); };
  h.startWave = WaveTransportStart;
  h.pauseWave = WaveTransportPause;
  h.relocateWave = WaveTransportRelocate;
  // Waves count as sounding only when the transport has the library running and the library
  // reports its playing bit.
  h.wavesSounding = [] {
    WaveApi* api = TheWaveApi();
    return api && WaveTransportRunning() && (api->GetState() & kWvsPlaying) != 0;
  };
  h.stopWave = WaveTransportStop;
  // Edits anywhere (cut, undo, deleted measures or tracks, list view) reach the library here.
  SetAfterCommandHook([] { SyncWaveEvents(); });
  // The handler ignores its arguments and always returns 0.
  SetCommandHandler(kOpRecheckWaves, [](void*, uint32_t, uint32_t, uint32_t, uint16_t, int) {
    RecheckWaves();
    return 0;
  });
}

// Does nothing when no wave API is installed.
void RecheckWaves() {
  if (!TheWaveApi()) return;
  AttachSongWaves();
  RedrawViews();
}

// The program and the file are joined with a single space, unquoted; a line of MAX_PATH characters
// or more yields an empty string, which the caller treats as failure.
std::string WaveEditorCommandLine(const std::string& program, const std::string& shortPath) {
  std::string line = program + " " + shortPath;
  return line.size() < MAX_PATH ? line : std::string();
}

bool LaunchWaveEditor(const std::string& path) {
  char windows[MAX_PATH] = {};
  // The Windows directory serves both as FindExecutableA's default directory and as the editor's
  // working directory; it is left empty if the query fails.
  if (!GetWindowsDirectoryA(windows, MAX_PATH)) windows[0] = 0;
  char program[MAX_PATH] = {};
  // FindExecutableA reports success with a value above 32.
  if (reinterpret_cast<INT_PTR>(FindExecutableA(path.c_str(), windows, program)) <= 32)
    return false;
  char shortPath[MAX_PATH] = {};
  const DWORD n = GetShortPathNameA(path.c_str(), shortPath, MAX_PATH);
  // A result of MAX_PATH or more means the short path did not fit the buffer.
  if (n == 0 || n >= MAX_PATH) return false;
  std::string line = WaveEditorCommandLine(program, shortPath);
  if (line.empty()) return false;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION pi = {};
  // CreateProcessA may write into the command-line buffer, so it gets the string's own writable
  // storage.
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, windows, &si, &pi))
    return false;
  // Both handles are closed at once; the program does not wait for the editor.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

}  // namespace nv
