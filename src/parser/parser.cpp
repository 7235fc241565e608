#include "parser/parser.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "types/error.h"
#include "util/diag.h"

namespace fern {
namespace {

// An expression with the span of the text it came from. The span includes
// parentheses around the expression, which the node's own location does not:
// a parent is located over the parentheses, the node inside them is not.
struct Spanned {
  const Node* node;
  Position start;  // of the first token
  Position end;    // of the last token
  int height;      // of the tree rooted at node
};

// A bracketed expression list: its elements, where its closing token ends,
// and the height of its tallest element.
struct SpannedList {
  NodeList items;
  Position end;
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

AnnList span(const Position& start, const Position& end) { return AnnList::of_loc(loc_from_lexpos(start, end)); }
AnnList span_of(const Token& t) { return span(t.start, t.end); }

class Parser {
 public:
  Parser(Lexer& lexer, NestingLimits limits) : lexer_(lexer), tok_(lexer.next()), limits_(limits) {}

  const Program* program();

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
  void advance();
  void expect(TokenKind kind);
  Token take(TokenKind kind);
  void fail();
  void too_deep();
  void check_height(int height);

  // ---- lists under construction
  std::size_t list_start() const { return scratch_.size(); }
  NodeList list_from(std::size_t start);

  // ---- declarations
  const Node* decl();
  const Node* extern_decl();
  const Node* definition(bool exported);
  const Node* fun_dec(const Type* result, const Token& name);
  const Node* fun_def(bool exported, const Type* result, const Token& name);
  NodeList params();
  const Node* param();
  NodeList dims();
  const Type* basic_type();
  const Node* opt_init();

  // ---- function bodies
  const Node* function_body();
  const Node* var_decs_up_to_local_fun();
  const Node* var_dec(const Type* type, const Token& name);
  const Node* array_var_dec(const Type* base);
  const Node* local_fun();

  // ---- statements
  const Node* statement();
  const Node* statement_form();
  const Node* block();
  const Node* name_statement();
  const Node* if_statement();
  const Node* while_statement();
  const Node* do_while_statement();
  const Node* for_statement();
  const Node* return_statement();
  const Node* implicit_step();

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
  Token tok_;             // the look-ahead token
  Position last_end_;     // end of the last token consumed
  NestingLimits limits_;
  int statement_depth_ = 0;   // levels entered and not yet left
  int expression_depth_ = 0;
  int function_depth_ = 0;
  std::optional<std::string> error_;    // the first error, once found
  std::exception_ptr scan_failure_;     // a scanner failure to rethrow
  std::vector<const Node*> scratch_;  // every list being built, innermost last
  const Node* implicit_step_ = nullptr;
};

// ---------------------------------------------------------------- tokens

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
void Parser::fail() { stop("syntax error"); }

void Parser::too_deep() { stop("nesting too deep"); }

// An expression tree of this height (in stack units) below the levels
// entered so far.
void Parser::check_height(int height) {
  if (depth_units() + height > limits_.units) too_deep();
}

// The lists under construction share one vector: an inner list is always
// finished before the list around it goes on, so each one is the top of the
// stack while it is built, and no list needs a heap allocation of its own.
NodeList Parser::list_from(std::size_t start) {
  std::span<const Node* const> items(scratch_.data() + start, scratch_.size() - start);
  NodeList list = NodeList::copy_of(items);
  scratch_.resize(start);
  return list;
}

// ---------------------------------------------------------------- declarations

const Program* Parser::program() {
  const Position start = tok_.start;
  const std::size_t decls = list_start();
  do {
    scratch_.push_back(decl());
  } while (!at(TokenKind::Eof) && !failed());
  return make<Program>(list_from(decls), span(start, tok_.end));
}

const Node* Parser::decl() {
  switch (tok_.kind) {
    case TokenKind::Extern: advance(); return extern_decl();
    case TokenKind::Export: advance(); return definition(true);
    default: return definition(false);
  }
}

const Node* Parser::extern_decl() {
  if (at(TokenKind::Void)) {
    advance();
    return fun_dec(Type::void_type(), take(TokenKind::Id));
  }
  const Type* type = basic_type();
  if (at(TokenKind::LBrack)) {
    advance();
    NodeList names = dims();
    expect(TokenKind::RBrack);
    const Token name = take(TokenKind::Id);
    expect(TokenKind::Semicolon);
    return make<GlobalDec>(Type::array_dims(type, names), name.name, span_of(name));
  }
  const Token name = take(TokenKind::Id);
  if (at(TokenKind::LParen)) return fun_dec(type, name);
  expect(TokenKind::Semicolon);
  return make<GlobalDec>(type, name.name, span_of(name));
}

// A global variable, a global array or a function definition, after the
// optional `export`.
const Node* Parser::definition(bool exported) {
  if (at(TokenKind::Void)) {
    advance();
    return fun_def(exported, Type::void_type(), take(TokenKind::Id));
  }
  const Type* type = basic_type();
  if (at(TokenKind::LBrack)) {
    SpannedList sizes = expr_list(TokenKind::RBrack, false);
    type = Type::array_dims(type, sizes.items);
  }
  const Token name = take(TokenKind::Id);
  if (!type->is_array() && at(TokenKind::LParen)) return fun_def(exported, type, name);
  const Node* init = opt_init();
  expect(TokenKind::Semicolon);
  return make<GlobalDef>(exported, type, name.name, init, span_of(name));
}

const Node* Parser::fun_dec(const Type* result, const Token& name) {
  NodeList ps = params();
  expect(TokenKind::Semicolon);
  return make<FunDec>(result, name.name, ps, span_of(name));
}

const Node* Parser::fun_def(bool exported, const Type* result, const Token& name) {
  enter_function();
  NodeList ps = params();
  expect(TokenKind::LBrace);
  const Node* body = function_body();
  leave_function();
  return make<FunDef>(exported, result, name.name, ps, body, span_of(name));
}

NodeList Parser::params() {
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

const Node* Parser::param() {
  const Type* type = basic_type();
  if (at(TokenKind::LBrack)) {
    advance();
    NodeList names = dims();
    expect(TokenKind::RBrack);
    type = Type::array_dims(type, names);
  }
  const Token name = take(TokenKind::Id);
  return make<Param>(type, name.name, span_of(name));
}

// One or more dimension names separated by commas.
NodeList Parser::dims() {
  const std::size_t start = list_start();
  for (;;) {
    const Token name = take(TokenKind::Id);
    scratch_.push_back(make<Dim>(name.name, span_of(name)));
    if (!at(TokenKind::Comma)) break;
    advance();
  }
  return list_from(start);
}

const Type* Parser::basic_type() {
  const Type* type = nullptr;
  switch (tok_.kind) {
    case TokenKind::Int: type = Type::int_type(); break;
    case TokenKind::Float: type = Type::float_type(); break;
    case TokenKind::Bool: type = Type::bool_type(); break;
    default: fail(); return Type::unknown_type();
  }
  advance();
  return type;
}

// `= expr` or nothing (null).
const Node* Parser::opt_init() {
  if (!at(TokenKind::Assign)) return nullptr;
  advance();
  return expr().node;
}

// ---------------------------------------------------------------- function bodies

// After the `{`, through the `}`: variable declarations, then local
// functions, then statements, as VarDecs, LocalFuns and the statements.
const Node* Parser::function_body() {
  const std::size_t items = list_start();
  const Node* first_fun = var_decs_up_to_local_fun();
  const Node* decs = make<VarDecs>(list_from(items));
  scratch_.push_back(decs);

  const std::size_t funs = list_start();
  if (first_fun != nullptr) scratch_.push_back(first_fun);
  while (at(TokenKind::Void) || is_basic_type(tok_.kind)) scratch_.push_back(local_fun());
  const Node* locals = make<LocalFuns>(list_from(funs));
  scratch_.push_back(locals);

  while (!at(TokenKind::RBrace) && !failed()) scratch_.push_back(statement());
  advance();
  return make<Block>(list_from(items));
}

// Pushes the variable declarations. A type and a name are read before it is
// known whether a variable or a function follows; when a `(` shows that the
// declarations have ended, the function is parsed here and returned.
const Node* Parser::var_decs_up_to_local_fun() {
  while (is_basic_type(tok_.kind)) {
    const Type* type = basic_type();
    if (at(TokenKind::LBrack)) {
      scratch_.push_back(array_var_dec(type));
      continue;
    }
    const Token name = take(TokenKind::Id);
    if (at(TokenKind::LParen)) return fun_def(false, type, name);
    scratch_.push_back(var_dec(type, name));
  }
  return nullptr;
}

const Node* Parser::var_dec(const Type* type, const Token& name) {
  const Node* init = opt_init();
  expect(TokenKind::Semicolon);
  return make<VarDec>(type, name.name, init, span_of(name));
}

const Node* Parser::array_var_dec(const Type* base) {
  SpannedList sizes = expr_list(TokenKind::RBrack, false);
  return var_dec(Type::array_dims(base, sizes.items), take(TokenKind::Id));
}

const Node* Parser::local_fun() {
  const Type* result = Type::void_type();
  if (at(TokenKind::Void)) {
    advance();
  } else {
    result = basic_type();
  }
  return fun_def(false, result, take(TokenKind::Id));
}

// ---------------------------------------------------------------- statements

const Node* Parser::statement() {
  enter_statement();
  const Node* s = statement_form();
  leave_statement();
  return s;
}

const Node* Parser::statement_form() {
  switch (tok_.kind) {
    case TokenKind::Id: return name_statement();
    case TokenKind::If: return if_statement();
    case TokenKind::While: return while_statement();
    case TokenKind::Do: return do_while_statement();
    case TokenKind::For: return for_statement();
    case TokenKind::Return: return return_statement();
    default: fail(); return nullptr;
  }
}

// Statements in braces, or a single statement without them.
const Node* Parser::block() {
  if (!at(TokenKind::LBrace)) return make<Block>(list_of({statement()}));
  advance();
  const std::size_t start = list_start();
  while (!at(TokenKind::RBrace) && !failed()) scratch_.push_back(statement());
  advance();
  return make<Block>(list_from(start));
}

// An assignment, an element assignment or a call.
const Node* Parser::name_statement() {
  const Token name = take(TokenKind::Id);
  switch (tok_.kind) {
    case TokenKind::Assign: {
      advance();
      const Node* value = expr().node;
      expect(TokenKind::Semicolon);
      return make<Assign>(name.name, OptNodeList::absent(), value, span_of(name));
    }
    case TokenKind::LBrack: {
      SpannedList indices = expr_list(TokenKind::RBrack, false);
      expect(TokenKind::Assign);
      const Node* value = expr().node;
      expect(TokenKind::Semicolon);
      return make<Assign>(name.name, OptNodeList::of(indices.items), value, span(name.start, indices.end));
    }
    case TokenKind::LParen: {
      // Unlike a call inside an expression, located at the name alone.
      SpannedList args = expr_list(TokenKind::RParen, true);
      expect(TokenKind::Semicolon);
      return make<Expr>(make<FunCall>(name.name, args.items, span_of(name)));
    }
    default: fail(); return nullptr;
  }
}

// An `else` belongs to the nearest `if`: the inner statement takes it first.
const Node* Parser::if_statement() {
  const Position start = tok_.start;
  advance();
  expect(TokenKind::LParen);
  const Spanned cond = expr();
  expect(TokenKind::RParen);
  const Node* then_block = block();
  if (!at(TokenKind::Else)) return make<If>(cond.node, then_block, span(start, last_end_));
  advance();
  const Node* else_block = block();
  return make<IfElse>(cond.node, then_block, else_block, span(cond.start, cond.end));
}

const Node* Parser::while_statement() {
  advance();
  expect(TokenKind::LParen);
  const Spanned cond = expr();
  expect(TokenKind::RParen);
  const Node* body = block();
  return make<While>(cond.node, body, span(cond.start, cond.end));
}

const Node* Parser::do_while_statement() {
  advance();
  const Node* body = block();
  expect(TokenKind::While);
  expect(TokenKind::LParen);
  const Spanned cond = expr();
  expect(TokenKind::RParen);
  expect(TokenKind::Semicolon);
  return make<DoWhile>(cond.node, body, span(cond.start, cond.end));
}

const Node* Parser::for_statement() {
  advance();
  expect(TokenKind::LParen);
  expect(TokenKind::Int);
  const Token name = take(TokenKind::Id);
  expect(TokenKind::Assign);
  const Node* start = expr().node;
  expect(TokenKind::Comma);
  const Node* stop = expr().node;
  const Node* step = implicit_step();
  if (at(TokenKind::Comma)) {
    advance();
    step = expr().node;
  }
  expect(TokenKind::RParen);
  const Node* body = block();
  return make<For>(name.name, start, stop, step, body, span_of(name));
}

const Node* Parser::return_statement() {
  const Token keyword = take(TokenKind::Return);
  if (at(TokenKind::Semicolon)) {
    advance();
    return make<Return>(nullptr, span_of(keyword));
  }
  const Spanned value = expr();
  expect(TokenKind::Semicolon);
  return make<Return>(value.node, span(value.start, value.end));
}

// The step of a loop written without one: a single node without location,
// shared by every such loop.
const Node* Parser::implicit_step() {
  if (implicit_step_ == nullptr) implicit_step_ = make<Const>(ConstValue::integer(1), AnnList{});
  return implicit_step_;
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
    left = {make<Binop>(op->op, left.node, right.node, span(left.start, right.end)), left.start, right.end, height};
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
  const Position start = tok_.start;
  advance();
  const Spanned operand = unary();
  const int height = operand.height + 1;
  check_height(height);
  return {make<Monop>(op, operand.node, span(start, operand.end)), start, operand.end, height};
}

// A `(` followed by a type keyword always starts a cast; otherwise the
// parentheses only widen the span of the expression inside.
Spanned Parser::cast_or_parenthesized() {
  const Position start = tok_.start;
  advance();
  if (is_basic_type(tok_.kind)) {
    const Type* type = basic_type();
    expect(TokenKind::RParen);
    const Spanned operand = unary();
    const int height = operand.height + (type->kind == TypeKind::Bool ? 2 : 1);  // a bool cast is a comparison
    check_height(height);
    return {make<TypeCast>(type, operand.node, span(start, operand.end)), start, operand.end, height};
  }
  const Spanned inner = expr();
  const Position end = tok_.end;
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
    default: fail(); return {nullptr, tok_.start, tok_.end, 0};
  }
}

// A variable, an element access or a call.
Spanned Parser::name_expr() {
  const Token name = take(TokenKind::Id);
  if (at(TokenKind::LBrack)) {
    SpannedList indices = expr_list(TokenKind::RBrack, false);
    const int height = indices.height + 1;
    check_height(height);
    const Node* var = make<Var>(name.name, OptNodeList::of(indices.items), span(name.start, indices.end));
    return {var, name.start, indices.end, height};
  }
  if (at(TokenKind::LParen)) {
    SpannedList args = expr_list(TokenKind::RParen, true);
    const int height = args.height + 1;
    check_height(height);
    return {make<FunCall>(name.name, args.items, span(name.start, args.end)), name.start, args.end, height};
  }
  return {make<Var>(name.name, OptNodeList::absent(), span_of(name)), name.start, name.end, 1};
}

Spanned Parser::literal() {
  ConstValue value = ConstValue::boolean(tok_.bool_value);
  if (at(TokenKind::IntVal)) value = ConstValue::integer(tok_.int_value);
  if (at(TokenKind::FloatVal)) value = ConstValue::floating(tok_.float_value);
  const Token t = tok_;
  advance();
  return {make<Const>(value, span_of(t)), t.start, t.end, 1};
}

Spanned Parser::array_const() {
  const Position start = tok_.start;
  SpannedList elements = expr_list(TokenKind::RBrack, false);
  const int height = elements.height + 1;
  check_height(height);
  return {make<ArrayConst>(elements.items, span(start, elements.end)), start, elements.end, height};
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
      scratch_.push_back(as_args ? make<Arg>(e.node) : e.node);
      if (!at(TokenKind::Comma)) break;
      advance();
    }
  }
  const Position end = tok_.end;
  expect(close);
  return {list_from(start), end, height};
}

}  // namespace

// Stack that the whole pipeline uses per unit of nesting, measured with
// room to spare; the sanitizers' frames are several times larger.
#if defined(__SANITIZE_ADDRESS__)
#define FERN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FERN_ASAN 1
#endif
#endif
#ifdef FERN_ASAN
constexpr std::size_t kFrameScale = 4;
#else
constexpr std::size_t kFrameScale = 1;
#endif
constexpr std::size_t kStackPerUnit = 4 * 1024 * kFrameScale;

NestingLimits nesting_limits(std::size_t stack_bytes) {
  const auto units = static_cast<int>(std::min<std::size_t>(stack_bytes / kStackPerUnit, std::size_t{1} << 30));
  return {units, std::min(kMaxFunctionNesting, units / kStatementUnits)};
}

const Program* parse_program(Lexer& lexer, NestingLimits limits) {
  Parser parser(lexer, limits);
  const Program* program = parser.program();
  parser.raise_error();
  return program;
}

}  // namespace fern
