// A Song List file of any bytes: read, recognised, split into entries, joined and written
// back, and walked by the player with a fake song opener. Reading gives the file's text or a
// documented result; the player never hangs and opens only entries of the list.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/platform.h"
#include "files/song_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/fuzz_song_list_" + std::to_string(getpid()) + ".lst";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  nv::ScopedFakePlatform platform;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  std::string text;
  const int r = nv::ReadSongListFile(path, &text);
  const bool zero = std::memchr(data, 0, size) != nullptr;
  if (size >= nv::kSongListSizeLimit ? r != nv::kListTooLong
      : zero                         ? r != nv::kListZeroByte
                                     : r != nv::kListOk || text != bytes)
    std::abort();
  nv::IsSongListFile(path.c_str());

  int opened = 0;
  nv::TheSongListHooks().openSong = [&](const std::string& entry) {
    // In a list of plain characters the entries are opened as the list has them (an OEM
    // character may become a plain one, so a list with others is not held to this).
    bool plain = true;
    for (char c : bytes) plain = plain && static_cast<unsigned char>(c) < 0x80;
    // A name without its folder may be found beside the list (in the list's folder).
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    const bool beside = entry.compare(0, folder.size(), folder) == 0 &&
                        bytes.find(entry.substr(folder.size())) != std::string::npos;
    if (entry.empty() || (plain && bytes.find(entry) == std::string::npos && !beside))
      std::abort();
    return ++opened % 3 == 0 ? -47 : 0;
  };
  if (r == nv::kListOk) {
    nv::StartSongList(path.c_str());
    for (int i = 0; i < 8 && nv::SongListPlaying(); ++i) nv::PlayNextSong();
    // Joined with CR LF: a list broken by single CRs or LFs grows by one byte a line, no more.
    const std::vector<std::string> lines = nv::SongListLines(text);
    if (nv::JoinSongListLines(lines).size() > text.size() + lines.size()) std::abort();
  }
  nv::ResetSongListPlayer();
  return 0;
}
