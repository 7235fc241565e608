/*
 * Provides the lookup tables that the reader and verifier share: each opcode's name, stack effect
 * and control flow, printable type names, signature text and the builtin table. The opcode table
 * expands the same ops.def list that the Op enum expands, so each Op's numeric value is its row in
 * that table.
 */
#include "program.h"

namespace fernvm {

const OpInfo& info(Op op) {
  static constexpr OpInfo table[] = {
#define FERN_OP(name, pops, pushes, flow) {#name, pops, pushes, Flow::flow},
#include "ops.def"
  };
  // Both expansions of ops.def run in the same order, so casting the Op to an index selects the
  // row built from that same FERN_OP entry.
  return table[static_cast<std::size_t>(op)];
}

const char* vtype_name(VType t) {
  switch (t) {
    case VType::Void: return "void";
    case VType::Bool: return "bool";
    case VType::Int: return "int";
    case VType::Float: return "float";
    case VType::BoolArray: return "bool[]";
    case VType::IntArray: return "int[]";
    case VType::FloatArray: return "float[]";
  }
  // Reached only for a value that matches no enumerator, such as one cast in from a raw byte.
  return "?";
}

// The result type comes first, then each parameter after a space: result Float with params Float
// and Float gives "float float float", and a Void result with no params gives "void".
std::string signature_text(const Signature& s) {
  std::string text = vtype_name(s.result);
  for (VType p : s.params) {
    text += ' ';
    text += vtype_name(p);
  }
  return text;
}

// The verifier reads a Builtin instruction's signature as builtins()[a], so a row that moves
// changes the pops and pushes checked for that id.
const std::vector<BuiltinInfo>& builtins() {
  // In the order of BuiltinId.
  static const std::vector<BuiltinInfo> table = {
      {"print_int", {VType::Void, {VType::Int}}},
      {"print_float", {VType::Void, {VType::Float}}},
      {"print_bool", {VType::Void, {VType::Bool}}},
      {"print_char", {VType::Void, {VType::Int}}},
      {"print_space", {VType::Void, {}}},
      {"print_newline", {VType::Void, {}}},
      {"read_int", {VType::Int, {}}},
      {"read_float", {VType::Float, {}}},
      {"sqrt", {VType::Float, {VType::Float}}},
      {"sin", {VType::Float, {VType::Float}}},
      {"cos", {VType::Float, {VType::Float}}},
      {"tan", {VType::Float, {VType::Float}}},
      {"atan", {VType::Float, {VType::Float}}},
      {"atan2", {VType::Float, {VType::Float, VType::Float}}},
      {"exp", {VType::Float, {VType::Float}}},
      {"log", {VType::Float, {VType::Float}}},
      {"pow", {VType::Float, {VType::Float, VType::Float}}},
      {"floor", {VType::Float, {VType::Float}}},
      {"ceil", {VType::Float, {VType::Float}}},
      {"fabs", {VType::Float, {VType::Float}}},
      {"abs", {VType::Int, {VType::Int}}},
      {"fmod", {VType::Float, {VType::Float, VType::Float}}},
  };
  return table;
}

}  // namespace fernvm
