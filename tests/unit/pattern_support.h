// Driving the engine's parts directly, every test with records of its own:
// a pattern compiled from a script line into a pool and analysed as
// finish_compiling analyses it, then matched by a matcher over a text
// buffer laid out as a run's pattern space; and a script compiled from the
// text of one -e option into a program of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/program.h"
#include "pattern/matcher.h"
#include "pattern/pattern.h"

namespace pattern_support {

// A pool as large as a program's (its margin included), the script line a
// pattern is compiled from, the analysis of the pattern loaded last, and a
// matcher whose pool is that pool and whose text is `text`.
struct pattern_bench {
  pattern_bench() : pool(TEXT_POOL_STORAGE), text(SPACE_SIZE + BUFFER_SLACK), m(std::make_unique<matcher>()) {
    source.pool = pool.data();
    source.error = &error;
    m->pool = pool.data();
    m->text = text.data();
  }
  pattern_bench(const pattern_bench&) = delete;
  pattern_bench& operator=(const pattern_bench&) = delete;

  // Makes `script_line` the script line and compiles the pattern at its
  // start, ended by `delimiter`, into the pool at `destination`. Returns
  // what compile_pattern returns; `source` and `error` stay as it left
  // them. Each compile starts with no error recorded and, as in the script
  // compiler, with the group count the last one left.
  int compile_line(const std::string& script_line, unsigned char delimiter = '/', int destination = 0) {
    line.assign(script_line.begin(), script_line.end());
    line.push_back(0);
    error = script_error{};
    source.line = line.data();
    source.cursor = line.data();
    return compile_pattern(source, destination, delimiter);
  }

  // The same for a pattern text that the delimiter closes.
  int compile_text(const std::string& pattern, unsigned char delimiter = '/', int destination = 0) {
    return compile_line(pattern + static_cast<char>(delimiter), delimiter, destination);
  }

  // The script line from the cursor on.
  std::string rest() const { return reinterpret_cast<const char*>(source.cursor); }

  // Compiles `pattern` at `destination` and analyses it into `info`; false
  // when it compiles to nothing (empty, too long or malformed).
  bool load(const std::string& pattern, int destination = 0) {
    if (compile_text(pattern, '/', destination) <= destination) return false;
    analyse(destination);
    return true;
  }

  // Analyses the byte code at `at` in the pool into `info`.
  void analyse(int at) { analyse_pattern(pool.data(), at, info); }

  // Makes `t` the text, as the editing cycle leaves a line in the pattern
  // space.
  void set_text(const std::string& t) {
    if (t.size() > static_cast<std::size_t>(SPACE_MAX)) {
      ADD_FAILURE() << "a text longer than the pattern space";
      return;
    }
    std::memcpy(text.data(), t.data(), t.size());
    text[t.size()] = 0;
    text_end = static_cast<int>(t.size());
  }

  // match_pattern and search_match of the loaded pattern over the text.
  int match(int mode) { return match_pattern(*m, info, mode, text_end); }
  int search(int mode) { return search_match(*m, info, mode, text_end); }

  std::vector<unsigned char> pool;
  std::vector<unsigned char> line;
  script_error error;
  pattern_source source;
  pattern_info info;
  std::vector<unsigned char> text;
  int text_end = 0;
  std::unique_ptr<matcher> m;
};

// A program and its compile record, both on the heap (they are large), and
// the command line a script is read from.
struct script_bench {
  script_bench() : out(std::make_unique<program>()), c(std::make_unique<compile_state>(*out)) {}
  script_bench(const script_bench&) = delete;
  script_bench& operator=(const script_bench&) = delete;

  // Makes `script` the argument the reader takes next, as after an -e.
  void give(const std::string& script) {
    text = script;
    words[0] = name.data();
    words[1] = text.data();
    words[2] = nullptr;
    c->argument_cursor = words;
    c->arguments_left = 2;
    c->script_source = SOURCE_NEW_ARGUMENT;
  }

  // Compiles `script` as one -e text; false when a script error was
  // recorded (c->error holds it).
  bool compile(const std::string& script) {
    give(script);
    const bool compiled = compile_script(*c);
    c->script_source = SOURCE_FILE;
    return compiled;
  }

  bool finish() { return finish_compiling(*c); }

  // Makes `script_line` the line being parsed, the cursor at its start.
  void set_line(const std::string& script_line) {
    std::memcpy(c->line, script_line.c_str(), script_line.size() + 1);
    c->compile_cursor = c->line;
  }

  std::unique_ptr<program> out;
  std::unique_ptr<compile_state> c;
  std::string name = "rix";
  std::string text;
  char* words[3] = {};
};

}  // namespace pattern_support
