// Valid Standard MIDI Files from a seed, with what the song made from them must give back.
//
// Every file is a different mix of: format 0 or 1; divisions from 96 to 960 and SMPTE
// divisions; running status; several channels in one track; drums on channel 10; metres from
// 2/4 to 12/8 (changes at bar lines); tempo maps (changes at bar lines and on beats); key
// signatures; track names; lyrics on their notes (also at bar lines); system-exclusive
// messages; wave-file metas (also at bar lines, before the notes of their tick); notes held
// over bar lines, notes overlapping on one key, notes struck again at the bar line while the
// same key sounds; notes that never get a note-off; four-byte delta times; empty tracks
// (named and unnamed, also between others); bytes behind the last track chunk and RIFF
// wrapping with a LIST chunk behind the data.
//
// `expected` lists what an export of the imported song (384 ticks per quarter) carries, as
// lines "<what> <tick> <data>" in the form ExportedLines gives; times are the file's times cut
// to 96 ticks per beat of the bar's denominator, as the import does. Names are listed in the
// order of the voices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nv::smfgen {

struct GeneratedSmf {
  std::vector<uint8_t> bytes;
  std::vector<std::string> expected;  // sorted, except "name" lines, which keep voice order
  std::string shape;                  // a short description, for failure messages
};

struct Options {
  bool restrikeAtBarLine = true;  // a key struck again at the bar line while it sounds
};

GeneratedSmf Generate(uint32_t seed, const Options& options = {});

// The lines of an exported file in the form of `expected`.
std::vector<std::string> ExportedLines(const std::vector<uint8_t>& file);

}  // namespace nv::smfgen
