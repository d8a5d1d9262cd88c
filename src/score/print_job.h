// Printing the score, without windows: the print settings kept while the program runs, the
// Print Options dialog's steps, the page plan, and the print run over a printer face.
//
//   PrintSettings, KeptPrintSettings   what to print, transposition, page decorations
//   PrintOptionsFace, OpenPrintOptions, OkPrintOptions   the Print Options dialog
//   TrackHasNotes, CheckPrintChoice    which tracks a choice prints (65423, 65477)
//   PrintFrame, PrintContentBox        the paper in device pixels, margins of half an inch
//   AddPrintNumbers                    track and measure numbers into a laid-out score
//   PlanPrint, PrintSheet, PrintPlan   which systems go on which page and part, the part
//                                      letters, header, footer and page number and where
//   PageNumberText, SheetText          "- 1 -", "- 1a -", "Score %s page %d%c"
//   PrintDevice, PrintHooks, PrintScore   the run: transpose, lay out, one document per
//                                      sheet, printer errors, and the song put back exactly
//
// The systems are laid out by BuildScore in page view with the printer's units, the same
// layout the page view draws; a page is as many systems as fit between the margins (a
// system taller than the page goes alone). When the systems are wider than the paper (the
// page view's page width is wider than the paper's), each page prints in parts "a", "b", ...,
// each part a document of its own showing the next paper-wide strip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "score/display_list.h"
#include "score/score_units.h"
#include "shell/dialog_fields.h"

namespace nv {

// The radio buttons of "what to print" (their control ids).
constexpr int kPrintEntireScore = 131, kPrintHighlightedTracks = 136, kPrintTrack = 137;

// Decoration flags.
enum PrintFlag : uint8_t {
  kPrintHeader = 1,
  kPrintFooter = 2,
  kPrintPageNumbers = 4,
  kPrintTrackNumbers = 8,
  kPrintMeasureNumbers = 16,
};

// Messages of printing (resource strings).
enum PrintMessage : uint16_t {
  kMsgNothingToPrint = 65423,     // "Nothing to Print."
  kMsgOnlyTracksWithData = 65477, // "Only tracks with data allowed -- Other selections ignored."
  kMsgPrintInvalidParameter = 65506,
  kMsgNoDefaultPrinter = 65491,
  kMsgPrinterOutOfDisk = 65414,   // asked with Retry / Cancel
  kMsgCannotPrint = 65413,
  kMsgPrintOutOfMemory = 65507,
  kStrPrintDocument = 47,         // "Score %s page %d%c"
};

// The Retry / Cancel question of 65414 (the system's button style and answer).
constexpr int kAskRetryCancel = 5, kAnswerRetry = 4;

constexpr int kPrintTextLimit = 50;  // header and footer characters
constexpr int kPrintMaxHalfSteps = 120;

struct PrintSettings {
  int what = kPrintEntireScore;
  int track = -1;       // "Print Track:" choice (track number from 0), -1 none yet
  int halfSteps = 0;    // negative for Down
  uint8_t flags = kPrintPageNumbers;
  std::string header, footer;
};

// Kept while the program runs (tests reset it).
PrintSettings& KeptPrintSettings();
void ResetPrintSettings();

// Whether a track holds notes (a track "with data" for printing).
bool TrackHasNotes(int track);

// The tracks a choice prints, ascending. highlighted: the tracks of the selected items
// (-1 for an item that belongs to no track). Returns 0, or kMsgNothingToPrint when nothing is
// left; *ignored tells that some highlighted items were not tracks with data (65477).
int CheckPrintChoice(const PrintSettings& s, const std::vector<int>& highlighted, int waveTracks,
                     std::vector<int>* tracks, bool* ignored);

// ---- The Print Options dialog ----

// Control ids of PRINT_OPTIONS.
enum PrintOptionsControl : int {
  kPoEntireScore = 131, kPoHighlighted = 136, kPoTrack = 137, kPoTrackList = 141,
  kPoUp = 138, kPoDown = 139, kPoHalfSteps = 140,
  kPoPageNumbers = 142, kPoTrackNumbers = 143, kPoMeasureNumbers = 144,
  kPoHeader = 145, kPoHeaderText = 146, kPoFooter = 147, kPoFooterText = 148,
  kPoSetup = 150,
};

class PrintOptionsFace : public DialogFields {
 public:
  // Fills the track combo box with the MIDI tracks and selects one (-1: the first).
  virtual void FillTracks(int control, int selected) = 0;
  // The selected track number, -1 when none.
  virtual int TrackSelection(int control) = 0;
  virtual void SetCheck(int control, bool on) = 0;
};

// Shows the kept settings.
void OpenPrintOptions(PrintOptionsFace& face);
// OK: checks the choice and the fields (messages shown here), keeps the settings and gives
// the tracks to print. True when the dialog ends and printing starts.
bool OkPrintOptions(PrintOptionsFace& face, const std::vector<int>& highlighted, int waveTracks,
                    std::vector<int>* tracks);

// ---- Pages ----

struct PrintFrame {
  int dpiX = 300, dpiY = 300;
  int paperWidth = 2550, paperHeight = 3300;  // device pixels
  int offsetX = 0, offsetY = 0;               // the paper point at the device's origin
  int textHeight = 0;                         // header and footer font; 0: 12 points
};

struct PrintBox {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Between the margins (500 thousandths of an inch), in device coordinates.
PrintBox PrintContentBox(const PrintFrame& f);
int PrintTextHeight(const PrintFrame& f);

enum TextAlign : uint8_t { kAlignLeft = 0, kAlignCentre = 1, kAlignRight = 2 };

struct PlacedText {
  std::string text;
  int x = 0, baseline = 0;
  uint8_t align = kAlignLeft;
};

// One sheet of paper: a page, or a part of one. Printed as a document of its own.
struct PrintSheet {
  int page = 1;                 // from 1
  char letter = 0;              // 'a', 'b', ... when the page has parts, else 0
  int dx = 0, dy = 0;           // added to the display items' coordinates
  PrintBox clip;                // where the systems may draw
  std::vector<uint32_t> items;  // indices into the display list
  std::vector<PlacedText> texts;  // header, footer, page number (device coordinates)
};

struct PrintPlan {
  std::vector<PrintSheet> sheets;
  int pages = 0;
};

// Track numbers (from 1, left of each track's first staff in a system) and measure numbers
// (over every bar of a system's top staff that does not begin it) as text items. Lay out with
// `left` of at least 3 H for the track numbers.
void AddPrintNumbers(DisplayList* list, const ScoreUnits& u, uint8_t flags);

// Splits the laid-out systems into pages and parts. The header stands centred on the top
// margin line and the systems begin under it; the footer stands left on the bottom margin
// line; the page number on that line, right-aligned at the right margin when a footer is
// printed, else centred.
void PlanPrint(const DisplayList& list, const ScoreUnits& u, const PrintFrame& frame,
               const PrintSettings& s, PrintPlan* plan);

// "- 3 -", or "- 3b -" with a part letter.
std::string PageNumberText(int page, char letter);
// A text of the forms "Score %s page %d%c" and "%s: %d%c": the song's name, the page number
// and the part letter (nothing for 0). Only %s, %d, %c and %% are read.
std::string SheetText(const std::string& format, const std::string& song, int page, char letter);

// ---- The run ----

// Results of the printer's operations as the system gives them: > 0 success.
enum PrinterResult : int {
  kSpError = -1, kSpAppAbort = -2, kSpUserAbort = -3, kSpOutOfDisk = -4, kSpOutOfMemory = -5
};

class PrintDevice {
 public:
  virtual ~PrintDevice() = default;
  virtual PrintFrame Frame() = 0;
  virtual ScoreUnits Units() = 0;
  virtual int StartDocument(const std::string& name) = 0;
  virtual int StartPage() = 0;
  virtual void DrawSheet(const DisplayList& list, const ScoreUnits& u, const PrintSheet& sheet) = 0;
  virtual int EndPage() = 0;
  virtual int EndDocument() = 0;
  virtual void AbortDocument() = 0;
  virtual void ShowProgress(const std::string& text) = 0;
  // Lets pending messages through, then tells whether the user cancelled.
  virtual bool Aborted() = 0;
};

struct PrintHooks {
  // Transposes every track and measure (key signatures too) by half steps: 0 on success.
  int (*transpose)(int halfSteps) = nullptr;
  // Transcribes the whole song again (printing is on while it runs).
  int (*renotate)() = nullptr;
};

struct PrintRequest {
  PrintSettings settings;
  std::vector<int> tracks;       // from CheckPrintChoice
  std::string songName;
  std::string documentFormat = "Score %s page %d%c";  // string 47
  std::string progressFormat = "%s: %d%c";
  int pageWidth = 0;             // the page view's page width, thousandths of an inch (0: paper)
};

enum PrintOutcome : int { kPrintDone = 0, kPrintCancelled = 1, kPrintFailed = 2 };

// Prints: takes a copy of the song, sets the print flag, transposes, transcribes and lays out
// with the printer's units, prints every sheet, then puts the song back exactly as it was and
// clears the flag, whatever happened. Printer errors are shown here (65414, 65413); a user's
// abort ends quietly after the sheet being printed.
int PrintScore(const PrintRequest& request, PrintDevice& device, const PrintHooks& hooks);

}  // namespace nv
