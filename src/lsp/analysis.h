// What the language server knows of a document's program: the syntax tree
// (parsed again without the top-level declarations that hold syntax
// errors, so that the rest survives an error), bound by the compiler's
// context analysis, and an index of every name written in it.
//
// Offsets are those of the loaded text (the preprocessor's output, or the
// document itself); the tree's source map turns them into files, lines and
// columns, and offset_of turns a place of the document back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "phases/parse/lexer.h"
#include "tree/source_map.h"
#include "tree/tree.h"

namespace fern::lsp {

enum class NameKind { Function, Global, Parameter, Dimension, Local, LoopVariable };

// A name written in the program: where a declaration introduces it or a
// use refers to one.
struct Occurrence {
  std::uint32_t begin = 0, end = 0;  // the name's bytes in the loaded text
  tree::NodeId declaration = tree::kNoNode;
  bool is_declaration = false;
};

// A function in the outline, with the functions nested in it.
struct OutlineEntry {
  tree::NodeId declaration;
  std::uint32_t begin, end;  // from the name to the end of the declaration
  std::vector<OutlineEntry> children;
};

class Analysis {
 public:
  // Parses and analyses the loaded text of the document `file`; the
  // analysis keeps the text.
  Analysis(std::string loaded, const std::string& file);
  ~Analysis();
  Analysis(const Analysis&) = delete;
  Analysis& operator=(const Analysis&) = delete;

  const std::string& text() const { return text_; }
  // Whether a location lies in the document itself (not an included file).
  bool in_document(const Loc& loc) const { return loc.file == file_; }
  bool has_tree() const { return tree_ != nullptr; }
  const tree::Tree& tree() const { return *tree_; }
  // Errors that context analysis reported (undefined or redeclared names).
  int context_errors() const { return context_errors_; }

  // The loaded-text offset of a place of the document: its line (from 1)
  // and byte column (from 1). None where no line of the document is.
  std::optional<std::uint32_t> offset_of(std::int64_t line, std::int64_t byte_column) const;
  // The file, lines and columns of loaded text.
  Loc loc(std::uint32_t begin, std::uint32_t end) const;

  // The name written at an offset (the offset just after a name counts).
  const Occurrence* occurrence_at(std::uint32_t offset) const;
  // Every occurrence of a declaration's name, the declaration first.
  std::vector<Occurrence> occurrences_of(tree::NodeId declaration) const;
  const std::vector<Occurrence>& occurrences() const { return occurrences_; }

  // The name of a declaration as written (the compiler renames some).
  std::string written_name(tree::NodeId declaration) const;
  NameKind name_kind(tree::NodeId declaration) const;
  bool is_external(tree::NodeId declaration) const;  // extern or exported
  // A declaration as it could be written: "int f(int[n] a)", "int x".
  std::string declaration_text(tree::NodeId declaration) const;
  // What a declaration is: "parameter of `f`", "global variable", ...
  std::string role(tree::NodeId declaration) const;
  // Both, for a hover (Markdown).
  std::string describe(tree::NodeId declaration) const;
  // The type of the innermost expression at an offset, with its span.
  struct TypedExpression {
    std::string type;
    std::uint32_t begin, end;
  };
  std::optional<TypedExpression> expression_at(std::uint32_t offset) const;

  std::vector<OutlineEntry> outline() const;
  // The declarations visible at an offset, innermost first, each name once.
  std::vector<tree::NodeId> names_in_scope(std::uint32_t offset) const;
  // The type keywords (int, float, bool, void) of the text, as spans.
  const std::vector<Token>& tokens() const { return tokens_; }

 private:
  void scan();
  void parse_with_recovery();
  std::vector<int> brace_depths() const;
  void blank_statement(std::string& work, std::size_t token) const;
  void bind();
  void index();
  std::string type_text(tree::TypeId type) const;
  std::string text_of(std::uint32_t begin, std::uint32_t end) const;
  std::uint32_t name_end(std::uint32_t begin) const;
  std::uint32_t extent_end(tree::NodeId n) const;
  tree::NodeId enclosing_function(tree::NodeId n) const;
  tree::TypeId type_of_declaration(tree::NodeId declaration) const;
  OutlineEntry outline_entry(tree::NodeId function) const;

  std::string text_;
  Symbol file_;    // the document's own file
  SourceMap map_;  // the text's lines and line markers, as the scanner saw them
  std::vector<Token> tokens_;
  std::vector<std::uint32_t> brace_match_;  // token index of a { to its }
  std::unique_ptr<tree::Tree> tree_;
  tree::NodeId root_ = tree::kNoNode;
  int context_errors_ = 0;
  std::vector<Occurrence> occurrences_;  // ordered by begin
  std::vector<tree::NodeId> parent_;
  std::vector<std::uint32_t> max_end_;         // the furthest end of a node's subtree
  std::vector<tree::NodeId> dim_owner_;        // the array of a dimension
  std::vector<std::uint32_t> document_lines_;  // document line -> loaded offset
};

}  // namespace fern::lsp
