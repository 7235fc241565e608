#include "base/input.h"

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
#include "base/memory.h"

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

// Room for `size` bytes to be read into: the text is read whole, so the
// pages it adds come at once rather than one fault each.
void grow_for_reading(std::string& buf, std::size_t size) {
  buf.reserve(size);
  make_resident(buf.data() + buf.size(), size - buf.size());
  buf.resize(size);
}

// Appends what one read returns; false at end of input.
bool read_some(int fd, std::string& buf, std::size_t& used, const std::string& what) {
  if (used == buf.size()) grow_for_reading(buf, buf.size() * 2);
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
  out.shrink_to_fit();  // the text stays for the whole run: not the room it grew into
  return out;
}

}  // namespace

std::string read_to_end(int fd, const std::string& what, std::size_t chunk) {
  std::string buf;
  grow_for_reading(buf, chunk);
  std::size_t used = 0;
  while (read_some(fd, buf, used, what)) {}
  buf.resize(used);
  // The text stays for the whole run: not much more room than it needs,
  // but no copy of a file read into room of its own size.
  if (buf.capacity() - used > used / 8 + chunk) buf.shrink_to_fit();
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
