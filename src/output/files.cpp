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

// The name of a new file beside the target, and its descriptor.
int create_beside(const std::string& name, const std::string& target, std::string& temp) {
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  temp = dir + "." + base + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw SystemError(name, errno);
  return fd;
}

// The mode of the file a new one replaces, or 0666 less the umask.
mode_t mode_for(const struct stat* old) {
  if (old != nullptr) return old->st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(const std::string& name) : name_(name) {
  // A file larger than the size limit must fail as a write, not end the
  // process half-way.
  ::signal(SIGXFSZ, SIG_IGN);
  target_ = resolved_target(name);
  struct stat st{};
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (!exists || S_ISREG(st.st_mode)) {
    fd_ = create_beside(name, target_, temp_);
    if (::fchmod(fd_, mode_for(exists ? &st : nullptr)) != 0) error_ = errno;
    return;
  }
  // A device, a pipe or a terminal: written directly, as it is, once the
  // whole text is there.
  fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) throw SystemError(name, errno);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void OutputFile::write(std::string_view piece) {
  if (temp_.empty()) {
    held_ += piece;
    return;
  }
  // After a failure the pieces are dropped; commit() reports the first one.
  if (error_ == 0) error_ = write_all(fd_, piece);
}

void OutputFile::commit() {
  if (error_ == 0 && !held_.empty()) error_ = write_all(fd_, held_);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && error_ == 0) error_ = errno;
  if (error_ == 0 && !temp_.empty() && ::rename(temp_.c_str(), target_.c_str()) != 0) error_ = errno;
  if (error_ != 0) throw SystemError(name_, error_);
  temp_.clear();
}

void LateOutputFile::open() {
  if (file_ || failure_) return;
  try {
    file_.emplace(name_);
  } catch (const SystemError&) {
    failure_ = std::current_exception();
  }
}

void LateOutputFile::write(std::string_view piece) {
  open();
  if (file_) file_->write(piece);
}

void LateOutputFile::commit() {
  open();
  if (failure_) std::rethrow_exception(failure_);
  file_->commit();
}

void write_output_file(const std::string& name, std::string_view text) {
  OutputFile file(name);
  file.write(text);
  file.commit();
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
