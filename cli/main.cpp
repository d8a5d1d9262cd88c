// norvane-cli: the core without windows. Dispatches to the subcommand named first.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "score/transcription.h"

namespace nvcli {
const Command kCommands[] = {
#define NV_COMMAND(name, fn, usage, what) {name, fn, usage, what},
#include "commands.def"
#undef NV_COMMAND
};
const int kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);
}  // namespace nvcli

int CmdHelp(int, char**) {
  std::printf("usage: norvane-cli COMMAND [ARGS]\n\n");
  for (int i = 0; i < nvcli::kCommandCount; ++i)
    std::printf("  %-44s %s\n", nvcli::kCommands[i].usage, nvcli::kCommands[i].what);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    CmdHelp(0, nullptr);
    return 2;
  }
  // The song store's hooks as the program installs them: notes inserted over a bar line tie
  // on into the next measure, a closed song hands its settings to the transcription engine.
  nv::InstallTranscriptionHooks();
  for (int i = 0; i < nvcli::kCommandCount; ++i)
    if (std::strcmp(argv[1], nvcli::kCommands[i].name) == 0)
      return nvcli::kCommands[i].run(argc - 1, argv + 1);
  std::fprintf(stderr, "norvane-cli: unknown command '%s' (try 'norvane-cli help')\n", argv[1]);
  return 2;
}
