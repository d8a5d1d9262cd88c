// The Win32 workers (hidden windows, semaphore) and mmio files with fake devices: playback
// runs to its end and posts its message to the host window's queue; stop and terminate meet
// a run that ends by itself; a recording written through mmio has its sizes after the stop;
// mmio's existence check on relative names.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "../stop_window.h"
#include "../wave_fixtures.h"
#include "ostrel32/win/win_platform.h"

namespace ostrel {
namespace {

using namespace test;

std::string TempPath(const char* name) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  return std::string(dir) + name;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(f);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return bytes;
  bytes.resize(GetFileSize(f, nullptr));
  DWORD read = 0;
  ReadFile(f, bytes.data(), DWORD(bytes.size()), &read, nullptr);
  CloseHandle(f);
  return bytes;
}

// Waits for a message in this thread's queue for the window.
bool WaitForMessage(HWND hwnd, UINT message, WPARAM* wParam, DWORD ms = 5000) {
  const DWORD until = GetTickCount() + ms;
  MSG msg;
  while (GetTickCount() < until) {
    while (PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE)) {
      if (msg.message == message) {
        if (wParam) *wParam = msg.wParam;
        return true;
      }
    }
    Sleep(2);
  }
  return false;
}

struct WinFixture : ::testing::Test {
  WinPlatform platform;
  HWND host = nullptr;
  void SetUp() override {
    platform.fakeDevices = true;
    platform.recordPosts = true;
    platform.outConfig.count = 1;
    platform.inConfig.count = 1;
    host = CreateWindowA("STATIC", "host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  void TearDown() override { DestroyWindow(host); }
};

TEST_F(WinFixture, PlaybackEndsByItselfAndPostsToTheHostWindow) {
  const std::string path = TempPath("ostrel32_play.wav");
  const WaveFormat f = PcmFormat(2, 22050, 16);
  std::vector<int16_t> samples(2 * 8000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i);
  WriteBytes(path, MakeWav(f, Samples16(samples)));
  {
    WaveLibrary lib(&platform);
    lib.Initialize(reinterpret_cast<uintptr_t>(host));
    EXPECT_EQ(lib.GetProperties(), 7);
    // The hidden windows exist where top-level windows can be made (under Xvfb); without a
    // display the workers run on their thread queues instead.
    HWND probe = CreateWindowA("STATIC", "probe", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (probe) {
      DestroyWindow(probe);
      EXPECT_NE(FindWindowA("KVWaveOut", "KVWaveOut"), nullptr);
      EXPECT_NE(FindWindowA("KVWaveIn", "KVWaveIn"), nullptr);
    }
    ASSERT_NE(lib.TrackAddWave(0, path.c_str()), nullptr);
    ASSERT_EQ(lib.Play(), 1);
    EXPECT_EQ(lib.GetState(), WVS_PLAYING | WVS_ARMED);
    EXPECT_EQ(lib.Resume(), 1);
    WPARAM w = 99;
    ASSERT_TRUE(WaitForMessage(host, WVM_PLAYDONE, &w));
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(lib.GetState(), 0u);
    const auto played = As16(platform.LastOut()->Played());
    ASSERT_EQ(played.size(), 2u * 5512 * 2);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), played.begin()));
    lib.Terminate();
  }
  EXPECT_EQ(FindWindowA("KVWaveOut", "KVWaveOut"), nullptr);  // the workers are gone
  DeleteFileA(path.c_str());
}

TEST_F(WinFixture, RecordingThroughMmioHasItsSizesAfterStop) {
  const std::string path = TempPath("ostrel32_rec.wav");
  platform.fixedFreeBytes = int64_t(1) << 30;
  WaveLibrary lib(&platform);
  lib.Initialize(reinterpret_cast<uintptr_t>(host));
  const WaveFormat f = PcmFormat(1, 11025, 8);
  ASSERT_EQ(lib.SetRecordFormat(&f), 1);
  lib.SetRecordFilename(path.c_str());
  ASSERT_EQ(lib.Record(), 1);
  ASSERT_EQ(lib.Resume(), 1);
  FakeWaveIn* in = platform.LastIn();
  const DWORD until = GetTickCount() + 5000;
  while (!(in->Started() && in->Queued() == 4) && GetTickCount() < until) Sleep(1);
  ASSERT_EQ(in->Capture(0x42, 3), 3);
  in->ReturnFilled();
  while (lib.RecordNode()->GetFile()->GetDataSize() < 3 * 2756 && GetTickCount() < until) Sleep(1);
  lib.Stop();
  WPARAM w = 0;
  ASSERT_TRUE(WaitForMessage(host, WVM_RECORDSTATUS, &w));
  EXPECT_EQ(w, 2u);
  lib.Terminate();
  const auto bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 46u + 3 * 2756);
  EXPECT_EQ(GetU32(bytes, 4), 38u + 3 * 2756);
  EXPECT_EQ(GetU32(bytes, 16), 18u);
  EXPECT_EQ(GetU32(bytes, 42), 3u * 2756);
  EXPECT_EQ(bytes[46], 0x42);
  DeleteFileA(path.c_str());
}

TEST_F(WinFixture, MmioReaderSkipsChunksAndSeeks) {
  const std::string path = TempPath("ostrel32_list.wav");
  std::vector<uint8_t> chunks;
  PutChunk(chunks, "fmt ", FormatBytes(PcmFormat(2, 22050, 16), 16));
  PutChunk(chunks, "LIST", std::vector<uint8_t>(11, 'x'));
  PutChunk(chunks, "data", std::vector<uint8_t>(100000, 3));
  PutChunk(chunks, "junk", std::vector<uint8_t>(50, 9));
  WriteBytes(path, Riff(chunks));
  WaveFile file(std::make_unique<MmioChunkIo>(), kModeRead);
  ASSERT_TRUE(file.SetFileName(path.c_str()));
  ASSERT_TRUE(file.Open());
  EXPECT_EQ(file.GetFormat()->cbSize, 0);
  EXPECT_EQ(file.GetDataSize(), 100000u);
  const SeekOffset second{kSeekMs, 1000};
  EXPECT_EQ(file.Seek(&second, 0), file.DataStart() + 88200);
  const SeekOffset nearEnd{kSeekBytes, -10};
  file.Seek(&nearEnd, 2);
  std::vector<uint8_t> buf(64);
  EXPECT_EQ(file.Read(buf.data(), 64), 10u);
  EXPECT_EQ(buf[9], 3);
  file.Close();
  DeleteFileA(path.c_str());
}

// The host's handling of the playback-done post takes a while: the close report of a run
// that ends by itself is still under way when the library state reads idle.
struct SlowHostPlatform : WinPlatform {
  void PostToHost(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (message == WVM_PLAYDONE) Sleep(50);
    WinPlatform::PostToHost(window, message, wParam, lParam);
  }
};

// Plays the wave to its end and returns once the library state reads idle.
bool PlayUntilIdle(WaveLibrary& lib) {
  if (lib.Play() != 1 || lib.Resume() != 1) return false;
  const DWORD until = GetTickCount() + 5000;
  while (lib.GetState() != 0)
    if (GetTickCount() > until) return false;
  return true;
}

TEST_F(WinFixture, StopAndTerminateWaitForARunThatEndsByItself) {
  const std::string path = TempPath("ostrel32_short.wav");
  WriteBytes(path, MakeWav(PcmFormat(1, 8000, 16), std::vector<uint8_t>(200, 1)));
  SlowHostPlatform slow;
  slow.fakeDevices = true;
  slow.recordPosts = true;
  slow.outConfig.count = 1;
  {
    WaveLibrary lib(&slow);
    lib.Initialize(reinterpret_cast<uintptr_t>(host));
    ASSERT_NE(lib.TrackAddWave(0, path.c_str()), nullptr);
    ASSERT_TRUE(PlayUntilIdle(lib));
    EXPECT_EQ(lib.Stop(), 1);  // returns only when the close has been reported
    EXPECT_TRUE(slow.WaitForPost(WVM_PLAYDONE, 0, 0));
    slow.ClearPosts();
    ASSERT_TRUE(PlayUntilIdle(lib));
    lib.Terminate();
    EXPECT_TRUE(slow.WaitForPost(WVM_PLAYDONE, 0, 0));
  }
  // Terminate at that moment, many times, with the hidden-window workers (a thousand times
  // natively, under the sanitizers; each round here makes two window threads).
  for (int i = 0; i < 100; ++i) {
    WaveLibrary lib(&platform);
    lib.Initialize(reinterpret_cast<uintptr_t>(host));
    ASSERT_NE(lib.TrackAddWave(0, path.c_str()), nullptr);
    ASSERT_TRUE(PlayUntilIdle(lib)) << "iteration " << i;
    lib.Terminate();
    ASSERT_EQ(lib.GetMixer(), nullptr);
  }
  DeleteFileA(path.c_str());
}

TEST_F(WinFixture, StopMeetingACloseJustReportedDoesNotWaitForAnother) {
  CheckStopMeetingAJustReportedClose(platform);
}

// Every block of every heap of the process is intact.
bool HeapsIntact() {
  HANDLE heaps[256];
  const DWORD n = GetProcessHeaps(256, heaps);
  for (DWORD i = 0; i < n && i < 256; ++i)
    if (!HeapValidate(heaps[i], 0, nullptr)) return false;
  return true;
}

TEST_F(WinFixture, ExistenceCheckOfRelativeNamesLeavesTheHeapWhole) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string dir = std::string(temp) + "ostrel32_rel";
  CreateDirectoryA(dir.c_str(), nullptr);
  CreateDirectoryA((dir + "\\sub").c_str(), nullptr);
  WriteBytes(dir + "\\r.wav", MakeWav(PcmFormat(1, 8000, 8), std::vector<uint8_t>(100, 128)));
  char before[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
  // mmio writes the fully qualified path back into the name it is given.
  struct Case {
    const char* name;
    bool exists;
  } cases[] = {{"r.wav", true},
               {".\\r.wav", true},
               {"sub\\..\\r.wav", true},
               {"sub\\..\\.\\r.wav", true},
               {"x.wav", false}};
  for (int round = 0; round < 50; ++round) {
    for (const Case& c : cases) {
      MmioChunkIo io;
      EXPECT_EQ(io.Exists(c.name), c.exists) << c.name;
    }
  }
  EXPECT_TRUE(HeapsIntact());
  WaveFile file(std::make_unique<MmioChunkIo>(), kModeRead);
  EXPECT_TRUE(file.SetFileName("sub\\..\\r.wav"));  // opens by its relative name
  EXPECT_EQ(file.GetFormat()->samplesPerSec, 8000u);
  EXPECT_TRUE(HeapsIntact());
  SetCurrentDirectoryA(before);
  DeleteFileA((dir + "\\r.wav").c_str());
  RemoveDirectoryA((dir + "\\sub").c_str());
  RemoveDirectoryA(dir.c_str());
}

}  // namespace
}  // namespace ostrel
