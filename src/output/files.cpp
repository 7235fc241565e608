#include "output/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/errors.h"

namespace fern {
namespace {

// The errno of the first failed write, or 0.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

namespace {

// Writes the whole text to an open descriptor and closes it; the errno of
// the first failure, or 0.
int write_and_close(int fd, std::string_view text) {
  int err = write_all(fd, text);
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

// Where the file named `name` really lies: a symbolic link is followed, so
// that writing replaces the file it points to, not the link (a dangling
// link names the file to create).
std::string resolved_target(const std::string& name) {
  struct stat st{};
  if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
  if (char* real = ::realpath(name.c_str(), nullptr)) {
    std::string out(real);
    std::free(real);
    return out;
  }
  std::string link(4096, '\0');
  const ssize_t n = ::readlink(name.c_str(), link.data(), link.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return name;
  link.resize(static_cast<std::size_t>(n));
  const std::size_t slash = name.rfind('/');
  if (link.front() == '/' || slash == std::string::npos) return link;
  return name.substr(0, slash + 1) + link;
}

// Writes a regular file whole or not at all: the text goes to a new file
// beside the target, which is renamed over the target once everything is
// written. A failure leaves the target as it was. The new file gets the
// mode of the file it replaces, or 0666 less the umask.
void replace_regular_file(const std::string& name, const std::string& target, const struct stat* old,
                          std::string_view text) {
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = dir + "." + base + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw SystemError(name, errno);
  mode_t mode = 0;
  if (old != nullptr) {
    mode = old->st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  int err = ::fchmod(fd, mode) != 0 ? errno : 0;
  const int write_err = write_and_close(fd, text);
  if (err == 0) err = write_err;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    throw SystemError(name, err);
  }
}

}  // namespace

void write_output_file(const std::string& name, std::string_view text) {
  // A file larger than the size limit must fail as a write, not end the
  // process half-way.
  ::signal(SIGXFSZ, SIG_IGN);
  const std::string target = resolved_target(name);
  struct stat st{};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (!exists || S_ISREG(st.st_mode)) {
    replace_regular_file(name, target, exists ? &st : nullptr, text);
    return;
  }
  // A device, a pipe or a terminal: written directly, as it is.
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw SystemError(name, errno);
  if (int err = write_and_close(fd, text); err != 0) throw SystemError(name, err);
}

bool same_file(int fd, const std::string& name) {
  struct stat a{}, b{};
  return ::fstat(fd, &a) == 0 && ::stat(name.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_file(const std::string& first, const std::string& second) {
  struct stat a{}, b{};
  return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

void write_standard_output(std::string_view text) {
  if (int err = write_all(STDOUT_FILENO, text); err != 0) throw SystemError("standard output", err);
}

}  // namespace fern
