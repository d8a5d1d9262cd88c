/*
 * Tests loading and saving settings through an in-memory profile store, with the directories, the
 * directory change and the screen metrics supplied as lambdas. SetUp points the settings at the
 * store and installs that environment; TearDown removes both and resets the settings. Put writes
 * raw entries as a hand-edited file would, and the store hands sections back keyed by lower-case
 * names, which is how the saved entries are checked. The tests cover defaults, what a save keeps,
 * clamps on loaded values, the mapper words, the startup song directory, the low-level read and
 * write forms, and window placements tied to a screen resolution.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>

#include "shell/profile_store.h"

namespace nv {
namespace {

// The file name every store call in these tests uses.
const char* kIni = "norvane.ini";

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProfileStore(&store);
    ResetSettings();
    SettingsEnvironment env;
    env.programDirectory = [] { return std::string("C:\\NORVANE"); };
    env.systemDirectory = [] { return std::string("C:\\WINDOWS\\SYSTEM"); };
    env.workingDirectory = [] { return std::string("C:\\SONGS"); };
    // Records the last directory asked for, and fails only for "Z:\GONE".
    env.changeDirectory = [this](const std::string& dir) {
      changedTo = dir;
      return dir != "Z:\\GONE";
    };
    env.screenWidth = [this] { return screenW; };
    env.screenHeight = [this] { return screenH; };
    env.captionHeight = [this] { return caption; };
    SetSettingsEnvironment(env);
  }
  void TearDown() override {
    SetProfileStore(nullptr);
    ResetSettingsEnvironment();
    ResetSettings();
  }
  void Put(const char* section, const char* key, const char* value) {
    store.Write(kIni, section, key, value);
  }

  MemoryProfileStore store;
  std::string changedTo;
  int screenW = 1024, screenH = 768, caption = 18;
};

// With no file, the wave directories default to the system directory and the program directory
// becomes current.
TEST_F(SettingsTest, NoFileGivesEveryDefaultAndInterfaceType6) {
  LoadSettings();
  const Settings& s = TheSettings();
  Settings defaults;
  EXPECT_EQ(s.interfaceType, kInterfaceNoFile);
  EXPECT_EQ(s.mapperStatus, 2);
  EXPECT_TRUE(s.mapperInUse);
  EXPECT_EQ(s.fileHandles, 50);
  EXPECT_EQ(s.autoRewind, defaults.autoRewind);
  EXPECT_EQ(s.filterSysEx, defaults.filterSysEx);
  EXPECT_EQ(s.lyricStaffOffset, 3);
  EXPECT_EQ(s.metronomeChannel, 9);
  EXPECT_EQ(s.pitchAccent, 59);
  EXPECT_EQ(s.soundSource, 35);
  EXPECT_EQ(s.EffectiveLeadIn(), 1);
  EXPECT_EQ(s.waveSampleRate, 11025);
  EXPECT_EQ(s.defaultWaveDir, "C:\\WINDOWS\\SYSTEM");
  EXPECT_EQ(s.currentWaveDir, "C:\\WINDOWS\\SYSTEM");
  EXPECT_EQ(changedTo, "C:\\NORVANE");
  EXPECT_FALSE(SettingsFileExists());
  bool shown, maximized;
  int pos[2], size[2];
  // A missing placement returns 1 and gives -1 for position and size.
  EXPECT_EQ(LoadWindowPlacement(kSecMidilistWindow, &shown, &maximized, pos, size), 1);
  EXPECT_FALSE(shown);  // the MIDI List View defaults to minimised
  EXPECT_EQ(LoadWindowPlacement(kSecScoreWindow, &shown, &maximized, pos, size), 1);
  EXPECT_TRUE(shown);
  EXPECT_EQ(pos[0], -1);
  EXPECT_EQ(size[1], -1);
}

TEST_F(SettingsTest, AllDefaultSaveLeavesOnlyMapper) {
  // The Enabled=1 entry does not survive the save: the Drivers section keeps only the mapper word.
  Put("Drivers", "Enabled", "1");  // the file exists
  LoadSettings();
  SaveSettings();
  auto drivers = store.Section(kIni, "Drivers");
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers["mapper"], "Extended");
  EXPECT_TRUE(store.Section(kIni, "Options").empty());
  EXPECT_TRUE(store.Section(kIni, "Metronome").empty());
  EXPECT_TRUE(store.Section(kIni, "WaveAudio").empty());
  // The working directory is saved as the startup song directory.
  EXPECT_EQ(store.Section(kIni, "Kelvaro")["startupsongdir"], "C:\\SONGS");
}

TEST_F(SettingsTest, ChangedValuesRoundTrip) {
  Put("Drivers", "Enabled", "0");
  Put("Options", "AutoRewind", "0");
  Put("Metronome", "PitchAccent", "60");
  Put("WaveAudio", "SampleRate", "44100");
  LoadSettings();
  // Enabled=0 gives kInterfaceNone, not the no-file value.
  EXPECT_EQ(TheSettings().interfaceType, kInterfaceNone);
  SaveSettings();
  EXPECT_EQ(store.Section(kIni, "Drivers")["enabled"], "0");
  EXPECT_EQ(store.Section(kIni, "Options")["autorewind"], "0");
  EXPECT_EQ(store.Section(kIni, "Metronome")["pitchaccent"], "60");
  EXPECT_EQ(store.Section(kIni, "WaveAudio")["samplerate"], "44100");
  ResetSettings();
  LoadSettings();
  EXPECT_FALSE(TheSettings().autoRewind);
  EXPECT_EQ(TheSettings().pitchAccent, 60);
}

// Sample rate 48000 falls back to 11025 while 22050 is kept, sample size 12 becomes 8, channel
// count 5 becomes 1, and file handles are held to 1 to 255.
TEST_F(SettingsTest, ValueRulesAndClamps) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    int Settings::*field;
    int expected;
  } cases[] = {
      {"WaveAudio", "SampleRate", "48000", &Settings::waveSampleRate, 11025},
      {"WaveAudio", "SampleRate", "22050", &Settings::waveSampleRate, 22050},
      {"WaveAudio", "SampleSize", "12", &Settings::waveSampleSize, 8},
      {"WaveAudio", "Channels", "2", &Settings::waveChannels, 2},
      {"WaveAudio", "Channels", "5", &Settings::waveChannels, 1},
      {"Kelvaro", "FileHandles", "1", &Settings::fileHandles, 1},
      {"Kelvaro", "FileHandles", "0", &Settings::fileHandles, 1},
      {"Kelvaro", "FileHandles", "300", &Settings::fileHandles, 255},
      {"Kelvaro", "FileHandles", "120", &Settings::fileHandles, 120},
  };
  for (const Case& c : cases) {
    // The file is removed before each row, so only that row's entry is loaded.
    store.RemoveFile(kIni);
    ResetSettings();
    Put(c.section, c.key, c.value);
    LoadSettings();
    EXPECT_EQ(TheSettings().*c.field, c.expected) << c.key << "=" << c.value;
  }
  // A channel count of 0 keeps the current value.
  store.RemoveFile(kIni);
  ResetSettings();
  TheSettings().waveChannels = 2;
  Put("WaveAudio", "Channels", "0");
  LoadSettings();
  EXPECT_EQ(TheSettings().waveChannels, 2);
}

TEST_F(SettingsTest, MapperWordsInAnyCase) {
  struct {
    const char* word;
    int status;
  } cases[] = {{"Extended", 2}, {"eXtEnDeD", 2}, {"BASE", 1}, {"general", 3}, {"Other", 0}};
  // Unknown words give status 0, and mapperInUse is true only for a nonzero status.
  for (auto c : cases) {
    store.RemoveFile(kIni);
    Put("Drivers", "Mapper", c.word);
    LoadSettings();
    EXPECT_EQ(TheSettings().mapperStatus, c.status) << c.word;
    EXPECT_EQ(TheSettings().mapperInUse, c.status != 0);
  }
  SaveSettings();  // the last one: unknown word saved back as "None"
  EXPECT_EQ(store.Section(kIni, "Drivers")["mapper"], "None");
}

TEST_F(SettingsTest, StartupSongDirReplacesCurrentAndFailedChangeFallsBack) {
  Put("Kelvaro", "StartupDir", "C:\\NORVANE");
  Put("Kelvaro", "StartupSongDir", "D:\\MUSIC");
  // The startup song directory becomes current, is stored as currentSongDir and is written back as
  // currentsongdir.
  LoadSettings();
  EXPECT_EQ(changedTo, "D:\\MUSIC");
  EXPECT_EQ(TheSettings().currentSongDir, "D:\\MUSIC");
  EXPECT_EQ(store.Section(kIni, "Kelvaro")["currentsongdir"], "D:\\MUSIC");

  Put("Kelvaro", "StartupSongDir", "Z:\\GONE");
  LoadSettings();
  // The failed change falls back to C:\NORVANE, which here is both the StartupDir entry and the
  // program directory.
  EXPECT_EQ(TheSettings().currentSongDir, "C:\\NORVANE");
}

TEST_F(SettingsTest, FormsAndFailedReads) {
  long l;
  int a, b, c, d;
  std::string s;
  // The read forms return 0 on success and 1 on failure; a missing long reads as 0.
  EXPECT_EQ(ReadSettingLong(kIni, kSecOptions, kKeyMiniMixer, &l), 1);
  EXPECT_EQ(l, 0);
  WriteSettingPair(kIni, kSecScoreWindow, kKeyPosition, 10, -20);
  EXPECT_EQ(store.Section(kIni, "ScoreWindow")["position"], "10,-20");
  Put("ScoreWindow", "Size", "300,\t 200");
  // Whitespace after the comma is accepted.
  EXPECT_EQ(ReadSettingPair(kIni, kSecScoreWindow, kKeySize, &a, &b), 0);
  EXPECT_EQ(a, 300);
  EXPECT_EQ(b, 200);
  Put("ScoreWindow", "Size", "300");
  // A single number fails the pair read and zeroes both outputs.
  EXPECT_EQ(ReadSettingPair(kIni, kSecScoreWindow, kKeySize, &a, &b), 1);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  WriteSettingQuad(kIni, kSecScoreWindow, kKeySize, 1, 2, 3, 4);
  EXPECT_EQ(ReadSettingQuad(kIni, kSecScoreWindow, kKeySize, &a, &b, &c, &d), 0);
  EXPECT_EQ(d, 4);
  Put("Kelvaro", "WaveEditor", std::string(400, 'x').c_str());
  EXPECT_EQ(ReadSettingString(kIni, kSecKelvaro, kKeyWaveEditor, &s), 0);
  // Longer strings are cut to 259 characters.
  EXPECT_EQ(s.size(), 259u);
  DeleteSettingSection(kIni, kSecScoreWindow);
  EXPECT_FALSE(store.HasSection(kIni, "ScoreWindow"));
}

TEST_F(SettingsTest, WriteIfChangedRules) {
  // The x entry creates the Options section without an autorewind key.
  Put("Options", "x", "1");
  WriteSettingIfChanged(kSecOptions, kKeyAutoRewind, 1, 1);  // absent, default: nothing
  EXPECT_EQ(store.Section(kIni, "Options").count("autorewind"), 0u);
  WriteSettingIfChanged(kSecOptions, kKeyAutoRewind, 0, 1);  // absent, not default: written
  EXPECT_EQ(store.Section(kIni, "Options")["autorewind"], "0");
  WriteSettingIfChanged(kSecOptions, kKeyAutoRewind, 1, 1);  // present, different: written
  EXPECT_EQ(store.Section(kIni, "Options")["autorewind"], "1");
}

TEST_F(SettingsTest, WindowPlacements) {
  screenW = 800;
  screenH = 600;
  // The placement is tied to the resolution saved here and to the caption height of 18.
  SaveScreenResolution();
  // Status 3 reads back as shown and maximized.
  SaveWindowPlacement(kSecScoreWindow, 3, 10, 20, 500, 400);
  bool shown, maximized;
  int pos[2], size[2];
  ASSERT_EQ(LoadWindowPlacement(kSecScoreWindow, &shown, &maximized, pos, size), 0);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(maximized);
  EXPECT_EQ(pos[0], 10);
  EXPECT_EQ(size[1], 400);

  screenW = 1024;  // another resolution: ignored
  screenH = 768;
  // Another resolution discards position and size (return 1, position -1) but keeps the show
  // state.
  EXPECT_EQ(LoadWindowPlacement(kSecScoreWindow, &shown, &maximized, pos, size), 1);
  EXPECT_EQ(pos[0], -1);
  EXPECT_TRUE(maximized);  // the show state still applies

  screenW = 800;
  screenH = 600;
  caption = 24;  // another caption size: ignored
  EXPECT_EQ(LoadWindowPlacement(kSecScoreWindow, &shown, &maximized, pos, size), 1);

  caption = 18;
  Put("ScoreWindow", "Position", "10");  // no comma: a failed pair read
  Put("ScoreWindow", "Status", "7");     // unknown status reads as 1
  // A bad position pair reads as -1 but the call still returns 0.
  EXPECT_EQ(LoadWindowPlacement(kSecScoreWindow, &shown, &maximized, pos, size), 0);
  EXPECT_EQ(pos[0], -1);
  EXPECT_FALSE(maximized);
  Put("ScoreWindow", "Size", "0,300");
  // A width of 0 makes the whole placement count as missing.
  EXPECT_EQ(LoadWindowPlacement(kSecScoreWindow, &shown, &maximized, pos, size), 1);
  Put("MixerWindow", "Status", "2");
  LoadWindowPlacement(kSecMixerWindow, &shown, &maximized, pos, size);
  // Status 2 reads as not shown.
  EXPECT_FALSE(shown);
}

}  // namespace
}  // namespace nv
