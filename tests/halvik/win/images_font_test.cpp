// Bitmaps, cursors and icons of halvik.dll, and the music font beside it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shell/win/resource_library.h"

namespace {

// Lists the bitmap resource ids as inclusive ranges. Ids in the gaps between ranges are not
// expected to exist. The ranges add up to 20+6+2+4+2+14+10+9+30+3+5+19+1+2 = 127, the count
// checked by the first test.
std::vector<int> BitmapIds() {
  std::vector<int> ids;
  // Both ends are inclusive, so range(190, 190) adds only the id 190.
  auto range = [&](int a, int b) { for (int i = a; i <= b; ++i) ids.push_back(i); };
  range(1, 20); range(30, 35); range(38, 39); range(50, 53); range(56, 57); range(60, 73);
  range(80, 89); range(100, 108); range(120, 149); range(160, 162); range(164, 168);
  range(170, 188); range(190, 190); range(192, 193);
  return ids;
}

// Loads a fresh bitmap handle, reads its dimensions through GetObjectA and deletes the handle, so
// repeated calls leave nothing behind. If the load fails, info stays zero-initialised and the
// result is {0, 0}, which the callers' size checks report as failures.
SIZE BitmapSize(int id) {
  HBITMAP b = LoadBitmapA(nv::HalvikModule(), MAKEINTRESOURCEA(id));
  BITMAP info{};
  if (b) GetObjectA(b, sizeof info, &info);
  if (b) DeleteObject(b);
  return {info.bmWidth, info.bmHeight};
}

TEST(HalvikImages, EveryBitmapLoads) {
  ASSERT_TRUE(nv::LoadHalvik());
  std::vector<int> ids = BitmapIds();
  // Checks the id table itself first, so a mistyped range fails here before any bitmap is loaded.
  ASSERT_EQ(ids.size(), 127u);
  for (int id : ids) {
    SIZE s = BitmapSize(id);
    EXPECT_GT(s.cx, 0) << "bitmap " << id;
    EXPECT_GT(s.cy, 0) << "bitmap " << id;
  }
}

// Checks bitmap sizes the drawing code relies on; each bitmap is loaded by id for each comparison.
TEST(HalvikImages, BitmapsHaveTheSizesTheirDrawersAssume) {
  // Tape Deck buttons are 31 x 42, Play twice as wide; up and down pictures match.
  for (int id = 1; id <= 14; ++id) {
    SIZE s = BitmapSize(id);
    // Ids 1 and 2 are the wide Play pictures: 62 = 2 x 31.
    EXPECT_EQ(s.cx, id <= 2 ? 62 : 31) << id;
    EXPECT_EQ(s.cy, 42) << id;
  }
  // The digit strips are 11 equal cells.
  EXPECT_EQ(BitmapSize(15).cx % 11, 0);
  // A strip width divisible by 11 lets every cell be exactly width / 11 pixels.
  EXPECT_EQ(BitmapSize(16).cx % 11, 0);
  // Palette buttons: the down picture has the size of the up picture.
  for (int up : {30, 32, 34, 38, 56, 60, 62, 64, 66, 68, 70, 80, 82, 84, 86, 88}) {
    // Each up picture at an even id pairs with its down picture at the next id, for example 30
    // with 31.
    SIZE a = BitmapSize(up), b = BitmapSize(up + 1);
    EXPECT_EQ(a.cx, b.cx) << up;
    EXPECT_EQ(a.cy, b.cy) << up;
  }
  // Large clefs are larger than the normal ones.
  for (auto [normal, large] : {std::pair{146, 100}, {147, 101}, {148, 102}, {149, 103}})
    EXPECT_GT(BitmapSize(large).cy, BitmapSize(normal).cy) << normal;
}

// Cursors are looked up by resource name and icons by integer id, both from the same module.
TEST(HalvikImages, EveryNamedCursorAndEveryIconLoads) {
  const char* cursors[] = {
      "ANYNOTECURSOR", "CROSSHAIRCURSOR", "DELETECURSOR", "DOTCURSOR", "EIGHTHNOTECURSOR",
      "EIGHTHNOTEDOTCURSOR", "EIGHTHNOTEDOTTRIPLETCURSOR", "EIGHTHNOTETRIPLETCURSOR",
      "FLATCURSOR", "HALFNOTECURSOR", "HALFNOTEDOTCURSOR", "HALFNOTEDOTTRIPLETCURSOR",
      "HALFNOTETRIPLETCURSOR", "LYRICCURSOR", "NATURALCURSOR", "NOTEBLOCKCURSOR",
      "NOTEENTRYCURSOR", "PASTECURSOR", "QUARTERNOTECURSOR", "QUARTERNOTEDOTCURSOR",
      "QUARTERNOTEDOTTRIPLETCURSOR", "QUARTERNOTEFLATCURSOR", "QUARTERNOTESHARPCURSOR",
      "QUARTERNOTETRIPLETCURSOR", "REPLACECURSOR", "SHARPCURSOR", "SIXTEENTHNOTECURSOR",
      "SIXTEENTHNOTEDOTCURSOR", "SIXTEENTHNOTEDOTTRIPLETCURSOR", "SIXTEENTHNOTETRIPLETCURSOR",
      "SPLICECURSOR", "TEXTATTACHTOOLCURSOR", "TEXTTOOLCURSOR", "THIRTYSECONDNOTECURSOR",
      "THIRTYSECONDNOTEDOTCURSOR", "THIRTYSECONDNOTEDOTTRIPLETCURSOR",
      "THIRTYSECONDNOTETRIPLETCURSOR", "TIECURSOR", "TRIPLETCURSOR", "WAVETOOLCURSOR",
      "WHOLENOTECURSOR", "WHOLENOTEDOTCURSOR", "WHOLENOTEDOTTRIPLETCURSOR",
      "WHOLENOTETRIPLETCURSOR"};
  // Keeps the list and its expected length in step, so a dropped or added name is noticed.
  ASSERT_EQ(std::size(cursors), 44u);
  for (const char* name : cursors)
    EXPECT_NE(LoadCursorA(nv::HalvikModule(), name), nullptr) << name;
  EXPECT_NE(LoadCursorA(nv::HalvikModule(), "QuarterNoteCursor"), nullptr);  // any case
  // Icons are numbered 1 to 9 with no gaps.
  for (int id = 1; id <= 9; ++id)
    EXPECT_NE(LoadIconA(nv::HalvikModule(), MAKEINTRESOURCEA(id)), nullptr) << "icon " << id;
}

// The music font: added from the program folder as "vestrin4.fon", face "Music Screen".
class MusicFont : public ::testing::Test {
 protected:
  // Takes the running program's own path up to and including its last backslash or slash, then
  // appends the font file name. For example, "C:\\t\\tests.exe" gives "C:\\t\\vestrin4.fon". With
  // no separator, npos + 1 wraps to 0 and only the bare file name remains.
  static std::string FontPath() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p = path;
    return p.substr(0, p.find_last_of("\\/") + 1) + "vestrin4.fon";
  }
  void SetUp() override {
    // AddFontResourceA returns the number of fonts added, so 0 means the file was missing or was
    // not a font. The font must be added before CreateFontA so the face name can match it.
    ASSERT_GT(AddFontResourceA(FontPath().c_str()), 0);
    dc_ = CreateCompatibleDC(nullptr);
    // A positive height asks for a cell height of 40. A width of 0 lets GDI take the width from
    // the font's own proportions.
    font_ = CreateFontA(40, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Music Screen");
    // Keeps the context's original object so TearDown can select it back before deleting font_.
    old_ = SelectObject(dc_, font_);
  }
  // Undoes SetUp in reverse order: deselect, delete the font, delete the context, then remove the
  // font file.
  void TearDown() override {
    SelectObject(dc_, old_);
    DeleteObject(font_);
    DeleteDC(dc_);
    // Removes the font by the same path that added it.
    RemoveFontResourceA(FontPath().c_str());
  }
  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

TEST_F(MusicFont, SelectsByFaceNameWithItsCellOfTwoStaffSpaces) {
  char face[64] = {};
  // GetTextFaceA reports the face actually selected, so a fallback to another font would show a
  // different name.
  GetTextFaceA(dc_, sizeof face, face);
  EXPECT_STREQ(face, "Music Screen");
  TEXTMETRICA tm;
  ASSERT_TRUE(GetTextMetricsA(dc_, &tm));
  // The requested 40 comes back unchanged as the cell height, that is two spaces of V = 20.
  EXPECT_EQ(tm.tmHeight, 40);
  EXPECT_EQ(tm.tmAscent, 18);             // B = 0.9 V: the cell top lies 0.9 V above
  EXPECT_NEAR(tm.tmAveCharWidth, 40, 1);  // H = tmAveCharWidth / 2 = V = 20
}

TEST_F(MusicFont, NoteHeadsFillTheSpanBetweenTheirTwoStemPlaces) {
  // A head is drawn at x - H/2 and its stem stands at x + H/2 (up) or x - H/2 (down).
  const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  for (char head : {' ', '!'}) {
    GLYPHMETRICS gm;
    // GGO_METRICS with a null buffer of size 0 fills only gm and returns no outline. The cast
    // through unsigned char keeps characters above 127 from becoming negative codes.
    ASSERT_NE(GetGlyphOutlineA(dc_, static_cast<unsigned char>(head), GGO_METRICS, &gm, 0, nullptr,
                               &identity),
              GDI_ERROR);
    // An origin x within one pixel of 0 means the black box starts at the drawing point, so a head
    // about H = 20 wide spans exactly the two stem places.
    EXPECT_LE(std::abs(gm.gmptGlyphOrigin.x), 1) << head;
    EXPECT_NEAR(static_cast<int>(gm.gmBlackBoxX), 20, 2) << head;
    EXPECT_NEAR(static_cast<int>(gm.gmBlackBoxY), 20, 2) << head;
    // gmptGlyphOrigin.y is the height of the box's top above the baseline; 10 of a 20-high box
    // puts half above and half below.
    EXPECT_NEAR(gm.gmptGlyphOrigin.y, 10, 1) << head;  // centred on the baseline
  }
}

TEST_F(MusicFont, EveryGlyphOfTheScoreIsPresentAndInsideTheCell) {
  // Heads, dot, accidentals, flags, rests and the time-signature digits "(" .. "1".
  std::string chars = " !8&#$\"%234567'9";
  // Appends every character from '(' to '1' inclusive, 10 in all, giving 26 characters, well
  // within the 64 slots of glyphs.
  for (char d = '('; d <= '1'; ++d) chars += d;
  WORD glyphs[64];
  // GGI_MARK_NONEXISTING_GLYPHS makes a missing character come back as 0xFFFF instead of the
  // default glyph, and the call returns how many characters it converted.
  ASSERT_EQ(GetGlyphIndicesA(dc_, chars.c_str(), static_cast<int>(chars.size()), glyphs,
                             GGI_MARK_NONEXISTING_GLYPHS),
            chars.size());
  TEXTMETRICA tm;
  GetTextMetricsA(dc_, &tm);
  const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  for (size_t i = 0; i < chars.size(); ++i) {
    EXPECT_NE(glyphs[i], 0xFFFF) << "missing glyph for '" << chars[i] << "'";
    GLYPHMETRICS gm;
    ASSERT_NE(GetGlyphOutlineA(dc_, static_cast<unsigned char>(chars[i]), GGO_METRICS, &gm, 0,
                               nullptr, &identity),
              GDI_ERROR);
    // A black box at least two pixels wide rules out an empty placeholder glyph.
    EXPECT_GT(gm.gmBlackBoxX, 1u) << chars[i];
    // The glyph's top may not rise above the cell's ascent.
    EXPECT_LE(gm.gmptGlyphOrigin.y, tm.tmAscent) << chars[i];
    // Box height minus origin y is how far the glyph reaches below the baseline, which must stay
    // within the descent.
    EXPECT_LE(static_cast<int>(gm.gmBlackBoxY) - gm.gmptGlyphOrigin.y, tm.tmDescent) << chars[i];
  }
}

}  // namespace
