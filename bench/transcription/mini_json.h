// A small JSON reader for the corpus truth files: a tree of values. Safe on any text (depth
// limit, no read past the end); Parse returns false on malformed input.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nvbench {

struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool b = false;
  double num = 0;
  std::string str;
  std::vector<Json> arr;
  std::vector<std::pair<std::string, Json>> obj;

  const Json& operator[](const std::string& key) const;  // Null value when absent
  const Json& operator[](size_t i) const;
  size_t size() const { return kind == Array ? arr.size() : kind == Object ? obj.size() : 0; }
  int Int() const { return static_cast<int>(num); }
  bool IsNull() const { return kind == Null; }
};

bool ParseJson(const std::string& text, Json* out);

}  // namespace nvbench
