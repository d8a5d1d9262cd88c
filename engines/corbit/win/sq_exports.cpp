// The SQ_ exports of corbit: one process-wide engine over the winmm devices (or the capture
// backend when NORVANE_MIDI_CAPTURE names a file).
#include <cstring>

#include "corbit/win/winmm_backend.h"

namespace {

// Made on first use and never destroyed: the timing thread must not be joined while the
// loader unloads the DLL. The program shuts the engine down with command 0x8000.
corbit::EngineApi& Api() {
  static corbit::WinPlatform* platform = new corbit::WinPlatform();
  static corbit::EngineApi* api = new corbit::EngineApi(platform);
  return *api;
}

}  // namespace

extern "C" {

int16_t SQ_Initialize(DmMidiDataRequestFn dataRequest, DmMidiEventReturnFn eventReturn,
                      DmMidiRecordEventFn recordEvent, void*, void*,
                      DmMidiRecordSysexEventFn recordSysexEvent, uint16_t driverKind,
                      uint8_t mapperSetup, uint16_t driverOption, int8_t thruOn,
                      void* notifyWindow, RecordRing* recordRing,
                      SequencerSharedState* sharedState, PlayedNoteRing* playedNotes,
                      uint8_t useDriverTimeStamp) {
  corbit::InitArgs args;
  args.dataRequest = dataRequest;
  args.eventReturn = eventReturn;
  args.recordEvent = recordEvent;
  args.recordSysexEvent = recordSysexEvent;
  args.driverKind = driverKind;
  args.mapperSetup = mapperSetup;
  args.driverOption = driverOption;
  args.thruOn = thruOn;
  args.notifyWindow = notifyWindow;
  args.recordRing = recordRing;
  args.shared = sharedState;
  args.played = playedNotes;
  args.useDriverTimeStamp = useDriverTimeStamp;
  return Api().Initialize(args);
}

int16_t SQ_ChangeState(SequencerRequest request) { return Api().ChangeState(request); }

int16_t SQ_ResetMidiInPorts(void) { return Api().ResetMidiInPorts(); }

int16_t SQ_GetOutputPortCount(void) { return static_cast<int16_t>(Api().OutputPortCount()); }

int16_t SQ_GetOutputPortName(uint16_t port, char* name, uint16_t size) {
  if (port >= Api().OutputPortCount() || !name || size == 0) return kSqErrInvalidParameter;
  std::string n = Api().OutputPortName(port);
  size_t len = n.size() < size - 1u ? n.size() : size - 1u;
  std::memcpy(name, n.data(), len);
  name[len] = 0;
  return kSqOk;
}

}  // extern "C"
