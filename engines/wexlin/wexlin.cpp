/*
 * Stores one editor command string for C callers and checks that a path names an existing MIDI
 * file, returning the code of the first check that fails.
 */
#include "wexlin/wexlin.h"

#include <string>

#include "fennick/fennick.h"

namespace {
std::string g_editorCommand;
}

extern "C" void wx_SetEditorCommand(const char* command) {
  // A null command clears the stored string.
  g_editorCommand = command ? command : "";
}

// The returned pointer stays valid only until the next wx_SetEditorCommand call.
extern "C" const char* wx_EditorCommand() { return g_editorCommand.c_str(); }

extern "C" int wx_CheckMidiFile(const char* path) {
  if (!path || !*path) return kWxBadPath;
  if (!FS_ValidExtension(path, "MID")) return kWxNotMidiName;
  if (!FS_FileExists(path)) return kWxNoSuchFile;
  return kWxStarted;
}
