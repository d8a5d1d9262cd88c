/*
 * Drives the Windows multimedia MIDI devices for the engine. OpenOutputs opens either the MIDI
 * Mapper alone or every output device, and Send writes short messages with midiOutShortMsg and
 * system-exclusive ones through a prepared header. OpenInputs opens every input port with a
 * callback: the driver calls InputProc on its own thread, and OnInput passes each message to the
 * sink with a nanosecond stamp and hands sysex buffers back to the driver. CloseInputs and that
 * callback share the closing_ flag, so buffers returned during shutdown are not queued again. The
 * remaining classes post notices to a window, map SqHandle onto global memory handles, and supply
 * the platform's factories, thread priority and port-name publishing.
 */
#include "corbit/win/winmm_backend.h"

#include <cstdio>

namespace corbit {

// Winmm errors with no engine code of their own become kSqErrDeviceUnavailable; a bad device id
// and a missing driver both count as an output-device error.
int16_t MmErrorToSq(MMRESULT result) {
  switch (result) {
    case MMSYSERR_NOERROR: return kSqOk;
    case MMSYSERR_ALLOCATED: return kSqErrDeviceInUse;
    case MMSYSERR_NOMEM: return kSqErrOutOfMemory;
    case MMSYSERR_BADDEVICEID:
    case MMSYSERR_NODRIVER: return kSqErrOutputDevice;
    default: return kSqErrDeviceUnavailable;
  }
}

WinmmBackend::WinmmBackend(Clock* clock) : clock_(clock) {}

WinmmBackend::~WinmmBackend() {
  CloseInputs();
  CloseOutputs();
}

int16_t WinmmBackend::OpenOutputs(const DeviceSetup& setup) {
  // Reopening starts from nothing, so port indices always follow the current order of outputs_ and
  // names_.
  CloseOutputs();
  // With mapperSetup set, the Mapper is the only port, index 0. A Mapper held by another program
  // reports device in use, and any other failure reports kSqErrMapper.
  if (setup.mapperSetup != 0) {
    HMIDIOUT h = nullptr;
    MMRESULT r = midiOutOpen(&h, MIDI_MAPPER, 0, 0, CALLBACK_NULL);
    if (r != MMSYSERR_NOERROR) return r == MMSYSERR_ALLOCATED ? kSqErrDeviceInUse : kSqErrMapper;
    outputs_.push_back(h);
    names_.push_back("Midi Mapper");
  } else {
    UINT count = midiOutGetNumDevs();
    if (count == 0) return kSqErrOutputDevice;
    for (UINT id = 0; id < count; ++id) {
      HMIDIOUT h = nullptr;
      MMRESULT r = midiOutOpen(&h, id, 0, 0, CALLBACK_NULL);
      // One device that cannot be opened fails the whole set: the ports opened so far are closed
      // again and the winmm error is mapped.
      if (r != MMSYSERR_NOERROR) {
        CloseOutputs();
        return MmErrorToSq(r);
      }
      MIDIOUTCAPSA caps{};
      // Port i is winmm device i, so names_[i] is the caps name of outputs_[i].
      midiOutGetDevCapsA(id, &caps, sizeof caps);
      outputs_.push_back(h);
      names_.push_back(caps.szPname);
    }
  }
  // Millisecond timer resolution for the timing thread's waits.
  timerPeriod_ = timeBeginPeriod(1) == TIMERR_NOERROR;
  return kSqOk;
}

void WinmmBackend::CloseOutputs() {
  for (HMIDIOUT h : outputs_) {
    // midiOutReset silences held notes before the handle is closed.
    midiOutReset(h);
    midiOutClose(h);
  }
  outputs_.clear();
  names_.clear();
  // The period is ended only when OpenOutputs managed to begin it, which keeps timeBeginPeriod and
  // timeEndPeriod paired.
  if (timerPeriod_) timeEndPeriod(1);
  timerPeriod_ = false;
}

std::string WinmmBackend::OutputName(int port) const {
  // A port out of range gives an empty name rather than an error.
  return port >= 0 && port < static_cast<int>(names_.size()) ? names_[port] : std::string();
}

void WinmmBackend::Send(int port, const uint8_t* bytes, size_t count, int64_t) {
  if (port < 0 || port >= static_cast<int>(outputs_.size()) || count == 0) return;
  HMIDIOUT h = outputs_[port];
  // Anything not starting with 0xF0 is packed into one DWORD with the status in the low byte: 0x90
  // 0x3C 0x64 becomes 0x00643C90. Bytes past the third are ignored.
  if (bytes[0] != 0xF0) {
    DWORD msg = bytes[0];
    if (count > 1) msg |= static_cast<DWORD>(bytes[1]) << 8;
    if (count > 2) msg |= static_cast<DWORD>(bytes[2]) << 16;
    midiOutShortMsg(h, msg);
    return;
  }
  // The copy gives the driver a writable buffer. Both the copy and the header live in this stack
  // frame, which is why the call waits below before unpreparing.
  std::vector<char> data(bytes, bytes + count);
  MIDIHDR hdr{};
  hdr.lpData = data.data();
  hdr.dwBufferLength = static_cast<DWORD>(data.size());
  hdr.dwBytesRecorded = hdr.dwBufferLength;
  if (midiOutPrepareHeader(h, &hdr, sizeof hdr) != MMSYSERR_NOERROR) return;
  if (midiOutLongMsg(h, &hdr, sizeof hdr) == MMSYSERR_NOERROR) {
    // A system-exclusive message is short; wait for the driver to finish with it (a second
    // at most: a stuck driver must not hold the timing thread for ever).
    for (int i = 0; i < 1000 && !(hdr.dwFlags & MHDR_DONE); ++i) Sleep(1);
  }
  midiOutUnprepareHeader(h, &hdr, sizeof hdr);
}

void WinmmBackend::SpeakerClick(bool accent) {
  // The accent uses the asterisk system sound; the other click uses the plain speaker beep that
  // 0xFFFFFFFF selects.
  MessageBeep(accent ? MB_ICONASTERISK : 0xFFFFFFFF);
}

int16_t WinmmBackend::OpenInputs(InputSink* sink, const DeviceSetup& setup) {
  CloseInputs();
  UINT count = midiInGetNumDevs();
  // With no input devices at all the call fails and sink_ stays unset.
  if (count == 0) return kSqErrNoInputDevice;
  sink_ = sink;
  // closing_ is cleared before any port starts, so the callback can deliver as soon as midiInStart
  // runs.
  InterlockedExchange(&closing_, 0);
  for (UINT id = 0; id < count; ++id) {
    // Each Input is held on the heap, so the instance pointer given to the driver stays valid
    // while inputs_ grows.
    auto input = std::make_unique<Input>();
    input->owner = this;
    MMRESULT r = midiInOpen(&input->handle, id, reinterpret_cast<DWORD_PTR>(&InputProc),
                            reinterpret_cast<DWORD_PTR>(input.get()), CALLBACK_FUNCTION);
    // A port that will not open is skipped; OpenInputs succeeds if at least one port opens.
    if (r != MMSYSERR_NOERROR) continue;
    // Two buffers per port for system-exclusive input, of the size the program chose.
    for (int b = 0; b < 2; ++b) {
      // A zero sysexBufferBytes means 8192. When buffers grows, the inner vectors are moved and
      // keep their storage, so lpData stays valid.
      input->buffers.emplace_back(setup.sysexBufferBytes ? setup.sysexBufferBytes : 8192);
      auto hdr = std::make_unique<MIDIHDR>();
      *hdr = MIDIHDR{};
      hdr->lpData = input->buffers.back().data();
      hdr->dwBufferLength = static_cast<DWORD>(input->buffers.back().size());
      // A header the driver refuses is dropped, and its buffer stays unused.
      if (midiInPrepareHeader(input->handle, hdr.get(), sizeof(MIDIHDR)) == MMSYSERR_NOERROR &&
          midiInAddBuffer(input->handle, hdr.get(), sizeof(MIDIHDR)) == MMSYSERR_NOERROR)
        input->headers.push_back(std::move(hdr));
    }
    // startNs is read just before midiInStart, which is the zero point of the driver's millisecond
    // stamps.
    input->startNs = clock_->NowNs();
    midiInStart(input->handle);
    inputs_.push_back(std::move(input));
  }
  return inputs_.empty() ? kSqErrNoInputDevice : kSqOk;
}

void WinmmBackend::CloseInputs() {
  // closing_ is set first, so the buffers midiInReset hands back through MIM_LONGDATA are not
  // queued again and no message reaches a sink that is being torn down.
  InterlockedExchange(&closing_, 1);
  for (auto& input : inputs_) {
    midiInStop(input->handle);
    midiInReset(input->handle);  // returns the buffers (not added again while closing)
    for (auto& hdr : input->headers)
      midiInUnprepareHeader(input->handle, hdr.get(), sizeof(MIDIHDR));
    midiInClose(input->handle);
  }
  inputs_.clear();
  sink_ = nullptr;
}

void CALLBACK WinmmBackend::InputProc(HMIDIIN, UINT msg, DWORD_PTR instance, DWORD_PTR p1,
                                      DWORD_PTR p2) {
  // Runs on a driver thread; instance is the Input that was passed to midiInOpen.
  Input* input = reinterpret_cast<Input*>(instance);
  if (input && input->owner) input->owner->OnInput(input, msg, p1, p2);
}

void WinmmBackend::OnInput(Input* input, UINT msg, DWORD_PTR p1, DWORD_PTR p2) {
  if (InterlockedCompareExchange(&closing_, 0, 0) || !sink_) return;
  // The driver stamps in milliseconds since midiInStart.
  int64_t stamp = input->startNs + static_cast<int64_t>(p2) * 1000000;
  if (msg == MIM_DATA) {
    // p1 carries the status in its low byte and the data bytes above it.
    uint8_t m[3] = {static_cast<uint8_t>(p1), static_cast<uint8_t>(p1 >> 8),
                    static_cast<uint8_t>(p1 >> 16)};
    uint8_t hi = m[0] & 0xF0;
    // The length comes from the status: real-time bytes (0xF8 and up) take 1, program change and
    // channel pressure (0xC0, 0xD0) take 2, and everything else takes 3. So 0xC3 gives 2 and 0x90
    // gives 3.
    size_t n = m[0] >= 0xF8 ? 1 : (hi == 0xC0 || hi == 0xD0) ? 2 : 3;
    sink_->OnMidiInput(m, n, stamp);
  } else if (msg == MIM_LONGDATA) {
    MIDIHDR* hdr = reinterpret_cast<MIDIHDR*>(p1);
    if (hdr->dwBytesRecorded > 0)
      sink_->OnMidiInput(reinterpret_cast<const uint8_t*>(hdr->lpData), hdr->dwBytesRecorded,
                         stamp);
    // The buffer goes back to the driver for the next sysex unless closing began in the meantime.
    if (!InterlockedCompareExchange(&closing_, 0, 0))
      midiInAddBuffer(input->handle, hdr, sizeof(MIDIHDR));
  }
}

void WindowNotices::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Without a window the notice is dropped.
  if (window_) PostMessageA(window_, message, static_cast<WPARAM>(wParam),
                            static_cast<LPARAM>(lParam));
}

const uint8_t* GlobalMemory::Lock(SqHandle handle, uint32_t* size) {
  HGLOBAL h = reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(handle));
  if (!h) return nullptr;
  void* p = GlobalLock(h);
  // size is written only on success. Each successful Lock needs its Unlock, since GlobalLock
  // counts locks.
  if (!p) return nullptr;
  *size = static_cast<uint32_t>(GlobalSize(h));
  return static_cast<const uint8_t*>(p);
}

void GlobalMemory::Unlock(SqHandle handle) {
  GlobalUnlock(reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(handle)));
}

void GlobalMemory::Free(SqHandle handle) {
  HGLOBAL h = reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(handle));
  if (h) GlobalFree(h);
}

std::unique_ptr<Backend> WinPlatform::MakeDeviceBackend(Clock* clock) {
  return std::make_unique<WinmmBackend>(clock);
}

std::unique_ptr<NoticeSink> WinPlatform::MakeNoticeSink(void* window) {
  return std::make_unique<WindowNotices>(static_cast<HWND>(window));
}

static void RaiseTimingThread() {
  // Acts on whichever thread calls it.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

void (*WinPlatform::TimingThreadSetup())() { return &RaiseTimingThread; }

void WinPlatform::PublishPortNames(const std::vector<std::string>& names) {
  // The program reads the port names from the settings file ("midi%-3d" keys).
  for (size_t i = 0; i < names.size() + 16; ++i) {
    char key[16];
    // The number is left-justified in three columns: port 2 gives "midi2  ".
    std::snprintf(key, sizeof key, "midi%-3d", static_cast<int>(i));
    // Names are cut to 32 characters.
    std::string name = i < names.size() ? names[i].substr(0, 32) : std::string();
    WritePrivateProfileStringA("MMoutDevices", key, i < names.size() ? name.c_str() : nullptr,
                               "norvane.ini");
  }
}

}  // namespace corbit
