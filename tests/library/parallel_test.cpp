// One input edited in pieces on several threads against the same run in
// one piece, on generated scripts and inputs: pieces as small as a few
// bytes put a border at every kind of place (inside long lines, before a
// NUL, at the last line), and the two runs must leave the same bytes on
// standard output, standard error and in the file the script writes, the
// same status, and standard input at the same offset.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "files.h"
#include "generator.h"

namespace {

using test_files::read_file;
using test_files::write_file;
using test_files::append_file;

struct outcome {
  std::string out, err, file;
  int status = 0;
  off_t offset = 0;
  int64_t pieces = 0;
  rix::Counters counters;
  bool operator==(const outcome& o) const {
    return out == o.out && err == o.err && file == o.file && status == o.status && offset == o.offset;
  }
};

// Runs the program on the text as standard input through a pipe, written
// in pieces of random sizes with pauses between some, so that the reads of
// the run end anywhere in a line and sometimes find the pipe empty.
outcome run_piped(const rix::Program& program, const std::string& text, const std::string& written, int threads,
                  int64_t piece, unsigned seed) {
  std::remove(written.c_str());
  int ends[2];
  if (pipe(ends) != 0) return outcome{};
  std::thread writer([&] {
    std::mt19937 sizes(seed);
    std::size_t done = 0;
    while (done < text.size()) {
      std::size_t take = 1 + sizes() % 700;
      if (take > text.size() - done) take = text.size() - done;
      const ssize_t wrote = write(ends[1], text.data() + done, take);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
      if (sizes() % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    close(ends[1]);
  });
  outcome result;
  run_options options;
  options.parallel_threads = threads;
  options.parallel_piece_bytes = piece;
  // The threads start after the first bytes, or after a few pieces that
  // the reading thread edited itself.
  options.parallel_min_bytes = 1 + seed % 4000;
  const rix::Result r = run_with(program, rix::Input::descriptor(ends[0]), rix::Output::buffer(&result.out),
                                 rix::Output::buffer(&result.err), options);
  // What the run left unread (after a q) is drained, so the writer ends.
  char sink[4096];
  while (read(ends[0], sink, sizeof sink) > 0) {
  }
  writer.join();
  close(ends[0]);
  result.status = r.status;
  result.pieces = r.counters.pieces_in_parallel;
  result.file = read_file(written);
  return result;
}

// Runs the program on the input file, named or as standard input.
// With `map`, the input may be mapped, as the rix program maps it (the
// tests install its guard): the run before the pieces reads through the
// map, and the pieces go on from where it stopped.
outcome run_on(const rix::Program& program, const std::string& input, const std::string& written, bool named,
               int threads, int64_t piece, bool map = false) {
  std::remove(written.c_str());
  outcome result;
  run_options options;
  options.parallel_threads = threads;
  options.parallel_piece_bytes = piece;
  options.parallel_min_bytes = 1;
  options.map_inputs = map;
  const int fd = named ? -1 : open(input.c_str(), O_RDONLY);
  const rix::Result r = run_with(program, named ? rix::Input::bytes("") : rix::Input::descriptor(fd),
                                 rix::Output::buffer(&result.out), rix::Output::buffer(&result.err), options);
  result.status = r.status;
  result.pieces = r.counters.pieces_in_parallel;
  result.counters = r.counters;
  if (fd >= 0) {
    result.offset = lseek(fd, 0, SEEK_CUR);
    close(fd);
  }
  result.file = read_file(written);
  return result;
}

TEST(Parallel, PiecesGiveTheBytesOfOneRun) {
  char folder[] = "/tmp/rix-parallel-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string input = std::string(folder) + "/input";
  const std::string written = std::string(folder) + "/written";
  library_support::generator make(1225, written);
  std::mt19937 sizes(99);
  int in_pieces = 0;
  int piped_in_pieces = 0;
  for (int i = 0; i < 1500; ++i) {
    const std::string script = make.script();
    const bool named = i % 2 == 0;
    std::vector<std::string> arguments;
    if (i % 3 == 0) arguments.push_back("-n");
    arguments.push_back(script);
    if (named) arguments.push_back(input);
    const rix::Compiled compiled = rix::compile(arguments);
    if (compiled.program == nullptr) continue;
    std::string text;
    for (int j = 0; j < 4; ++j) text += make.input();
    write_file(input, text);
    const int64_t piece = 1 + static_cast<int64_t>(sizes() % 3000);
    const outcome one = run_on(*compiled.program, input, written, named, 1, 0);
    // Every third run may map its input, as the rix program does.
    const bool mapped = i % 3 == 2 && install_map_guard();
    const outcome many = run_on(*compiled.program, input, written, named, 4, piece, mapped);
    ASSERT_EQ(one, many) << "script:\n" << script << "\npiece " << piece << (named ? ", named" : ", standard input")
                         << (mapped ? ", mapped" : "")
                         << "\nerr one: " << one.err << "\nerr many: " << many.err << "\noffsets " << one.offset
                         << " " << many.offset;
    EXPECT_EQ(one.pieces, 0);
    if (many.pieces > 1) ++in_pieces;
    if (named || i % 4 != 1) continue;
    const outcome piped = run_piped(*compiled.program, text, written, 4, piece, static_cast<unsigned>(i));
    ASSERT_EQ(one.out, piped.out) << "script:\n" << script << "\npiece " << piece << ", piped";
    ASSERT_EQ(one.err, piped.err) << "script:\n" << script << "\npiece " << piece << ", piped";
    ASSERT_EQ(one.file, piped.file) << "script:\n" << script << "\npiece " << piece << ", piped";
    ASSERT_EQ(one.status, piped.status) << "script:\n" << script << "\npiece " << piece << ", piped";
    if (piped.pieces > 1) ++piped_in_pieces;
  }
  EXPECT_GT(piped_in_pieces, 100);
  // Most generated scripts can run in pieces; if none did, this compared
  // nothing.
  EXPECT_GT(in_pieces, 750);
  std::remove(input.c_str());
  std::remove(written.c_str());
  rmdir(folder);
}

// Tens of megabytes with the defaults of a real run: long lines, NUL bytes,
// a last line without its newline; scripts of every kind that runs in
// pieces, and two inputs with `$` in the second. Four threads against one:
// four on any machine, and the timed sample is told that the script is
// slow, since which scripts are is the machine's to measure (bench/
// measures it), and a loaded machine would keep them all in one piece.
TEST(Parallel, BigInputsWithTheDefaults) {
  char folder[] = "/tmp/rix-parallel-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string input = std::string(folder) + "/big";
  const std::string second = std::string(folder) + "/second";
  const std::string written = std::string(folder) + "/written";
  std::mt19937 random(2026);
  std::string text;
  while (text.size() < 24 * 1000 * 1000) {
    const auto kind = random() % 100;
    if (kind == 0) {
      text.append(4000 + random() % 9000, 'x');
    } else {
      text += "2026-12-25 10:" + std::to_string(random() % 60) + " the quick brown fox " +
              std::to_string(random() % 100000) + (kind < 10 ? " ERROR" : " ok");
      if (kind == 1) text += '\0';
    }
    text += '\n';
  }
  text += "last line without a newline";
  write_file(input, text);
  write_file(second, "one\ntwo\nthree");
  const std::string w = "w " + written;
  // Messages that name lines, from a script that reads no line number:
  // more appends to a line than the queue holds.
  std::string appending = "/ERROR/{";
  for (int i = 0; i < APPEND_QUEUE_SIZE; ++i) appending += "\na appended";
  appending += "\n}";
  // A select of two patterns without a literal to pass lines by: every
  // line goes through the select's cycle and is searched. (One such
  // pattern alone passes its lines by its start probes, at about the rate
  // that keeps a run in one piece.)
  const std::string slow_select = "/[EO][RX][RO]/p;/[aeiou][aeiou][aeiou][aeiou]/p";
  const std::vector<std::vector<std::string>> lines = {
      {appending, input},
      {"-n", slow_select, input},
      {"s/\\([a-z]*\\) \\([a-z]*\\)/\\2 \\1/", input},
      {"-n", "s/[[:digit:]][[:digit:]]*/N/gp", input},
      {"s/o/0/;t\ns/^/untouched:/\n$s/$/[end]/", input},
      {"/ERROR/,/ERROR/{s/quick/QUICK/;" + w + "\n}", input},
      {"-n", "/ERROR/!{/fox/=;}\n$p", input},
      {"y/abcdef/ABCDEF/;/xxxxxxxxxx/d;l", input},
      {"1000,2000d;5000q", input},
      {"s/the/THE/2;$!N;P;D", input},
      {"-n", "$p;/ERROR/p", input, second},
  };
  int in_pieces = 0;
  for (const auto& arguments : lines) {
    const rix::Compiled compiled = rix::compile(arguments);
    ASSERT_NE(compiled.program, nullptr) << arguments[0] << compiled.diagnostics;
    outcome results[3];
    for (int variant : {0, 1, 2}) {
      std::remove(written.c_str());
      outcome& result = results[variant];
      run_options options;
      options.parallel_threads = variant == 0 ? 1 : 4;
      options.parallel_sample_slow = true;
      // The third may map its input, as the rix program does.
      options.map_inputs = variant == 2 && install_map_guard();
      const rix::Result r = run_with(*compiled.program, rix::Input::bytes(""), rix::Output::buffer(&result.out),
                                     rix::Output::buffer(&result.err), options);
      result.status = r.status;
      result.pieces = r.counters.pieces_in_parallel;
      result.file = read_file(written);
    }
    EXPECT_TRUE(results[0] == results[1]) << arguments[0] << ": " << results[0].out.size() << " bytes against "
                                          << results[1].out.size();
    EXPECT_TRUE(results[0] == results[2]) << arguments[0] << ", mapped: " << results[0].out.size()
                                          << " bytes against " << results[2].out.size();
    EXPECT_FALSE(results[0].out.empty()) << arguments[0];
    if (arguments[1] == slow_select) {
      EXPECT_GT(results[1].pieces, 1) << "a slow select runs in pieces";
    }
    if (arguments[0] == appending) {
      EXPECT_NE(results[0].err.find("too many appends after line "), std::string::npos);
    }
    if (results[1].pieces > 1) ++in_pieces;
  }
  // The scripts went on in pieces (one that pipes N and D runs in one).
  EXPECT_GE(in_pieces, 3);
  std::remove(input.c_str());
  std::remove(second.c_str());
  std::remove(written.c_str());
  rmdir(folder);
}

// A line of megabytes in pieces of 64 KB: the borders inside it are where
// the reader cuts it, and finding them reads each byte about once, not
// once for every piece the line spans (which made such a line quadratic).
TEST(Parallel, LongLinesAreCutInLinearTime) {
  char folder[] = "/tmp/rix-parallel-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string input = std::string(folder) + "/long";
  std::string text = "first\n";
  text.append(8 * 1000 * 1000 + 123, 'x');
  text += "\nmiddle\n";
  text.append(3 * 1000 * 1000, 'y');
  text += "\nlast";
  write_file(input, text);
  for (const char* script : {"s/x/z/g;$s/$/[end]/", "/y/!p"}) {
    const rix::Compiled compiled = rix::compile({"-n", "-e", script, "-e", "p", input});
    ASSERT_NE(compiled.program, nullptr) << script;
    const outcome one = run_on(*compiled.program, input, input + ".w", true, 1, 0);
    for (const bool map : {false, true}) {
      outcome many;
      run_options options;
      options.parallel_threads = 4;
      options.parallel_piece_bytes = 64 * 1024;
      options.parallel_min_bytes = 1;
      options.map_inputs = map && install_map_guard();
      const rix::Result r = run_with(*compiled.program, rix::Input::bytes(""), rix::Output::buffer(&many.out),
                                     rix::Output::buffer(&many.err), options);
      many.status = r.status;
      EXPECT_EQ(one.out, many.out) << script << (map ? ", mapped" : "");
      EXPECT_EQ(one.err, many.err) << script << (map ? ", mapped" : "");
      EXPECT_EQ(one.status, many.status) << script << (map ? ", mapped" : "");
      EXPECT_GT(r.counters.pieces_in_parallel, 50) << script << (map ? ", mapped" : "");
      EXPECT_GT(r.counters.piece_border_bytes, 0) << script << (map ? ", mapped" : "");
      EXPECT_LE(r.counters.piece_border_bytes, 2 * static_cast<int64_t>(text.size())) << script << (map ? ", mapped" : "");
    }
  }
  std::remove(input.c_str());
  rmdir(folder);
}

// A file that shrinks or grows while it is read in pieces gives what one
// run reading it gives: the run's output goes into a pipe that this test
// reads, so the run is held partway through the file while it changes.
// Truncated, the input ends where the file now ends (its last line there,
// with `$`); extended, the new lines are read. Never a read error.
TEST(Parallel, AFileThatChangesWhileReadInPiecesEndsWhereItEnds) {
  char folder[] = "/tmp/rix-parallel-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string input = std::string(folder) + "/changing";
  std::string text;
  for (int i = 0; text.size() < 4 * 1000 * 1000; ++i) text += "line " + std::to_string(i) + " of the file\n";
  std::string added;
  for (int i = 0; i < 50000; ++i) added += "added " + std::to_string(i) + "\n";
  const std::size_t cut = text.size() / 2 + 3;  // inside a line
  const char* const script = "s/line/LINE/;$s/$/[end]/";
  const bool can_map = install_map_guard();
  for (const int variant : {0, 1, 2, 3, 4, 5, 6, 7}) {
    const bool shrink = variant % 2 == 0;
    const bool named = variant / 2 % 2 == 0;
    // The last four may map the input, as the rix program does.
    const bool map = variant >= 4 && can_map;
    {
      write_file(input, text);
      const std::string changed = shrink ? text.substr(0, cut) : text + added;
      const std::string expected_input = input + ".expected";
      write_file(expected_input, changed);
      const rix::Compiled expected_compiled = rix::compile({script, expected_input});
      ASSERT_NE(expected_compiled.program, nullptr);
      const outcome one = run_on(*expected_compiled.program, expected_input, input + ".w", true, 1, 0);
      std::remove(expected_input.c_str());

      std::vector<std::string> arguments = {script};
      if (named) arguments.push_back(input);
      const rix::Compiled compiled = rix::compile(arguments);
      ASSERT_NE(compiled.program, nullptr);
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      const int fd = named ? -1 : open(input.c_str(), O_RDONLY);
      std::string err;
      rix::Result r;
      std::thread running([&] {
        run_options options;
        options.parallel_threads = 4;
        options.parallel_piece_bytes = 4096;
        options.parallel_min_bytes = 1;
        options.map_inputs = map;
        r = run_with(*compiled.program, named ? rix::Input::bytes("") : rix::Input::descriptor(fd),
                     rix::Output::descriptor(ends[1]), rix::Output::buffer(&err), options);
        close(ends[1]);
      });
      // The run is held by the full pipe after the first few hundred
      // kilobytes, far before the middle of the file.
      std::string out;
      char block[4096];
      ssize_t got = 0;
      while (out.size() < 256 * 1024 && (got = read(ends[0], block, sizeof block)) > 0) out.append(block, got);
      if (shrink) {
        ASSERT_EQ(truncate(input.c_str(), static_cast<off_t>(cut)), 0);
      } else {
        test_files::append_file(input, added);
      }
      while ((got = read(ends[0], block, sizeof block)) > 0) out.append(block, got);
      running.join();
      close(ends[0]);
      const std::string how = std::string(shrink ? (named ? "shrunk, named" : "shrunk, standard input")
                                                 : (named ? "grown, named" : "grown, standard input")) +
                              (map ? ", mapped" : "");
      EXPECT_EQ(err, "") << how;
      EXPECT_EQ(r.status, 0) << how;
      EXPECT_GT(r.counters.pieces_in_parallel, 100) << how;
      EXPECT_TRUE(out == one.out) << how << ": " << out.size() << " bytes, one run " << one.out.size();
      if (fd >= 0) {
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(changed.size())) << how;
        close(fd);
      }
    }
  }
  std::remove(input.c_str());
  rmdir(folder);
}

// The scripts that must run in one piece do: the hold space, n and N carry
// one line into the next. The flag of `t` and the bits of ranges do not:
// they are settled at the borders.
TEST(Parallel, ScriptsThatCarryLinesRunInOnePiece) {
  char folder[] = "/tmp/rix-parallel-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string input = std::string(folder) + "/input";
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
  write_file(input, text);
  const char* const carrying[] = {"h", "G", "x", "n", "N"};
  for (const char* script : carrying) {
    const rix::Compiled compiled = rix::compile({script, input});
    ASSERT_NE(compiled.program, nullptr) << script;
    EXPECT_EQ(run_on(*compiled.program, input, input + ".w", true, 4, 100).pieces, 0) << script;
  }
  for (const char* script : {"s/1/one/\nt\n=", "3,5d", "s/1/one/;10,$p", "/1/,/2/p", "/1/,5d", "3,/9/p", "t\n3,5p"}) {
    const rix::Compiled local = rix::compile({script, input});
    ASSERT_NE(local.program, nullptr) << script;
    EXPECT_GT(run_on(*local.program, input, input + ".w", true, 4, 100).pieces, 1) << script;
  }
  std::remove(input.c_str());
  rmdir(folder);
}

// What the fast paths did adds up over the pieces: every counter of a run
// in pieces is the count of the same run in one piece (pieces_in_parallel
// and piece_border_bytes aside), for a script of each fast path: the counters count lines, and a
// piece passes its last line over as one run does.
TEST(Parallel, TheCountersOfPiecesAddUpToThoseOfOneRun) {
  char folder[] = "/tmp/rix-parallel-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string input = std::string(folder) + "/input";
  std::string text;
  // Under one block of the input: a line that runs across two blocks is
  // the cycle's, so one run of a longer input would pass fewer lines.
  for (int i = 0; i < 2400; ++i) {
    text += "the quick brown fox " + std::to_string(i) + " jumps  over the lazy dog\n";
    if (i % 100 == 0) text += "the line with ERROR in it\n";
  }
  write_file(input, text);
  const char* const scripts[] = {
      "s/[0-9][0-9]*/N/g", "s/  */_/g", "s/the/THE/g", "/ERROR/!s/the/a/g", "y/abcdefghijklmnopqrstuvwxyz/ABCDEFGHIJKLMNOPQRSTUVWXYZ/",
      "/ERROR/d", "-n\n/quick/p;/brown/p;/fox 4/p;/jumps/p;/over/p;/lazy/p;/dog/p;/ERROR/p;/z/p",
  };
  for (const char* script : scripts) {
    std::vector<std::string> arguments;
    std::string text_of = script;
    if (text_of.rfind("-n\n", 0) == 0) {
      arguments.push_back("-n");
      text_of = text_of.substr(3);
    }
    arguments.push_back(text_of);
    arguments.push_back(input);
    SCOPED_TRACE(text_of);
    const rix::Compiled compiled = rix::compile(arguments);
    ASSERT_NE(compiled.program, nullptr) << compiled.diagnostics;
    const outcome one = run_on(*compiled.program, input, input + ".w", true, 1, 0);
    const outcome split = run_on(*compiled.program, input, input + ".w", true, 4, 8192);
    EXPECT_TRUE(one == split);
    EXPECT_EQ(one.pieces, 0);
    EXPECT_GT(split.pieces, 1);
    int64_t counted = 0;
#define RIX_COUNTER_SAME(name, meaning)                                    \
  if (std::string(#name) != "pieces_in_parallel" &&                       \
      std::string(#name) != "piece_border_bytes") {                        \
    EXPECT_EQ(split.counters.name, one.counters.name) << #name;            \
    counted += one.counters.name;                                          \
  }
    RIX_COUNTERS(RIX_COUNTER_SAME)
#undef RIX_COUNTER_SAME
    EXPECT_GT(counted, 0) << "no fast path ran";
  }
  std::remove(input.c_str());
  std::remove((input + ".w").c_str());
  rmdir(folder);
}

// An `r` of the file that standard output writes runs in one piece: a
// piece would copy the file before the pieces ahead of it were written
// there. The copies hold what one run's copies hold, and an `r` of another
// file still runs in pieces.
TEST(Parallel, AnROfStandardOutputsFileRunsInOnePiece) {
  char folder[] = "/tmp/rix-parallel-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string input = std::string(folder) + "/input";
  const std::string out = std::string(folder) + "/out";
  const std::string other = std::string(folder) + "/other";
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\n";
  write_file(input, text);
  write_file(other, "other\n");
  const auto run_into_out = [&](const rix::Program& program, int threads) {
    outcome result;
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    run_options options;
    options.parallel_threads = threads;
    options.parallel_piece_bytes = 1000;
    options.parallel_min_bytes = 1;
    const rix::Result r = run_with(program, rix::Input::bytes(""), rix::Output::descriptor(fd),
                                   rix::Output::buffer(&result.err), options);
    close(fd);
    result.status = r.status;
    result.pieces = r.counters.pieces_in_parallel;
    result.out = read_file(out);
    return result;
  };
  const rix::Compiled own = rix::compile({"/^line 1500$/r " + out + "\n$r " + out, input});
  ASSERT_NE(own.program, nullptr);
  const outcome one = run_into_out(*own.program, 1);
  const outcome many = run_into_out(*own.program, 4);
  EXPECT_EQ(many.pieces, 0);
  EXPECT_TRUE(one == many) << one.out.size() << " bytes against " << many.out.size();
  std::string copied = text.substr(0, text.find("line 1501\n"));
  const std::string expected = copied + copied + text.substr(copied.size());
  EXPECT_EQ(one.out, expected + expected);
  const rix::Compiled elsewhere = rix::compile({"/^line 1500$/r " + other, input});
  ASSERT_NE(elsewhere.program, nullptr);
  EXPECT_GT(run_into_out(*elsewhere.program, 4).pieces, 1);
  std::remove(input.c_str());
  std::remove(out.c_str());
  std::remove(other.c_str());
  rmdir(folder);
}

// The writer of a file's pieces is woken when a few pieces in a row are
// ready: never more than the threads may hold unwritten (two threads hold
// fewer than the batch), and at the end whatever is left, however few.
// Each count of pieces from one to a few dozen, on two to eight threads,
// with every thread started or only one, must end as one run ends (a
// writer left asleep would never end).
TEST(Parallel, TheWriterWakesForEveryCountOfPieces) {
  char folder[] = "/tmp/rix-parallel-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string input = std::string(folder) + "/input";
  const std::string written = std::string(folder) + "/written";
  std::string text;
  for (int i = 0; text.size() < 5000; ++i) text += "line " + std::to_string(i) + " a b.c\n";
  const std::vector<std::vector<std::string>> scripts = {
      {"s/a/A/g"}, {"-n", "/7/p"}, {"-n", "s/\\([a-z]*\\)\\.\\([a-z]*\\)/\\2.\\1/p"}, {"150q"}};
  int in_pieces = 0;
  for (const auto& script : scripts) {
    const rix::Compiled compiled = rix::compile(script);
    ASSERT_NE(compiled.program, nullptr) << script.back();
    for (std::size_t size : {std::size_t{90}, std::size_t{700}, std::size_t{1700}, std::size_t{3300}, text.size()}) {
      write_file(input, text.substr(0, size));
      const outcome one = run_on(*compiled.program, input, written, false, 1, 0);
      for (int threads : {2, 3, 8}) {
        for (int startable : {1, -1}) {
          outcome many;
          run_options options;
          options.parallel_threads = threads;
          options.parallel_threads_startable = startable;
          options.parallel_piece_bytes = 100;
          options.parallel_min_bytes = 1;
          const int fd = open(input.c_str(), O_RDONLY);
          ASSERT_GE(fd, 0);
          const rix::Result r = run_with(*compiled.program, rix::Input::descriptor(fd),
                                         rix::Output::buffer(&many.out), rix::Output::buffer(&many.err), options);
          many.status = r.status;
          many.offset = lseek(fd, 0, SEEK_CUR);
          close(fd);
          many.file = read_file(written);
          EXPECT_TRUE(one == many) << script.back() << ", " << size << " bytes, " << threads << " threads, "
                                   << (startable == 1 ? "one started" : "all started") << ": offsets "
                                   << one.offset << " " << many.offset;
          if (r.counters.pieces_in_parallel > 1) ++in_pieces;
        }
      }
    }
  }
  // Most of the runs went on in pieces, or this compared nothing.
  EXPECT_GT(in_pieces, 90);
  std::remove(input.c_str());
  std::remove(written.c_str());
  rmdir(folder);
}

}  // namespace
