// The display list of hand-made notation: ledger lines, key and time signatures, the
// whole-measure rest, hidden notes, the parts of a note, ties and tuplets, damaged measures.
#include "score/score_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "base/platform.h"
#include "halvik/music_font.h"
#include "score/hit_test.h"
#include "score/notation_fields.h"
#include "score/transcription.h"
#include "song/event_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSongGlobals();
    ResetTranscription();
    ASSERT_EQ(NewSong(3), 0);
    HeaderA().rulerResolution = 16;
    for (int b = 0; b < 3; ++b) {
      MeasureByVoiceBar(0, b, &bars[b]);
      Clear(b);
    }
    o.units = ScreenUnits(20, 20);  // H = V = 10, B = 9
  }
  void TearDown() override {
    ResetTranscription();
    ResetSongGlobals();
  }
  // Removes the bar's events (the new song's whole rest).
  void Clear(int bar) {
    auto* m = BLK_As<MeasureHeader>(bars[bar]);
    m->bytesUsed = kFirstEventOffset;
    m->eventCount = 0;
  }
  // A notated note: start and length in ticks, staff position v, display word, flags, stem.
  uint16_t Note(int bar, int pitch, int start, int len, int v, uint16_t display = 0,
                uint8_t flags = 0, int stem = 35, int acc = 15, std::vector<uint8_t> attrs = {}) {
    uint8_t rec[40] = {};
    auto* n = reinterpret_cast<NoteEvent*>(rec);
    MakeNote(n, pitch, 0, static_cast<uint16_t>(start), static_cast<uint16_t>(len), 80, 64);
    n->notatedStart = static_cast<uint16_t>(start);
    n->notatedDuration = static_cast<uint16_t>(len);
    n->notation = static_cast<uint16_t>(acc << 8);
    rec[kFldVertical] = static_cast<uint8_t>(v & 0xFF);
    rec[kFldVertical + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    rec[kFldFlags] = flags;
    rec[kFldStem] = static_cast<uint8_t>(static_cast<int8_t>(stem));
    for (size_t i = 0; i < attrs.size(); ++i) {
      if (i >= 2) n->h.cb = static_cast<uint8_t>(n->h.cb + 1);
      rec[28 + i] = attrs[i];
    }
    n->attrBits = static_cast<uint16_t>(display | attrs.size() << 13);
    uint16_t off = 0;
    EXPECT_NE(InsertEvent(bars[bar], static_cast<uint16_t>(start), rec, false, kLayerOrdinary, &off),
              kInsertFailed);
    return off;
  }
  uint16_t Rest(int bar, int start, int len, uint8_t symbol, int v, int16_t stored = 0) {
    uint8_t rec[18] = {};
    auto* r = reinterpret_cast<RestEvent*>(rec);
    r->h.cb = 18;
    r->h.type = kEvRest;
    r->h.time = static_cast<uint16_t>(start);
    r->duration10 = static_cast<uint16_t>(start);
    r->duration12 = static_cast<uint16_t>(len);
    r->duration = static_cast<uint16_t>(len);
    rec[kFldRestSymbol] = symbol;
    rec[kFldVertical] = static_cast<uint8_t>(v & 0xFF);
    rec[kFldVertical + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    rec[kFldHorizontal] = static_cast<uint8_t>(stored & 0xFF);
    rec[kFldHorizontal + 1] = static_cast<uint8_t>((stored >> 8) & 0xFF);
    uint16_t off = 0;
    EXPECT_NE(InsertEvent(bars[bar], static_cast<uint16_t>(start), rec, false, kLayerOrdinary, &off),
              kInsertFailed);
    return off;
  }
  void SetKeyClef(int bar, int key, int clef) {
    auto* m = BLK_As<MeasureHeader>(bars[bar]);
    m->key = static_cast<uint8_t>(key);
    m->clef = static_cast<uint8_t>(clef);
  }
  DisplayList Build() {
    DisplayList list;
    EXPECT_EQ(BuildScore(o, &list), 0);
    return list;
  }
  std::vector<DisplayItem> Of(const DisplayList& l, ItemClass c, uint32_t bar = 0xFFFFFFFF) {
    std::vector<DisplayItem> v;
    for (const DisplayItem& it : l.items)
      if (it.cls == c && (bar == 0xFFFFFFFF || it.bar == bar)) v.push_back(it);
    return v;
  }
  std::string Glyphs(const std::vector<DisplayItem>& items) {
    std::string s;
    for (const DisplayItem& it : items) s += static_cast<char>(it.code);
    return s;
  }
  int Ref(const DisplayList& l) { return l.staves.at(0).top; }
  // The offset of a bar's note by pitch, start and voice (an insertion at the same tick moves
  // the notes stored there before it).
  uint16_t OffsetOf(int bar, int pitch, int start, int voice = 1) {
    for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(bars[bar])->bytesUsed;
         off = NextEventOffset(bars[bar], off)) {
      const uint8_t* e = BLK_Ptr(bars[bar]) + off;
      auto* n = reinterpret_cast<const NoteEvent*>(e);
      if (n->h.type == kEvNote && n->pitch == pitch && n->notatedStart == start &&
          EventVoiceStaff(e).voice == voice)
        return off;
    }
    return 0;
  }

  ScopedFakePlatform platform;
  uint16_t bars[3] = {};
  ScoreLayoutOptions o;
};

TEST_F(Layout, LedgerLinesCountFromTheFirstLineOutsideTheStaff) {
  struct Case {
    int v, lines, firstDepthV;  // depth of the first line below the top line, in V
  } cases[] = {
      {-45, 0, 0},  {-50, 1, 5},  {-55, 1, 5}, {-60, 2, 5}, {-65, 2, 5}, {-80, 4, 5},
      {-40, 0, 0},  {0, 0, 0},    {5, 0, 0},   {10, 1, -1}, {15, 1, -1}, {20, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    Clear(0);
    uint16_t off = Note(0, 60, 0, 384, c.v, 0, 1, 0);
    DisplayList l = Build();
    std::vector<DisplayItem> ledgers;
    for (const DisplayItem& it : Of(l, ItemClass::kLedger, 0))
      if (it.event == off) ledgers.push_back(it);
    ASSERT_EQ(static_cast<int>(ledgers.size()), c.lines);
    if (c.lines == 0) continue;
    EXPECT_EQ(ledgers[0].p[1], Ref(l) + c.firstDepthV * 10);
    // A line every L, running H either side of the head.
    for (size_t i = 1; i < ledgers.size(); ++i)
      EXPECT_EQ(ledgers[i].p[1] - ledgers[i - 1].p[1], c.firstDepthV > 0 ? 10 : -10);
    std::vector<DisplayItem> heads = Of(l, ItemClass::kNotehead);
    ASSERT_EQ(heads.size(), 1u);
    int x = heads[0].p[0] + 5;
    EXPECT_EQ(ledgers[0].p[0], x - 10);
    EXPECT_EQ(ledgers[0].p[2], x + 10);
  }
}

TEST_F(Layout, WholeMeasureRestIsCentredWhateverItsStoredPlace) {
  for (int16_t stored : {0, 37, 9999, -500}) {
    SCOPED_TRACE(stored);
    Clear(1);
    uint16_t off = Rest(1, 0, 384, 0xC0, -10, stored);
    DisplayList l = Build();
    std::vector<DisplayItem> rests = Of(l, ItemClass::kRest, 1);
    ASSERT_EQ(rests.size(), 1u);
    EXPECT_EQ(rests[0].code, kGlyphWholeRest);
    const BarPlace& p = l.bars.at(1);
    int w = GlyphWidth(kGlyphWholeRest, o.units);
    int centre = rests[0].p[0] + w / 2;
    EXPECT_NEAR(centre, (p.contentLeft + p.right) / 2, 1);
    // Hanging from the second line: its cell top is B above it.
    EXPECT_EQ(rests[0].p[1], Ref(l) + 10 - 9);
    // The centred place is written back, in hundredths of the logical H.
    const uint8_t* e = BLK_Ptr(bars[1]) + off;
    int16_t back = static_cast<int16_t>(e[kFldHorizontal] | e[kFldHorizontal + 1] << 8);
    EXPECT_EQ(back, (rests[0].p[0] - p.contentLeft) * 100 / 10);
  }
}

TEST_F(Layout, KeySignatures) {
  struct Case {
    int key, clef;
    const char* glyphs;
  } cases[] = {
      {13, 0, ""},
      {0, 0, ""},                        // unset, as in a new song or a file without a key: C major
      {31, 0, ""},                       // A minor: no signs
      {12, 0, "\""},                     // G major
      {11, 0, "\"\""},                   // D major
      {14, 0, "#"},                      // F major
      {32, 0, "#"},                      // D minor, as F major
      {20, 0, "#######"},                // C flat major
      {6, 0, "\"\"\"\"\"\"\""},          // C sharp major
      {40, 0, "&&#####"},                // K = 22: nine flats, two of them double
      {22, 0, "%%\"\"\"\"\""},           // K = 4: nine sharps, two of them double
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    SetKeyClef(0, c.key, c.clef);
    DisplayList l = Build();
    EXPECT_EQ(Glyphs(Of(l, ItemClass::kKey, 0)), c.glyphs);
  }
}

TEST_F(Layout, KeySignaturePlaces) {
  // Two sharps: F on the top line, C 3V/2 lower and 9/10 H further right.
  SetKeyClef(0, 11, 0);
  SetKeyClef(1, 11, 0);
  SetKeyClef(2, 11, 0);
  DisplayList l = Build();
  std::vector<DisplayItem> k = Of(l, ItemClass::kKey, 0);
  ASSERT_EQ(k.size(), 2u);
  int ref = Ref(l);
  EXPECT_EQ(k[0].p[1], ref - 9);
  EXPECT_EQ(k[1].p[1] - k[0].p[1], 15);
  EXPECT_EQ(k[1].p[0] - k[0].p[0], 9);
  EXPECT_TRUE(Of(l, ItemClass::kKey, 1).empty());  // the same key is not drawn again

  // Flats fall back by 7V/2 when they would rise above the staff: B E A D G C F.
  SetKeyClef(0, 20, 0);
  l = Build();
  k = Of(l, ItemClass::kKey, 0);
  ASSERT_EQ(k.size(), 7u);
  const int flatDepths[7] = {20, 5, 25, 10, 30, 15, 35};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(k[i].p[1], ref + flatDepths[i] - 9) << i;
  // Sharps rise by 7V/2 when they would reach 3V - V/4: F C G D A E B.
  SetKeyClef(0, 6, 1);  // and in the bass clef one V lower
  l = Build();
  k = Of(l, ItemClass::kKey, 0);
  ASSERT_EQ(k.size(), 7u);
  const int sharpDepths[7] = {0, 15, -5, 10, 25, 5, 20};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(k[i].p[1], ref + sharpDepths[i] + 10 - 9) << i;
}

TEST_F(Layout, KeyChangeCancelsWhatTheNewKeyDoesNotKeep) {
  struct Case {
    int from, to;
    const char* glyphs;
  } cases[] = {
      {10, 12, "$$\""},           // A major to G major: naturals on C and G
      {12, 10, "\"\"\""},         // G to A: nothing to cancel
      {15, 12, "$$\""},           // B flat major to G major: both flats go
      {11, 13, "$$"},             // D major to C major
      {22, 13, "$$$$$$$"},        // K = 4 held at 6: seven naturals at the most
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    SetKeyClef(0, c.from, 0);
    SetKeyClef(1, c.to, 0);
    SetKeyClef(2, c.to, 0);
    DisplayList l = Build();
    EXPECT_EQ(Glyphs(Of(l, ItemClass::kKey, 1)), c.glyphs);
  }
}

TEST_F(Layout, TimeSignatureDigits) {
  struct Case {
    int num, den;
    const char* glyphs;
    int denShift;  // the lower number's offset from the upper one's first digit
  } cases[] = {
      {4, 4, ",,", 0}, {3, 4, "+,", 0}, {12, 8, ")*0", 5}, {6, 8, ".0", 0}, {2, 16, "*)." , -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
    uint16_t markId = 0;
    RulermarkHeader* r = RulermarkByBar(0, &markId);
    r->numerator = static_cast<uint8_t>(c.num);
    r->sigBits = static_cast<uint8_t>((c.den - 1) << 4);
    BLK_As<TimeSigRecord>(r->timeSig)->numerator = static_cast<uint8_t>(c.num);
    BLK_As<TimeSigRecord>(r->timeSig)->denominator = static_cast<uint8_t>(c.den);
    BLK_As<MeasureHeader>(bars[0])->numerator = static_cast<uint8_t>(c.num);
    DisplayList l = Build();
    std::vector<DisplayItem> t = Of(l, ItemClass::kTime, 0);
    ASSERT_EQ(Glyphs(t), c.glyphs);
    int ref = Ref(l);
    size_t upper = c.num >= 10 ? 2 : 1;
    EXPECT_EQ(t[0].p[1], ref + 10 - 9);          // the numerator one V below the top line
    EXPECT_EQ(t[upper].p[1], ref + 30 - 9);      // the denominator three V below it
    EXPECT_EQ(t[upper].p[0] - t[0].p[0], c.denShift);
    if (upper == 2) {
      EXPECT_EQ(t[1].p[0] - t[0].p[0], 10);  // the second digit H further right
    }
    // The signature is drawn at the song's start only while it does not change.
    EXPECT_TRUE(Of(l, ItemClass::kTime, 1).size() == (c.num == 4 && c.den == 4 ? 0u : 2u));
  }
}

TEST_F(Layout, HiddenNotesDrawNothing) {
  uint16_t shown = Note(0, 60, 0, 192, -50, 0x11, 0, 35, 3);
  uint16_t hidden = Note(0, 62, 384, 96, -45, 0x11, 0, 35, 3, {kAttrLate});
  DisplayList l = Build();
  int forShown = 0;
  for (const DisplayItem& it : l.items) {
    EXPECT_NE(it.event, hidden) << ItemClassName(it.cls);
    forShown += it.event == shown;
  }
  EXPECT_GE(forShown, 4);  // head, ledger, stem, accidental
  EXPECT_EQ(l.Count(ItemClass::kNotehead), 1u);
}

TEST_F(Layout, PartsOfANote) {
  // A dotted quarter with a sharp on the middle line (stem up), a double-flatted eighth with
  // its own flag in a space (stem down, on the left), a hollow half with two dots.
  uint16_t a = Note(0, 71, 0, 144, -20, kDwDot, 0, 35, 3);
  uint16_t b = Note(0, 69, 144, 48, -25, kDwOwnFlags | 1, kNfStemLeft, -35, 0);
  uint16_t c = Note(0, 64, 192, 192, -15, kDwDoubleDot, 1, 35);
  DisplayList l = Build();
  int ref = Ref(l);
  int left = l.bars.at(0).contentLeft;
  auto item = [&](ItemClass cls, uint16_t ev, size_t k = 0) {
    std::vector<DisplayItem> v;
    for (const DisplayItem& it : Of(l, cls, 0))
      if (it.event == ev) v.push_back(it);
    EXPECT_GT(v.size(), k) << ItemClassName(cls) << " of " << ev;
    return v.size() > k ? v[k] : DisplayItem{};
  };
  // Heads: cell top B above the staff place, H/2 left of the note's x; the x follows time.
  DisplayItem ha = item(ItemClass::kNotehead, a), hb = item(ItemClass::kNotehead, b),
              hc = item(ItemClass::kNotehead, c);
  EXPECT_EQ(ha.code, kGlyphFilledHead);
  EXPECT_EQ(ha.measure, bars[0]);
  EXPECT_EQ(hc.code, kGlyphHollowHead);
  EXPECT_EQ(ha.p[1], ref + 20 - 9);
  EXPECT_EQ(hb.p[1], ref + 25 - 9);
  int xa = ha.p[0] + 5, xb = hb.p[0] + 5, xc = hc.p[0] + 5;
  EXPECT_EQ(xa, left + 40);  // division 0 stands behind the inset of four H
  EXPECT_NEAR((xb - xa) * 4, (xc - xa) * 3, 4);  // 144 and 192 ticks apart
  // Dot: on a line 3V/4 above the centre, 3 half-units right; in a space V/4.
  DisplayItem da = item(ItemClass::kDot, a);
  EXPECT_EQ(da.p[0], xa + 15);
  EXPECT_EQ(da.p[1], ref + 20 - 7 - 9);
  EXPECT_EQ(Of(l, ItemClass::kDot).size(), 3u);
  EXPECT_EQ(item(ItemClass::kDot, c, 0).p[1], ref + 15 - 2 - 9);
  // Accidentals 3H/2 left of the note; the double flat 2 pixels further.
  DisplayItem aa = item(ItemClass::kAccidental, a), ab = item(ItemClass::kAccidental, b);
  EXPECT_EQ(aa.code, kGlyphSharp);
  EXPECT_EQ(aa.p[0], xa - 15);
  EXPECT_EQ(ab.code, kGlyphDoubleFlat);
  EXPECT_EQ(ab.p[0], xb - 15 - 2);
  // Stems: up on the right from the head, down on the left.
  DisplayItem sa = item(ItemClass::kStem, a), sb = item(ItemClass::kStem, b);
  EXPECT_EQ(sa.p[0], xa + 5);
  EXPECT_EQ(sa.p[1], ref + 20);
  EXPECT_EQ(sa.p[3], ref + 20 - 35);
  EXPECT_EQ(sb.p[0], xb - 5);
  EXPECT_EQ(sb.p[3], ref + 25 + 35);
  // One flag of a down stem at the stem's end.
  DisplayItem fb = item(ItemClass::kFlag, b);
  EXPECT_EQ(fb.code, kGlyphFlagDown);
  EXPECT_EQ(fb.p[0], xb - 5);
  EXPECT_EQ(fb.p[1], ref + 25 + 35 - 9);
  EXPECT_EQ(Of(l, ItemClass::kFlag).size(), 1u);
}

TEST_F(Layout, BeamsJoinStemEndsOneVApartTowardTheHeads) {
  // Eighth, sixteenth, sixteenth: one beam to the second note, two to the third.
  uint16_t a = Note(0, 72, 0, 48, -15, 0x10, 0, 35);
  uint16_t b = Note(0, 72, 48, 24, -15, 0x21, 0, 35);
  uint16_t c = Note(0, 72, 72, 24, -15, 0x02, 0, 35);
  DisplayList l = Build();
  std::vector<DisplayItem> beams = Of(l, ItemClass::kBeam);
  ASSERT_EQ(beams.size(), 3u);
  EXPECT_EQ(beams[0].event, b);
  EXPECT_EQ(beams[1].event, c);
  EXPECT_EQ(beams[2].event, c);
  EXPECT_EQ(beams[2].p[1] - beams[1].p[1], 10);   // the second beam one V lower (stems up)
  EXPECT_EQ(beams[0].p[5] - beams[0].p[1], 3);    // four lines thick on screen
  (void)a;
  EXPECT_TRUE(Of(l, ItemClass::kFlag).empty());
}

// A chord has one stem, on the heads' right when it points up and on their left when down,
// from the head farthest from its end to the farthest end any head's stem reaches (the engine
// stores short linking stems between the heads); its flags hang from that end.
TEST_F(Layout, ChordsAndNotesStandOnOneStemOnTheirSide) {
  struct Head {
    int v, stem;
    uint8_t flags;
  };
  struct Case {
    const char* name;
    std::vector<Head> heads;
    uint16_t display;
    int fromV, toV, side;  // the stem from fromV to toV, side -1 left of the heads, +1 right
  } cases[] = {
      {"up note, stray left flag", {{-20, 35, kNfStemLeft}}, 0, -20, 15, 1},
      {"down note, no left flag", {{-5, -35, 0}}, 0, -5, -40, -1},
      {"up chord, links stored top first", {{0, 25, 0}, {25, 35, 0}, {-70, 70, 0}}, 0, -70, 60, 1},
      {"down chord", {{-10, -45, kNfStemLeft}, {15, -25, kNfStemLeft}, {-55, -35, kNfStemLeft}},
       0, 15, -90, -1},
      {"up eighth chord with flag", {{-30, 10, 0}, {-20, 35, 0}}, kDwOwnFlags | 1, -30, 15, 1},
      {"down eighth chord with flag", {{-5, -35, kNfStemLeft}, {0, -5, kNfStemLeft}},
       kDwOwnFlags | 1, 0, -40, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear(0);
    for (const Head& h : c.heads) Note(0, 60, 0, 96, h.v, c.display, h.flags, h.stem);
    DisplayList l = Build();
    int ref = Ref(l);
    std::vector<DisplayItem> heads = Of(l, ItemClass::kNotehead, 0);
    ASSERT_EQ(heads.size(), c.heads.size());
    std::vector<DisplayItem> stems = Of(l, ItemClass::kStem, 0);
    ASSERT_EQ(stems.size(), 1u);
    int x = heads[0].p[0] + 5;
    EXPECT_EQ(stems[0].p[0], x + c.side * 5);
    EXPECT_EQ(stems[0].p[2], stems[0].p[0]);
    EXPECT_EQ(stems[0].p[1], ref - c.fromV);
    EXPECT_EQ(stems[0].p[3], ref - c.toV);
    std::vector<DisplayItem> flags = Of(l, ItemClass::kFlag, 0);
    ASSERT_EQ(flags.size(), (c.display & kDwOwnFlags) ? 1u : 0u);
    for (const DisplayItem& f : flags) {
      EXPECT_EQ(f.code, c.side > 0 ? kGlyphFlagUp : kGlyphFlagDown);
      EXPECT_EQ(f.p[0], stems[0].p[0]);
      EXPECT_EQ(f.p[1], stems[0].p[3] - 9);
    }
  }
}

// Between two beamed notes run as many beams as both share; a level only one of them holds is
// a short beam one H long at its stem (a sixteenth beside an eighth or a dotted eighth).
TEST_F(Layout, BeamLevelsOneNoteHoldsAloneAreShortBeams) {
  struct Short {
    int note, dir;  // at which note (0, 1, 2) and pointing left (-1) or right (+1)
  };
  struct Case {
    const char* name;
    std::vector<uint16_t> display;  // left count | right count << 4, per note
    int full;                       // beams from stem to stem
    std::vector<Short> shorts;
  } cases[] = {
      {"eighth, sixteenth", {0x10, 0x01 | 0x00}, 1, {}},
      {"eighth, then sixteenth", {0x10, 0x02}, 1, {{1, -1}}},
      {"sixteenth, eighth", {0x20, 0x01}, 1, {{0, 1}}},
      {"dotted eighth, sixteenth, eighth", {0x10, 0x21, 0x01}, 2, {{1, -1}}},
      {"sixteenths", {0x20, 0x22, 0x02}, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear(0);
    std::vector<uint16_t> offs;
    for (size_t k = 0; k < c.display.size(); ++k)
      offs.push_back(Note(0, 72, static_cast<int>(k) * 96, 48, -15, c.display[k], 0, 35));
    DisplayList l = Build();
    std::vector<DisplayItem> stems = Of(l, ItemClass::kStem, 0);
    ASSERT_EQ(stems.size(), c.display.size());
    int full = 0;
    std::vector<Short> shorts;
    for (const DisplayItem& b : Of(l, ItemClass::kBeam, 0)) {
      int width = b.p[2] - b.p[0];
      if (width > 10) {
        ++full;
        continue;
      }
      EXPECT_EQ(width, 10);  // one H
      for (size_t k = 0; k < stems.size(); ++k) {
        if (b.p[0] == stems[k].p[0]) shorts.push_back({static_cast<int>(k), 1});
        if (b.p[2] == stems[k].p[0]) shorts.push_back({static_cast<int>(k), -1});
      }
      EXPECT_EQ(b.p[1], stems[0].p[3] - 1 + 10);  // the second level, one V toward the heads
    }
    EXPECT_EQ(full, c.full);
    ASSERT_EQ(shorts.size(), c.shorts.size());
    for (size_t i = 0; i < shorts.size(); ++i) {
      EXPECT_EQ(shorts[i].note, c.shorts[i].note);
      EXPECT_EQ(shorts[i].dir, c.shorts[i].dir);
    }
  }
}

// A beam runs from stem end to stem end of its group, a chord in it included, and every stem
// of the group still points the way it did, clear of its heads.
TEST_F(Layout, BeamsMeetTheEndsOfChordStems) {
  struct Case {
    const char* name;
    int sign;       // 1 stems up, -1 down
    int first, a, b;  // single head, then a chord's two heads, stored nearest the beam first
  } cases[] = {
      {"down, a second", -1, -10, -15, -20},
      {"down, wide", -1, -5, 0, -40},
      {"up, wide", 1, -30, -35, 10},
      {"up, a second", 1, -25, -30, -25 + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear(0);
    uint8_t side = c.sign < 0 ? kNfStemLeft : 0;
    uint16_t first = Note(0, 74, 0, 48, c.first, 0x10, side, c.sign * 35);
    // The engine links the chord's heads: the first reaches the second, the second is full.
    uint16_t lead = Note(0, 73, 48, 48, c.a, 0x01, side, c.b - c.a);
    Note(0, 71, 48, 48, c.b, 0x01, side, c.sign * 35);
    DisplayList l = Build();
    std::vector<DisplayItem> stems = Of(l, ItemClass::kStem, 0);
    ASSERT_EQ(stems.size(), 2u);
    std::vector<DisplayItem> beams = Of(l, ItemClass::kBeam, 0);
    ASSERT_EQ(beams.size(), 1u);
    EXPECT_EQ(beams[0].event, lead);
    EXPECT_EQ(stems[0].event, first);
    // The beam's band lies on the two stem ends (offsets -1 ... 2 on screen).
    EXPECT_EQ(beams[0].p[0], stems[0].p[0]);
    EXPECT_EQ(beams[0].p[1], stems[0].p[3] - 1);
    EXPECT_EQ(beams[0].p[2], stems[1].p[0]);
    EXPECT_EQ(beams[0].p[3], stems[1].p[3] - 1);
    int ref = Ref(l);
    int nearest[2] = {c.first, c.sign > 0 ? std::max(c.a, c.b) : std::min(c.a, c.b)};
    int farthest[2] = {c.first, c.sign > 0 ? std::min(c.a, c.b) : std::max(c.a, c.b)};
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(stems[k].p[1], ref - farthest[k]);
      // At least one V beyond the head nearest the beam, on the stem's side.
      EXPECT_GE(c.sign * (ref - nearest[k] - stems[k].p[3]), 10) << k;
    }
  }
}

TEST_F(Layout, TiesRunBetweenPartnersAcrossTheBarLine) {
  Note(0, 67, 192, 192, -30, 0, 1, 35, 15, {kAttrTiesOut});
  Note(1, 67, 0, 96, -30, 0, 0, 35, 15, {kAttrTiedIn});
  DisplayList l = Build();
  std::vector<DisplayItem> ties = Of(l, ItemClass::kTie);
  ASSERT_EQ(ties.size(), 1u);
  std::vector<DisplayItem> heads = Of(l, ItemClass::kNotehead);
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_GT(ties[0].p[0], heads[0].p[0]);
  EXPECT_LT(ties[0].p[2], heads[1].p[0] + 10);
  EXPECT_GT(ties[0].p[3], 0);  // stems up: the tie bends below the heads

  // A row that begins with the second bar still shows the tie coming in.
  o.firstBar = 1;
  l = Build();
  EXPECT_EQ(Of(l, ItemClass::kTie).size(), 1u);
}

TEST_F(Layout, TupletsNumberTheirGroups) {
  // Three triplet eighths, beamed: a 3 and no bracket. A triplet of quarter and flagged
  // eighth: a 3 with a bracket. A duplet pair without beams: a 2 with a bracket. A group
  // begins where an item's place in its group is 0.
  struct Item {
    int bar, start, len;
    uint16_t display;
    int mark, place;
  } items[] = {
      {0, 0, 32, 0x10, 3, 0},  {0, 32, 32, 0x11, 3, 1},  {0, 64, 32, 0x01, 3, 2},
      {0, 96, 64, 0, 3, 0},    {0, 160, 32, kDwOwnFlags | 1, 3, 1},
      {0, 192, 96, 0, 0, 0},
      {1, 0, 144, 0, 2, 0},    {1, 144, 144, 0, 2, 1},
  };
  for (const Item& i : items) {
    uint16_t off = Note(i.bar, 72, i.start, i.len, -15, i.display, 0, 35);
    reinterpret_cast<NoteEvent*>(BLK_Ptr(bars[i.bar]) + off)->notation |=
        static_cast<uint16_t>(i.mark << 4 | i.place << 12);
  }
  DisplayList l = Build();
  std::vector<std::string> numbers;
  int bracketLines = 0;
  for (const DisplayItem& it : Of(l, ItemClass::kTuplet)) {
    if (it.kind == ItemKind::kText) numbers.push_back(l.texts[it.text]);
    if (it.kind == ItemKind::kLine) ++bracketLines;
  }
  EXPECT_EQ(numbers, (std::vector<std::string>{"3", "3", "2"}));
  EXPECT_EQ(bracketLines, 8);
}

TEST_F(Layout, RestsBySymbol) {
  struct Case {
    uint8_t symbol;
    char glyph;
    int strokes, dy;  // cell top below the place's top, on screen
  } cases[] = {
      {0x00, kGlyphWholeRest, 1, 0},    {0x40, kGlyphHalfRest, 1, 0},
      {0x80, kGlyphQuarterRest, 1, 0},  {0x81, kGlyphEighthRest, 1, 5},
      {0x82, kGlyphSixteenthRest, 1, 6}, {0x83, kGlyphRestStroke, 3, -3},
      {0x84, kGlyphRestStroke, 4, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    Clear(0);
    Rest(0, 96, 96, c.symbol, -20);
    DisplayList l = Build();
    std::vector<DisplayItem> r = Of(l, ItemClass::kRest, 0);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, c.glyph);
    EXPECT_EQ(std::max(1, r[0].p[2]), c.strokes);
    EXPECT_EQ(r[0].p[1], Ref(l) + 20 - 9 + c.dy);
  }
}

TEST_F(Layout, RestsOfLengthsWithoutASymbolAreDrawnByTheirLength) {
  struct Case {
    int len;
    char glyph;
    size_t dots;
  } cases[] = {
      {72, kGlyphEighthRest, 1},     // a dotted eighth
      {144, kGlyphQuarterRest, 1},   // a dotted quarter
      {288, kGlyphHalfRest, 1},      // a dotted half
      {6, kGlyphRestStroke, 0},      // a 64th keeps its four strokes
      {40, kGlyphRestStroke, 0},     // no value at all: as stored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    Clear(0);
    Rest(0, 0, c.len, 0x84, -20);
    DisplayList l = Build();
    std::vector<DisplayItem> r = Of(l, ItemClass::kRest, 0);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, c.glyph);
    EXPECT_EQ(Of(l, ItemClass::kDot, 0).size(), c.dots);
  }
}

TEST_F(Layout, LyricsStandUnderTheirNotesAndWaveStartsShowTheirFile) {
  ASSERT_EQ(MakeText(bars[0], 0, "Ah", 1), 0);  // stored before any note: under the first
  Note(0, 72, 96, 96, -15, 0, 0, 35);
  ASSERT_EQ(MakeText(bars[0], 97, "vi", 1), 0);
  Note(0, 74, 192, 96, -10, 0, 0, 35);
  ASSERT_EQ(MakeText(bars[0], 193, "o", 1), 0);
  ASSERT_EQ(MakeText(bars[0], 200, "not a lyric", 0), 0);
  ASSERT_EQ(MakeWave(bars[0], 200, "C:\\WAVES\\VOICE.WAV"), 0);
  // The lyric line under the staff, as transcription places it.
  for (uint16_t off = kFirstEventOffset; off && off < BLK_As<MeasureHeader>(bars[0])->bytesUsed;
       off = NextEventOffset(bars[0], off)) {
    uint8_t* e = BLK_Ptr(bars[0]) + off;
    if (reinterpret_cast<EventHead*>(e)->type == kEvText) e[kFldVertical] = static_cast<uint8_t>(-75);
    if (reinterpret_cast<EventHead*>(e)->type == kEvText) e[kFldVertical + 1] = 0xFF;
  }
  DisplayList l = Build();
  std::vector<DisplayItem> lyrics = Of(l, ItemClass::kLyric), heads = Of(l, ItemClass::kNotehead);
  ASSERT_EQ(lyrics.size(), 3u);
  ASSERT_EQ(heads.size(), 2u);
  const int under[3] = {0, 0, 1};  // each syllable under the head stored before it
  const char* words[3] = {"Ah", "vi", "o"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(l.texts[lyrics[i].text], words[i]);
    EXPECT_EQ(lyrics[i].p[0], heads[under[i]].p[0] + 5);  // centred under the head
    EXPECT_TRUE(lyrics[i].flags & kTextCentred);
    EXPECT_GT(lyrics[i].p[1], Ref(l) + 75);               // below the lyric line's top
  }
  std::vector<DisplayItem> texts;
  for (const DisplayItem& it : Of(l, ItemClass::kText))
    if (it.kind == ItemKind::kText) texts.push_back(it);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(l.texts[texts[0].text], "VOICE.WAV");
  EXPECT_EQ(texts[0].p[0] - 2, heads[1].p[0] + 5);        // at the note written before it
}

TEST(ScoreUnitsTable, ScreenAndPrinterRows) {
  struct Case {
    const char* what;
    ScoreUnits u;
    int h, v, b, l;
  } cases[] = {
      {"screen 24", ScreenUnits(24, 24), 12, 12, 10, 12},
      {"screen 20x30", ScreenUnits(20, 30), 10, 15, 13, 15},
      {"printer 300", PrinterUnits(300, 300), 21, 22, 15, 22},
      {"printer 600x300", PrinterUnits(600, 300), 42, 22, 15, 22},
      {"font metrics 72", FontMetricPrintUnits(72, 72, 24, 24), 9, 6, 6, 6},
      {"font metrics 120", FontMetricPrintUnits(120, 144, 24, 24), 9, 10, 12, 10},
      {"font metrics 240", FontMetricPrintUnits(240, 144, 24, 24), 18, 10, 12, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.u.h, c.h);
    EXPECT_EQ(c.u.v, c.v);
    EXPECT_EQ(c.u.b, c.b);
    EXPECT_EQ(c.u.l, c.l);
  }
  struct Listed {
    int dpi, h;
  } listed[] = {{360, 27}, {180, 14}, {120, 10}};
  for (const Listed& c : listed) {
    ScoreUnits u;
    ASSERT_TRUE(ListedPrinterUnits(c.dpi, &u));
    EXPECT_EQ(u.h, c.h);
    EXPECT_EQ(u.v, 13);
    EXPECT_EQ(u.b, 15);
    EXPECT_TRUE(u.printing);
  }
  ScoreUnits u;
  EXPECT_FALSE(ListedPrinterUnits(300, &u));
  EXPECT_FALSE(ScreenUnits(24, 24).printing);
}

TEST_F(Layout, PaperDrawsHeavierBeamsAndStemsAndPlacesRestsAndDigitsForPrint) {
  SetKeyClef(0, 12, 0);
  SetKeyClef(1, 12, 0);
  Note(0, 72, 0, 48, -15, 0x10, 0, 35);
  Note(0, 72, 48, 48, -15, 0x01, 0, 35);
  Rest(0, 96, 48, 0x81, -20);
  o.units = PrinterUnits(300, 300);  // H 21, V 22, B 15
  DisplayList l = Build();
  int ref = Ref(l);
  std::vector<DisplayItem> beams = Of(l, ItemClass::kBeam);
  ASSERT_EQ(beams.size(), 1u);
  EXPECT_EQ(beams[0].p[5] - beams[0].p[1], 9);  // ten lines, 8 ... -1
  EXPECT_EQ(Of(l, ItemClass::kStem)[0].code, 2);  // a second line beside the stem
  std::vector<DisplayItem> rest = Of(l, ItemClass::kRest);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].p[1], ref + 44 - 15 + 2 * 22 / 3);  // an eighth rest 2V/3 lower on paper
  std::vector<DisplayItem> digits = Of(l, ItemClass::kTime);
  ASSERT_FALSE(digits.empty());
  EXPECT_EQ(digits[0].p[1], ref + 22 - 15 - 22 / 6);  // digits V/6 higher on paper
  // The key is not repeated in a bar that keeps it.
  EXPECT_TRUE(Of(l, ItemClass::kKey, 1).empty());
}

TEST_F(Layout, TracksStandUnderEachOtherAndBarsAlign) {
  ASSERT_NE(AddVoice(BLK_As<VoiceBlock>(HeaderA().voice)->rulerHeader), 0);
  uint16_t second = 0;
  MeasureByVoiceBar(1, 0, &second);
  DisplayList l = Build();
  ASSERT_EQ(l.staves.size(), 2u);
  EXPECT_EQ(l.staves[1].top - l.staves[0].top, StaffAreaHeight(o.units));
  EXPECT_EQ(l.bars.size(), 3u);
  for (size_t i = 1; i < l.bars.size(); ++i) EXPECT_EQ(l.bars[i].left, l.bars[i - 1].right);
  EXPECT_EQ(l.Count(ItemClass::kStaff), 10u);

  // A range of one track.
  o.firstTrack = o.lastTrack = 1;
  l = Build();
  ASSERT_EQ(l.staves.size(), 1u);
  EXPECT_EQ(l.staves[0].track, 1);
}

TEST_F(Layout, PageViewFillsSystemsToThePageWidth) {
  for (int b = 0; b < 3; ++b) Note(b, 72, 0, 24, -15, 0, 0, 35);  // sixteenths: wide bars
  o.pageView = true;
  o.width = 700;
  DisplayList l = Build();
  ASSERT_GE(l.rows, 2);
  for (const BarPlace& p : l.bars) {
    bool lastInRow = &p == &l.bars.back() || (&p + 1)->row != p.row;
    if (lastInRow && p.row + 1 < l.rows) {
      EXPECT_EQ(p.right, o.width) << p.bar;
    }
    EXPECT_LE(p.right, o.width);
  }
  // Every row begins with a clef, and after the first with its bar's number.
  EXPECT_EQ(l.Count(ItemClass::kClef), static_cast<size_t>(l.rows));
  std::vector<std::string> numbers;
  for (const DisplayItem& it : Of(l, ItemClass::kText)) numbers.push_back(l.texts[it.text]);
  ASSERT_EQ(numbers.size(), static_cast<size_t>(l.rows - 1));
  EXPECT_EQ(numbers[0], std::to_string(l.bars[1].bar + 1));
}

TEST_F(Layout, DamagedMeasuresAreDrawnSafely) {
  Note(0, 72, 0, 96, -15, 0, 0, 35);
  Note(0, 74, 96, 96, -10, 0, 0, 35);
  auto* m = BLK_As<MeasureHeader>(bars[0]);
  struct Case {
    uint16_t bytesUsed;
    uint8_t firstSize;
  } cases[] = {{m->bytesUsed, 0}, {m->bytesUsed, 200}, {60000, 30}, {kFirstEventOffset + 3, 30}};
  uint16_t used = m->bytesUsed;
  for (const Case& c : cases) {
    m = BLK_As<MeasureHeader>(bars[0]);
    m->bytesUsed = c.bytesUsed;
    BLK_Ptr(bars[0])[kFirstEventOffset] = c.firstSize;
    DisplayList l;
    BuildScore(o, &l);
    EXPECT_LE(l.Count(ItemClass::kNotehead), 2u);
  }
  m = BLK_As<MeasureHeader>(bars[0]);
  m->bytesUsed = used;
}

// Accidentals across the two voices of a staff: an accidental holds for its line to the bar's
// end whichever voice wrote it; a note that differs shows its own, a natural cancelling it.
// A staff of one voice keeps what the engine stored.
TEST_F(Layout, AccidentalsHoldAcrossTheVoicesOfAStaff) {
  struct Head {
    int voice, start, v, pitch, stored;
  };
  struct Case {
    const char* name;
    int key;
    std::vector<Head> heads;  // in time order
    std::string drawn;        // accidental glyph of each head, '.' for none
  };
  const int kSharp = 3, kNatural = 2, kNone = 15;
  const Case cases[] = {
      // F#5 on the top line in voice 1, again later in voice 2: the sharp holds.
      {"SharpHoldsIntoTheOtherVoice", 13, {{1, 0, 0, 78, kSharp}, {2, 192, 0, 78, kSharp}}, "\"."},
      // F5 later in voice 2 cancels the sharp of voice 1.
      {"OtherVoiceCancels", 13, {{1, 0, 0, 78, kSharp}, {2, 192, 0, 77, kNone}}, "\"$"},
      // F4 is another space: its own sharp.
      {"AnotherOctaveIsAnotherLine", 13, {{1, 0, 0, 78, kSharp}, {2, 192, -35, 66, kSharp}},
       "\"\""},
      // In G major F is sharp: a natural in voice 2, then voice 1's F# needs its sharp back.
      {"KeySignatureNaturalThenSharp", 12,
       {{2, 0, 0, 77, kNatural}, {1, 96, 0, 78, kNone}}, "$\""},
      // Both voices at once: the first head of the line carries it.
      {"SameStartOneAccidental", 13, {{1, 0, 0, 78, kSharp}, {2, 0, 0, 78, kSharp}}, "\"."},
      // One voice only: the engine's accidentals stay, even one that repeats.
      {"OneVoiceKeepsTheEngines", 13, {{1, 0, 0, 78, kSharp}, {1, 192, 0, 78, kSharp}},
       "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear(0);
    SetKeyClef(0, c.key, 0);
    for (const Head& h : c.heads) {
      uint16_t off = Note(0, h.pitch, h.start, 96, h.v, 0, 0, h.voice == 1 ? 35 : -35, h.stored);
      SetEventVoiceStaff(BLK_Ptr(bars[0]) + off, h.voice == 1 ? 0 : 1);
    }
    DisplayList l = Build();
    std::string drawn;
    for (const Head& h : c.heads) {
      uint16_t off = OffsetOf(0, h.pitch, h.start, h.voice);
      char glyph = '.';
      for (const DisplayItem& it : Of(l, ItemClass::kAccidental, 0))
        if (it.event == off) glyph = static_cast<char>(it.code);
      drawn += glyph;
    }
    EXPECT_EQ(drawn, c.drawn);
  }
}

// A grace note is drawn cue-sized: its head, flag and accidental marked so and placed by the
// smaller cell, its stem and slash shorter than a note's; the mouse still finds its head.
TEST_F(Layout, GraceNotesAreCueSized) {
  Note(0, 74, 96, 0, -15, 0, kNfGrace, 0, 3);
  Note(0, 72, 96, 96, -20, 0, 0, 35);
  const uint16_t grace = OffsetOf(0, 74, 96), note = OffsetOf(0, 72, 96);
  DisplayList l = Build();
  const ScoreUnits& u = o.units;
  int graceHeads = 0, noteHeads = 0;
  for (const DisplayItem& it : l.items) {
    if (it.kind != ItemKind::kGlyph || (it.event != grace && it.event != note)) continue;
    bool cue = (it.flags & kGlyphCue) != 0;
    EXPECT_EQ(cue, it.event == grace) << ItemClassName(it.cls);
    if (it.cls != ItemClass::kNotehead) continue;
    int y = Ref(l) - (it.event == grace ? -15 : -20) * u.v / 10;
    // The cell's top lies the cue bias above the head's staff position.
    EXPECT_EQ(it.p[1], y - (cue ? Cue(u.b) : u.b));
    ++(cue ? graceHeads : noteHeads);
  }
  EXPECT_EQ(graceHeads, 1);
  EXPECT_EQ(noteHeads, 1);
  EXPECT_EQ(Glyphs(Of(l, ItemClass::kAccidental)), "\"");
  for (const DisplayItem& it : Of(l, ItemClass::kStem)) {
    int length = std::abs(it.p[3] - it.p[1]);
    if (it.event == grace) {
      EXPECT_EQ(length, Cue(3 * u.v));
    } else if (it.event == note) {
      EXPECT_GE(length, 3 * u.v);
    }
  }
  for (const DisplayItem& it : Of(l, ItemClass::kFlag)) {
    if (it.kind == ItemKind::kLine) {
      EXPECT_LE(std::abs(it.p[2] - it.p[0]), Cue(3 * u.h / 2));
    }
  }
  for (const DisplayItem& it : Of(l, ItemClass::kNotehead)) {
    bool cue = (it.flags & kGlyphCue) != 0;
    uint16_t measure = 0, offset = 0;
    int track = -1;
    uint32_t bar = 9;
    ASSERT_TRUE(HitEvent(l, u, it.p[0] + (cue ? Cue(u.h) : u.h) / 2, it.p[1] + (cue ? Cue(u.b) : u.b),
                         &measure, &offset, &track, &bar));
    EXPECT_EQ(offset, it.event);
  }
}

// A grand staff's brace stands left of the system's line, inside the picture: the systems
// begin BraceRoom further right (in score view and page view); a single staff does not move.
TEST_F(Layout, TheBraceOfAGrandStaffHasRoom) {
  o.left = 10;
  for (bool grand : {false, true}) {
    for (bool page : {false, true}) {
      SCOPED_TRACE(std::string(grand ? "grand" : "single") + (page ? ", page view" : ", score view"));
      Clear(0);
      uint16_t low = Note(0, 48, 0, 384, -25);
      if (grand) SetEventVoiceStaff(BLK_Ptr(bars[0]) + low, 6);
      o.pageView = page;
      o.width = page ? 1200 : 0;
      DisplayList l = Build();
      ASSERT_FALSE(l.bars.empty());
      EXPECT_EQ(l.bars.front().left, o.left + (grand ? BraceRoom(o.units) : 0));
      EXPECT_EQ(l.Count(ItemClass::kBrace) > 0, grand);
      for (const DisplayItem& it : Of(l, ItemClass::kBrace))
        for (int k = 0; k < 8; k += 2) {
          EXPECT_GE(it.p[k], o.left);
          EXPECT_LT(it.p[k], l.bars.front().left);
        }
      if (page) {
        for (const BarPlace& p : l.bars) EXPECT_LE(p.right, o.left + o.width);
      }
    }
  }
}

}  // namespace
}  // namespace nv
