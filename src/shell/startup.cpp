/*
 * Splits the program's command line into a CommandLine record. A dash at the start or after a
 * blank begins an option whose letter (U, R, N, M or C, in any case) selects how its argument is
 * taken. Every other character is collected as the document path. Two small checks sit beside the
 * parser: one gives a start-up memory verdict and one limits a view title's length.
 */
#include "shell/startup.h"

#include <cctype>
#include <cstdlib>

namespace nv {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs are removed; other whitespace stays.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// Reads a quoted text at pos (after blanks); returns false when there is none.
bool TakeQuoted(const std::string& s, size_t* pos, std::string* out) {
  size_t p = *pos;
  while (p < s.size() && IsBlank(s[p])) ++p;
  if (p >= s.size() || s[p] != '"') return false;
  size_t end = s.find('"', p + 1);
  // An unclosed quote takes the rest of the line as the text.
  if (end == std::string::npos) end = s.size();
  *out = s.substr(p + 1, end - p - 1);
  *pos = end < s.size() ? end + 1 : end;
  return true;
}

// Reads a decimal number at pos; returns false when there is none.
bool TakeNumber(const std::string& s, size_t* pos, int* out) {
  size_t p = *pos;
  while (p < s.size() && IsBlank(s[p])) ++p;
  if (p >= s.size() || !std::isdigit(static_cast<unsigned char>(s[p]))) return false;
  int v = 0;
  while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
    // Digits past the point where the value reaches 1000 are consumed but ignored; for example,
    // "12345" gives 1234.
    if (v < 1000) v = v * 10 + (s[p] - '0');
    ++p;
  }
  *out = v;
  *pos = p;
  return true;
}

}  // namespace

CommandLine ParseCommandLine(const std::string& line) {
  CommandLine cl;
  std::string rest;
  size_t i = 0;
  while (i < line.size()) {
    // A dash inside a word, such as in "a-b", stays part of the document text.
    const bool optionStart = line[i] == '-' && (i == 0 || IsBlank(line[i - 1]));
    if (!optionStart) {
      rest += line[i++];
      continue;
    }
    size_t p = i + 1;
    while (p < line.size() && IsBlank(line[p])) ++p;
    // A dash at the end of the line gives letter '\0', which the default case counts as invalid.
    const char letter = p < line.size() ? static_cast<char>(std::toupper(line[p])) : '\0';
    if (letter) ++p;
    switch (letter) {
      case 'U':
        cl.uninstall = true;
        break;
      case 'R': {
        std::string text;
        if (TakeQuoted(line, &p, &text)) {
          text = Trim(text);
          // The first space splits the text into program and parameters. For example, "prog.exe /a
          // /b" gives "prog.exe" and "/a /b".
          size_t split = text.find(' ');
          cl.hasReturnProgram = !text.empty();
          cl.returnProgram = text.substr(0, split);
          cl.returnParameters = split == std::string::npos ? "" : Trim(text.substr(split));
        }
        break;
      }
      case 'N': {
        std::string text;
        if (TakeQuoted(line, &p, &text)) {
          cl.hasExtraMenuItem = true;
          cl.extraMenuText = text;
        }
        break;
      }
      case 'M': {
        int v;
        // The number is consumed even when it is neither 0 nor 1, but then the switch keeps its
        // value.
        if (TakeNumber(line, &p, &v) && (v == 0 || v == 1)) cl.mapperSwitch = v;
        break;
      }
      case 'C': {
        int first, last;
        // q is a scratch position, so p moves only when a full "first/last" form parses. Otherwise
        // the text after the letter falls back into the document.
        size_t q = p;
        if (TakeNumber(line, &q, &first) && q < line.size() && line[q] == '/') {
          ++q;
          if (TakeNumber(line, &q, &last)) {
            p = q;
            // A well-formed range outside 1..16 or reversed, such as "5/3", is consumed but
            // ignored.
            if (first >= 1 && first <= last && last <= 16) {
              cl.hasChannelRange = true;
              cl.firstChannel = first;
              cl.lastChannel = last;
            }
          }
        }
        break;
      }
      default:
        ++cl.invalidOptions;
        break;
    }
    // Parsing resumes right after whatever the option consumed.
    i = p;
  }
  cl.document = Trim(rest);
  // A document given in quotes (a path with blanks) is opened without them.
  if (cl.document.size() >= 2 && cl.document.front() == '"' && cl.document.back() == '"')
    cl.document = cl.document.substr(1, cl.document.size() - 2);
  return cl;
}

MemoryVerdict CheckStartupMemory(uint32_t available, bool commandLineEmpty) {
  // Below 250000 start-up is refused. Below 350000 the result is a warning, but only when the
  // command line is empty.
  if (available < 250000) return kMemoryTooLow;
  if (available < 350000 && commandLineEmpty) return kMemoryLowWarn;
  return kMemoryOk;
}

std::string ViewTitle(const std::string& title, const std::string& suffix) {
  // The suffix is dropped entirely, rather than cut, when the combined length would reach 80.
  if (title.size() + suffix.size() < 80) return title + suffix;
  return title;
}

}  // namespace nv
