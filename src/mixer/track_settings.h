// What the Track Settings dialog of a strip changes: instrument, channel, bank, output port
// and description, each at once (the engine hears of it), and Cancel's way back.
//
//   TrackSnapshot / TakeSnapshot / RestoreSnapshot   the values when the dialog opened
//   SetTrackProgram, SetTrackChannel, SetTrackBank, SetTrackPort, SetTrackDescription
//   TrackDescription                                 the track's name text
//   ProgramLabel                                     "41 Violin" or "41" for the list
//
// Results: 0 done, 1 refused (a message was shown) or no such track. Messages and the engine
// go through the mixer's hooks (mixer_model.h).
#pragma once

#include <cstdint>
#include <string>

namespace nv {

constexpr size_t kDescriptionMax = 127;
constexpr uint16_t kMsgOnlyOnePort = 65417;
constexpr uint8_t kTrackBankGsStyle = 0x08;  // flags bit 3: bank select MSB alone

struct TrackSnapshot {
  int track = -1;
  uint8_t port = 128, channel = 128, program = 128, flags = 0;
  uint16_t bank = 0;
};
TrackSnapshot TakeSnapshot(int track);
// Puts the values back and tells the engine.
void RestoreSnapshot(const TrackSnapshot& snapshot);

int SetTrackProgram(int track, int program);   // 0..127, 128 unset
int SetTrackChannel(int track, int channel);   // 1..16, 128 unset
// GS style: bank is the MSB (0..127); else MSB x 128 + LSB (0..16383).
int SetTrackBank(int track, int bank, bool gsStyle);
// Another port is refused when only one port is usable.
int SetTrackPort(int track, int port, bool portsSelectable);
int SetTrackDescription(int track, const std::string& text);
std::string TrackDescription(int track);

std::string ProgramLabel(int program, bool withName, const char* name);

}  // namespace nv
