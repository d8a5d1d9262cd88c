// The portable string table is generated from halvik/strings.txt; it must match it entry
// for entry (a stale generated file fails here).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "base/res_strings.h"

namespace {

// Parses id, tab, text lines and skips empty and # lines; \n, \t and \r become control characters
// and any other escaped character stands for itself, so a backslash before a backslash gives one
// backslash; a repeated id keeps the last text.
std::map<int, std::string> ReadSource() {
  std::ifstream in(NV_TEST_DATA "/../../halvik/strings.txt");
  std::map<int, std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    std::string text;
    for (size_t i = tab + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        char e = line[++i];
        text += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
      } else {
        text += line[i];
      }
    }
    out[std::stoi(line.substr(0, tab))] = text;
  }
  return out;
}

TEST(ResourceText, MatchesTheStringSourceEntryForEntry) {
  auto source = ReadSource();
  // A missing source file yields an empty map, so the size floor makes that case fail instead of
  // passing vacuously.
  ASSERT_GT(source.size(), 500u);
  ASSERT_EQ(nv::ResourceTextCount(), source.size());
  for (const auto& [id, text] : source) {
    // Each id in the source must be present and match exactly, and the count check above rules out
    // extra ids.
    const char* got = nv::ResourceText(static_cast<uint16_t>(id));
    ASSERT_NE(got, nullptr) << id;
    EXPECT_EQ(got, text) << id;
  }
}

TEST(ResourceText, UnknownIdsGiveNull) {
  for (int id : {0, 29, 334, 1007, 1136, 65371, 65498}) EXPECT_EQ(nv::ResourceText(id), nullptr) << id;
  EXPECT_STREQ(nv::ResourceText(65509), "Cannot play or record song.\n\nVerify MIDI hardware setup.");
  EXPECT_STREQ(nv::ResourceText(3), "Kelvaro\xc2\xae Norvane");
}

TEST(ResourceText, ErrorCodesFollowTheMessageConvention) {
  EXPECT_STREQ(nv::ErrorCodeText(-121), "Cannot play or record without a MIDI Driver.");
  // -29 as a 16-bit value is 65536 - 29 = 65507, so it shares that entry's text.
  EXPECT_STREQ(nv::ErrorCodeText(-29), nv::ResourceText(65507));
  EXPECT_STREQ(nv::ErrorCodeText(1), nv::ResourceText(65509));
  EXPECT_EQ(nv::ErrorCodeText(0), nullptr);
  EXPECT_EQ(nv::ErrorCodeText(7), nullptr);
  // Codes outside any known entry fall back to a fixed text rather than null; only 0 and 7 give
  // null here.
  EXPECT_STREQ(nv::ErrorCodeText(-1000), "Unknown Error Code");   // 64536: no message
  EXPECT_STREQ(nv::ErrorCodeText(-70000), "Unknown Error Code");  // not a 16-bit code
}

}  // namespace
