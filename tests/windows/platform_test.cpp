// The platform's calls on Windows and the library's runs on descriptors
// there, cross-built and run under wine by tests/windows.sh (GoogleTest is
// not there for the cross compiler):
//
//   rix_windows_tests.exe PATH-OF-rix.exe
//
// Each check prints "FAIL ..." when it does not hold; the exit status is 1
// when any failed.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/platform.h"
#include "rix/rix.h"

namespace {

int failures = 0;
int handler_calls = 0;

void check(bool holds, const std::string& what) {
  if (holds) return;
  std::printf("FAIL %s\n", what.c_str());
  ++failures;
}

// The runtime calls this where it would end the process: never, when every
// descriptor is looked up before the runtime is given it.
void counting_handler(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) { ++handler_calls; }

std::string temporary_path(const char* name) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  return std::string(folder) + "rix-windows-test-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

struct outcome {
  int status = 0;
  std::string out;
  std::string err;
};

outcome run_on(const std::vector<std::string>& arguments, rix::Input input, rix::Output output, std::string* out) {
  outcome result;
  const rix::Compiled compiled = rix::compile(arguments);
  if (compiled.program == nullptr) {
    result.status = -1;
    result.err = compiled.diagnostics;
    return result;
  }
  rix::Options options;
  options.max_threads = 1;
  result.status = rix::run(*compiled.program, input, output, rix::Output::buffer(&result.err), options).status;
  if (out != nullptr) result.out = *out;
  return result;
}

// A descriptor that is not open is a read or write error, as on POSIX,
// whether it was never opened, is closed, or is negative.
void descriptors_not_open_fail_as_errors() {
  const std::string path = temporary_path("closed");
  const int closed = _open(path.c_str(), _O_CREAT | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
  check(closed >= 0, "a scratch file opens");
  _close(closed);
  for (const int descriptor : {-1, closed, 4000}) {
    const std::string which = " (descriptor " + std::to_string(descriptor) + ")";
    char byte = 'x';
    uint64_t size = 0;
    uint64_t offset = 0;
    check(os_read(descriptor, &byte, 1) == -1, "os_read fails" + which);
    check(os_write(descriptor, &byte, 1) == -1, "os_write fails" + which);
    check(!os_write_all(descriptor, &byte, 1), "os_write_all fails" + which);
    check(os_read_at(descriptor, &byte, 1, 0) == -1, "os_read_at fails" + which);
    check(os_read_before(descriptor, &byte, 1, 10) == -1, "os_read_before fails" + which);
    check(!os_regular_extent(descriptor, size, offset), "os_regular_extent fails" + which);
    check(!os_seek(descriptor, 0), "os_seek fails" + which);
    check(!os_identify(descriptor).regular, "os_identify names no file" + which);
    check(!os_is_terminal(descriptor), "os_is_terminal is false" + which);
    os_close(descriptor);
    os_release(descriptor);

    // A negative descriptor is no descriptor to the library: the input is
    // empty bytes.
    if (descriptor < 0) continue;
    std::string out;
    outcome read = run_on({"p"}, rix::Input::descriptor(descriptor), rix::Output::buffer(&out), &out);
    check(read.status == 2 && read.err == "rix: read error on -\n" && read.out.empty(),
          "a run reading it fails with a read error" + which + ": status " + std::to_string(read.status) +
              ", " + read.err);
    outcome wrote = run_on({"p"}, rix::Input::bytes("a\n"), rix::Output::descriptor(descriptor), nullptr);
    check(wrote.status == 2 && wrote.err == "rix: write error on /dev/stdout\n",
          "a run writing to it fails with a write error" + which + ": status " + std::to_string(wrote.status) +
              ", " + wrote.err);
  }
  DeleteFileA(path.c_str());
  check(handler_calls == 0, "the runtime's invalid-parameter handler was called " + std::to_string(handler_calls) +
                                " times");
}

// The caller's descriptors keep their mode: rix reads and writes their
// handles, and leaves text mode on.
void caller_modes_stay() {
  const std::string in_path = temporary_path("in");
  const std::string out_path = temporary_path("out");
  FILE* seed = std::fopen(in_path.c_str(), "wb");
  std::fputs("one\r\ntwo\r\n", seed);
  std::fclose(seed);
  const int in = _open(in_path.c_str(), _O_RDONLY | _O_TEXT);
  const int out = _open(out_path.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_TEXT, _S_IREAD | _S_IWRITE);
  check(in >= 0 && out >= 0, "the scratch files open");
  const outcome result = run_on({"s/o/0/"}, rix::Input::descriptor(in), rix::Output::descriptor(out), nullptr);
  check(result.status == 0 && result.err.empty(), "a run on text-mode descriptors succeeds: " + result.err);
  check(_setmode(in, _O_TEXT) == _O_TEXT, "standard input's descriptor is still in text mode");
  check(_setmode(out, _O_TEXT) == _O_TEXT, "standard output's descriptor is still in text mode");
  _close(in);
  _close(out);
  FILE* written = std::fopen(out_path.c_str(), "rb");
  char bytes[64] = {};
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, written);
  std::fclose(written);
  check(std::string(bytes, got) == "0ne\r\ntw0\r\n", "the output is the edited lines with CR LF: " +
                                                          std::string(bytes, got));
  DeleteFileA(in_path.c_str());
  DeleteFileA(out_path.c_str());
}

// A CR kept back at the end of one run's last read (the first half of a CR
// LF, perhaps) belongs to that run: a later run on a new pipe that takes
// the same descriptor number reads only its own bytes.
void line_end_state_ends_with_the_run() {
  int first[2];
  check(_pipe(first, 4096, _O_BINARY) == 0, "a pipe opens");
  _write(first[1], "a\r\nb\r", 5);
  std::string out;
  outcome quit = run_on({"1q"}, rix::Input::descriptor(first[0]), rix::Output::buffer(&out), &out);
  check(quit.status == 0 && quit.out == "a\n", "1q on the first pipe prints a: " + quit.out + quit.err);
  _close(first[1]);
  _close(first[0]);
  int second[2];
  check(_pipe(second, 4096, _O_BINARY) == 0, "a second pipe opens");
  if (second[0] != first[0]) {
    std::printf("skip the second pipe took descriptor %d, not %d\n", second[0], first[0]);
  } else {
    _write(second[1], "x\n", 2);
    _close(second[1]);
    out.clear();
    outcome later = run_on({"p"}, rix::Input::descriptor(second[0]), rix::Output::buffer(&out), &out);
    check(later.status == 0 && later.out == "x\nx\n", "the run on the second pipe reads its own bytes: " +
                                                          later.out);
  }
  _close(second[0]);
}

// A file id without its volume names no file: two such are never the same.
void identity_needs_a_volume() {
  file_identity a;
  a.regular = true;
  a.device_known = false;
  a.inode = 42;
  file_identity b = a;
  check(!same_file(a, b), "two files of unknown volume with one id are not taken for one");
  a.device_known = b.device_known = true;
  a.device = b.device = 7;
  check(same_file(a, b), "two files of one volume and one id are one");
}

// A read that stops at an offset of the file counts the file's own bytes,
// CR LF as two, though it hands CR LF over as LF: the copy of an `r` of a
// file that rix itself writes stops where the file ended, not further on
// in its own copy. A CR at the offset's edge, kept back by one read, still
// comes.
void reads_before_an_offset_count_the_files_own_bytes() {
  const std::string path = temporary_path("before");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("a\r\nb\r\nc\r\n", f);
  std::fclose(f);
  for (const auto& [end, expected] : {std::pair<uint64_t, std::string>{6, "a\nb\n"}, {5, "a\nb\r"}, {9, "a\nb\nc\n"}}) {
    const int file = os_open_read(path.c_str());
    std::string got;
    char block[64];
    long read = 0;
    for (int reads = 0; reads < 10 && (read = os_read_before(file, block, sizeof block, end)) > 0; ++reads)
      got.append(block, static_cast<std::size_t>(read));
    os_close(file);
    check(read == 0 && got == expected, "reads before " + std::to_string(end) + " hand over what the file holds there");
  }
  std::remove(path.c_str());
}

// rix.exe started with a command line: its exit status and standard error.
outcome start(const std::wstring& rix, const std::wstring& arguments, bool no_standard_input) {
  outcome result;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE error_read = nullptr;
  HANDLE error_write = nullptr;
  CreatePipe(&error_read, &error_write, &inherit, 0);
  SetHandleInformation(error_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = no_standard_input ? nullptr : nothing;
  startup.hStdOutput = nothing;
  startup.hStdError = error_write;
  std::wstring line = L"\"" + rix + L"\" " + arguments;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    result.status = -1;
    return result;
  }
  CloseHandle(error_write);
  char block[512];
  DWORD got = 0;
  while (ReadFile(error_read, block, sizeof block, &got, nullptr) && got > 0) result.err.append(block, got);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  result.status = static_cast<int>(status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(error_read);
  CloseHandle(nothing);
  return result;
}

// An argument with an unpaired surrogate has no UTF-8 form: the command line
// is refused, rather than a w creating a file of another name.
void arguments_must_be_text(const std::wstring& rix) {
  const std::wstring lone_high = std::wstring(L"w out") + wchar_t(0xD800) + L"x";
  outcome refused = start(rix, L"-n \"" + lone_high + L"\"", false);
  check(refused.status == 2, "an unpaired surrogate gives status 2, not " + std::to_string(refused.status));
  check(refused.err == "rix: argument 2 is not valid Unicode (an unpaired surrogate)\r\n",
        "an unpaired surrogate is told: " + refused.err);
  const std::wstring pair = std::wstring(L"s/x/") + wchar_t(0xD83D) + wchar_t(0xDE00) + L"/";
  outcome paired = start(rix, L"\"" + pair + L"\"", false);
  check(paired.status == 0 && paired.err.empty(), "a surrogate pair is text: status " +
                                                      std::to_string(paired.status) + ", " + paired.err);
  // A standard input with no handle is closed: a read error, as on POSIX.
  outcome closed = start(rix, L"p", true);
  check(closed.status == 2 && closed.err == "rix: read error on -\r\n",
        "standard input with no handle is closed: status " + std::to_string(closed.status) + ", " + closed.err);
}

}  // namespace

int main(int count, char** vector) {
  if (count != 2) {
    std::printf("usage: rix_windows_tests PATH-OF-rix.exe\n");
    return 2;
  }
  _set_invalid_parameter_handler(counting_handler);
  descriptors_not_open_fail_as_errors();
  caller_modes_stay();
  line_end_state_ends_with_the_run();
  identity_needs_a_volume();
  reads_before_an_offset_count_the_files_own_bytes();
  const std::string narrow = vector[1];
  arguments_must_be_text(std::wstring(narrow.begin(), narrow.end()));
  if (failures == 0) std::printf("ok   the platform's calls on Windows\n");
  return failures == 0 ? 0 : 1;
}
