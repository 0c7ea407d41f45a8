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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_case fuzz;
  if (!split_fuzz_case(data, size, fuzz)) return 0;
  const std::shared_ptr<const rix::Program> program = compile_rix(fuzz.options, fuzz.script, fuzz_input_files(fuzz));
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
