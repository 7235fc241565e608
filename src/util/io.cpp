#include "util/io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/errors.h"

extern char** environ;

namespace fern {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void adopt(int fd) {
    reset();
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

void make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw SystemError("pipe", errno);
  read_end.adopt(fds[0]);
  write_end.adopt(fds[1]);
}

// Appends what one read returns; false at end of input.
bool read_some(int fd, std::string& buf, std::size_t& used, const std::string& what) {
  if (used == buf.size()) buf.resize(buf.size() * 2);
  for (;;) {
    ssize_t n = ::read(fd, buf.data() + used, buf.size() - used);
    if (n > 0) {
      used += static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return true;
    throw SystemError(what, errno);
  }
}

// SIGPIPE would kill the compiler when the command stops reading; while
// feeding it, a broken pipe must show up as EPIPE instead.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &saved_);
  }
  ~IgnoreSigpipe() { ::sigaction(SIGPIPE, &saved_, nullptr); }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

 private:
  struct sigaction saved_{};
};

pid_t spawn_shell(const std::string& command, int child_stdin, int child_stdout) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (child_stdin >= 0) posix_spawn_file_actions_adddup2(&actions, child_stdin, 0);
  posix_spawn_file_actions_adddup2(&actions, child_stdout, 1);
  std::string sh = "/bin/sh", dash_c = "-c", cmd = command;
  char* argv[] = {sh.data(), dash_c.data(), cmd.data(), nullptr};
  pid_t pid = -1;
  int err = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) throw SystemError("/bin/sh", err);
  return pid;
}

// Writes input and reads output at the same time until the output ends.
std::string pump(int to_child, const std::string* input, int from_child) {
  std::string out(512, '\0');
  std::size_t used = 0;
  std::size_t written = 0;
  Fd writer(to_child);
  if (to_child >= 0) ::fcntl(to_child, F_SETFL, O_NONBLOCK);
  for (;;) {
    bool writing = writer.get() >= 0;
    if (writing && written == input->size()) {
      writer.reset();  // the command sees end of input
      writing = false;
    }
    pollfd fds[2] = {{from_child, POLLIN, 0}, {writer.get(), POLLOUT, 0}};
    if (::poll(fds, writing ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      throw SystemError("poll", errno);
    }
    if (writing && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      ssize_t n = ::write(writer.get(), input->data() + written, input->size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      else if (n < 0 && errno == EPIPE) writer.reset();  // the command stopped reading
      else if (n < 0 && errno != EINTR && errno != EAGAIN) throw SystemError("write to preprocessor", errno);
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (!read_some(from_child, out, used, "read from preprocessor")) break;
    }
  }
  out.resize(used);
  return out;
}

}  // namespace

std::string read_to_end(int fd, const std::string& what, std::size_t chunk) {
  std::string buf(chunk, '\0');
  std::size_t used = 0;
  while (read_some(fd, buf, used, what)) {}
  buf.resize(used);
  return buf;
}

std::string read_file(const std::string& name) {
  int raw = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (raw < 0) throw SystemError(name, errno);
  Fd fd(raw);
  struct stat st{};
  std::size_t hint = 512;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    hint = static_cast<std::size_t>(st.st_size) + 1;  // +1 sees the end in one pass
  return read_to_end(fd.get(), name, hint);
}

CommandResult run_shell(const std::string& command, const std::string* input, void (*on_started)()) {
  IgnoreSigpipe guard;
  Fd out_read, out_write, in_read, in_write;
  make_pipe(out_read, out_write);
  if (input != nullptr) make_pipe(in_read, in_write);
  pid_t pid = spawn_shell(command, input != nullptr ? in_read.get() : -1, out_write.get());
  out_write.reset();
  in_read.reset();
  if (on_started != nullptr) on_started();

  CommandResult result;
  result.output = pump(in_write.release(), input, out_read.get());

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw SystemError("waitpid", errno);
  }
  if (WIFSIGNALED(status)) {
    result.signaled = true;
    result.signal = WTERMSIG(status);
  } else {
    result.exit_status = WEXITSTATUS(status);
  }
  return result;
}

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

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += "'";
  return out;
}

}  // namespace fern
