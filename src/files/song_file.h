// The song file (".sng"): a dump of the song store of context 0.
//
//   SaveSong / LoadSong         write and read a song file (results below)
//   SongFileHooks               the program around the file: engine, MIDI import, Song
//                               Lists, views, settings; tests inject write failures here
//   HeaderToFile / HeaderFromFile   the 346-byte header record <-> its 316-byte file form
//   kSongFileVersion, sizes     the layout
//
// Layout: 8-byte head (4 reserved bytes, version big-endian), three chunks (u16 0, u16
// length, bytes: header A, header B, voice area), one record per live block in ascending id
// order (u16 id, u16 size, data), the end mark u16 65535. Integers little-endian otherwise.
//
// Saving writes a temporary file beside the target and puts it in the target's place only
// once everything was written and closed: a failed save leaves the old file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace nv {

constexpr uint32_t kSongFileVersion = 1040;
constexpr uint32_t kOldestVersion = 1000;     // below: the legacy converter
constexpr int kFileHeadSize = 8;
constexpr int kFileHeaderSize = 316;          // header record on file
constexpr int kChunkHeadSize = 4;
constexpr size_t kReadBufferSize = 30000;
constexpr size_t kEmptySongFileSize = 884;    // head, three chunks, end mark

// Results (LoadSong also returns those of the MIDI import and the Song List player).
constexpr int kFileOk = 0, kFileFailed = -1, kFileNoMemory = -2, kFileCancelled = -3,
              kFileNotSong = -47, kFileNotFound = -48;

// String ids of the texts the song file shows or asks.
constexpr uint16_t kStrSaveChanges = 44;      // "Song file has changed.  Save current changes?"
constexpr uint16_t kStrChangeFileName = 45;   // caption "Warning -- Change File Name"
constexpr uint16_t kStrDataCorrupted = 66;    // "Music data corrupted:\n  ", then 67..72
constexpr uint16_t kStrRepairQuestion = 65429;
constexpr uint16_t kStrPortsChanged = 65444;
constexpr uint16_t kStrInvalidFile = 65489;   // -47
constexpr uint16_t kStrFileNotFound = 65488;  // -48

// The program around the song file. Every member may be empty: then the step it stands for
// is left out (no engine, no MIDI import, no views...).
struct SongFileHooks {
  // Saves the open song when the user answers Yes to "save current changes" (0 = saved).
  std::function<int()> saveCurrentSong;
  // Stops the sequencer engine before a load (0 ok; else the engine's error is shown by it).
  std::function<int()> stopEngine;
  // Song Lists are recognised before anything else; the player's result is returned.
  std::function<bool(const char* path)> isSongList;
  std::function<int(const char* path)> playSongList;
  // The MIDI file import (files starting "MThd", "RIFF" or "RMID"). Empty: ImportMidiFile
  // with its default options.
  std::function<int(const char* path)> importMidi;
  // Sequencer engine: current output-port signature, number of output ports, port-mapped mode.
  std::function<uint32_t()> portSignature;
  std::function<int()> portCount;
  std::function<bool()> portMapped;
  // Tempo scale of the transport (percent), copied into the header when saving.
  std::function<uint16_t()> tempoScale;
  // System-exclusive receive blocks: freed before saving, reserved again after (0 ok).
  std::function<void()> freeSysexReserve;
  std::function<int()> reserveSysex;
  // After a successful load: verify wave tracks, set the tempo from the first rulermark,
  // reset transport and list positions, refresh the views, hand the tuning values to the
  // time-correction engine; transcribeAll asks for the whole song to be transcribed again.
  std::function<void(uint32_t version, bool transcribeAll)> afterLoad;
  // Whether the screen size recorded in the settings differs from the current one.
  std::function<bool()> screenSizeChanged;
  // Tests: a write of n bytes at file offset `at` fails when this returns true.
  std::function<bool(size_t at, size_t n)> failWrite;
};
void SetSongFileHooks(const SongFileHooks& hooks);
void ResetSongFileHooks();

// 0 saved; -1 a write failed (the target is untouched, the song stays modified); -3 the user
// declined after a failed integrity check.
int SaveSong(const char* path);

// Replaces the open song (context 0) by the file's song: 0; -3 the user cancelled the save
// prompt; -47 not a song file of a known version (shown); -48 cannot be opened (shown);
// -2 out of memory or the block records could not be read and not repaired; -1 other
// failures. A failure before the song was closed leaves it as it was; after that point an
// empty song replaces it.
int LoadSong(const char* path);

// Header record conversion (346 <-> 316 bytes). Widening restores signs where the field is
// signed; reserved places read as zero.
void HeaderToFile(const uint8_t* record, uint8_t* file);
void HeaderFromFile(const uint8_t* file, uint8_t* record);

// Version of the last file LoadSong read (0 before any), for tools.
uint32_t LastLoadedVersion();

}  // namespace nv
