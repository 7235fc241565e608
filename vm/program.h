// The loaded form of assembly: modules as read from text, and the linked
// program the machine executes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace fernvm {

enum class Op : std::uint16_t {
#define FERN_OP(name, pops, pushes, flow) name,
#include "ops.def"
};

enum class Flow : std::uint8_t { Next, Branch, Jump, Stop };

struct OpInfo {
  const char* name;
  int pops;  // -1: depends on the callee
  int pushes;
  Flow flow;
};

const OpInfo& info(Op op);

// The value types that pseudo-instructions name.
enum class VType : std::uint8_t { Void, Bool, Int, Float, BoolArray, IntArray, FloatArray };

const char* vtype_name(VType t);
inline bool is_array(VType t) { return t >= VType::BoolArray; }

struct Signature {
  VType result = VType::Void;
  std::vector<VType> params;
  friend bool operator==(const Signature&, const Signature&) = default;
};
std::string signature_text(const Signature& s);

// One instruction: 16 bytes, operands already in numeric form.
struct Code {
  Op op = Op::Nop;
  std::int32_t a = 0;
  std::uint64_t b = 0;
};

struct Constant {
  VType type;
  std::uint64_t bits;
};

struct ImportFun {
  std::string name;
  Signature sig;
  std::uint32_t line;
};
struct ImportVar {
  std::string name;
  VType type;
  std::uint32_t line;
};
struct ExportFun {
  std::string name;
  Signature sig;
  std::uint32_t label;
  std::uint32_t line;
};
struct ExportVar {
  std::string name;
  std::int32_t global;
  std::uint32_t line;
};

// A module as read from one assembly file. Label operands are indices into
// `label_names`; `label_at` gives each label's instruction index.
struct Module {
  std::string file;
  std::vector<Code> code;
  std::vector<std::uint32_t> lines;  // source line of each instruction
  std::vector<std::string> label_names;
  std::vector<std::int64_t> label_at;       // -1 while undefined
  std::vector<std::uint32_t> label_use_line;  // first use, for errors
  std::vector<Constant> constants;
  std::vector<VType> globals;
  std::vector<ImportFun> import_funs;
  std::vector<ImportVar> import_vars;
  std::vector<ExportFun> export_funs;
  std::vector<ExportVar> export_vars;
};

// A load, link or command-line error: "FILE:LINE: message" (line 0: none).
struct LoadError : std::runtime_error {
  LoadError(std::string in_file, std::uint32_t at_line, const std::string& message)
      : std::runtime_error(message), file(std::move(in_file)), line(at_line) {}
  std::string file;
  std::uint32_t line;
};

struct Function {
  std::string label;
  std::uint32_t module = 0;
  std::uint32_t entry = 0;  // first instruction after the label (and esr)
  std::uint32_t params = 0;
  std::uint32_t locals = 0;  // parameters included
  int results = -1;          // 0 or 1 once known
  bool enters = false;       // began with an esr (counted when called)
  std::uint32_t max_stack = 0;  // deepest operand stack of its code
  std::int64_t frame_size = 0;  // locals + max_stack: the stack cells a call needs
};

enum class BuiltinId : std::uint8_t {
  PrintInt, PrintFloat, PrintBool, PrintChar, PrintSpace, PrintNewline, ReadInt, ReadFloat,
  Sqrt, Sin, Cos, Tan, Atan, Atan2, Exp, Log, Pow, Floor, Ceil, Fabs, Abs, Fmod
};

struct BuiltinInfo {
  const char* name;
  Signature sig;
};
const std::vector<BuiltinInfo>& builtins();

// The linked program: every module's code in one array, globals of all
// modules in one array of cells, imports resolved to cells and functions.
struct Program {
  std::vector<Code> code;
  std::vector<std::uint32_t> code_module;  // module of each instruction
  std::vector<std::uint32_t> code_line;
  std::vector<std::string> files;
  std::vector<Function> functions;
  std::vector<VType> globals;
  std::vector<std::uint32_t> inits;  // functions run before main, in order
  std::uint32_t main = 0;
};

}  // namespace fernvm
