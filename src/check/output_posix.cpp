#include "check/output.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pathplot {

namespace {

// The signals whose default action ends the process and that a program may receive from outside.
constexpr int kTerminating[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM, SIGTERM,   SIGUSR1,
                                SIGUSR2, SIGPOLL, SIGPROF, SIGPWR,  SIGXCPU, SIGVTALRM, SIGSTKFLT};

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The descriptor N when `path` is the entry N of the process's own descriptor folder.
int DescriptorEntry(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size())
    return -1;
  int fd = 0;
  for (std::size_t i = slash + 1; i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9' || fd > (INT_MAX - 9) / 10)
      return -1;
    fd = fd * 10 + (path[i] - '0');
  }
  char* folder = ::realpath(Folder(path).c_str(), nullptr);
  if (folder == nullptr)
    return -1;
  const std::string own = "/proc/" + std::to_string(::getpid());
  const std::string_view found(folder);
  // /proc/self/fd and /proc/thread-self/fd, the folders that /dev/fd leads to.
  const bool held =
      found == own + "/fd" || (found.starts_with(own + "/task/") && found.ends_with("/fd"));
  std::free(folder);
  return held ? fd : -1;
}

// `path` with its symbolic links followed to the file they lead to, which need not exist, or the
// descriptor it names; or the error that stopped the search.
struct TResolved {
  std::string path;
  int fd = -1;
  int error = 0;
};

TResolved Resolve(const char* given) {
  TResolved r{given};
  for (int links = 0;; ++links) {
    if ((r.fd = DescriptorEntry(r.path)) >= 0)
      return r;
    struct stat st;
    if (::lstat(r.path.c_str(), &st) != 0) {
      if (errno != ENOENT)
        r.error = errno;
      return r;
    }
    if (!S_ISLNK(st.st_mode))
      return r;
    if (links == 40) {
      r.error = ELOOP;
      return r;
    }
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(r.path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
      r.error = n < 0 ? errno : ENAMETOOLONG;
      return r;
    }
    const std::string to(target.data(), static_cast<std::size_t>(n));
    r.path = to.starts_with('/') ? to : Folder(r.path) + '/' + to;
  }
}

// Finds a free name ".NAME.XXXXXX" beside `path` for `make`, which makes a file of that name and
// gives a descriptor, or 0 for a link, or -1 with errno; leaves the name in `temp`.
template <typename Make> int WithFreeName(const std::string& path, std::string& temp, Make make) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  // The dot and the suffix must still fit in the longest name a folder takes.
  const std::string_view name = std::string_view(path).substr(start).substr(0, NAME_MAX - 8);
  temp.assign(path, 0, start).append(1, '.').append(name).append(".XXXXXX");
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (unsigned attempt = 0;; ++attempt) {
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) < 0)
      random[0] = 0; // no randomness yet: the attempt alone varies the name
    for (std::size_t i = 0; i < sizeof random; ++i)
      temp[temp.size() - 6 + i] = kLetters[(random[i] + attempt * 7 + i) % kLetters.size()];
    const int made = make(temp.c_str());
    if (made >= 0 || errno != EEXIST)
      return made;
  }
}

// The names of the extended attributes of a file; false with errno when they cannot be listed.
template <typename List> bool AttributeNames(List list, std::vector<std::string>& names) {
  names.clear();
  for (;;) {
    const ssize_t size = list(nullptr, 0);
    if (size < 0)
      return errno == ENOTSUP;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    const ssize_t n = list(buffer.data(), buffer.size());
    if (n < 0 && errno == ERANGE)
      continue; // grew meanwhile
    if (n < 0)
      return false;
    for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
      names.emplace_back(buffer.data() + at);
      at += names.back().size() + 1;
    }
    return true;
  }
}

// What the system may refuse to a user who does not own the file, or a file system that keeps no
// such attribute: the new file goes without it.
bool NotPermitted(int error) {
  return error == EPERM || error == EACCES || error == ENOTSUP;
}

// Owner and group where permitted: one who may not give the file away may still give it the
// group.
int CopyOwner(const struct stat& old, int fd) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && !NotPermitted(errno))
    return errno;
  return 0;
}

// The value of the attribute `name` of `path` into `value`: its size, or -1 with errno.
ssize_t ReadAttribute(const char* path, const std::string& name, std::vector<char>& value) {
  ssize_t n;
  do {
    n = ::getxattr(path, name.c_str(), nullptr, 0);
    if (n > 0) {
      value.resize(static_cast<std::size_t>(n));
      n = ::getxattr(path, name.c_str(), value.data(), value.size());
    }
  } while (n < 0 && errno == ERANGE); // grew meanwhile
  return n;
}

// Gives the new file `fd` the extended attributes of `path`, ACLs included, and only those.
int CopyAttributes(const char* path, int fd) {
  std::vector<std::string> names, own;
  if (!AttributeNames([&](char* b, std::size_t s) { return ::listxattr(path, b, s); }, names) ||
      !AttributeNames([&](char* b, std::size_t s) { return ::flistxattr(fd, b, s); }, own))
    return errno;
  // What the new file took from its folder (a default ACL) and the old one did not have goes.
  for (const std::string& name : own)
    if (std::find(names.begin(), names.end(), name) == names.end() &&
        ::fremovexattr(fd, name.c_str()) != 0 && !NotPermitted(errno))
      return errno;
  std::vector<char> value;
  for (const std::string& name : names) {
    const ssize_t n = ReadAttribute(path, name, value);
    if (n < 0 && errno == ENODATA)
      continue; // gone meanwhile
    if ((n < 0 ||
         ::fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(n), 0) != 0) &&
        !NotPermitted(errno))
      return errno;
  }
  return 0;
}

// Gives the new file `fd` the mode of `old`, once its owner and group are settled: the setuid and
// setgid bits stay only with the owner and group that they were given for.
int CopyMode(const struct stat& old, int fd) {
  struct stat now;
  if (::fstat(fd, &now) != 0)
    return errno;
  mode_t mode = old.st_mode & 07777;
  if (now.st_uid != old.st_uid)
    mode &= static_cast<mode_t>(~S_ISUID);
  if (now.st_gid != old.st_gid)
    mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
  return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// Gives the new file `fd` what belonged to the old `path`: owner and group where permitted,
// extended attributes (ACLs included) and then the mode. 0 or the system's error number.
int CopyMetadata(const char* path, const struct stat& old, int fd) {
  if (const int error = CopyOwner(old, fd); error != 0)
    return error;
  if (const int error = CopyAttributes(path, fd); error != 0)
    return error;
  return CopyMode(old, fd);
}

// Gives the new file `fd`, made 0600 under a name, the mode that the umask gives a new file.
int GiveNewMode(int fd) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return ::fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
}

// Writes `bytes` to the file `fd`, then closes it: 0 or the error number of the first step that
// failed.
int WriteAndClose(int fd, std::string_view bytes) {
  int error = WriteAll(fd, bytes);
  if (::close(fd) != 0 && error == 0)
    error = errno;
  return error;
}

// The room for `size` bytes in the file `fd`, reserved beyond its end without moving it, so that a
// failure before the commit leaves the file's size as it was too. A file system that cannot
// reserve is written unreserved. 0 or the system's error number.
int Reserve(int fd, std::size_t size) {
  rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur)
    return EFBIG;
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 && errno != EOPNOTSUPP)
    return errno;
  return 0;
}

int SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  // Some file systems cannot sync a folder: what they do not keep is not a failure here.
  const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return error;
}

} // namespace

TSignalHold::TSignalHold(bool terminating) {
  sigemptyset(&held_);
  sigaddset(&held_, SIGXFSZ);
  const auto hold = [&](int signal) {
    // A signal the caller chose to ignore stays ignored, and one it handles stays its own.
    struct sigaction action;
    if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_DFL)
      sigaddset(&held_, signal);
  };
  if (terminating) {
    for (const int signal : kTerminating)
      hold(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
      hold(signal);
  }
  ::sigprocmask(SIG_BLOCK, &held_, &previous_);
}

TSignalHold::~TSignalHold() {
  // A SIGXFSZ has already failed its write; the others take their course once unblocked.
  sigset_t size;
  sigemptyset(&size);
  sigaddset(&size, SIGXFSZ);
  const timespec none{};
  while (::sigtimedwait(&size, nullptr, &none) > 0) {
  }
  ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

bool TSignalHold::Pending() const {
  sigset_t pending;
  sigpending(&pending);
  for (int signal = 1; signal <= SIGRTMAX; ++signal)
    if (signal != SIGXFSZ && sigismember(&held_, signal) == 1 && sigismember(&pending, signal) == 1)
      return true;
  return false;
}

int HeldDescriptor(const char* path) {
  return Resolve(path).fd;
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno != EINTR)
      return errno;
    if (n == 0)
      return ENOSPC; // a write that takes nothing would take nothing again
    if (n > 0)
      bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

TOutputFile::~TOutputFile() {
  Discard();
}

void TOutputFile::Discard() {
  if (!temp_.empty())
    ::unlink(temp_.c_str());
  temp_.clear();
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  kind_ = TKind::Done;
  hold_.reset(); // a signal held meanwhile ends the process here
}

TWriteOutcome TOutputFile::Stage(const char* path, std::string_view bytes) {
  Discard();
  const TResolved out = Resolve(path);
  if (out.error != 0)
    return {out.error, {}};
  hold_.emplace(false);
  if (out.fd >= 0)
    return {::fcntl(out.fd, F_GETFD) < 0 ? errno : WriteAll(out.fd, bytes), {}};
  struct stat old;
  exists_ = ::stat(out.path.c_str(), &old) == 0;
  if (!exists_ && errno != ENOENT)
    return {errno, {}};
  if (exists_) {
    // The open for writing is the test the shell's `>` makes: who may not write OUT may not
    // replace it.
    fd_ = ::open(out.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
      return {errno, {}};
    if (!S_ISREG(old.st_mode))
      return {WriteAndClose(std::exchange(fd_, -1), bytes), {}};
    if (old.st_nlink > 1)
      return {StageInPlace(out.path, bytes), {}};
    ::close(fd_);
  }
  return StageReplacement(out.path, old, bytes);
}

int TOutputFile::StageInPlace(const std::string& path, std::string_view bytes) {
  // Every name of the file must show the new bytes: it is written in place at the commit, with
  // its space reserved now, so that only a failing disk can fail it then.
  if (const int error = Reserve(fd_, bytes.size()); error != 0)
    return error;
  path_ = path;
  bytes_ = bytes;
  kind_ = TKind::InPlace;
  return 0;
}

TWriteOutcome TOutputFile::StageReplacement(const std::string& path, const struct stat& old,
                                            std::string_view bytes) {
  path_ = path;
  directory_ = Folder(path);
  if (const int error = OpenTemporary(); error != 0)
    return {error, directory_};
  kind_ = TKind::Replace;
  int error = WriteAll(fd_, bytes);
  if (error == 0 && exists_)
    error = CopyMetadata(path_.c_str(), old, fd_);
  if (error == 0 && !exists_ && !temp_.empty())
    error = GiveNewMode(fd_);
  if (error == 0 && ::fsync(fd_) != 0)
    error = errno;
  if (error != 0)
    Discard();
  return {error, {}};
}

int TOutputFile::OpenTemporary() {
  // Unnamed until it is whole, the new file is seen by no one and left by no crash. It is made as
  // a new OUT would be (its folder's default ACL, the umask); a replacement then takes the old
  // file's metadata.
  fd_ = ::open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, exists_ ? 0600 : 0666);
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    HoldTerminating();
    fd_ = WithFreeName(path_, temp_, [](const char* name) {
      return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    });
    if (fd_ < 0)
      temp_.clear();
  }
  return fd_ < 0 ? errno : 0;
}

TWriteOutcome TOutputFile::Commit() {
  TWriteOutcome outcome;
  if (kind_ == TKind::InPlace)
    outcome.Error = CommitInPlace();
  else if (kind_ == TKind::Replace)
    outcome = CommitReplacement();
  Discard();
  return outcome;
}

int TOutputFile::CommitInPlace() {
  HoldTerminating();
  if (const int error = WriteAll(fd_, bytes_); error != 0)
    return error;
  if (::ftruncate(fd_, static_cast<off_t>(bytes_.size())) != 0)
    return errno;
  return ::fsync(fd_) == 0 ? 0 : errno;
}

TWriteOutcome TOutputFile::CommitReplacement() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (temp_.empty() && !exists_) {
    // A new file is linked in under its own name; if one appeared meanwhile, it is replaced.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return {SyncFolder(directory_), {}};
    if (errno != EEXIST)
      return {errno, {}};
  }
  if (temp_.empty()) {
    HoldTerminating();
    // Only a named file can be renamed over OUT: the unnamed one takes a free name first.
    if (WithFreeName(path_, temp_, [&](const char* name) {
          return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
        }) != 0) {
      temp_.clear();
      return {errno, directory_};
    }
  }
  if (hold_->Pending())
    Discard(); // ends the process by the signal that came, with nothing left behind
  if (::rename(temp_.c_str(), path_.c_str()) != 0)
    return {errno, {}};
  temp_.clear();
  return {SyncFolder(directory_), {}};
}

void TOutputFile::HoldTerminating() {
  hold_.reset();
  hold_.emplace(true);
}

} // namespace pathplot
