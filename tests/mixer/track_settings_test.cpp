// Track Settings of a strip: each choice reaches the engine at once, the port choice is
// refused when only one port is usable, Cancel puts everything back, and banks go out in
// the style the track keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mixer/mixer_model.h"
#include "mixer/track_settings.h"
#include "sequencer/track_setup.h"
#include "song/song_structure.h"

namespace nv {
namespace {

using Bytes = std::vector<int>;

// Exercises a strip's Track Settings calls on song track 1, the voice added after NewSong(1), by
// catching everything the mixer's send hook receives: controller and program messages as
// three-value lists, track setups as whole requests, and shown message texts on their own. SetUp
// stores channel 3 and program 10, which every case relies on, since the messages then carry
// status nibble 2 and the restore checks expect those values back. The cases cover bank styles,
// choices that go out at once and come back through a snapshot, the refused port change, and
// descriptions and program labels.
class TrackSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSongGlobals();
    ResetMixer();
    ASSERT_EQ(NewSong(1), 0);
    ASSERT_NE(AddVoice(HeaderB().rulerHeader), 0);
    MixerHooks h;
    h.send = [this](const SequencerRequest& r) {
      if (r.command == kSqSendMessage)
        messages.push_back({r.message[0], r.message[1], r.message[2]});
      if (r.command == kSqTrackSetup) setups.push_back(r);
      return 0;
    };
    h.message = [this](uint16_t text, uint16_t) { shown.push_back(text); };
    SetMixerHooks(h);
    V()->channel = 3;
    V()->program = 10;
  }
  void TearDown() override {
    ResetMixer();
    ResetSongGlobals();
  }
  static VoiceBlock* V(int track = 1) { return VoiceByIndex(track, nullptr); }

  std::vector<Bytes> messages;
  std::vector<SequencerRequest> setups;
  std::vector<uint16_t> shown;
};

TEST_F(TrackSettingsTest, BanksGoOutInTheTracksStyle) {
  ASSERT_EQ(SetTrackBank(1, 5, true), 0);
  EXPECT_EQ(int{V()->bank}, 5);
  // GS style sends bank 5 as controller 0 alone, then the program change, whose unused third value
  // is 0xFF.
  EXPECT_EQ(messages, (std::vector<Bytes>{{0xB2, 0, 5}, {0xC2, 10, 0xFF}}));
  messages.clear();
  // Without GS, 2 * 128 + 5 = 261 splits into controller 0 = 2 and controller 32 = 5.
  ASSERT_EQ(SetTrackBank(1, 2 * 128 + 5, false), 0);
  EXPECT_EQ(messages, (std::vector<Bytes>{{0xB2, 0, 2}, {0xB2, 32, 5}, {0xC2, 10, 0xFF}}));

  // The song's start sends the same as the dialog did.
  for (bool gs : {true, false}) {
    // 7 in GS style, or 7 * 128 + 1 = 897, which splits into 7 and 1.
    SetTrackBank(1, gs ? 7 : 7 * 128 + 1, gs);
    messages.clear();
    // SendTrackSetups is given its own sender, and only its leading messages are compared, because
    // more setup traffic follows the bank.
    SendTrackSetups([this](const SequencerRequest& r) {
      if (r.command == kSqSendMessage)
        messages.push_back({r.message[0], r.message[1], r.message[2]});
      return 0;
    });
    const std::vector<Bytes> bank =
        gs ? std::vector<Bytes>{{0xB2, 0, 7}} : std::vector<Bytes>{{0xB2, 0, 7}, {0xB2, 32, 1}};
    ASSERT_GE(messages.size(), bank.size());
    EXPECT_EQ(std::vector<Bytes>(messages.begin(), messages.begin() + static_cast<long>(bank.size())),
              bank)
        << (gs ? "GS" : "MSB and LSB");
  }
}

TEST_F(TrackSettingsTest, ChoicesTakeEffectAtOnceAndCancelRestores) {
  // Taken before any change, so the restore must resend what the dialog opened with.
  const TrackSnapshot opened = TakeSnapshot(1);
  ASSERT_EQ(SetTrackProgram(1, 40), 0);
  EXPECT_EQ(messages.back(), (Bytes{0xC2, 40, 0xFF}));
  ASSERT_EQ(SetTrackChannel(1, 10), 0);
  EXPECT_EQ(setups.back().trackChannel, 10);
  // Channel 10 gives status 0xC9: the stored channel is one above the status nibble, and the
  // program follows onto the new channel.
  EXPECT_EQ(messages.back(), (Bytes{0xC9, 40, 0xFF}));
  ASSERT_EQ(SetTrackBank(1, 3, true), 0);

  // Only one port usable: another port is refused and nothing changes.
  const size_t before = setups.size();
  // With the last argument false, port 1 is refused with 1 and kMsgOnlyOnePort, and no setup is
  // sent.
  EXPECT_EQ(SetTrackPort(1, 1, false), 1);
  EXPECT_EQ(shown, (std::vector<uint16_t>{kMsgOnlyOnePort}));
  EXPECT_EQ(V()->port, 128);
  EXPECT_EQ(setups.size(), before);
  EXPECT_EQ(SetTrackPort(1, 0, false), 0);  // the port it has is no change
  EXPECT_EQ(SetTrackPort(1, 1, true), 0);
  EXPECT_EQ(V()->port, 1);

  RestoreSnapshot(opened);
  EXPECT_EQ(V()->program, 10);
  EXPECT_EQ(V()->channel, 3);
  EXPECT_EQ(int{V()->bank}, 0);
  EXPECT_EQ(V()->port, 128);
  EXPECT_EQ(setups.back().trackChannel, 3);
  EXPECT_EQ(setups.back().trackPort, 128);
  EXPECT_EQ(messages.back(), (Bytes{0xC2, 10, 0xFF}));
}

TEST_F(TrackSettingsTest, DescriptionIsTheTracksNameCutTo127) {
  EXPECT_EQ(TrackDescription(1), "");
  ASSERT_EQ(SetTrackDescription(1, "Strings"), 0);
  EXPECT_EQ(TrackDescription(1), "Strings");
  ASSERT_EQ(SetTrackDescription(1, std::string(300, 'x')), 0);
  EXPECT_EQ(TrackDescription(1), std::string(127, 'x'));
  ASSERT_EQ(SetTrackDescription(1, ""), 0);
  EXPECT_EQ(int{V()->nameText}, 0);
  EXPECT_EQ(TrackDescription(0), "");
  // Program 40 is labelled 41; the name is added only when the flag is true.
  EXPECT_EQ(ProgramLabel(40, true, "Violin"), "41 Violin");
  EXPECT_EQ(ProgramLabel(40, false, "Violin"), "41");
}

}  // namespace
}  // namespace nv
