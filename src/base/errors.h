// The failures: the user's (a FatalError carries what to print, and the run
// ends with status 1), and those that are not the user's: defects in the
// compiler and system calls that fail, which end the run with status 2 and
// one line.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "base/position.h"

namespace fern {

// A diagnostic: nothing more to print, a message without location, or a
// message at a source location (node_msg in diag/diagnostics.h locates one about a
// tree node when it is made).
struct Error {
  enum class Kind { NoMsg, Msg, LocMsg };

  Kind kind = Kind::NoMsg;
  std::string text;
  Loc loc;

  static Error no_msg() { return {}; }
  static Error msg(std::string text) { return {Kind::Msg, std::move(text), {}}; }
  static Error loc_msg(const Loc& loc, std::string text) { return {Kind::LocMsg, std::move(text), loc}; }
};

using ErrorList = std::vector<Error>;

// The one user-facing failure: the pipeline prints the carried error and
// ends the run with status 1.
class FatalError : public std::exception {
 public:
  explicit FatalError(Error error) : error_(std::move(error)) {}
  const Error& error() const { return error_; }
  const char* what() const noexcept override { return "FatalError"; }

 private:
  Error error_;
};

// A node that an operation cannot handle: a defect in a phase.
class InvalidNode : public std::logic_error {
 public:
  explicit InvalidNode(const std::string& detail) : std::logic_error("InvalidNode: " + detail) {}
};

// A phase was handed the wrong kind of representation: a defect in the driver.
class InvalidInput : public std::logic_error {
 public:
  explicit InvalidInput(const std::string& phase) : std::logic_error("InvalidInput: phase " + phase) {}
};

// A system call failed in a way that no phase reports as a diagnostic.
class SystemError : public std::runtime_error {
 public:
  SystemError(const std::string& what, int err);
};

}  // namespace fern
