// Message hooks of the song file commands: texts go to stderr, questions get fixed answers.
//
//   CliSongMessages    prints every message with its resource text; answers the repair
//                      question per repair, "save anyway" with OK, other questions No/OK
//   ResultText         the text of a song file result ("error N" for those without one)
#pragma once

#include <string>

#include "base/platform.h"

namespace nvcli {

class CliSongMessages : public nv::MessageHooks {
 public:
  bool repair = false;
  void ShowMessageId(uint16_t id) override;
  void ShowErrorCode(int code) override;
  int AskErrorCode(void* owner, int code) override;
  int AskQuestion(uint16_t textId, uint16_t captionId, int buttons) override;
  void ShowInternalError(const char* sourceName, int line) override;
  void OutOfMemory() override;
  void ShowText(const char* caption, const char* text) override;
  int AskText(const char* caption, const char* text, int buttons) override;
};

std::string ResultText(int code);

// Installs the hooks for a command's lifetime; at its end the song and its store go.
class ScopedCliMessages {
 public:
  explicit ScopedCliMessages(bool repair) {
    hooks_.repair = repair;
    nv::SetMessageHooks(&hooks_);
  }
  ~ScopedCliMessages();
  ScopedCliMessages(const ScopedCliMessages&) = delete;
  ScopedCliMessages& operator=(const ScopedCliMessages&) = delete;

 private:
  CliSongMessages hooks_;
};

}  // namespace nvcli
