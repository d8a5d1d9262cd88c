// Smallest fuzz target: the internal-error message path takes any source-file name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nv::ScopedFakePlatform platform;
  std::string name(reinterpret_cast<const char*>(data), size);
  nv::ShowInternalError(name.c_str(), static_cast<int>(size));
  return 0;
}
