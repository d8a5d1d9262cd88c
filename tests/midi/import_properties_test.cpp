// Properties of the import over generated files (smf_generator.h): every file imports into a
// sound song (song_oracle.h), its feed ends every note it starts (also once transcribed), and
// its export carries the file's timed channel events, lyrics, names, system-exclusive
// messages, wave starts, tempos, metres and keys, cut to the song's resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "base/platform.h"
#include "files/midi_export.h"
#include "files/midi_import.h"
#include "midi/smf_generator.h"
#include "midi/song_oracle.h"
#include "song/song_header.h"

namespace nv {
namespace {

// The lines only one side has, marked "-" (expected) and "+" (exported).
std::string Difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> onlyA, onlyB;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
  std::string out;
  for (size_t i = 0; i < onlyA.size() && i < 20; ++i) out += "- " + onlyA[i] + "\n";
  for (size_t i = 0; i < onlyB.size() && i < 20; ++i) out += "+ " + onlyB[i] + "\n";
  return out;
}

class ImportProperties : public ::testing::Test {
 protected:
  void SetUp() override { ResetSongGlobals(); }
  void TearDown() override {
    CloseSong();
    BLK_ResetShared();
  }
  ScopedFakePlatform platform;
};

TEST_F(ImportProperties, GeneratedFilesComeBackWhole) {
  smfgen::Options options;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    smfgen::GeneratedSmf f = smfgen::Generate(seed, options);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + f.shape);
    if (const char* dir = std::getenv("NV_GEN_DUMP")) {  // the files, to read with midi-dump
      std::FILE* o = std::fopen((std::string(dir) + "/gen" + std::to_string(seed) + ".mid").c_str(), "wb");
      std::fwrite(f.bytes.data(), 1, f.bytes.size(), o);
      std::fclose(o);
    }
    MidiImportOptions o;
    o.transcribe = false;
    ASSERT_EQ(ImportMidiBytes(f.bytes.data(), f.bytes.size(), o), kMidiOk);
    EXPECT_EQ(oracle::ImportedSongFaults(), "");
    EXPECT_EQ(oracle::FeedPairingFaults(), "");
    std::vector<uint8_t> exported;
    ASSERT_EQ(BuildMidiFile(&exported), 0);
    std::vector<std::string> lines = smfgen::ExportedLines(exported);
    EXPECT_TRUE(lines == f.expected) << Difference(f.expected, lines);
    // Transcription writes notation and leaves every note struck once and ended once.
    ASSERT_EQ(TranscribeImportedSong(), 0);
    EXPECT_EQ(oracle::ImportedSongFaults(false), "");
    EXPECT_EQ(oracle::FeedPairingFaults(), "");
    if (HasFailure()) break;  // one seed's story is enough to read
  }
}

}  // namespace
}  // namespace nv
