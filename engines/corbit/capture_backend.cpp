/*
 * A MIDI backend with no devices: it keeps every sent message in memory and, given a path, appends
 * each one as a text line to a capture file. An optional player thread replays a loaded input file
 * into the engine's input sink. Three mutexes split the state: mu_ guards the file, the sent list
 * and the click count; inputMu_ guards the sink pointer; playMu_ guards the input file, the take
 * counters and the player flags, and playWake_ wakes the player. OpenInputs starts the player only
 * once SetInputFile has loaded messages. RecordingStarted opens a take that the player times
 * against the clock, and CloseInputs stops the player before it clears the sink.
 */
#include "corbit/capture_backend.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>

namespace corbit {

// Negative times clamp to 0, and nanoseconds are truncated to microseconds. Those are then split
// into whole milliseconds and a three-digit fraction, so 12,500,000 ns gives 12500 us and the head
// "12.500".
std::string FormatCaptureLine(int64_t ns, const uint8_t* bytes, size_t count) {
  if (ns < 0) ns = 0;
  int64_t us = ns / 1000;
  char head[40];
  std::snprintf(head, sizeof head, "%" PRId64 ".%03d", us / 1000, static_cast<int>(us % 1000));
  std::string line = head;
  static const char kHex[] = "0123456789ABCDEF";
  // Each byte follows after one space as two upper-case hex digits, high nibble first, so 0x3C
  // prints "3C".
  for (size_t i = 0; i < count; ++i) {
    line += ' ';
    line += kHex[bytes[i] >> 4];
    line += kHex[bytes[i] & 15];
  }
  return line;
}

// A port count below 1 becomes 1, so OutputCount never reports zero and the engine's start checks
// pass.
CaptureBackend::CaptureBackend(Clock* clock, int ports, const std::string& path, bool hasInput)
    : clock_(clock), ports_(ports < 1 ? 1 : ports), hasInput_(hasInput), path_(path) {}

CaptureBackend::~CaptureBackend() {
  StopPlayer();
  CloseOutputs();
}

int16_t CaptureBackend::OpenOutputs(const DeviceSetup&) {
  std::lock_guard<std::mutex> lock(mu_);
  // The file is opened once, in append mode, and the handle is kept across reopenings. If fopen
  // fails, file_ stays null and sends are only kept in memory, while kSqOk is still returned.
  if (!path_.empty() && !file_) file_ = std::fopen(path_.c_str(), "a");
  return kSqOk;
}

void CaptureBackend::CloseOutputs() {
  std::lock_guard<std::mutex> lock(mu_);
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

std::string CaptureBackend::OutputName(int port) const {
  // Port 0, or any negative port, is "Capture", and port 1 is named "Capture 2".
  if (port <= 0) return "Capture";
  return "Capture " + std::to_string(port + 1);
}

int16_t CaptureBackend::OpenInputs(InputSink* sink, const DeviceSetup&) {
  // Without input, the sink is not stored and the engine gets kSqErrNoInputDevice.
  if (!hasInput_) return kSqErrNoInputDevice;
  {
    std::lock_guard<std::mutex> lock(inputMu_);
    sink_ = sink;
  }
  std::lock_guard<std::mutex> lock(playMu_);
  // The joinable check keeps a second OpenInputs from starting another player, and no thread
  // starts while no input file is loaded.
  if (!inputFile_.empty() && !player_.joinable()) {
    playerQuit_ = false;
    player_ = std::thread([this] { PlayInput(); });
  }
  return kSqOk;
}

void CaptureBackend::CloseInputs() {
  // The player may be delivering to the engine: it ends before the sink goes.
  StopPlayer();
  std::lock_guard<std::mutex> lock(inputMu_);
  sink_ = nullptr;
}

void CaptureBackend::StopPlayer() {
  {
    std::lock_guard<std::mutex> lock(playMu_);
    // Clearing taking_ together with the quit flag makes the play loop's condition fail on waking.
    // The join comes after the lock is released so that the player can retake playMu_ and leave.
    playerQuit_ = true;
    taking_ = false;
  }
  playWake_.notify_all();
  if (player_.joinable()) player_.join();
}

bool CaptureBackend::SetInputFile(const std::string& path) {
  std::vector<TimedInput> messages;
  // The file is read before playMu_ is taken, so the player is not held up by loading. A file that
  // fails to load leaves an empty list, which turns StampsAreExact off.
  const bool ok = LoadInputFile(path, &messages);
  std::lock_guard<std::mutex> lock(playMu_);
  inputFile_ = ok ? std::move(messages) : std::vector<TimedInput>();
  hasInputFile_ = !inputFile_.empty();
  return ok;
}

size_t CaptureBackend::InputDelivered() const {
  std::lock_guard<std::mutex> lock(playMu_);
  return delivered_;
}

void CaptureBackend::RecordingStarted(int64_t atNs) {
  {
    std::lock_guard<std::mutex> lock(playMu_);
    // Bumping take_ makes the player drop a pass still in progress and restart from the first
    // message at the new start time.
    ++take_;
    taking_ = true;
    takeStartNs_ = atNs;
    delivered_ = 0;
  }
  playWake_.notify_all();
}

void CaptureBackend::RecordingStopped() {
  {
    std::lock_guard<std::mutex> lock(playMu_);
    // This ends only the current pass; the player thread stays and waits for the next take.
    taking_ = false;
  }
  playWake_.notify_all();
}

// Plays the file once per take, each message at the take's start plus its time: asleep until
// a millisecond before, then awake to the moment.
void CaptureBackend::PlayInput() {
  // The player holds playMu_ except while it spins or delivers, so every flag its loops test is
  // read under the lock.
  std::unique_lock<std::mutex> lock(playMu_);
  while (!playerQuit_) {
    playWake_.wait(lock, [this] { return playerQuit_ || taking_; });
    if (playerQuit_) break;
    const uint64_t take = take_;
    const int64_t start = takeStartNs_;
    size_t next = 0;
    // The pass ends on quit, on a stopped take, on a newer take, or once every message has been
    // delivered.
    while (!playerQuit_ && taking_ && take_ == take && next < inputFile_.size()) {
      const int64_t due = start + inputFile_[next].ns;
      const int64_t wait = due - clock_->NowNs();
      // For a message more than 1 ms away, the player sleeps until 1 ms before it is due, at most
      // 50 ms per wait. A message 120 ms away gives waits of 50, 50 and 19 ms, and any notify
      // wakes the loop early to re-check.
      if (wait > 1000000) {
        playWake_.wait_for(lock, std::chrono::nanoseconds(std::min<int64_t>(wait - 1000000,
                                                                            50000000)));
        continue;
      }
      // Within the last millisecond the lock is dropped and the thread spins on the clock. The
      // continue then re-checks the take before delivering.
      if (wait > 0) {
        lock.unlock();
        while (clock_->NowNs() < due) std::this_thread::yield();
        lock.lock();
        continue;
      }
      // The message is copied, so it can be delivered without the lock even if SetInputFile
      // replaces the list meanwhile.
      const std::vector<uint8_t> bytes = inputFile_[next].bytes;
      ++next;
      lock.unlock();
      // The message is stamped with its due time, not the arrival time, which is why
      // StampsAreExact reports true for a loaded file.
      Inject(bytes, due);
      lock.lock();
      ++delivered_;
    }
    // The file has played: wait for the next take.
    if (take_ == take) playWake_.wait(lock, [&] { return playerQuit_ || take_ != take; });
  }
}

void CaptureBackend::Send(int port, const uint8_t* bytes, size_t count, int64_t dueNs) {
  // The time is read before waiting for the lock, so the line and sentNs both show the moment Send
  // was called.
  int64_t now = clock_->NowNs();
  std::lock_guard<std::mutex> lock(mu_);
  if (file_) {
    std::string line = FormatCaptureLine(now, bytes, count);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), file_);
    // At most one write to the file every 50 ms keeps the timing thread's sends cheap.
    if (now - flushedNs_ >= 50000000) {
      std::fflush(file_);
      flushedNs_ = now;
    }
  }
  // sent_ grows with each send until ClearSent. With keep off, only the file line is written.
  if (keep_) sent_.push_back({port, std::vector<uint8_t>(bytes, bytes + count), dueNs, now});
}

void CaptureBackend::Flush() {
  std::lock_guard<std::mutex> lock(mu_);
  if (file_) std::fflush(file_);
}

void CaptureBackend::SpeakerClick(bool) {
  std::lock_guard<std::mutex> lock(mu_);
  ++speakerClicks_;
}

std::vector<CapturedMessage> CaptureBackend::Sent() const {
  std::lock_guard<std::mutex> lock(mu_);
  // A copy is returned, so a caller can inspect it while sends go on.
  return sent_;
}

void CaptureBackend::ClearSent() {
  std::lock_guard<std::mutex> lock(mu_);
  sent_.clear();
}

int CaptureBackend::SpeakerClicks() const {
  std::lock_guard<std::mutex> lock(mu_);
  return speakerClicks_;
}

void CaptureBackend::SetKeep(bool keep) {
  std::lock_guard<std::mutex> lock(mu_);
  keep_ = keep;
}

// Returns false when no sink is set or the message is empty, so a test can tell whether the engine
// received it.
bool CaptureBackend::Inject(const std::vector<uint8_t>& bytes, int64_t stampNs) {
  InputSink* sink;
  {
    std::lock_guard<std::mutex> lock(inputMu_);
    sink = sink_;
  }
  // Delivered outside the lock: the engine may close the inputs while holding its own.
  if (!sink || bytes.empty()) return false;
  sink->OnMidiInput(bytes.data(), bytes.size(), stampNs);
  return true;
}

}  // namespace corbit
