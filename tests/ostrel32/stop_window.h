// A stop request that meets a run ending by itself, for any platform with fake devices
// (native threads or the Win32 window workers).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ostrel32/streams.h"
#include "wave_fixtures.h"

namespace ostrel::test {

// An output stream that ends by itself at the moment the controller looks at it or asks it
// to stop: a stop request then meets a close that has already been reported.
class EndsWhenTouched : public OutputStream {
 public:
  using OutputStream::OutputStream;
  const StreamController* controller = nullptr;
  mutable std::atomic<bool> armed{false};

  int32_t GetRunningState() const override {
    const int32_t s = OutputStream::GetRunningState();
    if (s != kIdle) const_cast<EndsWhenTouched*>(this)->EndNow();
    return s;
  }
  void Stop() override {
    EndNow();
    OutputStream::Stop();
  }

 private:
  void EndNow() {
    if (!armed.exchange(false)) return;
    RestartDevice();  // the fake device plays every buffer; the run ends and closes
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(OutputStream::GetRunningState() == kIdle &&
             controller->ControllerState() == kControllerIdle) &&
           std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

// The stop returns at once with the controller idle, and no wait runs into its ten seconds.
inline void CheckStopMeetingAJustReportedClose(PortablePlatform& platform) {
  MemoryFiles files;
  platform.memoryFiles = &files;
  platform.outConfig.count = 1;
  files.Put("short.wav", MakeWav(PcmFormat(1, 8000, 16), std::vector<uint8_t>(200, 1)));
  std::atomic<uint32_t> clock{0};
  EndsWhenTouched out(&platform);
  auto* mixer = new Mixer();
  out.Append(mixer);
  auto* track = new Track();
  mixer->AppendTrack(track);
  auto* file = new FileNode(std::make_unique<WaveFile>(platform.NewChunkIo()), kModeRead);
  file->GetFile()->SetFileName("short.wav");
  track->Append(new Wave(file, 0, &clock));
  mixer->SetPlayFormat(file->GetFormat(true));
  StreamController controller(&platform, nullptr, 0);
  out.controller = &controller;

  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(controller.StartStream(&out), 1);
    out.armed = true;
    controller.StopStream();
    EXPECT_FALSE(out.armed);  // the run did end while the stop was under way
    EXPECT_EQ(controller.ControllerState(), kControllerIdle);
    EXPECT_EQ(out.GetRunningState(), kIdle);
  }
  EXPECT_EQ(controller.GaveUp(), 0);
  controller.Detach();
  platform.memoryFiles = nullptr;
}

}  // namespace ostrel::test
