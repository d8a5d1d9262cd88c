// The program's routines into halvik: rotating string buffers, the message boxes of the
// error convention, modal dialogs and the program-name table. Boxes are recorded.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/platform.h"
#include "shell/win/resource_library.h"

namespace {

// One recorded message box: what the code would have passed to the real box.
struct Box {
  HWND owner;
  std::string text, caption;
  UINT flags;
};
// Boxes in the order they were requested; cleared in SetUp so each test sees only its own.
std::vector<Box> g_boxes;
// The button the recorded box reports as pressed; reset to IDOK before each test.
int g_answer = IDOK;
// Counts calls of the out-of-memory stop hook.
int g_stops = 0;

int RecordBox(HWND owner, const char* text, const char* caption, UINT flags) {
  // Null text or caption becomes an empty string, so std::string is never built from a null
  // pointer. Nothing is shown on screen.
  g_boxes.push_back({owner, text ? text : "", caption ? caption : "", flags});
  return g_answer;
}

class ResourceLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nv::LoadHalvik());
    g_boxes.clear();
    g_answer = IDOK;
    g_stops = 0;
    // Installed before any test body runs, so no real modal box can hold up the run.
    nv::SetMessageBoxForTests(RecordBox);
    nv::SetOutOfMemoryStopHook([] { ++g_stops; });
  }
  // Removes the hooks and clears the progress flag, so later tests in the process start from
  // defaults.
  void TearDown() override {
    nv::SetMessageBoxForTests(nullptr);
    nv::SetOutOfMemoryStopHook(nullptr);
    nv::SetFileProgressSuppressed(false);
    nv::ResetPlatformHooks();
  }
  // Recognises the out-of-memory box by its kept text together with the system-modal stop style,
  // not by the text alone.
  static bool IsOutOfMemoryBox(const Box& b) {
    return b.text == nv::KeptOutOfMemoryText() && (b.flags & MB_SYSTEMMODAL) && (b.flags & MB_ICONSTOP);
  }
};

TEST_F(ResourceLibrary, ThreeStringsStayValidAndTheFourthOverwritesTheFirst) {
  const char* a = nv::LoadResString(148);
  const char* b = nv::LoadResString(149);
  const char* c = nv::LoadResString(150);
  EXPECT_STREQ(a, "Stop");
  EXPECT_STREQ(b, "Rewind");
  EXPECT_STREQ(c, "FF");
  const char* d = nv::LoadResString(151);
  // The fourth call hands back the first buffer again.
  EXPECT_EQ(d, a);
  // a now reads as string 151, while b still holds its own text.
  EXPECT_STREQ(a, "Play");
  EXPECT_STREQ(b, "Rewind");
  // EXPECT_STREQ fails on a null pointer, so this also proves a missing id yields a non-null empty
  // string.
  EXPECT_STREQ(nv::LoadResString(29), "");  // no such string
}

TEST_F(ResourceLibrary, LongStringsAreCutTo127Bytes) {
  const char* full = "This application was designed for a different version of OLE than what is "
                     "installed on your system.  The application will terminate now.";
  ASSERT_GT(std::strlen(full), 127u);
  // 65374 holds the long text. The result is its first 127 bytes, with no marker added.
  const char* got = nv::LoadResString(65374);
  EXPECT_EQ(std::strlen(got), 127u);
  EXPECT_EQ(std::string(got), std::string(full, 127));
}

TEST_F(ResourceLibrary, ErrorCodesShowTheirMessagesAndNothingForZeroOrPositive) {
  // Zero and positive codes return 0.
  EXPECT_EQ(nv::win::ShowErrorCode(0), 0);
  EXPECT_EQ(nv::win::ShowErrorCode(5), 0);
  // No box was requested by the calls above.
  EXPECT_TRUE(g_boxes.empty());
  nv::win::ShowErrorCode(-121);
  nv::win::ShowErrorCode(1);
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[0].text, "Cannot play or record without a MIDI Driver.");
  EXPECT_EQ(g_boxes[0].caption, "Kelvaro\xae Norvane");  // string 3 in the ANSI code page
  // Error-code boxes are task-modal, not system-modal like the out-of-memory box.
  EXPECT_EQ(g_boxes[0].flags, UINT(MB_TASKMODAL | MB_ICONEXCLAMATION | MB_OK));
  EXPECT_EQ(g_boxes[1].text, "Cannot play or record song.\n\nVerify MIDI hardware setup.");
}

TEST_F(ResourceLibrary, AskErrorCodeAsksOkCancelAndReturnsTheButton) {
  EXPECT_EQ(nv::win::AskErrorCode(nullptr, 0), 0);
  EXPECT_EQ(nv::win::AskErrorCode(nullptr, 3), 0);
  EXPECT_TRUE(g_boxes.empty());
  g_answer = IDCANCEL;
  // The recorded answer is passed straight back, so the caller sees IDCANCEL.
  EXPECT_EQ(nv::win::AskErrorCode(nullptr, -107), IDCANCEL);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "Error detected reading file.\n\nOK to proceed and attempt fixup, or\n"
                             "CANCEL to not open file.");
  // The owner passed in reaches the box, here null.
  EXPECT_EQ(g_boxes[0].owner, nullptr);
  EXPECT_EQ(g_boxes[0].flags, UINT(MB_TASKMODAL | MB_ICONEXCLAMATION | MB_OKCANCEL));
}

TEST_F(ResourceLibrary, CodesWithoutAMessageAreShownAsUnknownNotAsOutOfMemory) {
  nv::win::AskErrorCode(nullptr, -1000);   // 64536: no such message
  nv::win::ShowErrorCode(-70000);          // not a 16-bit code
  // Both fall back to the same text, not to the out-of-memory box used for missing message ids.
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[0].text, "Unknown Error Code");
  EXPECT_EQ(g_boxes[1].text, "Unknown Error Code");
}

TEST_F(ResourceLibrary, MissingMessageIdShowsTheKeptOutOfMemoryText) {
  // Unlike error codes, a missing message id shows the out-of-memory box.
  nv::win::ShowMessageId(29);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_TRUE(IsOutOfMemoryBox(g_boxes[0]));
  EXPECT_STREQ(nv::KeptOutOfMemoryText(),
               "Out of memory.\nRecommend saving your work now to a new file name for data protection.");
}

TEST_F(ResourceLibrary, InternalErrorNamesTheSourceFileWithoutDirectoryOrExtension) {
  // Handles both backslash and slash paths. Directory and extension are dropped, so
  // "C:\\src\\score\\layout_engine.cpp" gives "layout_engine".
  nv::win::ShowInternalError("C:\\src\\score\\layout_engine.cpp", 812);
  nv::win::ShowInternalError("src/song/block_store.cpp", 7);
  ASSERT_EQ(g_boxes.size(), 2u);
  // The second line of the box is string 65493, loaded here so the test follows the table.
  std::string detail = nv::LoadResString(65493);
  EXPECT_EQ(g_boxes[0].text, "File layout_engine  Line 812\n" + detail);
  EXPECT_EQ(g_boxes[1].text, "File block_store  Line 7\n" + detail);
  // The same system-modal stop style as the out-of-memory box, but with its own text.
  EXPECT_EQ(g_boxes[0].flags, UINT(MB_SYSTEMMODAL | MB_ICONSTOP | MB_OK));
}

TEST_F(ResourceLibrary, PortableRoutinesReachTheBoxesOnceInstalled) {
  // The portable routines reach the recorded boxes only after this is installed, so it comes
  // first.
  nv::InstallResourceMessageHooks();
  nv::ShowMessageId(65423);
  g_answer = IDNO;
  EXPECT_EQ(nv::AskQuestion(44, 0, nv::kAskYesNoCancel), IDNO);
  // Shows the out-of-memory box and calls the stop hook once.
  nv::RunOutOfMemoryHandler();
  g_answer = IDOK;
  nv::ShowText("Invalid Measure", "Measure 12 of track 3");
  EXPECT_EQ(nv::AskText(nullptr, "Repair the song?", nv::kAskOkCancel), IDOK);
  // Five calls, five boxes, in call order.
  ASSERT_EQ(g_boxes.size(), 5u);
  EXPECT_EQ(g_boxes[0].text, "Nothing to Print.");
  EXPECT_EQ(g_boxes[1].text, "Song file has changed.  Save current changes?");
  EXPECT_EQ(g_boxes[1].flags & MB_TYPEMASK, UINT(MB_YESNOCANCEL));
  EXPECT_TRUE(IsOutOfMemoryBox(g_boxes[2]));
  EXPECT_EQ(g_stops, 1);
  EXPECT_EQ(g_boxes[3].caption, "Invalid Measure");
  EXPECT_EQ(g_boxes[3].text, "Measure 12 of track 3");
  EXPECT_EQ(g_boxes[4].caption, "Kelvaro\xae Norvane");
  EXPECT_EQ(g_boxes[4].flags & MB_TYPEMASK, UINT(MB_OKCANCEL));
}

// Ends the dialog during WM_INITDIALOG with result 42, so RunDialog returns without waiting for
// input.
INT_PTR CALLBACK EndAtOnce(HWND dialog, UINT message, WPARAM, LPARAM param) {
  // Every other message returns FALSE for default handling.
  if (message != WM_INITDIALOG) return FALSE;
  // Reports whether the file-progress flag was clear while the dialog ran.
  *reinterpret_cast<bool*>(param) = !nv::FileProgressSuppressed();
  EndDialog(dialog, 42);
  return TRUE;
}

TEST_F(ResourceLibrary, RunDialogClearsTheProgressFlagWhileTheDialogRuns) {
  bool clearInside = false;
  nv::SetFileProgressSuppressed(true);
  // The LPARAM carries a pointer to clearInside through to WM_INITDIALOG.
  EXPECT_EQ(nv::RunDialog(nullptr, EndAtOnce, 204, reinterpret_cast<LPARAM>(&clearInside)), 42);
  EXPECT_TRUE(clearInside);
  // The flag is set again afterwards, so RunDialog restores the earlier value rather than leaving
  // it clear.
  EXPECT_TRUE(nv::FileProgressSuppressed());
  nv::SetFileProgressSuppressed(false);
  EXPECT_EQ(nv::RunDialog(nullptr, EndAtOnce, 226, reinterpret_cast<LPARAM>(&clearInside)), 42);
  // Already clear before, still clear after.
  EXPECT_FALSE(nv::FileProgressSuppressed());
  // A dialog that runs shows no box.
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(ResourceLibrary, MissingTemplateOrProcedureRunsTheOutOfMemoryHandler) {
  bool unused = false;
  // Template 219 is not in the library, so the run fails.
  EXPECT_EQ(nv::RunDialog(nullptr, EndAtOnce, 219, reinterpret_cast<LPARAM>(&unused)), -1);  // VESTRINSETTINGS
  EXPECT_EQ(nv::RunNamedDialog(nullptr, EndAtOnce, "NOSUCHTEMPLATE", 0), -1);
  // A null procedure fails the same way, even with template 204, which works above.
  EXPECT_EQ(nv::RunDialog(nullptr, nullptr, 204, 0), -1);
  ASSERT_EQ(g_boxes.size(), 3u);
  for (const Box& b : g_boxes) EXPECT_TRUE(IsOutOfMemoryBox(b));
  // Each failure runs the handler once: three boxes and three stops.
  EXPECT_EQ(g_stops, 3);
}

TEST_F(ResourceLibrary, ProgramNamesAreTheShortGeneralMidiNames) {
  ASSERT_TRUE(nv::InitProgramNames());
  EXPECT_STREQ(nv::ProgramName(0), "PianoGrd");
  EXPECT_STREQ(nv::ProgramName(40), "Violin");
  EXPECT_STREQ(nv::ProgramName(127), "Gunshot");
  // Indices outside 0..127 give an empty string rather than null.
  EXPECT_STREQ(nv::ProgramName(-1), "");
  EXPECT_STREQ(nv::ProgramName(128), "");
  // Every name fits an 11-character entry.
  for (int i = 0; i < 128; ++i) EXPECT_LE(std::strlen(nv::ProgramName(i)), 11u) << i;
  nv::FreeProgramNames();
  // After FreeProgramNames the lookup still answers, with an empty string.
  EXPECT_STREQ(nv::ProgramName(0), "");
}

TEST_F(ResourceLibrary, ProgramNameEntriesKeepElevenCharacters) {
  // Eleven characters plus the terminator.
  char entry[12];
  // Filled with 'x' first, so a missing terminator would show as extra characters.
  std::memset(entry, 'x', sizeof entry);
  // A longer name keeps its first 11 characters: "Acoustic Grand Piano" gives "Acoustic Gr".
  nv::CopyProgramName(entry, "Acoustic Grand Piano");
  EXPECT_STREQ(entry, "Acoustic Gr");
  nv::CopyProgramName(entry, "ElevenChars");
  EXPECT_STREQ(entry, "ElevenChars");
  // Twelve characters lose the last one, the same as the longer case above.
  nv::CopyProgramName(entry, "TwelveChars!");
  EXPECT_STREQ(entry, "TwelveChars");
  nv::CopyProgramName(entry, "");
  EXPECT_STREQ(entry, "");
}

}  // namespace
