// Fuzz target: one script and input edited in one run and in pieces on
// several threads, which must give the same bytes and status.
//
// Layout of one fuzz input: one byte of options (bit 0: -n, bit 1: -g,
// bit 2: the input is standard input through a pipe, else a file named on
// the command line; bits 3 to 5: the size of a piece, from a few bytes to
// a kilobyte; bits 6 and 7: how many bytes one run edits before the
// pieces start), then the script up to the first separator byte (0x01),
// then the input. The pieces are small, so that a few kilobytes of input
// make many pieces, and their borders fall at every kind of place.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"

static constexpr int64_t PIECE_SIZES[8] = {1, 3, 8, 17, 40, 100, 333, 1024};
static constexpr int64_t FIRST_BYTES[4] = {1, 10, 100, 1000};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_case fuzz;
  if (!split_fuzz_case(data, size, fuzz)) return 0;
  const uint8_t options_byte = fuzz.options_byte;
  const std::string& input = fuzz.input;
  const bool piped = (options_byte & 4) != 0;
  std::vector<std::string> inputs;
  if (!piped) inputs.push_back(input);
  const std::shared_ptr<const rix::Program> program = compile_rix(fuzz.options, fuzz.script, inputs);
  if (program == nullptr) return 0;

  run_options one = fuzz_options();
  one.parallel_threads = 1;
  run_options pieces = fuzz_options();
  pieces.parallel_threads = 3;
  pieces.parallel_piece_bytes = PIECE_SIZES[(options_byte >> 3) & 7];
  pieces.parallel_min_bytes = FIRST_BYTES[(options_byte >> 6) & 3];
  const captured_run a = run_captured(*program, one, piped ? &input : nullptr);
  const captured_run b = run_captured(*program, pieces, piped ? &input : nullptr);
  expect_same(a, b, "one run, and in pieces");
  return 0;
}
