// The wave library's Win32 face.
//
//   WindowWorker   worker thread with a hidden window (class KVWaveOut / KVWaveIn) and a
//                  binary semaphore; device notifications arrive as window messages
//   WinmmWaveOut, WinmmWaveIn   the system's wave devices (window callbacks)
//   MmioChunkIo    RIFF access through the buffered multimedia file calls
//   WinPlatform    all of the above; tests can switch it to fake devices
//   Library()      the process-wide WaveLibrary behind the exports
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <atomic>

#include "ostrel32/library.h"
#include "ostrel32/platform.h"

namespace ostrel {

class WindowWorker : public StreamWorker {
 public:
  WindowWorker(StreamKind kind, StreamClient* client);
  ~WindowWorker() override;
  void PostNotify(uint32_t message, uintptr_t device, uintptr_t param) override;
  uintptr_t NativeWindow() const override { return reinterpret_cast<uintptr_t>(hwnd_); }
  uint32_t NativeThreadId() const override { return threadId_; }
  bool Acquire(uint32_t ms) override;
  void Release() override;
  void CloseAndJoin() override;

 private:
  static DWORD WINAPI ThreadMain(void* self);
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  // Handles a message of ours; false for anything else.
  bool Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  void Post(UINT msg, WPARAM wParam, LPARAM lParam);
  void Run();

  const char* className_;
  StreamClient* client_;
  HANDLE semaphore_ = nullptr;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  HWND hwnd_ = nullptr;
  std::atomic<bool> ready_{false};
};

class WinmmWaveOut : public WaveOutDevice {
 public:
  ~WinmmWaveOut() override;
  uint32_t DeviceCount() override;
  bool ReadCaps(int32_t device, WaveOutCaps* caps) override;
  bool IsFormatSupported(const WaveFormat* f) override;
  bool Open() override;
  bool Close() override;
  bool Prepare(WaveHeader* h) override;
  bool Unprepare(WaveHeader* h) override;
  bool Write(WaveHeader* h) override;
  bool Pause() override;
  bool Restart() override;
  bool Reset() override;

 private:
  bool Check(MMRESULT r) {
    lastResult_ = r;
    return r == MMSYSERR_NOERROR;
  }
  HWAVEOUT handle_ = nullptr;
};

class WinmmWaveIn : public WaveInDevice {
 public:
  ~WinmmWaveIn() override;
  uint32_t DeviceCount() override;
  bool ReadCaps(int32_t device, WaveInCaps* caps) override;
  bool IsFormatSupported(const WaveFormat* f) override;
  bool Open() override;
  bool Close() override;
  bool Prepare(WaveHeader* h) override;
  bool Unprepare(WaveHeader* h) override;
  bool AddBuffer(WaveHeader* h) override;
  bool StartInput() override;
  bool StopInput() override;
  bool Reset() override;

 private:
  bool Check(MMRESULT r) {
    lastResult_ = r;
    return r == MMSYSERR_NOERROR;
  }
  HWAVEIN handle_ = nullptr;
};

class MmioChunkIo : public ChunkIo {
 public:
  ~MmioChunkIo() override { Close(); }
  bool Exists(const std::string& name) override;
  bool Open(const std::string& name, bool create) override;
  bool Close() override;
  bool IsOpen() const override { return handle_ != nullptr; }
  int32_t Read(void* dst, int32_t bytes) override;
  int32_t Write(const void* src, int32_t bytes) override;
  int64_t Seek(int64_t offset, SeekFrom from) override;
  bool DescendInto(ChunkInfo* ck, const ChunkInfo* parent, Descend how) override;
  bool Ascend(ChunkInfo* ck) override;
  bool CreateChunk(ChunkInfo* ck, bool riff) override;
  bool SetBuffer(uint32_t bytes) override;

 private:
  HMMIO handle_ = nullptr;
};

class WinPlatform : public PortablePlatform {
 public:
  std::unique_ptr<StreamWorker> NewWorker(StreamKind kind, StreamClient* client) override;
  std::unique_ptr<WaveOutDevice> NewOutDevice() override;
  std::unique_ptr<WaveInDevice> NewInDevice() override;
  std::unique_ptr<ChunkIo> NewChunkIo() override;
  void PostToHost(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  bool DiskFreeBytes(const std::string& path, uint64_t* bytes) override;
  std::string MakeTempFile(const char* prefix) override;
  void* AllocLocked(size_t bytes) override;
  void FreeLocked(void* p, size_t bytes) override;
  void YieldThread() override { Sleep(0); }

  // Tests: fake devices (PortablePlatform's outConfig/inConfig) instead of the system's,
  // and host messages recorded as well as posted.
  bool fakeDevices = false;
  bool recordPosts = false;
};

// The process-wide library of the exports (made at first use, never deleted: a DLL must not
// wait for its threads while the loader lock is held).
WaveLibrary& Library();
WinPlatform& Platform();

}  // namespace ostrel
