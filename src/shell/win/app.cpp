/*
 * Runs the program's Windows start, message loop and shutdown around one shared ShellState.
 * ProgramEntry parses the command line, and InitApplication then builds everything in a fixed
 * order: memory check, texts, settings, window classes, main window, music font, page-locked
 * sequencer buffers, engine start, wave library, views and engine configuration. RunMessageLoop
 * dispatches messages until WM_QUIT, and ShutdownApplication and FinishApplication undo those
 * steps. Hooks in g_shell.hooks can replace the engine start, engine requests, the driver dialog,
 * document opening and uninstall. Every engine request passes through EngineRequest, which does
 * nothing until sequencerStarted is set.
 */
#include "shell/win/app.h"

#include <windows.h>
#include <commdlg.h>
#include <mmsystem.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "base/platform.h"
#include "corbit/sequencer_interface.h"
#include "fennick/fennick.h"
#include "files/midi_import.h"
#include "files/song_file.h"
#include "files/song_list.h"
#include "gastrel/gastrel.h"
#include "hobrin/hobrin.h"
#include "music/song_edit.h"
#include "music/win/music_dialogs_win.h"
#include "prenta/prenta.h"
#include "score/selection.h"
#include "score/transcription.h"
#include "score/transcription_settings.h"
#include "score/win/print_win.h"
#include "score/win/score_edit_win.h"
#include "sequencer/data_request.h"
#include "sequencer/record_ring.h"
#include "sequencer/track_setup.h"
#include "sequencer/transport.h"
#include "sequencer/win/global_transfer.h"
#include "shell/menu_state.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "mixer/win/mixer_window.h"
#include "shell/win/placements_win.h"
#include "shell/win/profile_store_win.h"
#include "shell/win/resource_library.h"
#include "shell/win/setup_dialogs.h"
#include "shell/win/shell_state.h"
#include "shell/win/song_list_win.h"
#include "shell/win/transport_win.h"
#include "shell/win/view_layout.h"
#include "shell/win/window_classes.h"
#include "wave/win/wave_record_win.h"
#include "song/song_header.h"
#include "song/song_structure.h"
#include "song/undo_store.h"
#include "wave/wave_tracks.h"
#include "wave/win/wave_win.h"

namespace nv {
namespace {

// Shared by every function here and reached elsewhere through Shell(); ResetShellState replaces it
// wholesale.
ShellState g_shell;

// --- the machine as the portable core sees it ------------------------------------------

class Win32Machine : public MachineHooks {
 public:
  uint32_t AvailableMemory() override {
    MEMORYSTATUS ms = {};
    ms.dwLength = sizeof ms;
    GlobalMemoryStatus(&ms);
    // Free physical memory plus free page file, clamped to 32 bits: 3 GiB plus 2 GiB exceeds
    // 0xFFFFFFFF, so 0xFFFFFFFF is reported.
    const unsigned long long total =
        static_cast<unsigned long long>(ms.dwAvailPhys) + ms.dwAvailPageFile;
    return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
  }
  void PostNotice(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    // Notices posted before the main window exists are dropped.
    if (g_shell.main) PostMessageA(g_shell.main, message, wParam, lParam);
  }
  uint32_t NowMs() override { return GetTickCount(); }
};
Win32Machine g_machine;
PrivateProfileStore g_profile;

// --- kept texts ---------------------------------------------------------------------------

const uint16_t kKeptTextIds[] = {1,   10,  2,   3,   4,   16,  17,  18,  19,  65507, 6,   7,
                                 5,   33,  12,  13,  8,   193, 194, 195, 146, 147,  148, 149,
                                 150, 151, 152, 153, 154, 155, 156, 160, 161, 165,  166, 175,
                                 174, 30,  21};
std::vector<std::string> g_keptTexts;

void LoadKeptTexts() {
  g_keptTexts.clear();
  // Loaded in array order, so g_keptTexts[i] holds the text of kKeptTextIds[i].
  for (uint16_t id : kKeptTextIds) g_keptTexts.emplace_back(LoadResString(id));
}

// --- sequencer buffers and start ------------------------------------------------------------

RecordRing* g_recordRing = nullptr;
SequencerSharedState* g_sharedState = nullptr;
PlayedNoteRing* g_playedNotes = nullptr;

// Allocates the three page-locked blocks that the engine shares with the shell; if any allocation
// fails it returns false, and InitApplication then skips the engine steps.
bool ReserveSequencerBuffers() {
  g_recordRing = static_cast<RecordRing*>(MEM_GlobalAllocPageLockedPointer(sizeof(RecordRing)));
  g_sharedState = static_cast<SequencerSharedState*>(
      MEM_GlobalAllocPageLockedPointer(sizeof(SequencerSharedState)));
  g_playedNotes =
      static_cast<PlayedNoteRing*>(MEM_GlobalAllocPageLockedPointer(sizeof(PlayedNoteRing)));
  if (!g_recordRing || !g_sharedState || !g_playedNotes) return false;
  uint8_t* shared = reinterpret_cast<uint8_t*>(g_sharedState);
  const uint16_t working = kRecordRingWorkingSize;
  // The record ring's working size is written into two bytes at offset 6 of the shared state
  // before the blocks are handed on.
  memcpy(shared + 6, &working, 2);
  SetRecordRing(g_recordRing, g_sharedState);
  SetFeedSharedState(g_sharedState);
  SetTransportBuffers(g_sharedState, g_playedNotes);
  // Replies and copies handed to the engine are movable global blocks it frees itself.
  InstallGlobalTransferMemory();
  return true;
}

// The pointers are withdrawn from the record ring, the feed and the transport before the blocks
// are freed, so none of them is left holding a freed block.
void FreeSequencerBuffers() {
  SetRecordRing(nullptr, nullptr);
  SetFeedSharedState(nullptr);
  SetTransportBuffers(nullptr, nullptr);
  MEM_GlobalFreePageLockedPointer(g_recordRing);
  MEM_GlobalFreePageLockedPointer(g_sharedState);
  MEM_GlobalFreePageLockedPointer(g_playedNotes);
  g_recordRing = nullptr;
  g_sharedState = nullptr;
  g_playedNotes = nullptr;
}

// The engine start used when no startSequencer hook is set; it takes the interface, mapper, thru
// and time-stamp choices from the settings and passes 0 as the option.
int DefaultStartSequencer(HWND notify) {
  const Settings& s = TheSettings();
  return SQ_Initialize(DM_MidiDataRequest, DM_MidiEventReturn, DM_MidiRecordEvent, nullptr,
                       nullptr, DM_MidiRecordSysexEvent, s.interfaceType,
                       static_cast<uint8_t>(s.mapperStatus), 0, s.thruEnabled ? 1 : 0, notify,
                       g_recordRing, g_sharedState, g_playedNotes, s.driverTimeStamp ? 1 : 0);
}


}  // namespace

int InitializeSequencer(uint16_t kind, uint8_t mapper, uint16_t option, bool thru) {
  int result;
  // A hook takes over the whole start, including the buffer check below.
  if (g_shell.hooks.initializeSequencer) {
    result = g_shell.hooks.initializeSequencer(kind, mapper, option, thru);
  } else {
    // Without the shared state the engine cannot start; this error is returned without being
    // recorded in startupResult.
    if (!g_sharedState) return kSqErrOutputDevice;
    const Settings& s = TheSettings();
    result = SQ_Initialize(DM_MidiDataRequest, DM_MidiEventReturn, DM_MidiRecordEvent, nullptr,
                           nullptr, DM_MidiRecordSysexEvent, kind, mapper, option, thru ? 1 : 0,
                           g_shell.main, g_recordRing, g_sharedState, g_playedNotes,
                           s.driverTimeStamp ? 1 : 0);
  }
  g_shell.startupResult = result;
  // A missing input device still leaves output running, so that result counts as started.
  g_shell.sequencerStarted = result >= 0 || result == kSqErrNoInputDevice;
  return result;
}

uint16_t* DrumKeyArray() {
  // The last 256 bytes of the shared state, read as 128 16-bit values; the result is null before
  // the buffers exist and after they are freed.
  return g_sharedState ? reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(g_sharedState) +
                                                     sizeof(SequencerSharedState) - 256)
                       : nullptr;
}

void SetSharedInputDisabled(bool disabled) {
  if (g_sharedState) reinterpret_cast<uint8_t*>(g_sharedState)[50] = disabled ? 0x9A : 0;
}

namespace {

// Step 13: start the engine, or ask for a driver when none is chosen yet.
void StartSequencer() {
  Settings& s = TheSettings();
  // Output captured to a file (NORVANE_MIDI_CAPTURE) needs no driver choice: the engine's
  // multimedia kind plays into the capture instead of the ports.
  char capture[8];
  // GetEnvironmentVariableA returns the needed size when the value is longer than the 8-byte
  // buffer, so any nonempty value counts.
  if ((s.interfaceType == 6 || s.interfaceType == 7 || s.interfaceType == 8) &&
      GetEnvironmentVariableA("NORVANE_MIDI_CAPTURE", capture, sizeof capture) > 0)
    s.interfaceType = kInterfaceMultimedia;
  const uint16_t kind = s.interfaceType;
  // Kinds 6, 7 and 8 leave the engine unstarted and go straight to the driver dialog, or to the
  // message when no dialog hook exists.
  if (kind == 6 || kind == 7 || kind == 8) {
    if (g_shell.hooks.midiDriversDialog)
      g_shell.hooks.midiDriversDialog(g_shell.main);
    else
      ShowMessageId(65439);  // "Starting software with no MIDI interface."
    return;
  }
  auto start = g_shell.hooks.startSequencer ? g_shell.hooks.startSequencer : DefaultStartSequencer;
  const int result = start(g_shell.main);
  g_shell.startupResult = result;
  if (result >= 0 || result == kSqErrNoInputDevice) {
    g_shell.sequencerStarted = true;
    return;
  }
  // A failed start other than -21 shows its error code. Every failure then sets interface 6, the
  // kind that StartSequencer answers with the driver dialog, and opens that dialog now.
  if (result != -21) ShowErrorCode(result);
  s.interfaceType = 6;
  if (g_shell.hooks.midiDriversDialog)
    g_shell.hooks.midiDriversDialog(g_shell.main);
  else
    ShowMessageId(65439);
}

// Step 15: the engine's configuration sequence.
void ConfigureEngine() {
  // Nothing is configured when the engine did not start; EngineRequest would ignore these requests
  // anyway.
  if (!g_shell.sequencerStarted) return;
  const Settings& s = TheSettings();
  // The order is start-up first, then the settings request, then the two filters, then the
  // system-exclusive buffer size and its blocks.
  EngineCommand(kSqStartUp);
  SequencerRequest r = {};
  r.command = kSqSettings;
  r.trackPort = 128;  // no thru track settings: every field unset
  r.trackChannel = 128;
  r.trackProgram = 128;
  r.trackOctave = -128;
  r.trackVolume = -128;
  r.trackVelocityPercent = 255;
  r.trackForMessage = 0xFFFF;
  r.driverKind = s.interfaceType;
  r.mapperSetup = static_cast<uint8_t>(s.mapperStatus);
  r.thruOn = s.thruEnabled ? 1 : 0;
  EngineRequest(r);
  EngineCommand(s.filterAftertouch ? kSqAftertouchFilterOn : kSqAftertouchFilterOff);
  EngineCommand(s.filterPitchbend ? kSqPitchBendFilterOn : kSqPitchBendFilterOff);
  // Written straight into the shared state, whether or not system-exclusive messages are filtered.
  if (g_sharedState) g_sharedState->largeSysex = s.largeSysex ? 1 : 0;
  // With system-exclusive messages filtered, no buffers are reserved.
  if (!s.filterSysEx) {
    EngineCommand(kSqSysexBufferSize);
    ReserveSysexBuffers(s.largeSysex);
  }
}

// --- music font ----------------------------------------------------------------------------

std::string ProgramDirectory() {
  char path[MAX_PATH];
  // If the call fails it returns 0 and the path is empty; a path with no backslash is returned
  // whole.
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  size_t slash = s.find_last_of('\\');
  return slash == std::string::npos ? s : s.substr(0, slash);
}

// The music font lies beside the program.
std::string MusicFontPath() { return ProgramDirectory() + "\\vestrin4.fon"; }

bool InstallMusicFont() {
  const std::string path = MusicFontPath();
  // fontAdded is set before CreateFontA, so RemoveMusicFont removes the resource even when the
  // font object could not be made.
  if (AddFontResourceA(path.c_str()) <= 0) return false;
  g_shell.fontAdded = true;
  SendMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
  // A negative height selects the font by its character height of 24 units rather than by its cell
  // height.
  g_shell.musicFont = CreateFontA(-24, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                  DEFAULT_PITCH, "Music Screen");
  return g_shell.musicFont != nullptr;
}

void RemoveMusicFont() {
  if (g_shell.musicFont) DeleteObject(g_shell.musicFont);
  g_shell.musicFont = nullptr;
  // The resource is removed only when this run added it.
  if (!g_shell.fontAdded) return;
  const std::string path = MusicFontPath();
  if (RemoveFontResourceA(path.c_str())) SendMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
  g_shell.fontAdded = false;
}

void CreateLogo() {
  if (g_shell.hooks.noLogo) return;
  const WindowClassRecord& r = ClassRecord(kClassLogo);
  const int w = 400, h = 240;
  // Centred on the screen: on a 1024×768 screen the 400×240 logo sits at 312, 264; it stays
  // topmost and is shown without taking activation.
  g_shell.logo = CreateWindowExA(WS_EX_TOPMOST, r.className, "", r.windowStyle,
                                 (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                                 (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, nullptr, nullptr,
                                 g_shell.instance, nullptr);
  if (g_shell.logo) {
    ShowWindow(g_shell.logo, SW_SHOWNOACTIVATE);
    UpdateWindow(g_shell.logo);
  }
}

// The wave library is loaded by name; the program runs without wave audio when it is
// missing. Its exports are stdcall with undecorated names.
HMODULE g_waveLibrary = nullptr;

void InitWaveLibrary() {
  // Loaded once; later calls reuse the module already loaded.
  if (!g_waveLibrary) g_waveLibrary = LoadLibraryA("ostrel32.dll");
  // Without the library the wave tracks are not installed and the wave start check does not run.
  if (!g_waveLibrary) return;
  using InitFn = BOOL(WINAPI*)(HWND);
  if (auto init = reinterpret_cast<InitFn>(
          reinterpret_cast<void*>(GetProcAddress(g_waveLibrary, "WV_Initialize"))))
    init(g_shell.main);
  InstallWaveTracksWin(g_shell.main);
  WaveStartupCheck();
}


// What the song file needs of the program around it.
void InstallSongFileHooks() {
  SongFileHooks h;
  h.saveCurrentSong = [] { return SaveCurrentSong(); };
  h.stopEngine = [] {
    StopAll(false);
    return 0;
  };
  h.isSongList = [](const char* path) { return IsSongListFile(path); };
  h.playSongList = PlaySongListDocument;
  h.portCount = [] {
    const int n = EngineOutputPortCount();
    // The count is never below 1, even before the engine has started.
    return n > 0 ? n : 1;
  };
  h.tempoScale = [] { return Transport().tempoPercent; };
  h.freeSysexReserve = [] { FreeSysexBuffers(); };
  h.reserveSysex = [] {
    return TheSettings().filterSysEx ? 0 : ReserveSysexBuffers(TheSettings().largeSysex);
  };
  h.afterLoad = [](uint32_t, bool) {
    // The song loaded took the ids of the reserved system-exclusive blocks: new ones.
    if (!TheSettings().filterSysEx) ReserveSysexBuffers(TheSettings().largeSysex);
    // A new song starts at its beginning, at its own tempo.
    Transport().position = 0;
    Transport().startPosition = 0;
    // A song made without wave tracks keeps its music on MIDI tracks: the wave tracks go in
    // front of it. Then the song's wave events are attached, verified and placed in time.
    LeadWithWaveTracks();
    AttachSongWaves();
    // Notes stored without their notation (the needs-notation mark still set) are notated
    // now, before any view draws or hit-tests them.
    NotateMarkedMeasures();
    const RulermarkHeader* first = RulermarkByBar(0, nullptr);
    // The first bar's rulermark tempo divided by 10 becomes the tempo, so 1200 gives 120; with no
    // rulermark, or a tempo of 0, the tempo is 120.
    SetTempoPercent(first && first->tempo > 0 ? static_cast<uint16_t>(first->tempo / 10) : 120, 0);
    for (ViewSlot& v : g_shell.views)
      if (v.window) InvalidateRect(v.window, nullptr, TRUE);
  };
  h.importMidi = [](const char* path) {
    // A MIDI file's wave-file starts are attached, verified and placed in time as a song
    // file's wave events are, and the wave tracks redrawn.
    const int result = ImportMidiFile(path);
    if (result == 0) RecheckWaves();
    return result;
  };
  h.screenSizeChanged = [] {
    int w = 0, hgt = 0;
    // A nonzero return means no resolution was saved, which counts as unchanged.
    if (ReadSettingPair(SettingText(kSettingsFile), kSecScreenResolution, kKeyResolution, &w,
                        &hgt) != 0)
      return false;
    return w != GetSystemMetrics(SM_CXSCREEN) || hgt != GetSystemMetrics(SM_CYSCREEN);
  };
  SetSongFileHooks(h);
}

}  // namespace

// The engine's output ports. The engine keeps their number in the shared state; an engine
// library that also exports SQ_GetOutputPortCount is asked through it, looked up at run
// time, so that an engine without that export still loads.
int EngineOutputPortCount() {
  // Zero until the engine has started, whatever the shared state holds.
  if (!g_shell.sequencerStarted) return 0;
  if (HMODULE engine = GetModuleHandleA("corbit.dll")) {
    using CountFn = int16_t (*)(void);
    if (auto count = reinterpret_cast<CountFn>(
            reinterpret_cast<void*>(GetProcAddress(engine, "SQ_GetOutputPortCount"))))
      return count();
  }
  // Read with a relaxed atomic load, since the engine writes this field.
  return g_sharedState ? __atomic_load_n(&g_sharedState->outputPortCount, __ATOMIC_RELAXED) : 0;
}

void WV_TerminateIfLoaded() {
  // Both ProgramEntry and FinishApplication call this; a second call finds the module cleared and
  // returns at once.
  if (!g_waveLibrary) return;
  SetWaveApi(nullptr);  // the wave tracks call the library no more
  using TermFn = void(WINAPI*)();
  if (auto term = reinterpret_cast<TermFn>(
          reinterpret_cast<void*>(GetProcAddress(g_waveLibrary, "WV_Terminate"))))
    term();
  FreeLibrary(g_waveLibrary);
  g_waveLibrary = nullptr;
}

int EngineRequest(const SequencerRequest& request) {
  // Before the start, and after shutdown clears sequencerStarted, every request returns 0 without
  // reaching the engine.
  if (!g_shell.sequencerStarted) return 0;
  if (g_shell.hooks.changeState) return g_shell.hooks.changeState(request);
  return SQ_ChangeState(request);
}

int StartSequencerAgain() {
  // Needs the page-locked buffers. Unlike InitializeSequencer, it leaves startupResult alone and
  // never clears sequencerStarted on failure.
  if (!g_shell.sequencerBuffers) return kSqErrNotInitialized;
  auto start = g_shell.hooks.startSequencer ? g_shell.hooks.startSequencer : DefaultStartSequencer;
  const int r = start(g_shell.main);
  if (r >= 0 || r == kSqErrNoInputDevice) g_shell.sequencerStarted = true;
  return r;
}

int EngineCommand(uint16_t command) {
  SequencerRequest r = {};
  r.command = command;
  return EngineRequest(r);
}

ShellState& Shell() { return g_shell; }
void ResetShellState() { g_shell = ShellState(); }

void InstallWin32Machine() {
  SetMachineHooks(&g_machine);
  SetProfileStore(&g_profile);
  InstallWin32SettingsEnvironment();
  gastrel::InstallWin32PageLocking();
}

void UpdateMainTitle() {
  if (!g_shell.main) return;
  // The title gets " - " and the file name after the last \, / or colon: "C:\songs\a.sng" adds " -
  // a.sng" when the whole stays under 80 characters.
  std::string title = LoadResString(3);
  if (!g_shell.songPath.empty()) {
    size_t slash = g_shell.songPath.find_last_of("\\/:");
    title = ViewTitle(title, " - " + g_shell.songPath.substr(slash == std::string::npos ? 0 : slash + 1));
  }
  SetWindowTextA(g_shell.main, title.c_str());
}

HWND InitApplication(HINSTANCE instance, HINSTANCE, int showState, char firstChar) {
  HCURSOR old = SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));  // hourglass
  g_shell.instance = instance;
  g_shell.startupRunning = true;
  // Every early return below gives nullptr, and ProgramEntry then frees the resource library and
  // returns 0.
  if (!LoadHalvik()) return nullptr;
  // With keepPlatformHooks set, the message, machine and profile hooks already installed stay in
  // place.
  if (!g_shell.hooks.keepPlatformHooks) {
    InstallResourceMessageHooks();
    InstallWin32Machine();
  }

  // An empty command line is recognised by its first character being '\0'.
  const MemoryVerdict memory = CheckStartupMemory(AvailableMemory(), firstChar == '\0');
  if (memory == kMemoryTooLow) {
    ShowMessageId(kMsgTooLittleMemory);
    return nullptr;
  }
  if (memory == kMemoryLowWarn) ShowMessageId(kMsgLittleMemory);

  // Asks for a queue of 30 messages and steps down one at a time to 4; if even 4 fails, the start
  // fails.
  int queue = 30;
  while (queue >= 4 && !SetMessageQueue(queue)) --queue;
  if (queue < 4) return nullptr;

  LoadKeptTexts();
  // LoadSettings receives this later, so a file created by the two writes below does not count as
  // found.
  const bool settingsExisted = SettingsFileExists();  // before the directories are written
  const std::string programDir = ProgramDirectory();
  fennick::SetModuleDirectory(programDir.c_str());
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, cwd);
  WriteSettingString(SettingText(kSettingsFile), kSecKelvaro, kKeyStartupDir, programDir.c_str());
  WriteSettingString(SettingText(kSettingsFile), kSecKelvaro, kKeyCurrentSongDir, cwd);
  if (!InitProgramNames()) return nullptr;
  if (!RegisterWindowClasses(instance)) return nullptr;
  g_shell.accelerators = LoadAcceleratorsA(HalvikModule(), "Kelvaro");
  RegisterShellCommands();
  RegisterTransportCommands();
  RegisterSetupDialogs();
  // The default dialog is installed only when no hook is set, so a hook set earlier wins.
  if (!g_shell.hooks.midiDriversDialog)
    g_shell.hooks.midiDriversDialog = [](HWND owner) { RunMidiDriversDialog(owner); };
  RegisterMusicCommands();
  RegisterScoreEditCommands();
  RegisterPrintCommands();
  InstallSongFileHooks();
  // Out of memory stops the engine first (state code 16) before the message is shown.
  SetOutOfMemoryStopHook([] { EngineCommand(kSqStop); });

  CreateLogo();

  const WindowClassRecord& main = ClassRecord(kClassMain);
  RECT desk;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &desk, 0);
  // The main window covers the desktop work area and starts maximised; it exists before the engine
  // starts, because the start passes g_shell.main as the window to notify.
  g_shell.main = CreateWindowExA(0, main.className, main.title, main.windowStyle | WS_MAXIMIZE,
                                 desk.left, desk.top, desk.right - desk.left,
                                 desk.bottom - desk.top, nullptr, nullptr, instance, nullptr);
  if (!g_shell.main) return nullptr;
  ShowWindow(g_shell.main, showState);

  LoadSettings(settingsExisted ? 1 : 0);
  SetHandleCount(TheSettings().fileHandles);
  Transcription().lyricStaffOffset = TheSettings().lyricStaffOffset;
  Transcription().grandStaff = TheSettings().grandStaff;
  BOOL saver = FALSE;
  // The screen saver is turned off for the run and remembered, so ShutdownApplication turns it
  // back on.
  if (SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &saver, 0) && saver) {
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0);
    g_shell.screenSaverWasActive = true;
  }

  const NtPageMetrics metrics = {{10, 10, 10, 10, 20, 10, 2, 2, 10, 10, 10, 10, 10, 10, 10}};
  // A failure shows an internal error, but the start carries on.
  if (NT_InitPageMetrics(&metrics) != 0) ShowInternalError("Wininit", 448);
  // Transcription: the engine's start, the song store's hooks, the open song's settings.
  TC_InitHeap();
  InstallTranscriptionHooks();
  ApplyTranscriptionSettings();

  bool engineSteps = true;
  if (!InstallMusicFont()) {
    ShowMessageId(65492);
    engineSteps = false;
  } else if (!(g_shell.sequencerBuffers = ReserveSequencerBuffers())) {
    engineSteps = false;
  }
  if (engineSteps) {
    if (TheSettings().inputDisabled) reinterpret_cast<uint8_t*>(g_sharedState)[50] = 0x9A;
    StartSequencer();
  }

  InitWaveLibrary();
  // Views: the Tape Deck and every view, each as its saved state says.
  OpenView(kTapeDeck);
  // The views open before the engine is configured, and WM_SIZE with the client size then lays
  // them out.
  for (ViewId v : {kScoreView, kMixerView, kMidiListView}) OpenView(v);
  RECT rc;
  GetClientRect(g_shell.main, &rc);
  SendMessageA(g_shell.main, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
  if (engineSteps) ConfigureEngine();
  InstallTransport();
  InstallSongLists();
  InstallMixer();
  InstallWaveRecording();

  UpdateMenuStates();
  ShowAllViews();
  // Restores the cursor that was there before, or the arrow if there was none.
  SetCursor(old ? old : LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));
  g_shell.startupRunning = false;
  g_shell.startupDone = true;
  return g_shell.main;
}

int RunMessageLoop() {
  MSG msg;
  for (;;) {
    // Key-downs for the main window are taken first, then left-button downs anywhere, then any
    // other message, so typing and clicks go ahead of other queued messages.
    const bool got = PeekMessageA(&msg, g_shell.main, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE | PM_NOYIELD) ||
                     PeekMessageA(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE | PM_NOYIELD) ||
                     PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD);
    if (!got) {
      WaitMessage();
      continue;
    }
    if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
    // A key turned into a command by an accelerator is neither translated nor dispatched again.
    if (g_shell.main && g_shell.accelerators &&
        TranslateAcceleratorA(g_shell.main, g_shell.accelerators, &msg))
      continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

int ShutdownApplication(bool ask) {
  // Returns 0 when shutdown goes ahead or was already done, and 1 when the user cancels or the
  // save fails.
  if (g_shell.shutdownDone) return 0;
  StopAll(false);
  if (ask && HeaderA().modified) {
    const int answer = AskQuestion(44, 0, kAskYesNoCancel);
    if (answer == kAnswerCancel) return 1;
    // Answering Yes for a song with no path closes it without saving, since only a known path is
    // saved.
    if (answer == kAnswerYes && !g_shell.songPath.empty() &&
        SaveSong(g_shell.songPath.c_str()) != 0)
      return 1;
  }
  HCURSOR old = SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));
  FreeSysexBuffers();
  CloseSong();
  if (g_shell.sequencerStarted) {
    // Devices released while the program was in the background leave the engine closed
    // already: nothing to shut down, and nothing to report.
    const int r = EngineCommand(kSqShutDown);
    if (r && !(r == kSqErrNotInitialized && Transport().devicesReleased)) ShowErrorCode(r);
    g_shell.sequencerStarted = false;
  }
  // The buffers are freed only after the engine has shut down, because they were handed to the
  // engine at its start.
  FreeSequencerBuffers();
  g_shell.sequencerBuffers = false;
  RemoveMusicFont();
  g_shell.shutdownDone = true;
  SetCursor(old);
  TC_InitHeap();
  if (g_shell.screenSaverWasActive) {
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, 0);
    g_shell.screenSaverWasActive = false;
  }
  g_keptTexts.clear();
  return 0;
}

void FinishApplication() {
  if (g_shell.main && IsWindow(g_shell.main)) DestroyWindow(g_shell.main);
  if (g_shell.logo && IsWindow(g_shell.logo)) DestroyWindow(g_shell.logo);
  MSG msg;
  // Messages left after the windows are destroyed are thrown away, not dispatched.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  if (!g_shell.shutdownDone) ShutdownApplication(false);
  UnregisterWindowClasses(g_shell.instance);
  FreeProgramNames();
  ClearCommandHandlers();
  ResetSongFileHooks();
  WV_TerminateIfLoaded();
  // The hooks survive the reset, so a caller's replacements stay in place for a following start.
  ShellHooks hooks = g_shell.hooks;
  ResetShellState();
  g_shell.hooks = hooks;
}

int OpenDocument(const char* path) {
  if (g_shell.hooks.openDocument) return g_shell.hooks.openDocument(path);
  const int r = LoadSong(path);
  if (r == 0) {
    // Undo and the selection belong to the song that was open.
    UndoForget();
    ClearSelection();
  }
  // A song list names its songs itself (the player made the playing one current).
  if (r == 0 && !IsSongListFile(path)) {
    char full[MAX_PATH];
    // If the full path cannot be made, the given path is kept, cut to MAX_PATH.
    if (!GetFullPathNameA(path, MAX_PATH, full, nullptr)) lstrcpynA(full, path, MAX_PATH);
    g_shell.songPath = full;
    UpdateMainTitle();
    for (ViewSlot& v : g_shell.views)
      if (v.window) InvalidateRect(v.window, nullptr, TRUE);
  } else if (r != kFileCancelled &&
             !(r == kFileFailed && SongListPlaying() && IsSongListFile(path))) {
    // A second list refused while one plays has no message of its own: the first plays on.
    ShowErrorCode(r);
  }
  return r;
}

int ProgramEntry(HINSTANCE instance, const char* commandLine, int showState) {
  const std::string line = commandLine ? commandLine : "";
  g_shell.commandLine = ParseCommandLine(line);
  // Uninstall returns before any part of the start runs.
  if (g_shell.commandLine.uninstall) {
    if (g_shell.hooks.uninstall) return g_shell.hooks.uninstall();
    // Uninstall: remove the program's settings file from the Windows directory.
    char path[MAX_PATH];
    GetWindowsDirectoryA(path, MAX_PATH);
    lstrcatA(path, "\\norvane.ini");
    DeleteFileA(path);
    return 0;
  }
  // The first character of the raw line tells InitApplication whether the command line is empty.
  if (!InitApplication(instance, nullptr, showState, line.empty() ? '\0' : line[0])) {
    FreeHalvik();
    return 0;
  }
  const CommandLine& cl = g_shell.commandLine;
  g_shell.returnRequest = cl.hasReturnProgram;
  if (cl.hasExtraMenuItem && g_shell.menu) {
    // Both inserts go before item 106, so the order becomes the new item 109, then a separator,
    // then 106.
    InsertMenuA(g_shell.menu, 106, MF_BYCOMMAND | MF_STRING, 109, cl.extraMenuText.c_str());
    InsertMenuA(g_shell.menu, 106, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);
    DrawMenuBar(g_shell.main);
  }
  // -M applies only to the multimedia interface: status 2 for -M 1 and 0 for -M 0, and the engine
  // restarts with it only if its buffers exist.
  if (cl.mapperSwitch >= 0 && TheSettings().interfaceType == kInterfaceMultimedia) {
    TheSettings().mapperStatus = cl.mapperSwitch ? 2 : 0;
    TheSettings().mapperInUse = cl.mapperSwitch != 0;
    if (g_shell.sequencerBuffers) {
      auto start =
          g_shell.hooks.startSequencer ? g_shell.hooks.startSequencer : DefaultStartSequencer;
      const int r = start(g_shell.main);
      g_shell.sequencerStarted = r >= 0 || r == kSqErrNoInputDevice;
      // -22 leads to the driver-change dialog of the setup issue; until it exists its
      // message is shown.
      if (r == -22) ShowErrorCode(r);
    }
  }
  for (int i = 0; i < cl.invalidOptions; ++i) ShowMessageId(kMsgInvalidParameter);
  if (!cl.document.empty()) {
    OpenDocument(cl.document.c_str());
  } else if (line.empty()) {
    OfferStartupSongList();
  }
  if (!g_shell.pendingEditorFile.empty()) {
    // Copied and cleared before the open, so the open never finds its own file still pending.
    const std::string file = g_shell.pendingEditorFile;
    g_shell.pendingEditorFile.clear();
    OpenDocument(file.c_str());
  }
  const int result = RunMessageLoop();
  WV_TerminateIfLoaded();
  UnregisterWindowClasses(instance);
  FreeProgramNames();
  if (g_shell.returnRequest && !cl.returnProgram.empty()) {
    // The working directory is the path up to and including its last backslash; a bare name gives
    // an empty string, and then no directory is passed.
    std::string dir = cl.returnProgram.substr(0, cl.returnProgram.find_last_of('\\') + 1);
    ShellExecuteA(nullptr, "open", cl.returnProgram.c_str(), cl.returnParameters.c_str(),
                  dir.empty() ? nullptr : dir.c_str(), SW_SHOWNORMAL);
  }
  FreeHalvik();
  return result;
}

}  // namespace nv
