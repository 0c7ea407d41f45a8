// Fuzz target: one script and input edited with the fast paths on and with
// every line through the general engine, which must give the same bytes
// and status.
//
// Layout of one fuzz input: as fuzz_run's (one byte of options: bit 0 -n,
// bit 1 -g, bit 2 the input split in two files at its first separator
// byte; then the script up to the first separator byte, 0x01, then the
// input).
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
  const std::size_t cut = rest.find(SEPARATOR);
  const std::string script = rest.substr(0, cut);
  const std::string input = cut == std::string::npos ? std::string() : rest.substr(cut + 1);

  std::vector<std::string> options;
  if (options_byte & 1) options.push_back("-n");
  if (options_byte & 2) options.push_back("-g");
  std::vector<std::string> inputs;
  const std::size_t split = input.find(SEPARATOR);
  if ((options_byte & 4) && split != std::string::npos) {
    inputs.push_back(input.substr(0, split));
    inputs.push_back(input.substr(split + 1));
  } else {
    inputs.push_back(input);
  }
  const std::shared_ptr<const rix::Program> program = compile_rix(options, script, inputs);
  if (program == nullptr) return 0;

  run_options fast = fuzz_options();
  fast.parallel_threads = 1;
  run_options general = fast;
  general.fast_paths = false;
  const captured_run a = run_captured(*program, fast, nullptr);
  const captured_run b = run_captured(*program, general, nullptr);
  expect_same(a, b, "the fast paths on, and off");
  return 0;
}
