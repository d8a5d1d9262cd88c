/*
 * Turns numeric string ids into section and key names through SettingText and reads and writes
 * them through whatever store Profile() returns. It owns the module-wide option record g_settings
 * and the machine hooks g_env. LoadSettings fills the record section by section, using a built-in
 * default whenever the file is absent or a key is missing. SaveSettings deletes each section and
 * then writes only the values that differ from those defaults, so an absent key always stands for
 * its default. Window placements are reused only when the saved screen size and caption test match
 * the current ones.
 */
#include "shell/settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/res_strings.h"
#include "shell/profile_store.h"

namespace nv {
namespace {

Settings g_settings;
SettingsEnvironment g_env;

// Resolves the settings file name on every call, so it yields "" when the resource text is
// unknown.
const char* FileName() { return SettingText(kSettingsFile); }

// atol-style: blanks, a sign, digits; stops at the first other character.
long ParseLong(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// Reads comma-separated integers; blanks and tabs after each comma are skipped.
bool ParseInts(const std::string& text, int* out, int count) {
  const char* p = text.c_str();
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      // Every value after the first starts just past the next comma. For example, "10, 20" gives
      // 10 and 20, while "10" asked for two values fails because there is no comma. A value with
      // no digits parses as 0 without failing.
      p = std::strchr(p, ',');
      if (!p) return false;
      ++p;
      while (*p == ' ' || *p == '\t') ++p;
    }
    out[i] = static_cast<int>(std::strtol(p, nullptr, 10));
  }
  return true;
}

int ReadInts(const char* file, uint16_t section, uint16_t key, int* out, int count) {
  // Outputs are zeroed up front and again on a parse failure, so a caller that gets 1 always sees
  // all zeros.
  for (int i = 0; i < count; ++i) out[i] = 0;
  std::string text;
  if (!Profile().Read(file, SettingText(section), SettingText(key), &text)) return 1;
  if (!ParseInts(text, out, count)) {
    for (int i = 0; i < count; ++i) out[i] = 0;
    return 1;
  }
  return 0;
}

// An unset hook (empty std::function) gives the fallback, which is how the defaults described in
// the header take effect.
std::string Env(const std::function<std::string()>& f, const char* fallback) {
  return f ? f() : std::string(fallback);
}
int EnvInt(const std::function<int()>& f, int fallback) { return f ? f() : fallback; }

// A caption taller than 20 pixels counts as large; the default of 18 does not.
bool BigCaption() { return EnvInt(g_env.captionHeight, 18) > 20; }

// The lengths must be equal, so a prefix never matches; only the letter case is ignored.
bool SameWordIgnoringCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

const char* SettingText(uint16_t id) {
  const char* t = ResourceText(id);
  // Never returns null, so callers can pass the result straight to the store or to printf.
  return t ? t : "";
}

void SettingsFileName(char* buffer) {
  // Copies at most 259 characters plus the terminator into the caller's buffer.
  std::snprintf(buffer, 260, "%s", SettingText(kSettingsFile));
}

bool SettingsFileExists() { return Profile().FileExists(FileName()); }

// A missing key gives 0 and failure. A present text with no digits also gives 0 but counts as
// success.
int ReadSettingLong(const char* file, uint16_t section, uint16_t key, long* value) {
  *value = 0;
  std::string text;
  if (!Profile().Read(file, SettingText(section), SettingText(key), &text)) return 1;
  *value = ParseLong(text);
  return 0;
}

int ReadSettingInt(const char* file, uint16_t section, uint16_t key, int* value) {
  long v = 0;
  // The long is narrowed to int with no range check.
  int r = ReadSettingLong(file, section, key, &v);
  *value = static_cast<int>(v);
  return r;
}

int ReadSettingPair(const char* file, uint16_t section, uint16_t key, int* a, int* b) {
  int v[2];
  // On failure ReadInts has zeroed v, so a and b come back as 0 rather than untouched.
  int r = ReadInts(file, section, key, v, 2);
  *a = v[0];
  *b = v[1];
  return r;
}

int ReadSettingQuad(const char* file, uint16_t section, uint16_t key, int* a, int* b, int* c,
                    int* d) {
  int v[4];
  int r = ReadInts(file, section, key, v, 4);
  *a = v[0];
  *b = v[1];
  *c = v[2];
  *d = v[3];
  return r;
}

int ReadSettingString(const char* file, uint16_t section, uint16_t key, std::string* value) {
  value->clear();
  if (!Profile().Read(file, SettingText(section), SettingText(key), value)) return 1;
  // Cut to 259 characters, matching the 260-byte buffers the rest of the program uses for paths.
  if (value->size() > 259) value->resize(259);
  return 0;
}

int WriteSettingLong(const char* file, uint16_t section, uint16_t key, long value) {
  char text[32];
  // Thirty-two bytes hold any long in decimal with its sign.
  std::snprintf(text, sizeof text, "%ld", value);
  return WriteSettingString(file, section, key, text);
}

int WriteSettingPair(const char* file, uint16_t section, uint16_t key, int a, int b) {
  char text[32];
  std::snprintf(text, sizeof text, "%d,%d", a, b);
  return WriteSettingString(file, section, key, text);
}

int WriteSettingQuad(const char* file, uint16_t section, uint16_t key, int a, int b, int c,
                     int d) {
  char text[64];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", a, b, c, d);
  return WriteSettingString(file, section, key, text);
}

int WriteSettingString(const char* file, uint16_t section, uint16_t key, const char* value) {
  // Maps the store's bool onto this module's 0 for success and 1 for failure.
  return Profile().Write(file, SettingText(section), SettingText(key), value) ? 0 : 1;
}

int DeleteSettingSection(const char* file, uint16_t section) {
  return Profile().DeleteSection(file, SettingText(section)) ? 0 : 1;
}

long ReadSettingOr(uint16_t section, uint16_t key, long defaultValue, bool fileExists) {
  // With no file, the store is not consulted at all.
  if (!fileExists) return defaultValue;
  long v;
  // A missing key falls back to the default; a present but non-numeric text gives 0.
  return ReadSettingLong(FileName(), section, key, &v) == 0 ? v : defaultValue;
}

bool ReadSettingFlagOr(uint16_t section, uint16_t key, bool defaultValue, bool fileExists) {
  // Any non-zero stored number reads as true; for example, "2" is true.
  return ReadSettingOr(section, key, defaultValue ? 1 : 0, fileExists) != 0;
}

uint8_t ReadSettingByteOr(uint16_t section, uint16_t key, uint8_t defaultValue, bool fileExists) {
  // Keeps only the low 8 bits, so a stored 300 becomes 44.
  return static_cast<uint8_t>(ReadSettingOr(section, key, defaultValue, fileExists));
}

int WriteSettingIfChanged(uint16_t section, uint16_t key, long value, long defaultValue) {
  long stored;
  // After SaveSettings has deleted a section, every key is absent, so a value is written only when
  // it differs from the default. For example, autoRewind false against default 1 is written as
  // "0", and true is left out. A present key is rewritten only when it differs. Returns 0 when
  // nothing is written.
  bool present = ReadSettingLong(FileName(), section, key, &stored) == 0;
  if ((present && stored != value) || (!present && value != defaultValue))
    return WriteSettingLong(FileName(), section, key, value);
  return 0;
}

Settings& TheSettings() { return g_settings; }
// Restores the defaults given by the member initializers of Settings.
void ResetSettings() { g_settings = Settings(); }

void SetSettingsEnvironment(const SettingsEnvironment& env) { g_env = env; }
void ResetSettingsEnvironment() { g_env = SettingsEnvironment(); }

// --- loading -------------------------------------------------------------------------

namespace {

void LoadDrivers(bool exists) {
  Settings& s = g_settings;
  // Without a file, the interface type is the no-file marker, whatever the Enabled key would say.
  if (!exists) {
    s.interfaceType = kInterfaceNoFile;
  } else {
    s.interfaceType = ReadSettingFlagOr(kSecDrivers, kKeyEnabled, true, exists)
                          ? kInterfaceMultimedia
                          : kInterfaceNone;
  }
  // The mapper word defaults to the Extended text; a stored string replaces it.
  std::string mapper = SettingText(kWordExtended);
  if (exists) {
    std::string stored;
    if (ReadSettingString(FileName(), kSecDrivers, kKeyMapper, &stored) == 0) mapper = stored;
  }
  s.mapperStatus = 0;
  const uint16_t words[] = {kWordBase, kWordExtended, kWordGeneral};
  // mapperStatus becomes the 1-based position of the matching word among Base, Extended and
  // General. A word that matches none of them, including the None word, leaves it at 0.
  for (int i = 0; i < 3; ++i)
    if (SameWordIgnoringCase(mapper, SettingText(words[i]))) s.mapperStatus = i + 1;
  s.mapperInUse = s.mapperStatus != 0;
  s.inputDisabled = ReadSettingFlagOr(kSecDrivers, kKeyInputDisabled, false, exists);
  s.driverTimeStamp = ReadSettingFlagOr(kSecDrivers, kKeyDriverTimeStamp, false, exists);
}

void LoadKelvaro(bool exists) {
  Settings& s = g_settings;
  const std::string programDir = Env(g_env.programDirectory, ".");
  const std::string systemDir = Env(g_env.systemDirectory, ".");
  // Falls back only when there is no file or the key is missing; a key that is present but empty
  // stays empty.
  auto str = [&](uint16_t key, const std::string& fallback) {
    std::string v;
    if (!exists || ReadSettingString(FileName(), kSecKelvaro, key, &v) != 0) return fallback;
    return v;
  };
  s.startupDir = str(kKeyStartupDir, programDir);
  s.currentSongDir = str(kKeyCurrentSongDir, programDir);
  s.songlistDir = str(kKeySonglistDir, programDir);
  s.defaultWaveDir = str(kKeyDefaultWaveDir, systemDir);
  s.auxiliaryWaveDir = str(kKeyAuxiliaryWaveDir, systemDir);
  // Depends on defaultWaveDir, which is read on the line above it, so that line must come first.
  s.currentWaveDir = str(kKeyCurrentWaveDir, s.defaultWaveDir);
  s.waveEditor = str(kKeyWaveEditor, "");
  s.printFile = str(kKeyPrintFile, "");
  s.startupSongDir = str(kKeyStartupSongDir, "");
  // A stored startup song directory replaces the current one and is written back to the file at
  // once, during loading.
  if (!s.startupSongDir.empty()) {
    s.currentSongDir = s.startupSongDir;
    WriteSettingString(FileName(), kSecKelvaro, kKeyCurrentSongDir, s.currentSongDir.c_str());
  }
  long handles = ReadSettingOr(kSecKelvaro, kKeyFileHandles, 50, exists);
  // The value is clamped to 1..255; values below 2 become 1. For example, 0 gives 1 and 1000 gives
  // 255.
  s.fileHandles = handles < 2 ? 1 : handles > 255 ? 255 : static_cast<int>(handles);
}

void LoadOptions(bool e) {
  Settings& s = g_settings;
  s.thruEnabled = ReadSettingFlagOr(kSecOptions, kKeyThruEnabled, false, e);
  s.autoRewind = ReadSettingFlagOr(kSecOptions, kKeyAutoRewind, true, e);
  s.splitByPitch = ReadSettingFlagOr(kSecOptions, kKeySplitByPitch, false, e);
  s.splitByChannel = ReadSettingFlagOr(kSecOptions, kKeySplitByChannel, false, e);
  {
    const long pitch = ReadSettingOr(kSecOptions, kKeySplitPitch, 60, e);
    // An out-of-range pitch falls back to 60 rather than being truncated to a byte.
    s.splitPitch = static_cast<uint8_t>(pitch >= 0 && pitch <= 127 ? pitch : 60);
  }
  s.filterSysEx = ReadSettingFlagOr(kSecOptions, kKeyFilterSysEx, true, e);
  s.largeSysex = ReadSettingFlagOr(kSecOptions, kKeyLargeSysex, false, e);
  s.filterAftertouch = ReadSettingFlagOr(kSecOptions, kKeyFilterAftertouch, false, e);
  s.filterPitchbend = ReadSettingFlagOr(kSecOptions, kKeyFilterPitchbend, false, e);
  s.followNotes = ReadSettingFlagOr(kSecOptions, kKeyFollowNotes, true, e);
  s.followEvents = ReadSettingFlagOr(kSecOptions, kKeyFollowEvents, false, e);
  s.followVelocity = ReadSettingFlagOr(kSecOptions, kKeyFollowVelocity, true, e);
  s.lyricLedgerOffset = static_cast<int>(ReadSettingOr(kSecOptions, kKeyLyricLedgerOffset, 0, e));
  s.lyricStaffOffset = static_cast<int>(ReadSettingOr(kSecOptions, kKeyLyricStaffOffset, 3, e));
  s.volumeSliders = ReadSettingFlagOr(kSecOptions, kKeyVolumeSliders, true, e);
  s.grandStaff = ReadSettingFlagOr(kSecOptions, kKeyGrandStaff, true, e);
  s.miniMixer = static_cast<int>(ReadSettingOr(kSecOptions, kKeyMiniMixer, 0, e));
  s.hideWaveTrack = ReadSettingFlagOr(kSecOptions, kKeyHideWaveTrack, true, e);
  s.soundNoteSV = ReadSettingFlagOr(kSecOptions, kKeySoundNoteSV, true, e);
}

void LoadMetronome(bool e) {
  Settings& s = g_settings;
  s.metronomeEnabled = ReadSettingFlagOr(kSecMetronome, kKeyEnabled, true, e);
  s.metronomeRecord = ReadSettingFlagOr(kSecMetronome, kKeyRecord, true, e);
  s.metronomePlay = ReadSettingFlagOr(kSecMetronome, kKeyPlay, false, e);
  s.leadInEnabled = ReadSettingFlagOr(kSecMetronome, kKeyLeadInEnabled, true, e);
  // Byte-sized metronome values are truncated to 8 bits by ReadSettingByteOr, with no range check.
  s.leadInMeasures = ReadSettingByteOr(kSecMetronome, kKeyLeadInMeasures, 1, e);
  s.metronomeChannel = ReadSettingByteOr(kSecMetronome, kKeyChannel, 9, e);
  s.pitchAccent = ReadSettingByteOr(kSecMetronome, kKeyPitchAccent, 59, e);
  s.pitchUnaccent = ReadSettingByteOr(kSecMetronome, kKeyPitchUnaccent, 42, e);
  s.velocityAccent = ReadSettingByteOr(kSecMetronome, kKeyVelocityAccent, 127, e);
  s.velocityUnaccent = ReadSettingByteOr(kSecMetronome, kKeyVelocityUnaccent, 100, e);
  s.soundSource = ReadSettingByteOr(kSecMetronome, kKeySoundSource, 35, e);
}

// A present non-zero value outside the allowed ones becomes the first; 0 keeps the current.
void LoadWaveValue(uint16_t key, int* current, std::initializer_list<int> allowed, bool e) {
  // Passing *current as the default means a missing key or a missing file leaves the value
  // unchanged. For example, a stored rate of 48000 becomes 11025, the first allowed value.
  long v = ReadSettingOr(kSecWaveAudio, key, *current, e);
  if (v == 0) return;
  for (int a : allowed)
    if (v == a) {
      *current = a;
      return;
    }
  *current = *allowed.begin();
}

void LoadWaveAudio(bool e) {
  Settings& s = g_settings;
  LoadWaveValue(kKeyChannels, &s.waveChannels, {1, 2}, e);
  LoadWaveValue(kKeySampleSize, &s.waveSampleSize, {8, 16}, e);
  LoadWaveValue(kKeySampleRate, &s.waveSampleRate, {11025, 22050, 44100}, e);
  s.waveAutoRecord = ReadSettingFlagOr(kSecWaveAudio, kKeyAutoRecord, false, e);
  s.resolveCollisions = ReadSettingFlagOr(kSecWaveAudio, kKeyResolveCollisions, true, e);
  s.drawFilename = ReadSettingFlagOr(kSecWaveAudio, kKeyDrawFilename, false, e);
}

}  // namespace

void LoadSettings(int fileExists) {
  // A negative argument asks the store now; otherwise any non-zero value means the file exists.
  const bool exists = fileExists < 0 ? SettingsFileExists() : fileExists != 0;
  LoadDrivers(exists);
  LoadKelvaro(exists);
  LoadOptions(exists);
  LoadMetronome(exists);
  LoadWaveAudio(exists);
  Settings& s = g_settings;
  // With no changeDirectory hook, or when it fails, the current song directory becomes startupDir,
  // or the program directory when startupDir is empty. The default environment therefore always
  // takes the fallback.
  bool changed = g_env.changeDirectory && g_env.changeDirectory(s.currentSongDir);
  if (!changed) s.currentSongDir = s.startupDir.empty() ? Env(g_env.programDirectory, ".")
                                                        : s.startupDir;
}

void SaveSettings() {
  const Settings& s = g_settings;
  const char* file = FileName();

  // Deleting each section first makes WriteSettingIfChanged write only the non-default values. The
  // Kelvaro section is never deleted; only its StartupSongDir is rewritten at the end.
  DeleteSettingSection(file, kSecDrivers);
  // Any interface type other than none, the no-file marker included, is saved as enabled.
  WriteSettingIfChanged(kSecDrivers, kKeyEnabled, s.interfaceType != kInterfaceNone, 1);
  static const uint16_t kMapperWords[] = {kWordNone, kWordBase, kWordExtended, kWordGeneral};
  // An out-of-range status saves the None word. The mapper key is always written, even when it
  // holds the default.
  int status = s.mapperStatus >= 0 && s.mapperStatus <= 3 ? s.mapperStatus : 0;
  WriteSettingString(file, kSecDrivers, kKeyMapper, SettingText(kMapperWords[status]));
  WriteSettingIfChanged(kSecDrivers, kKeyInputDisabled, s.inputDisabled, 0);
  WriteSettingIfChanged(kSecDrivers, kKeyDriverTimeStamp, s.driverTimeStamp, 0);

  DeleteSettingSection(file, kSecOptions);
  WriteSettingIfChanged(kSecOptions, kKeyThruEnabled, s.thruEnabled, 0);
  WriteSettingIfChanged(kSecOptions, kKeyAutoRewind, s.autoRewind, 1);
  WriteSettingIfChanged(kSecOptions, kKeySplitByPitch, s.splitByPitch, 0);
  WriteSettingIfChanged(kSecOptions, kKeySplitByChannel, s.splitByChannel, 0);
  WriteSettingIfChanged(kSecOptions, kKeySplitPitch, s.splitPitch, 60);
  WriteSettingIfChanged(kSecOptions, kKeyFilterSysEx, s.filterSysEx, 1);
  WriteSettingIfChanged(kSecOptions, kKeyLargeSysex, s.largeSysex, 0);
  WriteSettingIfChanged(kSecOptions, kKeyFilterAftertouch, s.filterAftertouch, 0);
  WriteSettingIfChanged(kSecOptions, kKeyFilterPitchbend, s.filterPitchbend, 0);
  WriteSettingIfChanged(kSecOptions, kKeyFollowNotes, s.followNotes, 1);
  WriteSettingIfChanged(kSecOptions, kKeyFollowEvents, s.followEvents, 0);
  WriteSettingIfChanged(kSecOptions, kKeyFollowVelocity, s.followVelocity, 1);
  WriteSettingIfChanged(kSecOptions, kKeyLyricLedgerOffset, s.lyricLedgerOffset, 0);
  WriteSettingIfChanged(kSecOptions, kKeyLyricStaffOffset, s.lyricStaffOffset, 3);
  WriteSettingIfChanged(kSecOptions, kKeyVolumeSliders, s.volumeSliders, 1);
  WriteSettingIfChanged(kSecOptions, kKeyGrandStaff, s.grandStaff, 1);
  WriteSettingIfChanged(kSecOptions, kKeyMiniMixer, s.miniMixer, 0);
  WriteSettingIfChanged(kSecOptions, kKeyHideWaveTrack, s.hideWaveTrack, 1);
  WriteSettingIfChanged(kSecOptions, kKeySoundNoteSV, s.soundNoteSV, 1);

  DeleteSettingSection(file, kSecMetronome);
  WriteSettingIfChanged(kSecMetronome, kKeyEnabled, s.metronomeEnabled, 1);
  WriteSettingIfChanged(kSecMetronome, kKeyRecord, s.metronomeRecord, 1);
  WriteSettingIfChanged(kSecMetronome, kKeyPlay, s.metronomePlay, 0);
  WriteSettingIfChanged(kSecMetronome, kKeyLeadInEnabled, s.leadInEnabled, 1);
  WriteSettingIfChanged(kSecMetronome, kKeyLeadInMeasures, s.leadInMeasures, 1);
  WriteSettingIfChanged(kSecMetronome, kKeyChannel, s.metronomeChannel, 9);
  WriteSettingIfChanged(kSecMetronome, kKeyPitchAccent, s.pitchAccent, 59);
  WriteSettingIfChanged(kSecMetronome, kKeyPitchUnaccent, s.pitchUnaccent, 42);
  WriteSettingIfChanged(kSecMetronome, kKeyVelocityAccent, s.velocityAccent, 127);
  WriteSettingIfChanged(kSecMetronome, kKeyVelocityUnaccent, s.velocityUnaccent, 100);
  WriteSettingIfChanged(kSecMetronome, kKeySoundSource, s.soundSource, 35);

  DeleteSettingSection(file, kSecWaveAudio);
  // The three format keys and AutoRecord are saved only when channels, sample size and rate are
  // all non-zero. The two keys after the block are always considered.
  if (s.waveChannels != 0 && s.waveSampleSize != 0 && s.waveSampleRate != 0) {
    WriteSettingIfChanged(kSecWaveAudio, kKeyChannels, s.waveChannels, 1);
    WriteSettingIfChanged(kSecWaveAudio, kKeySampleSize, s.waveSampleSize, 8);
    WriteSettingIfChanged(kSecWaveAudio, kKeySampleRate, s.waveSampleRate, 11025);
    WriteSettingIfChanged(kSecWaveAudio, kKeyAutoRecord, s.waveAutoRecord, 0);
  }
  WriteSettingIfChanged(kSecWaveAudio, kKeyResolveCollisions, s.resolveCollisions, 1);
  WriteSettingIfChanged(kSecWaveAudio, kKeyDrawFilename, s.drawFilename, 0);

  // The song directory to start in next time: the stored current one, else the working one.
  std::string current;
  // The value read may be the one LoadSettings wrote back during loading. A missing or empty value
  // falls back to the working directory.
  ReadSettingString(file, kSecKelvaro, kKeyCurrentSongDir, &current);
  if (current.empty()) current = Env(g_env.workingDirectory, ".");
  WriteSettingString(file, kSecKelvaro, kKeyStartupSongDir, current.c_str());
}

// --- window placements ---------------------------------------------------------------

int LoadWindowPlacement(uint16_t section, bool* shown, bool* maximized, int position[2],
                        int size[2]) {
  const bool exists = SettingsFileExists();
  // The Midilist window defaults to status 2 (hidden) and every other window to 1. Any value
  // outside 1..3 becomes 1.
  long status = ReadSettingOr(section, kKeyStatus, section == kSecMidilistWindow ? 2 : 1, exists);
  if (status < 1 || status > 3) status = 1;
  *shown = status != 2;
  *maximized = status == 3;
  position[0] = position[1] = size[0] = size[1] = -1;
  if (exists) {
    int w, h;
    long big;
    // A saved position and size are reused only when the saved resolution matches the current
    // screen (1024x768 by default) and the saved BigFont flag matches today's caption test.
    bool sameScreen =
        ReadSettingPair(FileName(), kSecScreenResolution, kKeyResolution, &w, &h) == 0 && w > 0 &&
        h > 0 && w == EnvInt(g_env.screenWidth, 1024) && h == EnvInt(g_env.screenHeight, 768);
    if (ReadSettingLong(FileName(), kSecScreenResolution, kKeyBigFont, &big) != 0) big = 0;
    if (sameScreen && (big != 0) == BigCaption()) {
      // Each pair that fails to read is reset to -1 on its own, so a valid size can come with a
      // position of -1.
      if (ReadSettingPair(FileName(), section, kKeyPosition, &position[0], &position[1]) != 0)
        position[0] = position[1] = -1;
      if (ReadSettingPair(FileName(), section, kKeySize, &size[0], &size[1]) != 0)
        size[0] = size[1] = -1;
    }
  }
  // Success depends only on a positive width and height; the position is not checked.
  if (size[0] > 0 && size[1] > 0) return 0;
  position[0] = position[1] = size[0] = size[1] = -1;
  return 1;
}

int SaveScreenResolution() {
  // BigFont is written only for large captions, because the section has just been deleted and the
  // default is 0.
  DeleteSettingSection(FileName(), kSecScreenResolution);
  int r = WriteSettingPair(FileName(), kSecScreenResolution, kKeyResolution,
                           EnvInt(g_env.screenWidth, 1024), EnvInt(g_env.screenHeight, 768));
  r |= WriteSettingIfChanged(kSecScreenResolution, kKeyBigFont, BigCaption() ? 1 : 0, 0);
  return r;
}

int SaveWindowPlacement(uint16_t section, int showState, int left, int top, int width,
                        int height) {
  // All three keys are written regardless of earlier results; OR-ing the results gives 1 if any
  // write failed.
  int r = WriteSettingLong(FileName(), section, kKeyStatus, showState);
  r |= WriteSettingPair(FileName(), section, kKeyPosition, left, top);
  r |= WriteSettingPair(FileName(), section, kKeySize, width, height);
  return r;
}

}  // namespace nv
