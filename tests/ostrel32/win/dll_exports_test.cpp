// ostrel32.dll as the program sees it: every export found by its undecorated name and called
// with the stdcall convention, damaged files refused through them. Wine has no wave devices
// here.
#include <gtest/gtest.h>
#include <windows.h>
#include <mmsystem.h>

#include <string>
#include <vector>

#include "../wave_fixtures.h"

namespace {

using namespace ostrel::test;

// The 56 exported names, each looked up undecorated below; the count is asserted so a name added
// or dropped here fails the first test.
const char* const kExports[] = {
    "WV_Initialize", "WV_Terminate", "WV_Clear", "WV_GetProperties", "WV_GetOutputCaps",
    "WV_GetInputCaps", "WV_GetLastError", "WV_GetDefaultTrackCount", "WV_GetTrackCount",
    "WV_SetTrackCount", "WV_GetWaveCount", "WV_GetMixer", "WV_GetTrack", "WV_GetWave",
    "WV_GetActiveWave", "WV_Play", "WV_Record", "WV_Mix", "WV_Pause", "WV_Resume", "WV_Stop",
    "WV_IsState", "WV_GetState", "WV_GetTime", "WV_SetTime", "WV_GetBufferLengthMsec",
    "WV_GetRecordFilename", "WV_SetRecordFilename", "WV_GetRecordFormat", "WV_SetRecordFormat",
    "WV_GetRecordStartTime", "WV_SetRecordStartTime", "WV_GetFreeDiskSpace", "WV_GetPlayFormat",
    "WV_VerifyWaves", "WV_VerifyWave", "WV_Track_AddWave", "WV_Track_RemoveWave",
    "WV_Track_RemoveWaves", "WV_Track_DestroyWave", "WV_Track_TriggerWave", "WV_Track_GetMute",
    "WV_Track_SetMute", "WV_Track_GetGain", "WV_Track_SetGain", "WV_Track_GetPan",
    "WV_Track_SetPan", "WV_Wave_GetFilename", "WV_Wave_GetFormat", "WV_Wave_GetTrack",
    "WV_Wave_GetEnabled", "WV_Wave_SetEnabled", "WV_Wave_GetStartTime", "WV_Wave_SetStartTime",
    "WV_Wave_GetStopTime", "WV_Wave_SetStopTime"};

// Loads ostrel32.dll by name through the normal DLL search and frees it when the object goes;
// module stays null if loading fails, so each test asserts it before calling Get.
struct Dll {
  HMODULE module = LoadLibraryA("ostrel32.dll");
  ~Dll() {
    if (module) FreeLibrary(module);
  }
  template <class F>
  F Get(const char* name) {
    // GetProcAddress returns FARPROC, so the result passes through void* to reach the caller's
    // pointer type; it is null for an unknown name, and the type must match the export's real
    // arguments because under stdcall the callee pops them.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
};

// Writes the bytes to the temp directory under the given name, replacing any earlier file; the
// file calls' results are not checked, and the full path is returned for the library to open.
std::string TempWav(const char* name, const std::vector<uint8_t>& bytes) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  const std::string path = std::string(dir) + name;
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(f);
  return path;
}

TEST(DllExportsTest, AllFiftySixAreUndecoratedStdcall) {
  Dll dll;
  ASSERT_NE(dll.module, nullptr);
  EXPECT_EQ(sizeof(kExports) / sizeof(kExports[0]), 56u);
  for (const char* name : kExports) {
    EXPECT_NE(GetProcAddress(dll.module, name), nullptr) << name;
    // A stdcall export left decorated would carry an @ and its argument byte count, so looking the
    // name up with "@4" appended must find nothing.
    EXPECT_EQ(GetProcAddress(dll.module, (std::string(name) + "@4").c_str()), nullptr) << name;
  }
}

TEST(DllExportsTest, LibraryThroughItsExports) {
  Dll dll;
  ASSERT_NE(dll.module, nullptr);
  auto getProperties = dll.Get<LONG(WINAPI*)()>("WV_GetProperties");
  auto initialize = dll.Get<LONG(WINAPI*)(HWND)>("WV_Initialize");
  auto terminate = dll.Get<void(WINAPI*)()>("WV_Terminate");
  auto trackCount = dll.Get<LONG(WINAPI*)()>("WV_GetTrackCount");
  auto latency = dll.Get<DWORD(WINAPI*)()>("WV_GetBufferLengthMsec");
  auto recordName = dll.Get<LPCSTR(WINAPI*)()>("WV_GetRecordFilename");
  auto setRecordName = dll.Get<LONG(WINAPI*)(LPCSTR)>("WV_SetRecordFilename");
  auto addWave = dll.Get<void*(WINAPI*)(LONG, LPCSTR)>("WV_Track_AddWave");
  auto lastError = dll.Get<LONG(WINAPI*)()>("WV_GetLastError");
  auto play = dll.Get<LONG(WINAPI*)()>("WV_Play");
  auto setStart = dll.Get<void(WINAPI*)(void*, const void*)>("WV_Wave_SetStartTime");
  auto getStop = dll.Get<void(WINAPI*)(void*, void*)>("WV_Wave_GetStopTime");
  auto setGain = dll.Get<LONG(WINAPI*)(LONG, float)>("WV_Track_SetGain");
  auto getGain = dll.Get<float(WINAPI*)(LONG)>("WV_Track_GetGain");
  auto playFormat = dll.Get<WAVEFORMATEX*(WINAPI*)()>("WV_GetPlayFormat");
  auto freeSpace = dll.Get<DWORD(WINAPI*)(LPCSTR)>("WV_GetFreeDiskSpace");

  EXPECT_EQ(getProperties(), -1);
  EXPECT_EQ(initialize(nullptr), 1);
  EXPECT_EQ(getProperties(), 0);  // no wave devices
  EXPECT_EQ(trackCount(), 2);
  EXPECT_EQ(latency(), 750u);
  EXPECT_STREQ(recordName(), "D:\\Wave\\Record.wav");
  EXPECT_EQ(freeSpace(nullptr), 0u);

  // With a null name the library picks a name itself, and the file then exists on disk, so the
  // test deletes it.
  EXPECT_EQ(setRecordName(nullptr), 1);
  const std::string temp = recordName();
  EXPECT_NE(GetFileAttributesA(temp.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(temp.find("WAV"), std::string::npos);
  DeleteFileA(temp.c_str());

  EXPECT_EQ(play(), 0);  // no waves
  // Mono 16-bit at 22050 Hz uses 2 bytes per frame, so the 44100 zero bytes make 22050 frames,
  // which is exactly 1000 ms.
  const auto f = ostrel::PcmFormat(1, 22050, 16);
  const std::string path = TempWav("ostrel32_dll_test.wav", MakeWav(f, std::vector<uint8_t>(44100)));
  void* wave = addWave(0, path.c_str());
  ASSERT_NE(wave, nullptr);
  ASSERT_NE(playFormat(), nullptr);
  EXPECT_EQ(playFormat()->nSamplesPerSec, 22050u);
  uint32_t start[6] = {2000, 5, 0, 0, 0, 0}, stop[6] = {};
  setStart(wave, start);
  getStop(wave, stop);
  // The stop read back is the start plus the wave's length: 2000 + 1000 = 3000.
  EXPECT_EQ(stop[0], 3000u);
  EXPECT_EQ(setGain(1, 0.75f), 1);
  EXPECT_FLOAT_EQ(getGain(1), 0.75f);
  EXPECT_EQ(play(), 0);  // no output device
  EXPECT_EQ(lastError(), 3);
  terminate();
  DeleteFileA(path.c_str());
}

TEST(DllExportsTest, DamagedFilesAreRefusedThroughTheExports) {
  Dll dll;
  ASSERT_NE(dll.module, nullptr);
  auto initialize = dll.Get<LONG(WINAPI*)(HWND)>("WV_Initialize");
  auto terminate = dll.Get<void(WINAPI*)()>("WV_Terminate");
  auto addWave = dll.Get<void*(WINAPI*)(LONG, LPCSTR)>("WV_Track_AddWave");
  auto verify = dll.Get<LONG(WINAPI*)(void*)>("WV_VerifyWave");
  auto setEnabled = dll.Get<LONG(WINAPI*)(void*, LONG)>("WV_Wave_SetEnabled");
  auto lastError = dll.Get<LONG(WINAPI*)()>("WV_GetLastError");
  auto play = dll.Get<LONG(WINAPI*)()>("WV_Play");
  auto clear = dll.Get<void(WINAPI*)()>("WV_Clear");
  auto playFormat = dll.Get<WAVEFORMATEX*(WINAPI*)()>("WV_GetPlayFormat");
  auto setStart = dll.Get<void(WINAPI*)(void*, const void*)>("WV_Wave_SetStartTime");
  auto getStop = dll.Get<void(WINAPI*)(void*, void*)>("WV_Wave_GetStopTime");

  std::vector<uint8_t> fmt14;
  // FormatBytes cuts the format to 14 bytes, shorter than the 16 that MakeWav writes for PCM.
  PutChunk(fmt14, "fmt ", FormatBytes(ostrel::PcmFormat(2, 8000, 16), 14));
  PutChunk(fmt14, "data", std::vector<uint8_t>(400, 1));
  const std::vector<uint8_t> refused[] = {
      MakeWav(ostrel::PcmFormat(1, 0xFFFFFFFF, 8), std::vector<uint8_t>(100, 0x90)),
      Riff(fmt14),
  };
  EXPECT_EQ(initialize(nullptr), 1);
  for (const auto& bytes : refused) {
    const std::string path = TempWav("ostrel32_refused.wav", bytes);
    void* wave = addWave(0, path.c_str());
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(verify(wave), 0);
    // A refused file gives error 2, and with no wave that can play there is no play format.
    EXPECT_EQ(lastError(), 2);
    EXPECT_EQ(playFormat(), nullptr);
    // Enabled by hand it still cannot play, and nothing leaves the export but a failure.
    setEnabled(wave, 1);
    EXPECT_EQ(play(), 0);
    EXPECT_EQ(lastError(), 3);
    // Removing the wave lets the next case reuse the same temp file name.
    clear();
    DeleteFileA(path.c_str());
  }

  // A data chunk declaring 10000 bytes of which the file holds 400: the wave lasts as long
  // as those 400 bytes (12.5 ms at 32000 bytes per second).
  std::vector<uint8_t> longData =
      MakeWav(ostrel::PcmFormat(2, 8000, 16), std::vector<uint8_t>(400));
  // Bytes 40 to 43 hold the data chunk's size: the 12-byte RIFF header, plus the fmt chunk's
  // 8-byte header and 16 bytes, plus the 4-byte "data" id come to 40. Writing 0x10, 0x27 into the
  // low two bytes sets the size to 0x2710, which is 10000.
  longData[40] = 0x10, longData[41] = 0x27;  // 10000
  const std::string path = TempWav("ostrel32_long.wav", longData);
  void* wave = addWave(0, path.c_str());
  EXPECT_EQ(verify(wave), 1);
  uint32_t start[6] = {2000, 0, 0, 0, 0, 0}, stop[6] = {};
  setStart(wave, start);
  getStop(wave, stop);
  // Stereo 16-bit at 8000 Hz is 32000 bytes per second, so 400 bytes last 12.5 ms; the fraction is
  // dropped, giving a stop of 2000 + 12.
  EXPECT_EQ(stop[0], 2012u);
  terminate();
  DeleteFileA(path.c_str());
}

}  // namespace
