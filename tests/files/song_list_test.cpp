// Song List files: reading and writing with their results, recognising a list, and the
// player walking a list through fake song opening.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/platform.h"
#include "files/song_list.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// Each test gets a folder named from the random seed and the test name, and the song list player
// is reset both before and after the test.
class SongListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("nv_song_list_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ResetSongListPlayer();
  }
  void TearDown() override {
    ResetSongListPlayer();
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Truncates any earlier file of that name, so cases can reuse one path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  ScopedFakePlatform platform_;
};

TEST_F(SongListTest, ReadGivesTheTextOrTheDocumentedResult) {
  struct Case {
    const char* what;
    std::string bytes;
    int result;
  };
  const std::vector<Case> cases = {
      {"two entries", "C:\\A.SNG\r\nC:\\B.MID", kListOk},
      {"empty file", "", kListOk},
      {"a zero byte inside", std::string("C:\\A.SNG\r\n\0C:\\B.MID", 20), kListZeroByte},
      {"just below the limit", std::string(kSongListSizeLimit - 1, 'x'), kListOk},
      {"at the limit", std::string(kSongListSizeLimit, 'x'), kListTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("list.lst", c.bytes);
    // Primed with other text, so the check below proves the text is emptied on every result but
    // kListOk.
    std::string text = "left over";
    EXPECT_EQ(ReadSongListFile(path, &text), c.result);
    EXPECT_EQ(text, c.result == kListOk ? c.bytes : std::string());
  }
  std::string text;
  // The path is never written, so the file cannot be opened.
  EXPECT_EQ(ReadSongListFile(Path("missing.lst"), &text), kListCannotOpen);
}

TEST_F(SongListTest, WriteReplacesDeletesAndKeepsTheOldListWhenItFails) {
  const std::string path = Path("set.lst");
  ASSERT_EQ(WriteSongListFile(path, "C:\\A.SNG\r\nC:\\B.SNG"), kListOk);
  ASSERT_EQ(WriteSongListFile(path, "C:\\C.SNG"), kListOk);
  EXPECT_EQ(Slurp(path), "C:\\C.SNG");
  // A successful write leaves no side file behind.
  EXPECT_FALSE(fs::exists(path + ".lst~"));

  // The file beside it cannot be made: the list that was there stays as it was.
  fs::create_directory(path + ".lst~");
  EXPECT_NE(WriteSongListFile(path, "C:\\D.SNG"), kListOk);
  EXPECT_EQ(Slurp(path), "C:\\C.SNG");
  fs::remove(path + ".lst~");

  // A list without entries deletes its file (and deleting nothing is no failure).
  EXPECT_EQ(WriteSongListFile(path, ""), kListOk);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(WriteSongListFile(path, ""), kListOk);
}

TEST_F(SongListTest, LinesSplitAtEveryKindOfBreakAndJoinWithCrLf) {
  EXPECT_EQ(SongListLines(""), std::vector<std::string>{});
  // CR LF, LF and lone CR all split.
  EXPECT_EQ(SongListLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  // A blank line between entries is kept, but a trailing break adds no final empty entry.
  EXPECT_EQ(SongListLines("a\r\n\r\nb\r\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(JoinSongListLines({"C:\\A.SNG", "C:\\B.MID"}), "C:\\A.SNG\r\nC:\\B.MID");
  EXPECT_EQ(JoinSongListLines({}), "");
}

TEST_F(SongListTest, RecognisesAListByItsFirstLine) {
  const std::string song = Write("song.mid", "MThd");
  struct Case {
    const char* what;
    std::string bytes;
    bool list;
  };
  const std::vector<Case> cases = {
      {"names an existing song", song + "\r\n" + Path("gone.sng"), true},
      {"one entry, no break", song, true},
      {"a name beside the list", "song.mid\r\n", true},
      {"names a missing file", Path("gone.sng") + "\r\n" + song, false},
      {"blank first line", "\r\n" + song, false},
      {"first line starts with a blank", " " + song, false},
      {"names a directory", dir_.string() + "\r\n", false},
      {"a MIDI file", std::string("MThd\0\0\0\x06", 8), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsSongListFile(Write("x.lst", c.bytes).c_str()), c.list);
  }
  EXPECT_FALSE(IsSongListFile(Path("none.lst").c_str()));
  EXPECT_FALSE(IsSongListFile(nullptr));
}

// Any bytes: reading returns the text or a documented result, recognising never fails
// badly, and the player started on them stops or plays an entry without hanging.
TEST_F(SongListTest, AnyBytesAreReadRecognisedAndPlayedSafely) {
  const std::string song = Write("s.mid", "MThd");
  // A fixed seed makes the 1500 rounds repeatable.
  std::mt19937 random(27);
  const std::string pieces[] = {"\r\n", "\r",       "\n", " ", "\t", std::string(1, '\0'),
                                song,   "\xB5\xE9", "x"};
  int played = 0;
  TheSongListHooks().openSong = [&](const std::string&) {
    ++played;
    return 0;
  };
  for (int round = 0; round < 1500; ++round) {
    std::string bytes;
    // Zero to eleven parts, about a third of them random bytes and the rest drawn from pieces,
    // which include every break kind, a zero byte, a real song path and non-ASCII bytes.
    const int parts = static_cast<int>(random() % 12);
    for (int i = 0; i < parts; ++i) {
      if (random() % 3 == 0)
        bytes += static_cast<char>(random() % 256);
      else
        bytes += pieces[random() % std::size(pieces)];
    }
    const std::string path = Write("r.lst", bytes);
    std::string text;
    const int r = ReadSongListFile(path, &text);
    // Any zero byte must give kListZeroByte with empty text; otherwise the text must equal the
    // bytes exactly.
    const bool zero = bytes.find('\0') != std::string::npos;
    ASSERT_EQ(r, zero ? kListZeroByte : kListOk) << round;
    ASSERT_EQ(text, zero ? "" : bytes);
    IsSongListFile(path.c_str());
    StartSongList(path.c_str());
    // At most three turns per round, so a list that keeps playing cannot hang the test.
    for (int i = 0; i < 3 && SongListPlaying(); ++i) PlayNextSong();
    StopSongList();
  }
  // Proves that some round actually reached the opener, not just the stop paths.
  EXPECT_GT(played, 0);
}

// The player with a fake program around it: what was opened, in order.
class SongListPlayerTest : public SongListTest {
 protected:
  void SetUp() override {
    SongListTest::SetUp();
    // Three real files, so every entry names an existing song.
    for (const char* n : {"one.mid", "two.sng", "three.mid"}) songs_.push_back(Write(n, "x"));
    SongListHooks& h = TheSongListHooks();
    // Records only the file name, and returns -47 instead of 0 while failOpen_ is set.
    h.openSong = [this](const std::string& path) {
      opened_.push_back(fs::path(path).filename().string());
      return failOpen_ ? -47 : 0;
    };
    h.songOpened = [this](const std::string& upper) { current_ = upper; };
    h.startPlayback = [this] { ++starts_; };
    h.splash = [this](bool show) { splash_ = show; };
    h.suppressProgress = [this](bool on) { suppressed_ = on; };
  }
  // Stands in for the song-end notice: the transport hands over to the list.
  void SongEnds(int times) {
    // Stops early once the list has stopped, as a real end-of-song notice would not arrive then.
    for (int i = 0; i < times && SongListPlaying(); ++i) PlayNextSong();
  }

  std::vector<std::string> songs_, opened_;
  std::string current_;
  int starts_ = 0;
  bool failOpen_ = false, splash_ = false, suppressed_ = false;
};

TEST_F(SongListPlayerTest, ThreeSongsPlayInTurnAndAgainFromTheTop) {
  const std::string list = Write("three.lst", JoinSongListLines(songs_));
  ASSERT_EQ(StartSongList(list.c_str()), 0);
  EXPECT_TRUE(SongListPlaying());
  EXPECT_TRUE(suppressed_) << "no file-progress window while a list plays";
  EXPECT_FALSE(splash_) << "the splash closes once the song plays";
  // One open from the start plus five ends gives six opens, wrapping after three.molecule
  SongEnds(5);
  EXPECT_EQ(opened_, (std::vector<std::string>{"one.mid", "two.sng", "three.mid", "one.mid",
                                               "two.sng", "three.mid"}));
  EXPECT_EQ(starts_, 6);
  // songOpened receives the path uppercased; the last song opened is the third.
  EXPECT_EQ(current_, [&] {
    std::string s = songs_[2];
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }());
  StopSongList();
  EXPECT_FALSE(SongListPlaying());
  EXPECT_FALSE(suppressed_);
  EXPECT_TRUE(platform_.messages.Shown().empty());
}

TEST_F(SongListPlayerTest, ABlankOrIndentedLineEndsTheListForThePlayer) {
  for (const char* cut : {"", " ", "\t"}) {
    SCOPED_TRACE(testing::Message() << "cut line '" << cut << "'");
    opened_.clear();
    // An empty cut makes the third line blank; otherwise the third song's path is prefixed with a
    // space or tab.
    const std::string third = *cut ? cut + songs_[2] : std::string();
    const std::string list =
        Write("cut.lst", songs_[0] + "\r\n" + songs_[1] + "\r\n" + third + "\r\n" + songs_[2]);
    ASSERT_EQ(StartSongList(list.c_str()), 0);
    SongEnds(3);
    // Only the first two entries play before the list wraps, although the third song is named
    // after the cut.
    EXPECT_EQ(opened_, (std::vector<std::string>{"one.mid", "two.sng", "one.mid", "two.sng"}));
    StopSongList();
  }
}

TEST_F(SongListPlayerTest, AnEntryWithoutItsFolderIsFoundBesideTheList) {
  // The bare name is looked up in the list's folder, so both entries play and the list wraps to
  // the first.
  const std::string list = Write("names.lst", "two.sng\r\n" + songs_[0]);
  ASSERT_EQ(StartSongList(list.c_str()), 0);
  SongEnds(2);
  EXPECT_EQ(opened_, (std::vector<std::string>{"two.sng", "one.mid", "two.sng"}));
  EXPECT_TRUE(platform_.messages.Shown().empty());
}

TEST_F(SongListPlayerTest, AnEntryThatCannotBeOpenedStopsTheListWithItsMessage) {
  // A missing first song: nothing is opened, the list stops at once.
  std::string list = Write("missing.lst", Path("gone.sng") + "\r\n" + songs_[0]);
  // Start returns 1 when the first entry is missing.
  EXPECT_EQ(StartSongList(list.c_str()), 1);
  EXPECT_FALSE(SongListPlaying());
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(platform_.messages.Shown(), std::vector<int>{kStrInvalidListEntry});
  EXPECT_FALSE(suppressed_);

  // A song the opener refuses, second in the list.
  platform_.messages.Clear();
  list = Write("bad.lst", JoinSongListLines(songs_));
  ASSERT_EQ(StartSongList(list.c_str()), 0);
  // Set after start, so the first song opens and starts and only the turn to the second song
  // fails.
  failOpen_ = true;
  SongEnds(1);
  EXPECT_FALSE(SongListPlaying());
  EXPECT_EQ(platform_.messages.Shown(), std::vector<int>{kStrInvalidListEntry});
  EXPECT_EQ(starts_, 1);
}

TEST_F(SongListPlayerTest, ListsThatPlayNothingStopQuietly) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each case returns 1 with no message and nothing opened.
  const std::vector<Case> cases = {
      {"empty list", ""},
      {"blank first line", "\r\n" + songs_[0]},
      {"zero byte", std::string("\0", 1) + songs_[0]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StartSongList(Write("q.lst", c.bytes).c_str()), 1);
    EXPECT_FALSE(SongListPlaying());
  }
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(platform_.messages.Shown().empty());

  // The list file vanishes while its first song plays: the next turn stops the list.
  const std::string list = Write("gone.lst", JoinSongListLines(songs_));
  ASSERT_EQ(StartSongList(list.c_str()), 0);
  // Removed after start, so the list file is read again on the next turn and its absence stops the
  // list quietly.
  fs::remove(list);
  SongEnds(1);
  EXPECT_FALSE(SongListPlaying());
  EXPECT_EQ(opened_.size(), 1u);
  EXPECT_TRUE(platform_.messages.Shown().empty());
}

TEST_F(SongListPlayerTest, StartIsRefusedWithoutAPathOrAnInterface) {
  const std::string list = Write("three.lst", JoinSongListLines(songs_));
  EXPECT_EQ(StartSongList(nullptr), 1);
  EXPECT_EQ(StartSongList(""), 1);
  // Any one refusal, whether from a null or empty path, canPlay returning false or fullPath
  // returning an empty string, makes start return 1.
  TheSongListHooks().canPlay = [] { return false; };
  EXPECT_EQ(StartSongList(list.c_str()), 1);
  TheSongListHooks().canPlay = nullptr;
  TheSongListHooks().fullPath = [](const std::string&) { return std::string(); };
  EXPECT_EQ(StartSongList(list.c_str()), 1);
  EXPECT_TRUE(opened_.empty());
  EXPECT_FALSE(SongListPlaying());
}

}  // namespace
}  // namespace nv
