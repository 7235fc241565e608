// The worker process of fernls, which speaks the Language Server Protocol
// on standard input and output.
//
// The main thread reads messages and queues them; one serving thread, on a
// stack as large as the compiler's own, handles them in order and runs the
// compiler, so that a program nested too deeply gets the compiler's
// "nesting too deep" and not a crash. Each job it starts and ends is
// reported on kJobReportFd, for the supervisor.
#include "lsp/worker.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "globals/args.h"
#include "base/messages.h"
#include "globals/stack.h"
#include "lsp/framing.h"
#include "lsp/server.h"
#include "phases/parse/parser.h"
#include "phases/phases.h"

namespace {

using fern::lsp::json;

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

// Reads the messages of standard input into the queue, until its end.
void read_messages(Queue& queue) {
  fern::lsp::MessageReader reader;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    reader.append(std::string_view(chunk, static_cast<std::size_t>(got)));
    while (auto piece = reader.next()) {
      if (!piece->unreadable.empty()) {
        queue.push({std::nullopt, piece->unreadable, false});
        continue;
      }
      try {
        queue.push({json::parse(piece->body), "", false});
      } catch (const json::parse_error& e) {
        queue.push({std::nullopt, std::string("the message is not JSON: ") + e.what(), false});
      }
    }
  }
}

void write_message(const json& message) {
  const std::string out = fern::lsp::framed(message.dump(-1, ' ', false, json::error_handler_t::replace));
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

struct Worker {
  Queue* queue;
  int status = 1;
};

// Reports a job's start or end to the supervisor, if there is one.
void report_job(const std::string& line) {
  // Not inherited by the preprocessor's processes, which would hold it open.
  static const bool supervised = fcntl(fern::lsp::kJobReportFd, F_SETFD, FD_CLOEXEC) != -1;
  if (!supervised) return;
  const std::string text = line + "\n";
  // One write of a few bytes to a pipe is atomic; a failure (no reader)
  // only loses the report.
  [[maybe_unused]] const ssize_t written = write(fern::lsp::kJobReportFd, text.data(), text.size());
}

void* serve(void* argument) {
  auto* worker = static_cast<Worker*>(argument);
  fern::lsp::Server server(write_message);
  server.on_work_start([](const std::string& uri) { report_job("W " + fern::lsp::json(uri).dump()); });
  // Messages come first; the work between them (diagnostics when typing
  // pauses, analyses ahead of requests) is done when none is waiting.
  std::uint64_t messages = 0;
  for (;;) {
    std::optional<Incoming> item = worker->queue->pop(server.next_work());
    if (!item) {
      server.work();
      report_job("E");
      continue;
    }
    if (item->end) break;
    report_job("M " + std::to_string(++messages));
    if (item->message) {
      server.handle(*item->message);
    } else {
      server.reject_unreadable(item->unreadable);
    }
    report_job("E");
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

int fern::lsp::run_worker() {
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
  read_messages(queue);
  queue.push({std::nullopt, "", true});
  pthread_join(thread, nullptr);
  return worker.status;
}
