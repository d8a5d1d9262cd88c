/*
 * Exercises the platform hooks through ScopedFakePlatform, which records every message and
 * question, answers questions from a script, fakes machine figures and puts the default hooks back
 * when it leaves scope.
 */
#include "base/platform.h"

#include <gtest/gtest.h>

namespace nv {
namespace {

TEST(PlatformHooks, RecorderSeesMessagesAndScriptedAnswers) {
  ScopedFakePlatform platform;
  platform.messages.answers = {kAnswerCancel};
  ShowMessageId(65462);
  ShowErrorCode(0);  // code 0 shows nothing
  ShowErrorCode(-29);
  EXPECT_EQ(AskQuestion(43, 64, kAskOkCancel), kAnswerCancel);
  EXPECT_EQ(AskQuestion(43, 64, kAskOkCancel), kAnswerOk);  // script used up: default
  EXPECT_EQ(AskErrorCode(nullptr, 5), 0);                    // non-negative asks nothing
  EXPECT_EQ(platform.messages.Shown(), (std::vector<int>{65462, -29}));
  // Four entries: message 65462, error -29 and both questions; Shown lists only the two shown
  // messages.
  EXPECT_EQ(platform.messages.entries.size(), 4u);
}

TEST(PlatformHooks, InternalErrorNamesBareSourceFile) {
  ScopedFakePlatform platform;
  ShowInternalError("C:\\src\\song\\block_store.cpp", 120);
  ShowInternalError("src/files/song_file.cpp", 7);
  ASSERT_EQ(platform.messages.entries.size(), 2u);
  // Directory, with either kind of slash, and extension are stripped from the source path.
  EXPECT_EQ(platform.messages.entries[0].source, "block_store");
  EXPECT_EQ(platform.messages.entries[1].source, "song_file");
  EXPECT_EQ(platform.messages.entries[1].value, 7);
}

TEST(PlatformHooks, ResetRestoresDefaultsAfterScope) {
  {
    ScopedFakePlatform platform;
    platform.machine.memory = 300000;
    EXPECT_EQ(AvailableMemory(), 300000u);
    PostNotice(0x404, 1, 2);
    EXPECT_EQ(platform.machine.notices.size(), 1u);
  }
  // With the fake gone, the default memory query answers again.
  EXPECT_GT(AvailableMemory(), 300000u);
  PostNotice(0x404, 1, 2);  // dropped quietly, no fake installed
}

}  // namespace
}  // namespace nv
