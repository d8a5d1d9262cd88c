/*
 * Decides, for the bar line between two measures, which notes held over it continue into notes
 * behind it and which end, by reading the raw event records of both measure blocks. Read collects
 * tied-out notes before the line and candidate notes after it, pairs them key by key, and marks
 * each side's result. Both lists are then sorted by record offset so HeldAt, RestrikeAt and
 * ContinuesAt can binary-search them. Read must run before any query.
 */
#include "song/bar_line_ties.h"

#include <algorithm>

#include "song/block_store.h"
#include "song/event_records.h"
#include "song/song_records.h"

namespace nv {

namespace {

// Little-endian 16-bit read.
uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool HasCode(const uint8_t* rec, int cb, uint8_t code) {
  // The top 3 bits of the word at byte 26 give 0 to 7 attribute codes from byte 28, never read
  // past the record's length.
  int attrs = U16(rec + 26) >> 13;
  for (int i = 0; i < attrs && 28 + i < cb; ++i)
    if (rec[28 + i] == code) return true;
  return false;
}

enum : uint8_t { kPlainHeld = 1, kLateHeld = 2 };
enum : uint8_t { kTiedInDownbeat = 1, kPlainDownbeat = 2, kLater = 3 };

}  // namespace

void BarLineTies::Collect(uint16_t id, bool behind, std::vector<Note>* out) {
  out->clear();
  const MeasureHeader* m = BLK_As<MeasureHeader>(id);
  if (m && m->kind == kKindLoopMeasure) {
    id = LoopTemplateId(m);
    m = BLK_As<MeasureHeader>(id);
  }
  if (!m || m->kind != kKindMeasure) return;
  // A numerator outside 1 to 16 is read as 4 beats.
  const int barLen = (m->numerator >= 1 && m->numerator <= 16 ? m->numerator : 4) * kTicksPerBeat;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(m);
  uint32_t end = m->bytesUsed;
  // The scan never passes the block's size even when bytesUsed claims more.
  if (end > BLK_Size(id)) end = BLK_Size(id);
  uint32_t off = kFirstEventOffset;
  uint16_t order = 0;
  for (int k = 0; k < m->eventCount && off + 6 <= end; ++k) {
    const uint8_t* rec = base + off;
    int cb = rec[0];
    // A record shorter than 6 bytes or running past the end stops the scan; non-notes and notes
    // under 28 bytes are skipped without taking an order number.
    if (cb < 6 || off + cb > end) break;
    uint32_t here = off;
    off += cb;
    if (static_cast<int16_t>(U16(rec + 2)) != kEvNote || cb < 28) continue;
    Note n{};
    n.offset = static_cast<uint16_t>(here);
    // The key joins the low 7 bits of byte 16 with byte 20 shifted up by 7.
    n.key = static_cast<uint16_t>((rec[16] & 0x7F) | rec[20] << 7);
    n.order = order++;
    int time = U16(rec + 4);
    n.time = static_cast<int16_t>(time > 32767 ? 32767 : time);
    if (!behind) {
      int dur = static_cast<int16_t>(U16(rec + 14));
      // A duration of -1 lasts to the bar line and anything below -1 lasts 1 tick; in a bar of L
      // ticks, a tied-out note at L-100 with duration 100 is plain-held, and with duration 150 and
      // the late mark it is late-held.
      int len = dur == -1 ? barLen - time : dur < -1 ? 1 : dur;
      // A tie mark holds a note that reaches the bar line; a late note pairs with a downbeat
      // note that lost its tie-in mark only when it sounds past the bar line.
      if (!HasCode(rec, cb, kAttrTiesOut) || time + len < barLen) continue;
      n.kind = HasCode(rec, cb, kAttrLate) && time + len > barLen ? kLateHeld : kPlainHeld;
    } else {
      bool tiedIn = HasCode(rec, cb, kAttrTiedIn);
      if (time == 0)
        n.kind = tiedIn ? kTiedInDownbeat : kPlainDownbeat;
      else if (tiedIn)
        continue;  // a piece notation made inside the measure: never struck
      else
        n.kind = kLater;
    }
    out->push_back(n);
  }
}

void BarLineTies::Read(uint16_t before, uint16_t after) {
  before_ = before;
  after_ = after;
  Collect(before, false, &held_);
  if (held_.empty()) {  // nothing to continue: every note behind the bar line is struck
    behind_.clear();
    return;
  }
  Collect(after, true, &behind_);
  // Both sides grouped by key, each group in stored order.
  auto byKey = [](const Note& a, const Note& b) {
    return a.key != b.key ? a.key < b.key : a.order < b.order;
  };
  std::vector<Note>& held = held_;
  std::vector<Note>& behind = behind_;
  std::sort(held.begin(), held.end(), byKey);
  std::sort(behind.begin(), behind.end(), byKey);
  size_t h = 0, b = 0;
  // A merge walk over both key-sorted lists, handling one key group per pass.
  while (h < held.size() || b < behind.size()) {
    uint16_t key = h < held.size() && (b >= behind.size() || held[h].key <= behind[b].key)
                       ? held[h].key
                       : behind[b].key;
    size_t h1 = h, b1 = b;
    int heldCount = 0, late = 0, tiedIn = 0, plain = 0;
    for (; h1 < held.size() && held[h1].key == key; ++h1, ++heldCount)
      late += held[h1].kind == kLateHeld;
    for (; b1 < behind.size() && behind[b1].key == key; ++b1) {
      tiedIn += behind[b1].kind == kTiedInDownbeat;
      plain += behind[b1].kind == kPlainDownbeat;
    }
    // Tied-in downbeats pair first with held notes; plain downbeats take only late-held notes left
    // over: 2 held (1 late), 1 tied-in and 1 plain give plainGo 1 and tiedGo 1, while 1 late held
    // note gives plainGo 0 and tiedGo 1.
    int plainGo = std::min({plain, late, std::max(0, heldCount - tiedIn)});
    int tiedGo = std::min(tiedIn, heldCount - plainGo);
    int continued = tiedGo + plainGo;
    int restrike = -1, seenTied = 0, seenPlain = 0;
    // The first tiedGo tied-in and first plainGo plain downbeats in stored order continue; the
    // earliest time among the rest becomes the restrike time, -1 when none.
    for (size_t i = b; i < b1; ++i) {
      Note& n = behind[i];
      bool goes = n.kind == kTiedInDownbeat  ? seenTied++ < tiedGo
                  : n.kind == kPlainDownbeat ? seenPlain++ < plainGo
                                             : false;
      n.result = goes ? 1 : 0;
      if (!goes && (restrike < 0 || n.time < restrike)) restrike = n.time;
    }
    for (size_t i = h; i < h1; ++i) {
      // The first continued held notes of the key continue; the rest end, and the time field is
      // reused for the restrike time.
      held[i].result = static_cast<int>(i - h) < continued ? kContinued : kEnds;
      held[i].time = static_cast<int16_t>(held[i].result == kEnds ? restrike : -1);
    }
    h = h1;
    b = b1;
  }
  // Back into stored order, where the lookups by offset search.
  auto byOffset = [](const Note& a, const Note& b) { return a.offset < b.offset; };
  std::sort(held.begin(), held.end(), byOffset);
  std::sort(behind.begin(), behind.end(), byOffset);
}

// Requires the list sorted by offset, as Read leaves it.
const BarLineTies::Note* BarLineTies::Find(const std::vector<Note>& v, uint16_t offset) const {
  auto it = std::lower_bound(v.begin(), v.end(), offset,
                             [](const Note& n, uint16_t o) { return n.offset < o; });
  return it != v.end() && it->offset == offset ? &*it : nullptr;
}

// A note not among the held ones reports kNotHeld.
BarLineTies::Held BarLineTies::HeldAt(uint16_t offset) const {
  const Note* n = Find(held_, offset);
  return n ? static_cast<Held>(n->result) : kNotHeld;
}

// -1 for a note that continues or is not held.
int BarLineTies::RestrikeAt(uint16_t offset) const {
  const Note* n = Find(held_, offset);
  return n ? n->time : -1;
}

bool BarLineTies::ContinuesAt(uint16_t offset) const {
  const Note* n = Find(behind_, offset);
  // True only for behind notes that Read paired with a held note.
  return n && n->result == 1;
}

}  // namespace nv
