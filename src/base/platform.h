// The platform's calls, gathered: every descriptor, file and processor
// question rix asks its system goes through here, so that a port changes
// this file pair and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

// Which file a descriptor or a path stands for, when it is a regular file:
// two paths or descriptors may name one file, and an input must never be
// one of the outputs. Devices, pipes and terminals are never `regular`.
// A file whose device the platform cannot tell is never taken for another:
// an inode (a file id) alone may be another volume's file.
struct file_identity {
  bool regular = false;
  bool pipe = false;  // a pipe or FIFO (POSIX): device and inode name it too
  bool device_known = true;
  uint64_t device = 0;
  uint64_t inode = 0;
};

inline bool same_file(const file_identity& a, const file_identity& b) {
  return a.regular && b.regular && a.device_known && b.device_known && a.inode == b.inode && a.device == b.device;
}

// Both ends of one pipe.
inline bool same_pipe(const file_identity& a, const file_identity& b) {
  return a.pipe && b.pipe && a.inode == b.inode && a.device == b.device;
}

inline constexpr int STANDARD_INPUT = 0;
inline constexpr int STANDARD_OUTPUT = 1;
inline constexpr int STANDARD_ERROR = 2;

// Opens `path` for reading, or for writing from empty (created when
// missing); -1 when it cannot be.
int os_open_read(const char* path);
int os_open_write(const char* path);
void os_close(int descriptor);
// Forgets what the platform keeps about a descriptor of the caller's once a
// run is done with it: nothing on POSIX; on Windows, the line-end state of
// its last read (platform_windows.cpp), which must not reach a later run on
// a descriptor of the same number.
void os_release(int descriptor);
// Whether os_open_write(path) can be expected to succeed, judged without
// touching anything: the file exists, is no folder and may be written, or
// it does not exist and its folder exists and may be written. A file that
// passes may still fail to open (a race, a dangling link, a full table).
bool os_may_create(const char* path);

// One read or write, retried when a signal interrupts it: the bytes moved,
// 0 at the end of the input, -1 on an error.
long os_read(int descriptor, void* bytes, std::size_t length);
long os_write(int descriptor, const void* bytes, std::size_t length);
// The whole of `length` bytes, however many writes it takes; false when a
// write fails.
bool os_write_all(int descriptor, const void* bytes, std::size_t length);
// A read at an offset, which leaves the descriptor's own offset alone.
long os_read_at(int descriptor, void* bytes, std::size_t length, uint64_t offset);
// os_read of a regular file, of its bytes before offset `end` alone (an
// offset among the bytes the file holds, before line ends are translated
// where reads translate them): 0 once the reads have reached `end`.
long os_read_before(int descriptor, void* bytes, std::size_t length, uint64_t end);

// Whether anything stands at `path`: false only when the path names
// nothing (a file, or a folder on its way, that does not exist), true when
// something is there, whether or not it may be opened.
bool os_path_exists(const char* path);

file_identity os_identify(int descriptor);
file_identity os_identify_path(const char* path);
bool os_is_terminal(int descriptor);
// The size and the current offset of a regular file; false for anything else.
bool os_regular_extent(int descriptor, uint64_t& size, uint64_t& offset);

// Maps of input files, read in place. A file that shrinks while it is
// mapped leaves pages that can no longer be read: touching one raises
// SIGBUS. So a map is made only where the program has a handler for that
// signal that calls os_mend_map_fault, and it is guarded: the handler
// puts a page of zeros where the file ended and the guard remembers it,
// and whoever reads the map asks os_map_faulted before trusting what it
// read. Where the platform has no such maps (Windows, the web build),
// os_map gives null and inputs are read.
//
// A read-only map of `length` bytes of the file from `offset`, a multiple
// of os_map_granularity(), guarded in `slot`; null when the platform has
// none, every guard is in use, or the system refuses.
const unsigned char* os_map(int descriptor, uint64_t offset, std::size_t length, int& slot);
void os_unmap(const unsigned char* at, std::size_t length, int slot);
uint64_t os_map_granularity();
// Lets the system take back the pages of [at, at + length) of a map that
// lie wholly inside it (read already): a read-in-place run keeps as
// few of the file's pages as a run that reads.
void os_map_done(const unsigned char* at, std::size_t length);
// Whether a fault has been mended in the map of `slot` since it was made.
bool os_map_faulted(int slot);
// For a SIGBUS handler (safe in one): when `address` lies in a guarded
// map, puts a page of zeros there, marks the map faulted and says true.
bool os_mend_map_fault(const void* address);
// Moves the offset of a regular file to `offset`.
bool os_seek(int descriptor, uint64_t offset);
// The size of a write that the file takes at once (its block).
int os_preferred_block(int descriptor);

// Makes descriptors 0 to 2 usable as what they are: one that is closed at
// the start is taken by a stand-in that fails every read and write, so that
// no file rix opens can take its place. For a program: call it before
// anything is opened.
void os_hold_standard_descriptors();

// The program's command-line arguments as bytes, for a program: where the
// system keeps them otherwise (Windows keeps UTF-16), `count` and `vector`
// are replaced by them, made UTF-8. False when an argument cannot be made
// UTF-8 (on Windows, an unpaired surrogate): `count` is then the number of
// that argument, counted from 1 after the program's name, and `vector` is
// left as it was.
bool os_arguments(int& count, char**& vector);

// Whether a read of the descriptor would return at once (bytes are
// waiting, or the end), waiting up to `milliseconds` for it; false when
// it would still wait for a writer.
bool os_input_wait(int descriptor, int milliseconds);

// Asks for a larger buffer in the pipe that `descriptor` reads, so that a
// fast writer is woken less often; nothing where there is no such setting
// or the descriptor is no pipe. Changes no byte read.
void os_widen_pipe(int descriptor);

// Whether several threads may read one file at offsets at once, each
// getting the bytes that reading it from the start would give. Not where
// line ends are translated, nor where a read at an offset moves the
// descriptor's own offset.
bool os_parallel_reads();

// The processors this process may run on.
int os_processors();

// A thread of the process's own, started on body(argument). Starting one
// can fail (no memory for its stack, too many threads): false then, with
// nothing started and no exception, and the caller goes on with the
// threads it has. The record stays in place while the thread runs.
struct os_thread {
  void (*body)(void*) = nullptr;
  void* argument = nullptr;
  uintptr_t handle = 0;
};
bool os_start_thread(os_thread& thread, void (*body)(void*), void* argument);
// Waits for a started thread to end.
void os_join_thread(os_thread& thread);
