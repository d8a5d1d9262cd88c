/*
 * Wraps a std::string behind an opaque handle for C callers, turning allocation failures into null
 * or error results instead of exceptions. It also supplies number parsing, character search and
 * in-place trimming over plain C strings. Null text or handles are tolerated throughout and yield
 * empty, zero, null or an error result.
 */
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "gastrel/gastrel.h"

struct GStringRecord {
  std::string text;
};

extern "C" GString STR_MakeGString(const char* initial) {
  GString s = new (std::nothrow) GStringRecord;
  if (s && initial) {
    try {
      s->text = initial;
    } catch (...) {
      delete s;
      return nullptr;
    }
  }
  return s;
}

extern "C" void STR_FreeGString(GString s) { delete s; }

extern "C" int STR_AppendTextToGString(GString s, const char* text) {
  if (!s || !text) return 1;
  try {
    s->text += text;
  } catch (...) {
    return 1;
  }
  return 0;
}

extern "C" const char* STR_GStringText(GString s) { return s ? s->text.c_str() : ""; }
extern "C" size_t STR_GStringLength(GString s) { return s ? s->text.size() : 0; }

namespace {
long long ParseNumber(const char* text, long long lo, long long hi, int* ok) {
  // *ok is cleared first so that every early return reports failure.
  if (ok) *ok = 0;
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  long long v = 0;
  bool digits = false;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    digits = true;
    v = v * 10 + (*text - '0');
    if (v > hi + 1) return 0;  // does not fit: stop before it can overflow
  }
  // The loop lets hi + 1 through so the most negative value fits: "-2147483648" reaches
  // 2147483648, negates to INT32_MIN and passes the range check, while "+2147483648" fails it.
  if (negative) v = -v;
  if (!digits || v < lo || v > hi) return 0;
  if (ok) *ok = 1;
  return v;
}
}  // namespace

extern "C" int STR_Atoi(const char* text, int* ok) {
  return static_cast<int>(ParseNumber(text, INT_MIN, INT_MAX, ok));
}
extern "C" long STR_Atol(const char* text, int* ok) {
  // A long is 32 bits on the program's platform; the same range holds everywhere.
  return static_cast<long>(ParseNumber(text, INT32_MIN, INT32_MAX, ok));
}

extern "C" const char* STR_FindChar(const char* text, char c) {
  return text ? std::strchr(text, c) : nullptr;
}
extern "C" const char* STR_FindLastChar(const char* text, char c) {
  return text ? std::strrchr(text, c) : nullptr;
}

extern "C" char* STR_TrimLeft(char* text) {
  if (!text) return text;
  size_t skip = 0;
  while (text[skip] == ' ' || text[skip] == '\t') ++skip;
  // The count includes the terminator, so the shifted text stays terminated.
  if (skip) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
  return text;
}

extern "C" char* STR_TrimRight(char* text) {
  if (!text) return text;
  size_t n = std::strlen(text);
  // Each trailing character is overwritten with a terminator as it is dropped, so an all-blank
  // string ends up empty.
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' ||
                   text[n - 1] == '\n'))
    text[--n] = '\0';
  return text;
}

extern "C" char* STR_Trim(char* text) { return STR_TrimLeft(STR_TrimRight(text)); }
