// The MIDI driver and metronome setup: what the "MIDI Drivers Setup" and "Metronome
// Settings" dialogs decide, apart from their windows.
//
//   SetupState / TheSetupState      mapper channel range, patch caching, output devices
//   MapperRadio, MapperStatusOfRadio, SetMapperStatus, MapperChangeAsks
//   DriverChoice                    the dialog's working copies
//   DriverSetupHooks                the engine, messages and the program's other parts
//   OpenDriverChoice                the working copies when the dialog opens
//   DriverSetupOk, DriverSetupCancel   OK and Cancel; what the dialog does next
//   Metronome dialog:
//     MetronomeControls             control ids of the "METRONOME" template
//     OpenMetronomeDialog           fills the fields from the settings
//     MetronomeLeadInTyped          a lead-in count typed while "Enabled" is off checks it
//     MetronomeOk                   reads, checks and applies every field (0, or 1 when a
//                                   field is wrong and the dialog stays open)
//     UpdateDrumKeys                the drum key array of the shared state after a change
//
// Portable: the dialogs' fields through DialogFields, everything else through the hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/dialog_fields.h"

namespace nv {

// Sound sources of the metronome.
constexpr uint8_t kSoundSpeaker = 33, kSoundMidiNotes = 35;

// Interface types that mean "no usable driver chosen yet".
inline bool NoDriverChosen(uint16_t type) { return type == 6 || type == 7 || type == 8; }

struct SetupState {
  // Channels the program uses with the MIDI Mapper (start, low, high) and whether they apply.
  int mapperStart = 1, mapperLow = 1, mapperHigh = 10;
  bool mapperChannels = false;
  bool patchCaching = false;      // the output driver caches drum sounds
  int outputDevices = -1;         // -1: not counted yet
  bool cachingDeviceSeen = false;
};
SetupState& TheSetupState();
void ResetSetupState();

int MapperRadio(int status);          // 0 -> 805, 1 -> 802, 2 -> 803, 3 -> 804
int MapperStatusOfRadio(int control);  // the reverse; -1 for another control
// Sets the channel range for a status and interface type.
void SetMapperStatus(uint16_t interfaceType, int status);
// Changing between base-level and extended-level clears the song.
bool MapperChangeAsks(int from, int to);

// Control ids of the "MULTIMEDIA_SETUP" template.
enum DriverControls : int {
  kCtlMultimedia = 1007,
  kCtlNoDrivers = 1009,
  kCtlMapperGroup = 900,
  kCtlExamples = 806,
  kCtlDisableInput = 901,
  kCtlTimeStamp = 1101,
};

struct DriverChoice {
  uint16_t type = 2;       // 2 multimedia, 0xFFFF none
  bool mapperInUse = false;
  int mapperStatus = 0;
  bool inputDisabled = false;
  bool driverTimeStamp = false;
};

// Dialog results.
enum DriverSetupResult : int {
  kSetupStayOpen = 1,   // the dialog stays open
  kSetupDone = 0,
  kSetupNoDevices = -3,
  kSetupCancelled = -2,
  kSetupSilent = -21,   // the engine asked for no more
};

struct DriverSetupHooks {
  std::function<void()> stopTransport;
  // SQ_Initialize with the program's callbacks and buffers: driver kind, mapper setup,
  // driver option, thru; its result.
  std::function<int(uint16_t kind, uint8_t mapper, uint16_t option, bool thru)> initialize;
  std::function<void(int code)> showError;
  std::function<void(uint16_t id)> showMessage;
  // OK/Cancel question by string id: true for OK.
  std::function<bool(uint16_t id)> askOk;
  // The "CHANGE_INIT" dialog: 1010 Exit, 1011 Don't Exit, -1 or -3 closed otherwise.
  std::function<int()> changeInit;
  std::function<bool()> songHasTracks;
  std::function<void()> clearSong;
  std::function<int()> sendTrackSetups;   // 0 or the engine's error
  std::function<int()> sendConfiguration; // command 0x300
  std::function<void()> readPortNames;
  std::function<void()> saveSettings;
  std::function<void()> refreshListView;
  std::function<void()> postClose;
  // The shared state's input byte (0x9A while input is disabled).
  std::function<void(bool disabled)> setInputDisabled;
};

DriverChoice OpenDriverChoice();
int DriverSetupOk(const DriverChoice& choice, const DriverSetupHooks& hooks);
int DriverSetupCancel(const DriverSetupHooks& hooks);

enum MetronomeControls : int {
  kCtlMetLeadIn = 32,
  kCtlMetSpeaker = 33,
  kCtlMetMidiNotes = 34,
  kCtlMetPort = 36,
  kCtlMetChannel = 37,
  kCtlMetAccentPitch = 38,
  kCtlMetAccentVelocity = 39,
  kCtlMetUnaccentPitch = 40,
  kCtlMetUnaccentVelocity = 41,
  kCtlMetEnabled = 44,
  kCtlMetRecordPlayback = 45,
  kCtlMetRecordOnly = 46,
};

// What the metronome dialog needs beyond its fields.
struct MetronomeHooks {
  std::function<void()> stopTransport;
  // Option bytes to the engine (command 0x700): 0 or its error.
  std::function<int()> sendOptions;
  std::function<void(int code)> showError;
  // Shared-state drum key array (128 entries of channel masks); null: none.
  uint16_t* drumKeys = nullptr;
};

// Radio and check states the dialog opens with are written through SendCommand-free
// setters: the Win32 face checks the returned controls.
struct MetronomeOpening {
  int playRadio;     // 45 or 46
  int sourceRadio;   // 33 or 34
  bool enabled;
  int port;          // selected port (128: none)
};
MetronomeOpening OpenMetronomeDialog(DialogFields& fields);
// Pitches shown when the dialog opened (the drum keys compare against them).
struct MetronomePitches {
  int accent, unaccent;
};
MetronomePitches MetronomeOpenPitches();

// Reads every field, then applies. playRadio: 45 / 46 / 0 (neither); sourceRadio 33 / 34;
// port: the list's selection (-1 none). Returns 0 when applied, 1 when a field was wrong.
int MetronomeOk(DialogFields& fields, bool enabled, int playRadio, int sourceRadio, int port,
                const MetronomePitches& opened, const MetronomeHooks& hooks);
void UpdateDrumKeys(uint16_t* drumKeys, const MetronomePitches& before,
                    const MetronomePitches& after);

}  // namespace nv
