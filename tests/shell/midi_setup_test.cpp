// The MIDI driver and metronome setup apart from their windows: mapper channels, the
// questions and results of OK and Cancel, the engine calls, and the metronome's fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/platform.h"
#include "shell/fake_dialog.h"
#include "shell/midi_setup.h"
#include "shell/settings.h"

namespace nv {
namespace {

// Records the kind, mapper and option of each initialize call; the fourth argument is not
// compared.
struct InitCall {
  uint16_t kind;
  uint8_t mapper;
  uint16_t option;
  bool operator==(const InitCall& o) const {
    return kind == o.kind && mapper == o.mapper && option == o.option;
  }
};

class DriverSetupTest : public ::testing::Test {
 protected:
  // Two output devices let the device check pass. Hooks record their calls by name in log, in call
  // order.
  void SetUp() override {
    ResetSettings();
    ResetSetupState();
    TheSetupState().outputDevices = 2;
    h.stopTransport = [this] { log.push_back("stop"); };
    // Each engine start takes the next queued result, and returns 0 once the queue runs out.
    h.initialize = [this](uint16_t kind, uint8_t mapper, uint16_t option, bool) {
      inits.push_back({kind, mapper, option});
      const int r = results.empty() ? 0 : results.front();
      if (!results.empty()) results.erase(results.begin());
      return r;
    };
    // Errors and messages go into the same list, so expectations mix negative error codes and
    // message ids.
    h.showError = [this](int code) { shown.push_back(code); };
    h.showMessage = [this](uint16_t id) { shown.push_back(id); };
    h.askOk = [this](uint16_t id) {
      asked.push_back(id);
      return answerOk;
    };
    h.changeInit = [this] { return changeInitAnswer; };
    h.songHasTracks = [this] { return songHasTracks; };
    h.clearSong = [this] { log.push_back("clear"); };
    h.sendTrackSetups = [this] {
      log.push_back("setups");
      return 0;
    };
    h.sendConfiguration = [this] {
      log.push_back("0x300");
      return 0;
    };
    h.saveSettings = [this] { log.push_back("save"); };
    h.postClose = [this] { log.push_back("close"); };
    h.setInputDisabled = [this](bool d) { inputDisabled = d; };
  }
  void TearDown() override {
    ResetSettings();
    ResetSetupState();
  }
  bool Logged(const std::string& what) const {
    for (const std::string& s : log)
      if (s == what) return true;
    return false;
  }

  DriverSetupHooks h;
  std::vector<InitCall> inits;
  std::vector<int> results, shown;
  std::vector<uint16_t> asked;
  std::vector<std::string> log;
  bool answerOk = true, songHasTracks = true, inputDisabled = false;
  // The default answer 1011 means restart without exiting, as the EngineResults table shows.
  int changeInitAnswer = 1011;
};

// Status 1 uses radio 802 and channels 11 to 16 starting at 13, status 2 radio 803 and channels 1
// to 10, status 3 radio 804 and channels 1 to 16; the radio maps back to the same status.
TEST(MapperStatus, RadiosAndChannelRanges) {
  struct Case {
    int status, radio, start, low, high;
  } cases[] = {{1, 802, 13, 11, 16}, {2, 803, 1, 1, 10}, {3, 804, 1, 1, 16}};
  for (const Case& c : cases) {
    EXPECT_EQ(MapperRadio(c.status), c.radio);
    EXPECT_EQ(MapperStatusOfRadio(c.radio), c.status);
    ResetSetupState();
    SetMapperStatus(2, c.status);
    const SetupState& s = TheSetupState();
    EXPECT_EQ(s.mapperStart, c.start);
    EXPECT_EQ(s.mapperLow, c.low);
    EXPECT_EQ(s.mapperHigh, c.high);
    EXPECT_TRUE(s.mapperChannels);
    SetMapperStatus(0xFFFF, c.status);  // the channels apply only to the multimedia drivers
    EXPECT_FALSE(TheSetupState().mapperChannels);
  }
  // Status 0 has its own radio, 805, and no mapper channels.
  EXPECT_EQ(MapperRadio(0), 805);
  SetMapperStatus(2, 0);
  EXPECT_FALSE(TheSetupState().mapperChannels);
}

TEST_F(DriverSetupTest, MapperQuestionOnlyBetweenBaseAndExtended) {
  // General MIDI -> extended with a song: no question, the engine starts on the new status.
  TheSettings().mapperStatus = 3;
  // This choice is interface 2 with mapper status 2, starting from stored status 3.
  DriverChoice c{2, true, 2, false, false};
  EXPECT_EQ(DriverSetupOk(c, h), kSetupDone);
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(Logged("clear"));
  // The engine is started twice: first as (2, 1, 0), then as (2, 2, 1).
  EXPECT_EQ(inits, (std::vector<InitCall>{{2, 1, 0}, {2, 2, 1}}));
  EXPECT_EQ(TheSettings().mapperStatus, 2);
  EXPECT_EQ(TheSettings().interfaceType, 2);
  EXPECT_TRUE(Logged("save"));
  // With the mapper the track set-up and the configuration go to the engine again.
  EXPECT_TRUE(Logged("0x300"));

  // Base -> extended asks; Cancel keeps the dialog open with nothing changed or called.
  inits.clear();
  log.clear();
  TheSettings().mapperStatus = 1;
  TheSettings().driverTimeStamp = false;
  answerOk = false;
  c.driverTimeStamp = true;
  // The choice's new time-stamp flag is not stored either, so no setting changes until the
  // question has been answered OK.
  EXPECT_EQ(DriverSetupOk(c, h), kSetupStayOpen);
  EXPECT_EQ(asked, (std::vector<uint16_t>{65434}));
  EXPECT_TRUE(inits.empty());
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(TheSettings().mapperStatus, 1);
  EXPECT_FALSE(TheSettings().driverTimeStamp);

  // OK clears the song; without a song nothing is asked.
  answerOk = true;
  // The same choice with OK answered clears the song before storing the new status.
  EXPECT_EQ(DriverSetupOk(c, h), kSetupDone);
  EXPECT_TRUE(Logged("clear"));
  EXPECT_EQ(TheSettings().mapperStatus, 2);
  asked.clear();
  songHasTracks = false;
  // Going back to base with no tracks asks nothing.
  c.mapperStatus = 1;
  EXPECT_EQ(DriverSetupOk(c, h), kSetupDone);
  EXPECT_TRUE(asked.empty());
}

TEST_F(DriverSetupTest, NoOutputDeviceLeavesNoInterface) {
  TheSetupState().outputDevices = 0;
  const DriverChoice c{2, false, 0, false, false};
  // With no output device the engine is started without an interface and 0xFFFF is stored, even
  // though 2 was chosen.
  EXPECT_EQ(DriverSetupOk(c, h), kSetupNoDevices);
  EXPECT_EQ(shown, (std::vector<int>{65440}));
  EXPECT_EQ(inits, (std::vector<InitCall>{{0xFFFF, 0, 0}}));
  EXPECT_EQ(TheSettings().interfaceType, 0xFFFF);
}

// Each row queues the results for successive engine starts and gives the changeInit answer. -21
// and -30 leave interface 6 stored, with -30 shown; -26 is shown unless input is disabled and the
// next start goes on; -20 is shown each time and ends with 0xFFFF; -22 on the second start asks
// the changeInit hook, where 1010 also posts a close, 1011 does not, and -1 keeps 6.
TEST_F(DriverSetupTest, EngineResults) {
  struct Case {
    const char* name;
    std::vector<int> results;
    bool inputDisabled;
    int changeInit;
    int expect;
    std::vector<int> shown;
    uint16_t interfaceType;
    bool closes;
  } cases[] = {
      {"silent", {-21}, false, 0, kSetupSilent, {}, 6, false},
      {"no input shown, goes on", {-26, 0}, false, 0, kSetupDone, {-26}, 2, false},
      {"no input while disabled", {-26, -26}, true, 0, kSetupDone, {}, 2, false},
      {"other error stays open", {-30}, false, 0, kSetupStayOpen, {-30}, 6, false},
      {"no output goes on", {-20, -20}, false, 0, kSetupDone, {-20, -20}, 0xFFFF, false},
      {"restart, exit", {0, -22}, false, 1010, kSetupDone, {}, 2, true},
      {"restart, don't exit", {0, -22}, false, 1011, kSetupDone, {}, 2, false},
      {"restart dialog closed", {0, -22}, false, -1, kSetupDone, {}, 6, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ResetSettings();
    TheSettings().interfaceType = 6;
    TheSettings().mapperStatus = 0;
    // A copy of the row's queue, since the initialize hook erases from the fixture's list as it
    // reads.
    results = k.results;
    changeInitAnswer = k.changeInit;
    shown.clear();
    log.clear();
    const DriverChoice c{2, false, 0, k.inputDisabled, false};
    EXPECT_EQ(DriverSetupOk(c, h), k.expect);
    EXPECT_EQ(shown, k.shown);
    EXPECT_EQ(TheSettings().interfaceType, k.interfaceType);
    EXPECT_EQ(Logged("close"), k.closes);
    // The member is not reset between rows, so a row that expects false after the row that set
    // true shows the hook was called again with false.
    EXPECT_EQ(inputDisabled, k.inputDisabled);
  }
}

TEST_F(DriverSetupTest, CancelAtFirstStartGoesOnWithoutInterface) {
  // Stored interface 7 makes Cancel ask 65439 and start the engine without an interface, which
  // here fails with -30 and is shown.
  TheSettings().interfaceType = 7;
  results = {-30};
  EXPECT_EQ(DriverSetupCancel(h), kSetupCancelled);
  EXPECT_EQ(shown, (std::vector<int>{65439, -30}));
  EXPECT_EQ(inits, (std::vector<InitCall>{{0xFFFF, 0, 0}}));
  EXPECT_EQ(TheSettings().interfaceType, 0xFFFF);
  // Later, Cancel only closes.
  shown.clear();
  inits.clear();
  // With 0xFFFF now stored, a second Cancel shows nothing and starts nothing.
  EXPECT_EQ(DriverSetupCancel(h), kSetupCancelled);
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(inits.empty());
}

TEST_F(DriverSetupTest, NoDriversChosenSavesAndConfigures) {
  TheSettings().interfaceType = 2;
  // Choosing no drivers still starts the engine without an interface, saves, sends the
  // configuration and turns the mapper channels off.
  const DriverChoice c{0xFFFF, false, 0, false, false};
  EXPECT_EQ(DriverSetupOk(c, h), kSetupDone);
  EXPECT_EQ(inits, (std::vector<InitCall>{{0xFFFF, 0, 0}}));
  EXPECT_EQ(TheSettings().interfaceType, 0xFFFF);
  EXPECT_TRUE(Logged("save"));
  EXPECT_TRUE(Logged("0x300"));
  EXPECT_FALSE(TheSetupState().mapperChannels);
}

class MetronomeTest : public ::testing::Test {
 protected:
  // Interface 2 stands for the multimedia drivers, which give the metronome a port to choose.
  void SetUp() override {
    ResetSettings();
    ResetSetupState();
    TheSettings().interfaceType = 2;
    hooks.stopTransport = [this] { ++stops; };
    hooks.sendOptions = [this] {
      ++optionsSent;
      return 0;
    };
    hooks.showError = [this](int c) { errors.push_back(c); };
  }
  void TearDown() override { ResetSettings(); }

  // Always passes MetronomeOpenPitches() as the pitches the dialog opened with, which the drum-key
  // cache test uses to tell the old accent from the new one.
  int Ok(bool enabled = true, int play = kCtlMetRecordPlayback, int source = kCtlMetMidiNotes,
         int port = 0) {
    return MetronomeOk(dialog, enabled, play, source, port, MetronomeOpenPitches(), hooks);
  }

  ScopedFakePlatform platform;
  FakeDialog dialog;
  MetronomeHooks hooks;
  int stops = 0, optionsSent = 0;
  std::vector<int> errors;
};

TEST_F(MetronomeTest, OpensWithTheSettings) {
  Settings& s = TheSettings();
  s.metronomeChannel = 9;
  s.pitchAccent = 59;
  s.soundSource = 34;  // a stored 34 reads as the speaker
  s.metronomePort = 1;
  // The channel is stored from 0 and shown from 1, and pitch 59 shows as "B3"; the play radio is
  // record-only with these settings.
  const MetronomeOpening o = OpenMetronomeDialog(dialog);
  EXPECT_EQ(dialog.text[kCtlMetChannel], "10");
  EXPECT_EQ(dialog.text[kCtlMetAccentPitch], "B3");
  EXPECT_EQ(dialog.text[kCtlMetLeadIn], "1");
  EXPECT_EQ(o.sourceRadio, kCtlMetSpeaker);
  EXPECT_EQ(o.playRadio, kCtlMetRecordOnly);
  EXPECT_EQ(o.port, 1);
  s.interfaceType = 0xFFFF;
  // Without the multimedia drivers the port reads as 128.
  EXPECT_EQ(OpenMetronomeDialog(dialog).port, 128);
}

// A typed 0 turns lead-in off; a count different from the stored one turns it on; the same count
// leaves the stored flag; a disabled metronome turns it off whatever is typed.
TEST_F(MetronomeTest, LeadInAndEnabledRules) {
  struct Case {
    const char* name;
    uint8_t storedCount;
    bool storedOn;
    const char* typed;
    bool enabled;
    bool leadInOn;
    int effective;
  } cases[] = {
      {"zero turns lead-in off", 1, true, "0", true, false, 0},
      {"a new count turns it on", 1, false, "2", true, true, 2},
      {"the same count leaves it off", 2, false, "2", true, false, 0},
      {"disabled metronome: no lead-in", 2, true, "2", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSettings();
    TheSettings().leadInMeasures = c.storedCount;
    TheSettings().leadInEnabled = c.storedOn;
    OpenMetronomeDialog(dialog);
    dialog.text[kCtlMetLeadIn] = c.typed;
    ASSERT_EQ(Ok(c.enabled), 0);
    EXPECT_EQ(TheSettings().leadInEnabled, c.leadInOn);
    EXPECT_EQ(TheSettings().EffectiveLeadIn(), c.effective);
    EXPECT_EQ(TheSettings().metronomeEnabled, c.enabled);
  }
  // Each successful OK stops the transport once and sends the options once: four rows, four of
  // each.
  EXPECT_EQ(optionsSent, 4);
  EXPECT_EQ(stops, 4);
}

TEST_F(MetronomeTest, FieldsAreCheckedBeforeAnythingChanges) {
  OpenMetronomeDialog(dialog);
  struct Case {
    int control;
    const char* text;
    int code;
  } cases[] = {
      {kCtlMetAccentPitch, "H5", -35},  // 65501
      {kCtlMetLeadIn, "two", -32},
      {kCtlMetLeadIn, "300", -32},
      {kCtlMetChannel, "17", -36},
      {kCtlMetUnaccentVelocity, "128", -37},
  };
  for (const Case& c : cases) {
    // Each row works on a copy, so one row's bad text never reaches the next.
    FakeDialog d = dialog;
    d.text[kCtlMetChannel] = "3";  // a good change that must not be applied
    d.text[c.control] = c.text;
    platform.messages.Clear();
    EXPECT_EQ(MetronomeOk(d, false, kCtlMetRecordOnly, kCtlMetSpeaker, 0, MetronomeOpenPitches(),
                          hooks),
              1)
        << c.text;
    EXPECT_EQ(platform.messages.Shown(), (std::vector<int>{c.code})) << c.text;
    EXPECT_EQ(d.focused, c.control);
  }
  // Since no row applied anything, the transport was never stopped, no options were sent, and the
  // stored channel 9 and enabled flag stay.
  EXPECT_EQ(stops, 0);
  EXPECT_EQ(optionsSent, 0);
  EXPECT_EQ(TheSettings().metronomeChannel, 9);
  EXPECT_TRUE(TheSettings().metronomeEnabled);
}

TEST_F(MetronomeTest, StoresNotesPortAndSourceAndDrumKeys) {
  // With patch caching on, an accent change takes the old pitch out of the cache and puts the new
  // one in.
  uint16_t keys[128] = {};
  keys[59] = 0x0200;
  keys[42] = 0x0200;
  hooks.drumKeys = keys;
  TheSetupState().patchCaching = true;
  OpenMetronomeDialog(dialog);
  dialog.text[kCtlMetAccentPitch] = "C5";
  dialog.text[kCtlMetAccentVelocity] = "90";
  dialog.text[kCtlMetChannel] = "16";
  // Channel "16" is stored as 15, and port 2 is kept because interface 2 is stored.
  ASSERT_EQ(Ok(true, kCtlMetRecordPlayback, kCtlMetMidiNotes, 2), 0);
  const Settings& s = TheSettings();
  EXPECT_EQ(s.pitchAccent, 72);
  EXPECT_EQ(s.velocityAccent, 90);
  EXPECT_EQ(s.metronomeChannel, 15);
  EXPECT_EQ(s.metronomePort, 2);
  EXPECT_EQ(s.soundSource, kSoundMidiNotes);
  EXPECT_TRUE(s.metronomePlay);
  EXPECT_TRUE(s.metronomeRecord);
  EXPECT_EQ(keys[59], 0);       // the old accent is no longer cached
  EXPECT_EQ(keys[72], 0xFFFF);  // the new one is, on every channel
  EXPECT_EQ(keys[42], 0xFFFF);  // unchanged unaccented pitch stays cached

  // Without the multimedia drivers there is no port to choose.
  TheSettings().interfaceType = 0xFFFF;
  // Record-only clears metronomePlay, and the speaker radio stores kSoundSpeaker.
  ASSERT_EQ(Ok(true, kCtlMetRecordOnly, kCtlMetSpeaker, 2), 0);
  EXPECT_EQ(TheSettings().metronomePort, 128);
  EXPECT_EQ(TheSettings().soundSource, kSoundSpeaker);
  EXPECT_FALSE(TheSettings().metronomePlay);
}

}  // namespace
}  // namespace nv
