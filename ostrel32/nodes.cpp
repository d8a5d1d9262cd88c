/*
 * Implements the node tree that plays and records wave files: the Mixer pulls one buffer at a time
 * from each Track, each Track pulls its Waves into a scratch record and converts that into the
 * destination with its gains, each Wave holds back its FileNode until its start is reached, and
 * the FileNode reads or writes the WaveFile. A node's running state becomes started on Start,
 * running on the first Process, finished when its data runs out, and idle again on Stop. Process
 * results follow one code: 1 data delivered, 2 still running without data, 0 finished. A Wave
 * reports its start to its Track through the event callback, and the Track then makes it the
 * active wave. Mixer Start, Process and Stop hold the tree lock, and Start must come before
 * Process, because an idle node's Process does no work.
 */
#include "ostrel32/nodes.h"

#include <algorithm>
#include <new>

namespace ostrel {

// ---- WaveNode ----

WaveNode::~WaveNode() {
  // A node owns its children and deletes them with itself; Remove and RemoveAt only unlink a child
  // and leave deleting it to the caller.
  for (WaveNode* child : children_) delete child;
}

// Idle (never started, or stopped) and finished both mean Process does no work; the first Process
// after Start moves started to running.
bool WaveNode::EnterProcess() {
  const int32_t s = running_;
  if (s == kIdle || s == kFinished) return false;
  if (s == kStarted) running_ = kRunning;
  return true;
}

// The node runs when at least one child started: for example, if one of three children returns 1,
// started is 1 and the node returns 1. Every child gets the same format pointer.
int WaveNode::Start(const WaveFormat** format) {
  int started = 0;
  for (WaveNode* child : children_) started += child->Start(format) == 1;
  if (started == 0) return 0;
  running_ = kStarted;
  return 1;
}

int WaveNode::Process(DataRecord*) { return 0; }

// Children are stopped first, whatever state each one is in.
void WaveNode::Stop() {
  for (WaveNode* child : children_) child->Stop();
  running_ = kIdle;
}

void WaveNode::Append(WaveNode* child) {
  if (child) children_.push_back(child);
}

// An index equal to Count() is accepted and appends at the end.
bool WaveNode::InsertAt(int index, WaveNode* child) {
  if (!child || index < 0 || index > Count()) return false;
  children_.insert(children_.begin() + index, child);
  return true;
}

// Only the first match is unlinked, and the child is not deleted.
bool WaveNode::Remove(WaveNode* child) {
  const int i = Find(child);
  if (i < 0) return false;
  children_.erase(children_.begin() + i);
  return true;
}

WaveNode* WaveNode::RemoveAt(int index) {
  if (index < 0 || index >= Count()) return nullptr;
  WaveNode* child = children_[index];
  children_.erase(children_.begin() + index);
  return child;
}

int WaveNode::Find(const WaveNode* child) const {
  for (int i = 0; i < Count(); ++i)
    if (children_[i] == child) return i;
  return -1;
}

WaveNode* WaveNode::ChildAt(int index) const {
  return index >= 0 && index < Count() ? children_[index] : nullptr;
}

// ---- GainStage ----

int GainStage::Start(const WaveFormat**) {
  // It has no children to start, so Start always succeeds.
  running_ = kStarted;
  return 1;
}

int GainStage::Process(DataRecord* rec) {
  // The mute flag is read on each call, so muting takes effect on the next buffer.
  ApplyGainStage(*rec, muted_, gainLeft256_, gainRight256_);
  return 1;
}

void GainStage::SetGains(float left, float right) {
  gainLeft_ = left;
  gainRight_ = right;
  Recompute();
}

void GainStage::SetPan(float pan) {
  // The stored gains are recomputed on every change, so Process only reads the integer values.
  pan_ = std::clamp(pan, -1.0f, 1.0f);
  Recompute();
}

void GainStage::Recompute() {
  const IntGains g = TrackGains(gainLeft_, gainRight_, pan_, 256);
  gainLeft256_ = g.left;
  gainRight256_ = g.right;
}

// ---- FileNode ----

FileNode::FileNode(std::unique_ptr<WaveFile> file, int32_t mode)
    : file_(std::move(file)), mode_(mode) {
  // Any mode other than write opens the file for reading, but mode_ keeps the given value, and
  // Process writes only for kModeWrite.
  if (file_) file_->SetMode(mode == kModeWrite ? kModeWrite : kModeRead);
}

FileNode::~FileNode() {
  // The file belongs to this node through the unique_ptr and is closed before it is destroyed.
  if (file_) file_->Close();
}

void FileNode::SetFile(std::unique_ptr<WaveFile> file) {
  // The file being replaced is closed before the unique_ptr releases it.
  if (file_) file_->Close();
  file_ = std::move(file);
}

// A closed file is opened only to read its format and is closed again at once, and a failed open
// clears the held format. Without reopen, the held value is returned unchanged.
const WaveFormat* FileNode::GetFormat(bool reopen) {
  if (reopen && file_ && file_->GetOpenState() == 0) {
    if (file_->Open()) {
      format_.Set(file_->GetFormat());
      file_->Close();
    } else {
      format_.Clear();
    }
  } else if (reopen && file_) {
    format_.Set(file_->GetFormat());
  }
  return format_.Get();
}

bool FileNode::OpenForReading() {
  // This fails when the file is already open, so a node started twice without Stop does not reopen
  // it.
  if (!file_ || file_->GetOpenState() != 0 || !file_->Open()) return false;
  format_.Set(file_->GetFormat());
  const WaveFormat* f = format_.Get();
  const uint32_t bytes = f ? BufferBytes(*f) : 0;
  // A zero buffer size or a failed seek closes the file again, so a node that failed to start
  // never holds an open file.
  if (bytes == 0 || file_->Seek(nullptr, 0) == 0) {
    file_->Close();
    return false;
  }
  try {
    buffer_.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    file_->Close();
    return false;
  }
  return true;
}

bool FileNode::OpenForWriting(const WaveFormat* format) {
  // The format is set on the file before Open and is kept here only when both steps succeed.
  if (!file_ || !format || !file_->SetFormat(format) || !file_->Open()) return false;
  format_.Set(format);
  return true;
}

int FileNode::Start(const WaveFormat** format) {
  // A disabled file is never started. A writer needs a format from upstream, and a reader reports
  // its own format through *format.
  if (enabled_ == kDisabled) return 0;
  if (mode_ == kModeWrite) {
    if (!format || !OpenForWriting(*format)) return 0;
  } else {
    if (!OpenForReading()) return 0;
    if (format) *format = format_.Get();
  }
  running_ = kStarted;
  return 1;
}

void FileNode::Stop() {
  if (file_) file_->Close();
  // Stop frees the buffer memory, so a stopped node holds none.
  buffer_.clear();
  buffer_.shrink_to_fit();
  running_ = kIdle;
}

int FileNode::Process(DataRecord* rec) {
  return mode_ == kModeWrite ? WriteBuffer(rec) : ReadBuffer(rec);
}

int FileNode::ReadBuffer(DataRecord* rec) {
  if (!EnterProcess()) return 0;
  rec->format = format_.Get();
  // The record points into this node's own buffer; used tells how much of it is valid.
  rec->buffer = {buffer_.data(), uint32_t(buffer_.size()), 0};
  const WaveFormat* f = format_.Get();
  uint32_t want = uint32_t(buffer_.size());
  // A request in frames caps the read: for a buffer of 17640 bytes, wantFrames 100 and blockAlign
  // 4, only 400 bytes are read.
  if (rec->wantFrames && f && f->blockAlign)
    want = uint32_t(std::min<uint64_t>(want, uint64_t(rec->wantFrames) * f->blockAlign));
  const int32_t enabled = enabled_;
  if (enabled == kEnabled) {
    const uint32_t n = file_->Read(buffer_.data(), want);
    rec->buffer.used = n;
    // A short read still delivers its bytes (returns 1); the node finishes, and the next call
    // returns 0.
    if (n < want) running_ = kFinished;
    return 1;
  }
  if (enabled == kMuted) {
    // Skip one buffer's worth so that the file keeps in step with time.
    const uint32_t before = file_->GetPosition();
    const SeekOffset skip{kSeekBytes, int32_t(std::min<uint32_t>(want, 0x7FFFFFFF))};
    const uint32_t after = file_->Seek(&skip, 1);
    // A failed seek (0) or a move shorter than wanted means the file has ended; used stays 0 and 2
    // is returned.
    if (after == 0 || after - before < want) running_ = kFinished;
    return 2;
  }
  return 0;
}

int FileNode::WriteBuffer(DataRecord* rec) {
  // Only a node that has not been started refuses data; disabled or muted writers return 2 without
  // writing.
  if (running_ == kIdle) return 0;
  if (enabled_ == kEnabled) {
    file_->Write(rec->buffer.data, rec->buffer.used);
    return 1;
  }
  return 2;
}

// ---- Wave ----

Wave::Wave(FileNode* file, int32_t trackIndex, const std::atomic<uint32_t>* clock)
    : trackIndex_(trackIndex), clock_(clock) {
  // The FileNode becomes child 0, which File() returns.
  Append(file);
}

int Wave::Start(const WaveFormat** format) {
  FileNode* file = File();
  if (!file) return 0;
  const WaveFormat* fileFormat = nullptr;
  if (file->Start(&fileFormat) != 1) return 0;
  // *format is filled only when the caller's pointer is still empty, so the first format found is
  // kept.
  if (format && !*format) *format = fileFormat;
  // A restart re-enables the wave and clears started_, so it waits again for its start even if its
  // Track had disabled it.
  enabled_ = kEnabled;
  started_ = false;
  running_ = kStarted;
  return 1;
}

void Wave::MarkStarted() {
  started_ = true;
  // The event carries the start time as its data; the owning Track's handler makes this wave
  // active.
  Raise(WVN_WAVE_STARTED, &start_);
}

int Wave::Process(DataRecord* rec) {
  if (!EnterProcess()) return 0;
  const int32_t enabled = enabled_;
  if (enabled == kDisabled) return 0;
  if (enabled == kMuted) return 2;
  if (!started_) {
    // Under a schedule the frame counter decides: kNeverDue finishes the wave at once, and a due
    // frame later than *frames_ makes it wait.
    if (frames_) {
      if (due_ == kNeverDue) {
        running_ = kFinished;
        return 0;
      }
      if (due_ > *frames_) return 2;
    } else {
      const uint32_t now = clock_ ? clock_->load(std::memory_order_relaxed) : 0;
      // Without a schedule the clock decides: with field 1 at 4410, a clock of 4000 returns 2 and
      // a clock of 4410 starts the wave.
      if (start_.field[1] > now) return 2;
    }
    MarkStarted();
  }
  // A file that read its last bytes still returns 1 while its own state is finished; on the next
  // call its EnterProcess fails, it returns 0, and the wave finishes.
  switch (File()->Process(rec)) {
    case 1: return 1;
    case 2: running_ = kFinished; return 1;
    default: running_ = kFinished; return 0;
  }
}

void Wave::Stop() {
  WaveNode::Stop();
  // Clearing started_ makes the next run wait for the start again.
  started_ = false;
}

// ---- Track ----

Track::Track() { Recompute(); }

void Track::OnWaveEvent(uint32_t code, WaveNode* from, void*, uintptr_t arg) {
  // arg is the Track pointer stored by Append or InsertAt.
  reinterpret_cast<Track*>(arg)->HandleChildEvent(code, static_cast<Wave*>(from));
}

void Track::Append(WaveNode* wave) {
  if (!wave) return;
  WaveNode::Append(wave);
  // Each wave's events go to this track, replacing any callback the wave had before.
  wave->SetEventCallback(OnWaveEvent, reinterpret_cast<uintptr_t>(this));
}

bool Track::InsertAt(int index, WaveNode* wave) {
  if (!WaveNode::InsertAt(index, wave)) return false;
  wave->SetEventCallback(OnWaveEvent, reinterpret_cast<uintptr_t>(this));
  return true;
}

void Track::SetGains(float left, float right) {
  gainLeft_ = left;
  gainRight_ = right;
  Recompute();
}

void Track::SetPan(float pan) {
  // pan != pan holds only for NaN, which becomes centre (0) before clamping to -1..1.
  pan_ = pan != pan ? 0.0f : std::clamp(pan, -1.0f, 1.0f);
  Recompute();
}

void Track::Recompute() {
  const IntGains g = TrackGains(gainLeft_, gainRight_, pan_, 4096);
  gainLeft4096_ = g.left;
  gainRight4096_ = g.right;
}

void Track::SetActiveWave(Wave* wave) {
  active_ = wave;
  // The cached converter belongs to the previous active wave's format, so it is dropped.
  converter_ = nullptr;
}

void Track::HandleChildEvent(uint32_t code, Wave* wave) {
  if (code != WVN_WAVE_STARTED) return;
  Wave* previous = active_;
  // The previously active wave is disabled, so only the most recently started wave of a track
  // keeps playing; the count of activations records each switch.
  if (previous && previous != wave) previous->SetEnabledState(kDisabled);
  converter_ = nullptr;
  ++activations_;
  active_ = wave;
  wave->SetEnabledState(kEnabled);
}

int Track::Start(const WaveFormat**) {
  if (enabled_ == kDisabled) return 0;
  // Active wave and converter are cleared, and the waves are started with no format pointer, so
  // they report nothing upward.
  active_ = nullptr;
  converter_ = nullptr;
  int started = 0;
  for (WaveNode* wave : children_) started += wave->Start(nullptr) == 1;
  if (started == 0) return 0;
  running_ = kStarted;
  return 1;
}

int Track::Process(DataRecord* dst) {
  if (!EnterProcess()) return 0;
  const int32_t enabled = enabled_;
  if (enabled == kDisabled) return 0;
  DataRecord scratch{nullptr, {nullptr, 0, 0}, 0};
  // When the caller asks for a number of frames, the waves are limited to the frames that fit in
  // the destination buffer.
  if (dst->wantFrames && dst->format && dst->format->blockAlign)
    scratch.wantFrames = dst->buffer.size / dst->format->blockAlign;
  bool delivered = false, running = false;
  // Every wave is called on each buffer, so waiting waves keep checking their start, and the track
  // runs while any wave does.
  for (WaveNode* wave : children_) {
    const int r = wave->Process(&scratch);
    delivered |= r == 1;
    running |= r != 0;
  }
  if (!running) {
    // Every wave has ended: the track is finished, muted or not.
    if (enabled == kEnabled) Raise(WVN_LEVEL, nullptr);
    running_ = kFinished;
    return 0;
  }
  if (enabled == kMuted) return 2;
  if (!delivered) {
    // The level event has no data when nothing was delivered.
    Raise(WVN_LEVEL, nullptr);
    return 2;
  }
  Raise(WVN_LEVEL, &scratch);
  // The converter is chosen once per active wave from the destination and source formats; without
  // one, the buffer is skipped (2).
  if (!converter_) {
    if (!scratch.format || !dst->format) return 2;
    converter_ = ChooseConverter(*dst->format, *scratch.format);
    if (!converter_) return 2;
  }
  // firstWriter_ is set by the Mixer for tracks called before any track has written into this
  // buffer.
  if (!converter_(scratch, *dst, gainLeft4096_, gainRight4096_, firstWriter_)) return 2;
  dst->buffer.used = dst->buffer.size;
  return 1;
}

// ---- Mixer ----

Mixer::Mixer() { silence_.SetMute(true); }

std::vector<Track*> Mixer::Tracks() const {
  std::vector<Track*> tracks;
  // The list is a copy taken now; tracks added later are not in it.
  for (int i = 0; i < Count(); ++i) tracks.push_back(TrackAt(i));
  return tracks;
}

int Mixer::Start(const WaveFormat** format) {
  std::lock_guard<std::recursive_mutex> lock(treeLock_);
  // Without a play format nothing can be mixed, so the Mixer does not start.
  if (playFormat_.Empty()) return 0;
  int started = 0;
  for (WaveNode* track : children_) started += track->Start(nullptr) == 1;
  if (started == 0) return 0;
  silence_.Start(nullptr);
  if (format) *format = playFormat_.Get();
  // Scheduling runs after the tracks have started, so the files it seeks into are already open.
  ScheduleWaves();
  running_ = kStarted;
  return 1;
}

void Mixer::ScheduleWaves() {
  framesDone_ = 0;
  const WaveFormat* play = playFormat_.Get();
  for (WaveNode* t : children_)
    for (int i = 0; i < t->Count(); ++i) {
      Wave* wave = static_cast<Wave*>(t->ChildAt(i));
      if (!schedule_ || !play) {
        // Due 0 with no frame counter hands the wave back to the clock.
        wave->SetDue(0, nullptr);
        continue;
      }
      const int64_t startMs = wave->GetStartTime().field[0];
      const int64_t stopMs = wave->GetStopTime().field[0];
      if (startMs >= firstMs_) {
        // Truncated to the frame, as the offline mix places a start.
        wave->SetDue((startMs - firstMs_) * play->samplesPerSec / 1000, &framesDone_);
      } else if (stopMs > firstMs_ && wave->File() && wave->File()->GetFile()) {
        // A wave from 500 to 2000 ms with firstMs_ 1000 is sought 500 ms into its file and is due
        // at once.
        const int64_t into = firstMs_ - startMs;
        const SeekOffset skip{kSeekMs, int32_t(std::min<int64_t>(into, 0x7FFFFFFF))};
        wave->File()->GetFile()->Seek(&skip, 0);
        wave->SetDue(0, &framesDone_);
      } else {
        // A wave that stopped at or before firstMs_ is finished on its first Process.
        wave->SetDue(Wave::kNeverDue, &framesDone_);
      }
    }
}

int Mixer::Process(DataRecord* rec) {
  std::lock_guard<std::recursive_mutex> lock(treeLock_);
  if (!EnterProcess()) return 0;
  rec->format = playFormat_.Get();
  const uint32_t align = rec->format ? rec->format->blockAlign : 0;
  // Unscheduled mixing, a missing frame size, or a request in frames is mixed as one span.
  if (!schedule_ || align == 0 || rec->wantFrames) {
    if (!ProcessSpan(rec)) running_ = kFinished;
    return 1;
  }
  // Pieces that end where a waiting wave is due, so that it starts on its own frame.
  const int64_t total = rec->buffer.size / align;
  const int64_t base = framesDone_;
  int64_t pos = 0;
  bool running = false;
  while (pos < total) {
    int64_t n = total - pos;
    const int64_t now = base + pos;
    for (WaveNode* t : children_)
      for (int i = 0; i < t->Count(); ++i) {
        const int64_t due = static_cast<Wave*>(t->ChildAt(i))->PendingDue();
        // Only due frames ahead of the piece's start cut it short: with base 10000, 1024 frames
        // and one wave due at 10300, the pieces are 300 and 724 frames.
        if (due > now) n = std::min(n, due - now);
      }
    // framesDone_ is set to the piece's first frame, so the waiting waves compare their due frame
    // against it.
    framesDone_ = now;
    DataRecord piece{rec->format, {rec->buffer.data + pos * align, uint32_t(n * align), 0},
                     uint32_t(n)};
    running |= ProcessSpan(&piece);
    pos += n;
  }
  // After the loop the counter stands at the frame after this buffer, ready for the next call.
  framesDone_ = base + total;
  rec->buffer.used = rec->buffer.size;
  if (!running) running_ = kFinished;
  return 1;
}

// Mixes every track into rec; false when no track runs any more.
bool Mixer::ProcessSpan(DataRecord* rec) {
  bool written = false, running = false;
  for (WaveNode* node : children_) {
    Track* track = static_cast<Track*>(node);
    // Each track is told it is the first writer until one track has written, and the flag is
    // cleared after each call so no track keeps it.
    if (!written) track->SetFirstWriter(true);
    const int r = track->Process(rec);
    track->SetFirstWriter(false);
    written |= r == 1;
    running |= r != 0;
  }
  if (!written) {
    rec->buffer.used = rec->buffer.size;
    // When no track wrote, the muted silence stage overwrites the whole buffer.
    silence_.Process(rec);
  }
  return running;
}

void Mixer::Stop() {
  // Tracks and waves stop under the tree lock, so a mix in progress cannot run at the same time.
  std::lock_guard<std::recursive_mutex> lock(treeLock_);
  WaveNode::Stop();
  silence_.Stop();
}

}  // namespace ostrel
