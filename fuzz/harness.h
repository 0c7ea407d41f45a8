// Runs the library, in this process, on a script and inputs from one fuzz
// input: compiled and run through the same calls as the rix program, with
// bounds that keep every run short.
#pragma once

#include <string>
#include <vector>

// Writes the script to a file of its own and runs
//   rix <options...> -f <script file> <input files...>
// where each input is written to a file of its own.
void run_rix(const std::vector<std::string>& options, const std::string& script,
             const std::vector<std::string>& inputs);
