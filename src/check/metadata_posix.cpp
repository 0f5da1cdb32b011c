// The metadata that a replacement of OUT takes over on POSIX systems (Linux): owner, group,
// extended attributes (ACLs among them) and mode, copied from the old file to the new one before
// it takes the old one's place.
//
// The life of a copy: the owner and group first, for changing them may clear the mode's set-id
// bits; a file that cannot have them is better written in place (EPERM). Then the attributes: the
// new file's own (a folder's default ACL) that the old one lacks go, the old one's come. The mode
// last. What the file system cannot keep at all, or the user may not change, is left out, as cp
// leaves it.
#include "check/writer_posix.h"

#include <algorithm>

#include <sys/xattr.h>
#include <unistd.h>

namespace pathplot {

namespace {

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
TSystemError CopyAttributes(int from, int to) {
  std::vector<std::string> names, own;
  if (!AttributeNames([&](char* b, std::size_t s) { return ::flistxattr(from, b, s); }, names) ||
      !AttributeNames([&](char* b, std::size_t s) { return ::flistxattr(to, b, s); }, own))
    return LastSystemError();
  // What the new file took from its folder (a default ACL) and the old one did not have goes.
  for (const std::string& name : own)
    if (std::find(names.begin(), names.end(), name) == names.end() &&
        ::fremovexattr(to, name.c_str()) != 0 && !NotKept(errno))
      return LastSystemError();
  std::vector<char> value;
  for (const std::string& name : names) {
    const ssize_t n = ReadAttribute(from, name, value);
    if (n < 0 && errno == ENODATA)
      continue; // gone meanwhile
    if ((n < 0 ||
         ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(n), 0) != 0) &&
        !NotKept(errno))
      return LastSystemError();
  }
  return {};
}

} // namespace

TSystemError CopyMetadata(int from, const struct stat& old, int to) {
  if (::fchown(to, old.st_uid, old.st_gid) != 0 && !NotKept(errno))
    return LastSystemError();
  struct stat now;
  if (::fstat(to, &now) != 0)
    return LastSystemError();
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid)
    return {EPERM};
  if (const TSystemError error = CopyAttributes(from, to))
    return error;
  if (::fchmod(to, old.st_mode & 07777) != 0 && !NotKept(errno))
    return LastSystemError();
  return {};
}

} // namespace pathplot
