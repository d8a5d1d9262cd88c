// Song Lists: a text file naming one song per line, played one song after another and
// again from the top until the transport is stopped.
//
//   ReadSongListFile / WriteSongListFile   the list file (results below)
//   IsSongListFile                         does a file look like a list (first line names a file)
//   SongListLines / JoinSongListLines      the file's text as entries and back
//   StartSongList / PlayNextSong / StopSongList / SongListPlaying
//                                          the player; the program supplies SongListHooks
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nv {

// Results of ReadSongListFile.
constexpr int kListOk = 0, kListReadError = -1, kListTooLong = -2, kListZeroByte = -3,
              kListCannotOpen = -4;
constexpr size_t kSongListSizeLimit = 65535;  // a list must be shorter than this
constexpr size_t kSongListProbeBytes = 263;   // what IsSongListFile reads of a file

constexpr uint16_t kStrInvalidListEntry = 65468;  // "Invalid File Name found in Song List."
constexpr uint16_t kStrSaveDuringList = 65469;    // "File Save disabled during Song List Play."
constexpr uint16_t kStrInvalidListFile = 65405;   // "Invalid Song List file."

// The whole list file into `text` (0), or a negative result; `text` is left empty on failure.
int ReadSongListFile(const std::string& path, std::string* text);
// Writes `text` in place of the file (written beside it first, so a failed write leaves the
// old list whole); empty text deletes the file. 0 on success, kListReadError on failure.
int WriteSongListFile(const std::string& path, const std::string& text);

// True when the file opens, holds no zero byte in its first 263 bytes, and its first line
// names an existing file (not a directory).
bool IsSongListFile(const char* path);

// The lines of a list's text (CR LF, or a lone LF or CR, ends a line); a last line without
// a break counts, an empty text has no lines.
std::vector<std::string> SongListLines(const std::string& text);
// The entries joined with CR LF, no break after the last.
std::string JoinSongListLines(const std::vector<std::string>& entries);

// What the player needs of the program. Empty members leave their step out.
struct SongListHooks {
  // False when the program has no MIDI interface to play through.
  std::function<bool()> canPlay;
  // The absolute form of a path ("" when it cannot be made).
  std::function<std::string(const std::string&)> fullPath;
  // Opens a song (as the Open command does); 0 when it was opened.
  std::function<int(const std::string& path)> openSong;
  // The opened song becomes the current file (name in upper case) and the views follow.
  std::function<void(const std::string& upperPath)> songOpened;
  std::function<void()> startPlayback;
  // The splash window while the next song loads; splashAllowed false while minimised.
  std::function<bool()> splashAllowed;
  std::function<void(bool show)> splash;
  // The flag that keeps the file-progress window away while a list plays.
  std::function<void(bool)> suppressProgress;
};
SongListHooks& TheSongListHooks();
void SetSongListHooks(const SongListHooks& hooks);

// Starts playing the list at `path` from its first entry; 0 when a song started, 1 when
// the list cannot be played (no path, no MIDI interface, no absolute path, or it stopped).
int StartSongList(const char* path);
// Plays the entry that is due; after the last entry (or a blank line) the first follows.
void PlayNextSong();
void StopSongList();
bool SongListPlaying();
const std::string& SongListPath();
int SongListNextEntry();
// Tests: forget the list and the hooks.
void ResetSongListPlayer();

}  // namespace nv
