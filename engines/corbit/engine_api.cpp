/*
 * EngineApi owns the backend, the notice sink and the Engine, and carries out the device commands
 * the engine leaves to its owner. Initialize tears down whatever was open, opens outputs (a
 * CaptureBackend when either capture variable is set, else the platform's device backend),
 * publishes the port count, mapped mode and a port-name signature into the shared state, then
 * builds the Engine, replays remembered settings, opens inputs and starts the timing thread.
 * ChangeState forwards requests to the engine and remembers the successful ones so a later
 * Initialize can replay them. Every public method holds mu_; CloseDevices and OpenInputs run under
 * it.
 */
#include "corbit/engine_api.h"

#include <cstdlib>

#include "corbit/capture_backend.h"

namespace corbit {

uint32_t PortSignature(const std::vector<std::string>& names) {
  // FNV-1a over the names, each ended by a zero byte.
  uint32_t h = 2166136261u;
  for (const std::string& n : names) {
    for (unsigned char c : n) h = (h ^ c) * 16777619u;
    h = (h ^ 0u) * 16777619u;
  }
  // An empty port list yields 0 instead of the hash's starting value.
  return names.empty() ? 0 : h;
}

EngineApi::EngineApi(Platform* platform) : platform_(platform) {}

EngineApi::~EngineApi() { ShutDown(); }

// Stops playback and the timing thread before any port closes, so nothing is sent to a closed
// output. The engine is reset before the backend and notice sink because its config holds raw
// pointers to both.
void EngineApi::CloseDevices() {
  if (engine_) {
    SequencerRequest stop{};
    stop.command = kSqStop;
    engine_->ChangeState(stop);
    engine_->StopThread();
  }
  if (backend_) {
    // Inputs close without the engine's lock held: an input callback may be waiting for it.
    if (engine_) engine_->SetInputOpen(false);
    backend_->CloseInputs();
    backend_->CloseOutputs();
  }
  inputsOpen_ = false;
  engine_.reset();
  backend_.reset();
  notices_.reset();
}

void EngineApi::ShutDown() {
  std::lock_guard<std::mutex> lock(mu_);
  CloseDevices();
}

// A missing backend or engine, or input marked disabled in the shared state, leaves inputResult_
// at kSqOk, so disabled input counts as success. The sysex buffer size comes from the engine, so a
// replayed or new 0x8002 value reaches the backend here.
void EngineApi::OpenInputs() {
  inputResult_ = kSqOk;
  if (!backend_ || !engine_) return;
  const uint8_t* disabled = reinterpret_cast<const uint8_t*>(args_.shared) +
                            offsetof(SequencerSharedState, inputDisabled);
  // Read atomically because the program writes this byte in the shared state concurrently.
  if (__atomic_load_n(disabled, __ATOMIC_RELAXED) == kSqInputDisabledMark) return;
  DeviceSetup setup;
  setup.mapperSetup = args_.mapperSetup;
  setup.driverOption = args_.driverOption;
  setup.sysexBufferBytes = engine_->SysexBufferBytes();
  inputResult_ = backend_->OpenInputs(engine_.get(), setup);
  inputsOpen_ = inputResult_ == kSqOk;
  engine_->SetInputOpen(inputsOpen_);
}

int16_t EngineApi::Initialize(const InitArgs& args) {
  std::lock_guard<std::mutex> lock(mu_);
  // Closing first lets a repeated Initialize replace the previous devices and engine.
  CloseDevices();
  if (!args.shared || !args.played) return kSqErrInvalidParameter;
  if (args.driverKind != kSqDriverMultimedia && args.driverKind != kSqDriverNone)
    return kSqErrUnsupportedDevice;
  args_ = args;
  capturing_ = false;

  if (args.driverKind == kSqDriverMultimedia) {
    // The capture port stands in for the devices when the output goes to a file or the
    // input comes from one.
    const char* capture = std::getenv("NORVANE_MIDI_CAPTURE");
    const char* input = std::getenv("NORVANE_MIDI_CAPTURE_INPUT");
    if ((capture && *capture) || (input && *input)) {
      auto port = std::make_unique<CaptureBackend>(&clock_, 1, capture ? capture : "", true);
      if (input && *input) port->SetInputFile(input);
      backend_ = std::move(port);
      capturing_ = true;
    } else if (platform_) {
      backend_ = platform_->MakeDeviceBackend(&clock_);
    }
    // With a multimedia driver, having no backend at all is an output-device error; kSqDriverNone
    // skips this block and runs the engine with no device.
    if (!backend_) return kSqErrOutputDevice;
    DeviceSetup setup;
    setup.mapperSetup = args.mapperSetup;
    setup.driverOption = args.driverOption;
    int16_t r = backend_->OpenOutputs(setup);
    if (r != kSqOk) {
      backend_.reset();
      return r;
    }
  }

  std::vector<std::string> names;
  if (backend_)
    for (int i = 0; i < backend_->OutputCount(); ++i) names.push_back(backend_->OutputName(i));
  uint8_t* s = reinterpret_cast<uint8_t*>(args.shared);
  __atomic_store_n(s + offsetof(SequencerSharedState, outputPortCount),
                   static_cast<uint8_t>(names.size() > 255 ? 255 : names.size()),
                   __ATOMIC_RELAXED);
  __atomic_store_n(s + offsetof(SequencerSharedState, portMappedMode),
                   static_cast<uint8_t>(backend_ && args.mapperSetup == 0 ? 1 : 0),
                   __ATOMIC_RELAXED);
  uint32_t signature = PortSignature(names);
  // Stored low byte first: a signature of 0x11223344 lands as 44 33 22 11.
  for (int i = 0; i < 4; ++i)
    __atomic_store_n(s + offsetof(SequencerSharedState, portSignature) + i,
                     static_cast<uint8_t>(signature >> (8 * i)), __ATOMIC_RELAXED);
  if (platform_ && backend_) platform_->PublishPortNames(names);

  if (platform_) notices_ = platform_->MakeNoticeSink(args.notifyWindow);
  EngineConfig config;
  config.dataRequest = args.dataRequest;
  config.recordEvent = args.recordEvent;
  config.recordSysexEvent = args.recordSysexEvent;
  config.shared = args.shared;
  config.played = args.played;
  config.backend = backend_.get();
  config.clock = &clock_;
  config.notices = notices_.get();
  config.memory = platform_ ? platform_->Memory() : nullptr;
  config.thruOn = args.thruOn != 0;
  config.useDriverTimeStamp = args.useDriverTimeStamp != 0;
  config.threadSetup = platform_ ? platform_->TimingThreadSetup() : nullptr;
  if (platform_) config.spinNs = platform_->TimingSpinNs();
  engine_ = std::make_unique<Engine>(config);
  // Replay runs before OpenInputs so a remembered sysex buffer size is already in the engine when
  // the inputs are sized.
  Replay();
  OpenInputs();
  engine_->StartThread();
  // Only with a backend does an input failure become the result; otherwise Initialize reports
  // kSqOk.
  return backend_ ? inputResult_ : static_cast<int16_t>(kSqOk);
}

int16_t EngineApi::ChangeState(const SequencerRequest& request) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!engine_) return kSqErrNotInitialized;
  switch (request.command) {
    case kSqShutDown:
    case kSqReleaseDevices:
      CloseDevices();
      return kSqOk;
    case kSqSysexBufferSize: {
      int16_t r = engine_->ChangeState(request);
      if (r == kSqOk) Remember(request);
      // The input buffers take the new size.
      if (inputsOpen_) {
        engine_->SetInputOpen(false);
        backend_->CloseInputs();
        OpenInputs();
      }
      return r;
    }
    default: {
      int16_t r = engine_->ChangeState(request);
      if (r == kSqOk) Remember(request);
      return r;
    }
  }
}

// Each On/Off pair is stored under one key, so only the last of the pair is replayed. A new
// track-setup begin discards earlier track setups, and clearing the song state discards the begin
// as well.
void EngineApi::Remember(const SequencerRequest& rq) {
  switch (rq.command) {
    case kSqSettings:
    case kSqOptions:
    case kSqTempoScale:
    case kSqSysexBufferSize:
      settings_[rq.command] = rq;
      break;
    case kSqAftertouchFilterOn:
    case kSqAftertouchFilterOff:
      settings_[kSqAftertouchFilterOn] = rq;
      break;
    case kSqPitchBendFilterOn:
    case kSqPitchBendFilterOff:
      settings_[kSqPitchBendFilterOn] = rq;
      break;
    case kSqMidiInputOn:
    case kSqMidiInputOff:
      settings_[kSqMidiInputOn] = rq;
      break;
    case kSqTrackSetupBegin:
      trackSetups_.clear();
      trackBegin_ = rq;
      haveTrackBegin_ = true;
      break;
    case kSqTrackSetup:
      trackSetups_[rq.setupTrack] = rq;
      break;
    case kSqClearSongState:
      trackSetups_.clear();
      haveTrackBegin_ = false;
      break;
    default:
      break;
  }
}

// The begin goes first so the engine treats the replayed track setups as one setup; the engine's
// results are ignored.
void EngineApi::Replay() {
  if (haveTrackBegin_) engine_->ChangeState(trackBegin_);
  for (const auto& t : trackSetups_) engine_->ChangeState(t.second);
  for (const auto& s : settings_) engine_->ChangeState(s.second);
}

int16_t EngineApi::ResetMidiInPorts() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!engine_ || !backend_) return kSqErrNotInitialized;
  engine_->SetInputOpen(false);
  backend_->CloseInputs();
  OpenInputs();
  return inputResult_;
}

int EngineApi::OutputPortCount() {
  std::lock_guard<std::mutex> lock(mu_);
  return backend_ ? backend_->OutputCount() : 0;
}

std::string EngineApi::OutputPortName(int port) {
  std::lock_guard<std::mutex> lock(mu_);
  // An out-of-range port or no backend gives an empty name.
  if (!backend_ || port < 0 || port >= backend_->OutputCount()) return std::string();
  return backend_->OutputName(port);
}

}  // namespace corbit
