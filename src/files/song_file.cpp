// Saving and loading song files.
#include "files/song_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/platform.h"
#include "base/res_strings.h"
#include "files/buffered_reader.h"
#include "files/legacy_song.h"
#include "files/midi_import.h"
#include "files/song_upgrade.h"
#include "score/transcription_settings.h"
#include "song/block_store.h"
#include "song/integrity.h"
#include "song/song_header.h"
#include "song/song_records.h"
#include "song/song_structure.h"

namespace nv {
namespace {

SongFileHooks g_hooks;
uint32_t g_lastVersion = 0;

// --- header record conversion -----------------------------------------------------------

// 32-bit fields stored as 16 bits, by record offset; signed ones are widened with the sign.
struct NarrowField {
  int offset;
  bool isSigned;
};
constexpr NarrowField kNarrowed[] = {
    {0, false},   {4, false},   {72, true},   {76, true},   {80, true},
    {84, true},   {108, true},  {112, false}, {138, true},  {142, true},
    {185, false}, {189, true},  {218, false}, {228, false}, {240, false},
};
constexpr int kFlagField = 240;       // only bits 0..4 are stored
constexpr uint32_t kFlagFieldBits = 0x1F;
constexpr int kOneBitByte = 24;       // only bit 0 is stored

const NarrowField* NarrowedAt(int offset) {
  for (const NarrowField& f : kNarrowed)
    if (f.offset == offset) return &f;
  return nullptr;
}

// Record bytes not stored; their places in the file record are reserved (zero).
bool DroppedByte(int offset) {
  return offset == 31 || (offset >= 38 && offset <= 61) || (offset >= 179 && offset <= 182) ||
         (offset >= 207 && offset <= 210);
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void HeaderToFile(const uint8_t* record, uint8_t* file) {
  int f = 0;
  for (int r = 0; r < kSongHeaderSize;) {
    if (NarrowedAt(r)) {
      uint32_t v = Get32(record + r);
      if (r == kFlagField) v &= kFlagFieldBits;
      Put16(file + f, static_cast<uint16_t>(v));
      r += 4;
      f += 2;
    } else {
      file[f] = DroppedByte(r) ? 0 : r == kOneBitByte ? (record[r] & 1) : record[r];
      ++r;
      ++f;
    }
  }
}

void HeaderFromFile(const uint8_t* file, uint8_t* record) {
  int f = 0;
  for (int r = 0; r < kSongHeaderSize;) {
    if (const NarrowField* n = NarrowedAt(r)) {
      uint16_t v = Get16(file + f);
      uint32_t wide = n->isSigned ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)))
                                  : v;
      if (r == kFlagField) wide &= kFlagFieldBits;
      Put32(record + r, wide);
      r += 4;
      f += 2;
    } else {
      record[r] = DroppedByte(r) ? 0 : r == kOneBitByte ? (file[f] & 1) : file[f];
      ++r;
      ++f;
    }
  }
}

void SetSongFileHooks(const SongFileHooks& hooks) { g_hooks = hooks; }
void ResetSongFileHooks() { g_hooks = SongFileHooks{}; }
uint32_t LastLoadedVersion() { return g_lastVersion; }

// --- saving ---------------------------------------------------------------------------

namespace {

// Buffered writer to a std::FILE; the first failed write sticks.
class SongWriter {
 public:
  explicit SongWriter(std::FILE* f) : file_(f) { buffer_.reserve(kChunk); }
  void Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    while (n > 0 && ok_) {
      size_t take = kChunk - buffer_.size() < n ? kChunk - buffer_.size() : n;
      buffer_.insert(buffer_.end(), b, b + take);
      b += take;
      n -= take;
      if (buffer_.size() == kChunk) Flush();
    }
  }
  void U16(uint16_t v) {
    uint8_t b[2];
    Put16(b, v);
    Bytes(b, 2);
  }
  void Chunk(const uint8_t* p, uint16_t n) {
    U16(0);
    U16(n);
    Bytes(p, n);
  }
  bool Flush() {
    if (!ok_ || buffer_.empty()) return ok_;
    if (g_hooks.failWrite && g_hooks.failWrite(written_, buffer_.size())) ok_ = false;
    if (ok_ && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) ok_ = false;
    written_ += buffer_.size();
    buffer_.clear();
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  static constexpr size_t kChunk = 1 << 16;
  std::FILE* file_;
  std::vector<uint8_t> buffer_;
  size_t written_ = 0;
  bool ok_ = true;
};

std::string Text(uint16_t id) {
  const char* t = ResourceText(id);
  return t ? t : "";
}

// Asks whether to save a song that failed the integrity check; true = save anyway.
bool SaveDespiteFault(const std::string& fault) {
  std::string text = Text(kStrDataCorrupted);
  if (text.empty()) text = "Music data corrupted:\n  ";
  text += fault;
  for (uint16_t id = 67; id <= 72; ++id) text += Text(id);
  std::string caption = Text(kStrChangeFileName);
  return AskText(caption.c_str(), text.c_str(), kAskOkCancel) == kAnswerOk;
}

// The record as it goes to the file: run-time values (display context, the block store's
// handles, addresses and counts) are written as zero, and a saved song is not modified.
void FileFormOf(const SongHeader& h, uint8_t* out) {
  SongHeader copy = h;
  copy.displayContext = 0;
  copy.modified = 0;
  std::memset(HdrBytes(copy) + kStoreFieldsLow, 0, kStoreFieldsLowEnd - kStoreFieldsLow);
  std::memset(HdrBytes(copy) + kStoreFieldsHigh, 0, kStoreFieldsHighEnd - kStoreFieldsHigh);
  HeaderToFile(HdrBytes(copy), out);
}

bool WriteSong(SongWriter& w) {
  const uint8_t head[kFileHeadSize] = {0, 0, 0, 0, 0, 0, kSongFileVersion >> 8, kSongFileVersion & 0xFF};
  w.Bytes(head, sizeof head);
  uint8_t rec[kFileHeaderSize];
  FileFormOf(HeaderA(), rec);
  w.Chunk(rec, kFileHeaderSize);
  FileFormOf(HeaderB(), rec);
  w.Chunk(rec, kFileHeaderSize);
  w.Chunk(reinterpret_cast<const uint8_t*>(&Voices()), kVoiceAreaSize);
  for (uint16_t id = BLK_First(); id != kEndMark && w.ok(); id = BLK_Next(id)) {
    uint16_t size = BLK_Size(id);
    w.U16(id);
    w.U16(size);
    w.Bytes(BLK_Ptr(id), size);
  }
  w.U16(kEndMark);
  return w.Flush();
}

}  // namespace

int SaveSong(const char* path) {
  ScopedSongContext context(0);
  std::string fault = CheckDataIntegrity();
  if (!fault.empty() && !SaveDespiteFault(fault)) return kFileCancelled;

  // Written beside the target, then put in its place.
  const std::string temp = std::string(path) + ".sav~";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return kFileFailed;

  if (g_hooks.freeSysexReserve) g_hooks.freeSysexReserve();
  if (g_hooks.tempoScale) HeaderA().tempoScale = g_hooks.tempoScale();
  if (g_hooks.portSignature) HeaderA().portSignature = g_hooks.portSignature();

  SongWriter w(f);
  bool ok = WriteSong(w);
  if (g_hooks.reserveSysex && g_hooks.reserveSysex() != 0) ok = false;
  if (std::fclose(f) != 0) ok = false;
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(temp, path, ec);
    ok = !ec;
  }
  if (!ok) {
    std::filesystem::remove(temp, ec);
    return kFileFailed;
  }
  HeaderA().modified = 0;
  return kFileOk;
}

// --- loading --------------------------------------------------------------------------

namespace {

enum class Kind { SongFile, Midi, Unknown };

// Reads a chunk: u16 0, u16 n, n bytes into out (at least minSize long, zero-filled).
bool ReadChunk(BufferedReader& in, std::vector<uint8_t>* out, size_t minSize) {
  uint8_t head[kChunkHeadSize];
  if (!in.Read(head, sizeof head) || Get16(head) != 0) return false;
  size_t n = Get16(head + 2);
  out->assign(n > minSize ? n : minSize, 0);
  return in.Read(out->data(), n);
}

// Fields of header A that a loaded header does not replace.
void KeepLiveFields(const SongHeader& live, SongHeader* loaded) {
  const uint8_t* src = reinterpret_cast<const uint8_t*>(&live);
  uint8_t* dst = HdrBytes(*loaded);
  std::memcpy(dst + 0, src + 0, 8);      // display context, run-time value
  std::memcpy(dst + 138, src + 138, 8);  // the two values at 138 and 142
  std::memcpy(dst + kStoreFieldsLow, src + kStoreFieldsLow, kStoreFieldsLowEnd - kStoreFieldsLow);
  std::memcpy(dst + kStoreFieldsHigh, src + kStoreFieldsHigh,
              kStoreFieldsHighEnd - kStoreFieldsHigh);
  // View state that does not survive a load.
  for (int off : {62, 64, 66, 68, 70, 148, 150, 152, 201}) SetHdrU16(*loaded, off, 0);
  SetHdrU32(*loaded, 185, 0);
}

// The open song is gone: an empty song takes its place.
// The blocks may hold anything the file brought: they are dropped without walking them.
void StartEmptySong() {
  BLK_Reset();
  HeaderA().voice = HeaderB().voice = 0;
  HeaderA().layoutElement = HeaderB().layoutElement = 0;
  Voices().voiceCount = 0;
  Voices().layoutCount = 0;
  CloseSong();
}

// Reads the block records up to the end mark. 0 ok; -47 when the records are damaged (cut
// short, a size out of range, id 0 or an id given twice); -2 only when memory runs out.
int ReadBlocks(BufferedReader& in) {
  for (;;) {
    uint8_t rec[4];
    if (!in.Read(rec, 2)) return kFileNotSong;
    uint16_t id = Get16(rec);
    if (id == kEndMark) return 0;
    if (!in.Read(rec + 2, 2)) return kFileNotSong;
    uint16_t size = Get16(rec + 2);
    if (size < 1 || size > kMaxBlockSize) return kFileNotSong;
    if (id == kNoBlock || BLK_Ptr(id)) return kFileNotSong;
    if (BLK_AllocAt(id, size) != 0) return kFileNoMemory;
    uint8_t* data = BLK_Ptr(id);
    if (!in.Read(data, size)) {
      BLK_Free(id);
      return kFileNotSong;
    }
    // A size that is not a multiple of 6 leaves a tail the file did not fill.
    std::memset(data + size, 0, BLK_Size(id) - size);
  }
}

// Voices brought to sane settings after loading (a bounded walk; short blocks skipped).
void NormaliseVoices() {
  int ports = g_hooks.portCount ? g_hooks.portCount() : -1;
  const uint16_t first = HeaderB().voice;
  uint16_t id = first;
  for (int i = 0; i < Voices().voiceCount && id != 0; ++i) {
    uint8_t* p = BLK_Ptr(id);
    if (!p || BLK_Size(id) < sizeof(VoiceBlock)) break;
    VoiceBlock* v = reinterpret_cast<VoiceBlock*>(p);
    if (v->channel < 1 || v->channel > 16) {
      v->channel = v->program = kNotSetU8;
      v->volume = kNotSetI8;
    }
    if (v->program != kNotSetU8 && v->program > 127) v->program = kNotSetU8;
    if (v->pan != kNotSetU8 && v->pan > 127) v->pan = kNotSetU8;
    if (v->reverb < 0) v->reverb = kNotSetI8;
    if (v->chorus < 0) v->chorus = kNotSetI8;
    if (v->volume < 0) v->volume = kNotSetI8;
    if (ports >= 0 && v->port != kNotSetU8 && v->port >= ports) v->port = kNotSetU8;
    id = v->next;
    if (id == first) break;
  }
}

// Output ports changed since the song was saved: voices on ports that are gone lose them.
void CheckPortSignature() {
  if (!g_hooks.portSignature || !g_hooks.portCount || !g_hooks.portMapped) return;
  uint32_t now = g_hooks.portSignature();
  if (now == HeaderA().portSignature || !g_hooks.portMapped()) return;
  int ports = g_hooks.portCount();
  bool changed = false;
  const uint16_t first = HeaderB().voice;
  uint16_t id = first;
  for (int i = 0; i < Voices().voiceCount && id != 0; ++i) {
    uint8_t* p = BLK_Ptr(id);
    if (!p || BLK_Size(id) < sizeof(VoiceBlock)) break;
    VoiceBlock* v = reinterpret_cast<VoiceBlock*>(p);
    if (v->port != kNotSetU8 && v->port >= ports) {
      v->port = kNotSetU8;
      changed = true;
    }
    id = v->next;
    if (id == first) break;
  }
  if (changed) {
    HeaderA().modified = 1;
    ShowMessageId(kStrPortsChanged);
    HeaderA().portSignature = now;
  }
}

Kind Recognise(std::FILE* f) {
  uint8_t magic[4] = {};
  size_t n = std::fread(magic, 1, 4, f);
  std::rewind(f);
  if (n == 4 && (!std::memcmp(magic, "MThd", 4) || !std::memcmp(magic, "RIFF", 4) ||
                 !std::memcmp(magic, "RMID", 4)))
    return Kind::Midi;
  return Kind::SongFile;
}

// Steps 8 to 11 of a load, with the open song already stopped; the file is read from `in`.
int ReadSongBody(BufferedReader& in) {
  CloseSong();
  std::vector<uint8_t> chunk;
  // A chunk that cannot be read is a damaged file (the user is told it is not a valid song
  // file, not that memory ran out).
  if (!ReadChunk(in, &chunk, kSongHeaderSize)) {
    StartEmptySong();
    return kFileNotSong;
  }
  SongHeader loaded;
  HeaderFromFile(chunk.data(), HdrBytes(loaded));
  KeepLiveFields(HeaderA(), &loaded);
  HeaderA() = loaded;
  BLK_Reset();
  if (HeaderA().formatMark != kFormatMark) {
    StartEmptySong();
    return kFileNotSong;
  }
  if (!ReadChunk(in, &chunk, kSongHeaderSize)) {
    StartEmptySong();
    return kFileNotSong;
  }
  HeaderFromFile(chunk.data(), HdrBytes(loaded));
  HeaderB() = loaded;
  // HeaderB's store fields mean nothing; header A's are the live store.
  HeaderA().displayContext = HeaderB().displayContext = HeaderDefaults().displayContext = 0;
  HeaderA().runtimeKept = HeaderB().runtimeKept = HeaderDefaults().runtimeKept;
  HeaderA().secondaryContext = HeaderB().secondaryContext = 0;
  if (!ReadChunk(in, &chunk, kVoiceAreaSize)) {
    StartEmptySong();
    return kFileFailed;
  }
  std::memcpy(&Voices(), chunk.data(), kVoiceAreaSize);

  int result = ReadBlocks(in);
  InvalidateVoiceCache();
  BumpSongEpoch();
  if (result != 0) {
    if (AskQuestion(kStrRepairQuestion, 0, kAskOkCancel) == kAnswerOk && RepairSong() == 0)
      return 0;
    StartEmptySong();
    if (result == kFileNoMemory) {
      RunOutOfMemoryHandler();
      return kFileNoMemory;
    }
    return kFileNotSong;
  }
  return 0;
}

int ShowResult(int result) {
  if (result == kFileNotSong || result == kFileNotFound) ShowErrorCode(result);
  return result;
}

}  // namespace

int LoadSong(const char* path) {
  ScopedSongContext context(0);
  if (HeaderA().modified) {
    int answer = AskQuestion(kStrSaveChanges, 0, kAskYesNoCancel);
    if (answer == kAnswerCancel) return kFileCancelled;
    if (answer == kAnswerYes && g_hooks.saveCurrentSong) {
      if (g_hooks.saveCurrentSong() != 0) return kFileCancelled;
    }
  }
  if (g_hooks.stopEngine) g_hooks.stopEngine();
  if (g_hooks.isSongList && g_hooks.isSongList(path))
    return g_hooks.playSongList ? g_hooks.playSongList(path) : kFileFailed;

  std::FILE* f = std::fopen(path, "rb");
  if (!f) return ShowResult(kFileNotFound);
  if (Recognise(f) == Kind::Midi) {
    std::fclose(f);
    // The MIDI file import (the program's hook may wrap it with its settings).
    if (g_hooks.importMidi) return g_hooks.importMidi(path);
    return ImportMidiFile(path);
  }

  int result;
  uint32_t version = 0;
  {
    BufferedReader in(f, kReadBufferSize);
    uint8_t head[kFileHeadSize];
    if (!in.Read(head, sizeof head)) {
      std::fclose(f);
      return ShowResult(kFileNotSong);
    }
    version = static_cast<uint32_t>(head[4]) << 24 | static_cast<uint32_t>(head[5]) << 16 |
              static_cast<uint32_t>(head[6]) << 8 | head[7];
    if (version < kOldestVersion) {
      std::fclose(f);
      result = ConvertLegacySong(path);
      if (result != 0) return ShowResult(kFileNotSong);
      ApplyTranscriptionSettings(1);  // an old song: the engine's fourth value is 1
      g_lastVersion = version;
      HeaderA().modified = 0;
      if (g_hooks.afterLoad) g_hooks.afterLoad(version, true);
      return 0;
    }
    if (version > kSongFileVersion) {
      std::fclose(f);
      return ShowResult(kFileNotSong);
    }
    result = ReadSongBody(in);
    std::fclose(f);
  }
  if (result != 0) return ShowResult(result);

  g_lastVersion = version;
  bool transcribeAll = UpgradeLoadedSong(version, g_hooks.screenSizeChanged
                                                      ? g_hooks.screenSizeChanged()
                                                      : false);
  // The song's ruler resolution and tuning (the program's for an old song) go to the engine.
  ApplyTranscriptionSettings(version < kSongVersionOwnTuning ? 1 : -1);
  // Cleared before the port check, whose remapping is a change the user has not saved; the
  // check comes before the voices are normalised, which would drop the ports silently.
  HeaderA().modified = 0;
  CheckPortSignature();
  NormaliseVoices();
  if (g_hooks.afterLoad) g_hooks.afterLoad(version, transcribeAll);
  return 0;
}

}  // namespace nv
