// The subcommand table of norvane-cli (see commands.def).
#pragma once

#define NV_COMMAND(name, fn, usage, what) int fn(int argc, char** argv);
#include "commands.def"
#undef NV_COMMAND

namespace nvcli {
struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* usage;
  const char* what;
};
extern const Command kCommands[];
extern const int kCommandCount;
}  // namespace nvcli
