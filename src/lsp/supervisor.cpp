#include "lsp/supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lsp/changes.h"
#include "lsp/framing.h"
#include "lsp/worker.h"

extern char** environ;

namespace fern::lsp {
namespace {

using json = nlohmann::json;

constexpr int kParseError = -32700;
constexpr int kInternalError = -32603;
constexpr int kRequestFailed = -32803;

// The ids of the requests the supervisor itself sends to a new worker; their
// answers are not the client's.
constexpr std::string_view kReplayIdPrefix = "fernls-replay-";

// A message given to the current worker, until it has handled it.
struct Sent {
  enum class From { ClientRequest, ClientNotification, Replay };
  From from;
  std::uint64_t number;  // in the order the worker reads them, from 1
  json id;               // of a request
  std::string body;      // of a client request, to give to a new worker
  std::string uri;       // the document it is about, if any
};

// An open document as the client sees it now.
struct OpenDocument {
  std::string language;
  json version;
  std::string text;
  bool crashed = false;  // its analysis crashed the worker; left out until it changes
};

struct Worker {
  pid_t pid = -1;
  int in = -1, out = -1, jobs = -1;
  std::string outgoing;  // bytes not yet written to its input
  MessageReader output;
  std::string job_lines;
  std::uint64_t sent = 0;
  std::deque<Sent> unfinished;
  std::optional<std::uint64_t> running_message;
  std::optional<std::string> running_work;  // the document's URI
  bool finished_a_job = false;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// What ended a process, for a message: "signal 11, Segmentation fault".
std::string describe_end(int status) {
  if (WIFSIGNALED(status))
    return "signal " + std::to_string(WTERMSIG(status)) + ", " + strsignal(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// The didOpen notification that gives a worker a document as it is now.
std::string did_open(const std::string& uri, const OpenDocument& doc) {
  const json item = {{"uri", uri}, {"languageId", doc.language}, {"version", doc.version}, {"text", doc.text}};
  return json{{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"}, {"params", {{"textDocument", item}}}}.dump();
}

int exit_status_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 1; }

std::string uri_of(const json& message) {
  const json params = message.value("params", json::object());
  if (!params.is_object() || !params.contains("textDocument") || !params["textDocument"].is_object()) return "";
  const json& uri = params["textDocument"].value("uri", json());
  return uri.is_string() ? uri.get<std::string>() : "";
}

class Supervisor {
 public:
  int run();

 private:
  bool start_worker();
  void stop_reading_worker();
  void on_client_bytes(std::string_view bytes);
  void on_client_message(const std::string& body);
  void mirror_notification(const std::string& method, const json& params);
  bool answered_here(const json& message, const std::string& uri);
  void send_to_worker(Sent::From from, const std::string& body, const json& id, const std::string& uri);
  void send_replay();
  void on_worker_output(std::string_view bytes);
  void on_job_report(std::string_view line);
  void follow_job(std::string_view line);
  void read_job_reports(bool to_the_end);
  std::optional<int> on_worker_end();
  void mark_crashed(const std::string& uri, const std::string& why);
  void send_to_client(const json& message);
  void respond_error(const json& id, int code, const std::string& message);

  Worker worker_;
  MessageReader client_;
  bool client_ended_ = false;
  bool exit_sent_ = false;
  std::optional<json> initialize_params_;
  bool initialized_sent_ = false;
  bool shutdown_sent_ = false;
  std::map<std::string, OpenDocument> documents_;
  std::uint64_t replays_ = 0;
};

// Starts a worker: this program again, with kWorkerArgument, on three new
// pipes (its input, its output, its job reports).
bool Supervisor::start_worker() {
  int in[2], out[2], jobs[2];
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(jobs, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, jobs[1], kJobReportFd);
  // The supervisor ignores SIGPIPE; a worker whose supervisor is gone ends.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  char name[] = "fernls";
  std::string worker_argument = kWorkerArgument;
  char* argv[] = {name, worker_argument.data(), nullptr};
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(in[0]);
  close(out[1]);
  close(jobs[1]);
  if (failed != 0) {
    close(in[1]);
    close(out[0]);
    close(jobs[0]);
    return false;
  }
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  worker_ = Worker{};
  worker_.pid = pid;
  worker_.in = in[1];
  worker_.out = out[0];
  worker_.jobs = jobs[0];
  return true;
}

void Supervisor::send_to_client(const json& message) {
  if (!write_all(STDOUT_FILENO, framed(message.dump(-1, ' ', false, json::error_handler_t::replace)))) _exit(1);
}

void Supervisor::respond_error(const json& id, int code, const std::string& message) {
  send_to_client({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void Supervisor::send_to_worker(Sent::From from, const std::string& body, const json& id, const std::string& uri) {
  worker_.outgoing += framed(body);
  worker_.unfinished.push_back({from, ++worker_.sent, id, from == Sent::From::ClientRequest ? body : "", uri});
}

// ---------------------------------------------------------------- the client's messages

void Supervisor::on_client_bytes(std::string_view bytes) {
  client_.append(bytes);
  while (auto piece = client_.next()) {
    if (!piece->unreadable.empty()) {
      respond_error(nullptr, kParseError, piece->unreadable);
    } else {
      on_client_message(piece->body);
    }
  }
}

void Supervisor::on_client_message(const std::string& body) {
  json message;
  try {
    message = json::parse(body);
  } catch (const json::parse_error& e) {
    respond_error(nullptr, kParseError, std::string("the message is not JSON: ") + e.what());
    return;
  }
  // The worker answers every message, even those that are no request.
  const bool has_method = message.is_object() && message.contains("method") && message["method"].is_string();
  const std::string method = has_method ? message["method"].get<std::string>() : "";
  const bool is_request = has_method && message.contains("id");
  const std::string uri = has_method ? uri_of(message) : "";
  if (is_request && answered_here(message, uri)) return;
  if (method == "initialize" && is_request) initialize_params_ = message.value("params", json::object());
  if (method == "initialized") initialized_sent_ = true;
  if (method == "shutdown" && is_request && initialize_params_) shutdown_sent_ = true;
  if (method == "exit") exit_sent_ = true;
  bool reopened = false;
  if (has_method && !is_request) {
    const auto doc = documents_.find(uri);
    const bool was_crashed = doc != documents_.end() && doc->second.crashed;
    try {
      mirror_notification(method, message.value("params", json::object()));
    } catch (const std::exception&) {
      // The worker refuses it as well.
    }
    // The worker does not know a crashed document: once it has changed, it
    // is opened again with its new text.
    if (was_crashed && method == "textDocument/didChange" && !documents_[uri].crashed) {
      send_to_worker(Sent::From::ClientNotification, did_open(uri, documents_[uri]), nullptr, uri);
      reopened = true;
    }
    if (was_crashed && method == "textDocument/didClose")
      send_to_client({{"jsonrpc", "2.0"},
                      {"method", "textDocument/publishDiagnostics"},
                      {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
  }
  if (reopened) return;
  send_to_worker(is_request ? Sent::From::ClientRequest : Sent::From::ClientNotification, body,
                 is_request ? message["id"] : json(nullptr), uri);
}

// Keeps the open documents as the worker keeps them, to give them to a new
// one: changes apply in order, all or none.
void Supervisor::mirror_notification(const std::string& method, const json& params) {
  if (!initialize_params_ || shutdown_sent_) return;  // the worker drops them too
  if (method == "textDocument/didOpen") {
    const json& item = params.at("textDocument");
    documents_[item.at("uri").get<std::string>()] = {item.value("languageId", "fern"), item.value("version", json(0)),
                                                     item.at("text").get<std::string>()};
  } else if (method == "textDocument/didChange") {
    OpenDocument& doc = documents_.at(params.at("textDocument").at("uri").get<std::string>());
    if (!apply_content_changes(doc.text, params.at("contentChanges"))) return;
    const json& version = params.at("textDocument").value("version", json());
    if (version.is_number_integer()) {
      doc.version = version;
    } else if (doc.version.is_number_integer()) {
      doc.version = doc.version.get<std::int64_t>() + 1;
    }
    doc.crashed = false;
  } else if (method == "textDocument/didClose") {
    documents_.erase(params.at("textDocument").at("uri").get<std::string>());
  }
}

// A request on a document whose analysis crashed is answered here.
bool Supervisor::answered_here(const json& message, const std::string& uri) {
  const auto doc = documents_.find(uri);
  if (doc == documents_.end() || !doc->second.crashed) return false;
  respond_error(message["id"], kRequestFailed,
                "fernls could not analyse this text (its worker crashed); it is analysed again when it changes");
  return true;
}

// ---------------------------------------------------------------- the worker's messages

void Supervisor::on_worker_output(std::string_view bytes) {
  worker_.output.append(bytes);
  while (auto piece = worker_.output.next()) {
    // The answers to the supervisor's own requests stay here.
    if (piece->body.find(kReplayIdPrefix) != std::string::npos) {
      const json message = json::parse(piece->body, nullptr, false);
      const json id = message.is_object() ? message.value("id", json()) : json();
      if (id.is_string() && id.get<std::string>().starts_with(kReplayIdPrefix)) continue;
    }
    if (!write_all(STDOUT_FILENO, framed(piece->body))) _exit(1);
  }
}

void Supervisor::on_job_report(std::string_view line) {
  try {
    follow_job(line);
  } catch (const std::exception&) {
    // A report cut short by a crash tells nothing.
  }
}

void Supervisor::follow_job(std::string_view line) {
  if (line.starts_with("M ")) {
    const std::uint64_t number = std::stoull(std::string(line.substr(2)));
    while (!worker_.unfinished.empty() && worker_.unfinished.front().number < number) worker_.unfinished.pop_front();
    worker_.running_message = number;
  } else if (line.starts_with("W ")) {
    worker_.running_work = json::parse(line.substr(2)).get<std::string>();
  } else if (line == "E") {
    if (worker_.running_message && !worker_.unfinished.empty() &&
        worker_.unfinished.front().number == *worker_.running_message)
      worker_.unfinished.pop_front();
    worker_.running_message.reset();
    worker_.running_work.reset();
    worker_.finished_a_job = true;
  }
}

// Reads the job reports that are there (or all of them, once the worker
// has ended).
void Supervisor::read_job_reports(bool to_the_end) {
  char chunk[4096];
  for (;;) {
    if (!to_the_end) {
      pollfd p{worker_.jobs, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) break;
    }
    const ssize_t got = read(worker_.jobs, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    worker_.job_lines.append(chunk, static_cast<std::size_t>(got));
    if (!to_the_end) break;
  }
  std::size_t end;
  while ((end = worker_.job_lines.find('\n')) != std::string::npos) {
    on_job_report(std::string_view(worker_.job_lines).substr(0, end));
    worker_.job_lines.erase(0, end + 1);
  }
}

void Supervisor::mark_crashed(const std::string& uri, const std::string& why) {
  const auto doc = documents_.find(uri);
  if (doc == documents_.end()) return;
  doc->second.crashed = true;
  const json range = {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}};
  const json diagnostic = {{"range", range},
                           {"severity", 1},
                           {"source", "fernls"},
                           {"message", "fernls: analysing this text crashed its worker (" + why +
                                           "); it is analysed again when the text changes"}};
  send_to_client({{"jsonrpc", "2.0"},
                  {"method", "textDocument/publishDiagnostics"},
                  {"params", {{"uri", uri}, {"version", doc->second.version}, {"diagnostics", {diagnostic}}}}});
}

// The session as it is, for a new worker: initialize, the documents that
// did not crash it, and shutdown if the client asked for it.
void Supervisor::send_replay() {
  auto request = [&](const std::string& method, const json& params) {
    const std::string id = std::string(kReplayIdPrefix) + std::to_string(++replays_);
    send_to_worker(Sent::From::Replay,
                   json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump(), id, "");
  };
  if (!initialize_params_) return;
  request("initialize", *initialize_params_);
  if (initialized_sent_)
    send_to_worker(Sent::From::Replay, R"({"jsonrpc":"2.0","method":"initialized","params":{}})", nullptr, "");
  for (const auto& [uri, doc] : documents_) {
    if (doc.crashed) continue;
    send_to_worker(Sent::From::Replay, did_open(uri, doc), nullptr, uri);
  }
  if (shutdown_sent_) request("shutdown", nullptr);
}

void Supervisor::stop_reading_worker() {
  close(worker_.in);
  close(worker_.out);
  close(worker_.jobs);
  worker_.in = worker_.out = worker_.jobs = -1;
}

// The worker has closed its output: it has ended. Either the session ends
// with it (the exit status, returned) or a new worker takes over.
std::optional<int> Supervisor::on_worker_end() {
  read_job_reports(true);
  int status = 0;
  while (waitpid(worker_.pid, &status, 0) < 0 && errno == EINTR) {
  }
  stop_reading_worker();
  if (exit_sent_ || client_ended_) return exit_status_of(status);
  const std::string why = describe_end(status);
  std::fprintf(stderr, "fernls: the worker ended with %s%s\n", why.c_str(),
               worker_.finished_a_job ? "; a new one takes over" : " before it served anything");
  if (!worker_.finished_a_job) {
    for (const Sent& s : worker_.unfinished)
      if (s.from == Sent::From::ClientRequest) respond_error(s.id, kInternalError, "fernls cannot start its worker");
    return 1;
  }
  // The job that was running caused the crash.
  std::deque<Sent> waiting = std::move(worker_.unfinished);
  if (worker_.running_work) mark_crashed(*worker_.running_work, why);
  // Outside any job, the worker was reading the next message: that one is
  // taken for the cause if it is a request, so that it is not sent again
  // and again.
  const bool reading = !worker_.running_message && !worker_.running_work;
  if (!waiting.empty() && ((worker_.running_message && waiting.front().number == *worker_.running_message) ||
                           (reading && waiting.front().from == Sent::From::ClientRequest))) {
    const Sent crashed = std::move(waiting.front());
    waiting.pop_front();
    if (crashed.from == Sent::From::ClientRequest) {
      respond_error(crashed.id, kInternalError, "internal error: the request crashed fernls's worker (" + why + ")");
    } else {
      mark_crashed(crashed.uri, why);
    }
  }
  if (!start_worker()) {
    std::fputs("fernls: cannot start a new worker\n", stderr);
    return 1;
  }
  send_replay();
  // The requests that were waiting, in their order; the notifications are
  // in the replayed state already.
  for (const Sent& s : waiting) {
    if (s.from != Sent::From::ClientRequest) continue;
    if (!answered_here(json::parse(s.body), s.uri)) send_to_worker(s.from, s.body, s.id, s.uri);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- the loop

int Supervisor::run() {
  std::signal(SIGPIPE, SIG_IGN);
  if (!start_worker()) {
    std::fputs("fernls: cannot start its worker\n", stderr);
    return 2;
  }
  char chunk[1 << 16];
  for (;;) {
    // The client's input is closed for the worker once all of it is given.
    if (client_ended_ && worker_.outgoing.empty() && worker_.in >= 0) {
      close(worker_.in);
      worker_.in = -1;
    }
    pollfd fds[4] = {{client_ended_ ? -1 : STDIN_FILENO, POLLIN, 0},
                     {worker_.out, POLLIN, 0},
                     {worker_.jobs, POLLIN, 0},
                     {worker_.outgoing.empty() ? -1 : worker_.in, POLLOUT, 0}};
    if (poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (fds[0].revents != 0) {
      const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
      if (got > 0) {
        on_client_bytes(std::string_view(chunk, static_cast<std::size_t>(got)));
      } else if (got == 0 || errno != EINTR) {
        client_ended_ = true;
      }
    }
    if (fds[3].revents != 0) {
      const ssize_t n = write(worker_.in, worker_.outgoing.data(), worker_.outgoing.size());
      if (n > 0) {
        worker_.outgoing.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        worker_.outgoing.clear();  // it has ended: its output ends too
      }
    }
    if (fds[2].revents != 0) read_job_reports(false);
    if (fds[1].revents != 0) {
      const ssize_t got = read(worker_.out, chunk, sizeof chunk);
      if (got > 0) {
        on_worker_output(std::string_view(chunk, static_cast<std::size_t>(got)));
      } else if (got == 0 || errno != EINTR) {
        if (const auto status = on_worker_end()) return *status;
      }
    }
  }
}

}  // namespace

int run_supervisor() { return Supervisor().run(); }

}  // namespace fern::lsp
