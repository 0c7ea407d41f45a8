// Fuzz target: compiles an arbitrary script (every byte value, NUL and
// newlines included) and runs it over an empty input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  run_rix({"-n"}, std::string(reinterpret_cast<const char*>(data), size), {""});
  return 0;
}
