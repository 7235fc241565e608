// Reading whole inputs, and running a shell command over pipes.
#pragma once

#include <string>
#include <string_view>

namespace fern {

// Reads a descriptor to its end. The buffer starts at `chunk` bytes and
// doubles when full, so any size costs linear time. Throws SystemError
// naming `what` on a read error.
std::string read_to_end(int fd, const std::string& what, std::size_t chunk = 512);

// Opens a named file and reads it to its end; its size is only a hint, so
// pipes and other special files are read whole too.
std::string read_file(const std::string& name);

struct CommandResult {
  std::string output;  // everything the command wrote on its standard output
  int exit_status = 0;  // valid when !signaled
  bool signaled = false;
  int signal = 0;
};

// Runs `command` with /bin/sh -c. When `input` is given it is fed to the
// command's standard input while its output is collected, so neither side
// can stall on a full pipe; a command that stops reading early is not an
// error here (its exit status tells). Otherwise the command inherits
// standard input. `on_started` runs once the command has been started.
CommandResult run_shell(const std::string& command, const std::string* input, void (*on_started)());

// The text quoted for the shell, safe whatever bytes it holds.
std::string shell_quote(std::string_view text);

}  // namespace fern
