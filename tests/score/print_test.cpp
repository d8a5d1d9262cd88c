// Printing without a printer: the texts of sheets, the choice of tracks, the Print Options
// steps, the page plan of a real layout, and the print run over a recording printer face,
// with its errors, its cancel and the song put back byte for byte.
#include "score/print_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/platform.h"
#include "music/music_ops.h"
#include "music/song_edit.h"
#include "score/notation_fields.h"
#include "score/score_layout.h"
#include "score/score_view.h"
#include "score/transcription.h"
#include "files/song_file.h"
#include "song/event_records.h"
#include "song/song_structure.h"
#include "song/undo_store.h"

namespace nv {
namespace {

// The page number is the number set between "- " and " -", with the letter written straight after
// it unless the letter is 0; the sheet name fills the given format with the song name, the page
// and that letter, so page 3 with 'c' gives "Score song.sng page 3c".
TEST(PrintTexts, PageNumbersAndSheetNames) {
  struct Case {
    int page;
    char letter;
    const char* number;
    const char* name;
  } cases[] = {
      {1, 0, "- 1 -", "Score song.sng page 1"},
      {12, 0, "- 12 -", "Score song.sng page 12"},
      {1, 'a', "- 1a -", "Score song.sng page 1a"},
      {3, 'c', "- 3c -", "Score song.sng page 3c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageNumberText(c.page, c.letter), c.number);
    EXPECT_EQ(SheetText("Score %s page %d%c", "song.sng", c.page, c.letter), c.name);
  }
  EXPECT_EQ(SheetText("%s: %d%c", "a%s", 2, 'b'), "a%s: 2b");  // a name is never a format
  // Traced through the format: "%%" gives one percent sign, the unknown "%x" writes nothing, and
  // the lone "%" at the end stands as itself, so the text is "100% " followed by "%".
  EXPECT_EQ(SheetText("100%% %x%", "n", 1, 0), "100% %");
}

// A song of two note tracks and an empty one, each bar full of eighth notes.
class Printing : public ::testing::Test {
 protected:
  // Each test starts from reset globals, and the messages hook records into `messages`, so a test
  // can read which messages and questions the print code raised.
  void SetUp() override {
    ResetSongGlobals();
    ResetTranscription();
    ResetScoreView();
    ResetPrintSettings();
    InstallTranscriptionHooks();
    SetMessageHooks(&messages);
    // Here kBars is the class's own 48, since a member body sees the whole class.
    ASSERT_EQ(NewSong(kBars), 0);
    // Two voices are added to the one a new song has, giving tracks 0, 1 and 2; a returned 0 fails
    // the setup.
    for (int t = 1; t < 3; ++t) ASSERT_NE(AddVoice(RulerOfSong()), 0);
    // Only tracks 0 and 1 get notes, eight of 48 ticks a bar, so track 2 stays empty for the tests
    // of empty tracks; pitches run 60 to 71 on track 0 and an octave lower on track 1.
    for (int t = 0; t < 2; ++t)
      for (int b = 0; b < kBars; ++b)
        for (int i = 0; i < 8; ++i) Note(t, b, i * 48, 48, 60 + (b + i) % 12 - 12 * t);
    ASSERT_EQ(RenotateSong(), 0);
    // Cleared after renotation, so a test can check that printing leaves the song unmodified.
    HeaderA().modified = 0;
  }
  void TearDown() override {
    SetMessageHooks(nullptr);
    SetEventHooks(EventHooks{});
    SetCloseSongHook(nullptr);
    ResetPrintSettings();
    // Forgets the Undo one test saves, so no state carries into the next test.
    UndoForget();
    ResetTranscription();
    ResetScoreView();
    ResetSongGlobals();
  }
  // The note is inserted at the time MakeNote wrote into its header, which is the start given
  // here.
  void Note(int track, int bar, int start, int len, int pitch) {
    uint16_t id = 0;
    MeasureByVoiceBar(track, bar, &id);
    NoteEvent n;
    MakeNote(&n, pitch, 0, static_cast<uint16_t>(start), static_cast<uint16_t>(len), 80, 64);
    ASSERT_NE(InsertEvent(id, n.h.time, reinterpret_cast<uint8_t*>(&n), false, kLayerOrdinary),
              kInsertFailed);
  }
  // The song as its file holds it.
  std::vector<uint8_t> Song() {
    // The song is saved to a temporary file, read back whole and the file removed; comparing these
    // bytes before and after a print shows whether the song was put back.
    const std::string path = ::testing::TempDir() + "nv_print_test.sng";
    EXPECT_EQ(SaveSong(path.c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep the first argument from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    // A save that wrote little or nothing would make two comparisons trivially equal; this check
    // rules that out.
    EXPECT_GT(bytes.size(), 1000u);
    return bytes;
  }
  static constexpr int kBars = 48;
  RecordingMessages messages;
};

// For a highlighted-tracks choice the expected lists show repeats merged ({1, 0, 1} gives {0, 1}),
// -1 dropped, and an empty track left out with `ignored` set; a whole score keeps its empty track
// unless nothing else is left.
TEST_F(Printing, ChoiceOfTracks) {
  struct Case {
    int what, track;
    std::vector<int> highlighted;
    int waveTracks;
    int result;
    std::vector<int> tracks;
    bool ignored;
  } cases[] = {
      {kPrintEntireScore, -1, {}, 0, 0, {0, 1, 2}, false},
      {kPrintEntireScore, -1, {}, 1, 0, {1, 2}, false},          // wave tracks never print
      {kPrintEntireScore, -1, {}, 2, kMsgNothingToPrint, {}, false},  // only the empty one is left
      {kPrintTrack, 1, {}, 0, 0, {1}, false},
      {kPrintTrack, 2, {}, 0, kMsgNothingToPrint, {}, false},    // no notes
      {kPrintTrack, 7, {}, 0, kMsgNothingToPrint, {}, false},    // no such track
      {kPrintHighlightedTracks, -1, {1, 0, 1}, 0, 0, {0, 1}, false},
      {kPrintHighlightedTracks, -1, {2, 1, -1}, 0, 0, {1}, true},
      {kPrintHighlightedTracks, -1, {2}, 0, kMsgNothingToPrint, {}, true},
  };
  for (const Case& c : cases) {
    PrintSettings s;
    s.what = c.what, s.track = c.track;
    std::vector<int> tracks;
    bool ignored = false;
    // Each result is reported with the case's choice and track, so a failure names its case.
    EXPECT_EQ(CheckPrintChoice(s, c.highlighted, c.waveTracks, &tracks, &ignored), c.result)
        << c.what << " " << c.track;
    EXPECT_EQ(tracks, c.tracks) << c.what << " " << c.track;
    EXPECT_EQ(ignored, c.ignored) << c.what << " " << c.track;
  }
}

// The dialog's fields as a map; the radio buttons and boxes as checks.
class FakeOptions : public PrintOptionsFace {
 public:
  // Controls never set read back as an empty text or an unchecked box, as std::map's operator[]
  // supplies.
  std::map<int, std::string> text;
  std::map<int, bool> checks;
  // `selected` stays -1 until FillTracks hands a selection, which TrackSelection then returns;
  // `focus` keeps the last control focused, checked after a rejected field.
  int selected = -1, focus = 0;
  std::string Text(int c) override { return text[c]; }
  void SetText(int c, const std::string& t) override { text[c] = t; }
  void Focus(int c) override { focus = c; }
  void SelectAllText(int) override {}
  bool IsChecked(int c) override { return checks[c]; }
  void SendCommand(int) override {}
  void GetTextSelection(int, int* a, int* b) override { *a = *b = 0; }
  void SetTextSelection(int, int, int) override {}
  void FillTracks(int, int s) override { selected = s; }
  int TrackSelection(int) override { return selected; }
  void SetCheck(int c, bool on) override { checks[c] = on; }
};

// Opening the dialog on fresh settings checks the entire score, upward transposition and page
// numbers, with "0" half steps.
TEST_F(Printing, OptionsDialogChecksItsFieldsAndKeepsWhatOkRead) {
  FakeOptions f;
  OpenPrintOptions(f);
  EXPECT_TRUE(f.checks[kPoEntireScore] && f.checks[kPoUp] && f.checks[kPoPageNumbers]);
  EXPECT_EQ(f.text[kPoHalfSteps], "0");
  std::vector<int> tracks;
  // The half-step field takes a whole number within a range, without a sign (direction comes from
  // the Up and Down buttons): letters, an empty field, "-3", "121" and "2.5" are each refused with
  // the focus put back on the field.
  for (const char* bad : {"x", "", "-3", "121", "2.5"}) {
    f.text[kPoHalfSteps] = bad;
    messages.Clear();
    EXPECT_FALSE(OkPrintOptions(f, {}, 0, &tracks)) << bad;
    EXPECT_EQ(messages.Shown(), std::vector<int>{kMsgPrintInvalidParameter - 65536}) << bad;
    EXPECT_EQ(f.focus, kPoHalfSteps);
  }
  // Highlighted tracks with nothing highlighted: nothing to print.
  f.checks[kPoEntireScore] = false, f.checks[kPoHighlighted] = true;
  // A valid count, so the empty highlighted list is the only cause left for refusal.
  f.text[kPoHalfSteps] = "3";
  messages.Clear();
  EXPECT_FALSE(OkPrintOptions(f, {}, 0, &tracks));
  EXPECT_EQ(messages.Shown(), std::vector<int>{kMsgNothingToPrint});
  // An empty track among them is ignored with a word; the rest prints.
  messages.Clear();
  // With Down checked, the "3" in the field is kept as -3 half steps.
  f.checks[kPoDown] = true, f.checks[kPoUp] = false;
  f.checks[kPoHeader] = f.checks[kPoMeasureNumbers] = true, f.checks[kPoPageNumbers] = false;
  // Sixty characters are given; the kept header holds the first 50.
  f.text[kPoHeaderText] = std::string(60, 'h');
  f.text[kPoFooterText] = "foot";
  // Of highlighted tracks 2 and 0, track 2 has no notes, so only track 0 is chosen and a message
  // says that only tracks with data print.
  EXPECT_TRUE(OkPrintOptions(f, {2, 0}, 0, &tracks));
  EXPECT_EQ(messages.Shown(), std::vector<int>{kMsgOnlyTracksWithData});
  EXPECT_EQ(tracks, std::vector<int>{0});
  const PrintSettings& kept = KeptPrintSettings();
  EXPECT_EQ(kept.what, kPrintHighlightedTracks);
  EXPECT_EQ(kept.halfSteps, -3);
  // The footer text is kept even though its box is unchecked, and the flags hold only the two
  // boxes checked.
  EXPECT_EQ(kept.flags, kPrintHeader | kPrintMeasureNumbers);
  EXPECT_EQ(kept.header, std::string(50, 'h'));
  EXPECT_EQ(kept.footer, "foot");
  // A second opening shows the settings OK kept, not the defaults.
  FakeOptions again;
  OpenPrintOptions(again);
  EXPECT_TRUE(again.checks[kPoHighlighted] && again.checks[kPoDown] && again.checks[kPoHeader]);
  EXPECT_FALSE(again.checks[kPoPageNumbers]);
  EXPECT_EQ(again.text[kPoHalfSteps], "3");
}

// A printer that records what it is asked to do; its results can be set per call.
class FakePrinter : public PrintDevice {
 public:
  PrintFrame frame;
  std::vector<std::string> log;           // "doc NAME", "page", "draw N", "end page", ...
  std::vector<std::string> progress;
  std::vector<PrintSheet> sheets;
  // Keyed "doc", "page", "end" and "enddoc"; a call whose queue is empty succeeds with 1.
  std::map<std::string, std::vector<int>> results;  // per operation, consumed in order
  // At -1 the printer never reports an abort; otherwise Aborted turns true once that many
  // documents have ended.
  int abortAfterDocuments = -1;
  int documents = 0;

  PrintFrame Frame() override { return frame; }
  ScoreUnits Units() override { return PrinterUnits(frame.dpiX, frame.dpiY); }
  int StartDocument(const std::string& name) override { return Result("doc", "doc " + name); }
  int StartPage() override { return Result("page", "page"); }
  // drawnItems sums the items of every sheet while listItems keeps the size of the last list
  // drawn, so a test can compare the two counts.
  void DrawSheet(const DisplayList& list, const ScoreUnits&, const PrintSheet& sheet) override {
    log.push_back("draw");
    sheets.push_back(sheet);
    drawnItems += sheet.items.size();
    listItems = list.items.size();
  }
  int EndPage() override { return Result("end", "end page"); }
  int EndDocument() override {
    int r = Result("enddoc", "end doc");
    // A document counts as ended only when EndDocument's result is positive.
    if (r > 0) ++documents;
    return r;
  }
  void AbortDocument() override { log.push_back("abort"); }
  void ShowProgress(const std::string& text) override { progress.push_back(text); }
  bool Aborted() override { return abortAfterDocuments >= 0 && documents >= abortAfterDocuments; }
  size_t drawnItems = 0, listItems = 0;

 private:
  // The call is logged before its result is taken, so failed calls still appear in the log.
  int Result(const std::string& key, const std::string& what) {
    log.push_back(what);
    auto& queue = results[key];
    if (queue.empty()) return 1;
    int r = queue.front();
    queue.erase(queue.begin());
    return r;
  }
};

int g_transposed = 0;  // calls of the transposition hook

// Transposes every track and counts the calls, so a test can check that one print run transposes
// once.
int TransposeWholeSong(int halfSteps) {
  ++g_transposed;
  NoteRange r;
  r.firstTrack = 0, r.lastTrack = VoiceCount() - 1;
  return Transpose(r, halfSteps, true);
}

// "tune.sng" is the name the document names and progress texts are built from.
PrintRequest Request(std::vector<int> tracks, uint8_t flags = kPrintPageNumbers) {
  PrintRequest rq;
  rq.settings.flags = flags;
  rq.tracks = std::move(tracks);
  rq.songName = "tune.sng";
  return rq;
}

// The hooks PrintScore calls to transpose the song for printing and to notate it again.
const PrintHooks kHooks = {TransposeWholeSong, RenotateSong};

TEST_F(Printing, EveryPageIsADocumentOfItsOwnWithItsNumber) {
  FakePrinter printer;
  PrintRequest rq = Request({0, 1}, kPrintHeader | kPrintFooter | kPrintPageNumbers);
  rq.settings.header = "Head", rq.settings.footer = "Foot";
  EXPECT_EQ(PrintScore(rq, printer, kHooks), kPrintDone);
  ASSERT_GE(printer.sheets.size(), 2u);
  const PrintBox box = PrintContentBox(printer.frame);
  EXPECT_EQ(box.left, 150);  // half an inch at 300 dpi
  EXPECT_EQ(box.right, 2550 - 150);
  for (size_t i = 0; i < printer.sheets.size(); ++i) {
    const PrintSheet& s = printer.sheets[i];
    int page = static_cast<int>(i) + 1;
    EXPECT_EQ(s.page, page);
    EXPECT_EQ(s.letter, 0);
    // One progress text per sheet, the song name followed by the page number.
    EXPECT_EQ(printer.progress[i], "tune.sng: " + std::to_string(page));
    ASSERT_EQ(s.texts.size(), 3u);
    EXPECT_EQ(s.texts[0].text, "Head");
    EXPECT_EQ(s.texts[0].align, kAlignCentre);
    EXPECT_LT(s.texts[0].baseline, s.clip.top);  // the systems begin under the header
    EXPECT_EQ(s.texts[1].text, "Foot");
    EXPECT_EQ(s.texts[1].x, box.left);
    EXPECT_EQ(s.texts[2].text, "- " + std::to_string(page) + " -");
    EXPECT_EQ(s.texts[2].align, kAlignRight);  // beside a footer: at the right margin
    EXPECT_EQ(s.texts[2].x, box.right);
    EXPECT_EQ(s.texts[2].baseline, box.bottom);
  }
  // Documents in order, each started, drawn and ended once; every item printed once.
  std::vector<std::string> expected;
  // Each sheet is its own document of five steps, named with its page number.
  for (size_t i = 0; i < printer.sheets.size(); ++i)
    for (std::string step : {"doc Score tune.sng page " + std::to_string(i + 1), std::string("page"),
                             std::string("draw"), std::string("end page"), std::string("end doc")})
      expected.push_back(step);
  EXPECT_EQ(printer.log, expected);
  // The counts match when the sheets together hold as many items as the list.
  EXPECT_EQ(printer.drawnItems, printer.listItems);
}

TEST_F(Printing, SystemsStayInsideTheMarginsAndPagesDoNotOverlap) {
  FakePrinter printer;
  EXPECT_EQ(PrintScore(Request({0, 1}), printer, kHooks), kPrintDone);
  // The page number alone is centred.
  ASSERT_FALSE(printer.sheets.empty());
  // Without header or footer the page number is the only text and stands centred.
  EXPECT_EQ(printer.sheets[0].texts.size(), 1u);
  EXPECT_EQ(printer.sheets[0].texts[0].align, kAlignCentre);
  // Re-lay out as printing did and check every staff line lands on its page's paper.
  // (The run put the song back; the plan is recomputed from the same layout here.)
  ScoreUnits u = PrinterUnits(300, 300);
  ScoreLayoutOptions o;
  o.units = u, o.pageView = true;
  const PrintBox box = PrintContentBox(printer.frame);
  // The layout width is the content box's width less one H, with the printing flag set while
  // building as a print run does.
  o.width = box.right - box.left - u.h;
  DisplayList list;
  Transcription().printing = true;
  BuildScore(o, &list);
  Transcription().printing = false;
  PrintPlan plan;
  PrintSettings s;
  // Default settings, so the plan carries no header or footer room.
  PlanPrint(list, u, printer.frame, s, &plan);
  EXPECT_GE(plan.sheets.size(), 2u);
  size_t total = 0;
  for (const PrintSheet& sheet : plan.sheets) {
    total += sheet.items.size();
    for (uint32_t i : sheet.items) {
      const DisplayItem& it = list.items[i];
      if (it.cls != ItemClass::kStaff) continue;
      // Each staff line, moved by its sheet's offsets, lies inside that sheet's clip: p[1] its
      // height, p[0] and p[2] its ends.
      EXPECT_GE(it.p[1] + sheet.dy, sheet.clip.top);
      EXPECT_LE(it.p[1] + sheet.dy, sheet.clip.bottom);
      EXPECT_GE(it.p[0] + sheet.dx, sheet.clip.left);
      EXPECT_LE(it.p[2] + sheet.dx, sheet.clip.right);
    }
  }
  // The sheets together hold no more items than the list.
  EXPECT_LE(total, list.items.size());
}

TEST_F(Printing, APageWiderThanThePaperPrintsInLetteredParts) {
  FakePrinter printer;
  printer.frame.paperHeight = 1500;  // five inches: two systems a page
  PrintRequest rq = Request({0});
  rq.pageWidth = 16000;  // the page view's page: 16 inches across, the paper's content 7.5
  EXPECT_EQ(PrintScore(rq, printer, kHooks), kPrintDone);
  // At sixteen inches against seven and a half, each page needs three strips, lettered a to c,
  // before page 2 begins.
  ASSERT_GE(printer.sheets.size(), 6u);
  EXPECT_EQ(printer.sheets[0].letter, 'a');
  EXPECT_EQ(printer.sheets[1].letter, 'b');
  EXPECT_EQ(printer.sheets[2].letter, 'c');
  EXPECT_EQ(printer.sheets[3].page, 2);
  EXPECT_EQ(printer.sheets[3].letter, 'a');
  EXPECT_EQ(printer.sheets[1].texts[0].text, "- 1b -");
  EXPECT_EQ(printer.log[0], "doc Score tune.sng page 1a");
  EXPECT_EQ(printer.progress[1], "tune.sng: 1b");
  // Each part shows the next paper-wide strip of the same systems.
  const int width = PrintContentBox(printer.frame).right - PrintContentBox(printer.frame).left;
  // Each next strip shows the page one content width further right, so its horizontal offset is
  // that width smaller.
  EXPECT_EQ(printer.sheets[0].dx - printer.sheets[1].dx, width);
  EXPECT_EQ(printer.sheets[0].items, printer.sheets[1].items);
}

TEST_F(Printing, TransposedForThePrintAndPutBackByteForByte) {
  // Pitches the transposition must hold at the top, and a spelling it changes.
  Note(0, 0, 0, 96, 126);
  Note(1, 1, 0, 96, 2);
  ASSERT_EQ(RenotateSong(), 0);
  // Saved before printing so the test can show printing leaves the user's Undo as it was, kind and
  // size.
  ASSERT_EQ(UndoSave(UndoKind::kNoteEntry), kUndoOk);
  const size_t undoBytes = UndoBytes();
  HeaderA().modified = 0;
  const std::vector<uint8_t> before = Song();
  g_transposed = 0;
  // Up 5 takes pitch 126 past 127, and down 7 takes pitch 2 below 0; each run must still end with
  // the song byte-identical and unmodified.
  for (int half : {5, -7}) {
    FakePrinter printer;
    PrintRequest rq = Request({0, 1});
    rq.settings.halfSteps = half;
    EXPECT_EQ(PrintScore(rq, printer, kHooks), kPrintDone);
    EXPECT_EQ(HeaderA().modified, 0u);
    EXPECT_EQ(Song(), before) << half;
    EXPECT_FALSE(Transcription().printing);
  }
  // One transposition per run.
  EXPECT_EQ(g_transposed, 2);
  EXPECT_TRUE(UndoAvailable());  // the user's Undo is untouched
  EXPECT_EQ(UndoWhat(), UndoKind::kNoteEntry);
  EXPECT_EQ(UndoBytes(), undoBytes);
}

TEST_F(Printing, PrinterErrors) {
  struct Case {
    const char* name;
    std::map<std::string, std::vector<int>> results;
    std::deque<int> answers;
    int outcome;
    std::vector<int> shown;
    int documents;  // ended documents (-1: all)
    bool aborted;   // the document under way was abandoned
  } cases[] = {
      {"out of disk, retried", {{"end", {kSpOutOfDisk}}}, {kAnswerRetry}, kPrintDone, {}, -1, false},
      {"out of disk, cancelled", {{"end", {kSpOutOfDisk}}}, {kAnswerCancel}, kPrintCancelled, {}, 0,
       true},
      {"general error", {{"page", {1, kSpError}}}, {}, kPrintFailed, {kMsgCannotPrint}, 1, true},
      {"no document", {{"doc", {kSpError}}}, {}, kPrintFailed, {kMsgCannotPrint}, 0, false},
      {"user abort", {{"end", {1, 1, kSpUserAbort}}}, {}, kPrintCancelled, {}, 2, true},
  };
  // The song's bytes before any case; every case, failed or cancelled, must leave them unchanged.
  const std::vector<uint8_t> before = Song();
  // In order: an out-of-disk end of page answered Retry finishes, answered Cancel abandons the
  // first document; a failed second page ends one document and abandons the next; a refused first
  // document has nothing to abandon; a user abort at the third end of page leaves two ended
  // documents and shows no message.
  for (const Case& c : cases) {
    messages.Clear();
    messages.answers = c.answers;
    FakePrinter printer;
    printer.results = c.results;
    EXPECT_EQ(PrintScore(Request({0, 1}), printer, kHooks), c.outcome) << c.name;
    std::vector<int> shown;
    for (const auto& e : messages.entries)
      if (e.kind == RecordingMessages::Entry::MessageId) shown.push_back(e.value);
    EXPECT_EQ(shown, c.shown) << c.name;
    // Where an answer was queued, the first recorded entry must be the out-of-disk question it
    // answered.
    if (c.answers.size()) {
      ASSERT_FALSE(messages.entries.empty()) << c.name;
      EXPECT_EQ(messages.entries[0].kind, RecordingMessages::Entry::Question);
      EXPECT_EQ(messages.entries[0].value, kMsgPrinterOutOfDisk);
    }
    // -1 skips the check, since the number of sheets comes from the layout.
    if (c.documents >= 0) {
      EXPECT_EQ(printer.documents, c.documents) << c.name;
    }
    EXPECT_EQ(printer.log.back() == "abort", c.aborted) << c.name;
    EXPECT_EQ(Song(), before) << c.name;
  }
}

TEST_F(Printing, CancelStopsAfterTheSheetBeingPrinted) {
  FakePrinter printer;
  // Aborted turns true once the first document has ended, so the run stops there with that
  // document complete and no message shown.
  printer.abortAfterDocuments = 1;
  EXPECT_EQ(PrintScore(Request({0, 1}), printer, kHooks), kPrintCancelled);
  EXPECT_EQ(printer.documents, 1);
  EXPECT_EQ(printer.log.back(), "end doc");
  EXPECT_TRUE(messages.entries.empty());
}

TEST_F(Printing, TrackAndMeasureNumbersAreAddedAsTexts) {
  ScoreUnits u = PrinterUnits(300, 300);
  ScoreLayoutOptions o;
  o.units = u, o.pageView = true, o.left = 3 * u.h, o.width = 1800;
  DisplayList list;
  BuildScore(o, &list);
  ASSERT_GT(list.rows, 1);
  const size_t texts = list.Count(ItemClass::kText);
  AddPrintNumbers(&list, u, kPrintTrackNumbers | kPrintMeasureNumbers);
  // One number per staff of every row, one per bar that does not begin its row.
  size_t staves = list.staves.size(), bars = list.bars.size(), rows = list.rows;
  // The staff numbers, then bar numbers for every bar but the first of each row, are appended
  // after the texts already there.
  EXPECT_EQ(list.Count(ItemClass::kText), texts + staves + bars - rows);
  std::vector<std::string> added(list.texts.end() - static_cast<long>(staves + bars - rows),
                                 list.texts.end());
  // Staves of the first row are numbered from 1, and the first bar number written is 2, for the
  // second bar.
  EXPECT_EQ(added[0], "1");
  EXPECT_EQ(added[1], "2");
  EXPECT_EQ(added[2], "3");
  EXPECT_EQ(added[staves], "2");  // the second bar
  for (const DisplayItem& it : list.items)
    if (it.kind == ItemKind::kText) {
      // The left margin of three H gives room, so no added text begins left of the picture.
      EXPECT_GE(it.p[0], 0);
    }
}

// A grand staff's number stands left of its brace, on the paper.
TEST_F(Printing, AGrandStaffIsNumberedLeftOfItsBrace) {
  uint16_t id = 0;
  MeasureByVoiceBar(0, 0, &id);
  SetEventVoiceStaff(BLK_Ptr(id) + FirstNoteOrRest(id), 6);  // the lower staff of a grand staff
  ScoreUnits u = PrinterUnits(300, 300);
  ScoreLayoutOptions o;
  o.units = u, o.pageView = true, o.left = 3 * u.h, o.width = 1800;
  DisplayList list;
  BuildScore(o, &list);
  ASSERT_GT(list.Count(ItemClass::kBrace), 0u);
  // The smallest x among the four corner points of bar 0's braces, the even entries of p.
  int braceLeft = 1 << 30;
  for (const DisplayItem& it : list.items)
    if (it.cls == ItemClass::kBrace && it.bar == 0)
      for (int k = 0; k < 8; k += 2) braceLeft = std::min(braceLeft, it.p[k]);
  const size_t before = list.texts.size();
  AddPrintNumbers(&list, u, kPrintTrackNumbers);
  bool found = false;
  for (const DisplayItem& it : list.items)
    if (it.kind == ItemKind::kText && it.text >= before && list.texts[it.text] == "1" && it.bar == 0) {
      found = true;
      // Half an H either side of the number's x, it lies wholly right of 0 and left of the brace.
      EXPECT_LT(it.p[0] + u.h / 2, braceLeft);
      EXPECT_GE(it.p[0] - u.h / 2, 0);
    }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace nv
