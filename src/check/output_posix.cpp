// The output unit on POSIX systems (Linux).
#include "check/output.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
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

// Holds back, while it lives, a file size limit's SIGXFSZ: the write fails with EFBIG instead, as
// for any other error, and the held signal is dropped when the hold goes.
class TSizeLimitHold {
public:
  TSizeLimitHold();
  TSizeLimitHold(const TSizeLimitHold&) = delete;
  TSizeLimitHold& operator=(const TSizeLimitHold&) = delete;
  ~TSizeLimitHold();

private:
  sigset_t previous_;
};

// Undoes, when a terminating signal comes, what the one file being written has left half-done:
// removes a named temporary, writes the old bytes of a file written in place back, releases a
// reservation; then ends the process by the signal, as it would have without. Installed only over
// signals whose action is the default; the rest stay as they were.
class TUndoOnSignal {
public:
  TUndoOnSignal();
  TUndoOnSignal(const TUndoOnSignal&) = delete;
  TUndoOnSignal& operator=(const TUndoOnSignal&) = delete;
  ~TUndoOnSignal();

  // What to undo; each replaces what was set before. `name` empty: none.
  static void RemoveName(const char* name);
  static void Truncate(int fd, off_t size);
  static void WriteBack(const char* bytes, std::size_t size);
  static void Nothing();

private:
  std::vector<int> installed_;
};

} // namespace

// On Linux the kernel resolves OUT, with every protection it applies to `>` (links and files
// planted in sticky folders among them).
// - A name that leads to a descriptor the caller passed in (/dev/stdout, /dev/fd/N, or a link to
//   one) is written to that descriptor; one the program opened itself is refused (EBADF).
// - A new file is written unnamed (O_TMPFILE) or as a hidden temporary ".NAME.XXXXXX" beside it,
//   made as `>` would make OUT (mode 0666 less the umask, the folder's default ACL), and linked in
//   at the commit. Without /proc, always the named temporary.
// - An existing regular file is replaced by a temporary renamed over it when nothing is lost by
//   that: the name is not a link, the file has one name, and its owner, group, mode and extended
//   attributes carry over (metadata that the file system cannot keep at all is skipped, as cp
//   does). Otherwise it is written in place, through the descriptor the kernel gave: its space is
//   reserved where the file system can, its old bytes are kept in memory and written back if the
//   new ones cannot be written whole, and a reservation that did not pay off is released. So are
//   a link (links stay), a file with several names, another user's file, a file in a folder the
//   user cannot write, a mount point, and a file that only /proc still names.
// Terminating signals are never held: `TUndoOnSignal` cleans up and the process ends at once.
class TOutputFile::TWriter {
public:
  explicit TWriter(const TCallerDescriptors& caller) : caller_(caller) {}
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;
  ~TWriter() { Discard(); }

  TWriteOutcome Stage(const char* path, const TOutputText& bytes);
  TWriteOutcome Commit();

private:
  void Discard();
  // 0 or the system's error number.
  int StageNew();
  int StageExisting();
  bool StageReplacement();
  int StageInPlace();
  int OpenTemporary(mode_t mode);
  bool AdoptSpool();
  int CommitNew();
  int CommitReplacement();
  int CommitInPlace();
  int LinkTemporary();
  void DropTemporary();

  enum class TKind { Done, New, Replace, InPlace } kind_ = TKind::Done;
  const TCallerDescriptors& caller_;
  const char* path_ = nullptr;
  const TOutputText* bytes_ = nullptr;
  std::string directory_; // the folder of path_, "." for a bare name
  std::string temp_;      // the named temporary, empty while there is none
  std::string created_;   // a file made through a link for OUT, removed on failure
  int fd_ = -1;           // OUT as the kernel gave it
  int tempFd_ = -1;       // the temporary that replaces it
  bool readable_ = false;
  bool reserved_ = false;
  struct stat old_ {};
  std::string backup_; // the old bytes of a file written in place
  std::optional<TSizeLimitHold> sizeHold_;
  std::optional<TUndoOnSignal> undo_;
};

namespace {

// The signals whose default action ends the process and that a program may receive from outside.
constexpr int kTerminating[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM, SIGTERM,   SIGUSR1,
                                SIGUSR2, SIGPOLL, SIGPROF, SIGPWR,  SIGXCPU, SIGVTALRM, SIGSTKFLT};

// What a terminating signal must undo. A signal handler reaches only static storage: this is the
// one state of the write that lives there. The main line sets it with the terminating signals
// blocked, so that a handler never sees it half-changed; the name is published by a lock-free
// flag once it is whole besides, for while the program reads side by side a signal may come to a
// thread other than the one that changes it.
struct TUndoState {
  char name[PATH_MAX + 1]; // a file to remove, while `named`
  std::atomic<bool> named;
  int fd; // a file to cut back to `size`, when not -1
  off_t size;
  const char* bytes; // the old bytes to write back at its start first, when not null
  std::size_t count;

  void Name(const char* text, std::size_t length) {
    named.store(false, std::memory_order_release);
    std::memcpy(name, text, length);
    name[length] = '\0';
    named.store(true, std::memory_order_release);
  }
  void Clear() {
    named.store(false, std::memory_order_release);
    fd = -1;
    size = 0;
    bytes = nullptr;
    count = 0;
  }
};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler reads it");
TUndoState undoState{{}, {false}, -1, 0, nullptr, 0}; // NOLINT(*-avoid-non-const-global-variables)

sigset_t TerminatingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kTerminating)
    sigaddset(&set, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    sigaddset(&set, signal);
  return set;
}

// Changes the undo state with the terminating signals blocked: a few stores, never a wait.
template <typename Change> void ChangeUndo(Change change) {
  const sigset_t set = TerminatingSignals();
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &set, &previous);
  change(undoState);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Cuts the file `fd` back to `size`, when nothing more can be done if that fails too.
void Cut(int fd, off_t size) {
  while (::ftruncate(fd, size) != 0 && errno == EINTR) {
  }
}

extern "C" void UndoAndDie(int signal) {
  // Async-signal-safe calls only.
  const int saved = errno;
  if (undoState.named.load(std::memory_order_acquire))
    ::unlink(undoState.name);
  if (undoState.fd >= 0) {
    for (std::size_t at = 0; undoState.bytes != nullptr && at < undoState.count;) {
      const ssize_t n = ::pwrite(undoState.fd, undoState.bytes + at, undoState.count - at,
                                 static_cast<off_t>(at));
      if (n <= 0)
        break;
      at += static_cast<std::size_t>(n);
    }
    Cut(undoState.fd, undoState.size);
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr); // the signal ends the process here
  errno = saved;
}

std::string Folder(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return ".";
  return std::string(slash == 0 ? "/" : path.substr(0, slash));
}

// Finds a free name ".NAME.XXXXXX" beside `path` for `make`, which makes a file of that name and
// gives a descriptor, or 0 for a link, or -1 with errno; leaves the name in `temp`, and in the undo
// state before the file exists, so that a signal never leaves it behind.
template <typename Make> int WithFreeName(std::string_view path, std::string& temp, Make make) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  // The dot and the suffix must still fit in the longest name a folder takes.
  const std::string_view name = path.substr(start).substr(0, NAME_MAX - 8);
  temp.assign(path.substr(0, start)).append(1, '.').append(name).append(".XXXXXX");
  if (temp.size() > PATH_MAX)
    return errno = ENAMETOOLONG, -1;
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (unsigned attempt = 0;; ++attempt) {
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) < 0)
      random[0] = 0; // no randomness yet: the attempt alone varies the name
    for (std::size_t i = 0; i < sizeof random; ++i)
      temp[temp.size() - 6 + i] = kLetters[(random[i] + attempt * 7 + i) % kLetters.size()];
    int made = -1, error = 0;
    ChangeUndo([&](TUndoState& undo) {
      made = make(temp.c_str());
      error = errno;
      if (made >= 0)
        undo.Name(temp.c_str(), temp.size());
    });
    errno = error;
    if (made >= 0 || error != EEXIST)
      return made;
  }
}

// What a file system may not keep at all, or a user who does not own the file may not change: the
// new file goes without it, as cp's copy goes.
bool NotKept(int error) {
  return error == EPERM || error == EACCES || error == ENOTSUP || error == ENOSYS;
}

// The names of the extended attributes of a file; false with errno when they cannot be listed.
template <typename List> bool AttributeNames(List list, std::vector<std::string>& names) {
  names.clear();
  for (;;) {
    const ssize_t size = list(nullptr, 0);
    if (size < 0)
      return NotKept(errno);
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

// The value of the attribute `name` of the file `fd` into `value`: its size, or -1 with errno.
ssize_t ReadAttribute(int fd, const std::string& name, std::vector<char>& value) {
  ssize_t n;
  do {
    n = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (n > 0) {
      value.resize(static_cast<std::size_t>(n));
      n = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    }
  } while (n < 0 && errno == ERANGE); // grew meanwhile
  return n;
}

// Gives the new file `to` the extended attributes of `from`, ACLs included, and only those.
int CopyAttributes(int from, int to) {
  std::vector<std::string> names, own;
  if (!AttributeNames([&](char* b, std::size_t s) { return ::flistxattr(from, b, s); }, names) ||
      !AttributeNames([&](char* b, std::size_t s) { return ::flistxattr(to, b, s); }, own))
    return errno;
  // What the new file took from its folder (a default ACL) and the old one did not have goes.
  for (const std::string& name : own)
    if (std::find(names.begin(), names.end(), name) == names.end() &&
        ::fremovexattr(to, name.c_str()) != 0 && !NotKept(errno))
      return errno;
  std::vector<char> value;
  for (const std::string& name : names) {
    const ssize_t n = ReadAttribute(from, name, value);
    if (n < 0 && errno == ENODATA)
      continue; // gone meanwhile
    if ((n < 0 ||
         ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(n), 0) != 0) &&
        !NotKept(errno))
      return errno;
  }
  return 0;
}

// Gives the new file `to` the owner, group, extended attributes and mode of `old`, the file `from`.
// 0 or the system's error number; EPERM when the owner or group cannot be kept, for then the file
// is better written in place.
int CopyMetadata(int from, const struct stat& old, int to) {
  if (::fchown(to, old.st_uid, old.st_gid) != 0 && !NotKept(errno))
    return errno;
  struct stat now;
  if (::fstat(to, &now) != 0)
    return errno;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid)
    return EPERM;
  if (const int error = CopyAttributes(from, to); error != 0)
    return error;
  if (::fchmod(to, old.st_mode & 07777) != 0 && !NotKept(errno))
    return errno;
  return 0;
}

// Writes all of `bytes` at the offset `at` of the file `fd` (its start by default).
int WriteAllAt(int fd, std::string_view bytes, off_t at = 0) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
    if (n < 0 && errno != EINTR)
      return errno;
    if (n == 0)
      return ENOSPC;
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      at += n;
    }
  }
  return 0;
}

// Asks the disk to take what was written to `fd` since `asked`, once that is a long stretch, so
// that a sync later finds little left to wait for; `asked` becomes `written` then. A hint: where
// the system does not take it, the sync does all the work.
void SendOn(int fd, std::uint64_t written, std::uint64_t& asked) {
  constexpr std::uint64_t kStretch = std::uint64_t{8} << 20;
  if (written - asked < kStretch)
    return;
  ::sync_file_range(fd, static_cast<off_t>(asked), static_cast<off_t>(written - asked),
                    SYNC_FILE_RANGE_WRITE);
  asked = written;
}

// Writes all of `text` to `fd` at its offset: 0, or the system's error number of what failed.
int WriteText(int fd, const TOutputText& text) {
  return text.Each([fd](std::string_view piece) { return WriteAll(fd, piece); }).Error;
}

// Writes all of `text` to the new file `fd`, which is synced once it is whole: the disk is asked
// to take each stretch as soon as it is written, so that the sync finds little left to wait for
// rather than a whole large file. Asking is a hint; where it is not taken, the sync does it all.
// `after`: only the text after its leading temporary, which `fd` is, holding that already.
int WriteTextSyncing(int fd, const TOutputText& text, bool after = false) {
  std::uint64_t written = 0, asked = 0;
  const auto take = [&](std::string_view piece) {
    const int error = WriteAll(fd, piece);
    written += piece.size();
    if (error == 0)
      SendOn(fd, written, asked);
    return error;
  };
  return (after ? text.EachAfterLeadingSpool(take) : text.Each(take)).Error;
}

// Writes all of `text` at the start of the file `fd`.
int WriteTextAt(int fd, const TOutputText& text) {
  off_t at = 0;
  return text
      .Each([fd, &at](std::string_view piece) {
        const int error = WriteAllAt(fd, piece, at);
        at += static_cast<off_t>(piece.size());
        return error;
      })
      .Error;
}

// The room for `size` bytes in the file `fd`, reserved beyond its end without moving it, so that
// the writes of the commit find it. A file system that cannot reserve is written unreserved. 0, or
// the system's error number; `reserved` tells whether there is a reservation to release.
int Reserve(int fd, std::uint64_t size, bool& reserved) {
  reserved = false;
  rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur)
    return EFBIG;
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) {
    reserved = true;
    return 0;
  }
  return errno == EOPNOTSUPP || errno == ENOSYS ? 0 : errno;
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

// Whether the process reaches its own descriptors by name, as the unnamed temporary's link needs.
bool ProcMounted() {
  const int fd = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  ::close(fd);
  return true;
}

// The descriptor number that a name such as /dev/fd/N or /dev/stdout spells out; -1 for none.
int SpelledDescriptor(std::string_view path) {
  const std::string_view last = path.substr(path.rfind('/') + 1);
  if (last == "stdin")
    return 0;
  if (last == "stdout")
    return 1;
  if (last == "stderr")
    return 2;
  int fd = 0;
  for (const char c : last) {
    if (c < '0' || c > '9' || fd > (INT_MAX - 9) / 10)
      return -1;
    fd = fd * 10 + (c - '0');
  }
  return last.empty() ? -1 : fd;
}

bool SameObject(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The highest descriptor worth a look.
int DescriptorLimit() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return 1 << 16;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 16));
}

} // namespace

TCallerDescriptors TCallerDescriptors::Taken() {
  TCallerDescriptors taken;
  for (int fd = 0, limit = DescriptorLimit(); fd < limit; ++fd)
    if (::fcntl(fd, F_GETFD) >= 0)
      taken.fds_.push_back(fd);
  return taken;
}

namespace {

// The caller's descriptor that writes to the object `st`, which a name led to; -1 for none.
// Devices other than terminals do not count: a name that leads to one opens it anew, as any
// would. `preferred` wins among several.
int Writer(const TCallerDescriptors& caller, const struct stat& st, int preferred) {
  int found = -1;
  for (const int fd : caller.Descriptors()) {
    struct stat held;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH) != 0 ||
        ::fstat(fd, &held) != 0 || !SameObject(held, st) ||
        (S_ISCHR(st.st_mode) && ::isatty(fd) == 0))
      continue;
    if (found < 0 || fd == preferred)
      found = fd;
  }
  return found;
}

// Whether a descriptor that the program opened itself, and no one else, holds `st`.
bool HeldByProgram(const TCallerDescriptors& caller, const struct stat& st) {
  for (int fd = 0, limit = DescriptorLimit(); fd < limit; ++fd) {
    struct stat held;
    if (!caller.Contains(fd) && ::fstat(fd, &held) == 0 && SameObject(held, st))
      return true;
  }
  return false;
}

} // namespace

int CallerDescriptor(const char* path, const TCallerDescriptors& caller) {
  const int probe = ::open(path, O_PATH | O_CLOEXEC);
  if (probe < 0)
    return -1;
  struct stat st;
  const bool known = ::fstat(probe, &st) == 0;
  ::close(probe);
  return known ? Writer(caller, st, SpelledDescriptor(path)) : -1;
}

bool SameFileAsInput(const char* out, const std::string& file) {
  struct stat in, to;
  const int read = file == "-" ? ::fstat(STDIN_FILENO, &in) : ::stat(file.c_str(), &in);
  return read == 0 && S_ISREG(in.st_mode) && ::stat(out, &to) == 0 && SameObject(in, to);
}

TSizeLimitHold::TSizeLimitHold() {
  sigset_t size;
  sigemptyset(&size);
  sigaddset(&size, SIGXFSZ);
  ::pthread_sigmask(SIG_BLOCK, &size, &previous_);
}

TSizeLimitHold::~TSizeLimitHold() {
  // A SIGXFSZ has already failed its write.
  sigset_t size;
  sigemptyset(&size);
  sigaddset(&size, SIGXFSZ);
  const timespec none{};
  while (::sigtimedwait(&size, nullptr, &none) > 0) {
  }
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

TUndoOnSignal::TUndoOnSignal() {
  Nothing();
  struct sigaction action {};
  action.sa_handler = UndoAndDie;
  action.sa_mask = TerminatingSignals(); // one undo at a time
  const sigset_t all = TerminatingSignals();
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    struct sigaction was;
    // A signal the caller chose to ignore stays ignored, and one it handles stays its own.
    if (sigismember(&all, signal) == 1 && ::sigaction(signal, nullptr, &was) == 0 &&
        was.sa_handler == SIG_DFL && ::sigaction(signal, &action, nullptr) == 0)
      installed_.push_back(signal);
  }
}

TUndoOnSignal::~TUndoOnSignal() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (const int signal : installed_)
    ::sigaction(signal, &action, nullptr);
  Nothing();
}

void TUndoOnSignal::RemoveName(const char* name) {
  ChangeUndo([&](TUndoState& undo) {
    undo.Name(name, std::min(std::strlen(name), sizeof undo.name - 1));
  });
}

void TUndoOnSignal::Truncate(int fd, off_t size) {
  ChangeUndo([&](TUndoState& undo) {
    undo.fd = fd;
    undo.size = size;
    undo.bytes = nullptr;
  });
}

void TUndoOnSignal::WriteBack(const char* bytes, std::size_t size) {
  ChangeUndo([&](TUndoState& undo) {
    undo.bytes = bytes;
    undo.count = size;
  });
}

void TUndoOnSignal::Nothing() {
  ChangeUndo([](TUndoState& undo) { undo.Clear(); });
}

bool TakesCharacters(int) {
  // A terminal takes the bytes as they are, in the encoding of the user's locale.
  return false;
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

TOutputFile::TOutputFile(const TCallerDescriptors& caller)
    : writer_(std::make_unique<TWriter>(caller)) {}

TOutputFile::~TOutputFile() = default;

TWriteOutcome TOutputFile::Stage(const char* path, const TOutputText& text) {
  return writer_->Stage(path, text);
}

TWriteOutcome TOutputFile::Commit() {
  return writer_->Commit();
}

void TOutputFile::TWriter::DropTemporary() {
  if (!temp_.empty())
    ChangeUndo([&](TUndoState& undo) {
      ::unlink(temp_.c_str());
      undo.named.store(false, std::memory_order_release);
    });
  temp_.clear();
  if (tempFd_ >= 0)
    ::close(tempFd_);
  tempFd_ = -1;
}

void TOutputFile::TWriter::Discard() {
  DropTemporary();
  if (kind_ == TKind::InPlace && reserved_)
    Cut(fd_, old_.st_size); // the reservation that was not used
  if (!created_.empty())
    ::unlink(created_.c_str());
  created_.clear();
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  kind_ = TKind::Done;
  reserved_ = false;
  backup_.clear();
  undo_.reset();
  sizeHold_.reset();
}

TWriteOutcome TOutputFile::TWriter::Stage(const char* path, const TOutputText& bytes) {
  Discard();
  path_ = path;
  bytes_ = &bytes;
  sizeHold_.emplace();
  int error = 0;
  // The kernel resolves the name, with every protection that it applies to `>`.
  const int probe = ::open(path, O_PATH | O_CLOEXEC);
  struct stat st {};
  if (probe < 0) {
    error = errno == ENOENT ? StageNew() : errno;
  } else {
    const bool known = ::fstat(probe, &st) == 0;
    error = known ? 0 : errno;
    ::close(probe);
    if (error != 0) {
    } else if (const int held = Writer(caller_, st, SpelledDescriptor(path)); held >= 0) {
      error = WriteText(held, bytes);
    } else if (HeldByProgram(caller_, st)) {
      error = EBADF; // not the caller's: as if it were not open
    } else if (!S_ISREG(st.st_mode)) {
      // A device, a FIFO, a folder: opened as `>` opens it, and written at once.
      const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
      error = fd < 0 ? errno : WriteText(fd, bytes);
      if (fd >= 0 && ::close(fd) != 0 && error == 0)
        error = errno;
    } else {
      error = StageExisting();
    }
  }
  if (error != 0)
    Discard();
  return {error, TWriteOutcome::TStep::Write, path};
}

int TOutputFile::TWriter::StageNew() {
  const std::string_view path(path_);
  if (path.ends_with('/'))
    return EISDIR; // the kernel's answer to making a file of such a name
  const int link = ::open(path_, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (link >= 0) {
    // A link that leads nowhere yet: the kernel makes the file it names, which is written in
    // place, and removed again unless the write comes whole.
    ::close(link);
    fd_ = ::open(path_, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno == EEXIST)
      fd_ = ::open(path_, O_RDWR | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd_ < 0)
      return errno;
    readable_ = true;
    char made[PATH_MAX + 1];
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const ssize_t n = ::readlink(self.c_str(), made, PATH_MAX);
    if (n > 0 && made[0] == '/')
      created_.assign(made, static_cast<std::size_t>(n));
    if (::fstat(fd_, &old_) != 0)
      return errno;
    const int error = StageInPlace();
    if (error == 0 && !created_.empty())
      TUndoOnSignal::RemoveName(created_.c_str());
    return error;
  }
  directory_ = Folder(path);
  // Made as `>` would make OUT: mode 0666 less the umask, the folder's default ACL.
  const bool adopted = AdoptSpool();
  if (!adopted) {
    if (const int error = OpenTemporary(0666); error != 0)
      return error;
  }
  kind_ = TKind::New;
  if (const int error = WriteTextSyncing(tempFd_, *bytes_, adopted); error != 0)
    return error;
  return ::fsync(tempFd_) == 0 ? 0 : errno;
}

int TOutputFile::TWriter::StageExisting() {
  fd_ = ::open(path_, O_RDWR | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  readable_ = fd_ >= 0;
  if (fd_ < 0 && errno == EACCES)
    fd_ = ::open(path_, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd_ < 0)
    return errno;
  if (::fstat(fd_, &old_) != 0)
    return errno;
  if (!S_ISREG(old_.st_mode)) // it changed meanwhile
    return WriteText(fd_, *bytes_);
  if (StageReplacement())
    return 0;
  return StageInPlace();
}

bool TOutputFile::TWriter::StageReplacement() {
  if (old_.st_nlink != 1)
    return false;
  // The name must be the file itself, not a link to it: links stay.
  const int name = ::open(path_, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat named {};
  const bool same = name >= 0 && ::fstat(name, &named) == 0 && SameObject(named, old_);
  if (name >= 0)
    ::close(name);
  if (!same)
    return false;
  directory_ = Folder(path_);
  const bool adopted = AdoptSpool();
  if (!adopted && OpenTemporary(0600) != 0)
    return false; // a folder the user cannot write, one that only /proc shows: in place
  int error = WriteTextSyncing(tempFd_, *bytes_, adopted);
  if (error == 0)
    error = CopyMetadata(fd_, old_, tempFd_);
  if (error == 0 && ::fsync(tempFd_) != 0)
    error = errno;
  if (error != 0) {
    DropTemporary();
    return false;
  }
  kind_ = TKind::Replace;
  return true;
}

int TOutputFile::TWriter::StageInPlace() {
  // The old bytes are kept until the new ones are whole: who may not read them may not have them
  // overwritten.
  if (!readable_)
    return EACCES;
  try {
    backup_.resize(static_cast<std::size_t>(old_.st_size));
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  for (std::size_t at = 0; at < backup_.size();) {
    const ssize_t n =
        ::pread(fd_, backup_.data() + at, backup_.size() - at, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return errno;
    if (n == 0) {
      backup_.resize(at); // it shrank meanwhile
      old_.st_size = static_cast<off_t>(at);
      break;
    }
    at += static_cast<std::size_t>(n);
  }
  undo_.emplace();
  TUndoOnSignal::Truncate(fd_, old_.st_size);
  if (const int error = Reserve(fd_, bytes_->Size(), reserved_); error != 0)
    return error;
  kind_ = TKind::InPlace;
  return 0;
}

int TOutputFile::TWriter::OpenTemporary(mode_t mode) {
  // Unnamed until it is whole, the new file is seen by no one and left by no crash; only /proc
  // can give it a name, and a file system may not have it. Where it cannot be made, for whatever
  // reason, the named one is tried, whose failure is the one that `>` would meet (a folder
  // deleted meanwhile gives EPERM here, ENOENT there).
  if (ProcMounted()) {
    tempFd_ = ::open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (tempFd_ >= 0)
      return 0;
  }
  undo_.emplace();
  tempFd_ = WithFreeName(path_, temp_, [mode](const char* name) {
    return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
  });
  if (tempFd_ < 0) {
    const int error = errno;
    temp_.clear();
    TUndoOnSignal::Nothing();
    return error;
  }
  return 0;
}

bool TOutputFile::TWriter::AdoptSpool() {
  // The start of the text, made beside OUT while the input was read, is on its way to the disk
  // already: it becomes the new file, and the rest of the text follows it there. The temporary
  // keeps reading back only its own bytes, should OUT be written otherwise after all.
  const TSpoolFile* spool = bytes_->LeadingSpool();
  struct stat made {};
  struct stat folder {};
  if (spool == nullptr || spool->Directory() != directory_ ||
      ::fstat(spool->Descriptor(), &made) != 0 || ::stat(directory_.c_str(), &folder) != 0 ||
      made.st_dev != folder.st_dev ||
      ::lseek(spool->Descriptor(), 0, SEEK_END) != static_cast<off_t>(spool->Size()))
    return false;
  tempFd_ = ::fcntl(spool->Descriptor(), F_DUPFD_CLOEXEC, 0);
  return tempFd_ >= 0;
}

TWriteOutcome TOutputFile::TWriter::Commit() {
  int error = 0;
  if (kind_ == TKind::New)
    error = CommitNew();
  else if (kind_ == TKind::Replace)
    error = CommitReplacement();
  else if (kind_ == TKind::InPlace)
    error = CommitInPlace();
  Discard();
  return {error, TWriteOutcome::TStep::Write, path_};
}

int TOutputFile::TWriter::LinkTemporary() {
  // Only a named file can be renamed: the unnamed one takes a free name first.
  if (!temp_.empty())
    return 0;
  undo_.emplace();
  const std::string self = "/proc/self/fd/" + std::to_string(tempFd_);
  if (WithFreeName(path_, temp_, [&](const char* name) {
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
      }) != 0) {
    const int error = errno;
    temp_.clear();
    return error;
  }
  return 0;
}

int TOutputFile::TWriter::CommitNew() {
  if (temp_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(tempFd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_, AT_SYMLINK_FOLLOW) == 0)
      return SyncFolder(directory_);
    if (errno != EEXIST)
      return errno;
  } else {
    int renamed = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_, RENAME_NOREPLACE);
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS))
      renamed = ::rename(temp_.c_str(), path_);
    if (renamed == 0) {
      TUndoOnSignal::Nothing();
      temp_.clear();
      return SyncFolder(directory_);
    }
    if (errno != EEXIST)
      return errno;
  }
  // OUT appeared meanwhile: the kernel judges it as for `>`, and it is replaced.
  const int fd = ::open(path_, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0)
    return errno;
  ::close(fd);
  return CommitReplacement();
}

int TOutputFile::TWriter::CommitReplacement() {
  if (const int error = LinkTemporary(); error != 0)
    return error;
  int renamed = 0, error = 0;
  ChangeUndo([&](TUndoState& undo) {
    renamed = ::rename(temp_.c_str(), path_);
    error = errno;
    if (renamed == 0)
      undo.named.store(false, std::memory_order_release);
  });
  if (renamed == 0) {
    temp_.clear();
    return SyncFolder(directory_);
  }
  // A mount point, or a name that the folder will not let go: written in place after all.
  if (kind_ == TKind::Replace && (error == EBUSY || error == EXDEV || error == EPERM)) {
    DropTemporary();
    TUndoOnSignal::Nothing();
    if (const int failed = StageInPlace(); failed != 0)
      return failed;
    return CommitInPlace();
  }
  return error;
}

int TOutputFile::TWriter::CommitInPlace() {
  // From the first write on, a signal writes the old bytes back before the process ends.
  TUndoOnSignal::WriteBack(backup_.data(), backup_.size());
  int error = WriteTextAt(fd_, *bytes_);
  if (error == 0 && ::ftruncate(fd_, static_cast<off_t>(bytes_->Size())) != 0)
    error = errno;
  if (error != 0) {
    // Old, not neither: the old bytes go back, and the reservation with the cut.
    WriteAllAt(fd_, backup_);
    Cut(fd_, old_.st_size);
    ::fsync(fd_);
    TUndoOnSignal::Nothing();
    return error;
  }
  reserved_ = false;
  TUndoOnSignal::Nothing();
  created_.clear();
  return ::fsync(fd_) == 0 ? 0 : errno;
}

TSpoolFile::~TSpoolFile() {
  if (fd_ >= 0)
    ::close(fd_);
}

namespace {

// An unnamed file in the folder of `out` for TSpoolFile::Beside, when OUT is a regular file there
// or is yet to be made, and the new file can be named later: -1 otherwise. Its mode is the one `>`
// gives a new file, as for the temporary of a new OUT.
int OpenBeside(const char* out, std::string& directory) {
  const std::string folder = Folder(out);
  struct stat at {};
  struct stat in {};
  if (!ProcMounted() || ::stat(folder.c_str(), &in) != 0)
    return -1;
  if (::stat(out, &at) == 0 ? !S_ISREG(at.st_mode) || at.st_dev != in.st_dev : errno != ENOENT)
    return -1;
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0)
    directory = folder;
  return fd;
}

} // namespace

TWriteOutcome TSpoolFile::Append(std::string_view bytes) {
  using TStep = TWriteOutcome::TStep;
  if (fd_ < 0 && beside_ != nullptr) {
    fd_ = OpenBeside(beside_, directory_);
    madeBeside_ = fd_ >= 0;
  }
  if (fd_ < 0) {
    const char* folder = std::getenv("TMPDIR");
    directory_ = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    fd_ = ::open(directory_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) { // as for OUT: the named file's failure is the one to report
      std::string name;
      // Named for as long as it takes to remove the name; a signal meanwhile removes it too.
      TUndoOnSignal undo;
      fd_ = WithFreeName(directory_ + "/pathplot-check", name, [](const char* made) {
        return ::open(made, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
      });
      if (fd_ >= 0)
        ::unlink(name.c_str());
    }
    if (fd_ < 0)
      return {errno, TStep::CreateTemporary, directory_.c_str()};
  }
  TSizeLimitHold hold;
  const int error = WriteAll(fd_, bytes);
  if (error != 0 && madeBeside_) // OUT's own file system refused it: the failure is OUT's
    return {error, TStep::Write, beside_};
  if (error == 0) {
    size_ += bytes.size();
    if (madeBeside_)
      SendOn(fd_, size_, synced_);
  }
  return {error, TStep::WriteTemporary, directory_.c_str()};
}

TWriteOutcome TSpoolFile::Each(const std::function<int(std::string_view)>& take) const {
  using TStep = TWriteOutcome::TStep;
  // Read back in large chunks: a listing of millions of points must not cost a call per line.
  // The chunk is not on the stack, which a limit on the address space may keep from growing.
  constexpr std::size_t kChunk = 1 << 16;
  const std::unique_ptr<char[]> chunk(fd_ >= 0 ? new (std::nothrow) char[kChunk] : nullptr);
  if (fd_ >= 0 && chunk == nullptr)
    return {ENOMEM, TStep::ReadTemporary, directory_.c_str()};
  // Only its own bytes: as OUT's new file it may have grown beyond them.
  for (off_t at = 0; fd_ >= 0 && static_cast<std::uint64_t>(at) < size_;) {
    const ssize_t n =
        ::pread(fd_, chunk.get(),
                std::min<std::uint64_t>(kChunk, size_ - static_cast<std::uint64_t>(at)), at);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return {errno, TStep::ReadTemporary, directory_.c_str()};
    if (n == 0)
      break;
    if (const int error = take({chunk.get(), static_cast<std::size_t>(n)}); error != 0)
      return {error, TStep::Write, nullptr};
    at += n;
  }
  return {};
}

void EndOnInterruption() {
  // The signals' default actions end the process so already; TOutputFile undoes its half-done
  // work over them while it writes.
}

} // namespace pathplot
