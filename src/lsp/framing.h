// Messages of the protocol cut out of a stream of bytes, as they travel on
// a pipe: "Content-Length: n" (and perhaps other headers), a blank line,
// then n bytes of JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fern::lsp {

// A message body larger than this is refused (and skipped) unread, so that
// a broken peer cannot make a process hold an endless message.
inline constexpr std::uint64_t kMaxMessageBytes = std::uint64_t{1} << 30;

// The headers and body of one message.
std::string framed(std::string_view body);

class MessageReader {
 public:
  struct Piece {
    std::string body;    // a whole body, when `unreadable` is empty
    std::string unreadable;  // why the message cannot be read
  };
  // Bytes that follow those given before.
  void append(std::string_view bytes);
  // The next whole message, if the bytes hold one.
  std::optional<Piece> next();

 private:
  std::optional<std::string_view> header_line();
  std::string buffer_;
  std::size_t start_ = 0;          // of what is not read yet
  std::uint64_t skipping_ = 0;     // bytes of a refused message still to drop
  bool any_header_ = false;        // of the message being read
  std::optional<std::uint64_t> length_;
};

}  // namespace fern::lsp
