/*
 * Decides what the MIDI driver setup and metronome dialogs do. Module state lives in g_setup and
 * in the pitches the metronome dialog opened with. Every outside action goes through hooks invoked
 * by Call, so an unset hook does nothing and yields a default result. DriverSetupOk asks its
 * question before changing anything, then stops the transport, initializes the engine and records
 * the interface type. For multimedia it also applies the mapper status and initializes again
 * through ApplyMultimedia. MetronomeOk reads every field before it writes the settings and sends
 * the options.
 */
#include "shell/midi_setup.h"

#include <cstdlib>

#include "shell/settings.h"

namespace nv {
namespace {

SetupState g_setup;
// Set by OpenMetronomeDialog and handed out by MetronomeOpenPitches for the drum key update.
MetronomePitches g_openedPitches = {0, 0};

constexpr uint16_t kMsgNoDevices = 65440;      // no output device: no MIDI interface
constexpr uint16_t kMsgNoInterface = 65439;    // "Starting software with no MIDI interface."
constexpr uint16_t kMsgMapperClears = 65434;   // changing the mapper status clears the song
constexpr int kErrNoInputDevice = -26;
constexpr int kErrNeedsRestart = -22;
constexpr int kErrSilent = -21;
constexpr int kErrNoOutput = -20;
constexpr int kErrNoSequence = -12;
constexpr int kMaxLeadIn = 99;

// An empty std::function yields a value-initialized result (0 or false), or nothing for void
// hooks.
template <class F, class... A>
auto Call(const F& f, A... a) -> decltype(f(a...)) {
  if (f) return f(a...);
  return decltype(f(a...))();
}

// Applies the multimedia drivers: the engine starts again on them with the mapper choice.
void ApplyMultimedia(const DriverChoice& c, const DriverSetupHooks& h) {
  Settings& s = TheSettings();
  // The mapper byte carries the status only while the mapper is in use; otherwise it is 0.
  const uint8_t mapper = static_cast<uint8_t>(c.mapperInUse ? c.mapperStatus : 0);
  int r = Call(h.initialize, uint16_t{2}, mapper, uint16_t{1}, s.thruEnabled);
  bool exitNow = false;
  // A restart answer goes on with r = 0. Closing the question with -1 or -3 abandons the rest, and
  // 1010 posts a close at the end.
  if (r == kErrNeedsRestart) {
    // The engine keeps running on the old setup; the new one is saved for the next start.
    const int answer = Call(h.changeInit);
    if (answer == -1 || answer == -3) return;
    exitNow = answer == 1010;
    r = 0;
  } else if (r == kErrNoInputDevice) {
    if (!c.inputDisabled) Call(h.showError, r);
    r = 0;
  } else if (r < 0) {
    Call(h.showError, r);
  }
  if (Call(h.sendTrackSetups) != 0) Call(h.showError, kErrNoSequence);
  s.interfaceType = r >= 0 ? kInterfaceMultimedia : kInterfaceNone;
  s.mapperInUse = c.mapperInUse;
  if (!c.mapperInUse && g_setup.outputDevices > 0) Call(h.readPortNames);
  if (r >= 0) Call(h.saveSettings);
  if (exitNow) Call(h.postClose);
}

// Reads 0..99 with spaces around it. Digits stop being taken once the value passes 99, so "100"
// and "1000" both fail. Empty text, spaces only and other characters also fail.
int ParseCount(const std::string& text, int* value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t j = i;
  long n = 0;
  while (j < text.size() && text[j] >= '0' && text[j] <= '9' && n <= kMaxLeadIn) n = n * 10 + (text[j++] - '0');
  while (j < text.size() && text[j] == ' ') ++j;
  if (j == i || j != text.size() || n > kMaxLeadIn) return 0;
  *value = static_cast<int>(n);
  return 1;
}

}  // namespace

SetupState& TheSetupState() { return g_setup; }
void ResetSetupState() {
  g_setup = SetupState();
  g_openedPitches = {0, 0};
}

int MapperRadio(int status) {
  switch (status) {
    case 1: return 802;
    case 2: return 803;
    case 3: return 804;
    default: return 805;
  }
}

int MapperStatusOfRadio(int control) {
  switch (control) {
    case 802: return 1;
    case 803: return 2;
    case 804: return 3;
    case 805: return 0;
    default: return -1;
  }
}

void SetMapperStatus(uint16_t interfaceType, int status) {
  SetupState& s = g_setup;
  switch (status) {
    // Each known status sets the start, low and high channels. Any other status keeps the previous
    // range but clears mapperChannels below.
    case 1: s.mapperStart = 13, s.mapperLow = 11, s.mapperHigh = 16; break;
    case 2: s.mapperStart = 1, s.mapperLow = 1, s.mapperHigh = 10; break;
    case 3: s.mapperStart = 1, s.mapperLow = 1, s.mapperHigh = 16; break;
    default: break;
  }
  s.mapperChannels = status >= 1 && status <= 3 && interfaceType == kInterfaceMultimedia;
}

// Only a switch between statuses 1 and 2, in either direction, asks.
bool MapperChangeAsks(int from, int to) { return (from == 1 && to == 2) || (from == 2 && to == 1); }

DriverChoice OpenDriverChoice() {
  const Settings& s = TheSettings();
  DriverChoice c;
  // Interface types 2, 6 and 7 all open as the multimedia choice. The input-disabled and time
  // stamp flags carry over only for those.
  const bool multimedia = s.interfaceType == 2 || s.interfaceType == 6 || s.interfaceType == 7;
  c.type = multimedia ? kInterfaceMultimedia : kInterfaceNone;
  c.mapperStatus = s.mapperStatus;
  c.mapperInUse = s.mapperStatus != 0 && s.mapperInUse;
  c.inputDisabled = multimedia && s.inputDisabled;
  c.driverTimeStamp = multimedia && s.driverTimeStamp;
  return c;
}

int DriverSetupOk(const DriverChoice& c, const DriverSetupHooks& h) {
  Settings& s = TheSettings();
  uint16_t type = c.type == kInterfaceNoFile ? static_cast<uint16_t>(kInterfaceNone) : c.type;
  // The question comes before anything changes, so that Cancel leaves all as it was.
  bool clearSong = false;
  if (type == kInterfaceMultimedia && MapperChangeAsks(s.mapperStatus, c.mapperStatus) &&
      Call(h.songHasTracks)) {
    // Cancel here returns before stopTransport or any setting change. An unset askOk hook also
    // counts as Cancel.
    if (!Call(h.askOk, kMsgMapperClears)) return kSetupStayOpen;
    clearSong = true;
  }
  Call(h.stopTransport);
  s.driverTimeStamp = c.driverTimeStamp;
  s.inputDisabled = c.inputDisabled;
  Call(h.setInputDisabled, c.inputDisabled);

  int end = kSetupDone;
  // Multimedia with zero output devices falls back to no interface, and the result becomes
  // kSetupNoDevices.
  if (type == kInterfaceMultimedia && g_setup.outputDevices == 0) {
    Call(h.showMessage, kMsgNoDevices);
    end = kSetupNoDevices;
    type = kInterfaceNone;
  }
  int r = Call(h.initialize, type, static_cast<uint8_t>(c.mapperInUse ? 1 : 0), uint16_t{0},
               s.thruEnabled);
  // A silent engine ends at once, keeping the time stamp and input flags already written.
  if (r == kErrSilent) return kSetupSilent;
  if (r == kErrNeedsRestart) r = 0;
  if (r == kErrNoInputDevice) {
    // The outputs work; without input the program still plays.
    if (!c.inputDisabled) Call(h.showError, r);
    r = 0;
  } else if (r < 0) {
    Call(h.showError, r);
  }
  if (end == kSetupNoDevices) {
    s.interfaceType = kInterfaceNone;
    return end;
  }
  // Any other failure except kErrNoOutput keeps the dialog open. kErrNoOutput goes on with the
  // interface type set to none.
  if (r != 0 && r != kErrNoOutput) return kSetupStayOpen;
  if (r < 0) {
    s.interfaceType = kInterfaceNone;
  } else if (type == kInterfaceNone) {
    s.interfaceType = kInterfaceNone;
    Call(h.saveSettings);
  }

  // The mapper status is stored and applied before ApplyMultimedia, which initializes the engine
  // again with the mapper choice. The song is cleared first if the user agreed.
  if (type == kInterfaceMultimedia) {
    s.mapperStatus = c.mapperStatus;
    SetMapperStatus(type, c.mapperStatus);
    if (clearSong) Call(h.clearSong);
    ApplyMultimedia(c, h);
    if (g_setup.cachingDeviceSeen) g_setup.patchCaching = true;
  } else {
    SetMapperStatus(type, 0);
  }
  // Sent for non-multimedia types and for multimedia with the mapper. ApplyMultimedia has already
  // sent track setups itself.
  if ((type == kInterfaceMultimedia && c.mapperInUse) || type != kInterfaceMultimedia) {
    if (Call(h.songHasTracks)) Call(h.sendTrackSetups);
    Call(h.sendConfiguration);
  }
  if (!clearSong) Call(h.refreshListView);
  return kSetupDone;
}

int DriverSetupCancel(const DriverSetupHooks& h) {
  Settings& s = TheSettings();
  // Only when no usable driver was chosen yet does Cancel start the engine without an interface.
  if (!NoDriverChosen(s.interfaceType)) return kSetupCancelled;
  // First run: go on without a MIDI interface.
  s.interfaceType = kInterfaceNone;
  Call(h.showMessage, kMsgNoInterface);
  const int r = Call(h.initialize, kInterfaceNone, uint8_t{0}, uint16_t{0}, s.thruEnabled);
  if (r < 0 && r != kErrSilent) Call(h.showError, r);
  return kSetupCancelled;
}

MetronomeOpening OpenMetronomeDialog(DialogFields& f) {
  Settings& s = TheSettings();
  // Kept so that MetronomeOk can compare the new pitches against the ones the dialog opened with.
  g_openedPitches = {s.pitchAccent, s.pitchUnaccent};
  if (s.soundSource == 34 && s.interfaceType != 0) s.soundSource = kSoundSpeaker;
  MetronomeOpening o;
  o.playRadio = s.metronomePlay ? kCtlMetRecordPlayback : kCtlMetRecordOnly;
  f.SetText(kCtlMetLeadIn, std::to_string(s.leadInMeasures));
  o.enabled = s.metronomeEnabled;
  // The channel is stored 0..15 and shown as 1..16.
  f.SetText(kCtlMetChannel, std::to_string((s.metronomeChannel & 15) + 1));
  WritePitchField(f, kCtlMetAccentPitch, s.pitchAccent);
  WritePitchField(f, kCtlMetUnaccentPitch, s.pitchUnaccent);
  f.SetText(kCtlMetAccentVelocity, std::to_string(s.velocityAccent));
  f.SetText(kCtlMetUnaccentVelocity, std::to_string(s.velocityUnaccent));
  o.sourceRadio = s.soundSource == kSoundSpeaker ? kCtlMetSpeaker : kCtlMetMidiNotes;
  // Without the multimedia interface the port shows 128, meaning none.
  o.port = s.interfaceType != kInterfaceMultimedia ? 128 : s.metronomePort;
  return o;
}

MetronomePitches MetronomeOpenPitches() { return g_openedPitches; }

int MetronomeOk(DialogFields& f, bool enabled, int playRadio, int sourceRadio, int port,
                const MetronomePitches& opened, const MetronomeHooks& h) {
  Settings& s = TheSettings();
  // Every field is read and checked before anything changes: a wrong one keeps the dialog
  // open with the settings as they were.
  int accent = 0, unaccent = 0, leadIn = 0, channel = 0, accentVel = 0, unaccentVel = 0;
  if (!ReadPitchField(f, kCtlMetAccentPitch, &accent)) return 1;
  if (!ReadPitchField(f, kCtlMetUnaccentPitch, &unaccent)) return 1;
  // A bad lead-in count focuses the field without selecting its text and reports a measure range
  // error.
  if (!ParseCount(f.Text(kCtlMetLeadIn), &leadIn)) {
    FieldErrorFocus(f, kCtlMetLeadIn, kErrMeasureRange);
    return 1;
  }
  if (!ReadChannelField(f, kCtlMetChannel, &channel)) return 1;
  if (!ReadVelocityField(f, kCtlMetAccentVelocity, &accentVel)) return 1;
  if (!ReadVelocityField(f, kCtlMetUnaccentVelocity, &unaccentVel)) return 1;

  Call(h.stopTransport);
  s.metronomeEnabled = enabled;
  s.metronomePlay = playRadio == kCtlMetRecordPlayback;
  s.metronomeRecord = playRadio == kCtlMetRecordPlayback || playRadio == kCtlMetRecordOnly;
  // A new non-zero count turns lead-in on, while an unchanged count keeps the current flag.
  // Example: going from 1 to 2 sets it, but the next lines clear it for a disabled metronome or a
  // count of 0.
  if (leadIn != 0 && leadIn != s.leadInMeasures) s.leadInEnabled = true;
  s.leadInMeasures = static_cast<uint8_t>(leadIn);
  if (!enabled || leadIn == 0) s.leadInEnabled = false;
  s.metronomeChannel = static_cast<uint8_t>(channel);
  s.pitchAccent = static_cast<uint8_t>(accent);
  s.pitchUnaccent = static_cast<uint8_t>(unaccent);
  s.velocityAccent = static_cast<uint8_t>(accentVel);
  s.velocityUnaccent = static_cast<uint8_t>(unaccentVel);
  // Ports outside 0..127, and any port without the multimedia interface, are stored as 128.
  s.metronomePort = static_cast<uint8_t>(
      port < 0 || port > 127 || s.interfaceType != kInterfaceMultimedia ? 128 : port);
  s.soundSource = sourceRadio == kCtlMetSpeaker ? kSoundSpeaker : kSoundMidiNotes;
  const int r = Call(h.sendOptions);
  if (r != 0) Call(h.showError, r);
  // The drum keys change only when the driver caches patches and a key array was supplied.
  if (g_setup.patchCaching && h.drumKeys)
    UpdateDrumKeys(h.drumKeys, opened, {accent, unaccent});
  return 0;
}

void UpdateDrumKeys(uint16_t* keys, const MetronomePitches& before,
                    const MetronomePitches& after) {
  // Old keys are cleared before the new ones are set, so a pitch moving between accent and
  // unaccent ends up marked. Example: before {36, 37} and after {37, 38}: key 36 is cleared, 37 is
  // cleared and then set, and 38 is set.
  if (before.accent != after.accent) keys[before.accent & 127] = 0;
  if (before.unaccent != after.unaccent) keys[before.unaccent & 127] = 0;
  keys[after.unaccent & 127] = 0xFFFF;
  keys[after.accent & 127] = 0xFFFF;
}

}  // namespace nv
