// fernls: the Fern language server, speaking the Language Server Protocol
// on standard input and output.
//
// The main thread reads messages and queues them; one worker thread, on a
// stack as large as the compiler's own, handles them in order and runs the
// compiler, so that a program nested too deeply gets the compiler's
// "nesting too deep" and not a crash.
#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "globals/args.h"
#include "base/messages.h"
#include "globals/stack.h"
#include "lsp/server.h"
#include "phases/parse/parser.h"
#include "phases/phases.h"

namespace {

using fern::lsp::json;

// A message body larger than this is refused (and skipped) unread, so that
// a broken client cannot make the server hold an endless message.
constexpr std::size_t kMaxMessageBytes = std::size_t{1} << 30;

struct Incoming {
  std::optional<json> message;
  std::string unreadable;  // why the message could not be read
  bool end = false;        // standard input has ended
};

class Queue {
 public:
  void push(Incoming item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
  }
  // The next message, or none when `until` comes first.
  std::optional<Incoming> pop(std::optional<fern::lsp::Clock::time_point> until) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto waiting = [this] { return !items_.empty(); };
    if (until) {
      if (!ready_.wait_until(lock, *until, waiting)) return std::nullopt;
    } else {
      ready_.wait(lock, waiting);
    }
    Incoming item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Incoming> items_;
};

// Reads "Content-Length: n" headers, a blank line, and n bytes; false at
// the end of the input.
bool read_message(std::istream& in, Queue& queue) {
  bool has_length = false;
  std::size_t length = 0;
  std::string line;
  bool any_header = false;
  for (;;) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      if (any_header) break;
      continue;
    }
    any_header = true;
    const std::size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "content-length" && colon != std::string::npos) {
      try {
        length = std::stoull(line.substr(colon + 1));
        has_length = true;
      } catch (const std::exception&) {
        has_length = false;
      }
    }
  }
  if (!has_length) {
    queue.push({std::nullopt, "a message without a valid Content-Length header", false});
    return true;
  }
  if (length > kMaxMessageBytes) {
    in.ignore(static_cast<std::streamsize>(length));
    queue.push({std::nullopt, "a message larger than the server accepts", false});
    return static_cast<bool>(in);
  }
  std::string body(length, '\0');
  if (!in.read(body.data(), static_cast<std::streamsize>(body.size()))) return false;
  try {
    queue.push({json::parse(body), "", false});
  } catch (const json::parse_error& e) {
    queue.push({std::nullopt, std::string("the message is not JSON: ") + e.what(), false});
  }
  return true;
}

void write_message(const json& message) {
  const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
  const std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  std::fwrite(header.data(), 1, header.size(), stdout);
  std::fwrite(body.data(), 1, body.size(), stdout);
  std::fflush(stdout);
}

struct Worker {
  Queue* queue;
  int status = 1;
};

void* serve(void* argument) {
  auto* worker = static_cast<Worker*>(argument);
  fern::lsp::Server server(write_message);
  // Messages come first; the work between them (diagnostics when typing
  // pauses, analyses ahead of requests) is done when none is waiting.
  for (;;) {
    std::optional<Incoming> item = worker->queue->pop(server.next_work());
    if (!item) {
      server.work();
      continue;
    }
    if (item->end) break;
    if (item->message) {
      server.handle(*item->message);
    } else {
      server.reject_unreadable(item->unreadable);
    }
    if (server.exited()) break;
  }
  worker->status = server.exit_status();
  std::fflush(stdout);
  // The reader may be blocked on standard input: the process ends here.
  std::_Exit(worker->status);
}

// The worker runs on fernc's own stack, so that the nesting budget, and
// with it "nesting too deep", are fernc's. Only reserved, not touched.
bool start_worker(Worker& worker, pthread_t& thread) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  fern::pipeline_stack_bytes = fern::kPipelineStackBytes;
  const bool started = pthread_attr_setstacksize(&attr, fern::kPipelineStackBytes) == 0 &&
                       pthread_create(&thread, &attr, serve, &worker) == 0;
  pthread_attr_destroy(&attr);
  return started;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  fern::args = fern::Args{};
  fern::load::init();
  Queue queue;
  Worker worker{&queue};
  pthread_t thread;
  if (!start_worker(worker, thread)) {
    const std::string megabytes = std::to_string(fern::kPipelineStackBytes >> 20);
    std::fputs(("fernls: " + fern::message(fern::Msg::NoStack, {megabytes}) + "\n").c_str(), stderr);
    return 2;
  }
  while (read_message(std::cin, queue)) {
  }
  queue.push({std::nullopt, "", true});
  pthread_join(thread, nullptr);
  return worker.status;
}
