// The rix program: the command line compiled by the library, then run on
// the process's own standard streams.
#include <string>
#include <vector>

#include "base/platform.h"
#include "driver/driver.h"
#include "rix/rix.h"
#include "rix_limits.h"

int main(int argument_count, char** argument_vector) {
  rix::hold_standard_descriptors();
  if (!os_arguments(argument_count, argument_vector)) {
    // An argument that is no text (on Windows, an unpaired surrogate) would
    // name another file than the one meant: the command line is refused.
    const std::string message =
        "rix: argument " + std::to_string(argument_count) + " is not valid Unicode (an unpaired surrogate)\n";
    os_write_all(STANDARD_ERROR, message.data(), message.size());
    return EXIT_FAILURE_STATUS;
  }
  std::vector<std::string> arguments(argument_vector + 1, argument_vector + argument_count);
  const rix::Compiled compiled = rix::compile(arguments);
  if (!compiled.diagnostics.empty())
    os_write_all(STANDARD_ERROR, compiled.diagnostics.data(), compiled.diagnostics.size());
  if (compiled.program == nullptr) return compiled.status;
  // Input files are read in place where the guard of their maps holds.
  run_options options;
  options.map_inputs = install_map_guard();
  return run_with(*compiled.program, rix::Input::descriptor(STANDARD_INPUT), rix::Output::descriptor(STANDARD_OUTPUT),
                  rix::Output::descriptor(STANDARD_ERROR), options)
      .status;
}
