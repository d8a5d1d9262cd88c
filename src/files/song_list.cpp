// Song List files and the player that walks them.
#include "files/song_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/platform.h"
#include "files/oem_charset.h"

namespace nv {
namespace {

// The hooks the player calls, set by SetSongListHooks and cleared only by ResetSongListPlayer; an
// empty member skips its step.
SongListHooks g_hooks;

// A non-empty path is the only sign that a list is playing; `next` indexes the line PlayNextSong
// opens.
struct PlayerState {
  std::string path;  // the list being played, "" when none
  int next = 0;      // the entry due next, from 0
};
PlayerState g_player;

// A file that opens and reads (a directory does not).
bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // Opening alone is not enough: a directory may open on some systems, and reading one byte makes
  // it fail through ferror. An empty file still counts, since fgetc then returns EOF without an
  // error.
  std::fgetc(f);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// An entry whose first character is a blank, a tab or a line break ends the list.
bool EndsList(const std::string& line) {
  // PlayNextSong starts again from the top at the first such line, so entries after a blank line
  // are never reached.
  return line.empty() || line[0] == ' ' || line[0] == '\t';
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "C:\...", "\\server\...", "\..." or "/...".
bool IsAbsolute(const std::string& path) {
  // Only the second character is tested for the drive, so "C:song" also counts as absolute and is
  // never joined to the list's folder.
  if (!path.empty() && (path[0] == '\\' || path[0] == '/')) return true;
  return path.size() > 1 && path[1] == ':';
}

std::string FullPath(const std::string& path) {
  // Without a fullPath hook the path passes unchanged, so a relative name stays relative to the
  // current directory.
  return g_hooks.fullPath ? g_hooks.fullPath(path) : path;
}

}  // namespace

int ReadSongListFile(const std::string& path, std::string* text) {
  text->clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return kListCannotOpen;
  int result = kListOk;
  long size = -1;
  // A failed seek or ftell leaves the size at -1, which is reported as a read error.
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    result = kListReadError;
  } else if (static_cast<unsigned long>(size) >= kSongListSizeLimit) {
    result = kListTooLong;
  } else {
    std::string buffer(static_cast<size_t>(size), '\0');
    // An empty file skips fread and returns kListOk with empty text.
    const size_t got = buffer.empty() ? 0 : std::fread(buffer.data(), 1, buffer.size(), f);
    // A short read fails, and a zero byte anywhere rejects the file. `text` is filled only after
    // every check has passed, so it stays empty on any failure.
    if (got != buffer.size() || std::ferror(f))
      result = kListReadError;
    else if (std::memchr(buffer.data(), 0, buffer.size()))
      result = kListZeroByte;
    else
      *text = std::move(buffer);
  }
  std::fclose(f);
  return result;
}

int WriteSongListFile(const std::string& path, const std::string& text) {
  std::error_code ec;
  if (text.empty()) {
    std::remove(path.c_str());
    // A missing file counts as deleted, so removing a list that is not there succeeds.
    return FileExists(path) ? kListReadError : kListOk;
  }
  // For "songs.lst" the bytes go to "songs.lst.lst~". That file is renamed over the list only
  // after every byte is written and the close succeeds.
  const std::string temp = path + ".lst~";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return kListReadError;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0) ok = false;
  if (ok) {
    // The error_code overload reports failure instead of throwing, and std::filesystem::rename
    // replaces an existing target.
    std::filesystem::rename(temp, path, ec);
    ok = !ec;
  }
  if (!ok) {
    std::remove(temp.c_str());
    return kListReadError;
  }
  return kListOk;
}

bool IsSongListFile(const char* path) {
  if (!path || !*path) return false;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char head[kSongListProbeBytes];
  // Only the first kSongListProbeBytes bytes are read, so a longer first line is cut and usually
  // names no file.
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // Song and MIDI files hold zero bytes near their start; a list never does.
  if (n == 0 || std::memchr(head, 0, n)) return false;
  // Non-empty text always yields at least one line, so front() exists. Text that starts with a
  // line break gives an empty first line, which EndsList rejects.
  const std::string first = SongListLines(std::string(head, n)).front();
  if (EndsList(first)) return false;
  if (FileExists(first)) return true;
  const std::string list = path;
  const size_t folder = list.find_last_of("\\/");
  return folder != std::string::npos && !IsAbsolute(first) &&
         FileExists(list.substr(0, folder + 1) + first);
}

std::vector<std::string> SongListLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    // Either CR or LF ends a line, and a CR followed directly by LF is taken as one break.
    // "a\r\nb" gives two lines, while "a\n\rb" gives three: a, "" and b.
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
      ++end;
    // A trailing break adds no empty last line, because the loop stops once `at` reaches the end.
    at = end + 1;
  }
  return lines;
}

std::string JoinSongListLines(const std::vector<std::string>& entries) {
  std::string text;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) text += "\r\n";
    text += entries[i];
  }
  return text;
}

SongListHooks& TheSongListHooks() {
  return g_hooks;
}
void SetSongListHooks(const SongListHooks& hooks) {
  g_hooks = hooks;
}

int StartSongList(const char* path) {
  if (!path || !*path) return 1;
  if (g_hooks.canPlay && !g_hooks.canPlay()) return 1;
  const std::string full = FullPath(path);
  if (full.empty()) return 1;
  // A list already playing is replaced directly, without the hook calls of StopSongList.
  g_player.path = full;
  g_player.next = 0;
  PlayNextSong();
  // PlayNextSong stops the list on a bad entry or an unreadable file. The path still being set
  // afterwards is what shows that a song started.
  return SongListPlaying() ? 0 : 1;
}

void PlayNextSong() {
  // Two rounds at most: the due entry, then (after the end of the list) the first one.
  for (int round = 0; round < 2 && SongListPlaying(); ++round) {
    // The list is read again on every call, so edits to the file apply from the next song on.
    if (!FileExists(g_player.path)) break;
    if (g_hooks.splash && (!g_hooks.splashAllowed || g_hooks.splashAllowed())) g_hooks.splash(true);
    std::string text;
    if (ReadSongListFile(g_player.path, &text) != kListOk) break;
    if (g_hooks.suppressProgress) g_hooks.suppressProgress(true);
    const std::vector<std::string> lines = SongListLines(text);
    const size_t due = static_cast<size_t>(g_player.next);
    // With lines "a" and "b" and next 2, due is out of range, so next becomes 0. The second round
    // plays "a" and leaves next at 1.
    if (due < lines.size() && !EndsList(lines[due])) {
      ++g_player.next;
      const std::string& raw = lines[due];
      const std::string name =
          OemToAnsiText(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
      std::string entry = FullPath(name);
      // A name without its folder is looked for beside the list as well.
      const size_t folder = g_player.path.find_last_of("\\/");
      if (!FileExists(entry) && folder != std::string::npos && !IsAbsolute(name))
        entry = FullPath(g_player.path.substr(0, folder + 1) + name);
      // A missing file, a missing openSong hook or a nonzero open result all stop the list and
      // show the message, instead of moving on to the next entry.
      if (!FileExists(entry) || !g_hooks.openSong || g_hooks.openSong(entry) != 0) {
        StopSongList();
        ShowMessageId(kStrInvalidListEntry);
        return;
      }
      if (g_hooks.songOpened) g_hooks.songOpened(Upper(entry));
      if (g_hooks.splash) g_hooks.splash(false);
      if (g_hooks.startPlayback) g_hooks.startPlayback();
      return;
    }
    // The list has ended: from the top again, unless the top itself plays nothing.
    if (lines.empty() || g_player.next == 0) break;
    g_player.next = 0;
  }
  StopSongList();
}

void StopSongList() {
  if (!SongListPlaying()) return;
  // Clearing the state ends playing; the hooks then bring back the progress window and drop the
  // splash.
  g_player = PlayerState{};
  if (g_hooks.suppressProgress) g_hooks.suppressProgress(false);
  if (g_hooks.splash) g_hooks.splash(false);
}

bool SongListPlaying() {
  return !g_player.path.empty();
}
const std::string& SongListPath() {
  return g_player.path;
}
int SongListNextEntry() {
  return g_player.next;
}

void ResetSongListPlayer() {
  // Unlike StopSongList, this also forgets the hooks and calls none of them.
  g_player = PlayerState{};
  g_hooks = SongListHooks{};
}

}  // namespace nv
