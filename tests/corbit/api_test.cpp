// The engine behind the SQ_ exports: start-up results by device situation, the capture file
// chosen by NORVANE_MIDI_CAPTURE, and the timing thread in real time with input arriving from
// another thread at the same time (run under ThreadSanitizer in a separate build).
#include <cstdlib>
#include <fstream>
#include <thread>

#include "corbit/engine_api.h"
#include "corbit_fixture.h"

namespace corbit_test {
namespace {

// A device backend whose opening fails as told.
class ScriptedBackend : public CaptureBackend {
 public:
  // Hands CaptureBackend two ports, an empty string and whether an input device exists.
  ScriptedBackend(Clock* clock, int16_t outputResult, bool hasInput)
      : CaptureBackend(clock, 2, std::string(), hasInput), outputResult_(outputResult) {}
  int16_t OpenOutputs(const DeviceSetup& setup) override {
    // A non-zero scripted result is returned without opening anything; zero opens the capture
    // outputs as usual.
    return outputResult_ ? outputResult_ : CaptureBackend::OpenOutputs(setup);
  }

 private:
  int16_t outputResult_;
};

// Platform for EngineApi whose fields are read when the API asks for its backend, notice sink and
// memory, so each test sets them before Initialize.
class TestPlatform : public Platform {
 public:
  int16_t outputResult = 0;
  bool hasInput = true;
  std::vector<std::string> published;
  RecordingNotices* notices = nullptr;
  FakeMemory* memory = nullptr;

  // A new backend takes the current outputResult and hasInput, which is how each table case
  // changes the device situation.
  std::unique_ptr<Backend> MakeDeviceBackend(Clock* clock) override {
    return std::make_unique<ScriptedBackend>(clock, outputResult, hasInput);
  }
  // Forwards posts to the fixture's recorder; the target is copied when the sink is made, and a
  // null one drops every post.
  std::unique_ptr<NoticeSink> MakeNoticeSink(void*) override {
    struct Forward : NoticeSink {
      RecordingNotices* to;
      void Post(uint32_t m, uintptr_t w, intptr_t l) override {
        if (to) to->Post(m, w, l);
      }
    };
    auto f = std::make_unique<Forward>();
    f->to = notices;
    return f;
  }
  HandleMemory* Memory() override { return memory; }
  // Only the latest list is kept.
  void PublishPortNames(const std::vector<std::string>& names) override { published = names; }
};

class Api : public EngineHarness {
 protected:
  void SetUp() override {
    EngineHarness::SetUp();
    // Cleared before and after each test so a capture file set by one test cannot reach another.
    unsetenv("NORVANE_MIDI_CAPTURE");
    platform.notices = &notices;
    platform.memory = &memory;
  }
  void TearDown() override {
    // The API is shut down before the harness's own tear-down resets its engine and static
    // pointers.
    api.ShutDown();
    unsetenv("NORVANE_MIDI_CAPTURE");
    EngineHarness::TearDown();
  }
  // Start-up arguments wired to the harness's fake feed, recorder, shared state and rings; only
  // the driver kind varies between calls.
  InitArgs Args(uint16_t kind) {
    InitArgs a;
    a.dataRequest = &FakeFeed::Request;
    a.recordEvent = &FakeRecorder::Record;
    a.recordSysexEvent = &FakeRecorder::RecordSysex;
    a.driverKind = kind;
    a.shared = &shared;
    a.played = &played;
    a.recordRing = &recorder.ring;
    a.useDriverTimeStamp = 0;
    return a;
  }
  int16_t ApiCommand(uint16_t code) {
    SequencerRequest rq{};
    rq.command = code;
    return api.ChangeState(rq);
  }

  TestPlatform platform;
  // Declared after platform, so the platform is constructed first and outlives the API.
  EngineApi api{&platform};
};

TEST_F(Api, StartUpResultsFollowTheDevices) {
  struct Case {
    const char* name;
    uint16_t kind;
    int16_t outputResult;
    bool hasInput;
    uint8_t inputMark;
    int16_t expected;
    bool usable;
  };
  for (const Case& c : {
           Case{"all devices", kSqDriverMultimedia, 0, true, 0, kSqOk, true},
           Case{"no input device", kSqDriverMultimedia, 0, false, 0, kSqErrNoInputDevice, true},
           Case{"no input device, input disabled", kSqDriverMultimedia, 0, false,
                kSqInputDisabledMark, kSqOk, true},
           Case{"no output device", kSqDriverMultimedia, kSqErrOutputDevice, true, 0,
                kSqErrOutputDevice, false},
           Case{"output in use", kSqDriverMultimedia, kSqErrDeviceInUse, true, 0,
                kSqErrDeviceInUse, false},
           Case{"no interface", kSqDriverNone, 0, true, 0, kSqOk, true},
           Case{"unknown driver kind", 6, 0, true, 0, kSqErrUnsupportedDevice, false}}) {
    SCOPED_TRACE(c.name);
    platform.outputResult = c.outputResult;
    platform.hasInput = c.hasInput;
    // The input-disabled mark turns a missing input device from kSqErrNoInputDevice into kSqOk.
    shared.inputDisabled = c.inputMark;
    EXPECT_EQ(api.Initialize(Args(c.kind)), c.expected);
    // Start-up succeeds exactly in the cases marked usable, so a missing input device still leaves
    // a working engine.
    EXPECT_EQ(ApiCommand(kSqStartUp), c.usable ? kSqOk : kSqErrNotInitialized);
    api.ShutDown();
  }
  EXPECT_EQ(ApiCommand(kSqStop), kSqErrNotInitialized);
  InitArgs noShared = Args(kSqDriverNone);
  noShared.shared = nullptr;
  // Without shared state Initialize refuses with kSqErrInvalidParameter.
  EXPECT_EQ(api.Initialize(noShared), kSqErrInvalidParameter);
}

TEST_F(Api, PortsArePublishedAndReleasedDevicesComeBack) {
  ASSERT_EQ(api.Initialize(Args(kSqDriverMultimedia)), kSqOk);
  EXPECT_EQ(platform.published, (std::vector<std::string>{"Capture", "Capture 2"}));
  // Unary plus promotes the shared fields so failures print them as numbers.
  EXPECT_EQ(+shared.outputPortCount, 2);
  EXPECT_EQ(+shared.portMappedMode, 1);
  EXPECT_NE(+shared.portSignature, 0u);
  EXPECT_EQ(api.OutputPortName(1), "Capture 2");
  // Releasing the devices drops the ports and leaves the API uninitialized until Initialize runs
  // again.
  EXPECT_EQ(ApiCommand(kSqReleaseDevices), kSqOk);
  EXPECT_EQ(api.OutputPortCount(), 0);
  EXPECT_EQ(ApiCommand(kSqPlay), kSqErrNotInitialized);
  ASSERT_EQ(api.Initialize(Args(kSqDriverMultimedia)), kSqOk);
  EXPECT_EQ(api.OutputPortCount(), 2);
  EXPECT_EQ(api.ResetMidiInPorts(), kSqOk);
}

// Aftertouch filtering and thru routing, set before a release, must still act after the devices
// are opened again.
TEST_F(Api, SettingsSurviveAReleaseOfTheDevices) {
  ASSERT_EQ(api.Initialize(Args(kSqDriverMultimedia)), kSqOk);
  ASSERT_EQ(ApiCommand(kSqAftertouchFilterOn), kSqOk);
  SequencerRequest thru{};
  thru.command = kSqSettings;
  thru.thruOn = 1;
  thru.trackPort = 1;
  thru.trackChannel = 2;
  thru.trackOctave = kSqUnsetI8;
  thru.trackVelocityPercent = kSqUnsetPercent;
  ASSERT_EQ(api.ChangeState(thru), kSqOk);
  ASSERT_EQ(ApiCommand(kSqReleaseDevices), kSqOk);
  ASSERT_EQ(api.Initialize(Args(kSqDriverMultimedia)), kSqOk);
  auto* capture = static_cast<CaptureBackend*>(api.backend());
  ASSERT_EQ(ApiCommand(kSqRecord), kSqOk);
  capture->Inject({0xA0, 60, 10}, 0);  // filtered: neither recorded nor passed on
  capture->Inject({0x90, 60, 10}, 0);
  ASSERT_EQ(ApiCommand(kSqStop), kSqOk);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0][0], 0x90);
  std::vector<CapturedMessage> sent = capture->Sent();
  ASSERT_FALSE(sent.empty());
  // The thru copy leaves on port 1, with trackChannel 2 turning status 0x90 into 0x91.
  EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0x91, 60, 10}));
  EXPECT_EQ(sent[0].port, 1);
}

TEST_F(Api, CaptureFileHoldsEveryMessageWithItsTime) {
  // Times are in microseconds, printed as seconds with three decimals and then each byte in
  // upper-case hex; 1234567 gives 1.234, so the fourth decimal is cut, not rounded.
  EXPECT_EQ(FormatCaptureLine(12500000, std::vector<uint8_t>{0x90, 0x3C, 0x64}.data(), 3),
            "12.500 90 3C 64");
  EXPECT_EQ(FormatCaptureLine(1234567, std::vector<uint8_t>{0xF0, 0x7E, 0xF7}.data(), 3),
            "1.234 F0 7E F7");

  std::string path = ::testing::TempDir() + "corbit_capture.txt";
  std::remove(path.c_str());
  setenv("NORVANE_MIDI_CAPTURE", path.c_str(), 1);
  platform.outputResult = kSqErrOutputDevice;  // the real devices are not touched
  ASSERT_EQ(api.Initialize(Args(kSqDriverMultimedia)), kSqOk);
  EXPECT_TRUE(api.capturing());
  EXPECT_EQ(platform.published, std::vector<std::string>{"Capture"});
  SequencerRequest rq{};
  rq.command = kSqSendMessage;
  rq.message[0] = 0x90;
  rq.message[1] = 0x3C;
  rq.message[2] = 0x64;
  rq.trackForMessage = 0xFFFF;
  ASSERT_EQ(api.ChangeState(rq), kSqOk);
  // A program change is two bytes, so its line carries only C1 05 and the 0xFF is not written.
  rq.message[0] = 0xC1;
  rq.message[1] = 0x05;
  rq.message[2] = 0xFF;
  ASSERT_EQ(api.ChangeState(rq), kSqOk);
  // After ShutDown the file must hold exactly the two sent messages, one per line.
  api.ShutDown();
  std::ifstream in(path);
  std::string a, b, c;
  std::getline(in, a);
  std::getline(in, b);
  EXPECT_FALSE(std::getline(in, c));
  EXPECT_NE(a.find(" 90 3C 64"), std::string::npos) << a;
  EXPECT_EQ(b.substr(b.find(' ')), " C1 05") << b;
  // The decimal point lies four characters before the first blank, leaving three decimals.
  EXPECT_EQ(a.find('.'), a.find(' ') - 4) << "three decimals: " << a;
  std::remove(path.c_str());
}

// Real time: the timing thread plays while the test thread answers deferred requests, input
// arrives from a third thread, and commands come in between.
TEST_F(Api, TimingThreadPlaysAndRecordsWhileInputArrives) {
  feed.song.push_back(Tempo(0, 60000));  // 1000 bpm: a beat every 60 ms
  for (int beat = 0; beat < 16; ++beat) {
    // Sixteen note-ons on the beats and their note-offs half a beat later: 32 song messages.
    feed.song.push_back(Note(beat * 96, 0, 0x90, 60, 100, 1));
    feed.song.push_back(Note(beat * 96 + 48, 0, 0x80, 60, 0, 2));
  }
  feed.endTick = 16 * 96;
  // Each request covers one beat of 96 ticks, and requests from tick 1536 on answer -2.
  feed.chunkTicks = 96;
  feed.threadSafe = true;
  ASSERT_EQ(api.Initialize(Args(kSqDriverMultimedia)), kSqOk);
  auto* capture = static_cast<CaptureBackend*>(api.backend());
  ASSERT_EQ(ApiCommand(kSqRecord), kSqOk);

  std::atomic<bool> stop{false};
  // A second thread plays up to 200 notes on keys 40 to 59, one every half millisecond, while the
  // song runs.
  std::thread keyboard([&] {
    for (int i = 0; i < 200 && !stop; ++i) {
      capture->Inject({0x90, static_cast<uint8_t>(40 + i % 20), 90}, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int polls = 0;
  while (std::chrono::steady_clock::now() < until) {
    // The test thread stands in for the main window, answering each deferred request of the timing
    // thread.
    if (feed.pending) feed.Answer(api.engine());
    // Once, after fifty polls, the tempo is scaled to 110 percent during play.
    if (++polls == 50) {
      SequencerRequest t{};
      t.command = kSqTempoScale;
      t.tempoPercent = 110;
      api.ChangeState(t);
    }
    // Waiting ends when 32 messages have gone out or after 20 seconds.
    if (capture->Sent().size() >= 32) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  keyboard.join();
  ASSERT_EQ(ApiCommand(kSqStop), kSqOk);
  std::vector<CapturedMessage> sent = capture->Sent();
  ASSERT_GE(sent.size(), 32u);
  int ons = 0;
  // Half of the first 32 sent messages must be note-ons, so none of the keyboard's notes may be
  // among them.
  for (size_t i = 0; i < 32; ++i) ons += sent[i].bytes[0] == 0x90;
  EXPECT_EQ(ons, 16);
  for (size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i].sentNs, sent[i - 1].sentNs);
  // Something was recorded while the keyboard played.
  EXPECT_FALSE(recorder.calls.empty());
}

}  // namespace
}  // namespace corbit_test
