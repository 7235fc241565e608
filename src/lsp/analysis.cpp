/*
 * Builds, from one document's text, what an editor's queries need: the tokens with their braces
 * matched, a parse tree, the bindings of uses to declarations, and a sorted list of name
 * occurrences. The constructor runs scan, parse_with_recovery, bind and index in that order, each
 * step reading what the one before left; when no parse succeeds, tree_ stays null and the last two
 * steps are skipped. To get a tree despite syntax errors, a working copy of the text has broken
 * statements or declarations replaced by spaces, so offsets in the tree and in tokens_ still match
 * text_. The query methods map lines and columns to offsets, find the occurrence or smallest
 * expression at an offset, and describe declarations, the outline and the names in scope.
 */
#include "lsp/analysis.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <unordered_set>

#include "globals/stack.h"
#include "lsp/compile.h"
#include "output/sink.h"
#include "output/source_printer.h"
#include "phases/context/context.h"
#include "phases/parse/parser.h"
#include "tree/annot.h"
#include "tree/traverse.h"
#include "base/errors.h"

namespace fern::lsp {
namespace {

namespace t = tree;
using t::NodeId;
using t::NodeKind;

// A program with more broken declarations than this is analysed without
// the rest of them: each one costs a parse of the whole text.
constexpr int kMaxRecoveries = 32;
// Marks a missing token index in brace_match_ and a missing line start in document_lines_.
constexpr std::uint32_t kNoToken = UINT32_MAX;

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_declaration_keyword(TokenKind k) {
  return k == TokenKind::Extern || k == TokenKind::Export || k == TokenKind::Int || k == TokenKind::Float ||
         k == TokenKind::Bool || k == TokenKind::Void;
}

// True at offset 0 or right after a "\n" or "\r"; offset must be at most the text's size.
bool at_line_start(std::string_view text, std::uint32_t offset) {
  return offset == 0 || text[offset - 1] == '\n' || text[offset - 1] == '\r';
}

// A stretch of the text that is, or starts where the parser may start
// again at, a top-level declaration: after a `;` or `}` that closes one,
// or at a declaration keyword in the first column (where a declaration
// that is left open ends, as people write programs).
struct Chunk {
  std::size_t first_token;
  std::uint32_t begin, end;
  bool closed;  // ends with the `;` or `}` of a complete declaration
};

// A chunk begins at the first token, after a `;` or `}` that closes at depth 0, or at a
// declaration keyword in column 1; the chunk before it ends where it begins. For `int a; void f()
// { x; }` there are two chunks, starting at `int` and `void`, and the `;` inside the body starts
// none.
std::vector<Chunk> top_level_chunks(std::string_view text, const std::vector<Token>& tokens) {
  std::vector<Chunk> out;
  int depth = 0;
  bool closed = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& tok = tokens[i];
    const bool starts = i == 0 || closed || (is_declaration_keyword(tok.kind) && at_line_start(text, tok.start));
    if (starts) {
      if (!out.empty()) {
        out.back().end = tok.start;
        out.back().closed = closed;
      }
      // The first chunk starts at offset 0 so that it takes in any leading text, and each chunk
      // reaches the text's end until the next one cuts it short.
      out.push_back({i, i == 0 ? 0 : tok.start, static_cast<std::uint32_t>(text.size()), false});
    }
    if (tok.kind == TokenKind::LBrace) ++depth;
    // Depth is kept at zero or more, so a stray `}` cannot push later declarations below the top
    // level.
    if (tok.kind == TokenKind::RBrace) depth = std::max(0, depth - 1);
    // Worked out after the depth update, so the `}` that brings the depth back to 0 closes the
    // chunk, while a `;` inside a body does not.
    closed = depth == 0 && (tok.kind == TokenKind::Semicolon || tok.kind == TokenKind::RBrace);
  }
  if (!out.empty()) out.back().closed = closed;
  return out;
}

// Blanks a stretch of text, keeping its line breaks and the preprocessor's
// line markers, so that every other byte keeps its offset, line and column.
void blank(std::string& text, std::uint32_t begin, std::uint32_t end) {
  // Only a `#` that is the very first byte of a line starts a marker; the rest of that line is
  // kept, so the line numbers that markers set stay the same.
  bool line_start = at_line_start(text, begin);
  bool marker = false;
  for (std::uint32_t i = begin; i < end; ++i) {
    char& c = text[i];
    if (c == '\n' || c == '\r') {
      line_start = true;
      marker = false;
      continue;
    }
    if (line_start && c == '#') marker = true;
    line_start = false;
    // Each byte becomes one space, so the text keeps its length and every offset.
    if (!marker) c = ' ';
  }
}

// The kinds that index() records as declarations; For is among them because it declares its loop
// variable.
bool is_declaration(NodeKind k) {
  switch (k) {
    case NodeKind::GlobalDec:
    case NodeKind::GlobalDef:
    case NodeKind::FunDec:
    case NodeKind::FunDef:
    case NodeKind::Param:
    case NodeKind::Dim:
    case NodeKind::VarDec:
    case NodeKind::For: return true;
    default: return false;
  }
}

const char* basic_type_name(TypeKind k) {
  switch (k) {
    case TypeKind::Void: return "void";
    case TypeKind::Bool: return "bool";
    case TypeKind::Int: return "int";
    case TypeKind::Float: return "float";
    default: return "?";
  }
}

bool is_comparison_or_logic(Operator op) {
  switch (op) {
    case Operator::Eq:
    case Operator::Ne:
    case Operator::Lt:
    case Operator::Le:
    case Operator::Gt:
    case Operator::Ge:
    case Operator::And:
    case Operator::Or:
    case Operator::Not: return true;
    default: return false;
  }
}

}  // namespace

Analysis::Analysis(std::string loaded, const std::string& file)
    : text_(std::move(loaded)), file_(Symbol::intern(file)), map_(file_) {
  // The order matters: parsing uses the tokens from scan, and bind and index need the tree.
  scan();
  parse_with_recovery();
  if (tree_ == nullptr) return;
  bind();
  index();
}

Analysis::~Analysis() = default;

// Every token of the text (past lexical errors), the braces matched, and
// where each line of the document starts in the text.
void Analysis::scan() {
  Lexer lexer(text_, map_);
  std::vector<std::uint32_t> open;
  for (;;) {
    const std::uint32_t before = lexer.current();
    try {
      // After a lexical error the loop goes on from where the lexer got to, but it stops when the
      // lexer did not move, so it cannot loop forever; a ScanFailure ends the scan.
      const Token tok = lexer.next();
      if (tok.kind == TokenKind::Eof) break;
      // open holds the token indices of unmatched `{`; a `}` is paired with the innermost one, and
      // braces left unmatched keep kNoToken.
      if (tok.kind == TokenKind::LBrace) open.push_back(static_cast<std::uint32_t>(tokens_.size()));
      brace_match_.push_back(kNoToken);
      if (tok.kind == TokenKind::RBrace && !open.empty()) {
        brace_match_[open.back()] = static_cast<std::uint32_t>(tokens_.size());
        open.pop_back();
      }
      tokens_.push_back(tok);
    } catch (const SyntaxError&) {
      if (lexer.current() <= before) break;
    } catch (const ScanFailure&) {
      break;
    }
  }
  // document_lines_ maps each line number of this file, as the source map counts it (so after line
  // markers too), to the first offset where that line starts; lines the map puts in another file
  // are not recorded.
  for (std::uint32_t start = 0;;) {
    const Position p = map_.position(start);
    if (p.file == file_ && p.line >= 1) {
      const auto line = static_cast<std::size_t>(p.line);
      if (document_lines_.size() <= line) document_lines_.resize(line + 1, kNoToken);
      if (document_lines_[line] == kNoToken) document_lines_[line] = start;
    }
    std::size_t next = text_.find_first_of("\r\n", start);
    if (next == std::string::npos) break;
    // "\r\n" counts as one line break, as in the scanner.
    if (text_[next] == '\r' && next + 1 < text_.size() && text_[next + 1] == '\n') ++next;
    start = static_cast<std::uint32_t>(next + 1);
  }
}

// Parses the text; at a syntax error, blanks the top-level declaration
// that holds it (or the one left open before it) and parses again. In a
// function body, the statement that holds the error goes first, so that
// the function being typed in keeps its names; the whole declaration goes
// when that does not get the parse past the error.
void Analysis::parse_with_recovery() {
  const std::vector<Chunk> chunks = top_level_chunks(text_, tokens_);
  std::vector<bool> blanked(chunks.size(), false);
  // The furthest error in each declaration that a statement was blanked for.
  std::vector<std::size_t> statement_error(chunks.size(), SIZE_MAX);
  const std::vector<int> depths = brace_depths();
  // Only the copy is blanked; text_ and tokens_ stay as scanned, and because blanking keeps
  // offsets, token positions still apply to it.
  std::string work = text_;
  const NestingLimits limits = nesting_limits(pipeline_stack_bytes);
  // At most kMaxRecoveries + 1 parses; when all of them fail, tree_ stays null.
  for (int attempt = 0; attempt <= kMaxRecoveries; ++attempt) {
    // Each attempt parses into a fresh tree, so nothing from a failed parse is kept.
    auto tree = std::make_unique<t::Tree>(SourceMap(file_));
    Lexer lexer(work, tree->source());
    std::uint32_t error_at = 0;
    try {
      root_ = parse_program(lexer, *tree, limits);
      tree_ = std::move(tree);
      return;
    } catch (const SyntaxError&) {
      error_at = lexer.current();
    } catch (const ScanFailure&) {
      error_at = lexer.current();
    }
    // With no tokens there are no chunks to blank, so the run gives up without a tree.
    if (chunks.empty()) return;
    // The token the parser could not take: the last one starting before
    // the error's end.
    const auto after = std::lower_bound(tokens_.begin(), tokens_.end(), error_at,
                                        [](const Token& tok, std::uint32_t at) { return tok.start < at; });
    // lower_bound finds the first token starting at or after the error, and the one before it is
    // the token that failed. With tokens at 0, 4 and 6 and an error at 5, after points at the
    // token at 6, so token is 1.
    const std::size_t token = after == tokens_.begin() ? 0 : static_cast<std::size_t>(after - tokens_.begin() - 1);
    // c becomes the last chunk that starts at or before the failing token.
    std::size_t c = chunks.size() - 1;
    while (c > 0 && chunks[c].first_token > token) --c;
    // When the failing token starts its own chunk and the chunk before it was left open and is not
    // yet blanked, the error belongs to that earlier declaration, as with `int f() {` followed by
    // a declaration in column 1.
    const bool left_open = c > 0 && chunks[c].first_token == token && !chunks[c - 1].closed && !blanked[c - 1];
    if (left_open) --c;
    // A chunk that was blanked and still fails cannot be helped any further, so recovery stops
    // without a tree.
    if (blanked[c]) return;
    // An error inside braces, before the end of the text, is taken to be in a statement; an error
    // at the very end blanks the whole declaration.
    const bool in_body = !left_open && depths[token] > 0 && error_at < text_.size();
    // A statement is blanked again only when the error has moved further into the chunk than the
    // last time; otherwise the whole chunk is blanked, so no chunk is retried forever.
    if (in_body && (statement_error[c] == SIZE_MAX || token > statement_error[c])) {
      statement_error[c] = token;
      blank_statement(work, token);
      continue;
    }
    blank(work, chunks[c].begin, chunks[c].end);
    blanked[c] = true;
  }
}

// The depth of braces around each token.
std::vector<int> Analysis::brace_depths() const {
  std::vector<int> out(tokens_.size());
  int depth = 0;
  for (std::size_t i = 0; i < tokens_.size(); ++i) {
    // A `}` is counted after the decrease and a `{` before the increase, so both braces sit at the
    // outer depth and only the tokens between them are deeper.
    if (tokens_[i].kind == TokenKind::RBrace) depth = std::max(0, depth - 1);
    out[i] = depth;
    if (tokens_[i].kind == TokenKind::LBrace) ++depth;
  }
  return out;
}

// Blanks the statement around a token: from the `;`, `{` or `}` before it
// to the `;` that ends it, keeping the braces (a `}` ends it before itself).
void Analysis::blank_statement(std::string& work, std::size_t token) const {
  auto is_boundary = [this](std::size_t i) {
    const TokenKind k = tokens_[i].kind;
    return k == TokenKind::Semicolon || k == TokenKind::LBrace || k == TokenKind::RBrace;
  };
  // first walks back to the token just after the previous boundary.
  std::size_t first = token;
  while (first > 0 && !is_boundary(first - 1)) --first;
  // A token that starts a line after an unfinished statement starts the
  // next statement, as people write them: only the unfinished one goes.
  const std::string_view between(text_.data() + tokens_[std::max<std::size_t>(token, 1) - 1].end,
                                 token > 0 ? tokens_[token].start - tokens_[token - 1].end : 0);
  // When a line break comes before the failing token and the statement has tokens before it, only
  // those tokens go: for `x = 1`, a line break, then `y = 2;`, the text `x = 1` is blanked and `y
  // = 2;` is kept.
  if (token > first && between.find_first_of("\r\n") != std::string_view::npos) {
    blank(work, tokens_[first].start, tokens_[token - 1].end);
    return;
  }
  std::size_t last = token;  // one past the last token blanked
  while (last < tokens_.size() && !is_boundary(last)) ++last;
  // The `;` that ends the statement is blanked with it, while a `{` or `}` boundary is kept.
  if (last < tokens_.size() && tokens_[last].kind == TokenKind::Semicolon) ++last;
  // Nothing is blanked when the failing token is itself a brace right after a boundary.
  if (last <= first) return;
  blank(work, tokens_[first].start, tokens_[last - 1].end);
}

// The compiler's context analysis binds every use to its declaration; its
// errors (undefined names) leave those uses unbound and are counted.
void Analysis::bind() {
  StderrDiversion quiet([this](std::string_view piece) {
    // Output on standard error is diverted while the analysis runs: it is counted rather than
    // printed, one count for each piece that starts like a located message heading or a plain
    // error.
    if (piece.substr(0, 6) == "File \"" || piece.substr(0, 6) == "Error:") ++context_errors_;
  });
  try {
    // quit_on_error prints and then throws FatalError, whose errors are already counted; any other
    // exception counts as one error. Bindings made before the throw are kept.
    context::analyse(*tree_, root_);
  } catch (const FatalError&) {
  } catch (const std::exception&) {
    ++context_errors_;
  }
}

void Analysis::index() {
  t::Tree& tree = *tree_;
  const std::size_t count = tree.node_count();
  // parent_, max_end_ and dim_owner_ are all indexed by node id.
  parent_.assign(count, t::kNoNode);
  max_end_.assign(count, 0);
  dim_owner_.assign(count, t::kNoNode);
  // Children are made before their parents, so one pass in id order sees
  // every subtree before its root.
  for (NodeId n = 2; n < count; ++n) {
    const Span s = tree.span(n);
    // max_end_ starts at the node's own span end and grows to cover every child's subtree.
    if (!s.is_none()) max_end_[n] = s.end;
    // The visitor returns each child unchanged, so the tree is only read; only children with a
    // lower id count as children, which is what lets one pass in id order work.
    t::rewrite_each_child(tree, n, [&](NodeId child) {
      if (child < n) {
        parent_[child] = n;
        max_end_[n] = std::max(max_end_[n], max_end_[child]);
      }
      return child;
    });
    t::TypeId type = 0;
    if (const auto* p = tree.try_get<t::Param>(n)) type = p->type;
    if (const auto* g = tree.try_get<t::GlobalDec>(n)) type = g->type;
    // Each Dim in the dimension list of an array parameter or global declaration is owned by that
    // declaration, which enclosing_function and role look up later.
    if (tree.type(type).kind == TypeKind::ArrayDims) {
      for (const NodeId dim : tree.items(tree.type(type).dims))
        if (tree.is<t::Dim>(dim)) dim_owner_[dim] = n;
    }
  }
  for (NodeId n = 2; n < count; ++n) {
    const Span s = tree.span(n);
    if (s.is_none()) continue;
    NodeId declaration = t::kNoNode;
    switch (tree.kind(n)) {
      case NodeKind::VarUse: declaration = tree.get<t::VarUse>(n).dec; break;
      case NodeKind::FunUse: declaration = tree.get<t::FunUse>(n).dec; break;
      case NodeKind::VarLet: declaration = tree.get<t::VarLet>(n).dec; break;
      default:
        if (is_declaration(tree.kind(n))) declaration = n;
        break;
    }
    // Uses bound to the dummy declaration, such as undefined names, are left out.
    if (declaration == t::kNoNode || declaration == tree.dummy()) continue;
    // The name is taken to begin where the node's span begins and to run over the word characters
    // from there.
    occurrences_.push_back({s.begin, name_end(s.begin), declaration, declaration == n});
  }
  // Sorted by start for the binary search in occurrence_at.
  std::sort(occurrences_.begin(), occurrences_.end(),
            [](const Occurrence& a, const Occurrence& b) { return a.begin < b.begin; });
}

std::optional<std::uint32_t> Analysis::offset_of(std::int64_t line, std::int64_t byte_column) const {
  if (line < 1 || static_cast<std::uint64_t>(line) >= document_lines_.size()) return std::nullopt;
  const std::uint32_t start = document_lines_[static_cast<std::size_t>(line)];
  if (start == kNoToken) return std::nullopt;
  std::size_t end = text_.find_first_of("\r\n", start);
  if (end == std::string::npos) end = text_.size();
  // Columns count bytes from 1; a column of 0 or less gives the line's start, and one past its end
  // gives the end. With the line at 10 to 15, column 9 gives 15.
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(start + static_cast<std::uint64_t>(std::max<std::int64_t>(byte_column - 1, 0)), end));
}

Loc Analysis::loc(std::uint32_t begin, std::uint32_t end) const { return map_.loc(Span{begin, end}); }

const Occurrence* Analysis::occurrence_at(std::uint32_t offset) const {
  // upper_bound finds the first occurrence starting after the offset, and the one before it is the
  // last one starting at or before it. Its end counts as inside, so a cursor right after a name
  // still finds it.
  auto it = std::upper_bound(occurrences_.begin(), occurrences_.end(), offset,
                             [](std::uint32_t at, const Occurrence& o) { return at < o.begin; });
  if (it == occurrences_.begin()) return nullptr;
  --it;
  return offset <= it->end ? &*it : nullptr;
}

std::vector<Occurrence> Analysis::occurrences_of(NodeId declaration) const {
  std::vector<Occurrence> out;
  for (const Occurrence& o : occurrences_)
    if (o.declaration == declaration) out.push_back(o);
  // Declarations come first; otherwise the occurrences stay in text order.
  std::stable_partition(out.begin(), out.end(), [](const Occurrence& o) { return o.is_declaration; });
  return out;
}

std::uint32_t Analysis::name_end(std::uint32_t begin) const {
  std::uint32_t end = begin;
  while (end < text_.size() && is_word_char(text_[end])) ++end;
  return end;
}

std::string Analysis::text_of(std::uint32_t begin, std::uint32_t end) const {
  // An empty or out-of-range request gives the empty string, and the end is clamped to the text.
  if (begin >= text_.size() || end <= begin) return {};
  return text_.substr(begin, std::min<std::size_t>(end, text_.size()) - begin);
}

std::string Analysis::written_name(NodeId declaration) const {
  const Span s = tree_->span(declaration);
  // A declaration without a span has no source text, so its name comes from the tree.
  return s.is_none() ? std::string(t::nameof(*tree_, declaration).str()) : text_of(s.begin, name_end(s.begin));
}

NameKind Analysis::name_kind(NodeId declaration) const {
  switch (tree_->kind(declaration)) {
    case NodeKind::FunDec:
    case NodeKind::FunDef: return NameKind::Function;
    case NodeKind::GlobalDec:
    case NodeKind::GlobalDef: return NameKind::Global;
    case NodeKind::Param: return NameKind::Parameter;
    case NodeKind::Dim: return NameKind::Dimension;
    case NodeKind::For: return NameKind::LoopVariable;
    default: return NameKind::Local;
  }
}

bool Analysis::is_external(NodeId declaration) const {
  switch (tree_->kind(declaration)) {
    case NodeKind::FunDec:
    case NodeKind::GlobalDec: return true;
    case NodeKind::FunDef: return tree_->get<t::FunDef>(declaration).exported;
    case NodeKind::GlobalDef: return tree_->get<t::GlobalDef>(declaration).exported;
    default: return false;
  }
}

std::string Analysis::type_text(t::TypeId type) const {
  const t::TypeInfo& info = tree_->type(type);
  // An array without dimensions prints as, for example, "int[]"; one with dimensions lists them as
  // written, as in "float[n, 3]".
  if (info.kind == TypeKind::Array) return type_text(info.base) + "[]";
  if (info.kind != TypeKind::ArrayDims) return basic_type_name(info.kind);
  std::string out = type_text(info.base) + "[";
  const auto dims = tree_->items(info.dims);
  for (std::size_t i = 0; i < dims.size(); ++i) {
    if (i > 0) out += ", ";
    const Span s = tree_->span(dims[i]);
    if (tree_->is<t::Dim>(dims[i])) {
      out += written_name(dims[i]);
    } else if (!s.is_none()) {
      // The text runs to the end of the whole subtree, so a dimension expression is shown in full.
      out += text_of(s.begin, std::max(s.end, max_end_[dims[i]]));
    } else {
      // Dimensions without source text are printed from the tree, cut to a limit.
      out += node2str_limited(*tree_, dims[i], 40);
    }
  }
  return out + "]";
}

t::TypeId Analysis::type_of_declaration(NodeId d) const {
  switch (tree_->kind(d)) {
    case NodeKind::GlobalDec: return tree_->get<t::GlobalDec>(d).type;
    case NodeKind::GlobalDef: return tree_->get<t::GlobalDef>(d).type;
    case NodeKind::FunDec: return tree_->get<t::FunDec>(d).type;
    case NodeKind::FunDef: return tree_->get<t::FunDef>(d).type;
    case NodeKind::Param: return tree_->get<t::Param>(d).type;
    case NodeKind::VarDec: return tree_->get<t::VarDec>(d).type;
    case NodeKind::For:
    // Loop variables and array dimensions are always int.
    case NodeKind::Dim: return t::kIntType;
    default: return t::kUnknownType;
  }
}

NodeId Analysis::enclosing_function(NodeId n) const {
  // A Dim is no child in the tree, so the search starts from the declaration that owns it.
  if (n < dim_owner_.size() && dim_owner_[n] != t::kNoNode) n = dim_owner_[n];
  NodeId p = n < parent_.size() ? parent_[n] : t::kNoNode;
  while (p != t::kNoNode && !tree_->is<t::FunDef>(p)) p = parent_[p];
  return p;
}

std::string Analysis::declaration_text(NodeId d) const {
  const std::string name = written_name(d);
  auto signature = [&](t::TypeId result, t::ListId params) {
    std::string out = type_text(result) + " " + name + "(";
    const auto ps = tree_->items(params);
    for (std::size_t i = 0; i < ps.size(); ++i) {
      if (i > 0) out += ", ";
      out += type_text(tree_->get<t::Param>(ps[i]).type) + " " + written_name(ps[i]);
    }
    return out + ")";
  };
  switch (tree_->kind(d)) {
    case NodeKind::FunDec: {
      const auto& f = tree_->get<t::FunDec>(d);
      return "extern " + signature(f.type, f.params);
    }
    case NodeKind::FunDef: {
      const auto& f = tree_->get<t::FunDef>(d);
      return (f.exported ? "export " : "") + signature(f.type, f.params);
    }
    case NodeKind::GlobalDec: return "extern " + type_text(type_of_declaration(d)) + " " + name;
    case NodeKind::GlobalDef:
      return (tree_->get<t::GlobalDef>(d).exported ? "export " : "") + type_text(type_of_declaration(d)) + " " + name;
    case NodeKind::Param:
    case NodeKind::VarDec: return type_text(type_of_declaration(d)) + " " + name;
    case NodeKind::For:
    case NodeKind::Dim: return "int " + name;
    default: return name;
  }
}

std::string Analysis::role(NodeId d) const {
  const NodeId function = enclosing_function(d);
  const std::string in = function == t::kNoNode ? "" : " of `" + written_name(function) + "`";
  switch (tree_->kind(d)) {
    case NodeKind::FunDec: return "function of another module";
    case NodeKind::FunDef:
      // A function inside another one is a nested function, which takes priority over being
      // exported.
      return function != t::kNoNode              ? "nested function" + in
             : tree_->get<t::FunDef>(d).exported ? "exported function"
                                                 : "function";
    case NodeKind::GlobalDec: return "global variable of another module";
    case NodeKind::GlobalDef: return "global variable";
    case NodeKind::Param: return "parameter" + in;
    case NodeKind::VarDec: return "local variable" + in;
    case NodeKind::For: return "loop variable" + in + " (read-only)";
    case NodeKind::Dim: {
      const NodeId array = dim_owner_[d];
      // A dimension that no parameter or global declaration owns is described without its array.
      if (array == t::kNoNode) return "array dimension";
      return "dimension of array `" + written_name(array) + "`: `" + type_text(type_of_declaration(array)) + " " +
             written_name(array) + "`";
    }
    default: return "";
  }
}

// The declaration is shown as a fern code block, with its role below it.
std::string Analysis::describe(NodeId d) const { return "```fern\n" + declaration_text(d) + "\n```\n" + role(d); }

std::optional<Analysis::TypedExpression> Analysis::expression_at(std::uint32_t offset) const {
  if (tree_ == nullptr) return std::nullopt;
  NodeId best = t::kNoNode;
  std::uint32_t best_size = UINT32_MAX;
  // A linear scan for the smallest expression whose span holds the offset, the end not included;
  // on a tie the one with the lower id stays. Arg nodes are skipped.
  for (NodeId n = 2; n < tree_->node_count(); ++n) {
    if (!tree_->is_expression(n) || tree_->is<t::Arg>(n)) continue;
    const Span s = tree_->span(n);
    if (s.is_none() || offset < s.begin || offset >= s.end || s.end - s.begin >= best_size) continue;
    best = n;
    best_size = s.end - s.begin;
  }
  if (best == t::kNoNode) return std::nullopt;
  // The type follows the left operand, the operand of a negation and the
  // first branch of a conditional: a loop, not a recursion.
  std::string suffix;
  NodeId n = best;
  for (;;) {
    switch (tree_->kind(n)) {
      case NodeKind::Const: {
        const ConstKind k = tree_->get<t::Const>(n).value.kind();
        return TypedExpression{std::string(k == ConstKind::Bool  ? "bool"
                                           : k == ConstKind::Int ? "int"
                                                                 : "float") +
                                   suffix,
                               tree_->span(best).begin, tree_->span(best).end};
      }
      case NodeKind::ArrayConst: {
        const auto elements = tree_->items(tree_->get<t::ArrayConst>(n).elements);
        // An empty array constant has no element to take the type from, so no type is given.
        if (elements.empty()) return std::nullopt;
        suffix += "[]";
        n = elements[0];
        continue;
      }
      case NodeKind::Monop:
        // Comparisons and logic leave the loop here, and the switch below gives them bool.
        if (is_comparison_or_logic(tree_->get<t::Monop>(n).op)) break;
        n = tree_->get<t::Monop>(n).operand;
        continue;
      case NodeKind::Binop:
        if (is_comparison_or_logic(tree_->get<t::Binop>(n).op)) break;
        n = tree_->get<t::Binop>(n).left;
        continue;
      // Only the then branch is followed; the else branch is taken to have the same type.
      case NodeKind::Cond: n = tree_->get<t::Cond>(n).then_branch; continue;
      default: break;
    }
    std::string type;
    switch (tree_->kind(n)) {
      case NodeKind::Monop:
      case NodeKind::Binop: type = "bool"; break;
      case NodeKind::TypeCast: type = type_text(tree_->get<t::TypeCast>(n).type); break;
      case NodeKind::FunUse: type = type_text(type_of_declaration(tree_->get<t::FunUse>(n).dec)); break;
      case NodeKind::VarUse: {
        const auto& use = tree_->get<t::VarUse>(n);
        if (use.dec == tree_->dummy()) return std::nullopt;
        const t::TypeId declared = type_of_declaration(use.dec);
        // An indexed use of an array gives the element's basic type: `a[i]` with `a` declared
        // `int[n]` gives "int".
        const bool element = use.indices != t::kNoList && tree_->is_array(declared);
        type = element ? basic_type_name(tree_->type(tree_->type(declared).base).kind) : type_text(declared);
        break;
      }
      default: return std::nullopt;
    }
    return TypedExpression{type + suffix, tree_->span(best).begin, tree_->span(best).end};
  }
}

std::uint32_t Analysis::extent_end(NodeId n) const {
  // Searching from the end of the node's own span, the first `{` before any `;` or `}` opens the
  // body, and the extent runs to the brace that matches it. An unmatched `{` extends only to the
  // subtree's end or the `{` itself, and a declaration without a body ends at its subtree's end.
  const std::uint32_t name = tree_->span(n).end;
  const auto at = std::lower_bound(tokens_.begin(), tokens_.end(), name,
                                   [](const Token& tok, std::uint32_t offset) { return tok.start < offset; });
  for (auto it = at; it != tokens_.end(); ++it) {
    if (it->kind == TokenKind::LBrace) {
      const std::uint32_t close = brace_match_[static_cast<std::size_t>(it - tokens_.begin())];
      return close == kNoToken ? std::max(max_end_[n], it->end) : tokens_[close].end;
    }
    if (it->kind == TokenKind::Semicolon || it->kind == TokenKind::RBrace) break;
  }
  return std::max(max_end_[n], name);
}

OutlineEntry Analysis::outline_entry(NodeId d) const {
  OutlineEntry entry{d, tree_->span(d).begin, std::max(max_end_[d], tree_->span(d).end), {}};
  if (const auto* f = tree_->try_get<t::FunDef>(d)) {
    entry.end = extent_end(d);
    const auto body = tree_->items(tree_->get<t::Block>(f->body).items);
    // Local functions are taken from the LocalFuns list at index 1 of the body, each with its own
    // nested entries.
    if (body.size() >= 2 && tree_->is<t::LocalFuns>(body[1])) {
      for (const NodeId local : tree_->items(tree_->get<t::LocalFuns>(body[1]).items))
        if (tree_->is<t::FunDef>(local)) entry.children.push_back(outline_entry(local));
    }
  }
  return entry;
}

std::vector<OutlineEntry> Analysis::outline() const {
  std::vector<OutlineEntry> out;
  if (tree_ == nullptr) return out;
  // Top-level declarations without a span are left out of the outline.
  for (const NodeId d : tree_->items(tree_->get<t::Program>(root_).decls))
    if (!tree_->span(d).is_none()) out.push_back(outline_entry(d));
  return out;
}

std::vector<NodeId> Analysis::names_in_scope(std::uint32_t offset) const {
  std::vector<NodeId> out;
  if (tree_ == nullptr) return out;
  std::unordered_set<std::string> seen;
  auto add = [&](NodeId d) {
    // Only the first declaration of each written name is kept; since names are added innermost
    // first, inner ones hide outer ones of the same name.
    if (seen.insert(written_name(d)).second) out.push_back(d);
  };
  auto add_dims = [&](t::TypeId type) {
    if (tree_->type(type).kind != TypeKind::ArrayDims) return;
    for (const NodeId dim : tree_->items(tree_->type(type).dims))
      if (tree_->is<t::Dim>(dim)) add(dim);
  };
  // The innermost function around the offset, and the loops around it.
  NodeId function = t::kNoNode;
  std::vector<NodeId> loops;
  for (NodeId n = 2; n < tree_->node_count(); ++n) {
    const Span s = tree_->span(n);
    if (s.is_none() || s.begin > offset) continue;
    // The innermost function is the FunDef starting latest whose extent holds the offset.
    if (tree_->is<t::FunDef>(n) && offset <= extent_end(n) &&
        (function == t::kNoNode || s.begin > tree_->span(function).begin))
      function = n;
    // Loops whose subtree reaches the offset are sorted latest start first, so an inner loop
    // variable hides an outer one.
    if (tree_->is<t::For>(n) && offset <= max_end_[n]) loops.push_back(n);
  }
  std::sort(loops.begin(), loops.end(),
            [this](NodeId a, NodeId b) { return tree_->span(a).begin > tree_->span(b).begin; });
  for (const NodeId loop : loops) add(loop);
  // From the innermost function outwards: its locals, then its parameters with their dimensions,
  // then its local functions.
  for (NodeId f = function; f != t::kNoNode; f = enclosing_function(f)) {
    const auto& def = tree_->get<t::FunDef>(f);
    const auto body = tree_->items(tree_->get<t::Block>(def.body).items);
    if (!body.empty() && tree_->is<t::VarDecs>(body[0])) {
      const auto vars = tree_->items(tree_->get<t::VarDecs>(body[0]).items);
      for (auto it = vars.rbegin(); it != vars.rend(); ++it)
        if (tree_->span(*it).begin < offset) add(*it);
    }
    for (const NodeId p : tree_->items(def.params)) {
      add(p);
      add_dims(tree_->get<t::Param>(p).type);
    }
    if (body.size() >= 2 && tree_->is<t::LocalFuns>(body[1]))
      for (const NodeId local : tree_->items(tree_->get<t::LocalFuns>(body[1]).items)) add(local);
  }
  // Last come the top-level declarations, together with the dimensions of global array
  // declarations.
  for (const NodeId d : tree_->items(tree_->get<t::Program>(root_).decls)) {
    if (tree_->span(d).is_none()) continue;
    add(d);
    if (tree_->is<t::GlobalDec>(d)) add_dims(tree_->get<t::GlobalDec>(d).type);
  }
  return out;
}

}  // namespace fern::lsp
