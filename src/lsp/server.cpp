/*
 * Server takes each decoded JSON-RPC message through handle and keeps every open document by URI,
 * with its text, a line index and an Analysis both built lazily, and a time at which its
 * diagnostics are due. All replies and notifications leave through the send callback given to the
 * constructor. Requests are answered at once from the document's Analysis, while next_work and
 * work let the caller compile diagnostics and build analyses between messages, one document per
 * call to work. Failures thrown by a handler become error responses, with the code carried by a
 * RequestError, or invalid parameters for a failed JSON access.
 */
#include "lsp/server.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <set>
#include <stdexcept>

#include "base/names.h"
#include "lsp/changes.h"
#include "lsp/crash_hook.h"

namespace fern::lsp {
namespace {

// Error codes of JSON-RPC and of the protocol.
enum ErrorCode {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
  kServerNotInitialized = -32002,
  kRequestFailed = -32803,
};

// A request that cannot be answered, with the code to answer with.
class RequestError : public std::runtime_error {
 public:
  RequestError(int error_code, const std::string& message) : std::runtime_error(message), code(error_code) {}
  int code;
};

// The same list makes is_identifier refuse a new name and is offered by completion after the names
// in scope.
const char* const kKeywords[] = {"if",     "else", "while", "do",   "for",  "return", "extern",
                                 "export", "int",  "float", "bool", "void", "true",   "false"};

// The legend of the semantic tokens: the index of each type and the bit of
// each modifier.
const char* const kTokenTypes[] = {"function", "variable", "parameter", "type"};
// Each value must equal the index of its name in kTokenTypes, since the client reads the type of a
// token as an index into the legend that initialize sends.
enum TokenType { kFunctionToken, kVariableToken, kParameterToken, kTypeToken };
const char* const kTokenModifiers[] = {"declaration", "readonly", "static", "global"};
// The value of each modifier is 1 << i for the i-th name in kTokenModifiers, and a token ORs them;
// a declaration of a global is 1 | 4 | 8 = 13.
enum TokenModifier { kDeclarationBit = 1, kReadonlyBit = 2, kStaticBit = 4, kGlobalBit = 8 };

bool is_identifier(const std::string& name) {
  // Only ASCII is accepted: "x_1" is a name, while "_x", "1x" and "while" are not.
  if (name.empty() || !((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) return false;
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return std::find(std::begin(kKeywords), std::end(kKeywords), name) == std::end(kKeywords);
}

// A missing or mistyped member throws a json exception, which handle answers with kInvalidParams.
TextPosition position_param(const json& params) {
  const json& p = params.at("position");
  return {p.at("line").get<std::int64_t>(), p.at("character").get<std::int64_t>()};
}

}  // namespace

Server::Server(std::function<void(const json&)> send) : send_(std::move(send)) {}

void Server::respond(const json& id, const json& result) {
  send_({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

void Server::respond_error(const json& id, int code, const std::string& message) {
  send_({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void Server::notify(const std::string& method, const json& params) {
  send_({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

void Server::reject_unreadable(const std::string& reason) { respond_error(nullptr, kParseError, reason); }

void Server::handle(const json& message) {
  if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
    // A response to a request of ours (none is sent) needs no answer.
    if (message.is_object() && message.contains("id") && (message.contains("result") || message.contains("error")))
      return;
    // The id is echoed back when there is one, otherwise the error goes out with a null id.
    respond_error(message.is_object() && message.contains("id") ? message["id"] : json(nullptr), kInvalidRequest,
                  "not a request or notification");
    return;
  }
  const std::string method = message["method"];
  const json params = message.value("params", json::object());
  // Any id member, even a null one, makes the message a request that is answered.
  const bool is_request = message.contains("id");
  const json id = is_request ? message["id"] : json(nullptr);

  // Built once, on the first message; each entry is a member function pointer called through
  // this->*.
  static const std::map<std::string, Handler> requests = {
      {"initialize", &Server::initialize},
      {"shutdown", &Server::shutdown},
      {"textDocument/hover", &Server::hover},
      {"textDocument/definition", &Server::definition},
      {"textDocument/references", &Server::references},
      {"textDocument/documentSymbol", &Server::document_symbols},
      {"textDocument/prepareRename", &Server::prepare_rename},
      {"textDocument/rename", &Server::rename},
      {"textDocument/completion", &Server::completion},
      {"textDocument/semanticTokens/full", &Server::semantic_tokens},
  };
  try {
    if (!is_request) {
      // exit is accepted at any time, even before initialize, and is only recorded in exited_.
      if (method == "exit") {
        exited_ = true;
      } else if (!initialized_ || shutdown_) {
        // Notifications before initialize or after shutdown are dropped.
      } else if (method == "textDocument/didOpen") {
        did_open(params);
      } else if (method == "textDocument/didChange") {
        did_change(params);
      } else if (method == "textDocument/didClose") {
        did_close(params);
      }
      return;  // other notifications ($/cancelRequest, initialized, ...) need nothing
    }
    const auto handler = requests.find(method);
    // Checked in this order, an unknown method gets kMethodNotFound even before initialize, and a
    // known one before initialize gets kServerNotInitialized.
    if (handler == requests.end()) throw RequestError(kMethodNotFound, "unknown method " + method);
    if (!initialized_ && method != "initialize") throw RequestError(kServerNotInitialized, "not initialized");
    if (shutdown_) throw RequestError(kInvalidRequest, "the server is shutting down");
    crash_if_testing_request(method);
    // Whatever the handler returns, null included, is sent as the result.
    respond(id, (this->*handler->second)(params));
  } catch (const RequestError& e) {
    if (is_request) respond_error(id, e.code, e.what());
  } catch (const json::exception& e) {
    if (is_request) respond_error(id, kInvalidParams, std::string("invalid parameters: ") + e.what());
  } catch (const std::exception& e) {
    if (is_request) respond_error(id, kInternalError, std::string("internal error: ") + e.what());
  } catch (...) {
    if (is_request) respond_error(id, kInternalError, "internal error");
  }
}

// ---------------------------------------------------------------- lifecycle

json Server::initialize(const json&) {
  // A second initialize is answered again in the same way.
  initialized_ = true;
  json legend = {{"tokenTypes", kTokenTypes}, {"tokenModifiers", kTokenModifiers}};
  return {
      {"capabilities",
       {{"positionEncoding", "utf-16"},
        {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
        {"hoverProvider", true},
        {"definitionProvider", true},
        {"referencesProvider", true},
        {"documentSymbolProvider", true},
        {"renameProvider", {{"prepareProvider", true}}},
        {"completionProvider", json::object()},
        {"semanticTokensProvider", {{"legend", legend}, {"full", true}}}}},
      {"serverInfo", {{"name", "fernls"}, {"version", "0.1"}}},
  };
}

json Server::shutdown(const json&) {
  // Afterwards every request except exit's notification is refused with kInvalidRequest, and
  // notifications are dropped.
  shutdown_ = true;
  return nullptr;
}

// ---------------------------------------------------------------- documents

void Server::did_open(const json& params) {
  const json& item = params.at("textDocument");
  Document doc;
  doc.uri = item.at("uri").get<std::string>();
  // A URI that gives no path, such as an unsaved buffer, is compiled as kUnnamedDocument with
  // includes looked up in ".".
  doc.path = uri_to_path(doc.uri);
  doc.directory = doc.path.empty() ? "." : directory_of(doc.path);
  doc.file = doc.path.empty() ? std::string(kUnnamedDocument) : doc.path;
  doc.text = item.at("text").get<std::string>();
  doc.version = item.value("version", 0);
  // Due at once, so the next work call analyses it and publishes its diagnostics; opening a URI
  // again replaces the document and its cached analysis.
  doc.diagnostics_due = Clock::now();
  documents_[doc.uri] = std::move(doc);
}

// The changes apply in order, all or none: a change that does not fit the
// text leaves the document as it was.
void Server::did_change(const json& params) {
  // A didChange for a document that is not open throws here, and handle drops it silently as a
  // notification.
  Document& doc = document(params);
  if (!apply_content_changes(doc.text, params.at("contentChanges")))
    throw std::out_of_range("a change outside the document");
  doc.version = params.at("textDocument").value("version", doc.version + 1);
  // Both caches describe the old text and are rebuilt on demand; the delay keeps a burst of edits
  // from compiling once per keystroke.
  doc.lines.reset();
  doc.analysis.reset();
  doc.diagnostics_due = Clock::now() + kDebounce;
}

void Server::did_close(const json& params) {
  const std::string uri = params.at("textDocument").at("uri").get<std::string>();
  // Diagnostics are cleared only for a document that was open.
  if (documents_.erase(uri) > 0)
    notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", json::array()}});
}

Document& Server::document(const json& params) {
  const std::string uri = params.at("textDocument").at("uri").get<std::string>();
  const auto it = documents_.find(uri);
  if (it == documents_.end()) throw RequestError(kInvalidParams, "the document is not open: " + uri);
  return it->second;
}

const LineIndex& Server::lines(Document& doc) {
  if (doc.lines == nullptr) doc.lines = std::make_unique<LineIndex>(doc.text);
  return *doc.lines;
}

const Analysis& Server::analysis(Document& doc) {
  if (doc.analysis == nullptr) {
    reset_fresh_counter();
    crash_if_testing_text(doc.text);
    try {
      // The analysis reads the preprocessed text, so its offsets may differ from the document's;
      // offset_of and loc translate between the two.
      doc.analysis = std::make_shared<const Analysis>(loaded_text({doc.text, doc.file, doc.directory}), doc.file);
    } catch (...) {
      // Known as nothing until the document changes, and not tried again.
      doc.analysis = std::make_shared<const Analysis>("", doc.file);
      throw;
    }
  }
  return *doc.analysis;
}

std::optional<Clock::time_point> Server::next_work() const {
  std::optional<Clock::time_point> next;
  for (const auto& [uri, doc] : documents_) {
    // A document with diagnostics pending is due at their time, one that was never analysed is due
    // now, and others need nothing; the earliest of these is returned, or nullopt when there is no
    // work.
    const std::optional<Clock::time_point> due = doc.diagnostics_due       ? doc.diagnostics_due
                                                 : doc.analysis == nullptr ? std::optional(Clock::now())
                                                                           : std::nullopt;
    if (due && (!next || *due < *next)) next = due;
  }
  return next;
}

void Server::work() {
  try {
    work_once();
  } catch (const std::exception& e) {
    // A failure between messages answers no request: it is logged, and the
    // document is not tried again until it changes.
    std::fprintf(stderr, "fernls: internal error: %s\n", e.what());
  } catch (...) {
    std::fputs("fernls: internal error\n", stderr);
  }
}

void Server::work_once() {
  const auto now = Clock::now();
  // The due time is cleared before analysing, so a throw in analysis or compilation leaves the
  // document without pending work instead of failing again on every call.
  for (auto& [uri, doc] : documents_) {
    if (doc.diagnostics_due && *doc.diagnostics_due <= now) {
      // The analysis first: once the diagnostics show, the requests that
      // they prompt are answered at once.
      doc.diagnostics_due.reset();
      if (on_work_start_) on_work_start_(uri);
      analysis(doc);
      publish_diagnostics(doc);
      return;
    }
  }
  // Only documents with no pending diagnostics and no analysis reach here, one per call.
  for (auto& [uri, doc] : documents_) {
    if (!doc.diagnostics_due && doc.analysis == nullptr) {
      if (on_work_start_) on_work_start_(uri);
      analysis(doc);
      return;
    }
  }
}

// ---------------------------------------------------------------- places

std::optional<std::uint32_t> Server::request_offset(Document& doc, const json& params) {
  const TextPosition p = position_param(params);
  const LineIndex& index = lines(doc);
  const auto at = index.offset(p);
  const auto line_start = index.offset({p.line, 0});
  if (!at || !line_start) return std::nullopt;
  return analysis(doc).offset_of(p.line + 1, *at - *line_start + 1);
}

json Server::range_of(Document& doc, const Loc& loc) {
  auto position = [&](std::int32_t line, std::int32_t byte_column) -> json {
    // Loc lines and columns count from 1 and last_col is inclusive, so first_col - 1 and last_col
    // are the 0-based start and the exclusive end; first_col 5 and last_col 7 cover bytes 4 to 7,
    // three characters.
    const auto l = static_cast<std::size_t>(std::max(line - 1, 0));
    const auto c = static_cast<std::size_t>(std::max(byte_column, 0));
    // Only this document has a line index, so a place in another file keeps its byte column as the
    // character.
    const std::int64_t character = in_document(doc, loc) ? lines(doc).utf16_column(l, c) : static_cast<std::int64_t>(c);
    return {{"line", l}, {"character", character}};
  };
  return {{"start", position(loc.first_line, loc.first_col - 1)}, {"end", position(loc.last_line, loc.last_col)}};
}

std::string Server::uri_of_file(const Document& doc, std::string_view file) const {
  // A relative file name is taken as relative to the document's directory.
  if (file == doc.file) return doc.uri;
  if (!file.empty() && file[0] == '/') return path_to_uri(file);
  return path_to_uri(doc.directory + "/" + std::string(file));
}

json Server::location_of(Document& doc, const Loc& loc) {
  return {{"uri", uri_of_file(doc, loc.file.str())}, {"range", range_of(doc, loc)}};
}

// ---------------------------------------------------------------- diagnostics

// The line of the document's `#include` of a file (by its last path
// component), or 0 when the document includes it only through another.
std::int64_t Server::include_line(Document& doc, std::string_view file) {
  // The match is loose: the first directive line containing "include" where the base name follows
  // a quote, a slash or an angle bracket; for "x/util.fern" the base "util.fern" matches the line
  // #include "lib/util.fern".
  const std::string_view base = file.substr(file.rfind('/') == std::string_view::npos ? 0 : file.rfind('/') + 1);
  const LineIndex& index = lines(doc);
  for (std::size_t n = 0; n < index.line_count(); ++n) {
    const std::string_view line = index.line(n);
    const std::size_t hash = line.find_first_not_of(" \t");
    if (hash == std::string_view::npos || line[hash] != '#' || line.find("include") == std::string_view::npos) continue;
    const std::size_t found = line.find(base);
    if (found != std::string_view::npos && found > 0 &&
        (line[found - 1] == '"' || line[found - 1] == '/' || line[found - 1] == '<'))
      return static_cast<std::int64_t>(n);
  }
  return 0;
}

void Server::publish_diagnostics(Document& doc) {
  json diagnostics = json::array();
  // Diagnostics come from a separate compilation of the document's text, not from the cached
  // analysis.
  for (const CompilerMessage& m : compile_for_diagnostics({doc.text, doc.file, doc.directory})) {
    // Severity 2 is a warning and 1 an error.
    json d = {{"severity", m.warning ? 2 : 1}, {"source", "fernc"}, {"message", m.text}};
    const Loc loc{Symbol::intern(m.file), m.first_line, m.last_line, m.first_col, m.last_col};
    // A message without a file is pinned to the very start of the document.
    if (m.file.empty()) {
      d["range"] = {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}};
    } else if (m.file == doc.file) {
      d["range"] = range_of(doc, loc);
    } else {
      // In an included file: shown at the directive that includes it (or
      // at the top), and there.
      const std::int64_t line = include_line(doc, m.file);
      // The range covers the whole directive line, its end being the UTF-16 length of that line.
      d["range"] = {{"start", {{"line", line}, {"character", 0}}},
                    {"end",
                     {{"line", line},
                      {"character", lines(doc).utf16_column(static_cast<std::size_t>(line),
                                                            lines(doc).line(static_cast<std::size_t>(line)).size())}}}};
      // The exact place in the included file is given as related information.
      d["relatedInformation"] = json::array({{{"location", location_of(doc, loc)}, {"message", m.text}}});
    }
    diagnostics.push_back(std::move(d));
  }
  // The version lets the client discard diagnostics computed for older text.
  notify("textDocument/publishDiagnostics", {{"uri", doc.uri}, {"version", doc.version}, {"diagnostics", diagnostics}});
}

// ---------------------------------------------------------------- requests on names

json Server::hover(const json& params) {
  Document& doc = document(params);
  const auto offset = request_offset(doc, params);
  if (!offset) return nullptr;
  const Analysis& a = analysis(doc);
  // A name is described by its declaration; otherwise the innermost expression's type is shown, as
  // a fern code block followed by "expression".
  if (const Occurrence* o = a.occurrence_at(*offset)) {
    return {{"contents", {{"kind", "markdown"}, {"value", a.describe(o->declaration)}}},
            {"range", range_of(doc, a.loc(o->begin, o->end))}};
  }
  if (const auto e = a.expression_at(*offset)) {
    return {{"contents", {{"kind", "markdown"}, {"value", "```fern\n" + e->type + "\n```\nexpression"}}},
            {"range", range_of(doc, a.loc(e->begin, e->end))}};
  }
  return nullptr;
}

const Occurrence* Server::request_occurrence(Document& doc, const json& params) {
  const auto offset = request_offset(doc, params);
  return offset ? analysis(doc).occurrence_at(*offset) : nullptr;
}

json Server::definition(const json& params) {
  Document& doc = document(params);
  const Occurrence* o = request_occurrence(doc, params);
  if (o == nullptr) return nullptr;
  const Analysis& a = analysis(doc);
  // The range runs from the start of the declaration to the end of the first occurrence listed for
  // it, or to the end of the declaration when none is listed.
  const Span s = a.tree().span(o->declaration);
  const auto occurrences = a.occurrences_of(o->declaration);
  const std::uint32_t end = occurrences.empty() ? s.end : occurrences.front().end;
  return location_of(doc, a.loc(s.begin, end));
}

json Server::references(const json& params) {
  Document& doc = document(params);
  const Occurrence* o = request_occurrence(doc, params);
  if (o == nullptr) return nullptr;
  const Analysis& a = analysis(doc);
  // Without a context the declaration is included.
  const bool with_declaration = params.value("context", json::object()).value("includeDeclaration", true);
  json out = json::array();
  for (const Occurrence& r : a.occurrences_of(o->declaration))
    if (with_declaration || !r.is_declaration) out.push_back(location_of(doc, a.loc(r.begin, r.end)));
  return out;
}

json Server::document_symbols(const json& params) {
  Document& doc = document(params);
  const Analysis& a = analysis(doc);
  // Held in a std::function so that the lambda can call itself for the children.
  std::function<json(const OutlineEntry&)> symbol = [&](const OutlineEntry& e) -> json {
    const Loc whole = a.loc(e.begin, e.end);
    // The selection runs from the start of the entry to the end of its declaration's span.
    const Loc name = a.loc(e.begin, a.tree().span(e.declaration).end);
    json children = json::array();
    for (const OutlineEntry& c : e.children) children.push_back(symbol(c));
    const bool function = a.name_kind(e.declaration) == NameKind::Function;
    return {{"name", a.written_name(e.declaration)},
            {"detail", a.declaration_text(e.declaration)},
            {"kind", function ? 12 : 13},
            {"range", range_of(doc, whole)},
            {"selectionRange", range_of(doc, name)},
            {"children", children}};
  };
  json out = json::array();
  for (const OutlineEntry& e : a.outline()) {
    // An entry whose first byte lies in an included file is skipped with all its children.
    if (!in_document(doc, a.loc(e.begin, e.begin + 1))) continue;  // from an included file
    out.push_back(symbol(e));
  }
  return out;
}

json Server::completion(const json& params) {
  Document& doc = document(params);
  json items = json::array();
  const auto offset = request_offset(doc, params);
  const Analysis& a = analysis(doc);
  // When the position cannot be mapped, only the keywords are offered.
  if (offset) {
    for (const tree::NodeId d : a.names_in_scope(*offset)) {
      const std::string detail = a.declaration_text(d);
      const bool function = a.name_kind(d) == NameKind::Function;
      // Kind 3 is Function and 6 is Variable; keywords below use 14, Keyword.
      items.push_back({{"label", a.written_name(d)}, {"kind", function ? 3 : 6}, {"detail", detail}});
    }
  }
  for (const char* keyword : kKeywords) items.push_back({{"label", keyword}, {"kind", 14}});
  return {{"isIncomplete", false}, {"items", items}};
}

json Server::semantic_tokens(const json& params) {
  Document& doc = document(params);
  const Analysis& a = analysis(doc);
  struct Coloured {
    std::int64_t line, character, length;
    int type, modifiers;
  };
  std::vector<Coloured> tokens;
  auto add = [&](std::uint32_t begin, std::uint32_t end, int type, int modifiers) {
    const Loc loc = a.loc(begin, end);
    // A token is dropped when it lies outside the document, spans more than one line, or has no
    // line.
    if (!in_document(doc, loc) || loc.first_line != loc.last_line || loc.first_line < 1) return;
    const auto line = static_cast<std::size_t>(loc.first_line - 1);
    // Both ends are converted to UTF-16 columns, so the length is counted in UTF-16 units, as the
    // protocol expects.
    const std::int64_t first = lines(doc).utf16_column(line, static_cast<std::size_t>(loc.first_col - 1));
    const std::int64_t last = lines(doc).utf16_column(line, static_cast<std::size_t>(loc.last_col));
    tokens.push_back({loc.first_line - 1, first, last - first, type, modifiers});
  };
  for (const Token& t : a.tokens()) {
    // Type keywords are coloured as types with no modifiers.
    if (t.kind == TokenKind::Int || t.kind == TokenKind::Float || t.kind == TokenKind::Bool ||
        t.kind == TokenKind::Void)
      add(t.start, t.end, kTypeToken, 0);
  }
  for (const Occurrence& o : a.occurrences()) {
    // A name defaults to a variable, marked as a declaration where it is declared.
    int type = kVariableToken, modifiers = o.is_declaration ? kDeclarationBit : 0;
    switch (a.name_kind(o.declaration)) {
      case NameKind::Function: type = kFunctionToken; break;
      case NameKind::Global: modifiers |= kStaticBit | kGlobalBit; break;
      case NameKind::Parameter: type = kParameterToken; break;
      case NameKind::Dimension: modifiers |= kReadonlyBit; break;
      case NameKind::LoopVariable: modifiers |= kReadonlyBit; break;
      case NameKind::Local: break;
    }
    add(o.begin, o.end, type, modifiers);
  }
  // The encoding below is relative to the previous token, so the tokens must be in document order.
  std::sort(tokens.begin(), tokens.end(), [](const Coloured& x, const Coloured& y) {
    return x.line != y.line ? x.line < y.line : x.character < y.character;
  });
  json data = json::array();
  std::int64_t line = 0, character = 0;
  for (const Coloured& t : tokens) {
    // Each token is five numbers: the line relative to the previous token, the start relative to
    // the previous start on the same line, or absolute on a new line, then length, type and
    // modifiers; tokens at 2:4, 2:10 and 5:1 give starts 2,4 then 0,6 then 3,1.
    data.push_back(t.line - line);
    data.push_back(t.line == line ? t.character - character : t.character);
    data.push_back(t.length);
    data.push_back(t.type);
    data.push_back(t.modifiers);
    line = t.line;
    character = t.character;
  }
  return {{"data", data}};
}

// ---------------------------------------------------------------- rename

json Server::prepare_rename(const json& params) {
  Document& doc = document(params);
  const Occurrence* o = request_occurrence(doc, params);
  // Null tells the client there is nothing to rename here.
  if (o == nullptr) return nullptr;
  const Analysis& a = analysis(doc);
  return {{"range", range_of(doc, a.loc(o->begin, o->end))}, {"placeholder", a.written_name(o->declaration)}};
}

// Renames every occurrence of a declaration in the document, after
// checking on the renamed text that each name still means what it meant:
// the new name must not be declared already where the declaration is, nor
// hide, or be hidden by, another declaration where it is used.
json Server::rename(const json& params) {
  Document& doc = document(params);
  const std::string new_name = params.at("newName").get<std::string>();
  if (!is_identifier(new_name))
    throw RequestError(
        kRequestFailed,
        "\"" + new_name + "\" is not a valid name: a letter, then letters, digits or _, and not a keyword");
  const auto offset = request_offset(doc, params);
  if (!offset) throw RequestError(kInvalidParams, "the position is outside the document");
  const Analysis& a = analysis(doc);
  const Occurrence* o = a.occurrence_at(*offset);
  if (o == nullptr) throw RequestError(kRequestFailed, "there is no name to rename here");
  const std::string old_name = a.written_name(o->declaration);
  const auto occurrences = a.occurrences_of(o->declaration);

  // The document offsets of the occurrences; every one must be in it.
  const LineIndex& index = lines(doc);
  // Gives nullopt for an occurrence in another file; otherwise the byte offset is the start of its
  // line plus first_col - 1.
  auto document_offset = [&](const Occurrence& r) -> std::optional<std::uint32_t> {
    const Loc loc = a.loc(r.begin, r.end);
    if (!in_document(doc, loc)) return std::nullopt;
    const auto line_start = index.offset({loc.first_line - 1, 0});
    if (!line_start) return std::nullopt;
    return *line_start + static_cast<std::uint32_t>(loc.first_col - 1);
  };
  std::vector<std::uint32_t> edits;
  for (const Occurrence& r : occurrences) {
    const auto at = document_offset(r);
    // The old name must be written literally at that offset; it is not when the occurrence comes
    // from a macro expansion or the preprocessor moved the text.
    if (!at || doc.text.compare(*at, old_name.size(), old_name) != 0)
      throw RequestError(kRequestFailed,
                         "\"" + old_name + "\" is also written outside this file or inside a macro: not renamed");
    edits.push_back(*at);
  }
  std::sort(edits.begin(), edits.end());
  // The same offset listed twice would otherwise be replaced twice.
  edits.erase(std::unique(edits.begin(), edits.end()), edits.end());

  // Where a document offset is after the renaming.
  const auto growth = static_cast<std::int64_t>(new_name.size()) - static_cast<std::int64_t>(old_name.size());
  // lower_bound counts only edits strictly before the offset, so an edit starting there does not
  // move it; with edits at 10 and 30 and growth 2, offset 30 moves to 32 and offset 31 to 35.
  auto moved = [&](std::uint32_t at) {
    const auto before_count = std::lower_bound(edits.begin(), edits.end(), at) - edits.begin();
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(at) + before_count * growth);
  };
  std::string renamed = doc.text;
  // Replacing from the last edit backwards keeps the earlier offsets valid.
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) renamed.replace(*it, old_name.size(), new_name);

  reset_fresh_counter();
  // The renamed text is analysed from scratch, as a document would be.
  const Analysis after(loaded_text({renamed, doc.file, doc.directory}), doc.file);
  const LineIndex renamed_lines(renamed);
  auto renamed_offset = [&](std::uint32_t at) -> std::optional<std::uint32_t> {
    const TextPosition p = renamed_lines.position(at);
    const auto line_start = renamed_lines.offset({p.line, 0});
    return after.offset_of(p.line + 1, at - *line_start + 1);
  };
  auto clash = [&](const std::string& why) {
    return RequestError(kRequestFailed, "cannot rename \"" + old_name + "\" to \"" + new_name + "\": " + why);
  };
  // More context errors after the renaming means the new name collides with a declaration already
  // in that scope.
  if (after.context_errors() > a.context_errors()) throw clash("the name is already declared there");
  // Every name of the document must still refer to the same declaration.
  for (const Occurrence& r : a.occurrences()) {
    const auto use = document_offset(r);
    const Span declared = a.tree().span(r.declaration);
    const Occurrence declaration{declared.begin, declared.end, r.declaration, true};
    const auto declaration_at = document_offset(declaration);
    // Names used or declared outside the document cannot be mapped and are not checked.
    if (!use || !declaration_at) continue;
    const auto new_use = renamed_offset(moved(*use));
    const auto new_declaration = renamed_offset(moved(*declaration_at));
    const Occurrence* found = new_use ? after.occurrence_at(*new_use) : nullptr;
    if (found == nullptr || !new_declaration || after.tree().span(found->declaration).begin != *new_declaration) {
      const Loc loc = a.loc(r.begin, r.end);
      throw clash("\"" + a.text().substr(r.begin, r.end - r.begin) + "\" at line " + std::to_string(loc.first_line) +
                  " would refer to another declaration");
    }
  }
  json changes = json::array();
  // The ranges are computed on the original text, as the client applies them to the document
  // before the edit, each covering the old name.
  for (const std::uint32_t at : edits) {
    const TextPosition start = index.position(at);
    const TextPosition end = index.position(at + static_cast<std::uint32_t>(old_name.size()));
    changes.push_back({{"range",
                        {{"start", {{"line", start.line}, {"character", start.character}}},
                         {"end", {{"line", end.line}, {"character", end.character}}}}},
                       {"newText", new_name}});
  }
  // All the edits are for this document's URI alone.
  return {{"changes", {{doc.uri, changes}}}};
}

}  // namespace fern::lsp
