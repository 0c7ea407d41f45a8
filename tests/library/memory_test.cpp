// Runs whose memory or threads run out, through the library. This program
// replaces the global operator new, as a caller of the library may: armed,
// it throws std::bad_alloc for requests over a size, or for every request
// after a number of them, or for one request alone. Every such run must
// end with status 0 and the whole output, or with status 2, "rix: out of
// memory" once and the first part of the output; never a throw out of the
// run, a crash, or a thread of the run's left running. And a run whose
// threads cannot be started goes on with fewer, with the same bytes.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "rix/rix_c.h"

namespace {

// How the replaced operator new fails while armed; 0 in a field: not so.
std::atomic<bool> armed{false};
std::atomic<std::size_t> largest_granted{0};   // requests over this size throw
std::atomic<int64_t> requests_left{0};         // requests granted before every later one throws
std::atomic<int64_t> only_failure{0};          // the number of the one request that throws
std::atomic<bool> refuse_every{false};         // every request throws
std::atomic<int64_t> requests_seen{0};
std::atomic<int64_t> refusals{0};

bool refused(std::size_t size) {
  if (!armed.load()) return false;
  const int64_t number = ++requests_seen;
  bool refuse = false;
  if (largest_granted.load() > 0 && size > largest_granted.load()) refuse = true;
  if (requests_left.load() > 0 && number > requests_left.load()) refuse = true;
  if (only_failure.load() > 0 && number == only_failure.load()) refuse = true;
  if (refuse_every.load()) refuse = true;
  if (refuse) ++refusals;
  return refuse;
}

void* allocate(std::size_t size) {
  if (refused(size)) throw std::bad_alloc();
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  if (refused(size)) throw std::bad_alloc();
  const std::size_t align = static_cast<std::size_t>(alignment);
  void* memory = std::aligned_alloc(align, (size + align - 1) / align * align);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

}  // namespace

// Every form, so that what one form allocates another frees consistently.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return allocate_aligned(size, alignment);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return allocate_aligned(size, alignment);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

// How a run's requests are refused (0 in a field: not so).
struct refusing {
  std::size_t largest = 0;
  int64_t left = 0;
  int64_t only = 0;
  bool every = false;
};

// Armed as `how` says; disarmed again at the end of the scope.
struct failing {
  explicit failing(const refusing& how) {
    requests_seen = 0;
    refusals = 0;
    largest_granted = how.largest;
    requests_left = how.left;
    only_failure = how.only;
    refuse_every = how.every;
    armed = how.largest > 0 || how.left > 0 || how.only > 0 || how.every;
  }
  ~failing() { armed = false; }
};

// The entries of a folder of /proc/self, its dot entries aside; -1 where
// it cannot be read.
int count_entries(const char* folder) {
  DIR* entries = opendir(folder);
  if (entries == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(entries))
    if (entry->d_name[0] != '.') ++count;
  closedir(entries);
  return count;
}

// The threads of this process: a run's must all have ended when it returns.
int count_threads() { return count_entries("/proc/self/task"); }

// A thread that has been joined may still be listed for a moment, while
// the system takes it down: the count is asked again for up to a few
// seconds before it stands. One the run left running stays.
int threads_now(int expected = 1) {
  int count = count_threads();
  for (int i = 0; i < 300 && count > expected; ++i) {
    usleep(10000);
    count = count_threads();
  }
  return count;
}

struct outcome {
  std::string out, err;
  int status = 0;
  int64_t pieces = 0;
};

// The input: from a file named on the command line, or through a pipe
// from a file as standard input.
enum class source { named, piped };

struct scratch {
  std::string folder, input;
  scratch() {
    char name[] = "/tmp/rix-memory-XXXXXX";
    if (mkdtemp(name) != nullptr) folder = name;
    input = folder + "/input";
  }
  ~scratch() {
    std::remove(input.c_str());
    rmdir(folder.c_str());
  }
};

// Lines of words in `size` bytes, as the slow script of the tests swaps.
std::string words(std::size_t size) {
  static const char* const word[] = {"fox", "the", "quick", "brown", "dog", "lazy", "jumps", "over"};
  std::string text;
  uint32_t state = 2026;
  while (text.size() < size) {
    state = state * 1103515245 + 12345;
    const int count = 2 + static_cast<int>((state >> 16) % 10);
    for (int i = 0; i < count; ++i) {
      state = state * 1103515245 + 12345;
      if (i > 0) text += ' ';
      text += word[(state >> 16) % 8];
    }
    text += '\n';
  }
  return text;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
}

// Runs the program on the file, armed as `how` says for the run alone.
// A pipe is fed by a child process, which allocates nothing of this one's.
outcome run_on(const rix::Program& program, const std::string& input, source from, const run_options& options,
               const refusing& how = refusing{}, bool reserve_err = true) {
  outcome result;
  // Room for the messages: a refused request cannot take their bytes too.
  if (reserve_err) result.err.reserve(4096);
  int fd = -1;
  pid_t feeder = -1;
  if (from == source::piped) {
    int ends[2];
    if (pipe(ends) != 0) return result;
    feeder = fork();
    if (feeder == 0) {
      close(ends[0]);
      const int file = open(input.c_str(), O_RDONLY);
      char block[65536];
      ssize_t got;
      while ((got = read(file, block, sizeof block)) > 0)
        if (write(ends[1], block, static_cast<std::size_t>(got)) != got) break;
      _exit(0);
    }
    close(ends[1]);
    fd = ends[0];
  }
  rix::Result r;
  {
    const failing armed_now(how);
    r = run_with(program, from == source::piped ? rix::Input::descriptor(fd) : rix::Input::bytes(""),
                 rix::Output::buffer(&result.out), rix::Output::buffer(&result.err), options);
  }
  if (fd >= 0) close(fd);
  if (feeder > 0) waitpid(feeder, nullptr, 0);
  result.status = r.status;
  result.pieces = r.counters.pieces_in_parallel;
  return result;
}

// What every run whose memory ran out must show against the whole run.
void expect_clean(const outcome& whole, const outcome& run, const std::string& what) {
  ASSERT_TRUE(run.status == 0 || run.status == 2) << what << ": status " << run.status;
  if (run.status == 0) {
    EXPECT_EQ(run.out, whole.out) << what;
    EXPECT_EQ(run.err, whole.err) << what;
  } else {
    EXPECT_EQ(run.err, "rix: out of memory\n") << what;
    EXPECT_LE(run.out.size(), whole.out.size()) << what;
    EXPECT_EQ(run.out, whole.out.substr(0, run.out.size())) << what << ": not the first part of the output";
  }
}

run_options in_pieces(int threads, int64_t piece) {
  run_options options;
  options.parallel_threads = threads;
  options.parallel_piece_bytes = piece;
  options.parallel_min_bytes = 1;
  return options;
}

// The case that was found: a caller whose operator new throws for any
// request over 16 MB runs a file of tens of megabytes into a string of its
// own, which must grow past that. The run says so and returns; its threads
// have stopped and nothing of it is used after.
TEST(Memory, ACallersThrowingAllocatorEndsTheRunCleanly) {
  scratch files;
  ASSERT_FALSE(files.folder.empty());
  write_file(files.input, words(40 * 1024 * 1024));
  const rix::Compiled compiled = rix::compile({"s/\\([a-z]*\\) \\([a-z]*\\)/\\2 \\1/", files.input});
  ASSERT_NE(compiled.program, nullptr);
  const rix::Compiled piped = rix::compile({"s/\\([a-z]*\\) \\([a-z]*\\)/\\2 \\1/"});
  const int threads_before = threads_now();
  const outcome whole = run_on(*compiled.program, files.input, source::named, run_options{});
  ASSERT_EQ(whole.status, 0);
  for (const auto& [options, what] : std::vector<std::pair<run_options, std::string>>{
           {run_options{}, "the defaults"}, {in_pieces(4, 1 << 20), "in pieces"}, {in_pieces(1, 0), "one thread"}}) {
    for (source from : {source::named, source::piped}) {
      const rix::Program& program = from == source::named ? *compiled.program : *piped.program;
      const std::string name = what + (from == source::named ? ", named" : ", piped");
      const outcome run =
          run_on(program, files.input, from, options, refusing{16 * 1024 * 1024, 0, 0});
      expect_clean(whole, run, name);
      EXPECT_EQ(run.status, 2) << name << ": the output cannot fit";
      EXPECT_EQ(threads_now(threads_before), threads_before) << name << ": a thread of the run is still there";
    }
  }
}

// Every request after the first N refused, for N from none on, until the
// run needs no more: each place that asks for memory is reached once, in a
// run in pieces of a file, of a pipe, and in one run. With the messages'
// room not reserved, the refusals take standard error's string too.
TEST(Memory, EveryRequestRefusedFromTheNthOn) {
  scratch files;
  ASSERT_FALSE(files.folder.empty());
  write_file(files.input, words(300 * 1000));
  const std::string script = "s/\\([a-z]*\\) \\([a-z]*\\)/\\2 \\1/;/fox fox/w /dev/null";
  const rix::Compiled named = rix::compile({script, files.input});
  const rix::Compiled piped = rix::compile({script});
  ASSERT_NE(named.program, nullptr);
  const int threads_before = threads_now();
  const outcome whole = run_on(*named.program, files.input, source::named, run_options{});
  ASSERT_EQ(whole.status, 0);
  struct variant {
    const rix::Program* program;
    source from;
    run_options options;
    const char* what;
  };
  run_options general = in_pieces(1, 0);
  general.fast_paths = false;
  // The file the script writes kept in memory, as a library caller may ask.
  run_options kept = in_pieces(1, 0);
  kept.file_access = FILE_ACCESS_READS_ONLY;
  const variant variants[] = {
      {named.program.get(), source::named, in_pieces(3, 20000), "file in pieces"},
      {piped.program.get(), source::piped, in_pieces(3, 20000), "pipe in pieces"},
      {named.program.get(), source::named, in_pieces(1, 0), "file in one run"},
      {named.program.get(), source::named, general, "the general engine"},
      {named.program.get(), source::named, kept, "w file in memory"},
  };
  for (const variant& v : variants) {
    bool completed = false;
    int failed = 0;
    for (int64_t n = 1; n < 5000 && !completed; n += n < 200 ? 1 : 7) {
      const outcome run = run_on(*v.program, files.input, v.from, v.options, refusing{0, n, 0}, n % 2 == 0);
      const std::string what = std::string(v.what) + ", requests after " + std::to_string(n) + " refused";
      ASSERT_TRUE(run.status == 0 || run.status == 2) << what << ": status " << run.status;
      if (run.status == 2) {
        ++failed;
        // Standard error's string may have been refused too.
        EXPECT_TRUE(run.err == "rix: out of memory\n" || run.err.empty()) << what << ": " << run.err;
        EXPECT_EQ(run.out, whole.out.substr(0, run.out.size())) << what;
      } else {
        EXPECT_EQ(run.out, whole.out) << what;
        completed = refusals.load() == 0;
      }
      ASSERT_EQ(threads_now(threads_before), threads_before) << what << ": a thread of the run is still there";
    }
    EXPECT_TRUE(completed) << v.what << ": the run never had all it asked for";
    EXPECT_GT(failed, 0) << v.what;
  }
}

// One request refused, and every later one granted: the run still ends,
// with one message, however many of its threads meet the refusal's
// consequences.
TEST(Memory, OneRequestRefused) {
  scratch files;
  ASSERT_FALSE(files.folder.empty());
  write_file(files.input, words(300 * 1000));
  const rix::Compiled named = rix::compile({"-n", "s/\\([a-z]*\\) \\([a-z]*\\)/\\2 \\1/p", files.input});
  ASSERT_NE(named.program, nullptr);
  const int threads_before = threads_now();
  const outcome whole = run_on(*named.program, files.input, source::named, run_options{});
  int failed = 0;
  for (int64_t n = 1; n < 400; ++n) {
    const outcome run = run_on(*named.program, files.input, source::named, in_pieces(3, 20000), refusing{0, 0, n});
    const std::string what = "request " + std::to_string(n) + " refused";
    expect_clean(whole, run, what);
    if (run.status == 2) ++failed;
    ASSERT_EQ(threads_now(threads_before), threads_before) << what;
  }
  EXPECT_GT(failed, 0);
}

// Compiles whose memory runs out. A compile asks for its memory through
// the ordinary containers; whatever of it is refused, the compile must
// end with no program, status 2 and the out-of-memory error, or, when
// nothing was refused, give what it gives unarmed: never a throw out of
// the call (which, through the C interface, would end a C program), and
// never a script file left open.

int count_descriptors() { return count_entries("/proc/self/fd"); }

// The four ways in: a command line, a script text, named sources, and C.
enum class compile_way { command_line, script_text, sources, c_interface };

struct compile_case {
  std::string what;
  compile_way way;
  std::vector<std::string> arguments;  // a command line's
  std::string text;                    // a script text, for the text and for C
  std::vector<rix::Source> sources;
};

struct compiled_outcome {
  bool made = false;  // a program
  int status = 0;
  int error = 0;
  std::string message, diagnostics;
  std::string out;  // a run of the program made on the input below
};

const char* const compile_input = "a1 k1\nx\nabc\ny\nzz z\nk7 a7 a7\n";

// Compiles the case armed as `how` says, for the compile alone; the
// program made is run unarmed.
compiled_outcome compile_armed(const compile_case& c, const refusing& how) {
  compiled_outcome result;
  rix::Compiled compiled;
  rix_program* handle = nullptr;
  rix_error error{};
  {
    const failing armed_now(how);
    switch (c.way) {
      case compile_way::command_line: compiled = rix::compile(c.arguments); break;
      case compile_way::script_text: compiled = rix::compile_script(std::string_view(c.text)); break;
      case compile_way::sources: compiled = rix::compile_script(c.sources); break;
      case compile_way::c_interface: handle = rix_compile(c.text.data(), c.text.size(), 0, &error); break;
    }
  }
  if (c.way == compile_way::c_interface) {
    result.made = handle != nullptr;
    result.status = result.made ? 0 : 2;
    result.error = error.code;
    result.message = error.message != nullptr ? error.message : "(null)";
    result.diagnostics = error.diagnostics != nullptr ? error.diagnostics : "(null)";
    rix_error_free(&error);
    if (handle != nullptr) {
      rix_result ran;
      rix_run(handle, compile_input, std::strlen(compile_input), nullptr, &ran);
      result.out.assign(ran.out, ran.out_length);
      rix_result_free(&ran);
    }
    rix_program_free(handle);
    return result;
  }
  result.made = compiled.program != nullptr;
  result.status = compiled.status;
  result.error = static_cast<int>(compiled.error);
  result.message = compiled.error_message;
  result.diagnostics = compiled.diagnostics;
  if (compiled.program != nullptr) {
    std::string err;
    rix::run(*compiled.program, rix::Input::bytes(compile_input), rix::Output::buffer(&result.out),
             rix::Output::buffer(&err));
  }
  return result;
}

std::vector<compile_case> compile_cases(const std::string& script_file) {
  // Many commands: addresses, ranges, blocks, labels, `s`, `y`, text.
  std::string many;
  for (int i = 0; i < 40; ++i)
    many += "/k" + std::to_string(i) + "/s/a" + std::to_string(i) + "/b&/g\n";
  many += ":top\n/zz/{\ns/z//\nt top\n}\ny/abc/ABC/\n1,3H\n$G\n$a\\\nthe end\n2i\\\nsecond\n/x/,/y/s/^/> /\n";
  // Script errors: one whose message names the script line, and one
  // formatted at the end of the compile.
  const std::string garbage = "p\ns/a/b/\n/x/{\nq q\n}\n";
  const std::string undefined = "p\n/x/b a_label_that_is_nowhere\n";
  std::vector<compile_case> cases;
  const struct {
    const char* what;
    std::string text;
  } scripts[] = {{"many commands", many}, {"trailing garbage", garbage}, {"undefined label", undefined}};
  for (const auto& script : scripts) {
    cases.push_back({std::string(script.what) + " by -e", compile_way::command_line, {"-e", script.text}, "", {}});
    cases.push_back({std::string(script.what) + " as a text", compile_way::script_text, {}, script.text, {}});
    const std::size_t half = script.text.find('\n', script.text.size() / 2) + 1;
    cases.push_back({std::string(script.what) + " in two sources", compile_way::sources, {}, "",
                     {{"first", script.text.substr(0, half)}, {"second", script.text.substr(half)}}});
    cases.push_back({std::string(script.what) + " through C", compile_way::c_interface, {}, script.text, {}});
  }
  cases.push_back({"-f file", compile_way::command_line, {"-n", "-f", script_file, "-e", "$p", "-g"}, "", {}});
  cases.push_back({"-f file, error", compile_way::command_line, {"-f", script_file, "-e", "b nowhere_at_all"}, "", {}});
  return cases;
}

void expect_compiled_clean(const compile_case& c, const compiled_outcome& whole, const compiled_outcome& got,
                           bool diagnostics_may_be_lost, const std::string& what) {
  if (refusals.load() == 0) {
    EXPECT_EQ(got.made, whole.made) << what;
    EXPECT_EQ(got.status, whole.status) << what;
    EXPECT_EQ(got.error, whole.error) << what;
    EXPECT_EQ(got.message, whole.message) << what;
    EXPECT_EQ(got.diagnostics, whole.diagnostics) << what;
    EXPECT_EQ(got.out, whole.out) << what;
    return;
  }
  EXPECT_FALSE(got.made) << what << ": a program from a compile that was refused memory";
  EXPECT_EQ(got.status, 2) << what;
  EXPECT_EQ(got.error, static_cast<int>(rix::ErrorCode::out_of_memory)) << what;
  EXPECT_EQ(got.error, RIX_ERROR_OUT_OF_MEMORY) << what;
  EXPECT_EQ(got.message, "out of memory") << what;
  // The C interface copies its texts with malloc, which is never refused
  // here; a C++ result's own text may have been.
  if (diagnostics_may_be_lost && c.way != compile_way::c_interface)
    EXPECT_TRUE(got.diagnostics == "rix: out of memory\n" || got.diagnostics.empty()) << what << ": " << got.diagnostics;
  else
    EXPECT_EQ(got.diagnostics, "rix: out of memory\n") << what;
}

// Every request refused from the Nth on, N from the first until the
// compile needs no more; and each request refused alone.
TEST(Memory, ACompileThatIsRefusedMemoryEndsCleanly) {
  scratch files;
  ASSERT_FALSE(files.folder.empty());
  const std::string script_file = files.folder + "/script";
  write_file(script_file, "s/a\\([0-9]\\)/<\\1>/\n/^k/y/k/K/\n/x/,/y/{\nw /dev/null\nG\n}\n");
  for (const compile_case& c : compile_cases(script_file)) {
    const compiled_outcome whole = compile_armed(c, refusing{});
    // Armed so as to refuse nothing: the count of the compile's requests.
    compile_armed(c, refusing{0, 0, INT64_MAX});
    const int64_t requests = requests_seen.load();
    ASSERT_GT(requests, 0) << c.what;
    const int descriptors = count_descriptors();
    for (int64_t n = 1; n <= requests + 1; ++n) {
      const refusing from_nth = n == 1 ? refusing{0, 0, 0, true} : refusing{0, n - 1, 0};
      const std::string what = c.what + ", requests from " + std::to_string(n) + " on refused";
      expect_compiled_clean(c, whole, compile_armed(c, from_nth), true, what);
      EXPECT_EQ(refusals.load() == 0, n > requests) << what;
      ASSERT_EQ(count_descriptors(), descriptors) << what << ": a descriptor left open";
    }
    for (int64_t n = 1; n <= requests; ++n) {
      const std::string what = c.what + ", request " + std::to_string(n) + " refused";
      expect_compiled_clean(c, whole, compile_armed(c, refusing{0, 0, n}), false, what);
      EXPECT_EQ(refusals.load(), 1) << what;
      ASSERT_EQ(count_descriptors(), descriptors) << what << ": a descriptor left open";
    }
  }
}

// A system that starts fewer threads than asked, or none: the run goes on
// with those it has, down to one run, and gives the same bytes.
TEST(Threads, ARunGoesOnWithTheThreadsItHas) {
  scratch files;
  ASSERT_FALSE(files.folder.empty());
  write_file(files.input, words(400 * 1000));
  const std::string script = "s/\\([a-z]*\\) \\([a-z]*\\)/\\2 \\1/;/fox fox/=";
  const rix::Compiled named = rix::compile({script, files.input});
  const rix::Compiled piped = rix::compile({script});
  ASSERT_NE(named.program, nullptr);
  const outcome whole = run_on(*named.program, files.input, source::named, in_pieces(1, 0));
  ASSERT_EQ(whole.status, 0);
  for (source from : {source::named, source::piped}) {
    const rix::Program& program = from == source::named ? *named.program : *piped.program;
    for (int startable : {0, 1, 2}) {
      run_options options = in_pieces(4, 10000);
      options.parallel_threads_startable = startable;
      const outcome run = run_on(program, files.input, from, options);
      const std::string what = std::to_string(startable) + (from == source::named ? " threads, named" : " threads, piped");
      EXPECT_EQ(run.status, 0) << what;
      EXPECT_EQ(run.out, whole.out) << what;
      EXPECT_EQ(run.err, whole.err) << what;
      if (startable == 0)
        EXPECT_EQ(run.pieces, 0) << what << ": no thread, one run";
      else
        EXPECT_GT(run.pieces, 1) << what << ": in pieces all the same";
    }
  }
}

}  // namespace
