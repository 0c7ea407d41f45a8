// rix with every fast path off: the same command line, each line through
// the general engine. The case tables run against it too, so that the fast
// paths and the engine they stand in for are held to the same bytes.
#include <unistd.h>

#include <string>
#include <vector>

#include "rix/rix.h"

int main(int argument_count, char** argument_vector) {
  rix::hold_standard_descriptors();
  std::vector<std::string> arguments(argument_vector + 1, argument_vector + argument_count);
  const rix::Compiled compiled = rix::compile(arguments);
  std::size_t written = 0;
  while (written < compiled.diagnostics.size()) {
    const ssize_t n = ::write(2, compiled.diagnostics.data() + written, compiled.diagnostics.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  if (compiled.program == nullptr) return compiled.status;
  rix::Options options;
  options.fast_paths = false;
  return rix::run(*compiled.program, rix::Input::descriptor(0), rix::Output::descriptor(1),
                  rix::Output::descriptor(2), options)
      .status;
}
