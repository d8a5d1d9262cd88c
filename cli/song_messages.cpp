// Message hooks of the song file commands.
#include "song_messages.h"

#include <cstdio>

#include "base/res_strings.h"
#include "files/song_file.h"
#include "song/song_header.h"

namespace nvcli {
namespace {
// Each message becomes one stderr line behind the program's prefix.
void Print(const char* text) { std::fprintf(stderr, "norvane-cli: %s\n", text); }
// A text id with no resource text still gives a line, showing the id as a number.
void PrintId(uint16_t id) {
  const char* t = nv::ResourceText(id);
  if (t) {
    Print(t);
  } else {
    std::fprintf(stderr, "norvane-cli: message %u\n", static_cast<unsigned>(id));
  }
}
}  // namespace

// The song globals are reset while these hooks are still installed, and only then are the hooks
// cleared.
ScopedCliMessages::~ScopedCliMessages() {
  nv::ResetSongGlobals();
  nv::SetMessageHooks(nullptr);
}

// Only three results have texts, and the no-memory result uses the same id that OutOfMemory
// prints. Any other code, or an id whose text is missing, becomes "error N", for example "error
// -7".
std::string ResultText(int code) {
  // The song file's results, by the texts the program shows for them.
  uint16_t id = code == nv::kFileNotSong    ? nv::kStrInvalidFile
                : code == nv::kFileNotFound ? nv::kStrFileNotFound
                : code == nv::kFileNoMemory ? 65507
                                            : 0;
  const char* t = id ? nv::ResourceText(id) : nullptr;
  return t ? t : "error " + std::to_string(code);
}

void CliSongMessages::ShowMessageId(uint16_t id) { PrintId(id); }
void CliSongMessages::ShowErrorCode(int code) {
  // Non-negative codes are not failures and print nothing.
  if (code < 0) Print(ResultText(code).c_str());
}
int CliSongMessages::AskErrorCode(void*, int code) {
  // A non-negative code answers 0 without printing, while a failure is printed and answered with
  // OK.
  if (code >= 0) return 0;
  Print(ResultText(code).c_str());
  return nv::kAnswerOk;
}
int CliSongMessages::AskQuestion(uint16_t textId, uint16_t, int buttons) {
  PrintId(textId);
  // The repair question follows the repair flag. Any other question answers OK to an OK/Cancel
  // prompt and No to every other button set.
  if (textId == nv::kStrRepairQuestion) return repair ? nv::kAnswerOk : nv::kAnswerCancel;
  return buttons == nv::kAskOkCancel ? nv::kAnswerOk : nv::kAnswerNo;
}
void CliSongMessages::ShowInternalError(const char* sourceName, int line) {
  std::fprintf(stderr, "norvane-cli: internal error in %s line %d\n", sourceName, line);
}
void CliSongMessages::OutOfMemory() { PrintId(65507); }
void CliSongMessages::ShowText(const char* caption, const char* text) {
  std::fprintf(stderr, "norvane-cli: %s: %s\n", caption, text);
}
int CliSongMessages::AskText(const char* caption, const char* text, int) {
  std::fprintf(stderr, "norvane-cli: %s: %s\n", caption, text);
  return nv::kAnswerOk;
}

}  // namespace nvcli
