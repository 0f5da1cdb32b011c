// The operating system as every layer above sees it: files and their descriptors, the system's
// errors and their words, names and text between UTF-8 and UTF-16, the processors the process may
// use, and the floating-point setting. What is the same everywhere is in system.cpp and
// floating_point.cpp; the calls themselves in system_posix.cpp and system_windows.cpp. A file is a
// C run-time descriptor on both: on Windows it owns the handle that the calls go to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace pathplot {

// An error as the system numbers it: errno on POSIX, GetLastError() on Windows; 0 is none.
struct TSystemError {
  int code = 0;

  // Whether there is an error.
  explicit operator bool() const { return code != 0; }
  bool operator==(const TSystemError&) const = default;
};

// The calling thread's last error: errno, or GetLastError().
TSystemError LastSystemError();
// The system's own errors for memory that ran out (ENOMEM, ERROR_NOT_ENOUGH_MEMORY) and for an
// I/O failure (EIO, ERROR_WRITE_FAULT), for failures that the system did not report itself.
TSystemError NoMemoryError();
TSystemError IoError();

// The system's words for `error` on one line, without a closing full stop; "system error N" where
// it has none.
std::string SystemErrorText(TSystemError error);
// The same words, written to `out` without new memory, so that they come when the memory has run
// out too.
void PutSystemErrorText(std::ostream& out, TSystemError error);

// Whether the error of an open says that another program holds the file.
bool HeldByAnotherProgram(TSystemError error);

// How an open for reading shares the file. Exclusive keeps every other reader out, and is refused
// while one is there; Shared keeps only an exclusive reader out. On POSIX these are advisory
// locks, which only openers that lock respect, and None takes none (a file only looked at again);
// on Windows they are share modes, where writers count as readers and None shares as Shared does.
enum class TFileLock { None, Shared, Exclusive };

// Opens `path` (UTF-8) for reading. A FIFO that nobody writes does not hold the open up. The
// descriptor, or -1 with the reason in `error`; a folder is refused.
int OpenForReading(const char* path, TFileLock lock, TSystemError& error);

// Reads up to `size` bytes into `buffer` at `offset`, or at the descriptor's own position when
// `offset` is negative, waiting for data that is still to come: the count, 0 at the end of the
// data, or -1 with the reason in `error`. A read at an offset may move the descriptor's own
// position (it does on Windows).
std::ptrdiff_t ReadSome(int fd, unsigned char* buffer, std::size_t size, std::int64_t offset,
                        TSystemError& error);

// The size of a regular file, the one kind that can be read at offsets; -1 for anything else (a
// pipe, a device, a folder) or when it cannot be had.
std::int64_t RegularFileSize(int fd);

// The offset of the descriptor's own position, or -1 for a stream, which has none.
std::int64_t DescriptorOffset(int fd);
// Moves the descriptor's own position to `offset`; a stream stays as it is.
void MoveDescriptorOffset(int fd, std::int64_t offset);

void CloseDescriptor(int fd);

// The processors that the process may run on: those its affinity allows, fewer where a CPU quota
// gives it less time than they have; at least 1.
std::size_t UsableProcessors();

// Text is UTF-8 inside the program and UTF-16 where Windows takes it, under one rule. UTF-8 is
// decoded by DecodeUtf8 alone; a byte that begins no sequence becomes U+FFFD on its own, and a
// lone surrogate, which Windows allows in a name, is encoded on its own (WTF-8), so that every
// name round-trips. The conversions are plain code and exist on every platform.

// The character that the UTF-8 sequence at the start of `bytes` encodes, and the sequence's
// length: a length of 0 when none starts there (a stray or missing continuation byte, an overlong
// form, a value beyond U+10FFFF, a sequence cut short). Surrogates decode, as WTF-8 has them: a
// caller that wants Unicode text refuses them itself.
struct TUtf8Character {
  char32_t code = 0;
  std::size_t length = 0;
};
TUtf8Character DecodeUtf8(std::string_view bytes);

// Whether `code` is a UTF-16 surrogate, which is no character of its own.
constexpr bool IsSurrogate(char32_t code) {
  return code >= 0xD800 && code < 0xE000;
}

// UTF-16 to UTF-8, lossless: a lone surrogate is encoded on its own.
std::string NarrowName(std::wstring_view name);
// The same into `out`, which has room for 4 bytes a unit, without new memory: the bytes written.
std::size_t PutNarrow(std::wstring_view name, char* out);

// The reverse of NarrowName; bytes that are not UTF-8 become U+FFFD.
std::wstring WideName(std::string_view name);
// The same into `out`, which has room for a unit a byte, without new memory: the units written.
std::size_t PutWide(std::string_view name, wchar_t* out);

// Windows builds only:

// `name` as a name that CreateFileW and its kin take whatever its length: one that is too long
// for the classic limit is made absolute and given the \\?\ prefix.
std::wstring WidePath(std::string_view name);

// The handle (a HANDLE) behind a C run-time descriptor: INVALID_HANDLE_VALUE for none.
void* FileHandle(int fd);

// POSIX builds only: Linux's CPU quotas, which UsableProcessors takes into account.

// The processors' worth of time, rounded up, that a cgroup's CPU quota gives, from its text
// "QUOTA PERIOD": v2's cpu.max ("max 100000" when there is no quota), or v1's cpu.cfs_quota_us and
// cpu.cfs_period_us one after the other (a QUOTA of -1 when there is none). 0 when there is no
// quota, or the text is none.
std::size_t QuotaProcessors(std::string_view text);
// The least CPU quota, in processors as QuotaProcessors gives them, of the cgroup at `group` in
// the hierarchy mounted at `mount` and of the groups above it up to the mount's own: 0 when none
// has one. `v2`: the quota is in cpu.max, else in v1's two files.
std::size_t CgroupQuotaProcessors(const std::string& mount, std::string_view group, bool v2);

// The floating-point setting that the reader and the stroke compute in.
//
// The reader builds every number in x87 extended precision and rounds it to a double; the stroke
// divides doubles and relies on the quotient being correctly rounded. Their results are defined
// bit for bit only in this setting:
// - x87: 64-bit significand (full extended precision), rounding to nearest with ties to even;
// - SSE: rounding to nearest with ties to even, no flushing of denormal results to zero and no
//   denormal operands taken as zero;
// - every exception masked in both units: the reader tests its results itself and raises
//   EOverflow and EInvalidOp where they arise.
//
// The setting belongs to a thread, and a new thread need not start in it (on Windows threads start
// at 53-bit x87 precision). So every entry that reads or strokes makes it on its own thread, the
// calling thread included, and leaves it so: the whole program computes in this one setting.

// Puts the calling thread in the setting above; cheap when it is there already.
void UseFloatingPointSetting();

} // namespace pathplot
