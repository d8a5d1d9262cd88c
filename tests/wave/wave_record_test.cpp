// Recording wave audio: the settings checked against the input device, the format, the
// storage line, the setup dialog's choices, the disk warnings, the record start, and what
// happens to the record file after a recording.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "base/platform.h"
#include "listview/event_insert.h"
#include "sequencer/song_bars.h"
#include "song/block_store.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"
#include "wave/wave_record.h"

namespace nv {
namespace {

// Each case pairs the capability flag and format mask with saved channels, bits and rate, and
// gives the expected result. A value outside the choices falls to 1 channel, 8 bits or 11025 Hz,
// and a value the mask lacks is lowered to one it holds. Without capabilities all three become 0.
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
    // The three settings are corrected in place through their pointers.
    CorrectRecordSettings(c.caps, c.formats, &ch, &bits, &rate);
    EXPECT_EQ(ch, c.wantCh) << std::hex << c.formats;
    EXPECT_EQ(bits, c.wantBits) << std::hex << c.formats;
    EXPECT_EQ(rate, c.wantRate) << std::hex << c.formats;
  }
}

TEST(WaveRecordTest, RecordFormatAndStorageLine) {
  // A PCM format has block align channels × bits / 8, so 2 × 16 / 8 = 4. Its byte rate is rate ×
  // align, 44100 × 4 = 176400.
  const ostrel::WaveFormat f = RecordFormat(2, 16, 44100);
  EXPECT_EQ(f.formatTag, 1);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.samplesPerSec, 44100u);
  EXPECT_EQ(f.blockAlign, 4);
  EXPECT_EQ(f.avgBytesPerSec, 176400u);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(f.cbSize, 0);
  EXPECT_EQ(RecordFormat(1, 8, 11025).avgBytesPerSec, 11025u);

  // StorageLine fills the first two %s in order and has no escape for %%. In "%s%%s %s %s" the
  // second %s is found inside "%%s", leaving a single % before KB.
  const std::string pattern = "Current settings will consume %s %s per minute";
  EXPECT_EQ(StorageLine(pattern, GroupThousands(StorageKbPerMinute(2, 16, 44100), ","), "KB"),
            "Current settings will consume 10,335 KB per minute");
  EXPECT_EQ(StorageLine(pattern, GroupThousands(StorageKbPerMinute(1, 8, 11025), "."), "KB"),
            "Current settings will consume 645 KB per minute");
  // Kilobytes a minute are byte rate × 60 / 1024, truncated. 176400 × 60 = 10,584,000 bytes, which
  // is 10335.9 and shows as 10,335; 11025 gives 645.98, shown as 645; 88200 gives 5167.97, kept as
  // 5167.
  EXPECT_EQ(StorageKbPerMinute(2, 16, 22050), 5167u);
  EXPECT_EQ(StorageKbPerMinute(0, 0, 0), 0u);  // settings cleared for want of a device
  // Only the first two "%s" are filled; a pattern without them stays as it is.
  EXPECT_EQ(StorageLine("%s%%s %s %s", "1", "KB"), "1%KB %s %s");
  // GroupThousands inserts the separator before every third digit from the right, so 999 has none
  // and 1234567 has two.
  for (const auto& [n, text] : std::map<uint64_t, std::string>{
           {0, "0"}, {999, "999"}, {1000, "1'000"}, {1234567, "1'234'567"}})
    EXPECT_EQ(GroupThousands(n, "'"), text);
}

// Open picks the preset that matches the saved values; 2 channels, 16 bits and 22050 Hz are
// Better. Single controls respond only under Custom, so Mono leaves 2 channels until Custom is
// clicked. The rate set by Best stays when Custom changes channels and bits.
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
  // With no input device every control is disabled, whatever the mask holds.
  for (int id : {kWaCtlGood, kWaCtlCustom, kWaCtlMono, kWaCtlAutoRecord})
    EXPECT_FALSE(c.Enabled(id)) << id;
}

// The budget selects the warning: 0 or less gives one id, 1 up to 999999 another, and 1000000 or
// more gives 0, meaning no warning. The Finish tests log the same ids for budgets 0 and 500000 and
// nothing for 5000000.
TEST(WaveRecordTest, DiskWarningByBudget) {
  const struct {
    int64_t budget;
    uint16_t message;
  } cases[] = {{0, 65389},      {-5, 65389},      {1, 65388},        {500000, 65388},
               {999999, 65388}, {1000000, 0},     {1LL << 33, 0}};
  for (const auto& c : cases) EXPECT_EQ(DiskWarningFor(c.budget), c.message) << c.budget;
}

TEST(WaveRecordTest, RecordStartIsMeasureBeatAndTick) {
  // Each pair gives the tick where a meter starts and its beats per bar, at 96 ticks a beat.
  // Position 100 is bar 0, beat 1, tick 4 (96 + 4). Position 584 is 200 into the 3-beat bar: beat
  // 2, tick 8. Position 672 is 288 past 384, a full 3-beat bar, so bar 2 starts there. A negative
  // position gives 0.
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
    // Only fields 3, 4 and 5 are set, holding the measure, beat and tick; fields 0 to 2 stay zero.
    EXPECT_EQ(t.field[0] | t.field[1] | t.field[2], 0u);
  }
}

// A take recorded with a count-in begins before the place recording was started from, by
// the count-in's bars at the meter and tempo in force there (a change at that place rules).
TEST(WaveRecordTest, TakeWithACountInIsPlacedWhereRecordingBegan) {
  // The song is built directly on the shared globals, with no fixture, and is torn down at the
  // end.
  ScopedFakePlatform platform;
  ResetSongGlobals();
  ASSERT_EQ(NewSong(8), 0);
  // 4/4: bars 0-1 at 120 (2000 ms a bar), bars 2-3 at 70 (3428.57 ms), bar 4 on at 130, and
  // a change to 60 in the middle of bar 5.
  const int tempi[] = {1200, 1200, 700, 700, 1300};
  for (int bar = 0; bar < 5; ++bar) {
    uint16_t id = 0;
    RulermarkHeader* m = RulermarkByBar(bar, &id);
    ASSERT_NE(m, nullptr);
    m->tempo = static_cast<int16_t>(tempi[bar]);
    if (bar > 0) m->sigBits |= kMarkTempoAtStart;
  }
  // The change to 60 sits at tick 192, halfway through bar 5's 384 ticks.
  ASSERT_EQ(InsertTempoChange(5, 192, 600), 0);
  const SongBars bars = SongBars::Read();
  const struct {
    const char* what;
    int32_t position;
    int leadIn, percent;
    int32_t tick;
    double skipMs;
  } cases[] = {
      {"no count-in", 5 * 384 + 40, 0, 100, 5 * 384 + 40, 0},
      {"count-in before the song's start", 0, 1, 100, 0, 2000},
      {"two bars before the start", 0, 2, 100, 0, 4000},
      {"at a tempo percent of 200", 0, 1, 200, 0, 1000},
      {"count-in ending at the song's start", 384, 1, 100, 0, 0},
      {"inside the slower bars", 3 * 384, 1, 100, 2 * 384, 0},
      // 4 beats at 130 before bar 4 end 177.23 ticks into bar 3 (at 70): the next tick.
      {"across a tempo change, between ticks", 4 * 384, 1, 100, 3 * 384 + 178, 6.868},
      // From the change to 60 inside bar 5: 4 beats of 1000 ms, 246.15 ticks into bar 3.
      {"from a tempo change inside a bar", 5 * 384 + 192, 1, 100, 3 * 384 + 247, 7.559},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // PlaceTake goes back leadIn bars at the meter and tempo in force at the position, scaled by
    // the percent. It returns the first whole tick at or after that point and the milliseconds of
    // audio before that tick. Trace for the change inside bar 5: 4 beats at 60 take 4000 ms. Bar
    // 5's first half at 130 takes 923.08 ms and bar 4 takes 1846.15, leaving 1230.77 ms. Bar 3's
    // ticks at 70 last 8.929 ms each, so this is 137.85 ticks before its end, tick 246.15. The
    // take goes at 247, skipping 7.56 ms.
    const TakePlace p = PlaceTake(bars, c.position, c.leadIn, c.percent);
    // A count-in that reaches before the song's start places the take at tick 0 and skips the part
    // before it. One bar at 120 is 2000 ms, two bars are 4000, and at 200 percent one bar is 1000.
    EXPECT_EQ(p.tick, c.tick);
    EXPECT_NEAR(p.skipMs, c.skipMs, 0.01);
  }
  // Closes the song and clears the shared block state so that later tests start empty.
  CloseSong();
  BLK_ResetShared();
}

// A wave file in bytes: the format, the samples and an optional chunk after the data.
std::vector<uint8_t> WaveBytes(uint16_t channels, uint16_t bits, uint32_t rate,
                               const std::vector<uint8_t>& data, bool trailer) {
  // Builds a little-endian RIFF file: a 12-byte header, then a 16-byte PCM fmt chunk, so the data
  // size sits at offsets 40 to 43 and the samples start at 44. An odd data size gets one pad byte,
  // and the RIFF size, total minus 8, is written last.
  std::vector<uint8_t> f;
  auto u32 = [&](uint32_t v) { for (int k = 0; k < 4; ++k) f.push_back(uint8_t(v >> (8 * k))); };
  auto u16 = [&](uint16_t v) { f.push_back(uint8_t(v)); f.push_back(uint8_t(v >> 8)); };
  // Bytes per frame; 16-bit stereo gives 4.
  const uint16_t align = uint16_t(channels * bits / 8);
  f.insert(f.end(), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * align);
  u16(align);
  u16(bits);
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  u32(uint32_t(data.size()));
  f.insert(f.end(), data.begin(), data.end());
  if (data.size() & 1) f.push_back(0);
  if (trailer) f.insert(f.end(), {'L', 'I', 'S', 'T', 2, 0, 0, 0, 'x', 'y'});
  const uint32_t riff = uint32_t(f.size() - 8);
  std::memcpy(&f[4], &riff, 4);
  return f;
}

// At a rate of 1000, one millisecond is one frame. Each case expects the file rebuilt as if it
// held only the remaining samples, with data size, pad and RIFF size updated. 3 ms of 4-byte
// frames drops 12 bytes, and 2.6 ms rounds to 3 frames. 5 ms of 8-bit mono leaves 35 bytes, which
// now need a pad before the LIST chunk. 100 ms of 2-byte frames asks for 200 of the 40 bytes, so
// all go.
TEST(WaveRecordTest, LeadingAudioIsDroppedInWholeFrames) {
  std::vector<uint8_t> samples(40);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i);
  const struct {
    const char* what;
    uint16_t channels, bits;
    size_t dataBytes;
    double ms;
    bool trailer;
    size_t dropped;  // bytes
  } cases[] = {
      {"16-bit stereo, 3 frames", 2, 16, 40, 3.0, false, 12},
      {"rounded to the nearest frame", 2, 16, 40, 2.6, false, 12},
      {"8-bit mono to an odd size, a chunk after", 1, 8, 40, 5.0, true, 5},
      {"odd data before a chunk", 1, 8, 39, 2.0, true, 2},
      {"more than there is", 1, 16, 40, 100.0, false, 40},
      {"nothing", 2, 16, 40, 0.0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> data(samples.begin(), samples.begin() + long(c.dataBytes));
    std::vector<uint8_t> f = WaveBytes(c.channels, c.bits, 1000, data, c.trailer);
    ASSERT_TRUE(DropLeadingAudio(&f, c.ms));
    const std::vector<uint8_t> rest(data.begin() + long(c.dropped), data.end());
    EXPECT_EQ(f, WaveBytes(c.channels, c.bits, 1000, rest, c.trailer));
  }
  // Not a wave file, no format before the data, a damaged header: false and untouched.
  std::vector<uint8_t> good = WaveBytes(1, 16, 1000, samples, false);
  // The offsets follow the layout WaveBytes builds: 12 is the fmt chunk's id, 32 and 33 hold the
  // block align, and 20 bytes end just after the fmt chunk's size field.
  std::vector<std::vector<uint8_t>> bad = {{}, {'R', 'I', 'F', 'F'}, good, good, good};
  bad[2][12] = 'x';                                 // no "fmt " chunk
  bad[3][32] = 0, bad[3][33] = 0;                   // block align 0
  bad[4].resize(20);                                // cut inside the format
  for (std::vector<uint8_t> b : bad) {
    const std::vector<uint8_t> before = b;
    EXPECT_FALSE(DropLeadingAudio(&b, 5));
    EXPECT_EQ(b, before);
  }
  // Sizes claiming more than the file holds, and any bytes at all: no read past the end.
  std::vector<uint8_t> lying = good;
  // The data size now claims 0x7FFFFFFF bytes, but only the 40 present are used, so 3 ms of 2-byte
  // frames removes 6 bytes.
  lying[40] = 0xFF, lying[41] = 0xFF, lying[42] = 0xFF, lying[43] = 0x7F;
  EXPECT_TRUE(DropLeadingAudio(&lying, 3));
  EXPECT_EQ(lying.size(), good.size() - 6);
  uint32_t x = 1;
  // A fixed linear congruential generator overwrites four bytes per round, cuts the file to a
  // random length and asks for 0 to 49 ms, 2000 times. Results are ignored, since the loop only
  // has to run through.
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> b = good;
    for (int k = 0; k < 4; ++k) {
      x = x * 1664525u + 1013904223u;
      b[(x >> 8) % b.size()] = uint8_t(x >> 24);
    }
    b.resize((x >> 4) % (b.size() + 1));
    DropLeadingAudio(&b, (x >> 16) % 50);
  }
}

// The file system and the dialogs around FinishWaveRecording, with a log of what happened.
struct Finish : ::testing::Test {
  // An in-memory file system keyed by path, in which the recording starts as the temporary record
  // file.
  std::map<std::string, std::string> files{{"TEMP\\WAV1.TMP", "audio"}};
  std::vector<std::string> log;
  std::string answer = "D:\\WAVES\\TAKE.WAV";  // empty: the user cancels
  bool renameWorks = true, copyWorks = true;
  // The start is measure 2, beat 1, tick 5 in fields 3 to 5. At 96 ticks a beat it is placed at
  // tick 1 × 96 + 5 = 101, as the logged place lines show.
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
    // Both hooks fail when switched off or when the source is missing. A move removes the source
    // and a copy leaves it, so the files left behind show which one was used.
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
    // Paths match only when they are equal as strings.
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

// A budget of 500000 logs the warning before the name dialog. Cancelling then deletes the record
// file and places nothing.
TEST_F(Finish, CancellingDeletesTheRecordFileAndPlacesNothing) {
  answer = "";
  EXPECT_EQ(FinishWaveRecording(500000, 1, hooks), WaveRecordOutcome::kDiscarded);
  EXPECT_EQ(log, (std::vector<std::string>{"warn 65388", "ask"})) << "the warning comes first";
  EXPECT_TRUE(files.empty());
}

// The chosen path already holds an older take, which the move replaces. With enough disk space no
// warning is logged, and the count-in hook runs on the new path after the record file is switched
// and before the take is placed on track 1.
TEST_F(Finish, KeptRecordingIsRenamedAndPlacedAtItsStart) {
  files[answer] = "an older take";
  hooks.dropCountIn = [this](const std::string& p) {
    log.push_back("drop count-in " + p);
    return true;
  };
  EXPECT_EQ(FinishWaveRecording(5000000, 1, hooks), WaveRecordOutcome::kKept);
  EXPECT_EQ(log, (std::vector<std::string>{"ask", "record file D:\\WAVES\\TAKE.WAV",
                                           "drop count-in D:\\WAVES\\TAKE.WAV",
                                           "place 1 2 101 D:\\WAVES\\TAKE.WAV"}));
  EXPECT_EQ(files, (std::map<std::string, std::string>{{answer, "audio"}}));
}

// With renaming off, the copy is used and the record file is deleted afterwards, since only the
// chosen path remains. A budget of 0 logs the other warning.
TEST_F(Finish, CopiedWhenRenamingFails) {
  renameWorks = false;
  EXPECT_EQ(FinishWaveRecording(0, 0, hooks), WaveRecordOutcome::kKept);
  EXPECT_EQ(log.front(), "warn 65389");
  EXPECT_EQ(log.back(), "place 0 2 101 D:\\WAVES\\TAKE.WAV");
  EXPECT_EQ(files, (std::map<std::string, std::string>{{answer, "audio"}}));
}

// With both switched off, nothing is deleted and the older take is kept.
TEST_F(Finish, WhenNeitherWorksTheRecordingAndTheOldFileStay) {
  renameWorks = copyWorks = false;
  files[answer] = "an older take";
  EXPECT_EQ(FinishWaveRecording(5000000, 0, hooks), WaveRecordOutcome::kNotSaved);
  EXPECT_EQ(log, (std::vector<std::string>{"ask"}));
  EXPECT_EQ(files["TEMP\\WAV1.TMP"], "audio");
  EXPECT_EQ(files[answer], "an older take");
}

// Choosing the same path needs no move or copy: the record file stays and is placed under its own
// name.
TEST_F(Finish, ChoosingTheRecordFileItselfKeepsIt) {
  answer = "TEMP\\WAV1.TMP";
  EXPECT_EQ(FinishWaveRecording(5000000, 0, hooks), WaveRecordOutcome::kKept);
  EXPECT_EQ(files.count("TEMP\\WAV1.TMP"), 1u);
  EXPECT_EQ(log.back(), "place 0 2 101 TEMP\\WAV1.TMP");
}

// The measure at the top of its range, a tick of 96 (a whole beat) and beat 4000 each leave the
// take saved but unplaced. Only the question and the record file switch are logged.
TEST_F(Finish, ARecordStartOutOfRangePlacesNothing) {
  for (const ostrel::WaveTime& t :
       {ostrel::WaveTime{{0, 0, 0, 0xFFFFFFFF, 0, 0}}, ostrel::WaveTime{{0, 0, 0, 0, 0, 96}},
        ostrel::WaveTime{{0, 0, 0, 0, 4000, 0}}}) {
    // Each value starts again from the record file alone and an empty log.
    start = t;
    files = {{"TEMP\\WAV1.TMP", "audio"}};
    log.clear();
    EXPECT_EQ(FinishWaveRecording(5000000, 0, hooks), WaveRecordOutcome::kNotPlaced);
    EXPECT_EQ(log.size(), 2u) << "asked and renamed, nothing placed";
  }
}

}  // namespace
}  // namespace nv
