// Recording wave audio: the settings checked against the input device, the format, the
// storage line, the setup dialog's choices, the disk warnings, the record start, and what
// happens to the record file after a recording.
#include <gtest/gtest.h>

#include <map>

#include "sequencer/song_bars.h"
#include "wave/wave_record.h"

namespace nv {
namespace {

TEST(WaveRecordTest, SettingsAreCorrectedByTheInputDevice) {
  struct Case {
    bool caps;
    uint32_t formats;
    int ch, bits, rate;       // saved
    int wantCh, wantBits, wantRate;
  } cases[] = {
      {true, 0xFFF, 2, 16, 44100, 2, 16, 44100},  // everything supported stays
      {true, 0xFFF, 3, 24, 48000, 1, 8, 11025},   // values outside the choices
      {true, 0x555, 2, 8, 11025, 1, 8, 11025},    // mono only: stereo becomes mono
      {true, 0x333, 1, 16, 22050, 1, 8, 22050},   // 8-bit only
      {true, 0x00F, 2, 16, 44100, 2, 16, 11025},  // 11.025 kHz only
      {true, 0x0C0, 2, 16, 22050, 2, 16, 22050},  // 22.05 kHz 16-bit only (0x40, 0x80)
      {true, 0, 2, 16, 44100, 1, 8, 11025},       // caps without any format
      {false, 0xFFF, 2, 16, 44100, 0, 0, 0},      // no input capabilities
  };
  for (const Case& c : cases) {
    int ch = c.ch, bits = c.bits, rate = c.rate;
    CorrectRecordSettings(c.caps, c.formats, &ch, &bits, &rate);
    EXPECT_EQ(ch, c.wantCh) << std::hex << c.formats;
    EXPECT_EQ(bits, c.wantBits) << std::hex << c.formats;
    EXPECT_EQ(rate, c.wantRate) << std::hex << c.formats;
  }
}

TEST(WaveRecordTest, RecordFormatAndStorageLine) {
  const ostrel::WaveFormat f = RecordFormat(2, 16, 44100);
  EXPECT_EQ(f.formatTag, 1);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.samplesPerSec, 44100u);
  EXPECT_EQ(f.blockAlign, 4);
  EXPECT_EQ(f.avgBytesPerSec, 176400u);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(f.cbSize, 0);
  EXPECT_EQ(RecordFormat(1, 8, 11025).avgBytesPerSec, 11025u);

  const std::string pattern = "Current settings will consume %s %s per minute";
  EXPECT_EQ(StorageLine(pattern, GroupThousands(StorageKbPerMinute(2, 16, 44100), ","), "KB"),
            "Current settings will consume 10,335 KB per minute");
  EXPECT_EQ(StorageLine(pattern, GroupThousands(StorageKbPerMinute(1, 8, 11025), "."), "KB"),
            "Current settings will consume 645 KB per minute");
  EXPECT_EQ(StorageKbPerMinute(2, 16, 22050), 5167u);
  EXPECT_EQ(StorageKbPerMinute(0, 0, 0), 0u);  // settings cleared for want of a device
  // Only the first two "%s" are filled; a pattern without them stays as it is.
  EXPECT_EQ(StorageLine("%s%%s %s %s", "1", "KB"), "1%KB %s %s");
  for (const auto& [n, text] : std::map<uint64_t, std::string>{
           {0, "0"}, {999, "999"}, {1000, "1'000"}, {1234567, "1'234'567"}})
    EXPECT_EQ(GroupThousands(n, "'"), text);
}

TEST(WaveRecordTest, SetupChoicesFollowTheDevice) {
  WaveAudioChoices c;
  c.Open(true, 0xFFF, 2, 16, 22050);
  EXPECT_EQ(c.preset, kWaCtlBetter);
  EXPECT_FALSE(c.Enabled(kWaCtlMono)) << "single choices only under Custom";
  c.Click(kWaCtlMono);
  EXPECT_EQ(c.channels, 2);
  c.Click(kWaCtlBest);
  EXPECT_EQ(c.rate, 44100);
  c.Click(kWaCtlCustom);
  c.Click(kWaCtlMono);
  c.Click(kWaCtl8Bit);
  EXPECT_EQ(c.channels, 1);
  EXPECT_EQ(c.bits, 8);
  EXPECT_EQ(c.rate, 44100);
  EXPECT_TRUE(c.Checked(kWaCtlMono) && c.Checked(kWaCtl8Bit) && c.Checked(kWaCtl44k));
  EXPECT_TRUE(c.Checked(kWaCtlCustom) && !c.Checked(kWaCtlBest));

  // A device of 8-bit mono at 11.025 and 22.05 kHz only (0x01, 0x10).
  c.Open(true, 0x011, 1, 8, 22050);
  EXPECT_EQ(c.preset, kWaCtlCustom) << "no preset matches";
  const struct {
    int control;
    bool enabled;
  } enabled[] = {{kWaCtlGood, true},    {kWaCtlBetter, false}, {kWaCtlBest, false},
                 {kWaCtlCustom, true},  {kWaCtlStereo, false}, {kWaCtlMono, true},
                 {kWaCtl8Bit, true},    {kWaCtl16Bit, false},  {kWaCtl11k, true},
                 {kWaCtl22k, true},     {kWaCtl44k, false},    {kWaCtlAutoRecord, true}};
  for (const auto& e : enabled) EXPECT_EQ(c.Enabled(e.control), e.enabled) << e.control;
  c.Click(kWaCtl16Bit);  // disabled: no change
  EXPECT_EQ(c.bits, 8);

  // Without an input device nothing can be chosen.
  c.Open(false, 0xFFF, 1, 8, 11025);
  for (int id : {kWaCtlGood, kWaCtlCustom, kWaCtlMono, kWaCtlAutoRecord})
    EXPECT_FALSE(c.Enabled(id)) << id;
}

TEST(WaveRecordTest, DiskWarningByBudget) {
  const struct {
    int64_t budget;
    uint16_t message;
  } cases[] = {{0, 65389},      {-5, 65389},      {1, 65388},        {500000, 65388},
               {999999, 65388}, {1000000, 0},     {1LL << 33, 0}};
  for (const auto& c : cases) EXPECT_EQ(DiskWarningFor(c.budget), c.message) << c.budget;
}

TEST(WaveRecordTest, RecordStartIsMeasureBeatAndTick) {
  const SongBars bars({{0, 4}, {384, 3}});
  const struct {
    int32_t position;
    uint32_t measure, beat, tick;
  } cases[] = {{0, 0, 0, 0}, {100, 0, 1, 4}, {384 + 200, 1, 2, 8}, {384 + 288, 2, 0, 0},
               {-7, 0, 0, 0}};
  for (const auto& c : cases) {
    const ostrel::WaveTime t = RecordStartFromPosition(bars, c.position);
    EXPECT_EQ(t.field[3], c.measure) << c.position;
    EXPECT_EQ(t.field[4], c.beat) << c.position;
    EXPECT_EQ(t.field[5], c.tick) << c.position;
    EXPECT_EQ(t.field[0] | t.field[1] | t.field[2], 0u);
  }
}

// The file system and the dialogs around FinishWaveRecording, with a log of what happened.
struct Finish : ::testing::Test {
  std::map<std::string, std::string> files{{"TEMP\\WAV1.TMP", "audio"}};
  std::vector<std::string> log;
  std::string answer = "D:\\WAVES\\TAKE.WAV";  // empty: the user cancels
  bool renameWorks = true, copyWorks = true;
  ostrel::WaveTime start{{0, 0, 0, 2, 1, 5}};
  WaveRecordHooks hooks;

  void SetUp() override {
    hooks.warn = [this](uint16_t id) { log.push_back("warn " + std::to_string(id)); };
    hooks.askSaveName = [this](std::string* path) {
      log.push_back("ask");
      *path = answer;
      return !answer.empty();
    };
    hooks.recordFile = [] { return std::string("TEMP\\WAV1.TMP"); };
    hooks.deleteFile = [this](const std::string& p) { return files.erase(p) > 0; };
    hooks.moveReplacing = [this](const std::string& from, const std::string& to) {
      if (!renameWorks || !files.count(from)) return false;
      files[to] = files[from];
      files.erase(from);
      return true;
    };
    hooks.copyReplacing = [this](const std::string& from, const std::string& to) {
      if (!copyWorks || !files.count(from)) return false;
      files[to] = files[from];
      return true;
    };
    hooks.sameFile = [](const std::string& a, const std::string& b) { return a == b; };
    hooks.setRecordFile = [this](const std::string& p) { log.push_back("record file " + p); };
    hooks.recordStart = [this] { return start; };
    hooks.placeWave = [this](int track, int measure, int tick, const std::string& path) {
      log.push_back("place " + std::to_string(track) + " " + std::to_string(measure) + " " +
                    std::to_string(tick) + " " + path);
      return true;
    };
  }
};

TEST_F(Finish, CancellingDeletesTheRecordFileAndPlacesNothing) {
  answer = "";
  EXPECT_EQ(FinishWaveRecording(500000, 1, hooks), WaveRecordOutcome::kDiscarded);
  EXPECT_EQ(log, (std::vector<std::string>{"warn 65388", "ask"})) << "the warning comes first";
  EXPECT_TRUE(files.empty());
}

TEST_F(Finish, KeptRecordingIsRenamedAndPlacedAtItsStart) {
  files[answer] = "an older take";
  EXPECT_EQ(FinishWaveRecording(5000000, 1, hooks), WaveRecordOutcome::kKept);
  EXPECT_EQ(log, (std::vector<std::string>{"ask", "record file D:\\WAVES\\TAKE.WAV",
                                           "place 1 2 101 D:\\WAVES\\TAKE.WAV"}));
  EXPECT_EQ(files, (std::map<std::string, std::string>{{answer, "audio"}}));
}

TEST_F(Finish, CopiedWhenRenamingFails) {
  renameWorks = false;
  EXPECT_EQ(FinishWaveRecording(0, 0, hooks), WaveRecordOutcome::kKept);
  EXPECT_EQ(log.front(), "warn 65389");
  EXPECT_EQ(log.back(), "place 0 2 101 D:\\WAVES\\TAKE.WAV");
  EXPECT_EQ(files, (std::map<std::string, std::string>{{answer, "audio"}}));
}

TEST_F(Finish, WhenNeitherWorksTheRecordingAndTheOldFileStay) {
  renameWorks = copyWorks = false;
  files[answer] = "an older take";
  EXPECT_EQ(FinishWaveRecording(5000000, 0, hooks), WaveRecordOutcome::kNotSaved);
  EXPECT_EQ(log, (std::vector<std::string>{"ask"}));
  EXPECT_EQ(files["TEMP\\WAV1.TMP"], "audio");
  EXPECT_EQ(files[answer], "an older take");
}

TEST_F(Finish, ChoosingTheRecordFileItselfKeepsIt) {
  answer = "TEMP\\WAV1.TMP";
  EXPECT_EQ(FinishWaveRecording(5000000, 0, hooks), WaveRecordOutcome::kKept);
  EXPECT_EQ(files.count("TEMP\\WAV1.TMP"), 1u);
  EXPECT_EQ(log.back(), "place 0 2 101 TEMP\\WAV1.TMP");
}

TEST_F(Finish, ARecordStartOutOfRangePlacesNothing) {
  for (const ostrel::WaveTime& t :
       {ostrel::WaveTime{{0, 0, 0, 0xFFFFFFFF, 0, 0}}, ostrel::WaveTime{{0, 0, 0, 0, 0, 96}},
        ostrel::WaveTime{{0, 0, 0, 0, 4000, 0}}}) {
    start = t;
    files = {{"TEMP\\WAV1.TMP", "audio"}};
    log.clear();
    EXPECT_EQ(FinishWaveRecording(5000000, 0, hooks), WaveRecordOutcome::kNotPlaced);
    EXPECT_EQ(log.size(), 2u) << "asked and renamed, nothing placed";
  }
}

}  // namespace
}  // namespace nv
