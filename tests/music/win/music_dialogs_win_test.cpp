// The Music and Track dialogs from halvik's templates with their real procedures, driven as a
// user drives them (fields typed, buttons and list entries chosen, OK and Cancel pressed)
// from a timer inside the modal loop; the song and the messages shown are checked after.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "music/music_dialogs.h"
#include "music/music_fixture.h"
#include "music/win/music_dialogs_win.h"
#include "shell/command_table.h"
#include "shell/win/resource_library.h"

namespace nv {
namespace {

using Step = std::function<void(HWND)>;
// Run fills these before starting the timer, and Drive reads them on each tick: the queued steps,
// the index of the next step, a flag set while a step runs, and the text of every message box the
// dialogs raised.
std::vector<Step> g_steps;
size_t g_next = 0;
// If a step pumps messages, the timer can fire inside it; the flag makes such ticks return, so
// steps never run nested in one another.
bool g_busy = false;
std::vector<std::string> g_boxes;

// Replaces the message box: keeps the text for the checks and answers IDOK as if the user had
// pressed OK; caption and style are ignored.
int RecordBox(HWND, const char* text, const char*, UINT) {
  g_boxes.push_back(text);
  return IDOK;
}

// Enumeration callback: "#32770" is the window class of standard dialogs; returning FALSE stops at
// the first visible one, and when none matches, the caller's handle stays as it was.
BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
  char name[16];
  if (IsWindowVisible(window) && GetClassNameA(window, name, sizeof name) &&
      std::string(name) == "#32770") {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// Timer callback, every 20 ms: at most one step per tick, and only while a dialog is visible, so a
// step waits for its dialog to appear and a refused OK simply leaves the next step for the next
// tick.
VOID CALLBACK Drive(HWND, UINT, UINT_PTR, DWORD) {
  if (g_busy) return;
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dialog));
  if (!dialog) return;
  g_busy = true;
  if (g_next < g_steps.size())
    g_steps[g_next++](dialog);
  else
    SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);  // a dialog that stays open is closed
  g_busy = false;
}

// Steps of a user.
Step Type(int control, const char* text) {
  // Sets the field's whole text at once; the pointer is captured as given, so the text must
  // outlive the step, as string literals do.
  return [=](HWND d) { SetDlgItemTextA(d, control, text); };
}
Step Click(int control) {
  // BM_CLICK makes the button behave as pressed, so the dialog procedure gets the same command a
  // mouse click would send.
  return [=](HWND d) { SendMessageA(GetDlgItem(d, control), BM_CLICK, 0, 0); };
}
Step Tick(int control, bool on = true) {
  // CheckDlgButton only sets the state and sends the dialog no notification, unlike Click.
  return [=](HWND d) { CheckDlgButton(d, control, on ? BST_CHECKED : BST_UNCHECKED); };
}
Step Choose(int control, int index) {
  // CB_SETCURSEL does not notify the dialog, so the CBN_SELCHANGE a user's choice would send is
  // posted by hand.
  return [=](HWND d) {
    SendDlgItemMessageA(d, control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(control, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(d, control)));
  };
}
Step Ok() {
  return Click(IDOK);
}
Step Cancel() {
  return Click(IDCANCEL);
}
// A check that runs as a step, so it sees the dialog while it is still open between the other
// steps.
Step Expect(std::function<void(HWND)> check) {
  return check;
}

class MusicDialogs : public musictest::MusicSong {
 protected:
  // Messages go to RecordBox so refusals are recorded instead of blocking, and dialog values kept
  // from an earlier test (as halfSteps is kept) are reset.
  void SetUp() override {
    MusicSong::SetUp();
    ASSERT_TRUE(LoadHalvik());
    InstallResourceMessageHooks();
    SetMessageBoxForTests(RecordBox);
    ResetMusicDialogState();
    g_boxes.clear();
  }
  void TearDown() override {
    // The real message box is restored before the base class tears down.
    SetMessageBoxForTests(nullptr);
    MusicSong::TearDown();
  }
  // Runs the dialog of a template string id with the steps; its result.
  INT_PTR Run(uint16_t templateId, std::vector<Step> steps) {
    g_steps = std::move(steps);
    g_next = 0;
    // With no window the timer calls Drive directly; RunDialog's modal loop dispatches its ticks,
    // and the timer is killed afterwards so no step can run outside this dialog.
    UINT_PTR timer = SetTimer(nullptr, 0, 20, Drive);
    INT_PTR r = RunDialog(nullptr, MusicDialogProcedure(templateId), templateId, 0);
    KillTimer(nullptr, timer);
    // Steps left over mean the dialog closed before they ran.
    EXPECT_EQ(g_next, g_steps.size()) << "steps left undone in dialog " << templateId;
    return r;
  }
};

TEST_F(MusicDialogs, TransposeUpThreeAndTheRefusalsOfItsFields) {
  Make(2);
  Note(0, 0, 0, 96, 60);
  Note(0, 1, 0, 96, 125);
  EXPECT_EQ(Run(206, {Type(390, "11"), Type(391, "0"), Ok(),  // 132 semitones: refused, stays open
                      Type(390, "0"), Ok(),                   // nothing to move: refused
                      Type(391, "3"), Ok()}),
            IDOK);
  // Each refusal adds one box, in the order the refusals happened.
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[0], "Invalid parameter.");
  EXPECT_EQ(g_boxes[1], "Value must be greater than zero.");
  // The third OK moves every note up by 3 semitones: 60 becomes 63.
  EXPECT_EQ(Notes(0)[0].pitch, 63);
  EXPECT_EQ(Notes(0)[1].pitch, 125);           // 128 is past the keyboard
  EXPECT_EQ(MusicDialogState().halfSteps, 3);  // shown again next time
}

TEST_F(MusicDialogs, QuantizeWithItsDefaultsAndVelocityAddMinus200) {
  Make(1);
  Note(0, 0, 11, 30, 60);
  Note(0, 0, 13, 30, 64);
  EXPECT_EQ(Run(204, {Ok()}), IDOK);
  // With the defaults the grid is 24 ticks: 11 lies below the midpoint 12 and snaps to 0, while 13
  // lies above it and snaps to 24.
  EXPECT_EQ(Starts(0), (std::vector<int>{0, 24}));
  EXPECT_EQ(Run(205, {Click(594), Type(595, "-200"), Ok()}), IDOK);
  // Adding -200 drives every velocity below zero, and each one is kept at 0.
  for (auto& n : Notes(0)) EXPECT_EQ(n.velocity, 0);
}

TEST_F(MusicDialogs, QuantizeResolutionPictureAndPrecisionBar) {
  Make(1);
  Note(0, 0, 40, 48, 60);
  auto picture = [](HWND d) { return reinterpret_cast<LPARAM>(GetDlgItem(d, 612)); };
  EXPECT_EQ(Run(204, {[&](HWND d) {
                        SendMessageA(d, WM_COMMAND, MAKEWPARAM(612, STN_CLICKED), picture(d));
                      },                                                                // 32
                      [&](HWND d) { SendMessageA(d, WM_CONTEXTMENU, picture(d), 0); },  // 16
                      [&](HWND d) { SendMessageA(d, WM_CONTEXTMENU, picture(d), 0); },  // 8
                      [](HWND d) {
                        SendMessageA(d, WM_HSCROLL, SB_PAGELEFT,
                                     reinterpret_cast<LPARAM>(GetDlgItem(d, 611)));
                      },
                      Expect([](HWND d) {
                        char label[16];
                        GetDlgItemTextA(d, 610, label, sizeof label);
                        EXPECT_STREQ(label, "90%  ");
                      }),
                      Ok()}),
            IDOK);
  EXPECT_EQ(MusicDialogState().quantize.resolution, 8);
  EXPECT_EQ(MusicDialogState().quantize.precision, 90);
  // 40 + 0.9 × (48 - 40) = 47.2, which becomes 47.
  EXPECT_EQ(Notes(0)[0].start, 47);  // 90 % of the way from 40 to the eighth at 48
}

TEST_F(MusicDialogs, InsertMeasuresAndTheMeterRefusedByTheRuler) {
  Make(3, 2);
  Note(1, 1, 0, 96, 60);
  // One measure is inserted: the song goes from 3 bars to 4, and the note in bar 1 moves to bar 2.
  EXPECT_EQ(Run(216, {Type(60, "2"), Type(61, "1"), Ok()}), IDOK);
  // The + 0 yields a plain value, because EXPECT_EQ takes its arguments by reference and the field
  // cannot bind to one.
  EXPECT_EQ(Voices().barCount + 0, 4u);
  EXPECT_EQ(Notes(1)[0].bar, 2);
  HeaderA().rulerResolution = 12;
  // With a ruler resolution of 12 the 7/8 meter is refused, Cancel then closes the dialog, and bar
  // 0 keeps its numerator of 4.
  EXPECT_EQ(Run(202, {Click(233), Type(234, "7"), Type(235, "8"), Ok(), Cancel()}), IDCANCEL);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0],
            "ScoreView Setting's 'Ruler Resolution' is too low for the largest time signature "
            "denominator.");
  EXPECT_EQ(RulermarkByBar(0, nullptr)->numerator, 4);
}

TEST_F(MusicDialogs, ClefKeyTempoAndDeleteMeasure) {
  Make(4, 2);
  // Clef: "All Tracks" is the first entry; bass from measure 2.
  EXPECT_EQ(Run(214, {Choose(171, 0), Click(177), Type(173, "2"), Ok()}), IDOK);
  // Both tracks have the clef change: bar 0 keeps its old value, and bar 3 carries the new one.
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(BLK_As<MeasureHeader>(Measure(t, 0))->clef, 9);
    EXPECT_EQ(BLK_As<MeasureHeader>(Measure(t, 3))->clef, 1);
  }
  // Key: track 2 (after "All Tracks"), B-flat minor from measure 3.
  EXPECT_EQ(Run(201, {Choose(193, 2), Type(194, "3"), Click(218), Click(222), Expect([](HWND d) {
                        char flats[8];
                        GetDlgItemTextA(d, 224, flats, sizeof flats);
                        EXPECT_STREQ(flats, "5");
                      }),
                      Ok()}),
            IDOK);
  // Measure "3" typed in the dialog is bar index 2; track 0 was not chosen and keeps its key.
  EXPECT_EQ(BLK_As<MeasureHeader>(Measure(1, 2))->key, 36);
  EXPECT_EQ(BLK_As<MeasureHeader>(Measure(0, 2))->key, 0);
  // Tempo: 90 over the whole song; 500 is refused first.
  EXPECT_EQ(Run(203, {Type(504, "500"), Ok(), Type(504, "90"), Ok()}), IDOK);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "Tempo out of range.\n\nMust be between 20 and 480.");
  // The typed 90 is stored ten times over, as 900, in every bar.
  for (int b = 0; b < 4; ++b) EXPECT_EQ(+RulermarkByBar(b, nullptr)->tempo, 900);
  EXPECT_EQ(Run(215, {Type(450, "2"), Type(451, "2"), Ok()}), IDOK);
  // Deleting measures takes the song from 4 bars down to 2.
  EXPECT_EQ(+Voices().barCount, 2u);
  EXPECT_EQ(CheckDataIntegrity(), "");
}

TEST_F(MusicDialogs, InsertNewTrackInBFlatMinorOnABassStaff) {
  Make(2, 2);
  EXPECT_EQ(Run(213, {Type(80, "Bass"), Choose(88, 1), Click(84), Tick(91, false), Tick(108),
                      Tick(111, false), Tick(112), Ok()}),
            IDOK);
  // The new track goes in at index 1, between the two tracks that were there.
  EXPECT_EQ(Names(), (std::vector<std::string>{"T1", "Bass", "T2"}));
  EXPECT_EQ(BLK_As<MeasureHeader>(Measure(1, 0))->key, 36);
  EXPECT_EQ(BLK_As<MeasureHeader>(Measure(1, 1))->clef, 1);
}

TEST_F(MusicDialogs, MoveCopyAndCombineTracks) {
  Make(1, 5);
  EXPECT_EQ(Run(209, {Choose(460, 1), Choose(461, 4), Ok()}), IDOK);
  // Taking T2 out leaves T1 T3 T4 T5; it goes back in before T5, at index 3.
  EXPECT_EQ(Names(), (std::vector<std::string>{"T1", "T3", "T4", "T2", "T5"}));
  // The same track chosen twice is refused; the combine then adds "Combined Tracks" at index 1 and
  // keeps its sources, so there are six tracks.
  EXPECT_EQ(Run(210, {Choose(470, 0), Choose(471, 0), Ok(), Choose(471, 1), Tick(472), Ok()}),
            IDOK);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "Invalid tracks selected.");
  EXPECT_EQ(Names(), (std::vector<std::string>{"T1", "Combined Tracks", "T3", "T4", "T2", "T5"}));
  VoiceByIndex(0, nullptr)->loopByte = 0;
  // With loopByte of track 0 set to 0 the operation is refused, Cancel closes the dialog, and the
  // track count stays 6.
  EXPECT_EQ(Run(211, {Choose(491, 0), Choose(490, 3), Ok(), Cancel()}), IDCANCEL);
  EXPECT_EQ(g_boxes.back(), "This operation is not allowed on a track which contains a loop.");
  EXPECT_EQ(VoiceCount(), 6);
}

TEST_F(MusicDialogs, SeparateChannelsAndDeleteAllTracksEmptiesThem) {
  Make(1, 1);
  Note(0, 0, 0, 96, 60, 1);
  Note(0, 0, 96, 96, 36, 10);
  EXPECT_EQ(Run(208, {Click(544), Ok()}), IDOK);
  ASSERT_EQ(VoiceCount(), 2);
  // The notes on channel 10 go to a new second track, and the notes on channel 1 stay on track 0.
  EXPECT_EQ(VoiceByIndex(1, nullptr)->channel, 10);
  EXPECT_FALSE(VoiceByIndex(1, nullptr)->flags & 0x04);
  // "All Tracks" allows only Delete Contents Only.
  EXPECT_EQ(Run(212, {Choose(480, 0), Expect([](HWND d) {
                        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 481)));
                        EXPECT_EQ(IsDlgButtonChecked(d, 482), BST_CHECKED);
                      }),
                      Ok()}),
            IDOK);
  EXPECT_EQ(VoiceCount(), 2);
  // Deleting contents keeps both tracks but leaves them empty.
  EXPECT_TRUE(Notes(0).empty());
  EXPECT_TRUE(Notes(1).empty());
}

TEST_F(MusicDialogs, LyricsMeasureByMeasure) {
  Make(2);
  Note(0, 0, 0, 96, 60);
  Note(0, 0, 96, 96, 62);
  Note(0, 1, 0, 96, 64);
  // Collects, in offset order, the text of the kind-1 text events in one measure of track 0.
  auto lyrics = [&](int bar) {
    std::vector<std::string> out;
    for (uint16_t off : EventOffsets(Measure(0, bar))) {
      auto* e = reinterpret_cast<const TextEvent*>(EventAt(Measure(0, bar), off));
      if (e->h.type == kEvText && e->kind == 1)
        out.push_back(reinterpret_cast<const char*>(BLK_Ptr(e->textBlock)));
    }
    return out;
  };
  // "Hel- lo" splits at the space into one syllable for each note of bar 0, and Click(785) moves
  // on to bar 1, which has a single note, so "two words" is refused.
  EXPECT_EQ(
      Run(255, {Type(783, "Hel- lo"), Click(785), Type(783, "two words"), Click(784),  // refused
                Type(783, "sun"), Cancel()}),
      IDCANCEL);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "A measure may have only one lyric syllable per note.");
  // The syllables entered before the Cancel stay in the song; Cancel does not take them back.
  EXPECT_EQ(lyrics(0), (std::vector<std::string>{"Hel-", "lo"}));
  EXPECT_EQ(lyrics(1), (std::vector<std::string>{"sun"}));
}

TEST(MusicCommands, EveryDialogOfTheMenusHasItsRow) {
  ClearCommandHandlers();
  RegisterMusicCommands();
  RouteList routes;
  BuildCommandRoutes(&routes);
  // The dialog handler is stubbed so that no dialog opens; the test checks only that each row
  // exists and maps to a dialog procedure.
  SetCommandHandler(kOpDialog,
                    [](void*, uint32_t, uint32_t, uint32_t, uint16_t, int) { return 0; });
  for (uint32_t command : {185u, 186u, 187u, 188u, 189u, 190u, 191u, 173u, 175u, 176u, 177u, 178u,
                           179u, 182u, 183u, 184u, 192u}) {
    const CommandRoute* row = FindRoute(routes, kMsgCommand, command, 0, 1);
    ASSERT_NE(row, nullptr) << command;
    EXPECT_TRUE(RowAvailable(*row)) << command;
    EXPECT_NE(MusicDialogProcedure(row->handlerParam), nullptr) << command;
  }
  // Handlers are cleared again so that the registered ones do not reach later tests.
  ClearCommandHandlers();
}

}  // namespace
}  // namespace nv
