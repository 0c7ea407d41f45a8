// edit-each SCRIPT FILE...: edits every file with one script, each file on
// a thread of its own, and prints the results in the order of the files,
// each after a line "== FILE". The script is compiled once; every run of
// it is independent of the others, so the threads share nothing but the
// compiled program.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <rix/rix.h>

struct edit {
  std::string input;
  std::string output;
  std::string errors;
  int status = 0;
};

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: edit-each SCRIPT FILE...\n", stderr);
    return 2;
  }
  // The script alone: the files are given to each run as its standard input.
  const rix::Compiled compiled = rix::compile({argv[1]});
  std::fputs(compiled.diagnostics.c_str(), stderr);
  if (!compiled.program) return compiled.status;

  std::vector<edit> edits(static_cast<std::size_t>(argc - 2));
  for (std::size_t i = 0; i < edits.size(); ++i) {
    std::ifstream file(argv[i + 2], std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    edits[i].input = bytes.str();
  }
  std::vector<std::thread> threads;
  for (edit& e : edits)
    threads.emplace_back([&compiled, &e] {
      const rix::Result result = rix::run(*compiled.program, rix::Input::bytes(e.input),
                                          rix::Output::buffer(&e.output), rix::Output::buffer(&e.errors));
      e.status = result.status;
    });
  for (std::thread& thread : threads) thread.join();

  int status = 0;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    std::printf("== %s\n%s", argv[i + 2], edits[i].output.c_str());
    std::fputs(edits[i].errors.c_str(), stderr);
    if (edits[i].status != 0) status = edits[i].status;
  }
  return status;
}
