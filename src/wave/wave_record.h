// Recording wave audio beside the MIDI: the program's side, without windows.
//
//   Format bits               the input device's supported-format bits by rate, size, channels
//   CorrectRecordSettings     the saved recording settings checked against those bits
//   RecordFormat              the PCM format record the settings ask for
//   StorageKbPerMinute, GroupThousands, StorageLine   the Wave Audio Setup's storage line
//   WaveAudioChoices          the Wave Audio Setup's model: preset, single choices, enabling
//   DiskWarningFor            the warning a recording's remaining disk budget calls for
//   RecordStartFromPosition   the record start time (measure, beat, tick) of a song position
//   PlaceTake                 where a take belongs when a count-in ran before the recording
//   DropLeadingAudio          a wave file's first milliseconds removed (a take's count-in)
//   WaveRecordHooks, FinishWaveRecording   after a recording: warn, ask where to keep it,
//                             keep or delete the file, place the new wave event
//
// Everything runs on the program's main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ostrel32/wave_types.h"

namespace nv {

class SongBars;

// Supported-format bits of an input device (the system's WAVE_FORMAT_ bits): one per rate
// (11025, 22050, 44100), size (8, 16) and channel count (mono, stereo).
constexpr uint32_t kFormatsMono = 0x555, kFormatsStereo = 0xAAA;
constexpr uint32_t kFormats8Bit = 0x333, kFormats16Bit = 0xCCC;
constexpr uint32_t kFormats11k = 0x00F, kFormats22k = 0x0F0, kFormats44k = 0xF00;
// The one bit of a format; 0 for a combination outside the standard twelve.
uint32_t FormatBit(int channels, int bits, int rate);

// Channels 1 or 2 and supported, else 1; bits 8 or 16 and supported, else 8; rate 11025,
// 22050 or 44100 and supported, else 11025. Without input capabilities all three become 0.
void CorrectRecordSettings(bool haveCaps, uint32_t formats, int* channels, int* bits, int* rate);

// Format tag 1, the channels, rate and bits; block align = bits / 8 x channels; average
// bytes per second = block align x rate; no extra bytes.
ostrel::WaveFormat RecordFormat(int channels, int bits, int rate);

// (bits / 8 x channels x rate x 60) / 1024.
uint32_t StorageKbPerMinute(int channels, int bits, int rate);
// 10335 -> "10,335" with the separator given.
std::string GroupThousands(uint64_t n, const std::string& separator);
// The pattern's first "%s" becomes number, the second unit; other text stays as it is.
std::string StorageLine(const std::string& pattern, const std::string& number,
                        const std::string& unit);

// Controls of the Wave Audio Setup dialog.
enum WaveAudioControl : int {
  kWaCtlHelp = 1210,
  kWaCtlAutoRecord = 1211,
  kWaCtlGood = 1212,
  kWaCtlBetter = 1213,
  kWaCtlBest = 1214,
  kWaCtlCustom = 1215,
  kWaCtlStereo = 1216,
  kWaCtlMono = 1217,
  kWaCtl8Bit = 1218,
  kWaCtl16Bit = 1219,
  kWaCtl11k = 1220,
  kWaCtl22k = 1221,
  kWaCtl44k = 1222,
  kWaCtlBrowseDefault = 1230,
  kWaCtlBrowseAlternate = 1231,
  kWaCtlDefaultDir = 1232,
  kWaCtlAlternateDir = 1233,
  kWaCtlStorage = 1234,
};

// The dialog's recording choices. A click on a preset takes its format; a click on a single
// choice changes that one figure (only while Custom is chosen).
struct WaveAudioChoices {
  bool hasInput = false;
  uint32_t formats = 0;  // the input device's bits
  int channels = 1, bits = 8, rate = 11025;
  int preset = kWaCtlGood;  // 1212..1215

  // Opening: the preset matching the settings, else Custom.
  void Open(bool input, uint32_t deviceFormats, int ch, int b, int r);
  // A click on a radio button of the dialog; false for another control.
  bool Click(int control);
  bool Enabled(int control) const;
  bool Checked(int control) const;
};

// 65389 (out of disk space) for a budget of 0, 65388 (dangerously low) below 1000000 bytes,
// else 0.
uint16_t DiskWarningFor(int64_t budget);

// Fields 3, 4, 5: measure, beat and tick within the beat of a position (fields 0 to 2 zero).
ostrel::WaveTime RecordStartFromPosition(const SongBars& bars, int32_t position);

// Where a take recorded from `position` belongs. The wave input records from the moment the
// transport starts, so with leadInBars bars of count-in (counted at the meter and tempo in
// force at position) it began that long before position. The wave event goes to the first
// tick at or after that moment, at least 0; skipMs is the audio before that tick (a count-in
// begun before the song's start, or the part of a tick), in milliseconds of the recording at
// the tempo percent given.
struct TakePlace {
  int32_t tick = 0;
  double skipMs = 0;
};
TakePlace PlaceTake(const SongBars& bars, int32_t position, int leadInBars, int tempoPercent);

// Removes the first ms milliseconds of samples (whole frames, at most all of them) from the
// PCM wave file held in `file`; the data chunk's and the RIFF sizes follow, other chunks stay.
// False, with `file` unchanged, when it is no wave file with a format and a data chunk.
bool DropLeadingAudio(std::vector<uint8_t>* file, double ms);

struct WaveRecordHooks {
  std::function<void(uint16_t text)> warn;                   // a message box
  std::function<bool(std::string* path)> askSaveName;        // false: cancelled
  std::function<std::string()> recordFile;                   // the library's record file
  std::function<bool(const std::string&)> deleteFile;
  // Renames from into to; a file already at `to` is replaced only when it succeeds.
  std::function<bool(const std::string& from, const std::string& to)> moveReplacing;
  // Copies from into to; a file already at `to` is replaced only when it succeeds.
  std::function<bool(const std::string& from, const std::string& to)> copyReplacing;
  std::function<bool(const std::string& a, const std::string& b)> sameFile;
  std::function<void(const std::string&)> setRecordFile;
  std::function<ostrel::WaveTime()> recordStart;
  // Removes the audio recorded before the take's place (the count-in) from the kept file;
  // unset or false: the file stays as recorded.
  std::function<bool(const std::string& path)> dropCountIn;
  // Creates missing measures, inserts and attaches the wave event, marks the song changed.
  std::function<bool(int track, int measure, int tick, const std::string& path)> placeWave;
};

enum class WaveRecordOutcome {
  kKept,       // saved and placed
  kDiscarded,  // the user cancelled: the record file is deleted
  kNotSaved,   // neither rename nor copy worked: the recording stays in its record file
  kNotPlaced,  // saved under the chosen name, but no wave event could be placed
};

// The steps after a recording ended with `budget` bytes of disk budget left; the recording
// goes to wave track `track`.
WaveRecordOutcome FinishWaveRecording(int64_t budget, int track, const WaveRecordHooks& hooks);

}  // namespace nv
