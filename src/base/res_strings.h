// The texts of the resource library's string table, for code that runs without it.
//
// The same table that halvik.dll carries (both are generated from halvik/strings.txt), so
// native tools can print the real message texts. Texts are UTF-8.
//
//   ResourceText(id)        the text of string id, or nullptr when the table has no such id
//   ResourceTextCount()     number of entries
//   ResourceTextId(i)       id of entry i (ascending); 0 past the end
#pragma once

#include <cstddef>
#include <cstdint>

namespace nv {

const char* ResourceText(uint16_t id);
size_t ResourceTextCount();
uint16_t ResourceTextId(size_t index);

}  // namespace nv
