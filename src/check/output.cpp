#include "check/output.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pathplot {

namespace {

// Creates a new file with a free name ".NAME.XXXXXX" in the folder of `path`, mode 0666 less the
// umask, and leaves its name in `temp`; -1 with errno when it cannot.
int CreateTemporary(const char* path, std::string& temp) {
  const std::string_view whole(path);
  const std::size_t slash = whole.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  // The dot and the suffix must still fit in the longest name a folder takes.
  const std::string_view name = whole.substr(start).substr(0, NAME_MAX - 8);
  temp.assign(whole.substr(0, start)).append(1, '.').append(name).append(".XXXXXX");
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (unsigned attempt = 0;; ++attempt) {
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) < 0)
      random[0] = 0; // no randomness yet: the attempt alone varies the name
    for (std::size_t i = 0; i < sizeof random; ++i)
      temp[temp.size() - 6 + i] = kLetters[(random[i] + attempt * 7 + i) % kLetters.size()];
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
}

// Takes the stop signals that arrived while they were held back, so that none of them ends the
// process later; gives SIGINT or SIGTERM if one came (a SIGXFSZ has already failed its write).
int TakePendingSignals(const sigset_t& held) {
  int stop = 0;
  const timespec none{};
  for (int signal; (signal = ::sigtimedwait(&held, nullptr, &none)) > 0;)
    if (signal != SIGXFSZ && stop == 0)
      stop = signal;
  return stop;
}

TWriteOutcome Replace(const char* path, std::string_view bytes, const struct stat* old,
                      const sigset_t& held) {
  std::string temp;
  int fd;
  try {
    fd = CreateTemporary(path, temp);
  } catch (const std::bad_alloc&) {
    return {ENOMEM, 0};
  }
  if (fd < 0)
    return {errno, 0};
  int error = WriteAll(fd, bytes);
  if (error == 0 && old != nullptr && ::fchmod(fd, old->st_mode & 07777) != 0)
    error = errno;
  if (error == 0 && ::fsync(fd) != 0)
    error = errno;
  if (::close(fd) != 0 && error == 0)
    error = errno;
  const int stop = TakePendingSignals(held);
  if (error == 0 && stop == 0 && ::rename(temp.c_str(), path) != 0)
    error = errno;
  if (error != 0 || stop != 0)
    ::unlink(temp.c_str());
  return {error, stop};
}

int WriteDirectly(const char* path, std::string_view bytes) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return errno;
  int error = WriteAll(fd, bytes);
  if (::close(fd) != 0 && error == 0)
    error = errno;
  return error;
}

} // namespace

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno != EINTR)
      return errno;
    if (n > 0)
      bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

TWriteOutcome WriteFileWhole(const char* path, std::string_view bytes) {
  struct stat old;
  const bool exists = ::stat(path, &old) == 0;
  if (!exists && errno != ENOENT)
    return {errno, 0};
  if (exists && !S_ISREG(old.st_mode))
    return {WriteDirectly(path, bytes), 0};
  // A link stays a link: the file it leads to is the one replaced, in that file's folder.
  std::unique_ptr<char, decltype(&std::free)> target(nullptr, &std::free);
  struct stat link;
  if (exists && ::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
    target.reset(::realpath(path, nullptr));
    if (!target)
      return {errno, 0};
    path = target.get();
  }
  // While the temporary exists, SIGINT and SIGTERM wait so that it can be removed, and a file
  // size limit fails the write (EFBIG) instead of ending the process.
  sigset_t held, previous;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGXFSZ);
  ::sigprocmask(SIG_BLOCK, &held, &previous);
  const TWriteOutcome outcome = Replace(path, bytes, exists ? &old : nullptr, held);
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  return outcome;
}

} // namespace pathplot
