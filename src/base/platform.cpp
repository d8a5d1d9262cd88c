/*
 * Routes every user message and machine query of the portable core through two global hook
 * pointers. Both pointers start at quiet defaults defined here, and SetMessageHooks,
 * SetMachineHooks and ResetPlatformHooks swap them. The free functions read the pointer at each
 * call, so a newly installed hook takes effect at once for every caller. Hooks are held by pointer
 * and not owned: an installed object must stay alive until it is replaced or reset, which
 * ScopedFakePlatform ensures by resetting in its destructor. RecordingMessages keeps each call as
 * an Entry and answers questions from a script.
 */
#include "base/platform.h"

#include <chrono>
#include <cstring>

namespace nv {
namespace {

class QuietMessages : public MessageHooks {
 public:
  void ShowMessageId(uint16_t) override {}
  void ShowErrorCode(int) override {}
  // Negative codes are answered OK, while zero and positive codes return 0, the same split
  // RecordingMessages::AskErrorCode makes.
  int AskErrorCode(void*, int code) override { return code < 0 ? kAnswerOk : 0; }
  int AskQuestion(uint16_t, uint16_t, int) override { return kAnswerOk; }
  void ShowInternalError(const char*, int) override {}
  void OutOfMemory() override {}
};

class RealClockMachine : public MachineHooks {
 public:
  // A fixed 256 MiB (268435456 bytes), whatever the real machine has.
  uint32_t AvailableMemory() override { return 256u << 20; }
  void PostNotice(uint32_t, uintptr_t, intptr_t) override {}
  // Steady-clock milliseconds truncated to 32 bits, so the value wraps after about 49.7 days.
  uint32_t NowMs() override {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
};

QuietMessages g_quietMessages;
RealClockMachine g_defaultMachine;
// These pointers are never null, because the setters below substitute the defaults for nullptr, so
// the forwarding functions dereference them without checks.
MessageHooks* g_messages = &g_quietMessages;
MachineHooks* g_machine = &g_defaultMachine;

// Source name without directory or extension, as the internal-error text shows it.
std::string BareSourceName(const char* path) {
  std::string s = path ? path : "";
  // Cuts after the last slash or backslash, then at the last dot of what remains:
  // "src/files/legacy_song.cpp" gives "legacy_song", "a.b.c" gives "a.b", and null gives an empty
  // string.
  size_t slash = s.find_last_of("/\\");
  if (slash != std::string::npos) s.erase(0, slash + 1);
  size_t dot = s.rfind('.');
  if (dot != std::string::npos) s.erase(dot);
  return s;
}

}  // namespace

void SetMessageHooks(MessageHooks* hooks) { g_messages = hooks ? hooks : &g_quietMessages; }
void SetMachineHooks(MachineHooks* hooks) { g_machine = hooks ? hooks : &g_defaultMachine; }
void ResetPlatformHooks() {
  g_messages = &g_quietMessages;
  g_machine = &g_defaultMachine;
}

// Returns the hook installed right now; the reference still names that object after a later Set
// call installs another.
MessageHooks& Messages() { return *g_messages; }
MachineHooks& Machine() { return *g_machine; }

void ShowMessageId(uint16_t id) { g_messages->ShowMessageId(id); }
void ShowErrorCode(int code) { g_messages->ShowErrorCode(code); }
int AskErrorCode(void* owner, int code) { return g_messages->AskErrorCode(owner, code); }
int AskQuestion(uint16_t textId, uint16_t captionId, int buttons) {
  return g_messages->AskQuestion(textId, captionId, buttons);
}
void ShowInternalError(const char* sourceName, int line) {
  // The trimmed name is a temporary that dies when this call returns, so a hook that keeps the
  // text must copy it, as RecordingMessages does into Entry::source.
  g_messages->ShowInternalError(BareSourceName(sourceName).c_str(), line);
}
void RunOutOfMemoryHandler() { g_messages->OutOfMemory(); }
void ShowText(const char* caption, const char* text) { g_messages->ShowText(caption, text); }
int AskText(const char* caption, const char* text, int buttons) {
  return g_messages->AskText(caption, text, buttons);
}
uint32_t AvailableMemory() { return g_machine->AvailableMemory(); }
void PostNotice(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  g_machine->PostNotice(message, wParam, lParam);
}
uint32_t NowMs() { return g_machine->NowMs(); }

// --- RecordingMessages ---------------------------------------------------------------

int RecordingMessages::NextAnswer() {
  // Scripted answers are used first in, first out; once they run out, every question gets
  // defaultAnswer.
  if (answers.empty()) return defaultAnswer;
  int a = answers.front();
  answers.pop_front();
  return a;
}

void RecordingMessages::ShowMessageId(uint16_t id) { entries.push_back({Entry::MessageId, id, {}}); }

void RecordingMessages::ShowErrorCode(int code) {
  if (code == 0) return;  // code 0 shows nothing
  entries.push_back({Entry::ErrorCode, code, {}});
}

int RecordingMessages::AskErrorCode(void*, int code) {
  // Non-negative codes return 0 without adding an entry and without consuming a scripted answer.
  if (code >= 0) return 0;
  entries.push_back({Entry::AskError, code, {}});
  return NextAnswer();
}

int RecordingMessages::AskQuestion(uint16_t textId, uint16_t, int) {
  entries.push_back({Entry::Question, textId, {}});
  return NextAnswer();
}

void RecordingMessages::ShowInternalError(const char* sourceName, int line) {
  // A null source name is recorded as an empty string.
  entries.push_back({Entry::InternalError, line, sourceName ? sourceName : ""});
}

void RecordingMessages::OutOfMemory() { entries.push_back({Entry::OutOfMemory, 65507, {}}); }

void RecordingMessages::ShowText(const char* caption, const char* text) {
  // The text goes in the source field and the caption in caption; value stays 0.
  entries.push_back({Entry::Text, 0, text ? text : "", caption ? caption : ""});
}

int RecordingMessages::AskText(const char* caption, const char* text, int buttons) {
  // The value field holds the buttons asked for.
  entries.push_back({Entry::TextQuestion, buttons, text ? text : "", caption ? caption : ""});
  return NextAnswer();
}

std::vector<int> RecordingMessages::Shown() const {
  // Questions, internal errors and texts are left out, and no ErrorCode entry holds 0 because
  // ShowErrorCode skips it.
  std::vector<int> out;
  for (const Entry& e : entries)
    if (e.kind == Entry::MessageId || e.kind == Entry::ErrorCode) out.push_back(e.value);
  return out;
}

}  // namespace nv
