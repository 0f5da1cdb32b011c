// The reader's calls to the operating system, one implementation per platform (input_posix.cpp,
// input_windows.cpp). A file is a C run-time descriptor on both: on Windows it owns the handle
// that the reads go to.
#pragma once

#include "coordinates/input.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pathplot {

// Opens `path` (UTF-8) for reading, shared with other readers or with nobody as `lock` says:
// the descriptor, or -1 with the system's error number in `error`.
int OpenForReading(const char* path, TInputLock lock, int& error);

// Reads up to `size` bytes into `buffer` at `offset`, or at the descriptor's own position when
// `offset` is negative, waiting for data that is still to come: the count, 0 at the end of the
// data, or -1 with the system's error number in `error`.
std::ptrdiff_t ReadSome(int fd, unsigned char* buffer, std::size_t size, std::int64_t offset,
                        int& error);

// The size of a regular file, or -1 for anything else (a pipe, a device) or when it cannot be had.
std::int64_t RegularFileSize(int fd);

// The offset of the descriptor's own position, or -1 for a stream, which has none.
std::int64_t DescriptorOffset(int fd);
// Moves the descriptor's own position to `offset`; a stream stays as it is.
void MoveDescriptorOffset(int fd, std::int64_t offset);

void CloseDescriptor(int fd);

// The processors that the process may run on: those its affinity allows, fewer where a CPU quota
// gives it less time than they have; at least 1.
std::size_t UsableProcessors();

// The processors' worth of time, rounded up, that a cgroup's CPU quota gives, from its text
// "QUOTA PERIOD": v2's cpu.max ("max 100000" when there is no quota), or v1's cpu.cfs_quota_us and
// cpu.cfs_period_us one after the other (a QUOTA of -1 when there is none). 0 when there is no
// quota, or the text is none. Read on Linux only.
std::size_t QuotaProcessors(std::string_view text);
// The least CPU quota, in processors as QuotaProcessors gives them, of the cgroup at `group` in
// the hierarchy mounted at `mount` and of the groups above it up to the mount's own: 0 when none
// has one. `v2`: the quota is in cpu.max, else in v1's two files.
std::size_t CgroupQuotaProcessors(const std::string& mount, std::string_view group, bool v2);

} // namespace pathplot
