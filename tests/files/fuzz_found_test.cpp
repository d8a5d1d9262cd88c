// Files the song file fuzz target once broke on: each loads (answering OK to the repair
// question, then Cancel), and a loaded song goes through the check, the repair, transcription
// and a save; a song the check passes still passes it after transcription.
#include <gtest/gtest.h>

#include <filesystem>

#include "files/song_file.h"
#include "score/transcription.h"
#include "song/integrity.h"
#include "song/song_header.h"
#include "song_fixture.h"

namespace nv::test {
namespace {

using FuzzFoundTest = SongFileTest;

TEST_F(FuzzFoundTest, EveryFileLoadsOrFailsCleanly) {
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(NV_TEST_DATA "/song_file/fuzz_found")) {
    for (int answer : {kAnswerOk, kAnswerCancel}) {
      SCOPED_TRACE(e.path().filename().string());
      platform.messages.defaultAnswer = answer;
      if (LoadSong(e.path().string().c_str()) == 0) {
        CheckDataIntegrity();
        RepairSong();
        bool sound = CheckDataIntegrity().empty();
        RenotateSong();
        if (sound) {
          EXPECT_EQ(CheckDataIntegrity(), "");
        }
        EXPECT_EQ(SaveSong(Path("out.sng").c_str()), 0);
      }
      ResetSongGlobals();
    }
    ++files;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace nv::test
