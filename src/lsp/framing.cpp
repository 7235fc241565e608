/*
 * MessageReader cuts protocol messages out of bytes that arrive in arbitrary chunks: append stores
 * them in one buffer, and next reads header lines and then the body from start_ onward. The state
 * kept between calls (length_, any_header_, skipping_) lets a message split across many appends
 * resume where it stopped. framed builds the header that next expects to find.
 */
#include "lsp/framing.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace fern::lsp {

std::string framed(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

void MessageReader::append(std::string_view bytes) {
  if (skipping_ > 0) {
    // Bytes of a refused oversized body are dropped before they reach the buffer, possibly over
    // several appends.
    const std::size_t dropped = static_cast<std::size_t>(std::min<std::uint64_t>(skipping_, bytes.size()));
    skipping_ -= dropped;
    bytes.remove_prefix(dropped);
  }
  // What was read goes once it is most of the buffer: each byte moves a
  // bounded number of times.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

// The next line of the headers (without its line break), if it is whole.
std::optional<std::string_view> MessageReader::header_line() {
  const std::size_t end = buffer_.find('\n', start_);
  if (end == std::string::npos) return std::nullopt;
  std::string_view line(buffer_.data() + start_, end - start_);
  start_ = end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::optional<MessageReader::Piece> MessageReader::next() {
  // Nothing is read until the whole refused body has passed through append.
  if (skipping_ > 0) return std::nullopt;
  // The headers, up to the blank line that ends them (blank lines before
  // any header are skipped).
  while (!length_.has_value() || any_header_) {
    const std::size_t line_start = start_;
    const auto line = header_line();
    if (!line) {
      // A partial line is read again once more bytes arrive; whole header lines already read stay
      // consumed, their effect kept in length_ and any_header_.
      start_ = line_start;
      return std::nullopt;
    }
    if (line->empty()) {
      if (!any_header_) continue;
      any_header_ = false;
      if (!length_) return Piece{"", "a message without a valid Content-Length header"};
      break;
    }
    any_header_ = true;
    const std::size_t colon = line->find(':');
    std::string name(line->substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A line without a colon yields the whole line as its name and is ignored, as are other
    // headers.
    if (name != "content-length" || colon == std::string_view::npos) continue;
    std::string_view value = line->substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (error == std::errc() && end != value.data()) {
      length_ = n;
    } else {
      // A later unreadable Content-Length, such as "Content-Length: abc", cancels an earlier valid
      // one.
      length_.reset();
    }
  }
  const std::uint64_t length = *length_;
  // For example, a length of 2^31 with 100 bytes buffered drops those 100 and leaves 2^31 - 100 in
  // skipping_.
  if (length > kMaxMessageBytes) {
    length_.reset();
    const std::size_t available = buffer_.size() - start_;
    const std::size_t dropped = static_cast<std::size_t>(std::min<std::uint64_t>(length, available));
    start_ += dropped;
    skipping_ = length - dropped;
    return Piece{"", "a message larger than the server accepts"};
  }
  // The body is not complete yet; length_ stays set so the next call goes straight back here.
  if (buffer_.size() - start_ < length) return std::nullopt;
  Piece piece{buffer_.substr(start_, static_cast<std::size_t>(length)), ""};
  start_ += static_cast<std::size_t>(length);
  length_.reset();
  return piece;
}

}  // namespace fern::lsp
