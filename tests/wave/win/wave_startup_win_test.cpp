// Start-up of the wave side, run in this process with the engine replaced: with an input
// device (the capture input) Wave Audio... is available, the wave tracks lead the song in
// every view and the recording settings are kept; without any wave device the menu item is
// greyed, no track is a wave track and the settings are not touched.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "base/platform.h"
#include "corbit/sequencer_interface.h"
#include "score/transcription.h"
#include "shell/profile_store.h"
#include "shell/settings.h"
#include "shell/win/app.h"
#include "shell/win/shell_state.h"
#include "song/song_structure.h"
#include "song/wave_track_count.h"

namespace nv {
namespace {

int NoEngine(HWND) { return 0; }
int NoCommand(const SequencerRequest&) { return 0; }

class WaveStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShellState();
    ResetSettings();
    SetMessageHooks(&messages);
    SetMachineHooks(&machine);
    SetProfileStore(&store);
    store.Write("norvane.ini", "Drivers", "Enabled", "1");
    store.Write("norvane.ini", "WaveAudio", "Channels", "2");
    store.Write("norvane.ini", "WaveAudio", "SampleSize", "16");
    store.Write("norvane.ini", "WaveAudio", "SampleRate", "22050");
    ShellHooks& h = Shell().hooks;
    h.startSequencer = NoEngine;
    h.changeState = NoCommand;
    h.noLogo = true;
    h.keepPlatformHooks = true;
  }
  void TearDown() override {
    FinishApplication();
    _putenv("NORVANE_WAVE_CAPTURE_INPUT=");
    ResetShellState();
    ResetPlatformHooks();
    SetProfileStore(nullptr);
    ResetSettings();
    CloseSong();
  }
  HWND Start() { return InitApplication(GetModuleHandleA(nullptr), nullptr, SW_SHOWNORMAL, 0); }

  RecordingMessages messages;
  FakeMachine machine;
  MemoryProfileStore store;
};

TEST_F(WaveStartup, AnInputDeviceMakesWaveTracksAndTheSetup) {
  _putenv("NORVANE_WAVE_CAPTURE_INPUT=Z:\\nonexistent\\in.wav");  // caps need no file
  HWND main = Start();
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(GetMenuState(GetMenu(main), 194, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_EQ(WaveTrackCount(), 2);
  // Every format is supported: the saved settings stay.
  EXPECT_EQ(TheSettings().waveChannels, 2);
  EXPECT_EQ(TheSettings().waveSampleSize, 16);
  EXPECT_EQ(TheSettings().waveSampleRate, 22050);
}

TEST_F(WaveStartup, WithoutAWaveDeviceEveryTrackIsMidi) {
  HWND main = Start();
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(GetMenuState(GetMenu(main), 194, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_EQ(WaveTrackCount(), 0);
  EXPECT_EQ(TheSettings().waveChannels, 2);
}

}  // namespace
}  // namespace nv
