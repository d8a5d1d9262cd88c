// The audition of single notes: a note-on at once, its note-off from the timer procedure
// 500 ms later, and a new audition ends the one still sounding.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "corbit/sequencer_interface.h"
#include "shell/settings.h"
#include "shell/win/shell_state.h"
#include "shell/win/transport_win.h"

namespace {

std::vector<SequencerRequest> g_sent;

int Record(const SequencerRequest& r) {
  g_sent.push_back(r);
  return 0;
}

void Pump(int ms) {
  const DWORD until = GetTickCount() + static_cast<DWORD>(ms);
  MSG msg;
  while (static_cast<int>(until - GetTickCount()) > 0) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(5);
  }
}

TEST(Audition, NoteOnNowNoteOffFromTheTimerAndANewNoteEndsTheOld) {
  nv::ResetShellState();
  nv::ResetSettings();
  nv::Shell().main = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 10, 10, nullptr, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(nv::Shell().main, nullptr);
  nv::Shell().sequencerStarted = true;
  nv::Shell().hooks.changeState = Record;
  g_sent.clear();

  // No song: a track without a channel sounds on channel 1 (the Base-level mapper: 13).
  nv::AuditionNote(0, 60);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].command, kSqSendMessage);
  EXPECT_EQ(g_sent[0].message[0], 0x90);
  EXPECT_EQ(g_sent[0].message[1], 60);
  EXPECT_GT(g_sent[0].message[2], 0);
  Pump(700);
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[1].message[0], 0x80);
  EXPECT_EQ(g_sent[1].message[1], 60);

  nv::TheSettings().mapperStatus = 1;
  nv::AuditionNote(0, 64);
  nv::AuditionNote(0, 67);  // ends 64 first
  ASSERT_EQ(g_sent.size(), 5u);
  EXPECT_EQ(g_sent[2].message[0], 0x9C);
  EXPECT_EQ(g_sent[3].message[0], 0x8C);
  EXPECT_EQ(g_sent[3].message[1], 64);
  EXPECT_EQ(g_sent[4].message[1], 67);
  Pump(700);
  ASSERT_EQ(g_sent.size(), 6u);
  EXPECT_EQ(g_sent[5].message[0], 0x8C);
  EXPECT_EQ(g_sent[5].message[1], 67);

  DestroyWindow(nv::Shell().main);
  nv::ResetShellState();
  nv::ResetSettings();
}

}  // namespace
