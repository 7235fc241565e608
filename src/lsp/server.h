// The language server's state and its answers: the open documents, and one
// handler for each method of the protocol. Messages are handled one at a
// time, in the order they came; the diagnostics of a changed document wait
// until it has not changed for a moment, and are then computed by running
// the compiler on its text.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "lsp/analysis.h"
#include "lsp/compile.h"
#include "lsp/text.h"

namespace fern::lsp {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// How long a document must stay unchanged before its diagnostics are
// computed: typing does not start a compilation at every key.
inline constexpr std::chrono::milliseconds kDebounce{100};

struct Document {
  std::string uri;
  std::string path;       // empty when the URI is not a file
  std::string file;       // the name the compiler gives it: path, or kUnnamedDocument
  std::string directory;  // where its includes are found
  std::string text;
  std::int64_t version = 0;
  std::unique_ptr<LineIndex> lines;          // of text; made when needed
  std::shared_ptr<const Analysis> analysis;  // of text; made when needed
  std::optional<Clock::time_point> diagnostics_due;
};

class Server {
 public:
  // `send` writes one message to the client.
  explicit Server(std::function<void(const json&)> send);

  // Handles one message of the client (a request or a notification).
  void handle(const json& message);
  // Answers a message that could not be read as JSON.
  void reject_unreadable(const std::string& reason);
  // When there is work to do between messages: diagnostics that are due,
  // or the analysis of a document that has none (made ahead of the
  // requests, which then answer at once). None when there is nothing.
  std::optional<Clock::time_point> next_work() const;
  // Does one piece of that work: publishes the diagnostics that are due,
  // or else analyses one document.
  void work();

  // Calls `observer` with a document's URI before each piece of work on it.
  void on_work_start(std::function<void(const std::string& uri)> observer) { on_work_start_ = std::move(observer); }

  bool exited() const { return exited_; }
  int exit_status() const { return shutdown_ ? 0 : 1; }

 private:
  using Handler = json (Server::*)(const json& params);
  void respond(const json& id, const json& result);
  void respond_error(const json& id, int code, const std::string& message);
  void notify(const std::string& method, const json& params);

  json initialize(const json& params);
  json shutdown(const json& params);
  json hover(const json& params);
  json definition(const json& params);
  json references(const json& params);
  json document_symbols(const json& params);
  json prepare_rename(const json& params);
  json rename(const json& params);
  json completion(const json& params);
  json semantic_tokens(const json& params);

  void work_once();
  void did_open(const json& params);
  void did_change(const json& params);
  void did_close(const json& params);

  Document& document(const json& params);
  const LineIndex& lines(Document& doc);
  const Analysis& analysis(Document& doc);
  void publish_diagnostics(Document& doc);
  std::int64_t include_line(Document& doc, std::string_view file);

  // The loaded-text offset of the request's position, if it names a place
  // of the document.
  std::optional<std::uint32_t> request_offset(Document& doc, const json& params);
  // The name written there, if any.
  const Occurrence* request_occurrence(Document& doc, const json& params);
  json range_of(Document& doc, const Loc& loc);
  bool in_document(const Document& doc, const Loc& loc) const { return loc.file.str() == doc.file; }
  json location_of(Document& doc, const Loc& loc);
  std::string uri_of_file(const Document& doc, std::string_view file) const;

  std::function<void(const json&)> send_;
  std::function<void(const std::string& uri)> on_work_start_;
  std::map<std::string, Document> documents_;
  bool initialized_ = false;
  bool shutdown_ = false;
  bool exited_ = false;
};

}  // namespace fern::lsp
