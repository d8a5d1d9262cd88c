/*
 * Supplies the Win32 versions of the platform calls the wave library makes: worker threads with
 * hidden windows, the system's wave devices or capture files named by environment variables, mmio
 * RIFF access, posted host messages, free disk space, temporary files and page-locked memory. Test
 * settings such as fakeDevices, memoryFiles, fixedFreeBytes and recordPosts send a call to the
 * PortablePlatform version instead. Platform() and Library() each build one shared instance on
 * first use.
 */
#include "ostrel32/win/win_platform.h"

#include <cstdlib>

#include "ostrel32/capture_input.h"
#include "ostrel32/capture_output.h"

namespace ostrel {

std::unique_ptr<StreamWorker> WinPlatform::NewWorker(StreamKind kind, StreamClient* client) {
  return std::make_unique<WindowWorker>(kind, client);
}

std::unique_ptr<WaveOutDevice> WinPlatform::NewOutDevice() {
  if (fakeDevices) return PortablePlatform::NewOutDevice();
  // NORVANE_WAVE_CAPTURE=OUT.wav: play into a file instead of a sound card.
  const char* capture = std::getenv("NORVANE_WAVE_CAPTURE");
  if (capture && *capture) return std::make_unique<CaptureWaveOut>(capture);
  return std::make_unique<WinmmWaveOut>();
}

std::unique_ptr<WaveInDevice> WinPlatform::NewInDevice() {
  if (fakeDevices) return PortablePlatform::NewInDevice();
  // NORVANE_WAVE_CAPTURE_INPUT=IN.wav: the input records that file instead of a sound card.
  char path[MAX_PATH + 1] = {};
  // GetEnvironmentVariableA returns the length without the terminator when the value fits and the
  // needed size with it when it does not, so n <= MAX_PATH means it fit; a 300-character value
  // returns 301 and the system device is used.
  const DWORD n = GetEnvironmentVariableA("NORVANE_WAVE_CAPTURE_INPUT", path, sizeof path);
  if (n > 0 && n <= MAX_PATH) return std::make_unique<CaptureWaveIn>(path);
  return std::make_unique<WinmmWaveIn>();
}

std::unique_ptr<ChunkIo> WinPlatform::NewChunkIo() {
  if (memoryFiles) return PortablePlatform::NewChunkIo();
  return std::make_unique<MmioChunkIo>();
}

void WinPlatform::PostToHost(uintptr_t window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam) {
  // Recording does not replace posting: with recordPosts set the message is recorded and still
  // posted.
  if (recordPosts) PortablePlatform::PostToHost(window, message, wParam, lParam);
  PostMessageA(reinterpret_cast<HWND>(window), message, WPARAM(wParam), LPARAM(lParam));
}

bool WinPlatform::DiskFreeBytes(const std::string& path, uint64_t* bytes) {
  if (fixedFreeBytes >= 0) return PortablePlatform::DiskFreeBytes(path, bytes);
  // The drive root is the path's first three characters ("C:\").
  const std::string root = path.substr(0, 3);
  // bytesPerSector is widened before the multiply: 512 × 8 × 10,000,000 free clusters is
  // 40,960,000,000 bytes, which would overflow a DWORD.
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                         &clusters))
    return false;
  *bytes = uint64_t(bytesPerSector) * sectorsPerCluster * freeClusters;
  return true;
}

std::string WinPlatform::MakeTempFile(const char* prefix) {
  char dir[MAX_PATH + 1] = {};
  char name[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathA(MAX_PATH, dir);
  if (n == 0 || n > MAX_PATH) return "";
  if (GetTempFileNameA(dir, prefix, 0, name) == 0) return "";  // creates the empty file
  return name;
}

void* WinPlatform::AllocLocked(size_t bytes) {
  void* p = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (p) VirtualLock(p, bytes);  // best effort: a refused lock still leaves usable memory
  return p;
}

void WinPlatform::FreeLocked(void* p, size_t bytes) {
  if (!p) return;
  VirtualUnlock(p, bytes);
  // MEM_RELEASE takes size 0 and frees the whole allocation; bytes only matters for the unlock
  // above.
  VirtualFree(p, 0, MEM_RELEASE);
}

WinPlatform& Platform() {
  static WinPlatform* platform = new WinPlatform();
  return *platform;
}

WaveLibrary& Library() {
  static WaveLibrary* library = new WaveLibrary(&Platform());
  return *library;
}

}  // namespace ostrel
