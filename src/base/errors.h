// The failures that are not the user's: defects in the compiler and system
// calls that fail. They end the run with status 2 and one line.
#pragma once

#include <stdexcept>
#include <string>

namespace fern {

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
