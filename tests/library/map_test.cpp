// Input files read in place through maps, as the rix program reads them:
// a file that shrinks or grows while a run reads it never ends the
// process. The run's output goes into a pipe that the test reads, so the
// run is held partway through the file while the file changes. The files
// are made under the current folder: a file in memory (tmpfs) is read,
// never mapped, and the test of the map would test the reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "files.h"

namespace {

using test_files::write_file;
using test_files::append_file;

struct outcome {
  std::string out, err;
  int status = 0;
  off_t offset = -1;
};

// One run of `script` on `input` (named, or as standard input), on one
// thread, its inputs mapped; `change` runs once the test has read
// `before_change` bytes of the output.
outcome run_held(const char* script, const std::string& input, bool named, std::size_t before_change,
                 const std::function<void()>& change) {
  std::vector<std::string> arguments = {script};
  if (named) arguments.push_back(input);
  const rix::Compiled compiled = rix::compile(arguments);
  outcome result;
  if (compiled.program == nullptr) return result;
  int ends[2];
  if (pipe(ends) != 0) return result;
  const int fd = named ? -1 : open(input.c_str(), O_RDONLY);
  rix::Result r;
  std::thread running([&] {
    run_options options;
    options.parallel_threads = 1;
    options.map_inputs = true;
    r = run_with(*compiled.program, named ? rix::Input::bytes("") : rix::Input::descriptor(fd),
                 rix::Output::descriptor(ends[1]), rix::Output::buffer(&result.err), options);
    close(ends[1]);
  });
  char block[4096];
  ssize_t got = 0;
  while (result.out.size() < before_change && (got = read(ends[0], block, sizeof block)) > 0)
    result.out.append(block, static_cast<std::size_t>(got));
  if (change) change();
  while ((got = read(ends[0], block, sizeof block)) > 0) result.out.append(block, static_cast<std::size_t>(got));
  running.join();
  close(ends[0]);
  result.status = r.status;
  if (fd >= 0) {
    result.offset = lseek(fd, 0, SEEK_CUR);
    close(fd);
  }
  return result;
}

// The same script on a file that does not change, read.
std::string read_run(const char* script, const std::string& path, const std::string& text) {
  write_file(path, text);
  const rix::Compiled compiled = rix::compile({script, path});
  std::string out, err;
  if (compiled.program != nullptr) rix::run(*compiled.program, rix::Input::bytes(""), rix::Output::buffer(&out),
                                            rix::Output::buffer(&err));
  std::remove(path.c_str());
  return out;
}

class Maps : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(install_map_guard());
    char folder[] = "rix-map-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
#ifdef __linux__
    struct statfs system = {};
    ASSERT_EQ(statfs(folder, &system), 0);
    if (system.f_type == 0x01021994) GTEST_SKIP() << "the build folder is in memory (tmpfs): its files are read";
#endif
  }
  void TearDown() override { rmdir(folder_.c_str()); }
  std::string folder_;
};

const char* const kScript = "s/line/LINE/;$s/$/[end]/";

std::string numbered_lines(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) text += "line " + std::to_string(i) + " of the file\n";
  return text;
}

// Truncated far ahead of the window being read, and extended: the run
// gives exactly what a run reading the changed file gives, quietly, and
// leaves a standard input where reads would have.
TEST_F(Maps, AFileThatChangesAheadOfTheRunGivesWhatReadsGive) {
  const std::string input = folder_ + "/changing";
  const std::string text = numbered_lines(4 * 1000 * 1000);
  std::string added;
  for (int i = 0; i < 50000; ++i) added += "added " + std::to_string(i) + "\n";
  const std::size_t cut = 2 * 1000 * 1000 + 3;  // inside a line
  for (const bool shrink : {true, false}) {
    const std::string changed = shrink ? text.substr(0, cut) : text + added;
    const std::string expected = read_run(kScript, input + ".expected", changed);
    for (const bool named : {true, false}) {
      write_file(input, text);
      const outcome held = run_held(kScript, input, named, 256 * 1024, [&] {
        if (shrink) {
          ASSERT_EQ(truncate(input.c_str(), static_cast<off_t>(cut)), 0);
        } else {
          test_files::append_file(input, added);
        }
      });
      const char* const how = shrink ? (named ? "shrunk, named" : "shrunk, standard input")
                                     : (named ? "grown, named" : "grown, standard input");
      EXPECT_EQ(held.err, "") << how;
      EXPECT_EQ(held.status, 0) << how;
      EXPECT_TRUE(held.out == expected) << how << ": " << held.out.size() << " bytes, read " << expected.size();
      if (!named) {
        EXPECT_EQ(held.offset, static_cast<off_t>(changed.size())) << how;
      }
    }
  }
  std::remove(input.c_str());
}

// A standard input read from an offset that is not a page's: its windows
// end inside pages, and a file cut just before a window's end keeps the
// page of its new end, which reads as zeros past it without a fault. The
// run reads that window instead, and ends where the file ends.
TEST_F(Maps, AStandardInputCutInsideTheLastPageOfAWindowEndsWhereItEnds) {
  const std::string input = folder_ + "/offset";
  const std::string text = numbered_lines(4 * 1000 * 1000);
  const std::size_t start = text.find('\n', 1000) + 1;
  const std::size_t cut = start + 3 * static_cast<std::size_t>(INPUT_MAP_WINDOW) - 50;
  const std::string expected = read_run(kScript, input + ".expected", text.substr(start, cut - start));
  write_file(input, text);
  const int fd = open(input.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, static_cast<off_t>(start), SEEK_SET), static_cast<off_t>(start));
  const rix::Compiled compiled = rix::compile({kScript});
  ASSERT_NE(compiled.program, nullptr);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::string out, err;
  rix::Result r;
  std::thread running([&] {
    run_options options;
    options.parallel_threads = 1;
    options.map_inputs = true;
    r = run_with(*compiled.program, rix::Input::descriptor(fd), rix::Output::descriptor(ends[1]),
                 rix::Output::buffer(&err), options);
    close(ends[1]);
  });
  char block[4096];
  ssize_t got = 0;
  while (out.size() < 16 * 1024 && (got = read(ends[0], block, sizeof block)) > 0)
    out.append(block, static_cast<std::size_t>(got));
  ASSERT_EQ(truncate(input.c_str(), static_cast<off_t>(cut)), 0);
  while ((got = read(ends[0], block, sizeof block)) > 0) out.append(block, static_cast<std::size_t>(got));
  running.join();
  close(ends[0]);
  EXPECT_EQ(err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(out == expected) << out.size() << " bytes, read " << expected.size();
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(cut));
  close(fd);
  std::remove(input.c_str());
}

// Truncated just ahead of the run, inside the window it reads in place:
// the pages past the new end fault, the guard mends them, and the run
// ends with "read error" and status 2, never by the signal. What it wrote
// before the file's new end is what a read gives.
TEST_F(Maps, AFileThatShrinksUnderTheWindowBeingReadFailsAndLives) {
  const std::string input = folder_ + "/shrinking";
  const std::string text = numbered_lines(3 * 1000 * 1000);
  // The run is held after 16 KB of output, with at most a pipe's 64 KB and
  // its own output block behind it: under 150 KB into the file, in its
  // first window, which the cut falls in too.
  const std::size_t cut = static_cast<std::size_t>(INPUT_MAP_WINDOW) * 3 / 4 + 5;
  static_assert(INPUT_MAP_WINDOW / 4 * 3 > 150 * 1024);
  const std::string before_cut = text.substr(0, text.rfind('\n', cut) + 1);
  std::string expected = read_run("s/line/LINE/", input + ".expected", before_cut);
  for (const bool named : {true, false}) {
    write_file(input, text);
    const outcome held = run_held("s/line/LINE/", input, named, 16 * 1024, [&] {
      ASSERT_EQ(truncate(input.c_str(), static_cast<off_t>(cut)), 0);
    });
    EXPECT_EQ(held.status, 2) << named;
    EXPECT_EQ(held.err, "rix: read error on " + std::string(named ? input : "-") + "\n") << named;
    ASSERT_GE(held.out.size(), expected.size()) << named;
    EXPECT_TRUE(held.out.compare(0, expected.size(), expected) == 0) << named;
  }
  std::remove(input.c_str());
}

}  // namespace
