// The Windows side of the platform's calls (platform.h), on the C runtime's
// descriptors.
//
// Text streams follow the platform: a CR LF read is one line end (LF), and
// every LF written goes out as CR LF. The translation is done here, on the
// descriptor's handle, rather than by the runtime's text mode: text mode
// ends a read at the first Ctrl-Z (byte 0x1A), which is an ordinary byte of
// a line to rix, and it leaves no way to tell which file bytes the bytes
// handed over came from, which giving back unread standard input needs. A
// lone CR, one not followed by LF, stays as it is. Reads and writes go to
// the handle itself, so the mode of a caller's descriptor is never changed.
//
// A descriptor may be one of a library caller's, and the runtime ends the
// process (its invalid-parameter handler) when a call of its is given one
// that is not open. So every descriptor is looked up first, with that
// handler quieted (handle_of, platform_windows_process.cpp), and one that is
// not open is a read or write error, as on POSIX; so is a standard
// descriptor that has no stream (-2, a program started without a console or
// standard handles).
#include "base/platform.h"
#include "base/platform_windows.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What the last read of a descriptor changed: whether it kept back a final
// CR (its LF, if any, is in the next read), where the bytes it handed over
// start in the file, and at which of them an LF stands for a CR LF. Kept
// only for descriptors that have been read and have had a CR LF or a final
// CR; the others are read as the file holds them.
struct read_record {
  bool carried_cr = false;
  bool seekable = false;
  uint64_t start = 0;             // file offset of the first byte handed over
  std::size_t handed = 0;         // bytes handed over by the last read
  std::vector<uint32_t> joined;   // indexes (in those bytes) of LFs from CR LF
};

// The records are kept by descriptor number for the whole process, behind
// a lock: several runs on threads read descriptors of their own. A run's
// records go when it ends (os_release for the caller's descriptors,
// os_close for its own files), so no later run on a descriptor of the same
// number sees them.
std::mutex records_lock;
std::map<int, read_record>& records() {
  static std::map<int, read_record> table;
  return table;
}

void forget(int descriptor) {
  std::lock_guard<std::mutex> hold(records_lock);
  records().erase(descriptor);
}

// Paths are UTF-8 when they decode as such, else the ANSI code page's, as
// the runtime's own narrow calls take them.
std::wstring wide_path(const char* path) {
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  UINT page = CP_UTF8;
  int needed = length;
  if (length <= 0) {
    page = CP_ACP;
    needed = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (needed <= 0) return std::wstring();
  }
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(page, page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0, path, -1, wide.data(), needed);
  wide.resize(static_cast<std::size_t>(needed - 1));
  return wide;
}

// The offset of a descriptor's handle (handle_of), -1 for one that is not
// open or has none (a pipe, a device). The caller has the handle already:
// each lookup of one quiets the runtime's handler, under msvcrt behind a lock.
__int64 offset_of(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return -1;
  LARGE_INTEGER at;
  at.QuadPart = 0;
  LARGE_INTEGER now;
  if (!SetFilePointerEx(handle, at, &now, FILE_CURRENT)) return -1;
  return now.QuadPart;
}

bool seek_to(HANDLE handle, uint64_t offset) {
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) != 0;
}

// A file is its volume and its file id. The 128-bit id (FileIdInfo) is
// folded to 64 bits; where it is not told, the older 64-bit index is. A
// volume serial of 0 is no volume: wine tells none for the standard
// descriptors a Unix parent hands over (the id is still the file's), and
// such a file is compared by its id alone.
file_identity identity_of_handle(HANDLE handle) {
  file_identity identity;
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return identity;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) || standard.Directory)
    return identity;
  FILE_ID_INFO id;
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    uint64_t halves[2];
    std::memcpy(halves, id.FileId.Identifier, sizeof halves);
    identity.device = id.VolumeSerialNumber;
    identity.inode = halves[0] ^ halves[1];
  } else {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) return identity;
    identity.device = information.dwVolumeSerialNumber;
    identity.inode = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  }
  identity.device_known = identity.device != 0;
  identity.regular = true;
  return identity;
}

// One read of the handle: the bytes read, 0 at the end (a pipe whose writer
// has closed it ends so), -1 on an error.
long raw_read(HANDLE handle, void* bytes, std::size_t length) {
  const DWORD count = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
  DWORD got = 0;
  if (ReadFile(handle, bytes, count, &got, nullptr)) return static_cast<long>(got);
  const DWORD error = GetLastError();
  return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : -1;
}

bool raw_write_all(HANDLE handle, const unsigned char* bytes, std::size_t length) {
  while (length > 0) {
    const DWORD count = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD wrote = 0;
    if (!WriteFile(handle, bytes, count, &wrote, nullptr) || wrote == 0) return false;
    bytes += wrote;
    length -= wrote;
  }
  return true;
}

}  // namespace

int os_open_read(const char* path) {
  const std::wstring wide = wide_path(path);
  if (wide.empty()) return -1;
  int descriptor = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (descriptor < 0) {
    // The runtime opens no directory, where POSIX opens one whose reads
    // fail: a directory named as an input or a script is a read error on
    // both. A directory opened with backup semantics fails every read.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
      CloseHandle(handle);
      return -1;
    }
  }
  forget(descriptor);
  return descriptor;
}

int os_open_write(const char* path) {
  const std::wstring wide = wide_path(path);
  if (wide.empty()) return -1;
  const int descriptor = _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                                _S_IREAD | _S_IWRITE);
  if (descriptor >= 0) forget(descriptor);
  return descriptor;
}

// A read-only file may not be written; a read-only folder may still take
// new files (Windows keeps that attribute for folders as a mark for the
// shell), so of a folder only that it is one is asked. A file inside a
// plain file has no folder, and so cannot be created.
bool os_may_create(const char* path) {
  if (path[0] == 0) return false;
  const std::wstring wide = wide_path(path);
  if (wide.empty()) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
  // No attributes: a missing file, or a device (which tells none, as the
  // Unix devices under wine): its folder decides.
  const std::size_t slash = wide.find_last_of(L"/\\");
  if (slash == std::wstring::npos) return true;
  if (slash + 1 == wide.size()) return false;
  const std::wstring folder = wide.substr(0, slash == 0 ? 1 : slash);
  const DWORD folder_attributes = GetFileAttributesW(folder.c_str());
  return folder_attributes != INVALID_FILE_ATTRIBUTES && (folder_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void os_close(int descriptor) {
  if (handle_of(descriptor) == INVALID_HANDLE_VALUE) return;
  forget(descriptor);
  _close(descriptor);
}

void os_release(int descriptor) {
  if (descriptor >= 0) forget(descriptor);
}

// A read of one byte cannot hold a CR kept back and the byte after it: rix
// reads in blocks, and a CR LF needs reads of two bytes or more to be joined.
long os_read(int descriptor, void* bytes, std::size_t length) {
  if (length == 0) return 0;
  const HANDLE handle = handle_of(descriptor);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  auto* out = static_cast<unsigned char*>(bytes);
  read_record record;
  {
    std::lock_guard<std::mutex> hold(records_lock);
    auto found = records().find(descriptor);
    if (found != records().end()) record.carried_cr = found->second.carried_cr;
  }
  // The offset before the read, for giving back unread bytes later; -1 for
  // a pipe or a device.
  const __int64 before = offset_of(handle);
  long got = 0;
  std::size_t filled = 0;
  bool carried = record.carried_cr;
  for (;;) {
    // A CR kept back by the last read goes first; room is left for it.
    std::size_t at = 0;
    if (carried) out[at++] = '\r';
    got = raw_read(handle, out + at, length - at);
    if (got < 0) return -1;
    filled = at + static_cast<std::size_t>(got);
    if (got == 0) {
      // The end of the input: a CR kept back is a lone CR.
      carried = false;
      break;
    }
    // A final CR may be the first half of a CR LF: keep it for the next
    // read, unless it is all there is, when the next read decides now.
    carried = out[filled - 1] == '\r';
    if (!carried || filled > 1) break;
  }
  if (carried) --filled;
  std::vector<uint32_t> joined;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < filled; ++i) {
    if (out[i] == '\r' && i + 1 < filled && out[i + 1] == '\n') {
      joined.push_back(static_cast<uint32_t>(kept));
      continue;
    }
    out[kept++] = out[i];
  }
  {
    std::lock_guard<std::mutex> hold(records_lock);
    if (!carried && joined.empty() && records().find(descriptor) == records().end()) return static_cast<long>(kept);
    read_record& kept_record = records()[descriptor];
    kept_record.carried_cr = carried;
    kept_record.seekable = before >= 0;
    kept_record.start = before >= 0 ? static_cast<uint64_t>(before) - (record.carried_cr ? 1 : 0) : 0;
    kept_record.handed = kept;
    kept_record.joined = std::move(joined);
  }
  return static_cast<long>(kept);
}

// The descriptor's offset is the file's own, past a CR that the last read
// kept back: that CR is still owed, and comes before the bytes left.
long os_read_before(int descriptor, void* bytes, std::size_t length, uint64_t end) {
  const __int64 at = offset_of(handle_of(descriptor));
  if (at < 0) return -1;
  bool carried = false;
  {
    std::lock_guard<std::mutex> hold(records_lock);
    auto found = records().find(descriptor);
    if (found != records().end()) carried = found->second.carried_cr;
  }
  uint64_t most = static_cast<uint64_t>(at) < end ? end - static_cast<uint64_t>(at) : 0;
  if (carried) ++most;
  if (most == 0) return 0;
  return os_read(descriptor, bytes, most < length ? static_cast<std::size_t>(most) : length);
}

long os_write(int descriptor, const void* bytes, std::size_t length) {
  const HANDLE handle = handle_of(descriptor);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  const auto* from = static_cast<const unsigned char*>(bytes);
  // 8 KB: at 16 KB the frame passed STACK_FRAME_MAX, and a library caller's
  // thread may have a small stack.
  unsigned char block[8192];
  std::size_t done = 0;
  while (done < length) {
    // Each LF takes two bytes of the block; a block ends before a CR LF is
    // split.
    std::size_t filled = 0;
    while (done < length && filled + 2 <= sizeof block) {
      if (from[done] == '\n') block[filled++] = '\r';
      block[filled++] = from[done++];
    }
    if (!raw_write_all(handle, block, filled)) return -1;
  }
  return static_cast<long>(length);
}

bool os_write_all(int descriptor, const void* bytes, std::size_t length) {
  return os_write(descriptor, bytes, length) == static_cast<long>(length);
}

// The file's bytes as it holds them, untranslated: a reader at offsets
// counts the file's own bytes. The descriptor's offset is put back.
long os_read_at(int descriptor, void* bytes, std::size_t length, uint64_t offset) {
  const HANDLE handle = handle_of(descriptor);
  const __int64 before = offset_of(handle);
  if (before < 0 || !seek_to(handle, offset)) return -1;
  const long got = raw_read(handle, bytes, length);
  seek_to(handle, static_cast<uint64_t>(before));
  return got;
}

// Reads at offsets see the file's own CR LF, and move the shared offset
// while they read.
bool os_parallel_reads() { return false; }

// Inputs are read, never mapped.
const unsigned char* os_map(int, uint64_t, std::size_t, int& slot) {
  slot = -1;
  return nullptr;
}
void os_unmap(const unsigned char*, std::size_t, int) {}
uint64_t os_map_granularity() { return 65536; }
void os_map_done(const unsigned char*, std::size_t) {}
bool os_map_faulted(int) { return false; }
bool os_mend_map_fault(const void*) { return false; }

void os_widen_pipe(int) {}

// Only parallel runs ask, and there are none here.
bool os_input_wait(int, int) { return true; }

file_identity os_identify(int descriptor) { return identity_of_handle(handle_of(descriptor)); }

bool os_path_exists(const char* path) {
  const std::wstring wide = wide_path(path);
  if (wide.empty()) return false;
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

file_identity os_identify_path(const char* path) {
  const std::wstring wide = wide_path(path);
  if (wide.empty()) return file_identity{};
  // No access asked for: only the file's information is read. Directories
  // open only with backup semantics (and are then not regular).
  HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return file_identity{};
  const file_identity identity = identity_of_handle(handle);
  CloseHandle(handle);
  return identity;
}

// A console, not any character device: the runtime's _isatty is true for
// NUL and serial ports too, which must not turn buffering off.
bool os_is_terminal(int descriptor) {
  DWORD mode;
  const HANDLE handle = handle_of(descriptor);
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// The offset is counted in the bytes the reads handed over: the last read's
// CR LFs count as one byte each, and a CR it kept back not at all, so that
// the offset less n bytes not used is where os_seek puts them back.
bool os_regular_extent(int descriptor, uint64_t& size, uint64_t& offset) {
  const HANDLE handle = handle_of(descriptor);
  if (!identity_of_handle(handle).regular) return false;
  LARGE_INTEGER file_size;
  if (!GetFileSizeEx(handle, &file_size)) return false;
  const __int64 at = offset_of(handle);
  if (at < 0) return false;
  size = static_cast<uint64_t>(file_size.QuadPart);
  offset = static_cast<uint64_t>(at);
  std::lock_guard<std::mutex> hold(records_lock);
  auto found = records().find(descriptor);
  if (found != records().end() && found->second.seekable) {
    const read_record& record = found->second;
    offset = record.start + record.handed;
  }
  return true;
}

// An offset among the bytes the last read handed over is taken back to the
// file byte it came from; any other is the file's own.
bool os_seek(int descriptor, uint64_t offset) {
  uint64_t target = offset;
  {
    std::lock_guard<std::mutex> hold(records_lock);
    auto found = records().find(descriptor);
    if (found != records().end()) {
      const read_record& record = found->second;
      if (record.seekable && offset >= record.start && offset <= record.start + record.handed) {
        const uint64_t index = offset - record.start;
        uint64_t crs = 0;
        for (const uint32_t at : record.joined)
          if (at < index) ++crs;
        target = offset + crs;
      }
      records().erase(found);
    }
  }
  return seek_to(handle_of(descriptor), target);
}

// Windows does not tell a file's block; the callers' default stands.
int os_preferred_block(int) { return 0; }
