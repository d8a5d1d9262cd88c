// The small helper libraries: gastrel (memory, strings), fennick (files), wexlin (checks).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "fennick/fennick.h"
#include "gastrel/gastrel.h"
#include "wexlin/wexlin.h"

namespace {

// Leading spaces are skipped, a sign is accepted and reading stops at the first non-digit, so "
// -17x" gives -17 with ok 1. Empty, digitless, sign-only, above 2147483647, or null input gives 0
// with ok 0.
TEST(Gastrel, NumbersParseWithOkFlag) {
  struct {
    const char* text;
    int ok;
    long value;
  } cases[] = {{"42", 1, 42},         {"  -17x", 1, -17},   {"+5", 1, 5},
               {"", 0, 0},            {"abc", 0, 0},        {"-", 0, 0},
               {"2147483647", 1, 2147483647L}, {"2147483648", 0, 0},
               {"99999999999999999999999", 0, 0}, {nullptr, 0, 0}};
  for (auto c : cases) {
    // Starts at -1, so the test shows the function sets ok in every case, failures included.
    int ok = -1;
    EXPECT_EQ(STR_Atol(c.text, &ok), c.value) << (c.text ? c.text : "null");
    EXPECT_EQ(ok, c.ok) << (c.text ? c.text : "null");
    // STR_Atoi must give the same value; its ok result is not checked again.
    EXPECT_EQ(STR_Atoi(c.text, &ok), static_cast<int>(c.value));
  }
}

TEST(Gastrel, GrowableStringsTrimmingAndSearch) {
  GString s = STR_MakeGString("ab");
  ASSERT_NE(s, nullptr);
  // Each append returns 0 on success. 1000 appends of 2 characters onto "ab" give 2 + 2000 = 2002.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(STR_AppendTextToGString(s, "cd"), 0);
  EXPECT_EQ(STR_GStringLength(s), 2002u);
  EXPECT_EQ(std::string(STR_GStringText(s)).substr(0, 4), "abcd");
  STR_FreeGString(s);
  // A writable array holding spaces, a tab and CR LF around the name.
  char text[] = " \t name.mid \r\n";
  EXPECT_STREQ(STR_Trim(text), "name.mid");
  EXPECT_STREQ(STR_FindChar(text, '.'), ".mid");
  // No match returns null.
  EXPECT_EQ(STR_FindLastChar(text, 'x'), nullptr);
}

TEST(Gastrel, SharedBlocksAreZeroedAndLockedWhenLockingExists) {
  // Static so the lambdas can reach the counters without capturing anything.
  static int locks = 0, unlocks = 0;
  // The lock callback counts its call and reports success through the comma operator.
  gastrel::InstallPageLocking({[](void*, size_t) { return ++locks, true; },
                               [](void*, size_t) { ++unlocks; }});
  auto* p = static_cast<unsigned char*>(MEM_GlobalAllocPageLockedPointer(4096));
  ASSERT_NE(p, nullptr);
  // Every byte of the block reads as zero.
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
  MEM_GlobalFreePageLockedPointer(p);
  EXPECT_EQ(locks, 1);
  EXPECT_EQ(unlocks, 1);
  // Clears both locking callbacks.
  gastrel::InstallPageLocking({nullptr, nullptr});
  // A zero-byte request returns null, and freeing null is accepted.
  EXPECT_EQ(MEM_GlobalAllocPageLockedPointer(0), nullptr);
  MEM_GlobalFreePageLockedPointer(nullptr);
}

TEST(Fennick, PathPieces) {
  char out[64];
  EXPECT_STREQ(FS_FileNameInSpec("C:\\SONGS\\A.SNG"), "A.SNG");
  // A drive with no backslash still yields the name after the colon.
  EXPECT_STREQ(FS_FileNameInSpec("C:A.SNG"), "A.SNG");
  EXPECT_EQ(FS_GetPathName("C:\\SONGS\\A.SNG", out, sizeof out), 0);
  EXPECT_STREQ(out, "C:\\SONGS");
  // A file in the root keeps the trailing backslash, "C:\\", unlike "C:\\SONGS".
  EXPECT_EQ(FS_GetPathName("C:\\A.SNG", out, sizeof out), 0);
  EXPECT_STREQ(out, "C:\\");
  EXPECT_EQ(FS_AppendFileToPath("C:\\SONGS", "B.MID", out, sizeof out), 0);
  EXPECT_STREQ(out, "C:\\SONGS\\B.MID");
  // A trailing backslash already present is not doubled.
  EXPECT_EQ(FS_AppendFileToPath("C:\\SONGS\\", "B.MID", out, sizeof out), 0);
  EXPECT_STREQ(out, "C:\\SONGS\\B.MID");
  // 60 + 1 + 5 + 1 = 67 bytes do not fit out's 64, so the call returns 1.
  EXPECT_EQ(FS_AppendFileToPath(std::string(60, 'x').c_str(), "B.MID", out, sizeof out), 1);
  // Extensions compare without regard to case, against a list separated by ';'.
  EXPECT_EQ(FS_ValidExtension("song.mId", "MID;SNG;LST"), 1);
  EXPECT_EQ(FS_ValidExtension("song.lst", "MID;SNG;LST"), 1);
  EXPECT_EQ(FS_ValidExtension("song.wav", "MID;SNG;LST"), 0);
  // Only the last path component's extension counts.
  EXPECT_EQ(FS_ValidExtension("dir.mid\\song", "MID"), 0);
  // The drive letter matches in either case.
  EXPECT_EQ(FS_IsFloppyDrive("a:\\x"), 1);
  EXPECT_EQ(FS_IsFloppyDrive("C:\\x"), 0);
}

TEST(Fennick, FilesOnDisk) {
  namespace fs = std::filesystem;
  // The gtest random seed is part of the folder name, so runs with different seeds use different
  // folders.
  fs::path dir = fs::temp_directory_path() / ("nv_fennick_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  std::string a = (dir / "a.mid").string(), b = (dir / "b.mid").string();
  std::FILE* f = FS_CreateFile(a.c_str());
  ASSERT_NE(f, nullptr);
  std::fputs("MThd", f);
  std::fclose(f);
  EXPECT_EQ(FS_FileExists(a.c_str()), 1);
  EXPECT_EQ(FS_IsValidDirectory(dir.string().c_str()), 1);
  // A directory does not count as an existing file.
  EXPECT_EQ(FS_FileExists(dir.string().c_str()), 0);
  EXPECT_EQ(FS_CopyFile(a.c_str(), b.c_str()), 0);
  f = FS_OpenFileForReading(b.c_str());
  ASSERT_NE(f, nullptr);
  // The file holds exactly the four bytes written.
  EXPECT_EQ(FS_BytesInFile(f), 4);
  std::fclose(f);
  EXPECT_EQ(wx_CheckMidiFile(b.c_str()), kWxStarted);
  EXPECT_EQ(FS_DeleteFile(b.c_str()), 0);
  // After deletion the check reports the missing file.
  EXPECT_EQ(wx_CheckMidiFile(b.c_str()), kWxNoSuchFile);
  // x.sng does not exist either, so the name is checked before the file's presence.
  EXPECT_EQ(wx_CheckMidiFile("x.sng"), kWxNotMidiName);
  EXPECT_EQ(wx_CheckMidiFile(""), kWxBadPath);
  EXPECT_EQ(FS_OpenFileForReading(b.c_str()), nullptr);
  // Removes the temporary folder and anything left in it.
  fs::remove_all(dir);
}

}  // namespace
