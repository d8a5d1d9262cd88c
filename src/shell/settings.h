// The settings file "norvane.ini": value forms, the program's option record, loading and
// saving it, and window placements.
//
//   SettingWord                 string ids of the section and key names
//   ReadSetting* / WriteSetting*, DeleteSettingSection, ReadSettingOr, WriteSettingIfChanged
//   Settings / TheSettings()    the option record this module owns; ResetSettings() for tests
//   SettingsEnvironment         directories, screen and caption figures (hooks; tests fake them)
//   LoadSettings, SaveSettings  start-up load and the "Save Options and Setup" save
//   LoadWindowPlacement, SaveWindowPlacement, SaveScreenResolution
//
// Every routine returns 0 on success and 1 on failure unless said otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace nv {

// String ids of the settings words (the texts live in the resource library).
enum SettingWord : uint16_t {
  kSettingsFile = 25,
  kKeyLyricLedgerOffset = 27,
  kKeyLyricStaffOffset = 28,
  kSecDrivers = 260,
  kKeyEnabled = 261,
  kKeyInputDisabled = 262,
  kKeyMapper = 264,
  kWordBase = 265,
  kWordExtended = 266,
  kWordGeneral = 267,
  kWordNone = 268,
  kKeyPrintFile = 269,
  kKeyDriverTimeStamp = 270,
  kKeyHideWaveTrack = 271,
  kSecKelvaro = 272,
  kKeyCurrentSongDir = 273,
  kKeySonglistDir = 274,
  kKeyStartupDir = 275,
  kKeyResolution = 276,
  kKeyPosition = 277,
  kKeySize = 278,
  kKeyStatus = 279,
  kSecScreenResolution = 280,
  kSecApplicationWindow = 281,
  kSecScoreWindow = 282,
  kSecMixerWindow = 283,
  kSecMidilistWindow = 284,
  kSecOptions = 286,
  kKeyStartupSongDir = 287,
  kSecWaveAudio = 288,
  kKeyDefaultWaveDir = 289,
  kKeyAuxiliaryWaveDir = 290,
  kKeyCurrentWaveDir = 291,
  kKeyAutoRecord = 292,
  kKeyChannels = 293,
  kKeySampleSize = 294,
  kKeySampleRate = 295,
  kKeyWaveEditor = 296,
  kKeyResolveCollisions = 297,
  kKeyDrawFilename = 298,
  kKeyFollowNotes = 299,
  kKeyFollowEvents = 300,
  kKeyFollowVelocity = 301,
  kKeyBigFont = 303,
  kKeyAutoRewind = 304,
  kKeySplitByPitch = 305,
  kKeySplitPitch = 306,
  kKeySplitByChannel = 307,
  kKeyFilterSysEx = 308,
  kKeyFilterAftertouch = 309,
  kKeyFilterPitchbend = 310,
  kKeyLargeSysex = 311,
  kKeyThruEnabled = 312,
  kKeyVolumeSliders = 319,
  kSecMetronome = 320,
  kKeyRecord = 321,
  kKeyPlay = 322,
  kKeyLeadInMeasures = 323,
  kKeyLeadInEnabled = 324,
  kKeyChannel = 325,
  kKeyPitchAccent = 326,
  kKeyPitchUnaccent = 327,
  kKeyVelocityAccent = 328,
  kKeyVelocityUnaccent = 329,
  kKeySoundSource = 330,
  kKeyFileHandles = 331,
  kKeySoundNoteSV = 333,
  kKeyMiniMixer = 3191,
  kKeyGrandStaff = 3261,  // piano parts on two staves (1, the default) or on one
};

// Interface types of the sequencer request block.
enum : uint16_t { kInterfaceMultimedia = 2, kInterfaceNoFile = 6, kInterfaceNone = 0xFFFF };

// The text of a settings word (the resource library's string); "" when unknown.
const char* SettingText(uint16_t id);

// Name of the settings file (string 25) copied into buffer (at least 260 bytes).
void SettingsFileName(char* buffer);
bool SettingsFileExists();

int ReadSettingLong(const char* file, uint16_t section, uint16_t key, long* value);
int ReadSettingInt(const char* file, uint16_t section, uint16_t key, int* value);
int ReadSettingPair(const char* file, uint16_t section, uint16_t key, int* a, int* b);
int ReadSettingQuad(const char* file, uint16_t section, uint16_t key, int* a, int* b, int* c,
                    int* d);
// Strings are cut to 259 characters.
int ReadSettingString(const char* file, uint16_t section, uint16_t key, std::string* value);
int WriteSettingLong(const char* file, uint16_t section, uint16_t key, long value);
int WriteSettingPair(const char* file, uint16_t section, uint16_t key, int a, int b);
int WriteSettingQuad(const char* file, uint16_t section, uint16_t key, int a, int b, int c, int d);
int WriteSettingString(const char* file, uint16_t section, uint16_t key, const char* value);
int DeleteSettingSection(const char* file, uint16_t section);

// The stored integer when the file is to be read and the key is present, else the default.
long ReadSettingOr(uint16_t section, uint16_t key, long defaultValue, bool fileExists);
bool ReadSettingFlagOr(uint16_t section, uint16_t key, bool defaultValue, bool fileExists);
uint8_t ReadSettingByteOr(uint16_t section, uint16_t key, uint8_t defaultValue, bool fileExists);
// Writes when the stored value differs, or when absent and value differs from the default.
int WriteSettingIfChanged(uint16_t section, uint16_t key, long value, long defaultValue);

struct Settings {
  // Drivers
  uint16_t interfaceType = kInterfaceMultimedia;
  int mapperStatus = 2;  // 0 none, 1 Base, 2 Extended, 3 General
  bool mapperInUse = true;
  bool inputDisabled = false;
  bool driverTimeStamp = false;
  // Kelvaro
  std::string startupSongDir, currentSongDir, startupDir, songlistDir;
  std::string currentWaveDir, defaultWaveDir, auxiliaryWaveDir, waveEditor, printFile;
  int fileHandles = 50;
  // Options
  bool thruEnabled = false, autoRewind = true, splitByPitch = false, splitByChannel = false;
  uint8_t splitPitch = 60;  // recorded notes below it go to the second destination
  bool filterSysEx = true, largeSysex = false, filterAftertouch = false, filterPitchbend = false;
  bool followNotes = true, followEvents = false, followVelocity = true;
  int lyricLedgerOffset = 0, lyricStaffOffset = 3;
  bool grandStaff = true;
  bool volumeSliders = true;
  int miniMixer = 0;
  bool hideWaveTrack = true, soundNoteSV = true;
  // Metronome
  bool metronomeEnabled = true, metronomeRecord = true, metronomePlay = false;
  bool leadInEnabled = true;
  uint8_t leadInMeasures = 1, metronomeChannel = 9, pitchAccent = 59, pitchUnaccent = 42;
  uint8_t velocityAccent = 127, velocityUnaccent = 100, soundSource = 35;
  uint8_t metronomePort = 128;  // 0-based output port, 128 none; not kept in the file
  // WaveAudio
  int waveChannels = 1, waveSampleSize = 8, waveSampleRate = 11025;
  bool waveAutoRecord = false, resolveCollisions = true, drawFilename = false;

  // Lead-in measures in effect: the count when lead-in is on, else 0.
  int EffectiveLeadIn() const { return leadInEnabled ? leadInMeasures : 0; }
};

Settings& TheSettings();
void ResetSettings();

// What the settings need of the machine. Defaults: no directory changes succeed, the
// working directory "." and a 1024x768 screen with 18-pixel captions.
struct SettingsEnvironment {
  std::function<bool(const std::string&)> changeDirectory;
  std::function<std::string()> workingDirectory;
  std::function<std::string()> programDirectory;
  std::function<std::string()> systemDirectory;
  std::function<int()> screenWidth, screenHeight, captionHeight;
};
void SetSettingsEnvironment(const SettingsEnvironment& env);
void ResetSettingsEnvironment();

// fileExists: whether the settings file existed when the program started (start-up writes
// its directories into it before loading); -1 asks the store now.
void LoadSettings(int fileExists = -1);
void SaveSettings();

// Placement of a view window as saved. Returns 0 with usable position and size, or 1 with
// all four set to -1 (the caller then uses its default placement).
int LoadWindowPlacement(uint16_t section, bool* shown, bool* maximized, int position[2],
                        int size[2]);
// Writes one window's placement: show state, left/top of the normal rectangle and its size.
int SaveWindowPlacement(uint16_t section, int showState, int left, int top, int width, int height);
// Starts a placement save: "ScreenResolution" with the screen size and the large-caption test.
int SaveScreenResolution();

}  // namespace nv
