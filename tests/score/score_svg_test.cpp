// The SVG writer: song text made fit for XML, and one classed element per drawn thing.
#include "score/score_svg.h"

#include <gtest/gtest.h>

#include <string>

namespace nv {
namespace {

// Counts matches of what in s; each search restarts one character past the last hit, so
// overlapping matches count too ("aa" occurs twice in "aaa").
size_t Occurrences(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(ScoreSvgText, LatinOneBecomesEscapedUtf8) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Ah", "Ah"},
      {"Tom & <Jerry> \"x\"", "Tom &amp; &lt;Jerry&gt; &quot;x&quot;"},
      {"M\xE4" "dchen", "M\xC3\xA4" "dchen"},      // a-umlaut
      {"\xFF\x80", "\xC3\xBF\xC2\x80"},
      {std::string("a\x01\tb\x7F", 5), "ab"},       // control characters go
  };
  // Streaming the input on failure shows which case broke; the cases expect Latin-1 bytes to
  // become two-byte UTF-8 (0xE4 becomes C3 A4) and control bytes, tab included, to be dropped.
  for (const Case& c : cases) EXPECT_EQ(XmlText(c.in), c.out) << c.in;
}

TEST(ScoreSvgWriter, OneClassedElementPerItem) {
  DisplayList l;
  l.width = 200, l.height = 100;
  // The returned reference points into l.items and may dangle after the next push_back, so each
  // caller uses it before adding again.
  auto add = [&](ItemKind k, ItemClass c, int code) -> DisplayItem& {
    DisplayItem it{};
    it.kind = k, it.cls = c, it.code = static_cast<int16_t>(code);
    l.items.push_back(it);
    return l.items.back();
  };
  add(ItemKind::kGlyph, ItemClass::kNotehead, ' ');
  add(ItemKind::kGlyph, ItemClass::kNotehead, '!');
  DisplayItem& strokes = add(ItemKind::kGlyph, ItemClass::kRest, '9');
  strokes.p[2] = 3, strokes.p[3] = -2, strokes.p[4] = 10;
  add(ItemKind::kBitmap, ItemClass::kClef, 146).p[2] = 30;
  add(ItemKind::kLine, ItemClass::kStaff, 1);
  add(ItemKind::kPolygon, ItemClass::kBeam, 0);
  add(ItemKind::kArc, ItemClass::kTie, 0).p[3] = 5;
  l.texts.push_back("la & lu");
  // text is an index into l.texts, here the entry pushed just before; the output must escape its
  // ampersand.
  add(ItemKind::kText, ItemClass::kLyric, 12).text = 0;
  std::string svg = ScoreSvg(l, ScreenUnits(20, 20));
  // rfind from position 0 only matches at the start, so this checks that the output begins with
  // the XML declaration.
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_EQ(Occurrences(svg, "class=\"notehead\""), 2u);
  EXPECT_EQ(Occurrences(svg, "class=\"rest\""), 1u);       // the strokes are one rest
  EXPECT_EQ(Occurrences(svg, "xlink:href=\"#g57\""), 3u);
  for (const char* c : {"clef", "staff", "beam", "tie", "lyric"})
    EXPECT_EQ(Occurrences(svg, std::string("class=\"") + c + "\""), 1u) << c;
  // Every glyph and clef used is defined once, as a path.
  EXPECT_EQ(Occurrences(svg, "<path id=\"g32\""), 1u);
  EXPECT_EQ(Occurrences(svg, "<path id=\"c146\""), 1u);
  EXPECT_NE(svg.find(">la &amp; lu</text>"), std::string::npos);
  // The last seven characters must be the closing tag and its newline.
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

}  // namespace
}  // namespace nv
