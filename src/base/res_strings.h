// The texts of the resource library's string table, for code that runs without it.
//
// The same table that halvik.dll carries (both are generated from halvik/strings.txt), so
// native tools can print the real message texts. Texts are UTF-8.
//
//   ResourceText(id)        the text of string id, or nullptr when the table has no such id
//   ErrorCodeText(code)     the message of an error code (c < 0: string 65536 + c; 1: 65509),
//                           "Unknown Error Code" for a code without one; nullptr for 0 and
//                           other positive codes (they show nothing)
//   ResourceTextCount()     number of entries
//   ResourceTextId(i)       id of entry i (ascending); 0 past the end
#pragma once

#include <cstddef>
#include <cstdint>

namespace nv {

const char* ResourceText(uint16_t id);
const char* ErrorCodeText(int code);
size_t ResourceTextCount();
uint16_t ResourceTextId(size_t index);

}  // namespace nv
