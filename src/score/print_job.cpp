/*
 * Turns the laid-out score into printed sheets. The Print Options steps read and write g_settings,
 * which changes only when OK passes its checks; CheckPrintChoice turns the choice into ascending
 * MIDI track numbers that hold notes. PrintScore snapshots the song and raises the transcription
 * environment's printing flags. It then transposes and re-notates through the hooks, lays out with
 * the printer's units and adds track and measure numbers. PlanPrint cuts the rows into pages and
 * paper-wide parts, each sheet prints as a separate document, and the song and flags are restored.
 */
#include "score/print_job.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "base/platform.h"
#include "score/score_layout.h"
#include "score/score_view.h"
#include "score/transcription.h"
#include "song/event_records.h"
#include "song/song_header.h"
#include "song/song_structure.h"
#include "song/undo_store.h"

namespace nv {
namespace {

PrintSettings g_settings;

// The vertical reach of a display item (device pixels), for fitting systems on pages.
void ItemExtent(const DisplayItem& it, const ScoreUnits& u, int* lo, int* hi) {
  auto take = [&](int y) {
    *lo = std::min(*lo, y);
    *hi = std::max(*hi, y);
  };
  switch (it.kind) {
    case ItemKind::kGlyph: {
      int repeat = it.p[2] > 1 ? it.p[2] : 1;
      take(it.p[1]);
      take(it.p[1] + (repeat - 1) * it.p[4] + 2 * u.v);  // a glyph's cell spans two spaces
      break;
    }
    case ItemKind::kBitmap:
      take(it.p[1]);
      take(it.p[1] + it.p[3]);
      break;
    case ItemKind::kLine:
      take(it.p[1]);
      take(it.p[3]);
      break;
    case ItemKind::kPolygon:
      for (int i = 1; i < 8; i += 2) take(it.p[i]);
      break;
    case ItemKind::kArc:
      take(it.p[1] - std::abs(it.p[3]));
      take(it.p[1] + std::abs(it.p[3]));
      break;
    case ItemKind::kText:
      // Text reaches its height above the baseline and a quarter of it below; the height counts as
      // at least 1.
      take(it.p[1] - std::max<int>(it.code, 1));
      take(it.p[1] + std::max<int>(it.code, 1) / 4);
      break;
  }
}

// Reads a field as an unsigned whole number. Spaces and tabs around it are trimmed; any other
// character (a sign included), or more than 6 digits, gives 0, so the value always fits a long.
// For example, " 012 " reads 12.
int Number(PrintOptionsFace& f, int control, long* value) {
  std::string text = f.Text(control);
  size_t a = text.find_first_not_of(" \t");
  size_t b = text.find_last_not_of(" \t");
  if (a == std::string::npos) return 0;
  text = text.substr(a, b - a + 1);
  for (char c : text)
    if (c < '0' || c > '9') return 0;
  if (text.size() > 6) return 0;
  *value = std::strtol(text.c_str(), nullptr, 10);
  return 1;
}

struct PrintFlagBox {
  int control;
  uint8_t flag;
};
// This one table of check boxes and flags is read both when the dialog opens and on OK, so the two
// stay in step.
constexpr PrintFlagBox kFlagBoxes[] = {{kPoHeader, kPrintHeader},
                                       {kPoFooter, kPrintFooter},
                                       {kPoPageNumbers, kPrintPageNumbers},
                                       {kPoTrackNumbers, kPrintTrackNumbers},
                                       {kPoMeasureNumbers, kPrintMeasureNumbers}};

}  // namespace

PrintSettings& KeptPrintSettings() { return g_settings; }
void ResetPrintSettings() { g_settings = PrintSettings(); }

bool TrackHasNotes(int track) {
  uint16_t vid = 0;
  if (!VoiceByIndex(track, &vid)) return false;
  bool found = false;
  ForEachMeasure(vid, [&](uint16_t id) {
    auto* m = BLK_As<MeasureHeader>(id);
    if (!m || m->kind != kKindMeasure) return true;
    // The walk is bounded by the smaller of the header's count and the block's size. It stops at a
    // record whose length byte is under a head's size or runs past that bound.
    uint32_t used = std::min<uint32_t>(m->bytesUsed, BLK_Size(id));
    for (uint32_t off = kFirstEventOffset; off + sizeof(EventHead) <= used;) {
      const uint8_t* e = BLK_Ptr(id) + off;
      if (e[0] < sizeof(EventHead) || off + e[0] > used) break;
      if (reinterpret_cast<const EventHead*>(e)->type == kEvNote) {
        found = true;
        return false;
      }
      off += e[0];
    }
    return true;
  });
  return found;
}

int CheckPrintChoice(const PrintSettings& s, const std::vector<int>& highlighted, int waveTracks,
                     std::vector<int>* tracks, bool* ignored) {
  tracks->clear();
  *ignored = false;
  const int count = VoiceCount();
  // Wave tracks are the first waveTracks indices and never print; an index of -1 or one past the
  // last voice fails here too.
  auto withData = [&](int t) { return t >= waveTracks && t < count && TrackHasNotes(t); };
  if (s.what == kPrintTrack) {
    if (withData(s.track)) tracks->push_back(s.track);
  } else if (s.what == kPrintHighlightedTracks) {
    for (int t : highlighted) {
      if (withData(t)) {
        tracks->push_back(t);
      } else {
        *ignored = true;
      }
    }
    // Several highlighted items can share a track, so duplicates are removed after sorting.
    std::sort(tracks->begin(), tracks->end());
    tracks->erase(std::unique(tracks->begin(), tracks->end()), tracks->end());
  } else {
    // The whole score: every MIDI track of the shown range, when one of them has notes.
    int first = 0, last = -1;
    ShownTrackRange(count, &first, &last);
    bool any = false;
    // In the whole-score case, tracks without notes still print, as long as some track of the
    // range has notes.
    for (int t = std::max(first, waveTracks); t <= last; ++t) {
      tracks->push_back(t);
      any = any || TrackHasNotes(t);
    }
    if (!any) tracks->clear();
  }
  return tracks->empty() ? kMsgNothingToPrint : 0;
}

void OpenPrintOptions(PrintOptionsFace& f) {
  const PrintSettings& s = g_settings;
  // The radio ids equal the `what` values, so the one matching the kept choice is checked.
  for (int c : {kPoEntireScore, kPoHighlighted, kPoTrack}) f.SetCheck(c, c == s.what);
  f.FillTracks(kPoTrackList, s.track);
  f.SetCheck(kPoUp, s.halfSteps >= 0);
  f.SetCheck(kPoDown, s.halfSteps < 0);
  // The field shows the magnitude and Up or Down carries the sign; 0 is shown as Up.
  f.SetText(kPoHalfSteps, std::to_string(std::abs(s.halfSteps)));
  for (const PrintFlagBox& b : kFlagBoxes) f.SetCheck(b.control, (s.flags & b.flag) != 0);
  f.SetText(kPoHeaderText, s.header);
  f.SetText(kPoFooterText, s.footer);
}

bool OkPrintOptions(PrintOptionsFace& f, const std::vector<int>& highlighted, int waveTracks,
                    std::vector<int>* tracks) {
  // Works on a copy, so every early return leaves the kept settings as they were.
  PrintSettings s = g_settings;
  s.what = f.IsChecked(kPoTrack) ? kPrintTrack
           : f.IsChecked(kPoHighlighted) ? kPrintHighlightedTracks
                                         : kPrintEntireScore;
  s.track = f.TrackSelection(kPoTrackList);
  bool ignored = false;
  // With nothing highlighted, only the nothing-to-print message is shown, not the tracks-with-data
  // one.
  if (s.what == kPrintHighlightedTracks && highlighted.empty()) {
    ShowMessageId(kMsgNothingToPrint);
    return false;
  }
  if (CheckPrintChoice(s, highlighted, waveTracks, tracks, &ignored) != 0) {
    if (ignored) ShowMessageId(kMsgOnlyTracksWithData);
    ShowMessageId(kMsgNothingToPrint);
    return false;
  }
  if (ignored) ShowMessageId(kMsgOnlyTracksWithData);
  long half = 0;
  if (!Number(f, kPoHalfSteps, &half) || half > kPrintMaxHalfSteps) {
    FieldErrorFocus(f, kPoHalfSteps, kMsgPrintInvalidParameter - 65536);
    return false;
  }
  s.halfSteps = static_cast<int>(f.IsChecked(kPoDown) ? -half : half);
  s.flags = 0;
  for (const PrintFlagBox& b : kFlagBoxes)
    if (f.IsChecked(b.control)) s.flags |= b.flag;
  s.header = f.Text(kPoHeaderText).substr(0, kPrintTextLimit);
  s.footer = f.Text(kPoFooterText).substr(0, kPrintTextLimit);
  g_settings = s;
  return true;
}

PrintBox PrintContentBox(const PrintFrame& f) {
  PrintBox b;
  // Half an inch is dpi / 2, and subtracting the offset turns paper points into device
  // coordinates. At 300 dpi on 2550 by 3300 pixels with no offset, the box is 150, 150, 2400,
  // 3150.
  b.left = f.dpiX / 2 - f.offsetX;
  b.top = f.dpiY / 2 - f.offsetY;
  b.right = f.paperWidth - f.dpiX / 2 - f.offsetX;
  b.bottom = f.paperHeight - f.dpiY / 2 - f.offsetY;
  // Paper smaller than its margins still yields a box at least one pixel across, so divisions by
  // its width stay nonzero.
  if (b.right <= b.left) b.right = b.left + 1;
  if (b.bottom <= b.top) b.bottom = b.top + 1;
  return b;
}

int PrintTextHeight(const PrintFrame& f) {
  // Twelve points is dpiY * 12 / 72 pixels, which is 50 at 300 dpi.
  return f.textHeight > 0 ? f.textHeight : std::max(1, f.dpiY * 12 / 72);
}

void AddPrintNumbers(DisplayList* list, const ScoreUnits& u, uint8_t flags) {
  // Number text is 1.3 staff spaces high, stored in the item's code field.
  const int height = u.v * 13 / 10;
  auto text = [&](const std::string& s, int x, int y, uint8_t align, uint16_t track,
                  uint32_t bar) {
    DisplayItem it{};
    it.kind = ItemKind::kText;
    it.cls = ItemClass::kText;
    it.flags = align;
    it.code = static_cast<int16_t>(height);
    it.track = track;
    it.bar = bar;
    it.text = static_cast<uint32_t>(list->texts.size());
    it.p[0] = x, it.p[1] = y;
    list->texts.push_back(s);
    list->items.push_back(it);
  };
  // The first bar and the top staff of each row.
  std::map<int, uint32_t> rowFirstBar;
  std::map<int, int> rowLeft;
  // A row's first bar is its smallest bar number, and that bar's left edge anchors the track
  // numbers; the first staff listed in a row counts as its top.
  for (const BarPlace& p : list->bars) {
    if (!rowFirstBar.count(p.row) || p.bar < rowFirstBar[p.row]) {
      rowFirstBar[p.row] = p.bar;
      rowLeft[p.row] = p.left;
    }
  }
  std::map<int, const StaffPlace*> rowTop;
  for (const StaffPlace& s : list->staves)
    if (!rowTop.count(s.row)) rowTop[s.row] = &s;
  if (flags & kPrintTrackNumbers) {
    std::vector<StaffPlace> staves = list->staves;
    for (const StaffPlace& s : staves) {
      // Staves numbered 2 are skipped so a grand staff gets one number. The other staff's number
      // moves left by BraceRoom when the same track has a staff 2 in that row.
      if (!rowFirstBar.count(s.row) || s.staff == 2) continue;  // a grand staff is numbered once
      // A grand staff's number stands left of its brace.
      bool braced = false;
      for (const StaffPlace& o : staves)
        braced = braced || (o.track == s.track && o.row == s.row && o.staff == 2);
      int x = rowLeft[s.row] - 3 * u.h / 2 - (braced ? BraceRoom(u) : 0);
      text(std::to_string(s.track + 1), x, s.top + 2 * u.v + height / 3, kTextCentred,
           static_cast<uint16_t>(s.track), rowFirstBar[s.row]);
    }
  }
  if (flags & kPrintMeasureNumbers) {
    std::vector<BarPlace> bars = list->bars;
    for (const BarPlace& p : bars) {
      auto top = rowTop.find(p.row);
      // The bar that opens a row is left out; every other bar gets its number two spaces above the
      // row's top staff.
      if (top == rowTop.end() || p.bar == rowFirstBar[p.row]) continue;  // the layout numbers it
      text(std::to_string(p.bar + 1), p.left, top->second->top - 2 * u.v, 0,
           static_cast<uint16_t>(top->second->track), p.bar);
    }
  }
}

std::string PageNumberText(int page, char letter) {
  char text[32];
  if (letter)
    std::snprintf(text, sizeof text, "- %d%c -", page, letter);
  else
    std::snprintf(text, sizeof text, "- %d -", page);
  return text;
}

// Copies format, replacing %s, %d, %c and %%. Any other letter after % is dropped together with
// the %, and a % at the very end is kept. Example: "Score %s page %d%c" with Song, 2 and 'b' gives
// "Score Song page 2b".
std::string SheetText(const std::string& format, const std::string& song, int page, char letter) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      out.push_back(c);
      continue;
    }
    char k = format[++i];
    if (k == 's') {
      out += song;
    } else if (k == 'd') {
      out += std::to_string(page);
    } else if (k == 'c') {
      if (letter) out.push_back(letter);
    } else if (k == '%') {
      out.push_back('%');
    }
  }
  return out;
}

void PlanPrint(const DisplayList& list, const ScoreUnits& u, const PrintFrame& frame,
               const PrintSettings& s, PrintPlan* plan) {
  plan->sheets.clear();
  plan->pages = 0;
  const PrintBox box = PrintContentBox(frame);
  const int textHeight = PrintTextHeight(frame);
  const bool header = (s.flags & kPrintHeader) != 0;
  const bool footer = (s.flags & kPrintFooter) != 0;
  const bool numbers = (s.flags & kPrintPageNumbers) != 0;
  // The systems' area: under the header, over the footer and page number.
  PrintBox area = box;
  // The header, and the footer or page number, each take two text heights off the systems' area.
  if (header) area.top += 2 * textHeight;
  if (footer || numbers) area.bottom -= 2 * textHeight;
  if (area.bottom <= area.top) area.bottom = area.top + 1;

  // Rows (systems) with their items and vertical reach.
  std::map<uint32_t, int> rowOfBar;
  for (const BarPlace& p : list.bars) rowOfBar[p.bar] = p.row;
  struct Row {
    std::vector<uint32_t> items;
    int lo = 1 << 30, hi = -(1 << 30), right = 0;
  };
  std::map<int, Row> rows;
  // Items are grouped into rows through their bar; an item whose bar has no place in list.bars
  // goes on no sheet.
  for (size_t i = 0; i < list.items.size(); ++i) {
    const DisplayItem& it = list.items[i];
    auto r = rowOfBar.find(it.bar);
    if (r == rowOfBar.end()) continue;
    Row& row = rows[r->second];
    row.items.push_back(static_cast<uint32_t>(i));
    ItemExtent(it, u, &row.lo, &row.hi);
  }
  // A system reaches across to its last bar line (the closing double line is 2 pixels wide).
  for (const BarPlace& p : list.bars) {
    auto r = rows.find(p.row);
    if (r != rows.end()) r->second.right = std::max(r->second.right, p.right + 2);
  }

  // Pages: as many systems as fit, each at its place relative to the page's first.
  struct Page {
    std::vector<const Row*> rows;
    int top = 0, right = 0;
  };
  std::vector<Page> pages;
  const int height = area.bottom - area.top;
  for (const auto& kv : rows) {
    const Row& row = kv.second;
    // A row starts a new page when its bottom lies more than the area's height below the page's
    // top, which is the first row's lo. A system taller than the page therefore still starts a
    // page. With height 2700, page top 0 and row hi 2800, the row begins a new page.
    if (pages.empty() || row.hi - pages.back().top > height) {
      pages.push_back({});
      pages.back().top = row.lo;
    }
    pages.back().rows.push_back(&row);
    pages.back().right = std::max(pages.back().right, row.right);
  }

  // Parts: paper-wide strips of a page whose systems are wider than the paper.
  const int width = box.right - box.left;
  for (size_t p = 0; p < pages.size(); ++p) {
    const Page& page = pages[p];
    // The page's width is rounded up to whole paper widths and capped at 26 so the letters stay
    // a..z: right 5000 and width 2250 give 3 parts, a, b and c.
    int parts = std::clamp((page.right + width - 1) / width, 1, 26);
    for (int k = 0; k < parts; ++k) {
      PrintSheet sheet;
      sheet.page = static_cast<int>(p) + 1;
      sheet.letter = parts > 1 ? static_cast<char>('a' + k) : 0;
      // dx shifts part k left by k paper widths so its strip lands in the box; dy moves the page's
      // top to the area's top.
      sheet.dx = box.left - k * width;
      sheet.dy = area.top - page.top;
      sheet.clip = {box.left, area.top, box.right, area.bottom};
      for (const Row* row : page.rows)
        sheet.items.insert(sheet.items.end(), row->items.begin(), row->items.end());
      if (header)
        sheet.texts.push_back({s.header, (box.left + box.right) / 2, box.top + textHeight,
                               kAlignCentre});
      if (footer) sheet.texts.push_back({s.footer, box.left, box.bottom, kAlignLeft});
      if (numbers)
        sheet.texts.push_back({PageNumberText(sheet.page, sheet.letter),
                               footer ? box.right : (box.left + box.right) / 2, box.bottom,
                               footer ? kAlignRight : kAlignCentre});
      plan->sheets.push_back(std::move(sheet));
    }
  }
  plan->pages = static_cast<int>(pages.size());
}

namespace {

// What to do after a printer operation: go on, or stop (quietly or after a message).
enum class Step { kGoOn, kRetry, kStop };

// Out of disk asks Retry or Cancel. A user's or application's abort stops quietly. Any other
// result at or below 0 shows the cannot-print message and sets *failed.
Step OnPrinterResult(int r, bool* failed) {
  if (r > 0) return Step::kGoOn;
  if (r == kSpOutOfDisk) {
    if (AskQuestion(kMsgPrinterOutOfDisk, 0, kAskRetryCancel) == kAnswerRetry) return Step::kRetry;
    return Step::kStop;
  }
  if (r == kSpUserAbort || r == kSpAppAbort) return Step::kStop;
  ShowMessageId(kMsgCannotPrint);
  *failed = true;
  return Step::kStop;
}

// Runs one printer operation, asking again while the disk is full and the user retries.
bool Run(int (PrintDevice::*op)(), PrintDevice& device, bool* failed) {
  for (;;) {
    Step s = OnPrinterResult((device.*op)(), failed);
    if (s == Step::kGoOn) return true;
    if (s == Step::kStop) return false;
  }
}

// Prints every sheet: kPrintDone, kPrintCancelled or kPrintFailed.
int PrintSheets(const PrintRequest& rq, const DisplayList& list, const ScoreUnits& u,
                const PrintPlan& plan, PrintDevice& device) {
  bool failed = false;
  for (const PrintSheet& sheet : plan.sheets) {
    if (device.Aborted()) return kPrintCancelled;
    const std::string name = SheetText(rq.documentFormat, rq.songName, sheet.page, sheet.letter);
    bool started = false;
    for (;;) {
      Step s = OnPrinterResult(device.StartDocument(name), &failed);
      if (s == Step::kGoOn) {
        started = true;
        break;
      }
      if (s == Step::kStop) break;
    }
    if (!started) return failed ? kPrintFailed : kPrintCancelled;
    device.ShowProgress(SheetText(rq.progressFormat, rq.songName, sheet.page, sheet.letter));
    bool ok = Run(&PrintDevice::StartPage, device, &failed);
    if (ok) {
      device.DrawSheet(list, u, sheet);
      ok = Run(&PrintDevice::EndPage, device, &failed);
    }
    if (ok) ok = Run(&PrintDevice::EndDocument, device, &failed);
    if (!ok) {
      device.AbortDocument();
      return failed ? kPrintFailed : kPrintCancelled;
    }
  }
  return kPrintDone;
}

}  // namespace

int PrintScore(const PrintRequest& rq, PrintDevice& device, const PrintHooks& hooks) {
  // The song is kept whole and put back afterwards: transposing back by the reverse interval
  // would lose pitches held at 0 or 127 and the spelling, and laying out for the printer
  // writes printer positions into the events.
  std::vector<uint8_t> kept;
  // Without a snapshot the song cannot be restored, which matters only when transposing;
  // untransposed printing goes on and re-notates for the screen at the end.
  if (TakeSongSnapshot(&kept) != kUndoOk) {
    kept.clear();
    if (rq.settings.halfSteps != 0) {
      ShowMessageId(kMsgPrintOutOfMemory);
      return kPrintFailed;
    }
  }
  TranscriptionEnv& env = Transcription();
  // The previous flag values are kept and restored, so the flags end as they were before the call.
  const bool wasPrinting = env.printing, wasLayingOut = env.layingOutForPrinter;
  env.printing = true;
  env.layingOutForPrinter = true;

  int outcome = kPrintDone;
  if (rq.settings.halfSteps != 0 && hooks.transpose &&
      hooks.transpose(rq.settings.halfSteps) != 0) {
    ShowMessageId(kMsgCannotPrint);
    outcome = kPrintFailed;
  }
  if (outcome == kPrintDone) {
    if (hooks.renotate) hooks.renotate();
    const ScoreUnits u = device.Units();
    const PrintFrame frame = device.Frame();
    const PrintBox box = PrintContentBox(frame);
    ScoreLayoutOptions o;
    o.units = u;
    o.pageView = true;
    o.onlyTracks = &rq.tracks;
    o.left = (rq.settings.flags & kPrintTrackNumbers) ? 3 * u.h : 0;
    o.top = 0;
    int paper = box.right - box.left;
    // The page view's width in thousandths of an inch becomes pixels, multiplied in 64 bits: 8500
    // at 300 dpi gives 2550.
    int width = rq.pageWidth > 0 ? static_cast<int>(static_cast<int64_t>(rq.pageWidth) *
                                                    frame.dpiX / 1000)
                                 : paper;
    // Room for the track numbers and one space on the right are taken off, but the layout is never
    // narrower than 16 spaces.
    o.width = std::max(width - o.left - u.h, 16 * u.h);
    DisplayList list;
    BuildScore(o, &list);
    AddPrintNumbers(&list, u, rq.settings.flags);
    PrintPlan plan;
    PlanPrint(list, u, frame, rq.settings, &plan);
    outcome = PrintSheets(rq, list, u, plan, device);
  }

  env.printing = wasPrinting;
  env.layingOutForPrinter = wasLayingOut;
  // A failed restore goes to the out-of-memory handler.
  if (!kept.empty()) {
    if (PutSongSnapshot(kept) != kUndoOk) RunOutOfMemoryHandler();
  } else if (hooks.renotate) {
    hooks.renotate();  // the screen's notation again
  }
  return outcome;
}

}  // namespace nv
