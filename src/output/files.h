// Writing the compiler's output: to a file, whole or not at all, or to
// standard output.
#pragma once

#include <string>
#include <string_view>

namespace fern {

// Writes the text to a file. A regular file (or a new one) is written
// whole or not at all: the text goes to a temporary file in the same
// directory, renamed over the target when everything is written, so that a
// failure (SystemError) leaves the old file as it was. A device or a pipe
// is written directly.
void write_output_file(const std::string& name, std::string_view text);

// Whether a descriptor, or two names, refer to the same existing file
// (device and inode), whatever path leads there.
bool same_file(int fd, const std::string& name);
bool same_file(const std::string& first, const std::string& second);

// Writes the text to standard output; SystemError when that fails.
void write_standard_output(std::string_view text);

}  // namespace fern
