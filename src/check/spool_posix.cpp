// The spool on POSIX systems (Linux): the temporary file that holds a long listing while the
// input is read (TSpoolFile; the reading back is writer.cpp's).
//
// The life of a spool: none until its first append. Then, when it is meant for OUT and OUT is a
// regular file or yet to be made, an unnamed file (O_TMPFILE) in OUT's folder, on OUT's file
// system, its bytes sent on to the disk as they come: the writer may adopt it as OUT's new file.
// Otherwise an unnamed file in $TMPDIR or /tmp, or, where the file system cannot make one, a
// named one whose name goes at once (a signal meanwhile removes it too). Its bytes are appended,
// a size limit's signal held, and read back only up to what was appended: adopted, it may grow.
#include "check/output.h"
#include "check/writer_posix.h"

#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace pathplot {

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
      TSystemError error;
      // Named for as long as it takes to remove the name; a signal meanwhile removes it too.
      TUndoOnSignal undo;
      fd_ = WithTemporaryName(
          directory_ + "/pathplot-check", name,
          [](const char* made) {
            return ::open(made, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
          },
          error);
      if (fd_ < 0)
        return {error, TStep::CreateTemporary, directory_.c_str()};
      ::unlink(name.c_str());
    }
  }
  TSizeLimitHold hold;
  const TSystemError error = WriteAll(fd_, bytes);
  if (error && madeBeside_) // OUT's own file system refused it: the failure is OUT's
    return {error, TStep::Write, beside_};
  if (!error) {
    size_ += bytes.size();
    if (madeBeside_)
      SendOn(fd_, size_, synced_);
  }
  return {error, TStep::WriteTemporary, directory_.c_str()};
}

} // namespace pathplot
