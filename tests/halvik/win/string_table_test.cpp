// The string table of halvik.dll against the portable copy generated from the same source,
// and a few texts written out by hand where escaping or the code page could go wrong.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

#include "base/res_strings.h"
#include "shell/win/resource_library.h"

namespace {

std::wstring Utf16(const char* utf8) {
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
  return out;
}

std::wstring Load(uint16_t id) {
  const wchar_t* text = nullptr;
  int n = LoadStringW(nv::HalvikModule(), id, reinterpret_cast<wchar_t*>(&text), 0);
  return n > 0 ? std::wstring(text, n) : std::wstring();
}

TEST(HalvikStrings, LibraryHoldsExactlyThePortableTable) {
  ASSERT_TRUE(nv::LoadHalvik());
  std::set<int> expected;
  for (size_t i = 0; i < nv::ResourceTextCount(); ++i) {
    uint16_t id = nv::ResourceTextId(i);
    expected.insert(id);
    EXPECT_EQ(Load(id), Utf16(nv::ResourceText(id))) << "string " << id;
  }
  std::set<int> present;
  for (int id = 1; id < 65536; ++id)
    if (!Load(static_cast<uint16_t>(id)).empty()) present.insert(id);
  EXPECT_EQ(present, expected);
}

TEST(HalvikStrings, RangesOfTheTableAreComplete) {
  // Template names, settings words and program names are looked up by arithmetic.
  for (int id : {198, 255, 5000, 5002, 500, 3191, 65372, 65535}) EXPECT_FALSE(Load(id).empty()) << id;
  for (int id = 1008; id <= 1135; ++id) EXPECT_FALSE(Load(id).empty()) << id;
  for (int id = 198; id <= 255; ++id) EXPECT_FALSE(Load(id).empty()) << id;
  EXPECT_EQ(nv::ResourceTextCount(), 532u);  // the 530 listed entries, 65493 and "GrandStaff"
}

TEST(HalvikStrings, SpecialCharactersSurviveTheResourceCompiler) {
  struct Case {
    uint16_t id;
    const wchar_t* text;
  } cases[] = {
      {3, L"Kelvaro\u00ae Norvane"},
      {20, L"Measure %ld.\rMaximum lyric syllables: %d."},
      {97, L"Set the Track's MIDI Channel before changing:\n\n\t- Program Change\n\t- Volume\n"
           L"\t- Bank\n\t- Pan\n\t- Chorus\n\t- Reverb"},
      {110, L"\\MMSYSTEM.DLL"},
      {162, L"Type\tChan\tStart Time\t\t\tDuration/Data\t\t\tPitch\tVel On\tOff"},
      {65416, L"ScoreView Setting's 'Ruler Resolution' is too low for the largest time "
              L"signature denominator."},
      {65507, L"Out of memory.\nRecommend saving your work now to a new file name for data "
              L"protection."},
      {1008, L"PianoGrd"},
      {1135, L"Gunshot"},
      {5001, L"WAVEAUDIO"},
  };
  for (const Case& c : cases) EXPECT_EQ(Load(c.id), c.text) << c.id;
}

}  // namespace
