// The POSIX side of the platform's calls (platform.h).
#include "base/platform.h"
#include "rix_limits.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

// A call of the system, made again while a signal interrupts it.
template <typename Call>
static auto retried(Call call) {
  // The result type follows the call, int for open and poll but the wider ssize_t for read and
  // write, so no byte count is narrowed here.
  decltype(call()) done;
  do {
    // errno is looked at only after a negative result, because a call that succeeds may leave an
    // old EINTR in it.
    done = call();
  } while (done < 0 && errno == EINTR);
  return done;
}

int os_open_read(const char* path) { return retried([&] { return ::open(path, O_RDONLY | O_CLOEXEC); }); }

int os_open_write(const char* path) {
  return retried([&] { return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); });
}

bool os_may_create(const char* path) {
  if (path[0] == 0) return false;
  struct stat status;
  if (::stat(path, &status) == 0) return !S_ISDIR(status.st_mode) && ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
  if (errno != ENOENT) return false;
  // A missing file: its folder is the path up to the last '/'. A name that
  // ends in '/' is a folder's, which is never created.
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return ::faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) == 0;
  if (slash[1] == 0) return false;
  std::vector<char> folder(path, slash == path ? slash + 1 : slash);
  folder.push_back(0);
  return ::stat(folder.data(), &status) == 0 && S_ISDIR(status.st_mode) &&
         ::faccessat(AT_FDCWD, folder.data(), W_OK | X_OK, AT_EACCESS) == 0;
}

void os_close(int descriptor) {
  // A failed open's -1 may be passed in and is ignored. The close is not retried on EINTR: Linux
  // has freed the number by then, and a second close could hit a file another thread has just
  // opened.
  if (descriptor >= 0) ::close(descriptor);
}

long os_read(int descriptor, void* bytes, std::size_t length) {
  return static_cast<long>(retried([&] { return ::read(descriptor, bytes, length); }));
}

long os_write(int descriptor, const void* bytes, std::size_t length) {
  return static_cast<long>(retried([&] { return ::write(descriptor, bytes, length); }));
}

bool os_write_all(int descriptor, const void* bytes, std::size_t length) {
  const auto* from = static_cast<const unsigned char*>(bytes);
  while (length > 0) {
    const long wrote = os_write(descriptor, from, length);
    // A write of 0 bytes counts as a failure too, since going on would loop forever. After a short
    // write, say 4 of 10 bytes, the next pass offers the remaining 6.
    if (wrote <= 0) return false;
    from += wrote;
    length -= static_cast<std::size_t>(wrote);
  }
  return true;
}

long os_read_before(int descriptor, void* bytes, std::size_t length, uint64_t end) {
  const off_t at = ::lseek(descriptor, 0, SEEK_CUR);
  if (at < 0) return -1;
  const uint64_t left = static_cast<uint64_t>(at) < end ? end - static_cast<uint64_t>(at) : 0;
  return os_read(descriptor, bytes, left < length ? static_cast<std::size_t>(left) : length);
}

long os_read_at(int descriptor, void* bytes, std::size_t length, uint64_t offset) {
  return static_cast<long>(retried([&] { return ::pread(descriptor, bytes, length, static_cast<off_t>(offset)); }));
}

static file_identity identity_of(const struct stat& status) {
  file_identity identity;
  identity.regular = S_ISREG(status.st_mode);
  identity.pipe = S_ISFIFO(status.st_mode);
  if (!identity.regular && !identity.pipe) return identity;
  identity.device = static_cast<uint64_t>(status.st_dev);
  identity.inode = static_cast<uint64_t>(status.st_ino);
  return identity;
}

file_identity os_identify(int descriptor) {
  struct stat status;
  if (::fstat(descriptor, &status) != 0) return file_identity{};
  return identity_of(status);
}

bool os_path_exists(const char* path) {
  struct stat status;
  return ::stat(path, &status) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

file_identity os_identify_path(const char* path) {
  struct stat status;
  // stat follows symbolic links, so a link and its target get the same identity. A path that
  // cannot be looked up matches no file.
  if (::stat(path, &status) != 0) return file_identity{};
  return identity_of(status);
}

bool os_is_terminal(int descriptor) { return ::isatty(descriptor) != 0; }

bool os_regular_extent(int descriptor, uint64_t& size, uint64_t& offset) {
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  // Both results are stored only after this succeeds, so a false return leaves the caller's
  // variables untouched.
  const off_t at = ::lseek(descriptor, 0, SEEK_CUR);
  if (at < 0) return false;
  size = static_cast<uint64_t>(status.st_size);
  offset = static_cast<uint64_t>(at);
  return true;
}

bool os_seek(int descriptor, uint64_t offset) {
  return ::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

int os_preferred_block(int descriptor) {
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || status.st_blksize <= 0) return 0;
  return static_cast<int>(status.st_blksize);
}

void os_hold_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // A directory opened for reading fails every read (it is a directory)
    // and every write (it is not open for writing).
    const int stand_in = ::open("/", O_RDONLY | O_DIRECTORY);
    if (stand_in < 0) continue;
    if (stand_in != descriptor) {
      ::dup2(stand_in, descriptor);
      ::close(stand_in);
    }
  }
}

// The system hands a program its arguments as bytes already.
bool os_arguments(int&, char**&) { return true; }

void os_release(int) {}

bool os_parallel_reads() { return true; }

// The guards of the maps: a fixed table, so that a signal handler can look
// through it without a lock or an allocation. A slot is taken by setting
// its start; its end is set before the start, and cleared after it.
namespace {

struct map_guard {
  std::atomic<uintptr_t> start{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> faulted{false};
};

map_guard map_guards[MAP_GUARDS];
// The page size, known before any map is made, for the handler.
std::atomic<uint64_t> map_page{4096};

static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

}  // namespace

uint64_t os_map_granularity() {
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<uint64_t>(page) : 4096;
}

const unsigned char* os_map(int descriptor, uint64_t offset, std::size_t length, int& slot) {
  slot = -1;
#if defined(__EMSCRIPTEN__)
  (void)descriptor;
  (void)offset;
  (void)length;
  return nullptr;
#else
  if (length == 0) return nullptr;
#ifdef __linux__
  // A file in memory (tmpfs) was read no slower than mapped, and often
  // faster: its pages are found one by one either way.
  struct statfs system = {};
  if (::fstatfs(descriptor, &system) != 0 || system.f_type == 0x01021994) return nullptr;
#endif
  map_page.store(os_map_granularity());
  void* const at = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, descriptor, static_cast<off_t>(offset));
  if (at == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(at);
  for (int i = 0; i < MAP_GUARDS; ++i) {
    map_guard& guard = map_guards[i];
    if (guard.end.load() != 0) continue;
    uintptr_t expected = 0;
    // The end first: a slot with an end is taken.
    if (!guard.end.compare_exchange_strong(expected, start + length)) continue;
    guard.faulted.store(false);
    guard.start.store(start);
    slot = i;
    ::madvise(at, length, MADV_SEQUENTIAL);
    return static_cast<const unsigned char*>(at);
  }
  ::munmap(at, length);
  return nullptr;
#endif
}

void os_unmap(const unsigned char* at, std::size_t length, int slot) {
  if (at == nullptr) return;
  ::munmap(const_cast<unsigned char*>(at), length);
  if (slot < 0 || slot >= MAP_GUARDS) return;
  map_guards[slot].start.store(0);
  map_guards[slot].end.store(0);
}

void os_map_done(const unsigned char* at, std::size_t length) {
  const uint64_t page = map_page.load();
  const auto first = (reinterpret_cast<uintptr_t>(at) + page - 1) / page * page;
  const auto last = (reinterpret_cast<uintptr_t>(at) + length) / page * page;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

bool os_map_faulted(int slot) { return slot >= 0 && slot < MAP_GUARDS && map_guards[slot].faulted.load(); }

bool os_mend_map_fault(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  for (map_guard& guard : map_guards) {
    const uintptr_t start = guard.start.load();
    if (start == 0 || at < start || at >= guard.end.load()) continue;
    const uint64_t page = map_page.load();
    void* const first = reinterpret_cast<void*>(at / page * page);
    if (::mmap(first, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) return false;
    guard.faulted.store(true);
    return true;
  }
  return false;
}

void os_widen_pipe(int descriptor) {
#ifdef F_SETPIPE_SZ
  // A refusal (a smaller system limit) leaves the pipe as it was.
  struct stat status = {};
  if (::fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode))
    ::fcntl(descriptor, F_SETPIPE_SZ, PIPE_BUFFER_WIDE);
#else
  (void)descriptor;
#endif
}

bool os_input_wait(int descriptor, int milliseconds) {
  struct pollfd waiting = {};
  waiting.fd = descriptor;
  waiting.events = POLLIN;
  // Only a timeout gives 0. A writer that hangs up is reported although just POLLIN is asked for,
  // so the end of a pipe counts as ready.
  const int ready = retried([&] { return ::poll(&waiting, 1, milliseconds); });
  // An error says nothing will wait either: the read that follows tells.
  return ready != 0;
}

int os_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask comes first: a process pinned to 2 of 8 processors gets 2, where the count
  // below would say 8.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "a thread's handle fits the record");

static void* thread_start(void* record) {
  os_thread& thread = *static_cast<os_thread*>(record);
  thread.body(thread.argument);
  return nullptr;
}

bool os_start_thread(os_thread& thread, void (*body)(void*), void* argument) {
  thread.body = body;
  thread.argument = argument;
  pthread_t handle;
  if (pthread_create(&handle, nullptr, thread_start, &thread) != 0) return false;
  thread.handle = 0;
  std::memcpy(&thread.handle, &handle, sizeof handle);
  return true;
}

void os_join_thread(os_thread& thread) {
  pthread_t handle;
  std::memcpy(&handle, &thread.handle, sizeof handle);
  pthread_join(handle, nullptr);
}
