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

static constexpr char SEPARATOR = '\x01';

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options_byte = data[0];
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t cut = rest.find(SEPARATOR);
  std::string script = rest.substr(0, cut);
  std::string input = cut == std::string::npos ? std::string() : rest.substr(cut + 1);

  std::vector<std::string> options;
  if (options_byte & 1) options.push_back("-n");
  if (options_byte & 2) options.push_back("-g");
  std::vector<std::string> inputs;
  std::size_t split = input.find(SEPARATOR);
  if ((options_byte & 4) && split != std::string::npos) {
    inputs.push_back(input.substr(0, split));
    inputs.push_back(input.substr(split + 1));
  } else {
    inputs.push_back(input);
  }
  run_rix(options, script, inputs);
  return 0;
}
