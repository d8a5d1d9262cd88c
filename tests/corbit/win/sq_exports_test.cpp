// The SQ_ exports under Windows (run under Wine, which has no MIDI devices): start-up results,
// commands without devices, the DLL's export names, and a song played to the capture file.
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "corbit/sequencer_interface.h"

namespace {

// The shared state and rings handed to SQ_Initialize, kept at namespace scope so they outlive each
// engine.
SequencerSharedState g_shared;
PlayedNoteRing g_played;
RecordRing g_ring;

// The song handed out by the fake feed: one note at tick 0 and its end at tick 48, all in
// the first (direct) request; later requests report the song's end.
int32_t FakeDataRequest(uint16_t*, int32_t* time, uint16_t* bytes, SqHandle* buffer,
                        uint16_t mode) {
  *bytes = 0;
  *buffer = 0;
  // Deferred requests return 0 with no data, and collect requests return −2.
  if (mode == kDataDeferred || mode == kDataCollect) return mode == kDataCollect ? -2 : 0;
  // Any request past time 0 returns −2 with no buffer: the song's end.
  if (*time > 0) return -2;
  // Each record is a 16-bit track, the delta, a zero byte, the message, then a little-endian
  // reference; the first is (10 << 16) | 1, and the second carries 0xFFFF, ordinal −1.
  const uint8_t packed[] = {
      0, 0, 0, 0, 0x90, 60, 100, 1, 0, 10, 0,   // track 0, delta 0, note-on C4, ref
      0, 0, 48, 0, 0x80, 60, 0, 0xFF, 0xFF, 10, 0};  // delta 48, note-off, ref -1
  // The buffer is a movable global block with four extra zeroed bytes past the records; its handle
  // is what is passed back.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof packed + 4);
  void* p = GlobalLock(h);
  std::memcpy(p, packed, sizeof packed);
  GlobalUnlock(h);
  *buffer = static_cast<SqHandle>(reinterpret_cast<uintptr_t>(h));
  *bytes = sizeof packed;
  // −2 goes back with this first buffer as well.
  return -2;
}
int16_t FakeEventReturn(uint32_t) { return 0; }
int16_t FakeRecordEvent(uint16_t, uint8_t*) { return 0; }
// The sysex recorder takes nothing: it sets block 0 and returns 1.
int16_t FakeRecordSysex(const uint8_t*, uint32_t, uint16_t* block) {
  *block = 0;
  return 1;
}

// Starts the engine through the export with this file's callbacks and globals, with the driver
// kind and mapper chosen by the test.
int16_t Init(uint16_t kind, uint8_t mapper = 0) {
  return SQ_Initialize(&FakeDataRequest, &FakeEventReturn, &FakeRecordEvent, nullptr, nullptr,
                       &FakeRecordSysex, kind, mapper, 1, 0, nullptr, &g_ring, &g_shared,
                       &g_played, 0);
}

int16_t Command(uint16_t code) {
  SequencerRequest rq{};
  rq.command = code;
  // A tempo percent of 100 is always set, since the engine refuses 0 with a tempo range error.
  rq.tempoPercent = 100;
  return SQ_ChangeState(rq);
}

class SqExports : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zeroing the shared state before each test keeps one test's flags and positions out of the
    // next.
    std::memset(&g_shared, 0, sizeof g_shared);
    g_shared.recordSize = kRecordRingWorkingSize;
    // On the Windows C runtime, "NAME=" removes the variable, so Init uses real devices unless a
    // test sets the capture path.
    _putenv("NORVANE_MIDI_CAPTURE=");
  }
  void TearDown() override {
    // Shutting down after each test means the next one starts with no engine.
    Command(kSqShutDown);
    _putenv("NORVANE_MIDI_CAPTURE=");
  }
};

TEST_F(SqExports, WithoutMidiDevicesStartUpGivesTheProgramsCodes) {
  ASSERT_EQ(midiOutGetNumDevs(), 0u) << "this test expects a machine without MIDI devices";
  EXPECT_EQ(Init(kSqDriverMultimedia), kSqErrOutputDevice);
  EXPECT_EQ(Command(kSqPlay), kSqErrNotInitialized) << "a refused start leaves no engine";
  // The mapper result depends on the machine, so any of these four codes is accepted.
  int16_t mapper = Init(kSqDriverMultimedia, 3);
  EXPECT_TRUE(mapper == kSqErrMapper || mapper == kSqErrDeviceInUse ||
              mapper == kSqErrNoInputDevice || mapper == kSqOk)
      << mapper;
  EXPECT_EQ(Init(7), kSqErrUnsupportedDevice);

  // No MIDI interface: the engine runs, refuses to play, and shuts down.
  EXPECT_EQ(Init(kSqDriverNone), kSqOk);
  EXPECT_EQ(Command(kSqStartUp), kSqOk);
  EXPECT_EQ(Command(kSqPlay), kSqErrCannotPlay);
  EXPECT_EQ(Command(kSqRecord), kSqErrCannotRecord);
  EXPECT_EQ(Command(kSqStop), kSqOk);
  EXPECT_EQ(SQ_GetOutputPortCount(), 0);
  EXPECT_EQ(Command(kSqShutDown), kSqOk);
  // After shutdown commands report that nothing is initialized.
  EXPECT_EQ(Command(kSqStop), kSqErrNotInitialized);
  // Re-acquiring after a release works like a fresh start.
  EXPECT_EQ(Init(kSqDriverNone), kSqOk);
  EXPECT_EQ(Command(kSqReleaseDevices), kSqOk);
  EXPECT_EQ(Init(kSqDriverNone), kSqOk);
}

TEST_F(SqExports, TheDllExportsUndecoratedNames) {
  HMODULE dll = LoadLibraryA("corbit.dll");
  ASSERT_NE(dll, nullptr);
  // Each export must be found under its plain name, with no decoration.
  for (const char* name : {"SQ_Initialize", "SQ_ChangeState", "SQ_ResetMidiInPorts",
                           "SQ_GetOutputPortCount", "SQ_GetOutputPortName"})
    EXPECT_NE(reinterpret_cast<void*>(GetProcAddress(dll, name)), nullptr) << name;
  auto init = reinterpret_cast<decltype(&SQ_Initialize)>(
      reinterpret_cast<void*>(GetProcAddress(dll, "SQ_Initialize")));
  auto change = reinterpret_cast<decltype(&SQ_ChangeState)>(
      reinterpret_cast<void*>(GetProcAddress(dll, "SQ_ChangeState")));
  SequencerRequest rq{};
  rq.command = kSqPlay;
  // Through the loaded pointers, Play answers not initialized and a multimedia start fails as it
  // does when linked.
  EXPECT_EQ(change(rq), kSqErrNotInitialized);
  EXPECT_EQ(init(&FakeDataRequest, &FakeEventReturn, &FakeRecordEvent, nullptr, nullptr,
                 &FakeRecordSysex, kSqDriverMultimedia, 0, 1, 0, nullptr, &g_ring, &g_shared,
                 &g_played, 0),
            kSqErrOutputDevice);
  FreeLibrary(dll);
}

TEST_F(SqExports, CaptureFilePlaysASongInRealTime) {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  std::string path = std::string(dir) + "corbit_capture_test.txt";
  std::remove(path.c_str());
  // Setting the capture path gives Init a single output port named Capture that writes to this
  // file.
  _putenv(("NORVANE_MIDI_CAPTURE=" + path).c_str());
  ASSERT_EQ(Init(kSqDriverMultimedia), kSqOk);
  EXPECT_EQ(SQ_GetOutputPortCount(), 1);
  char name[32];
  ASSERT_EQ(SQ_GetOutputPortName(0, name, sizeof name), 0);
  EXPECT_STREQ(name, "Capture");
  EXPECT_EQ(+g_shared.outputPortCount, 1);

  SequencerRequest send{};
  send.command = kSqSendMessage;
  send.message[0] = 0xC0;
  send.message[1] = 5;
  // 0xFF in the third byte is not sent, because program change takes one data byte.
  send.message[2] = 0xFF;  // a two-byte message
  send.trackForMessage = 0xFFFF;
  ASSERT_EQ(SQ_ChangeState(send), 0);
  ASSERT_EQ(Command(kSqPlay), 0);
  // 48 ticks at 120 bpm: 250 ms. Wait for the song's end (shared +8 with +12 = -1).
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 10 ms until a stop notice is pending with position −1, giving up after 10 seconds.
  while (!(g_shared.stopNoticePending && g_shared.stopPosition == -1) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(+g_shared.stopPosition, -1);
  // The ring holds two entries: the note-on and its note-off.
  EXPECT_EQ(+g_shared.playedWrite, 2);
  EXPECT_EQ(g_played.entries[0], (10u << 16) | 1u);
  ASSERT_EQ(Command(kSqShutDown), 0);

  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Three lines: the program change, then the note's on and off.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(" C0 05"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" 90 3C 64"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(" 80 3C 00"), std::string::npos) << lines[2];
  // Each line begins with its time in ms, which atof reads; the note lasts 48 ticks, 250 ms, and a
  // 30 ms tolerance is allowed for real time.
  double on = std::atof(lines[1].c_str()), off = std::atof(lines[2].c_str());
  EXPECT_NEAR(off - on, 250.0, 30.0);
  std::remove(path.c_str());
}

}  // namespace
