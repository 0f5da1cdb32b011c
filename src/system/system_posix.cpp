// The system layer on POSIX systems (Linux).
#include "system/system.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pathplot {

TSystemError LastSystemError() {
  return {errno};
}

TSystemError NoMemoryError() {
  return {ENOMEM};
}

TSystemError IoError() {
  return {EIO};
}

void PutSystemErrorText(std::ostream& out, TSystemError error) {
  out << std::strerror(error.code);
}

bool HeldByAnotherProgram(TSystemError error) {
  // The one error number that the lock gives.
  return error.code == EWOULDBLOCK;
}

int OpenForReading(const char* path, TFileLock lock, TSystemError& error) {
  // Without O_NONBLOCK an open of a FIFO waits for a writer, and the window with it; opened this
  // way, a FIFO that nobody writes reads at once as empty.
  int fd;
  do
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = LastSystemError();
    return -1;
  }
  // open() takes a directory for reading, and sharing is approached by a lock that every other
  // opener using locks respects.
  struct stat st;
  const bool known = ::fstat(fd, &st) == 0;
  error = {};
  if (known && S_ISDIR(st.st_mode))
    error = {EISDIR};
  else if (!known || (lock != TFileLock::None &&
                      ::flock(fd, (lock == TFileLock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0 &&
                      errno != EBADF && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL))
    // Those four are file systems that refuse the lock itself (NFS on a read-only descriptor
    // among them): the file is read unshared there.
    error = LastSystemError();
  if (error.code != 0) {
    ::close(fd);
    return -1;
  }
  // Reads wait for data again: a writer that is there is waited for, as from any pipe.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (S_ISREG(st.st_mode))
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); // a hint: larger readahead
  return fd;
}

std::ptrdiff_t ReadSome(int fd, unsigned char* buffer, std::size_t size, std::int64_t offset,
                        TSystemError& error) {
  for (;;) {
    const ssize_t n = offset >= 0 ? ::pread(fd, buffer, size, offset) : ::read(fd, buffer, size);
    if (n >= 0)
      return n;
    if (errno == EINTR)
      continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking standard input: wait for it rather than take "no data yet" as an end.
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR)
        continue;
    }
    error = LastSystemError();
    return -1;
  }
}

std::int64_t RegularFileSize(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

std::int64_t DescriptorOffset(int fd) {
  return ::lseek(fd, 0, SEEK_CUR);
}

void MoveDescriptorOffset(int fd, std::int64_t offset) {
  ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
}

void CloseDescriptor(int fd) {
  ::close(fd);
}

namespace {

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string_view> Words(std::string_view line, char separator) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at <= line.size();) {
    const std::size_t end = std::min(line.find(separator, at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

bool Lists(std::string_view list, std::string_view word) {
  const std::vector<std::string_view> words = Words(list, ',');
  return std::ranges::find(words, word) != words.end();
}

} // namespace

std::size_t QuotaProcessors(std::string_view text) {
  std::int64_t quota = 0;
  std::int64_t period = 0;
  for (std::int64_t* value : {&quota, &period}) {
    const std::size_t from = std::min(text.find_first_not_of(" \n"), text.size());
    const std::size_t end = std::min(text.find_first_of(" \n", from), text.size());
    const char* first = text.data() + from;
    const char* last = text.data() + end;
    if (from == end || std::from_chars(first, last, *value).ptr != last)
      return 0; // "max", or no number
    text.remove_prefix(end);
  }
  if (quota <= 0 || period <= 0)
    return 0;
  return static_cast<std::size_t>(quota / period + (quota % period != 0 ? 1 : 0));
}

std::size_t CgroupQuotaProcessors(const std::string& mount, std::string_view group, bool v2) {
  std::size_t least = 0;
  for (std::string dir = mount + std::string(group);;) {
    const std::size_t quota = QuotaProcessors(v2 ? ReadSmallFile(dir + "/cpu.max")
                                                 : ReadSmallFile(dir + "/cpu.cfs_quota_us") + ' ' +
                                                       ReadSmallFile(dir + "/cpu.cfs_period_us"));
    if (quota != 0 && (least == 0 || quota < least))
      least = quota;
    const std::size_t slash = dir.rfind('/');
    if (dir.size() <= mount.size() || slash == std::string::npos || slash < mount.size())
      return least;
    dir.resize(slash);
  }
}

namespace {

// The processors that the affinity mask allows, 0 when it cannot be had.
std::size_t AffinityProcessors() {
  // A mask as large as the kernel's: it refuses a smaller one.
  for (std::size_t cpus = 1024; cpus <= (std::size_t{1} << 22); cpus *= 2) {
    const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(cpus),
                                                               [](cpu_set_t* s) { CPU_FREE(s); });
    if (!set)
      return 0;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    if (::sched_getaffinity(0, size, set.get()) == 0)
      return static_cast<std::size_t>(CPU_COUNT_S(size, set.get()));
    if (errno != EINVAL)
      return 0;
  }
  return 0;
}

// The process's group in a cgroup hierarchy, as /proc/self/cgroup gives it in `groups`: "0::PATH"
// for v2, "N:CONTROLLERS:PATH" for v1's with the cpu controller.
std::string_view GroupPath(std::string_view groups, bool v2) {
  for (const std::string_view group : Words(groups, '\n')) {
    const std::size_t first = group.find(':');
    const std::size_t second = group.find(':', first + 1);
    if (second != std::string_view::npos &&
        (v2 ? group.starts_with("0::") : Lists(group.substr(first + 1, second - first - 1), "cpu")))
      return group.substr(second + 1);
  }
  return {};
}

// The least of the CPU quotas of the process's cgroup and the groups above it, in processors; 0
// when none has one. Each hierarchy that can hold one is found where it is mounted: v2's, and
// v1's with the cpu controller.
std::size_t CgroupProcessors() {
  const std::string groups = ReadSmallFile("/proc/self/cgroup");
  const std::string mounts = ReadSmallFile("/proc/self/mountinfo");
  std::size_t least = 0;
  for (const std::string_view mount : Words(mounts, '\n')) {
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER-OPTIONS
    const std::vector<std::string_view> fields = Words(mount, ' ');
    const auto dash = std::ranges::find(fields, "-");
    if (fields.size() < 5 || fields.end() - dash < 4)
      continue;
    const bool v2 = dash[1] == "cgroup2";
    if (!v2 && !(dash[1] == "cgroup" && Lists(dash[3], "cpu")))
      continue;
    // The mount shows the hierarchy from ROOT on; a group outside it (another namespace's) is
    // taken to be the mount's own.
    const std::string_view root = fields[3] == "/" ? "" : fields[3];
    std::string_view path = GroupPath(groups, v2);
    path = path.starts_with(root) ? path.substr(root.size()) : "";
    const std::size_t quota = CgroupQuotaProcessors(std::string(fields[4]), path, v2);
    if (quota != 0 && (least == 0 || quota < least))
      least = quota;
  }
  return least;
}

} // namespace

std::size_t UsableProcessors() {
  std::size_t cpus = AffinityProcessors();
  if (cpus == 0)
    cpus = std::thread::hardware_concurrency();
  if (const std::size_t quota = CgroupProcessors(); quota != 0)
    cpus = std::min(cpus == 0 ? quota : cpus, quota);
  return std::max<std::size_t>(cpus, 1);
}

} // namespace pathplot
