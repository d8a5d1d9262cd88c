// Platform hooks of the portable core.
//
// Portable code never calls the window system. It reaches the user and the machine only
// through the hooks declared here; the Win32 face installs real implementations at start-up
// and tests install fakes (see RecordingMessages below).
//
//   Message routines   ShowMessageId, ShowErrorCode, AskErrorCode, AskQuestion,
//                      ShowInternalError, RunOutOfMemoryHandler
//                      ShowText, AskText (texts composed at run time, with a caption)
//   Memory figures     AvailableMemory (bytes free, as the memory checks see it)
//   Notices            PostNotice (a message posted, never sent, to the main window)
//   Clock              NowMs (milliseconds, monotonic)
//   Reset              ResetPlatformHooks (tests: back to the quiet defaults)
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace nv {

// Buttons returned by the asking routines; the values are the system's IDOK ... IDNO.
enum DialogAnswer : int { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };

// Question styles (which buttons a question offers).
enum QuestionButtons : int { kAskOkCancel = 1, kAskYesNo = 4, kAskYesNoCancel = 3 };

// What the user sees. Every text is a string id of the resource library.
class MessageHooks {
 public:
  virtual ~MessageHooks() = default;
  virtual void ShowMessageId(uint16_t id) = 0;
  // Error convention: code c < 0 shows string 65536 + c; 1 shows 65509; 0 and others nothing.
  virtual void ShowErrorCode(int code) = 0;
  // Asking form of the error convention; returns the button pressed (0 for code >= 0).
  virtual int AskErrorCode(void* owner, int code) = 0;
  // A question by text id with a caption id (0: the product title); returns the button.
  virtual int AskQuestion(uint16_t textId, uint16_t captionId, int buttons) = 0;
  virtual void ShowInternalError(const char* sourceName, int line) = 0;
  // Stops the sequencer and shows the kept out-of-memory text.
  virtual void OutOfMemory() = 0;
  // A text composed at run time (diagnostics with numbers in them) shown in a box with
  // this caption, and the asking form; the defaults drop the text and answer OK.
  virtual void ShowText(const char* caption, const char* text) { (void)caption, (void)text; }
  virtual int AskText(const char* caption, const char* text, int buttons) {
    (void)caption, (void)text, (void)buttons;
    return kAnswerOk;
  }
};

class MachineHooks {
 public:
  virtual ~MachineHooks() = default;
  virtual uint32_t AvailableMemory() = 0;
  virtual void PostNotice(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  virtual uint32_t NowMs() = 0;
};

// Installs hooks; nullptr restores the quiet defaults (messages dropped, questions
// answered OK, plenty of memory, notices dropped, a steady clock).
void SetMessageHooks(MessageHooks* hooks);
void SetMachineHooks(MachineHooks* hooks);
void ResetPlatformHooks();

MessageHooks& Messages();
MachineHooks& Machine();

// The message routines the program calls by name, forwarding to the installed hooks.
void ShowMessageId(uint16_t id);
void ShowErrorCode(int code);
int AskErrorCode(void* owner, int code);
int AskQuestion(uint16_t textId, uint16_t captionId, int buttons);
void ShowInternalError(const char* sourceName, int line);
void RunOutOfMemoryHandler();
void ShowText(const char* caption, const char* text);
int AskText(const char* caption, const char* text, int buttons);
uint32_t AvailableMemory();
void PostNotice(uint32_t message, uintptr_t wParam, intptr_t lParam);
uint32_t NowMs();

// Shows the internal-error message naming this source file and line.
#define NV_INTERNAL_ERROR() ::nv::ShowInternalError(__FILE__, __LINE__)

// A test double that records every message and answers questions from a script.
class RecordingMessages : public MessageHooks {
 public:
  struct Entry {
    enum Kind { MessageId, ErrorCode, AskError, Question, InternalError, OutOfMemory,
                Text, TextQuestion } kind;
    int value;          // string id or error code; line for InternalError; buttons
    std::string source; // InternalError: the source name; Text, TextQuestion: the text
    std::string caption = {};  // Text, TextQuestion
  };
  std::vector<Entry> entries;
  std::deque<int> answers;  // consumed by AskErrorCode / AskQuestion; default kAnswerOk
  int defaultAnswer = kAnswerOk;

  void ShowMessageId(uint16_t id) override;
  void ShowErrorCode(int code) override;
  int AskErrorCode(void* owner, int code) override;
  int AskQuestion(uint16_t textId, uint16_t captionId, int buttons) override;
  void ShowInternalError(const char* sourceName, int line) override;
  void OutOfMemory() override;
  void ShowText(const char* caption, const char* text) override;
  int AskText(const char* caption, const char* text, int buttons) override;

  // Ids of MessageId entries and codes of ErrorCode entries, in order.
  std::vector<int> Shown() const;
  void Clear() { entries.clear(); answers.clear(); }

 private:
  int NextAnswer();
};

// A test double for the machine: settable memory figure, recorded notices, manual clock.
class FakeMachine : public MachineHooks {
 public:
  struct Notice { uint32_t message; uintptr_t wParam; intptr_t lParam; };
  uint32_t memory = 64u << 20;
  uint32_t now = 0;
  std::vector<Notice> notices;

  uint32_t AvailableMemory() override { return memory; }
  void PostNotice(uint32_t m, uintptr_t w, intptr_t l) override { notices.push_back({m, w, l}); }
  uint32_t NowMs() override { return now; }
};

// Installs a recorder and a fake machine for the lifetime of the object (tests).
class ScopedFakePlatform {
 public:
  ScopedFakePlatform() { SetMessageHooks(&messages); SetMachineHooks(&machine); }
  ~ScopedFakePlatform() { ResetPlatformHooks(); }
  ScopedFakePlatform(const ScopedFakePlatform&) = delete;
  ScopedFakePlatform& operator=(const ScopedFakePlatform&) = delete;
  RecordingMessages messages;
  FakeMachine machine;
};

}  // namespace nv
