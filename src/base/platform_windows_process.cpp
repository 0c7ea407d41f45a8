// The Windows side of the platform's calls that concern the process rather
// than a file: the lookup of a descriptor's handle with the C runtime's
// invalid-parameter handler quieted, the standard descriptors' stand-ins,
// the command line, the processors and the threads.
#include "base/platform.h"
#include "base/platform_windows.h"

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

void quiet_handler(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {}

#ifdef _UCRT
extern "C" _invalid_parameter_handler __cdecl _set_thread_local_invalid_parameter_handler(_invalid_parameter_handler);

// The universal runtime keeps a handler for each thread: quieting it there
// touches no other thread, and needs no lock.
_invalid_parameter_handler set_handler(_invalid_parameter_handler handler) {
  return _set_thread_local_invalid_parameter_handler(handler);
}
struct handler_lock {};
#else
// msvcrt keeps one handler for the process: it is quieted for the moment of
// one lookup, behind a lock, and the one it had is put back.
_invalid_parameter_handler set_handler(_invalid_parameter_handler handler) {
  return _set_invalid_parameter_handler(handler);
}
std::mutex quiet_lock;
struct handler_lock {
  std::lock_guard<std::mutex> hold{quiet_lock};
};
#endif

struct quiet_runtime {
  handler_lock lock;
  _invalid_parameter_handler before = set_handler(quiet_handler);
  ~quiet_runtime() { set_handler(before); }
  quiet_runtime() = default;
  quiet_runtime(const quiet_runtime&) = delete;
  quiet_runtime& operator=(const quiet_runtime&) = delete;
};

}  // namespace

intptr_t runtime_handle(int descriptor) {
  if (descriptor < 0) return -1;
  quiet_runtime quiet;
  return _get_osfhandle(descriptor);
}

HANDLE handle_of(int descriptor) {
  const intptr_t handle = runtime_handle(descriptor);
  if (handle == -1 || handle == -2) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(handle);
}

void os_hold_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    // Not open, or open with no stream (-2): either is closed to rix.
    if (handle_of(descriptor) != INVALID_HANDLE_VALUE) continue;
    // The null device opened the other way round: standard input open
    // for writing alone fails every read, the outputs open for reading
    // alone fail every write.
    const int stand_in = _open("NUL", (descriptor == 0 ? _O_WRONLY : _O_RDONLY) | _O_BINARY | _O_NOINHERIT);
    if (stand_in < 0) continue;
    if (stand_in != descriptor) {
      _dup2(stand_in, descriptor);
      _close(stand_in);
    }
  }
}

// The command line as Windows keeps it, in UTF-16, made UTF-8: the runtime's
// own arguments are in the ANSI code page, which loses every character
// outside it. An unpaired surrogate has no UTF-8 form: made U+FFFD it would
// name another file than the one meant (a w would create it), so such an
// argument is refused. The texts are the program's, kept for its whole
// life: only main calls this.
bool os_arguments(int& count, char**& vector) {
  int wide_count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wide_count);
  if (wide == nullptr) return true;
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  texts.assign(static_cast<std::size_t>(wide_count), std::string());
  for (int i = 0; i < wide_count; ++i) {
    const int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide[i], -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
      const bool invalid = GetLastError() == ERROR_NO_UNICODE_TRANSLATION;
      LocalFree(wide);
      if (!invalid) return true;
      count = i;
      return false;
    }
    texts[i].resize(static_cast<std::size_t>(needed));
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide[i], -1, texts[i].data(), needed, nullptr, nullptr);
    texts[i].resize(static_cast<std::size_t>(needed - 1));
  }
  LocalFree(wide);
  pointers.clear();
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  count = wide_count;
  vector = pointers.data();
  return true;
}

int os_processors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO information;
  GetSystemInfo(&information);
  return information.dwNumberOfProcessors > 0 ? static_cast<int>(information.dwNumberOfProcessors) : 1;
}

static unsigned __stdcall thread_start(void* record) {
  os_thread& thread = *static_cast<os_thread*>(record);
  thread.body(thread.argument);
  return 0;
}

bool os_start_thread(os_thread& thread, void (*body)(void*), void* argument) {
  thread.body = body;
  thread.argument = argument;
  // The C runtime's own start, so that its per-thread state is made and
  // freed with the thread.
  const uintptr_t handle = _beginthreadex(nullptr, 0, thread_start, &thread, 0, nullptr);
  if (handle == 0) return false;
  thread.handle = handle;
  return true;
}

void os_join_thread(os_thread& thread) {
  const HANDLE handle = reinterpret_cast<HANDLE>(thread.handle);
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
}
