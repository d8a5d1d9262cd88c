// Portable rules of the program's start: the command line, the memory check and the
// window title rule.
//
//   ParseCommandLine    options (-U -R -N -M -C, others flagged) and the document that remains
//   CheckStartupMemory  the two thresholds of the memory check
//   ViewTitle           a title with its suffix when both fit in 79 characters
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nv {

struct CommandLine {
  bool uninstall = false;          // -U / -u
  bool hasReturnProgram = false;   // -R "program params"
  std::string returnProgram;       // path of the program to start at exit
  std::string returnParameters;
  bool hasExtraMenuItem = false;   // -N "text": menu item 109 before Exit
  std::string extraMenuText;
  int mapperSwitch = -1;           // -M 1 / -M 0; -1 when absent
  bool hasChannelRange = false;    // -C first/last, 1 <= first <= last <= 16
  int firstChannel = 0, lastChannel = 0;
  int invalidOptions = 0;          // other letters: each shows string 65448
  std::string document;            // what remains, trimmed
};

// An option starts with "-" at the start of the line or after a blank, so that names such
// as "my-song.sng" stay whole. -R takes one quoted text: the program's path, then its
// parameters after the first blank outside the path's own quotes.
CommandLine ParseCommandLine(const std::string& line);

enum MemoryVerdict { kMemoryOk, kMemoryLowWarn, kMemoryTooLow };
// Below 250000 bytes fails (string 65472); below 350000 warns (65452) only with an empty
// command line.
MemoryVerdict CheckStartupMemory(uint32_t available, bool commandLineEmpty);
constexpr uint16_t kMsgTooLittleMemory = 65472;
constexpr uint16_t kMsgLittleMemory = 65452;
constexpr uint16_t kMsgInvalidParameter = 65448;

// The class record's title followed by the suffix when together shorter than 80 characters.
std::string ViewTitle(const std::string& title, const std::string& suffix);

}  // namespace nv
