// Text sinks: a string, or a stream written in large pieces.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace fern {

class TextSink {
 public:
  virtual ~TextSink() = default;
  void put(std::string_view s) {
    buf_.append(s);
    if (buf_.size() >= kChunk) spill();
  }
  void put(char c) {
    buf_.push_back(c);
    if (buf_.size() >= kChunk) spill();
  }
  std::size_t size() const { return written_ + buf_.size(); }  // characters put so far
  void fill(char c, std::size_t n) {
    buf_.append(n, c);
    if (buf_.size() >= kChunk) spill();
  }

 protected:
  static constexpr std::size_t kChunk = 1 << 16;
  virtual void spill() {}
  std::string buf_;
  std::size_t written_ = 0;  // spilled already
};

class StringSink final : public TextSink {
 public:
  std::string take() { return std::move(buf_); }
};

// Writes to a stream whenever a chunk has gathered. Used for diagnostics
// and dumps on standard error, where a failed write has nowhere to be
// reported.
class FileSink final : public TextSink {
 public:
  explicit FileSink(std::FILE* f) : f_(f) {}
  ~FileSink() override { flush(); }
  void flush() { spill(); }

 private:
  void spill() override {
    if (!buf_.empty()) std::fwrite(buf_.data(), 1, buf_.size(), f_);
    written_ += buf_.size();
    buf_.clear();
  }
  std::FILE* f_;
};

// Writes bytes to standard error at once (unbuffered stream semantics).
void write_stderr(std::string_view s);

// While it lives, what write_stderr writes on the calling thread goes to
// the receiver instead, one call for each write: a tool that runs the
// phases in process (the language server) reads their diagnostics there.
// Diversions nest; the innermost one receives.
class StderrDiversion {
 public:
  using Receiver = std::function<void(std::string_view)>;
  explicit StderrDiversion(Receiver receiver);
  ~StderrDiversion();
  StderrDiversion(const StderrDiversion&) = delete;
  StderrDiversion& operator=(const StderrDiversion&) = delete;

 private:
  friend void write_stderr(std::string_view s);
  Receiver receiver_;
  StderrDiversion* outer_;
};

}  // namespace fern
