// Fuzz target: runs an arbitrary script over arbitrary input.
//
// Layout of one fuzz input: one byte of options (bit 0: -n, bit 1: -g,
// bit 2: the input is split in two files at its first separator byte, so
// that reads pending across inputs and the last line of several inputs are
// reached), then the script up to the first separator byte (0x01), then the
// input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_case fuzz;
  if (!split_fuzz_case(data, size, fuzz)) return 0;
  run_rix(fuzz.options, fuzz.script, fuzz_input_files(fuzz));
  return 0;
}
