/*
 * The portable half of the wave platform. It provides 16-byte aligned memory, a binary semaphore
 * built from a mutex and a condition variable, and a worker thread that drains a notification
 * queue and calls its client with the semaphore held when it can get it. PortablePlatform makes
 * fake devices and RIFF file access, records host posts for tests to inspect, and answers
 * disk-space and temp-file requests. A worker's life runs in order: the constructor waits until
 * WorkerStarted has run, PostNotify feeds the queue, and CloseAndJoin posts the close message and
 * joins.
 */
#include "ostrel32/platform.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <random>

namespace ostrel {

// The nothrow form returns nullptr instead of throwing when memory runs out.
void* WavePlatform::AllocLocked(size_t bytes) {
  return ::operator new(bytes, std::align_val_t{16}, std::nothrow);
}

// The aligned delete must match the aligned new in AllocLocked. The size argument is not needed.
void WavePlatform::FreeLocked(void* p, size_t) {
  ::operator delete(p, std::align_val_t{16});
}

bool BinarySemaphore::Acquire(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked before any waiting, so a free semaphore is taken at once even with ms
  // 0. It returns false only when the semaphore is still taken after ms.
  if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !taken_; }))
    return false;
  taken_ = true;
  return true;
}

void BinarySemaphore::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken_ = false;
  }
  // Notifying after the lock is dropped lets the woken waiter take the mutex straight away.
  cv_.notify_one();
}

ThreadWorker::ThreadWorker(StreamClient* client) : client_(client) {
  thread_ = std::thread([this] { Run(); });
  std::unique_lock<std::mutex> lock(mutex_);
  // Blocks until Run has called WorkerStarted and set ready_, so the device exists before
  // NewWorker returns.
  cv_.wait(lock, [this] { return ready_; });
}

void ThreadWorker::Run() {
  client_->WorkerStarted(this);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_ = true;
  }
  cv_.notify_all();
  for (;;) {
    Message m;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return !queue_.empty(); });
      m = queue_.front();
      queue_.pop_front();
    }
    // The wait is timed. When it gives up, the message is still handled without the semaphore, and
    // only a semaphore actually held is released.
    const bool held = semaphore_.Acquire(kSemaphoreWaitMs);
    // Close ends the loop. Anything queued behind it is never handled.
    if (m.message == kMsgClose) {
      if (held) semaphore_.Release();
      break;  // the close handler only clears the ready flag
    }
    try {
      client_->HandleMessage(m.message, m.device, m.param);
    } catch (const std::exception&) {
      // Out of memory while handling one notification: that buffer is lost, the thread lives.
    }
    if (held) semaphore_.Release();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_ = false;
  }
  // Runs after ready_ is cleared, on the worker thread, as the last thing before the thread ends.
  client_->WorkerEnding();
}

void ThreadWorker::PostNotify(uint32_t message, uintptr_t device, uintptr_t param) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({message, device, param});
  }
  cv_.notify_all();
}

void ThreadWorker::CloseAndJoin() {
  // After a join the thread is no longer joinable, so a second call (for example from the
  // destructor) does nothing.
  if (!thread_.joinable()) return;
  PostNotify(kMsgClose, 0, 0);
  thread_.join();
}

std::unique_ptr<StreamWorker> PortablePlatform::NewWorker(StreamKind, StreamClient* client) {
  return std::make_unique<ThreadWorker>(client);
}

std::unique_ptr<WaveOutDevice> PortablePlatform::NewOutDevice() {
  auto d = std::make_unique<FakeWaveOut>(outConfig);
  // The platform keeps only a non-owning pointer for tests. The caller owns the device.
  lastOut_ = d.get();
  return d;
}

std::unique_ptr<WaveInDevice> PortablePlatform::NewInDevice() {
  auto d = std::make_unique<FakeWaveIn>(inConfig);
  lastIn_ = d.get();
  return d;
}

std::unique_ptr<ChunkIo> PortablePlatform::NewChunkIo() {
  return std::make_unique<RiffChunkIo>(memoryFiles);
}

void PortablePlatform::PostToHost(uintptr_t window, uint32_t message, uintptr_t wParam,
                                  intptr_t lParam) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    posts_.push_back({window, message, wParam, lParam});
  }
  posted_.notify_all();
}

std::vector<PortablePlatform::Post> PortablePlatform::Posts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return posts_;
}

bool PortablePlatform::WaitForPost(uint32_t message, uintptr_t wParam, uint32_t ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Every recorded post counts, including those from before the call. Call ClearPosts first to
  // wait only for a new one.
  return posted_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
    for (const Post& p : posts_)
      if (p.message == message && p.wParam == wParam) return true;
    return false;
  });
}

void PortablePlatform::ClearPosts() {
  std::lock_guard<std::mutex> lock(mutex_);
  posts_.clear();
}

bool PortablePlatform::DiskFreeBytes(const std::string& path, uint64_t* bytes) {
  // A test figure of 0 or more overrides the file system.
  if (fixedFreeBytes >= 0) {
    *bytes = uint64_t(fixedFreeBytes);
    return true;
  }
  std::error_code ec;
  std::filesystem::path dir(path);
  // A path that is not a directory is replaced by its parent. For example, "rec/a.wav" is looked
  // up as "rec", and "a.wav" has an empty parent, so "." is used.
  if (!std::filesystem::is_directory(dir, ec)) dir = dir.parent_path();
  const auto info = std::filesystem::space(dir.empty() ? "." : dir, ec);
  if (ec) return false;
  *bytes = info.available;
  return true;
}

std::string PortablePlatform::MakeTempFile(const char* prefix) {
  std::error_code ec;
  const auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) return "";
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // Gives the prefix plus four hex digits, e.g. prefix "WAV" and 0x1A2B give "WAV1A2B.TMP".
    std::snprintf(name, sizeof name, "%s%04X.TMP", prefix, unsigned(rd() & 0xFFFF));
    const std::string path = (dir / name).string();
    // "x": fails when the file exists, so the name is ours alone.
    if (std::FILE* f = std::fopen(path.c_str(), "wbx")) {
      std::fclose(f);
      return path;
    }
  }
  // All 100 random names were taken or could not be created.
  return "";
}

}  // namespace ostrel
