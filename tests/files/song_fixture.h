// Songs and song files for the song file tests.
//
//   SongFileTest      fixture: fresh song globals, recording platform, a temporary folder
//   BuildSong         voices x bars with channels, notes, controllers, texts, sysex and
//                     id gaps (freed blocks between live ones)
//   ReadBytes / WriteBytes / Patch16 / Put32BE     file bytes
//   BlockRecordAt     file offset of a block's record in a saved file
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/platform.h"
#include "files/song_file.h"
#include "song/song_header.h"

namespace nv::test {

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& b);
void Put16(Bytes& b, size_t at, uint16_t v);
uint16_t Get16(const Bytes& b, size_t at);
void PutVersion(Bytes& b, uint32_t version);
// Offset of the record of block id in a saved song file; 0 when absent.
size_t BlockRecordAt(const Bytes& file, uint16_t id);
// The file without block id's record.
Bytes WithoutBlock(const Bytes& file, uint16_t id);

// A song of `voices` voices and `bars` bars with events in every measure; `gaps` leaves
// freed ids between the live ones.
void BuildSong(int voices, int bars, bool gaps);

class SongFileTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Every live block as (id, bytes).
  std::vector<std::pair<uint16_t, Bytes>> Blocks() const;
  int Questions(uint16_t id) const;

  ScopedFakePlatform platform;
  std::filesystem::path dir_;
};

}  // namespace nv::test
