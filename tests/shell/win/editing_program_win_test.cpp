// Editing in the whole program: norvane32.exe started on a song, the palette pressed, notes
// entered and selected with the mouse in the notation window, the editing commands sent to
// the main window; the saved song is read back afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "files/midi_import.h"
#include "files/song_file.h"
#include "prenta/prenta.h"
#include "score/notation_fields.h"
#include "score/notation_fields.h"
#include "score/note_entry.h"
#include "score/selection.h"
#include "score/transcription.h"
#include "score/transcription_settings.h"
#include "score/win/score_edit_win.h"
#include "score/win/score_window.h"
#include "sequencer/data_request.h"
#include "sequencer/feed_buffer.h"
#include "shell/win/program_harness.h"
#include "shell/win/resource_library.h"
#include "shell/win/shell_state.h"
#include "shell/win/window_classes.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"
#include "song/undo_store.h"

namespace {

using nvtest::FindChild;
using nvtest::Send;

// "pitch@tick" of the notes of a measure of the song open in this process.
std::string Notes(int track, int bar) {
  std::string s;
  uint16_t id = 0;
  if (!nv::MeasureByVoiceBar(track, bar, &id)) return "?";
  for (uint16_t off = nv::kFirstEventOffset;
       off && off < nv::BLK_As<nv::MeasureHeader>(id)->bytesUsed;
       off = nv::NextEventOffset(id, off)) {
    auto* n = reinterpret_cast<nv::NoteEvent*>(nv::BLK_Ptr(id) + off);
    if (n->h.type != nv::kEvNote) continue;
    if (!s.empty()) s += ' ';
    s += std::to_string(n->pitch) + "@" + std::to_string(n->h.time);
  }
  return s;
}

// The same, sorted: the order in which notation leaves the heads of a chord aside.
std::string SortedNotes(int track, int bar) {
  std::vector<std::pair<int, int>> notes;  // tick, pitch
  std::string s = Notes(track, bar), word;
  for (size_t at = 0; at <= s.size(); ++at) {
    if (at < s.size() && s[at] != ' ') {
      word += s[at];
      continue;
    }
    size_t sign = word.find('@');
    if (sign != std::string::npos)
      notes.push_back({std::stoi(word.substr(sign + 1)), std::stoi(word.substr(0, sign))});
    word.clear();
  }
  std::sort(notes.begin(), notes.end());
  std::string out;
  for (auto [tick, pitch] : notes) {
    if (!out.empty()) out += ' ';
    out += std::to_string(pitch);
    out += '@';
    out += std::to_string(tick);
  }
  return out;
}

int CountNotes() {
  int count = 0;
  for (int t = 0; t < nv::VoiceCount(); ++t)
    for (uint32_t b = 0; b < nv::Voices().barCount; ++b) {
      uint16_t id = 0;
      if (!nv::MeasureByVoiceBar(t, static_cast<int>(b), &id)) continue;
      for (uint16_t off = nv::kFirstEventOffset;
           off && off < nv::BLK_As<nv::MeasureHeader>(id)->bytesUsed;
           off = nv::NextEventOffset(id, off))
        count += reinterpret_cast<nv::EventHead*>(nv::BLK_Ptr(id) + off)->type == nv::kEvNote;
    }
  return count;
}

// What the engine receives for the open song, one line a record.
std::vector<std::string> Feed() {
  std::vector<std::string> lines;
  nv::ResetFeed();
  int32_t time = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    uint16_t asked = 8000, bytes = 0;
    SqHandle buffer = 0;
    int32_t start = time;
    int32_t result = nv::DM_MidiDataRequest(&asked, &time, &bytes, &buffer, 1);
    nv::OwnedFeedReply reply(buffer, bytes, true);
    nv::FeedReader reader = reply.Reader(start);
    nv::FeedRecord r;
    while (reader.Next(&r)) {
      char line[128];
      int n = std::snprintf(line, sizeof line, "%d %d %d", static_cast<int>(r.time),
                            static_cast<int>(r.track), r.status);
      for (int i = 0; i < r.count && i < static_cast<int>(sizeof r.data) && n > 0 && n < 120; ++i)
        n += std::snprintf(line + n, sizeof line - n, " %d", r.data[i]);
      lines.push_back(line);
    }
    if (result < 0 || result <= start) break;
    time = result;
  }
  nv::ResetFeed();
  return lines;
}

bool Load(const std::string& path) {
  nv::ResetSongGlobals();
  return nv::LoadSong(path.c_str()) == 0;
}

class EditingProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.Set("Drivers", "Enabled", "1");
    settings_.Set("Metronome", "Enabled", "0");
    nv::ResetSongGlobals();
    nv::ResetTranscription();
    TC_InitHeap();
    nv::InstallTranscriptionHooks();
    nv::ApplyTranscriptionSettings();
  }
  void TearDown() override {
    program_.Close();
    nv::SetEventHooks(nv::EventHooks{});
    nv::ResetSongGlobals();
  }
  // Starts the program on a song and finds its notation window and palette.
  void Start(const std::string& song) {
    ASSERT_TRUE(program_.Start(song, capture_));
    score_ = FindChild(program_.main(), "musscorechild");
    if (!score_) {
      Send(program_.main(), WM_COMMAND, 140);  // show the Score View
      score_ = FindChild(program_.main(), "musscorechild");
    }
    palette_ = FindChild(program_.main(), "muspalette");
    ASSERT_TRUE(score_ && palette_);
  }
  POINT At(int track, int bar, int tick, int step) {
    LRESULT r = Send(score_, kScoreMsgPointOf, MAKEWPARAM(bar, tick),
                     MAKELPARAM(track, static_cast<WORD>(static_cast<short>(step))));
    EXPECT_NE(r, -1) << "bar " << bar << " tick " << tick << " not shown";
    return {static_cast<short>(LOWORD(r)), static_cast<short>(HIWORD(r))};
  }
  void Mouse(UINT message, POINT p, WPARAM keys = 0) {
    Send(score_, message, keys, MAKELPARAM(p.x, p.y));
  }
  void Click(POINT p) {
    Mouse(WM_LBUTTONDOWN, p, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, p);
  }
  nvtest::SettingsOverride settings_;
  nvtest::Program program_;
  std::string capture_ = nvtest::TempFile("nv_editing_capture.txt");
  HWND score_ = nullptr, palette_ = nullptr;
};

TEST_F(EditingProgram, MelodyEnteredCopiedPastedUndoneAndSaved) {
  const std::string song = nvtest::TempFile("nv_editing_melody.sng");
  const std::string pasted = nvtest::TempFile("nv_editing_pasted.sng");
  ASSERT_EQ(nv::NewSong(6), 0);
  ASSERT_EQ(nv::SaveSong(song.c_str()), 0);
  nv::ResetSongGlobals();
  Start(song);

  // Quarter notes C4 D4 E4 F4 (ten to seven steps below the treble clef's top line).
  Send(palette_, nv::kPaletteMsgPress, nv::kPalQuarter);
  EXPECT_EQ(LOWORD(Send(palette_, nv::kPaletteMsgState)), nv::kToolNoteAdd);
  for (int k = 0; k < 4; ++k) Click(At(0, 0, 96 * k, 10 - k));

  // A rectangle around the first bar with the Select tool selects the melody.
  Send(palette_, nv::kPaletteMsgPress, nv::kPalSelect);
  POINT from = At(0, 0, 0, -4), to = At(0, 0, 360, 14);
  from.x -= 2;
  Mouse(WM_LBUTTONDOWN, from, MK_LBUTTON);
  Mouse(WM_MOUSEMOVE, to, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, to);
  EXPECT_EQ(Send(score_, nv::kScoreMsgSelectionCount), 4);

  Send(program_.main(), WM_COMMAND, 111);  // Copy
  Send(program_.main(), WM_COMMAND, 112);  // Paste: the Paste Block tool
  EXPECT_EQ(LOWORD(Send(palette_, nv::kPaletteMsgState)), nv::kToolPasteBlock);
  Click(At(0, 2, 0, 4));
  Send(program_.main(), WM_COMMAND, 102);  // Save
  CopyFileA(song.c_str(), pasted.c_str(), FALSE);
  Send(program_.main(), WM_COMMAND, 116);  // Undo the paste
  Send(program_.main(), WM_COMMAND, 102);
  program_.Close();

  ASSERT_TRUE(Load(pasted));
  EXPECT_EQ(Notes(0, 0), "60@0 62@96 64@192 65@288");
  EXPECT_EQ(Notes(0, 2), "60@0 62@96 64@192 65@288");
  ASSERT_TRUE(Load(song));
  EXPECT_EQ(Notes(0, 0), "60@0 62@96 64@192 65@288");
  EXPECT_EQ(Notes(0, 1), "");
  EXPECT_EQ(Notes(0, 2), "");
  EXPECT_EQ(CountNotes(), 4);
}

// A piano part (a held C2 under chords of C5 and E5), stored as played: the program notates it
// when it opens the song, on a grand staff.
std::string SavePianoSong(const char* name, bool notated) {
  const std::string song = nvtest::TempFile(name);
  EXPECT_EQ(nv::NewSong(4), 0);
  uint16_t first = 0;
  nv::MeasureByVoiceBar(0, 0, &first);
  auto add = [&](int pitch, int start, int duration) {
    uint8_t rec[30] = {};
    nv::MakeNote(reinterpret_cast<nv::NoteEvent*>(rec), pitch, 0, static_cast<uint16_t>(start),
                 static_cast<uint16_t>(duration), 80, 64);
    EXPECT_NE(nv::InsertEvent(first, static_cast<uint16_t>(start), rec, false, nv::kLayerOrdinary),
              nv::kInsertFailed);
  };
  add(36, 0, 384);
  for (int k = 0; k < 4; ++k) add(72, 96 * k, 96), add(76, 96 * k, 96);
  if (notated) {
    nv::ApplyTranscriptionSettings();
    EXPECT_EQ(nv::RenotateSong(), 0);
  }
  EXPECT_EQ(nv::SaveSong(song.c_str()), 0);
  nv::ResetSongGlobals();
  return song;
}

// The staff (1 upper, 2 lower) of a track's note in a bar, 0 when there is no such note.
int StaffOfNote(int track, int bar, int pitch) {
  uint16_t id = 0;
  if (!nv::MeasureByVoiceBar(track, bar, &id)) return 0;
  for (uint16_t off = nv::kFirstEventOffset;
       off && off < nv::BLK_As<nv::MeasureHeader>(id)->bytesUsed;
       off = nv::NextEventOffset(id, off)) {
    const uint8_t* e = nv::BLK_Ptr(id) + off;
    if (reinterpret_cast<const nv::NoteEvent*>(e)->h.type == nv::kEvNote &&
        reinterpret_cast<const nv::NoteEvent*>(e)->pitch == pitch)
      return nv::EventVoiceStaff(e).staff;
  }
  return 0;
}

// The lower staff stands one staff area (twenty spaces, forty steps) under the upper one; it
// reads in the bass clef, the upper one in the treble clef. Each click lands in the bar
// clicked, at the pitch of the staff clicked, a sharp from the palette included.
TEST_F(EditingProgram, NotesEnteredOnBothStavesOfAGrandStaff) {
  for (bool notated : {false, true}) {
    SCOPED_TRACE(notated ? "saved with its notation" : "saved as played");
    const std::string song = SavePianoSong("nv_editing_piano.sng", notated);
    Start(song);
    Send(palette_, nv::kPaletteMsgPress, nv::kPalQuarter);
    Click(At(0, 1, 0, 40 + 5));   // the bass clef's second space: C3
    Click(At(0, 1, 192, 3));      // the treble clef's third space: C5
    Send(palette_, nv::kPaletteMsgPress, nv::kPalSharp);
    Click(At(0, 1, 96, 40 + 4));  // D3, sharpened
    Click(At(0, 2, 288, 40 + 8)); // G2 under the staff, in the bar after
    Send(program_.main(), WM_COMMAND, 102);  // Save
    program_.Close();

    ASSERT_TRUE(Load(song));
    EXPECT_EQ(SortedNotes(0, 0), "36@0 72@0 76@0 72@96 76@96 72@192 76@192 72@288 76@288");
    EXPECT_EQ(SortedNotes(0, 1), "48@0 51@96 72@192");
    EXPECT_EQ(Notes(0, 2), "43@288");
    EXPECT_EQ(StaffOfNote(0, 0, 36), 2);
    EXPECT_EQ(StaffOfNote(0, 1, 48), 2);
    EXPECT_EQ(StaffOfNote(0, 1, 72), 1);
  }
}

// Notes on the lower staff are moved (dragged with the Select tool: pitch in the bass clef)
// and deleted (the Delete tool) like those of any staff.
TEST_F(EditingProgram, NotesMovedAndDeletedOnTheLowerStaff) {
  const std::string song = SavePianoSong("nv_editing_piano_move.sng", false);
  Start(song);
  Send(palette_, nv::kPaletteMsgPress, nv::kPalSelect);
  // The held C2 two ledger lines under the bass staff (step 12), dragged up to E2 (step 10)
  // and a bar on.
  POINT from = At(0, 0, 0, 40 + 12), to = At(0, 1, 0, 40 + 10);
  Mouse(WM_LBUTTONDOWN, from, MK_LBUTTON);
  Mouse(WM_MOUSEMOVE, to, MK_LBUTTON);
  Mouse(WM_LBUTTONUP, to);
  Send(program_.main(), WM_COMMAND, 102);
  ASSERT_TRUE(Load(song));
  EXPECT_EQ(Notes(0, 1), "40@0");
  EXPECT_EQ(StaffOfNote(0, 1, 40), 2);

  Send(palette_, nv::kPaletteMsgPress, nv::kPalDelete);
  Click(At(0, 1, 0, 40 + 10));
  Send(program_.main(), WM_COMMAND, 102);
  program_.Close();
  ASSERT_TRUE(Load(song));
  EXPECT_EQ(Notes(0, 1), "");
  EXPECT_EQ(SortedNotes(0, 0), "72@0 76@0 72@96 76@96 72@192 76@192 72@288 76@288");
}

HWND WaitForDialog(const char* caption) {
  for (int i = 0; i < 200; ++i) {
    if (HWND d = FindWindowA("#32770", caption)) return d;
    Sleep(25);
  }
  return nullptr;
}

// The tools and dialogs one after another: Step Entry Parameters chooses Legato, notes go in,
// the Delete tool takes one out, the lyric tool puts a syllable under another, and a
// double-click opens it in the note editor, whose OK changes its pitch.
TEST_F(EditingProgram, StepParametersDeleteLyricAndNoteEditor) {
  const std::string song = nvtest::TempFile("nv_editing_tools.sng");
  ASSERT_EQ(nv::NewSong(4), 0);
  ASSERT_EQ(nv::SaveSong(song.c_str()), 0);
  nv::ResetSongGlobals();
  Start(song);

  PostMessageA(program_.main(), WM_COMMAND, 134, 0);
  HWND step = WaitForDialog("Step Entry Parameters");
  ASSERT_TRUE(step);
  Send(GetDlgItem(step, 312), BM_CLICK);  // Legato
  Send(GetDlgItem(step, 710), BM_CLICK);  // Close

  Send(palette_, nv::kPaletteMsgPress, nv::kPalQuarter);
  Click(At(0, 0, 0, 10));   // C4
  Click(At(0, 0, 96, 8));   // E4
  Click(At(0, 0, 192, 6));  // G4

  Send(palette_, nv::kPaletteMsgPress, nv::kPalDelete);
  Click(At(0, 0, 96, 8));

  Send(palette_, nv::kPaletteMsgPress, nv::kPalLyric);
  Click(At(0, 0, 192, 6));
  HWND edit = FindChild(score_, "Edit");
  ASSERT_TRUE(edit);
  Send(edit, WM_CHAR, 'l');
  Send(edit, WM_CHAR, 'a');
  Send(edit, WM_KEYDOWN, VK_RETURN);
  Sleep(300);  // the field ends through a posted message

  Send(palette_, nv::kPaletteMsgPress, nv::kPalSelect);
  POINT c4 = At(0, 0, 0, 10);
  PostMessageA(score_, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(c4.x, c4.y));
  HWND editor = WaitForDialog("Insert New Note");
  ASSERT_TRUE(editor);
  // The note dialog's fields: the start counted from 1 as in every position field.
  char field[16];
  const std::pair<int, const char*> shown[] = {{366, "C4"}, {367, "1"}, {368, "1"}, {369, "1"},
                                               {370, "0"},  {371, "0"}, {372, "95"}};
  for (const auto& [control, text] : shown) {
    GetDlgItemTextA(editor, control, field, sizeof field);
    EXPECT_STREQ(field, text) << control;
  }
  SetDlgItemTextA(editor, 366, "D4");
  Send(editor, WM_COMMAND, IDOK);
  Sleep(300);

  // Select Measures 1 to 1: the two notes and the lyric; Select Track adds nothing more.
  PostMessageA(program_.main(), WM_COMMAND, 162, 0);
  HWND measures = WaitForDialog("Select Measures");
  ASSERT_TRUE(measures);
  SetDlgItemTextA(measures, 531, "1");
  Send(measures, WM_COMMAND, IDOK);
  Sleep(200);
  EXPECT_EQ(Send(score_, nv::kScoreMsgSelectionCount), 3);
  PostMessageA(program_.main(), WM_COMMAND, 163, 0);
  HWND tracks = WaitForDialog("Select Track");
  ASSERT_TRUE(tracks);
  Send(GetDlgItem(tracks, 522), BM_CLICK);  // Add to Selection
  Send(tracks, WM_COMMAND, IDOK);
  Sleep(200);
  EXPECT_EQ(Send(score_, nv::kScoreMsgSelectionCount), 3);

  Send(program_.main(), WM_COMMAND, 102);
  program_.Close();

  ASSERT_TRUE(Load(song));
  EXPECT_EQ(Notes(0, 0), "62@0 67@192");
  uint16_t id = 0;
  nv::MeasureByVoiceBar(0, 0, &id);
  uint16_t off = nv::FindEvent(id, nv::kFirstEventOffset, nv::kEvNote, 67, -1);
  ASSERT_NE(off, 0);
  EXPECT_EQ(reinterpret_cast<nv::NoteEvent*>(nv::BLK_Ptr(id) + off)->duration, 95);  // Legato
  uint16_t text = nv::FindEvent(id, nv::kFirstEventOffset, nv::kEvText, -1, -1);
  ASSERT_NE(text, 0);
  auto* t = reinterpret_cast<nv::TextEvent*>(nv::BLK_Ptr(id) + text);
  EXPECT_EQ(t->kind, 1);
  EXPECT_EQ(t->h.time, 192);
  EXPECT_STREQ(reinterpret_cast<const char*>(nv::BLK_Ptr(t->textBlock)), "la");
}

// A Shift click with the Paste Block tool splices: bars go in, the later music moves right.
TEST_F(EditingProgram, ShiftClickSplicesTheClipboardIn) {
  const std::string song = nvtest::TempFile("nv_editing_splice.sng");
  ASSERT_EQ(nv::NewSong(3), 0);
  ASSERT_EQ(nv::SaveSong(song.c_str()), 0);
  nv::ResetSongGlobals();
  Start(song);
  Send(palette_, nv::kPaletteMsgPress, nv::kPalHalf);
  Click(At(0, 0, 0, 10));   // C4 in bar 1
  Click(At(0, 1, 192, 8));  // E4 in bar 2
  PostMessageA(program_.main(), WM_COMMAND, 162, 0);
  HWND measures = WaitForDialog("Select Measures");
  ASSERT_TRUE(measures);
  SetDlgItemTextA(measures, 531, "1");
  Send(measures, WM_COMMAND, IDOK);
  Sleep(200);
  Send(program_.main(), WM_COMMAND, 111);
  Send(program_.main(), WM_COMMAND, 112);
  POINT p = At(0, 1, 0, 4);
  Mouse(WM_LBUTTONDOWN, p, MK_LBUTTON | MK_SHIFT);
  Mouse(WM_LBUTTONUP, p);
  Send(program_.main(), WM_COMMAND, 102);
  program_.Close();

  ASSERT_TRUE(Load(song));
  EXPECT_EQ(static_cast<uint32_t>(nv::Voices().barCount), 4u);
  EXPECT_EQ(Notes(0, 0), "60@0");
  EXPECT_EQ(Notes(0, 1), "60@0");
  EXPECT_EQ(Notes(0, 2), "64@192");
}

// Select All, Cut, Save leaves no note; Undo, Save gives back the song's sound, for songs
// made by hand and songs imported from MIDI files.
TEST_F(EditingProgram, SelectAllCutSaveThenUndoSaveSoundsAsTheOriginal) {
  std::vector<std::string> songs;
  // A made song: chords, a note over two bar lines, a controller and a lyric on two tracks.
  {
    const std::string path = nvtest::TempFile("nv_editing_made.sng");
    ASSERT_EQ(nv::NewSong(4), 0);
    ASSERT_NE(nv::AddVoice(nv::HeaderB().rulerHeader), 0u);
    uint16_t m = 0;
    nv::MeasureByVoiceBar(0, 0, &m);
    for (int p : {60, 64, 67}) {
      nv::NoteEvent n;
      nv::MakeNote(&n, p, 0, 0, 96, 90, 64);
      nv::InsertEvent(m, 0, reinterpret_cast<uint8_t*>(&n), false, nv::kLayerOrdinary);
    }
    nv::NoteEvent longNote;
    nv::MakeNote(&longNote, 72, 0, 288, 600, 80, 64);
    nv::InsertEvent(m, 288, reinterpret_cast<uint8_t*>(&longNote), false, nv::kLayerOrdinary);
    nv::MeasureByVoiceBar(1, 2, &m);
    nv::MakeController(m, 10, 1, 7, 90);
    nv::MakeText(m, 0, "la", 1);
    nv::NoteEvent bass;
    nv::MakeNote(&bass, 40, 1, 48, 200, 70, 64);
    nv::InsertEvent(m, 48, reinterpret_cast<uint8_t*>(&bass), false, nv::kLayerOrdinary);
    nv::RenotateSong();
    ASSERT_EQ(nv::SaveSong(path.c_str()), 0);
    songs.push_back(path);
  }
  // Songs of the corpus, imported and saved as song files.
  const std::string corpus = std::string("Z:") + NV_CORPUS;
  std::vector<std::string> mids;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((corpus + "\\*.human.mid").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do mids.push_back(corpus + "\\" + fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  std::sort(mids.begin(), mids.end());
  for (size_t i = 0; i < mids.size() && songs.size() < 3; i += 37) {
    nv::ResetSongGlobals();
    ASSERT_EQ(nv::ImportMidiFile(mids[i].c_str()), 0) << mids[i];
    const std::string path =
        nvtest::TempFile(("nv_editing_corpus" + std::to_string(i) + ".sng").c_str());
    ASSERT_EQ(nv::SaveSong(path.c_str()), 0);
    songs.push_back(path);
  }

  if (!mids.empty()) {
    EXPECT_EQ(songs.size(), 3u) << "corpus songs not imported";
  }
  for (const std::string& path : songs) {
    SCOPED_TRACE(path);
    const std::string original = path + ".orig";
    ASSERT_TRUE(CopyFileA(path.c_str(), original.c_str(), FALSE));
    const std::string cut = path + ".cut";
    Start(path);
    Send(program_.main(), WM_COMMAND, 160);  // Select All
    Send(program_.main(), WM_COMMAND, 110);  // Cut
    Send(program_.main(), WM_COMMAND, 102);  // Save
    CopyFileA(path.c_str(), cut.c_str(), FALSE);
    Send(program_.main(), WM_COMMAND, 116);  // Undo
    Send(program_.main(), WM_COMMAND, 102);  // Save
    program_.Close();

    ASSERT_TRUE(Load(original));
    const std::vector<std::string> sound = Feed();
    ASSERT_FALSE(sound.empty());
    ASSERT_TRUE(Load(cut));
    EXPECT_EQ(CountNotes(), 0);
    ASSERT_TRUE(Load(path));
    EXPECT_EQ(Feed(), sound);
  }
}

// The Edit menu follows the selection, the clipboard and the undo store whenever a menu opens
// (and so do the accelerators, which the system does not send for greyed items).
TEST(EditingMenu, CutCopyPasteAndUndoFollowWhatThereIs) {
  ASSERT_TRUE(nv::LoadHalvik());
  HINSTANCE instance = GetModuleHandleA(nullptr);
  ASSERT_TRUE(nv::RegisterWindowClasses(instance));
  nv::Shell().instance = instance;
  nv::RegisterScoreEditCommands();
  const nv::WindowClassRecord& main = nv::ClassRecord(nv::kClassMain);
  HWND window = CreateWindowExA(0, main.className, main.title, main.windowStyle, 0, 0, 640, 480,
                                nullptr, nullptr, instance, nullptr);
  ASSERT_NE(window, nullptr);
  HMENU menu = GetMenu(window);
  auto grey = [&](UINT id) {
    SendMessageA(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(GetSubMenu(menu, 1)), 1);
    return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0;
  };
  nv::ResetSongGlobals();
  ASSERT_EQ(nv::NewSong(2), 0);
  uint16_t m = 0;
  nv::MeasureByVoiceBar(0, 0, &m);
  nv::NoteEvent n;
  nv::MakeNote(&n, 60, 0, 0, 96, 90, 64);
  nv::InsertEvent(m, 0, reinterpret_cast<uint8_t*>(&n), false, nv::kLayerOrdinary);
  nv::ClearSelection();
  nv::UndoForget();
  EXPECT_TRUE(grey(110));
  EXPECT_TRUE(grey(116));
  nv::SelectAll();
  EXPECT_FALSE(grey(110));
  EXPECT_FALSE(grey(111));
  EXPECT_TRUE(grey(112));
  ASSERT_EQ(nv::CopySelection(), 0);
  ASSERT_EQ(nv::UndoSave(nv::UndoKind::kPaste), nv::kUndoOk);
  EXPECT_FALSE(grey(112));
  EXPECT_FALSE(grey(116));
  nv::ClearSelection();
  nv::UndoForget();
  nv::ResetClipboard();
  EXPECT_TRUE(DestroyWindow(window));
  MSG msg;
  PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  nv::UnregisterWindowClasses(instance);
  nv::ResetShellState();
  nv::ResetSongGlobals();
  nv::FreeHalvik();
}

}  // namespace
