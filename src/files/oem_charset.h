// Character-set conversion between the OEM set of MIDI file texts (code page 437) and the
// Windows set the program keeps texts in (code page 1252). Bytes below 0x80 are unchanged;
// a character the other set lacks becomes its nearest plain look-alike (or '?').
//
//   OemToAnsi / AnsiToOem    one byte
//   OemToAnsiText / AnsiToOemText    a byte string
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nv {

uint8_t OemToAnsi(uint8_t c);
uint8_t AnsiToOem(uint8_t c);
std::string OemToAnsiText(const uint8_t* p, size_t n);
std::string AnsiToOemText(const char* p, size_t n);

}  // namespace nv
