// The capture port's input side: a MIDI file read as a performance and played into the engine
// from the moment recording starts.
#include <chrono>
#include <thread>

#include "corbit/input_file.h"
#include "corbit_fixture.h"

namespace corbit_test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Chunk(const char* tag, const Bytes& body) {
  Bytes out(tag, tag + 4);
  const uint32_t n = static_cast<uint32_t>(body.size());
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(n >> s));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes Head(uint16_t format, uint16_t tracks, uint16_t division) {
  return Chunk("MThd", {0, static_cast<uint8_t>(format), 0, static_cast<uint8_t>(tracks),
                        static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)});
}

// Type 1, 96 per quarter: 120 bpm, 240 bpm from tick 192.
Bytes TwoTrackFile() {
  Bytes file = Head(1, 2, 96);
  const Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // tick 0: 500000 us a beat
                       0x81, 0x40, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,  // tick 192: 250000
                       0x00, 0xFF, 0x2F, 0x00};
  const Bytes music = {0x00, 0x90, 0x3C, 0x64,        // tick 0: note-on C4 100 (500 ms a beat)
                       0x60, 0x3C, 0x00,              // tick 96, running status: velocity 0
                       0x60, 0xF0, 0x02, 0x43, 0x10,  // tick 192: a message in two packets ...
                       0x10, 0xF7, 0x02, 0x4C, 0xF7,  // ... tick 208: its end
                       0x50, 0xC1, 0x05,              // tick 288: program change, channel 2
                       0x00, 0xFF, 0x2F, 0x00};
  for (const Bytes& c : {Chunk("MTrk", tempo), Chunk("XTRA", {1, 2}), Chunk("MTrk", music)})
    file.insert(file.end(), c.begin(), c.end());
  return file;
}

TEST(CaptureInputFile, MessagesComeWithTheirTimesUnderTheTempoMap) {
  const Bytes file = TwoTrackFile();
  std::vector<TimedInput> in;
  ASSERT_TRUE(ReadInputFile(file.data(), file.size(), &in));
  ASSERT_EQ(in.size(), 4u);
  EXPECT_EQ(in[0].bytes, (Bytes{0x90, 0x3C, 0x64}));
  EXPECT_EQ(in[0].ns, 0);
  EXPECT_EQ(in[1].bytes, (Bytes{0x90, 0x3C, 0x00}));
  EXPECT_NEAR(in[1].ns, 500000000, 1000);
  EXPECT_EQ(in[2].bytes, (Bytes{0xF0, 0x43, 0x10, 0x4C, 0xF7}));  // whole when it ends
  EXPECT_NEAR(in[2].ns, 1000000000 + 16 * 250000000.0 / 96, 1000);
  EXPECT_EQ(in[3].bytes, (Bytes{0xC1, 0x05}));
  EXPECT_NEAR(in[3].ns, 1000000000 + 250000000, 1000);

  // SMPTE: 25 frames of 40 subframes, a thousand ticks a second.
  Bytes smpte = Head(0, 1, static_cast<uint16_t>(0xE728));
  const Bytes t = Chunk("MTrk", {0x87, 0x68, 0x90, 0x40, 0x50, 0x00, 0xFF, 0x2F, 0x00});
  smpte.insert(smpte.end(), t.begin(), t.end());
  ASSERT_TRUE(ReadInputFile(smpte.data(), smpte.size(), &in));
  ASSERT_EQ(in.size(), 1u);
  EXPECT_NEAR(in[0].ns, 1000000000, 1000);
}

TEST(CaptureInputFile, DamagedFilesKeepWhatCameBeforeTheDamage) {
  const Bytes good = TwoTrackFile();
  std::vector<TimedInput> in;
  // Cut anywhere: never more than the whole file gives, never a crash.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    const bool ok = ReadInputFile(good.data(), cut, &in);
    EXPECT_LE(in.size(), 4u) << cut;
    if (!ok) {
      EXPECT_TRUE(in.empty()) << cut;
    }
  }
  Bytes stray = Head(0, 1, 96);
  const Bytes t = Chunk("MTrk", {0x00, 0x90, 0x3C, 0x64, 0x10, 0x3C, 0x99});  // data byte 0x99
  stray.insert(stray.end(), t.begin(), t.end());
  ASSERT_TRUE(ReadInputFile(stray.data(), stray.size(), &in));
  EXPECT_EQ(in.size(), 1u);
  const Bytes notMidi = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
  EXPECT_FALSE(ReadInputFile(notMidi.data(), notMidi.size(), &in));
}

class CaptureInput : public EngineHarness {};

TEST_F(CaptureInput, TheFilePlaysIntoTheRecordingAfterTheLeadIn) {
  const std::string path = ::testing::TempDir() + "capture_input.mid";
  {
    const Bytes file = TwoTrackFile();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  feed.song = {Tempo(0, 500000), Meter(0, 4)};
  feed.endTick = 0;
  Start();
  ASSERT_TRUE(capture->SetInputFile(path));
  capture->CloseInputs();  // the player starts with the inputs
  capture->OpenInputs(engine.get(), DeviceSetup());
  ASSERT_EQ(Command(kSqSysexBufferSize), 0);
  ASSERT_EQ(Options(0, kOpt26MetronomeOn, 1), 0);
  ASSERT_EQ(Command(kSqRecord), 0);
  // A bar of lead-in (2 s at 120 bpm), then the file: the last message is due at 3.25 s.
  RunUntil(1900);
  for (int i = 0; i < 200 && capture->InputDelivered() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(capture->InputDelivered(), 0u) << "nothing during the lead-in";
  RunUntil(4000);
  for (int i = 0; i < 500 && capture->InputDelivered() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(capture->InputDelivered(), 4u);
  // Song ticks at 120 bpm: the file's own tempo change shows in the times, not the ticks.
  const std::vector<Bytes> expected = {{0x90, 0, 0, 0, 0x3C, 0x64},
                                       {0x90, 0, 0, 96, 0x3C, 0},
                                       {0xF0, 0, 1, 72, 77, 0, 0, 0},
                                       {0xC1, 0, 1, 112, 5}};
  EXPECT_EQ(recorder.calls, expected);
  ASSERT_EQ(Command(kSqStop), 0);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace corbit_test
