#include "phases/parse/parser.h"
#include "base/messages.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace fern {
using namespace tree;
namespace {

// An expression with the span of the text it came from. The span includes
// parentheses around the expression, which the node's own location does not:
// a parent is located over the parentheses, the node inside them is not.
struct Spanned {
  NodeId node;
  std::uint32_t start;  // of the first token
  std::uint32_t end;    // just after the last token
  int height;           // of the tree rooted at node
};

// A bracketed expression list: its elements, where its closing token ends,
// and the height of its tallest element.
struct SpannedList {
  ListId items;
  std::uint32_t end;
  int height;
};

struct BinaryOperator {
  Operator op;
  int level;  // 1 binds loosest
};

constexpr int kLoosestLevel = 1;

std::optional<BinaryOperator> binary_operator(TokenKind kind) {
  switch (kind) {
    case TokenKind::Or: return BinaryOperator{Operator::Or, 1};
    case TokenKind::And: return BinaryOperator{Operator::And, 2};
    case TokenKind::Eq: return BinaryOperator{Operator::Eq, 3};
    case TokenKind::Ne: return BinaryOperator{Operator::Ne, 3};
    case TokenKind::Lt: return BinaryOperator{Operator::Lt, 4};
    case TokenKind::Le: return BinaryOperator{Operator::Le, 4};
    case TokenKind::Gt: return BinaryOperator{Operator::Gt, 4};
    case TokenKind::Ge: return BinaryOperator{Operator::Ge, 4};
    case TokenKind::Add: return BinaryOperator{Operator::Add, 5};
    case TokenKind::Sub: return BinaryOperator{Operator::Sub, 5};
    case TokenKind::Mul: return BinaryOperator{Operator::Mul, 6};
    case TokenKind::Div: return BinaryOperator{Operator::Div, 6};
    case TokenKind::Mod: return BinaryOperator{Operator::Mod, 6};
    default: return std::nullopt;
  }
}

bool is_basic_type(TokenKind kind) {
  return kind == TokenKind::Int || kind == TokenKind::Float || kind == TokenKind::Bool;
}

Span span(std::uint32_t start, std::uint32_t end) { return {start, end}; }
Span span_of(const Token& t) { return {t.start, t.end}; }

class Parser {
 public:
  Parser(Lexer& lexer, Tree& tree, NestingLimits limits) : lexer_(lexer), tree_(tree), limits_(limits) {
    advance_first();
  }

  NodeId program();

  // After program(): rethrows a scanner failure, or throws the first error.
  void raise_error() const;

 private:
  // An error does not unwind the recursion by throwing: it turns the
  // look-ahead into a token that no rule accepts, so every rule returns at
  // once and the parse ends normally, however deep it was. Throwing from
  // hundreds of thousands of levels deep would cost a long unwind and
  // confuses stack instrumentation such as AddressSanitizer.
  bool failed() const { return error_.has_value(); }
  void stop(const std::string& message);
  // Stack units of the levels entered and not yet left.
  long long depth_units() const {
    return static_cast<long long>(statement_depth_) * kStatementUnits + expression_depth_;
  }
  void enter_statement() {
    ++statement_depth_;
    if (depth_units() > limits_.units) too_deep();
  }
  void leave_statement() { --statement_depth_; }
  void enter_function() {
    if (++function_depth_ > limits_.functions) too_deep();
    enter_statement();
  }
  void leave_function() {
    leave_statement();
    --function_depth_;
  }
  void enter_expression() {
    ++expression_depth_;
    if (depth_units() > limits_.units) too_deep();
  }
  void leave_expression() { --expression_depth_; }

  // ---- tokens
  bool at(TokenKind kind) const { return tok_.kind == kind; }
  void advance_first();
  void advance();
  void expect(TokenKind kind);
  Token take(TokenKind kind);
  void fail();
  void too_deep();
  void check_height(int height);

  // ---- lists under construction
  std::size_t list_start() const { return scratch_.size(); }
  ListId list_from(std::size_t start);
  template <class K> NodeId make(const K& fields, Span at = {}) { return tree_.add(fields, at); }

  // ---- declarations
  NodeId decl();
  NodeId extern_decl();
  NodeId definition(bool exported);
  NodeId fun_dec(TypeId result, const Token& name);
  NodeId fun_def(bool exported, TypeId result, const Token& name);
  ListId params();
  NodeId param();
  ListId dims();
  TypeId basic_type();
  NodeId opt_init();

  // ---- function bodies
  NodeId function_body();
  NodeId var_decs_up_to_local_fun();
  NodeId var_dec(TypeId type, const Token& name);
  NodeId array_var_dec(TypeId base);
  NodeId local_fun();

  // ---- statements
  NodeId statement();
  NodeId statement_form();
  NodeId block();
  NodeId name_statement();
  NodeId if_statement();
  NodeId while_statement();
  NodeId do_while_statement();
  NodeId for_statement();
  NodeId return_statement();
  NodeId implicit_step();

  // ---- expressions
  Spanned expr() { return binary(kLoosestLevel); }
  Spanned binary(int min_level);
  Spanned unary();
  Spanned unary_form();
  Spanned prefix(Operator op);
  Spanned cast_or_parenthesized();
  Spanned primary();
  Spanned name_expr();
  Spanned literal();
  Spanned array_const();
  SpannedList expr_list(TokenKind close, bool as_args);

  Lexer& lexer_;
  Tree& tree_;
  Token tok_;                    // the look-ahead token
  std::uint32_t last_end_ = 0;   // end of the last token consumed
  NestingLimits limits_;
  int statement_depth_ = 0;   // levels entered and not yet left
  int expression_depth_ = 0;
  int function_depth_ = 0;
  std::optional<std::string> error_;    // the first error, once found
  std::exception_ptr scan_failure_;     // a scanner failure to rethrow
  std::vector<NodeId> scratch_;  // every list being built, innermost last
};

// ---------------------------------------------------------------- tokens

// The first token; a lexical error there is the first error.
void Parser::advance_first() {
  tok_.kind = TokenKind::Comma;  // anything but Invalid
  try {
    tok_ = lexer_.next();
  } catch (const SyntaxError& e) {
    stop(e.what());
  } catch (const ScanFailure&) {
    scan_failure_ = std::current_exception();
    stop("");
  }
}

void Parser::advance() {
  if (failed()) return;  // the lexer stays just after the offending token
  last_end_ = tok_.end;
  try {
    tok_ = lexer_.next();
  } catch (const SyntaxError& e) {
    stop(e.what());
  } catch (const ScanFailure&) {
    scan_failure_ = std::current_exception();
    stop("");
  }
}

void Parser::stop(const std::string& message) {
  if (!error_) error_ = message;
  tok_.kind = TokenKind::Invalid;
}

void Parser::raise_error() const {
  if (scan_failure_) std::rethrow_exception(scan_failure_);
  if (error_) throw SyntaxError(*error_);
}

void Parser::expect(TokenKind kind) {
  if (!at(kind)) fail();
  advance();
}

Token Parser::take(TokenKind kind) {
  Token t = tok_;
  expect(kind);
  return t;
}

// The look-ahead token cannot continue the program. Having read it, the
// lexer stands just after it, which is where the error is reported.
void Parser::fail() { stop(message(Msg::SyntaxError)); }

void Parser::too_deep() { stop(message(Msg::NestingTooDeep)); }

// An expression tree of this height (in stack units) below the levels
// entered so far.
void Parser::check_height(int height) {
  if (depth_units() + height > limits_.units) too_deep();
}

// The lists under construction share one vector: an inner list is always
// finished before the list around it goes on, so each one is the top of the
// stack while it is built, and no list needs a heap allocation of its own.
ListId Parser::list_from(std::size_t start) {
  const ListId list = tree_.add_list({scratch_.data() + start, scratch_.size() - start});
  scratch_.resize(start);
  return list;
}

// ---------------------------------------------------------------- declarations

// program: decl { decl } EOF
NodeId Parser::program() {
  const std::uint32_t start = tok_.start;
  const std::size_t decls = list_start();
  do {
    scratch_.push_back(decl());
  } while (!at(TokenKind::Eof) && !failed());
  return make(Program{.decls = list_from(decls)}, span(start, tok_.end));
}

// decl: EXTERN extern_decl | EXPORT definition | definition
NodeId Parser::decl() {
  switch (tok_.kind) {
    case TokenKind::Extern: advance(); return extern_decl();
    case TokenKind::Export: advance(); return definition(true);
    default: return definition(false);
  }
}

// extern_decl: VOID ID fun_dec
//            | basic_type LBRACK dimlist RBRACK ID SEMICOLON
//            | basic_type ID ( fun_dec | SEMICOLON )
NodeId Parser::extern_decl() {
  if (at(TokenKind::Void)) {
    advance();
    return fun_dec(kVoidType, take(TokenKind::Id));
  }
  const TypeId type = basic_type();
  if (at(TokenKind::LBrack)) {
    advance();
    const ListId names = dims();
    expect(TokenKind::RBrack);
    const Token name = take(TokenKind::Id);
    expect(TokenKind::Semicolon);
    return make(GlobalDec{.type = tree_.array_dims_type(type, names), .name = name.name}, span_of(name));
  }
  const Token name = take(TokenKind::Id);
  if (at(TokenKind::LParen)) return fun_dec(type, name);
  expect(TokenKind::Semicolon);
  return make(GlobalDec{.type = type, .name = name.name}, span_of(name));
}

// A global variable, a global array or a function definition, after the
// optional `export`.
// definition: VOID ID fun_def
//           | basic_type [ LBRACK expression_list RBRACK ] ID opt_init SEMICOLON
//           | basic_type ID fun_def
NodeId Parser::definition(bool exported) {
  if (at(TokenKind::Void)) {
    advance();
    return fun_def(exported, kVoidType, take(TokenKind::Id));
  }
  TypeId type = basic_type();
  if (at(TokenKind::LBrack)) {
    const SpannedList sizes = expr_list(TokenKind::RBrack, false);
    type = tree_.array_dims_type(type, sizes.items);
  }
  const Token name = take(TokenKind::Id);
  if (!tree_.is_array(type) && at(TokenKind::LParen)) return fun_def(exported, type, name);
  const NodeId init = opt_init();
  expect(TokenKind::Semicolon);
  return make(GlobalDef{.exported = exported, .type = type, .name = name.name, .init = init}, span_of(name));
}

// fun_dec: params SEMICOLON
NodeId Parser::fun_dec(TypeId result, const Token& name) {
  const ListId ps = params();
  expect(TokenKind::Semicolon);
  return make(FunDec{.type = result, .name = name.name, .params = ps}, span_of(name));
}

// fun_def: params LBRACE function_body
NodeId Parser::fun_def(bool exported, TypeId result, const Token& name) {
  enter_function();
  const ListId ps = params();
  expect(TokenKind::LBrace);
  const NodeId body = function_body();
  leave_function();
  return make(FunDef{.exported = exported, .type = result, .name = name.name, .params = ps, .body = body},
              span_of(name));
}

// params: LPAREN [ param { COMMA param } ] RPAREN
ListId Parser::params() {
  expect(TokenKind::LParen);
  const std::size_t start = list_start();
  if (!at(TokenKind::RParen)) {
    scratch_.push_back(param());
    while (at(TokenKind::Comma)) {
      advance();
      scratch_.push_back(param());
    }
  }
  expect(TokenKind::RParen);
  return list_from(start);
}

// param: basic_type [ LBRACK dimlist RBRACK ] ID
NodeId Parser::param() {
  TypeId type = basic_type();
  if (at(TokenKind::LBrack)) {
    advance();
    const ListId names = dims();
    expect(TokenKind::RBrack);
    type = tree_.array_dims_type(type, names);
  }
  const Token name = take(TokenKind::Id);
  return make(Param{.type = type, .name = name.name}, span_of(name));
}

// dimlist: ID { COMMA ID }
ListId Parser::dims() {
  const std::size_t start = list_start();
  for (;;) {
    const Token name = take(TokenKind::Id);
    scratch_.push_back(make(Dim{.name = name.name}, span_of(name)));
    if (!at(TokenKind::Comma)) break;
    advance();
  }
  return list_from(start);
}

// basic_type: INT | FLOAT | BOOL
TypeId Parser::basic_type() {
  TypeId type = kUnknownType;
  switch (tok_.kind) {
    case TokenKind::Int: type = kIntType; break;
    case TokenKind::Float: type = kFloatType; break;
    case TokenKind::Bool: type = kBoolType; break;
    default: fail(); return kUnknownType;
  }
  advance();
  return type;
}

// opt_init: [ ASSIGN expr ]   (kNoNode when absent)
NodeId Parser::opt_init() {
  if (!at(TokenKind::Assign)) return kNoNode;
  advance();
  return expr().node;
}

// ---------------------------------------------------------------- function bodies

// After the `{`, through the `}`: variable declarations, then local
// functions, then statements, as VarDecs, LocalFuns and the statements.
// function_body: { var_dec } { local_fun } { statement } RBRACE
NodeId Parser::function_body() {
  const std::size_t items = list_start();
  const NodeId first_fun = var_decs_up_to_local_fun();
  const NodeId decs = make(VarDecs{.items = list_from(items)});
  scratch_.push_back(decs);

  const std::size_t funs = list_start();
  if (first_fun != kNoNode) scratch_.push_back(first_fun);
  while (at(TokenKind::Void) || is_basic_type(tok_.kind)) scratch_.push_back(local_fun());
  const NodeId locals = make(LocalFuns{.items = list_from(funs)});
  scratch_.push_back(locals);

  while (!at(TokenKind::RBrace) && !failed()) scratch_.push_back(statement());
  advance();
  return make(Block{.items = list_from(items)});
}

// Pushes the variable declarations. A type and a name are read before it is
// known whether a variable or a function follows; when a `(` shows that the
// declarations have ended, the function is parsed here and returned.
// var_dec: basic_type ID opt_init SEMICOLON
//        | basic_type LBRACK expression_list RBRACK ID opt_init SEMICOLON
NodeId Parser::var_decs_up_to_local_fun() {
  while (is_basic_type(tok_.kind)) {
    const TypeId type = basic_type();
    if (at(TokenKind::LBrack)) {
      scratch_.push_back(array_var_dec(type));
      continue;
    }
    const Token name = take(TokenKind::Id);
    if (at(TokenKind::LParen)) return fun_def(false, type, name);
    scratch_.push_back(var_dec(type, name));
  }
  return kNoNode;
}

NodeId Parser::var_dec(TypeId type, const Token& name) {
  const NodeId init = opt_init();
  expect(TokenKind::Semicolon);
  return make(VarDec{.type = type, .name = name.name, .init = init}, span_of(name));
}

NodeId Parser::array_var_dec(TypeId base) {
  const SpannedList sizes = expr_list(TokenKind::RBrack, false);
  const TypeId type = tree_.array_dims_type(base, sizes.items);
  return var_dec(type, take(TokenKind::Id));
}

// local_fun: ( VOID | basic_type ) ID fun_def
NodeId Parser::local_fun() {
  TypeId result = kVoidType;
  if (at(TokenKind::Void)) {
    advance();
  } else {
    result = basic_type();
  }
  return fun_def(false, result, take(TokenKind::Id));
}

// ---------------------------------------------------------------- statements

NodeId Parser::statement() {
  enter_statement();
  const NodeId s = statement_form();
  leave_statement();
  return s;
}

// statement: name_statement | if_statement | while_statement
//          | do_while_statement | for_statement | return_statement
NodeId Parser::statement_form() {
  switch (tok_.kind) {
    case TokenKind::Id: return name_statement();
    case TokenKind::If: return if_statement();
    case TokenKind::While: return while_statement();
    case TokenKind::Do: return do_while_statement();
    case TokenKind::For: return for_statement();
    case TokenKind::Return: return return_statement();
    default: fail(); return kNoNode;
  }
}

// Statements in braces, or a single statement without them.
// block: LBRACE { statement } RBRACE | statement
NodeId Parser::block() {
  if (!at(TokenKind::LBrace)) {
    const NodeId single = statement();
    return make(Block{.items = tree_.add_list({&single, 1})});
  }
  advance();
  const std::size_t start = list_start();
  while (!at(TokenKind::RBrace) && !failed()) scratch_.push_back(statement());
  advance();
  return make(Block{.items = list_from(start)});
}

// An assignment, an element assignment or a call.
// name_statement: ID ASSIGN expr SEMICOLON
//               | ID LBRACK expression_list RBRACK ASSIGN expr SEMICOLON
//               | ID LPAREN expression_list RPAREN SEMICOLON
NodeId Parser::name_statement() {
  const Token name = take(TokenKind::Id);
  switch (tok_.kind) {
    case TokenKind::Assign: {
      advance();
      const NodeId value = expr().node;
      expect(TokenKind::Semicolon);
      return make(Assign{.name = name.name, .indices = kNoList, .value = value}, span_of(name));
    }
    case TokenKind::LBrack: {
      const SpannedList indices = expr_list(TokenKind::RBrack, false);
      expect(TokenKind::Assign);
      const NodeId value = expr().node;
      expect(TokenKind::Semicolon);
      return make(Assign{.name = name.name, .indices = indices.items, .value = value}, span(name.start, indices.end));
    }
    case TokenKind::LParen: {
      // Unlike a call inside an expression, located at the name alone.
      const SpannedList args = expr_list(TokenKind::RParen, true);
      expect(TokenKind::Semicolon);
      return make(Expr{.expr = make(FunCall{.name = name.name, .args = args.items}, span_of(name))});
    }
    default: fail(); return kNoNode;
  }
}

// An `else` belongs to the nearest `if`: the inner statement takes it first.
// if_statement: IF LPAREN expr RPAREN block [ ELSE block ]
NodeId Parser::if_statement() {
  const std::uint32_t start = tok_.start;
  advance();
  expect(TokenKind::LParen);
  const Spanned cond = expr();
  expect(TokenKind::RParen);
  const NodeId then_block = block();
  if (!at(TokenKind::Else)) return make(If{.cond = cond.node, .then_branch = then_block}, span(start, last_end_));
  advance();
  const NodeId else_block = block();
  return make(IfElse{.cond = cond.node, .then_branch = then_block, .else_branch = else_block},
              span(cond.start, cond.end));
}

// while_statement: WHILE LPAREN expr RPAREN block
NodeId Parser::while_statement() {
  advance();
  expect(TokenKind::LParen);
  const Spanned cond = expr();
  expect(TokenKind::RParen);
  const NodeId body = block();
  return make(While{.cond = cond.node, .body = body}, span(cond.start, cond.end));
}

// do_while_statement: DO block WHILE LPAREN expr RPAREN SEMICOLON
NodeId Parser::do_while_statement() {
  advance();
  const NodeId body = block();
  expect(TokenKind::While);
  expect(TokenKind::LParen);
  const Spanned cond = expr();
  expect(TokenKind::RParen);
  expect(TokenKind::Semicolon);
  return make(DoWhile{.cond = cond.node, .body = body}, span(cond.start, cond.end));
}

// for_statement: FOR LPAREN INT ID ASSIGN expr COMMA expr [ COMMA expr ] RPAREN block
NodeId Parser::for_statement() {
  advance();
  expect(TokenKind::LParen);
  expect(TokenKind::Int);
  const Token name = take(TokenKind::Id);
  expect(TokenKind::Assign);
  const NodeId start = expr().node;
  expect(TokenKind::Comma);
  const NodeId stop = expr().node;
  NodeId step = kNoNode;
  if (at(TokenKind::Comma)) {
    advance();
    step = expr().node;
  } else {
    step = implicit_step();
  }
  expect(TokenKind::RParen);
  const NodeId body = block();
  const ListId bounds = tree_.add_bounds({start, stop, step});
  return make(For{.name = name.name, .bounds = bounds, .body = body}, span_of(name));
}

// The step of a loop written without one: a node without location. Every
// loop gets its own, since later phases rewrite nodes in place.
NodeId Parser::implicit_step() { return make(Const{.value = ConstValue::integer(1)}); }

// return_statement: RETURN [ expr ] SEMICOLON
NodeId Parser::return_statement() {
  const Token keyword = take(TokenKind::Return);
  if (at(TokenKind::Semicolon)) {
    advance();
    return make(Return{.value = kNoNode}, span_of(keyword));
  }
  const Spanned value = expr();
  expect(TokenKind::Semicolon);
  return make(Return{.value = value.node}, span(value.start, value.end));
}

// ---------------------------------------------------------------- expressions

// What a level of this operator costs the later phases, in stack units:
// equality may compare booleans, which becomes a conditional of
// conditionals, and `&&` and `||` become conditionals.
int units_of(Operator op) {
  switch (op) {
    case Operator::Eq:
    case Operator::Ne: return 3;
    case Operator::And:
    case Operator::Or: return 2;
    default: return 1;
  }
}

// Precedence climbing: the right operand takes only operators that bind
// tighter, and the loop makes each level left-associative. A chain of one
// level is therefore built iteratively, however long; only its height is
// bounded.
Spanned Parser::binary(int min_level) {
  Spanned left = unary();
  for (;;) {
    const auto op = binary_operator(tok_.kind);
    if (!op || op->level < min_level) return left;
    advance();
    const Spanned right = binary(op->level + 1);
    const int height = units_of(op->op) + std::max(left.height, right.height);
    check_height(height);
    const NodeId node = make(Binop{.op = op->op, .left = left.node, .right = right.node}, span(left.start, right.end));
    left = {node, left.start, right.end, height};
  }
}

// Every nested expression passes through here, so this is where expression
// nesting is counted.
Spanned Parser::unary() {
  enter_expression();
  const Spanned e = unary_form();
  leave_expression();
  return e;
}

Spanned Parser::unary_form() {
  switch (tok_.kind) {
    case TokenKind::Sub: return prefix(Operator::Neg);
    case TokenKind::Not: return prefix(Operator::Not);
    case TokenKind::LParen: return cast_or_parenthesized();
    default: return primary();
  }
}

Spanned Parser::prefix(Operator op) {
  const std::uint32_t start = tok_.start;
  advance();
  const Spanned operand = unary();
  const int height = operand.height + 1;
  check_height(height);
  return {make(Monop{.op = op, .operand = operand.node}, span(start, operand.end)), start, operand.end, height};
}

// A `(` followed by a type keyword always starts a cast; otherwise the
// parentheses only widen the span of the expression inside.
Spanned Parser::cast_or_parenthesized() {
  const std::uint32_t start = tok_.start;
  advance();
  if (is_basic_type(tok_.kind)) {
    const TypeId type = basic_type();
    expect(TokenKind::RParen);
    const Spanned operand = unary();
    const int height = operand.height + (type == kBoolType ? 2 : 1);  // a bool cast is a comparison
    check_height(height);
    return {make(TypeCast{.type = type, .operand = operand.node}, span(start, operand.end)), start, operand.end, height};
  }
  const Spanned inner = expr();
  const std::uint32_t end = tok_.end;
  expect(TokenKind::RParen);
  return {inner.node, start, end, inner.height};
}

Spanned Parser::primary() {
  switch (tok_.kind) {
    case TokenKind::Id: return name_expr();
    case TokenKind::IntVal:
    case TokenKind::FloatVal:
    case TokenKind::BoolVal: return literal();
    case TokenKind::LBrack: return array_const();
    default: fail(); return {kNoNode, tok_.start, tok_.end, 0};
  }
}

// A variable, an element access or a call.
Spanned Parser::name_expr() {
  const Token name = take(TokenKind::Id);
  if (at(TokenKind::LBrack)) {
    SpannedList indices = expr_list(TokenKind::RBrack, false);
    const int height = indices.height + 1;
    check_height(height);
    const NodeId var = make(Var{.name = name.name, .indices = indices.items}, span(name.start, indices.end));
    return {var, name.start, indices.end, height};
  }
  if (at(TokenKind::LParen)) {
    SpannedList args = expr_list(TokenKind::RParen, true);
    const int height = args.height + 1;
    check_height(height);
    const NodeId call = make(FunCall{.name = name.name, .args = args.items}, span(name.start, args.end));
    return {call, name.start, args.end, height};
  }
  return {make(Var{.name = name.name, .indices = kNoList}, span_of(name)), name.start, name.end, 1};
}

// The value of a literal token: only the value of its own kind is set.
ConstValue literal_value(const Token& t) {
  switch (t.kind) {
    case TokenKind::IntVal: return ConstValue::integer(t.int_value);
    case TokenKind::FloatVal: return ConstValue::floating(t.float_value);
    default: return ConstValue::boolean(t.bool_value);
  }
}

Spanned Parser::literal() {
  const ConstValue value = literal_value(tok_);
  const Token t = tok_;
  advance();
  return {make(Const{.value = value}, span_of(t)), t.start, t.end, 1};
}

Spanned Parser::array_const() {
  const std::uint32_t start = tok_.start;
  SpannedList elements = expr_list(TokenKind::RBrack, false);
  const int height = elements.height + 1;
  check_height(height);
  return {make(ArrayConst{.elements = elements.items}, span(start, elements.end)), start, elements.end, height};
}

// From the opening token through `close`: zero or more expressions separated
// by commas, each wrapped in an Arg for a call.
SpannedList Parser::expr_list(TokenKind close, bool as_args) {
  advance();
  const std::size_t start = list_start();
  int height = 0;
  if (!at(close)) {
    for (;;) {
      const Spanned e = expr();
      height = std::max(height, as_args ? e.height + 1 : e.height);
      scratch_.push_back(as_args ? make(Arg{.expr = e.node}) : e.node);
      if (!at(TokenKind::Comma)) break;
      advance();
    }
  }
  const std::uint32_t end = tok_.end;
  expect(close);
  return {list_from(start), end, height};
}

}  // namespace

tree::NodeId parse_program(Lexer& lexer, tree::Tree& tree, NestingLimits limits) {
  Parser parser(lexer, tree, limits);
  const NodeId program = parser.program();
  parser.raise_error();
  return program;
}

}  // namespace fern
