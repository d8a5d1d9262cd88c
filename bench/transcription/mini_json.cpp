/*
 * Turns JSON text into a Json tree with a recursive-descent Parser that moves one cursor through
 * the string. ParseJson resets the output, parses a single value and then allows only whitespace
 * after it. Each container value recurses through Value, which counts the nesting depth and gives
 * up beyond 64 levels. Lookups by key or index return one shared static Null value when the kind
 * does not match or the member is missing, so callers can chain lookups without checking each
 * step.
 */
#include "mini_json.h"

#include <cstdlib>

namespace nvbench {
namespace {

// One static Null value is returned by reference for every failed lookup, so a chain such as
// j["a"][0]["b"] still yields an object that can be queried.
const Json& NullJson() {
  static const Json j;
  return j;
}

struct Parser {
  const std::string& s;
  size_t i = 0;
  // Number of Value calls currently open; Value refuses to go deeper than 64.
  int depth = 0;

  void Ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  }
  bool Lit(const char* w) {
    size_t n = std::char_traits<char>::length(w);
    // compare clamps the length to the characters left, so a literal cut off by the end of the
    // text does not match.
    if (s.compare(i, n, w) != 0) return false;
    i += n;
    return true;
  }
  static void Utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  bool Str(std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    while (i < s.size()) {
      char c = s[i++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i >= s.size()) return false;
      char e = s[i++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          // i is at most s.size() here, so the subtraction cannot wrap.
          if (s.size() - i < 4) return false;
          unsigned cp = 0;
          for (int k = 0; k < 4; ++k) {
            char h = s[i++];
            cp <<= 4;
            if (h >= '0' && h <= '9') cp |= h - '0';
            else if (h >= 'a' && h <= 'f') cp |= h - 'a' + 10;
            else if (h >= 'A' && h <= 'F') cp |= h - 'A' + 10;
            else return false;
          }
          Utf8(out, cp);
          break;
        }
        default: out += e;
      }
    }
    return false;
  }
  bool Value(Json& v) {
    if (++depth > 64) return false;
    Ws();
    bool ok = ValueInner(v);
    --depth;
    return ok;
  }
  bool ValueInner(Json& v) {
    if (i >= s.size()) return false;
    char c = s[i];
    if (c == '{') {
      v.kind = Json::Object;
      ++i;
      Ws();
      if (i < s.size() && s[i] == '}') return ++i, true;
      while (true) {
        Ws();
        std::string key;
        if (!Str(key)) return false;
        Ws();
        if (i >= s.size() || s[i] != ':') return false;
        ++i;
        // The key is stored before its value is parsed. Duplicate keys are all kept in order, and
        // operator[] returns the first.
        v.obj.emplace_back(std::move(key), Json{});
        if (!Value(v.obj.back().second)) return false;
        Ws();
        if (i < s.size() && s[i] == ',') { ++i; continue; }
        if (i < s.size() && s[i] == '}') return ++i, true;
        return false;
      }
    }
    if (c == '[') {
      v.kind = Json::Array;
      ++i;
      Ws();
      if (i < s.size() && s[i] == ']') return ++i, true;
      while (true) {
        v.arr.emplace_back();
        if (!Value(v.arr.back())) return false;
        Ws();
        if (i < s.size() && s[i] == ',') { ++i; continue; }
        if (i < s.size() && s[i] == ']') return ++i, true;
        return false;
      }
    }
    if (c == '"') {
      v.kind = Json::String;
      return Str(v.str);
    }
    if (Lit("true")) return v.kind = Json::Bool, v.b = true, true;
    // b keeps its default false.
    if (Lit("false")) return v.kind = Json::Bool, true;
    if (Lit("null")) return v.kind = Json::Null, true;
    // Number: scans the characters a number can contain and gives that span to strtod. Example:
    // "12.5e3" gives 12500.
    size_t start = i;
    while (i < s.size() && (isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-' ||
                            s[i] == '+' || s[i] == '.' || s[i] == 'e' || s[i] == 'E'))
      ++i;
    if (i == start) return false;
    v.kind = Json::Number;
    v.num = std::strtod(s.substr(start, i - start).c_str(), nullptr);
    return true;
  }
};

}  // namespace

const Json& Json::operator[](const std::string& key) const {
  if (kind != Object) return NullJson();
  for (const auto& [k, v] : obj)
    if (k == key) return v;
  return NullJson();
}

const Json& Json::operator[](size_t idx) const {
  if (kind != Array || idx >= arr.size()) return NullJson();
  return arr[idx];
}

bool ParseJson(const std::string& text, Json* out) {
  *out = Json{};
  Parser p{text};
  if (!p.Value(*out)) return false;
  p.Ws();
  // Any non-whitespace after the value makes the parse fail.
  return p.i == text.size();
}

}  // namespace nvbench
