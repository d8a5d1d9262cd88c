// The system's wave devices behind the wrapper interface. Notifications go to the worker's
// hidden window (window callback, synchronous drivers allowed).
#include <cstddef>

#include "ostrel32/win/win_platform.h"

namespace ostrel {

// These asserts let Hdr, Fmt and the caps casts hand the wrapper's structs straight to winmm: a
// layout that drifts from the system struct fails the build instead of corrupting the driver's
// reads.
static_assert(sizeof(WaveHeader) == sizeof(WAVEHDR));
static_assert(offsetof(WaveHeader, data) == offsetof(WAVEHDR, lpData));
static_assert(offsetof(WaveHeader, bufferLength) == offsetof(WAVEHDR, dwBufferLength));
static_assert(offsetof(WaveHeader, bytesRecorded) == offsetof(WAVEHDR, dwBytesRecorded));
static_assert(offsetof(WaveHeader, flags) == offsetof(WAVEHDR, dwFlags));
static_assert(offsetof(WaveHeader, next) == offsetof(WAVEHDR, lpNext));
static_assert(sizeof(WaveFormat) == sizeof(WAVEFORMATEX));
static_assert(sizeof(WaveOutCaps) == sizeof(WAVEOUTCAPSA));
static_assert(sizeof(WaveInCaps) == sizeof(WAVEINCAPSA));
// The worker switches on the MM_* ids while the library uses the kMsg constants, so the two sets
// must be the same numbers.
static_assert(MM_WOM_OPEN == kMsgOutOpen && MM_WOM_DONE == kMsgOutDone &&
              MM_WOM_CLOSE == kMsgOutClose && MM_WIM_OPEN == kMsgInOpen &&
              MM_WIM_DATA == kMsgInData && MM_WIM_CLOSE == kMsgInClose && WM_CLOSE == kMsgClose);

namespace {
// kWaveMapper selects the system's mapper; any other value is a device index, e.g. 1 opens device
// 1.
UINT DeviceId(int32_t device) { return device == kWaveMapper ? WAVE_MAPPER : UINT(device); }
auto* Fmt(const WaveFormat* f) { return reinterpret_cast<const WAVEFORMATEX*>(f); }
auto* Hdr(WaveHeader* h) { return reinterpret_cast<WAVEHDR*>(h); }
// The hidden window when there is one, else the worker thread.
DWORD_PTR Callback(const NotifyTarget* t, DWORD* flags) {
  *flags = (t->NativeWindow() ? CALLBACK_WINDOW : CALLBACK_THREAD) | WAVE_ALLOWSYNC;
  // With no hidden window the thread id becomes the callback, matching WindowWorker::Post, which
  // falls back to thread messages when it has no window.
  return t->NativeWindow() ? DWORD_PTR(t->NativeWindow()) : DWORD_PTR(t->NativeThreadId());
}
}  // namespace

WinmmWaveOut::~WinmmWaveOut() {
  if (handle_) {
    // Reset returns any queued buffers first, since closing while buffers are still queued fails.
    waveOutReset(handle_);
    waveOutClose(handle_);
  }
}

uint32_t WinmmWaveOut::DeviceCount() { return waveOutGetNumDevs(); }

bool WinmmWaveOut::ReadCaps(int32_t device, WaveOutCaps* caps) {
  return Check(waveOutGetDevCapsA(DeviceId(device), reinterpret_cast<WAVEOUTCAPSA*>(caps),
                                  sizeof(WAVEOUTCAPSA)));
}

bool WinmmWaveOut::IsFormatSupported(const WaveFormat* f) {
  // WAVE_FORMAT_QUERY only asks whether the device_ device could open with this format; nothing is
  // opened, and Check keeps the result in lastResult_.
  return f && Check(waveOutOpen(nullptr, DeviceId(device_), Fmt(f), 0, 0, WAVE_FORMAT_QUERY));
}

bool WinmmWaveOut::Open() {
  // Open needs a format and a notify target, and it refuses a second open while openState_ is set.
  if (openState_ || !format_.Get() || !target_) return false;
  DWORD flags;
  const DWORD_PTR callback = Callback(target_, &flags);
  if (!Check(waveOutOpen(&handle_, DeviceId(device_), Fmt(format_.Get()), callback, instance_,
                         flags)))
    return false;
  openState_ = 1;
  return true;
}

bool WinmmWaveOut::Close() {
  // A failed close keeps handle_ and openState_, so the stream stays open and can be reset and
  // closed again.
  if (!handle_ || !Check(waveOutClose(handle_))) return false;
  handle_ = nullptr;
  openState_ = 0;
  return true;
}

bool WinmmWaveOut::Prepare(WaveHeader* h) {
  // Flags are cleared before preparing, since the system expects a header it has not prepared to
  // have zero flags.
  h->flags = 0;
  return handle_ && Check(waveOutPrepareHeader(handle_, Hdr(h), sizeof(WAVEHDR)));
}
bool WinmmWaveOut::Unprepare(WaveHeader* h) {
  return handle_ && Check(waveOutUnprepareHeader(handle_, Hdr(h), sizeof(WAVEHDR)));
}
bool WinmmWaveOut::Write(WaveHeader* h) {
  // Write and the calls below fail without calling the system when no device is open, and then
  // lastResult_ is left unchanged.
  return handle_ && Check(waveOutWrite(handle_, Hdr(h), sizeof(WAVEHDR)));
}
bool WinmmWaveOut::Pause() { return handle_ && Check(waveOutPause(handle_)); }
bool WinmmWaveOut::Restart() { return handle_ && Check(waveOutRestart(handle_)); }
bool WinmmWaveOut::Reset() { return handle_ && Check(waveOutReset(handle_)); }

WinmmWaveIn::~WinmmWaveIn() {
  if (handle_) {
    waveInReset(handle_);
    waveInClose(handle_);
  }
}

uint32_t WinmmWaveIn::DeviceCount() { return waveInGetNumDevs(); }

bool WinmmWaveIn::ReadCaps(int32_t device, WaveInCaps* caps) {
  return Check(waveInGetDevCapsA(DeviceId(device), reinterpret_cast<WAVEINCAPSA*>(caps),
                                 sizeof(WAVEINCAPSA)));
}

bool WinmmWaveIn::IsFormatSupported(const WaveFormat* f) {
  return f && Check(waveInOpen(nullptr, DeviceId(device_), Fmt(f), 0, 0, WAVE_FORMAT_QUERY));
}

bool WinmmWaveIn::Open() {
  if (openState_ || !format_.Get() || !target_) return false;
  DWORD flags;
  const DWORD_PTR callback = Callback(target_, &flags);
  if (!Check(waveInOpen(&handle_, DeviceId(device_), Fmt(format_.Get()), callback, instance_,
                        flags)))
    return false;
  openState_ = 1;
  return true;
}

bool WinmmWaveIn::Close() {
  if (!handle_ || !Check(waveInClose(handle_))) return false;
  handle_ = nullptr;
  openState_ = 0;
  return true;
}

bool WinmmWaveIn::Prepare(WaveHeader* h) {
  h->flags = 0;
  return handle_ && Check(waveInPrepareHeader(handle_, Hdr(h), sizeof(WAVEHDR)));
}
bool WinmmWaveIn::Unprepare(WaveHeader* h) {
  return handle_ && Check(waveInUnprepareHeader(handle_, Hdr(h), sizeof(WAVEHDR)));
}
// Recorded buffers come back as MM_WIM_DATA to the worker's window or thread.
bool WinmmWaveIn::AddBuffer(WaveHeader* h) {
  return handle_ && Check(waveInAddBuffer(handle_, Hdr(h), sizeof(WAVEHDR)));
}
bool WinmmWaveIn::StartInput() { return handle_ && Check(waveInStart(handle_)); }
bool WinmmWaveIn::StopInput() { return handle_ && Check(waveInStop(handle_)); }
bool WinmmWaveIn::Reset() { return handle_ && Check(waveInReset(handle_)); }

}  // namespace ostrel
