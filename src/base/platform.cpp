// The POSIX side of the platform's calls (platform.h).
#include "base/platform.h"
#include "rix_limits.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

// A call of the system, made again while a signal interrupts it.
template <typename Call>
static auto retried(Call call) {
  decltype(call()) done;
  do {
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
  if (!identity.regular) return identity;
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
  if (::stat(path, &status) != 0) return file_identity{};
  return identity_of(status);
}

bool os_is_terminal(int descriptor) { return ::isatty(descriptor) != 0; }

bool os_regular_extent(int descriptor, uint64_t& size, uint64_t& offset) {
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return false;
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
  const int ready = retried([&] { return ::poll(&waiting, 1, milliseconds); });
  // An error says nothing will wait either: the read that follows tells.
  return ready != 0;
}

int os_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}
