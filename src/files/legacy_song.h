// Legacy song files (versions 300 to 900, in steps of 100), read into the open song.
//
//   ConvertLegacySong     0 on success (the open song replaced); -47 for a file that is not
//                         a legacy song file of this layout (the open song untouched); -2 when
//                         memory ran out while building (an empty song remains)
//
// Layout (integers little-endian except the version):
//   head, 44 bytes: 0..3 reserved; 4..7 version, big-endian, a multiple of 100 from 300 to
//     999; 8..9 u16 tempo, BPM x 10 (0 = 120 BPM); 10..33 reserved; 34..35 u16 track count,
//     always 40; 36..43 reserved.
//   track table, 40 entries of 52 bytes (2080): 0..23 name, zero-padded; 24 u8 channel
//     1..16 (other values: none); 25 u8 program (128 = none); 26 i8 volume (-128 = none);
//     27 u8 pan (128 = none); 28 i8 reverb; 29 i8 chorus; 30 u8 output port (128 = none);
//     31 u8 play state; 32 u32 number of events; 36..51 reserved.
//   track settings, 40 entries of 26 bytes: 0 i8 octave transposition; 1 u8 velocity scale;
//     2 u16 bank number; 4 u8 flags, bit 0 set for a track in use; 5..25 reserved.
//   event data: the events of track 0, then track 1 ..., each event 10 bytes: u32 start tick
//     (96 per quarter; every bar is 4/4), u16 duration (notes, at least 1), u8 status (0x9n
//     note, 0xAn key aftertouch, 0xBn controller, 0xCn program change, 0xDn channel
//     aftertouch, 0xEn pitch bend; n the channel 0..15), u8 data 1, u8 data 2, u8 0.
//     Nothing follows the last event.
// Each track in use becomes a voice on one shared ruler; its events are cut into bars, a
// note crossing a bar line becoming tied notes.
#pragma once

namespace nv {

int ConvertLegacySong(const char* path);

}  // namespace nv
