// Writing the compiler's output: to a file, whole or not at all, or to
// standard output.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace fern {

// An output file written in pieces. A regular file (or a new one) is
// written whole or not at all: the pieces go to a temporary file in the
// same directory, renamed over the target by commit(); until then, and
// after any failure, the target is as it was and the temporary file goes
// when the OutputFile does. A device or a pipe is written directly, with
// the whole text at commit(). Failures are SystemErrors naming the file:
// opening it in the constructor, the first failed write, close or rename
// in commit().
class OutputFile {
 public:
  explicit OutputFile(const std::string& name);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view piece);
  void commit();

 private:
  std::string name_;    // as the user gave it
  std::string target_;  // the file it names, links followed
  std::string temp_;    // the new file beside a regular target, until renamed
  std::string held_;    // the text for a device or a pipe
  int fd_ = -1;
  int error_ = 0;  // the errno of the first failure
};

// An OutputFile opened with the first piece, for a text written while it
// is still being made: a failure to open the file is reported by commit(),
// once the text is complete, as if the file had been opened only then.
class LateOutputFile {
 public:
  explicit LateOutputFile(std::string name) : name_(std::move(name)) {}

  void write(std::string_view piece);
  void commit();

 private:
  void open();

  std::string name_;
  std::optional<OutputFile> file_;
  std::exception_ptr failure_;
};

// The whole text through an OutputFile.
void write_output_file(const std::string& name, std::string_view text);

// Whether a descriptor, or two names, refer to the same existing file
// (device and inode), whatever path leads there.
bool same_file(int fd, const std::string& name);
bool same_file(const std::string& first, const std::string& second);

// Writes the text to standard output; SystemError when that fails.
void write_standard_output(std::string_view text);

}  // namespace fern
