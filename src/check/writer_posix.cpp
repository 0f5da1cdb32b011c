// The careful write on POSIX systems (Linux): how OUT is resolved, staged and committed, over the
// plan of writer.h. The signal undo, the metadata, the descriptors and the spool are rooms of
// their own (undo_posix.cpp, metadata_posix.cpp, descriptors_posix.cpp, spool_posix.cpp).
//
// The states of writer.h, here:
// - New: an unnamed temporary (O_TMPFILE), or where there is none a named ".NAME.XXXXXX" whose
//   name TUndoOnSignal holds, both in OUT's folder; the commit links or renames it to OUT's name
//   without replacing anything, and a name that appeared meanwhile is replaced as below.
// - Replace: the same temporary, given OUT's metadata; the commit names it and renames it over
//   OUT, or, where the folder will not, writes OUT in place after all.
// - InPlace: OUT as the kernel opened it, its room reserved, its old bytes kept; TUndoOnSignal
//   cuts it back, and from the commit's first write writes the old bytes back.
// A file size limit's signal is held from Stage to the end of the commit.
#include "check/writer_posix.h"
#include "check/output.h"
#include "check/writer.h"
#include "system/system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pathplot {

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
class TOutputFile::TWriter::TSystem final : public TOutputFile::TWriter {
public:
  explicit TSystem(const TCallerDescriptors& caller) : caller_(caller) {}
  TSystem(const TSystem&) = delete;
  TSystem& operator=(const TSystem&) = delete;
  ~TSystem() override { Discard(); }

  // All open to the steps, TWriter's own members, which reach it through System().
  // None or the system's error.
  TSystemError StageNew();
  TSystemError StageExisting();
  bool StageReplacement();
  TSystemError StageInPlace();
  TSystemError OpenTemporary(mode_t mode);
  bool AdoptSpool();
  TSystemError LinkTemporary();
  void DropTemporary();

  const TCallerDescriptors& caller_;
  std::string directory_; // the folder of path_, "." for a bare name
  std::string temp_;      // the named temporary, empty while there is none
  std::string created_;   // a file made through a link for OUT, removed on failure
  int fd_ = -1;           // OUT as the kernel gave it
  int tempFd_ = -1;       // the temporary that replaces it
  bool readable_ = false;
  bool reserved_ = false;
  struct stat old_ {};
  std::optional<TSizeLimitHold> sizeHold_;
  std::optional<TUndoOnSignal> undo_;
};

std::unique_ptr<TOutputFile::TWriter> TOutputFile::TWriter::Make(const TCallerDescriptors& caller) {
  return std::make_unique<TSystem>(caller);
}

TOutputFile::TWriter::TSystem& TOutputFile::TWriter::System() {
  return static_cast<TSystem&>(*this);
}

std::string Folder(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return ".";
  return std::string(slash == 0 ? "/" : path.substr(0, slash));
}

void SendOn(int fd, std::uint64_t written, std::uint64_t& asked) {
  constexpr std::uint64_t kStretch = std::uint64_t{8} << 20;
  if (written - asked < kStretch)
    return;
  ::sync_file_range(fd, static_cast<off_t>(asked), static_cast<off_t>(written - asked),
                    SYNC_FILE_RANGE_WRITE);
  asked = written;
}

bool ProcMounted() {
  const int fd = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  ::close(fd);
  return true;
}

namespace {

// Writes all of `bytes` at the offset `at` of the file `fd` (its start by default).
TSystemError WriteAllAt(int fd, std::string_view bytes, off_t at = 0) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
    if (n < 0 && errno != EINTR)
      return LastSystemError();
    if (n == 0)
      return {ENOSPC};
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      at += n;
    }
  }
  return {};
}

// Writes all of `text` to `fd` at its offset: none, or the system's error of what failed.
TSystemError WriteText(int fd, const TOutputText& text) {
  return ReasonOf(text.Each([fd](std::string_view piece) { return WriteAll(fd, piece); }));
}

// Writes all of `text` to the new file `fd`, which is synced once it is whole: the disk is asked
// to take each stretch as soon as it is written, so that the sync finds little left to wait for
// rather than a whole large file. Asking is a hint; where it is not taken, the sync does it all.
// `after`: only the text after its leading temporary, which `fd` is, holding that already.
TSystemError WriteTextSyncing(int fd, const TOutputText& text, bool after = false) {
  std::uint64_t written = 0, asked = 0;
  const auto take = [&](std::string_view piece) {
    const TSystemError error = WriteAll(fd, piece);
    written += piece.size();
    if (!error)
      SendOn(fd, written, asked);
    return error;
  };
  return ReasonOf(after ? text.EachAfterLeadingSpool(take) : text.Each(take));
}

// Writes all of `text` at the start of the file `fd`.
TSystemError WriteTextAt(int fd, const TOutputText& text) {
  off_t at = 0;
  return ReasonOf(text.Each([fd, &at](std::string_view piece) {
    const TSystemError error = WriteAllAt(fd, piece, at);
    at += static_cast<off_t>(piece.size());
    return error;
  }));
}

// The room for `size` bytes in the file `fd`, reserved beyond its end without moving it, so that
// the writes of the commit find it. A file system that cannot reserve is written unreserved. None,
// or the system's error; `reserved` tells whether there is a reservation to release.
TSystemError Reserve(int fd, std::uint64_t size, bool& reserved) {
  reserved = false;
  rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur)
    return {EFBIG};
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) {
    reserved = true;
    return {};
  }
  return errno == EOPNOTSUPP || errno == ENOSYS ? TSystemError{} : LastSystemError();
}

TSystemError SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return LastSystemError();
  // Some file systems cannot sync a folder: what they do not keep is not a failure here.
  const TSystemError error =
      ::fsync(fd) == 0 || errno == EINVAL ? TSystemError{} : LastSystemError();
  ::close(fd);
  return error;
}

// None when `result`, a call's, is 0; else the system's error of the call.
TSystemError ErrorOf(int result) {
  return result == 0 ? TSystemError{} : LastSystemError();
}

} // namespace

void TOutputFile::TWriter::TSystem::DropTemporary() {
  if (!temp_.empty())
    WithSignalsHeld([&] {
      ::unlink(temp_.c_str());
      TUndoOnSignal::NameGone();
    });
  temp_.clear();
  if (tempFd_ >= 0)
    ::close(tempFd_);
  tempFd_ = -1;
}

void TOutputFile::TWriter::Release() {
  TSystem& own = System();
  own.DropTemporary();
  if (kind_ == TKind::InPlace && own.reserved_)
    Cut(own.fd_, own.old_.st_size); // the reservation that was not used
  if (!own.created_.empty())
    ::unlink(own.created_.c_str());
  own.created_.clear();
  if (own.fd_ >= 0)
    ::close(own.fd_);
  own.fd_ = -1;
  own.reserved_ = false;
  own.undo_.reset();
  own.sizeHold_.reset();
}

TSystemError TOutputFile::TWriter::StageOut() {
  TSystem& own = System();
  own.sizeHold_.emplace();
  TSystemError error;
  // The kernel resolves the name, with every protection that it applies to `>`.
  const char* path = path_;
  const int probe = ::open(path, O_PATH | O_CLOEXEC);
  struct stat st {};
  if (probe < 0) {
    error = errno == ENOENT ? own.StageNew() : LastSystemError();
  } else {
    error = ErrorOf(::fstat(probe, &st));
    ::close(probe);
    if (error) {
    } else if (const int held = Writer(own.caller_, st, SpelledDescriptor(path)); held >= 0) {
      error = WriteText(held, *bytes_);
    } else if (HeldByProgram(own.caller_, st)) {
      error = {EBADF}; // not the caller's: as if it were not open
    } else if (!S_ISREG(st.st_mode)) {
      // A device, a FIFO, a folder: opened as `>` opens it, and written at once.
      const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
      error = fd < 0 ? LastSystemError() : WriteText(fd, *bytes_);
      if (fd >= 0 && ::close(fd) != 0 && !error)
        error = LastSystemError();
    } else {
      error = own.StageExisting();
    }
  }
  return error;
}

TSystemError TOutputFile::TWriter::TSystem::StageNew() {
  const std::string_view path(path_);
  if (path.ends_with('/'))
    return {EISDIR}; // the kernel's answer to making a file of such a name
  const int link = ::open(path_, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (link >= 0) {
    // A link that leads nowhere yet: the kernel makes the file it names, which is written in
    // place, and removed again unless the write comes whole.
    ::close(link);
    fd_ = ::open(path_, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno == EEXIST)
      fd_ = ::open(path_, O_RDWR | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd_ < 0)
      return LastSystemError();
    readable_ = true;
    char made[PATH_MAX + 1];
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const ssize_t n = ::readlink(self.c_str(), made, PATH_MAX);
    if (n > 0 && made[0] == '/')
      created_.assign(made, static_cast<std::size_t>(n));
    if (::fstat(fd_, &old_) != 0)
      return LastSystemError();
    const TSystemError error = StageInPlace();
    if (!error && !created_.empty())
      TUndoOnSignal::RemoveName(created_.c_str());
    return error;
  }
  directory_ = Folder(path);
  // Made as `>` would make OUT: mode 0666 less the umask, the folder's default ACL.
  const bool adopted = AdoptSpool();
  if (!adopted) {
    if (const TSystemError error = OpenTemporary(0666))
      return error;
  }
  kind_ = TKind::New;
  if (const TSystemError error = WriteTextSyncing(tempFd_, *bytes_, adopted))
    return error;
  return ErrorOf(::fsync(tempFd_));
}

TSystemError TOutputFile::TWriter::TSystem::StageExisting() {
  fd_ = ::open(path_, O_RDWR | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  readable_ = fd_ >= 0;
  if (fd_ < 0 && errno == EACCES)
    fd_ = ::open(path_, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd_ < 0)
    return LastSystemError();
  if (::fstat(fd_, &old_) != 0)
    return LastSystemError();
  if (!S_ISREG(old_.st_mode)) // it changed meanwhile
    return WriteText(fd_, *bytes_);
  if (StageReplacement())
    return {};
  return StageInPlace();
}

bool TOutputFile::TWriter::TSystem::StageReplacement() {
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
  if (!adopted && OpenTemporary(0600))
    return false; // a folder the user cannot write, one that only /proc shows: in place
  TSystemError error = WriteTextSyncing(tempFd_, *bytes_, adopted);
  if (!error)
    error = CopyMetadata(fd_, old_, tempFd_);
  if (!error)
    error = ErrorOf(::fsync(tempFd_));
  if (error) {
    DropTemporary();
    return false;
  }
  kind_ = TKind::Replace;
  return true;
}

TSystemError TOutputFile::TWriter::TSystem::StageInPlace() {
  // The old bytes are kept until the new ones are whole: who may not read them may not have them
  // overwritten.
  if (!readable_)
    return {EACCES};
  if (const TSystemError error = KeepOldBytes(static_cast<std::uint64_t>(old_.st_size)))
    return error;
  old_.st_size = static_cast<off_t>(backup_.size()); // it may have shrunk meanwhile
  undo_.emplace();
  TUndoOnSignal::Truncate(fd_, old_.st_size);
  if (const TSystemError error = Reserve(fd_, bytes_->Size(), reserved_))
    return error;
  kind_ = TKind::InPlace;
  return {};
}

TSystemError TOutputFile::TWriter::ReadOld(char* into, std::size_t size, std::uint64_t at,
                                           std::size_t& got) {
  return ReadAt(System().fd_, into, size, at, got);
}

TSystemError TOutputFile::TWriter::TSystem::OpenTemporary(mode_t mode) {
  // Unnamed until it is whole, the new file is seen by no one and left by no crash; only /proc
  // can give it a name, and a file system may not have it. Where it cannot be made, for whatever
  // reason, the named one is tried, whose failure is the one that `>` would meet (a folder
  // deleted meanwhile gives EPERM here, ENOENT there).
  if (ProcMounted()) {
    tempFd_ = ::open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (tempFd_ >= 0)
      return {};
  }
  undo_.emplace();
  TSystemError error;
  tempFd_ = WithTemporaryName(
      path_, temp_,
      [mode](const char* name) {
        return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
      },
      error);
  if (tempFd_ < 0) {
    temp_.clear();
    TUndoOnSignal::Nothing();
    return error;
  }
  return {};
}

bool TOutputFile::TWriter::TSystem::AdoptSpool() {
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

TSystemError TOutputFile::TWriter::TSystem::LinkTemporary() {
  // Only a named file can be renamed: the unnamed one takes a free name first.
  if (!temp_.empty())
    return {};
  undo_.emplace();
  const std::string self = "/proc/self/fd/" + std::to_string(tempFd_);
  TSystemError error;
  if (WithTemporaryName(
          path_, temp_,
          [&](const char* name) {
            return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
          },
          error) != 0) {
    temp_.clear();
    return error;
  }
  return {};
}

TSystemError TOutputFile::TWriter::CommitNew() {
  TSystem& own = System();
  if (own.temp_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(own.tempFd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_, AT_SYMLINK_FOLLOW) == 0)
      return SyncFolder(own.directory_);
    if (errno != EEXIST)
      return LastSystemError();
  } else {
    int renamed = ::renameat2(AT_FDCWD, own.temp_.c_str(), AT_FDCWD, path_, RENAME_NOREPLACE);
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS))
      renamed = ::rename(own.temp_.c_str(), path_);
    if (renamed == 0) {
      TUndoOnSignal::Nothing();
      own.temp_.clear();
      return SyncFolder(own.directory_);
    }
    if (errno != EEXIST)
      return LastSystemError();
  }
  // OUT appeared meanwhile: the kernel judges it as for `>`, and it is replaced.
  const int fd = ::open(path_, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0)
    return LastSystemError();
  ::close(fd);
  return CommitReplacement();
}

TSystemError TOutputFile::TWriter::CommitReplacement() {
  TSystem& own = System();
  if (const TSystemError error = own.LinkTemporary())
    return error;
  int renamed = 0;
  TSystemError error;
  WithSignalsHeld([&] {
    renamed = ::rename(own.temp_.c_str(), path_);
    error = LastSystemError();
    if (renamed == 0)
      TUndoOnSignal::NameGone();
  });
  if (renamed == 0) {
    own.temp_.clear();
    return SyncFolder(own.directory_);
  }
  // A mount point, or a name that the folder will not let go: written in place after all.
  if (kind_ == TKind::Replace &&
      (error.code == EBUSY || error.code == EXDEV || error.code == EPERM)) {
    own.DropTemporary();
    TUndoOnSignal::Nothing();
    if (const TSystemError failed = own.StageInPlace())
      return failed;
    return CommitInPlace();
  }
  return error;
}

TSystemError TOutputFile::TWriter::CommitInPlace() {
  TSystem& own = System();
  // From the first write on, a signal writes the old bytes back before the process ends.
  TUndoOnSignal::WriteBack(backup_.data(), backup_.size());
  TSystemError error = WriteTextAt(own.fd_, *bytes_);
  if (!error)
    error = ErrorOf(::ftruncate(own.fd_, static_cast<off_t>(bytes_->Size())));
  if (error) {
    // Old, not neither: the old bytes go back, and the reservation with the cut.
    WriteAllAt(own.fd_, backup_);
    Cut(own.fd_, own.old_.st_size);
    ::fsync(own.fd_);
    TUndoOnSignal::Nothing();
    return error;
  }
  own.reserved_ = false;
  TUndoOnSignal::Nothing();
  own.created_.clear();
  return ErrorOf(::fsync(own.fd_));
}

} // namespace pathplot
