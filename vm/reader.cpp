/*
 * Turns the text of one assembly file into a Module, reading it line by line. After its comment is
 * removed, each line is either blank, a label definition ending in ':', a pseudo-instruction
 * starting with '.', or a mnemonic. A mnemonic is looked up in a table of forms that gives its Op,
 * how its operands are written and any operand already fixed by the mnemonic itself. A label gets
 * its id the first time it is mentioned, whether by a definition or a use, and is checked for a
 * definition only after the last line is read. Every error throws LoadError carrying the file name
 * and the line being read.
 */
#include "reader.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <unordered_map>

namespace fernvm {
namespace {

// How the operands of a mnemonic are written.
enum class Operands : std::uint8_t {
  None,        // iadd
  Index,       // iload 4, isrn 1, esr 2, jsre 0
  TwoIndices,  // iloadn 1 4, iinc 2 0
  Label,       // jump 3_end
  CountLabel,  // jsr 2 __main_f
};

// read_instruction starts each Code from fixed_a and fixed_b and then overwrites a and/or b with
// the operands written on the line.
struct Form {
  Op op;
  Operands operands;
  std::int32_t fixed_a = 0;   // for forms with the operand in the name
  std::uint64_t fixed_b = 0;  // an immediate's bits, an expected type
};

// Going through uint32 keeps the high 32 bits zero: -1 becomes 0x00000000ffffffff, not all ones.
std::uint64_t int_bits(std::int32_t i) { return static_cast<std::uint32_t>(i); }
// Keeps the exact IEEE-754 bit pattern of the double, so reading it back with bit_cast restores
// the same value.
std::uint64_t float_bits(double d) { return std::bit_cast<std::uint64_t>(d); }
std::uint64_t type_bits(VType t) { return static_cast<std::uint64_t>(t); }

using FormTable = std::unordered_map<std::string, Form>;

// Registers the load and store family for prefix p, for example iload, iload_0 to iload_3, iloadn,
// iloadg, iloade and the matching stores for 'i'. Prefix 'a' selects the Ref variant of every op.
// The global and import forms record the type's bits in b.
void add_variable_forms(FormTable& t, char p, VType type) {
  const std::string s(1, p);
  const bool ref = p == 'a';
  const std::uint64_t tb = type_bits(type);
  t[s + "load"] = {ref ? Op::LoadLocalRef : Op::LoadLocal, Operands::Index};
  // iload_2 takes no written operand but has a preset to 2, so it yields the same Code as "iload
  // 2".
  for (int k = 0; k <= 3; ++k)
    t[s + "load_" + std::to_string(k)] = {ref ? Op::LoadLocalRef : Op::LoadLocal, Operands::None, k};
  t[s + "loadn"] = {ref ? Op::LoadOuterRef : Op::LoadOuter, Operands::TwoIndices};
  t[s + "loadg"] = {ref ? Op::LoadGlobalRef : Op::LoadGlobal, Operands::Index, 0, tb};
  t[s + "loade"] = {ref ? Op::LoadImportRef : Op::LoadImport, Operands::Index, 0, tb};
  t[s + "store"] = {ref ? Op::StoreLocalRef : Op::StoreLocal, Operands::Index};
  t[s + "storen"] = {ref ? Op::StoreOuterRef : Op::StoreOuter, Operands::TwoIndices};
  t[s + "storeg"] = {ref ? Op::StoreGlobalRef : Op::StoreGlobal, Operands::Index, 0, tb};
  t[s + "storee"] = {ref ? Op::StoreImportRef : Op::StoreImport, Operands::Index, 0, tb};
}

// Apart from loadc, which records the constant's type in b, each of these forms maps to the same
// untyped op for every prefix, so ipop and fpop produce identical Code.
void add_scalar_forms(FormTable& t, char p, VType type) {
  const std::string s(1, p);
  t[s + "loadc"] = {Op::LoadConst, Operands::Index, 0, type_bits(type)};
  t[s + "newa"] = {Op::NewArray, Operands::None};
  t[s + "loada"] = {Op::LoadElem, Operands::None};
  t[s + "storea"] = {Op::StoreElem, Operands::None};
  t[s + "pop"] = {Op::Pop, Operands::None};
  t[s + "return"] = {Op::Return, Operands::None};
}

FormTable make_forms() {
  FormTable t;
  add_variable_forms(t, 'i', VType::Int);
  add_variable_forms(t, 'f', VType::Float);
  add_variable_forms(t, 'b', VType::Bool);
  // Arrays of any element type: the linker checks only that it is an array.
  add_variable_forms(t, 'a', VType::IntArray);
  add_scalar_forms(t, 'i', VType::Int);
  add_scalar_forms(t, 'f', VType::Float);
  add_scalar_forms(t, 'b', VType::Bool);

  // These small constants become Push with the value's bits in b, so they need no entry in the
  // constants list.
  t["iloadc_0"] = {Op::Push, Operands::None, 0, int_bits(0)};
  t["iloadc_1"] = {Op::Push, Operands::None, 0, int_bits(1)};
  t["iloadc_m1"] = {Op::Push, Operands::None, 0, int_bits(-1)};
  t["floadc_0"] = {Op::Push, Operands::None, 0, float_bits(0.0)};
  t["floadc_1"] = {Op::Push, Operands::None, 0, float_bits(1.0)};
  // A bool is encoded as bit 1 for true and 0 for false, matching the bits that .const produces
  // for true and false.
  t["bloadc_t"] = {Op::Push, Operands::None, 0, 1};
  t["bloadc_f"] = {Op::Push, Operands::None, 0, 0};

  // badd maps to boolean or and bmul to boolean and. A bare "return" is the void return, unlike
  // ireturn and its siblings.
  const std::pair<const char*, Op> plain[] = {
      {"iadd", Op::IAdd}, {"isub", Op::ISub}, {"imul", Op::IMul}, {"idiv", Op::IDiv}, {"irem", Op::IRem},
      {"ineg", Op::INeg}, {"fadd", Op::FAdd}, {"fsub", Op::FSub}, {"fmul", Op::FMul}, {"fdiv", Op::FDiv},
      {"fneg", Op::FNeg}, {"ieq", Op::IEq},   {"ine", Op::INe},   {"ilt", Op::ILt},   {"ile", Op::ILe},
      {"igt", Op::IGt},   {"ige", Op::IGe},   {"feq", Op::FEq},   {"fne", Op::FNe},   {"flt", Op::FLt},
      {"fle", Op::FLe},   {"fgt", Op::FGt},   {"fge", Op::FGe},   {"bnot", Op::BNot}, {"badd", Op::BOr},
      {"bmul", Op::BAnd}, {"i2f", Op::I2F},   {"f2i", Op::F2I},   {"return", Op::ReturnVoid},
      {"isr", Op::OpenCurrent}, {"isrl", Op::OpenLocal}, {"isrg", Op::OpenGlobal},
  };
  for (const auto& [name, op] : plain) t[name] = {op, Operands::None};

  t["iinc"] = {Op::IncConst, Operands::TwoIndices};
  t["idec"] = {Op::DecConst, Operands::TwoIndices};
  // Both map to Inc with the step in b: int_bits(1), or int_bits(-1), which is the 32-bit pattern
  // 0xffffffff.
  t["iinc_1"] = {Op::Inc, Operands::Index, 0, int_bits(1)};
  t["idec_1"] = {Op::Inc, Operands::Index, 0, int_bits(-1)};
  t["isrn"] = {Op::OpenUp, Operands::Index};
  t["jsr"] = {Op::CallLabel, Operands::CountLabel};
  t["jsre"] = {Op::CallImport, Operands::Index};
  t["esr"] = {Op::Enter, Operands::Index};
  t["branch_t"] = {Op::BranchTrue, Operands::Label};
  t["branch_f"] = {Op::BranchFalse, Operands::Label};
  t["jump"] = {Op::Jump, Operands::Label};
  return t;
}

// Built once, on the first call, and shared by every Reader after that.
const FormTable& forms() {
  static const FormTable table = make_forms();
  return table;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Splits only on blanks; no '\n' can appear because read() cuts the text at newlines first. For
// example, "  iload\t4\r" yields "iload" and "4".
std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_blank(s[i])) ++i;
    std::size_t start = i;
    while (i < s.size() && !is_blank(s[i])) ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Only letters, digits and '_' are allowed, and a leading digit is accepted, as in "3_end".
bool is_label_name(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_name_char(c)) return false;
  return true;
}

// Reads one module line by line; every error names the line being read.
class Reader {
 public:
  explicit Reader(std::string file) { module_.file = std::move(file); }

  Module read(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      ++line_;
      read_line(text.substr(pos, end - pos));
      pos = end + 1;
    }
    // Must run after every line has been read, because a jump may name a label that is defined
    // further down the file.
    check_labels();
    return std::move(module_);
  }

 private:
  [[noreturn]] void fail(const std::string& message) const { throw LoadError(module_.file, line_, message); }

  static std::string quoted(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    out += s;
    out += '"';
    return out;
  }

  void read_line(std::string_view s) {
    // Comments run from the first ';' to the end of the line; nothing the
    // assembler writes before them contains one.
    if (std::size_t semi = s.find(';'); semi != std::string_view::npos) s = s.substr(0, semi);
    std::vector<std::string_view> words = split_words(s);
    if (words.empty()) return;
    // words[0] is never empty because split_words keeps only non-empty words. "loop:" defines a
    // label, while "loop: iadd" is rejected.
    if (words[0].back() == ':') {
      if (words.size() > 1) fail("unexpected text after label " + quoted(words[0]));
      define_label(words[0].substr(0, words[0].size() - 1));
    } else if (words[0][0] == '.') {
      read_pseudo(words);
    } else {
      read_instruction(words);
    }
  }

  std::uint32_t label_id(std::string_view name) {
    // A new name's id is the number of names seen so far. Its first-use line is recorded so that
    // check_labels can report an undefined label where it was first mentioned.
    auto [it, added] = label_ids_.try_emplace(std::string(name), static_cast<std::uint32_t>(module_.label_names.size()));
    if (added) {
      module_.label_names.emplace_back(name);
      module_.label_at.push_back(-1);
      module_.label_use_line.push_back(line_);
    }
    return it->second;
  }

  void define_label(std::string_view name) {
    if (!is_label_name(name)) fail("malformed label " + quoted(name));
    std::uint32_t id = label_id(name);
    // label_at stays -1 until the label is defined, so a label that is used before its definition
    // can still be defined once.
    if (module_.label_at[id] >= 0) fail("duplicate label " + quoted(name));
    // The label points at the index the next instruction will take; a label on the last line
    // points one past the final instruction.
    module_.label_at[id] = static_cast<std::int64_t>(module_.code.size());
  }

  std::uint32_t label_operand(std::string_view name) {
    if (!is_label_name(name)) fail("malformed label " + quoted(name));
    return label_id(name);
  }

  void check_labels() {
    for (std::size_t i = 0; i < module_.label_names.size(); ++i) {
      if (module_.label_at[i] < 0) {
        // Labels are checked in id order, so the error names the undefined label mentioned first,
        // at the line of that first mention.
        line_ = module_.label_use_line[i];
        fail("undefined label " + quoted(module_.label_names[i]));
      }
    }
  }

  // A non-negative decimal that fits in 32 bits.
  std::int32_t index(std::string_view word, std::string_view what) const {
    std::int32_t value = 0;
    // from_chars accepts a leading '-', so the explicit check is what rejects "-0". It rejects
    // "+4" and values above 2147483647 on its own, through ec.
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || word[0] == '-' || ec != std::errc() || end != word.data() + word.size())
      fail("malformed operand " + quoted(word) + " of " + quoted(what));
    return value;
  }

  void read_instruction(const std::vector<std::string_view>& words) {
    const std::string_view mnemonic = words[0];
    auto it = forms().find(std::string(mnemonic));
    if (it == forms().end()) fail("unknown instruction " + quoted(mnemonic));
    const Form& form = it->second;
    // Indexed by Operands: None takes 0 operands, Index 1, TwoIndices 2, Label 1 and CountLabel 2.
    static constexpr std::size_t kOperandCount[] = {0, 1, 2, 1, 2};
    if (words.size() - 1 != kOperandCount[static_cast<int>(form.operands)])
      fail("wrong number of operands for " + quoted(mnemonic));
    Code code{form.op, form.fixed_a, form.fixed_b};
    switch (form.operands) {
      case Operands::None: break;
      case Operands::Index: code.a = index(words[1], mnemonic); break;
      case Operands::TwoIndices:
        if (form.op == Op::LoadOuter || form.op == Op::LoadOuterRef || form.op == Op::StoreOuter ||
            form.op == Op::StoreOuterRef) {
          // The outer forms are written with the frame count first: "iloadn 1 4" stores 1 in b and
          // 4 in a.
          code.b = static_cast<std::uint64_t>(index(words[1], mnemonic));  // frames up
          code.a = index(words[2], mnemonic);
        } else {
          // The other two-index forms, iinc and idec, put their first operand in a and their
          // second in b.
          code.a = index(words[1], mnemonic);
          code.b = static_cast<std::uint64_t>(index(words[2], mnemonic));
        }
        break;
      case Operands::Label: code.a = static_cast<std::int32_t>(label_operand(words[1])); break;
      case Operands::CountLabel:
        // The count goes in a and the label id in b, so a Label form and a CountLabel form keep
        // the label in different fields.
        code.a = index(words[1], mnemonic);
        code.b = label_operand(words[2]);
        break;
    }
    module_.code.push_back(code);
    // lines stays parallel to code: one entry per instruction.
    module_.lines.push_back(line_);
  }

  // Only an exact match is accepted, so "int []" or "Int" is not a type.
  std::optional<VType> type(std::string_view word) const {
    static const std::pair<std::string_view, VType> names[] = {
        {"void", VType::Void},       {"bool", VType::Bool},         {"int", VType::Int},
        {"float", VType::Float},     {"bool[]", VType::BoolArray},  {"int[]", VType::IntArray},
        {"float[]", VType::FloatArray},
    };
    for (const auto& [name, t] : names)
      if (word == name) return t;
    return std::nullopt;
  }

  VType value_type(std::string_view word) const {
    std::optional<VType> t = type(word);
    // void is accepted only where result_type reads a function's result.
    if (!t || *t == VType::Void) fail("malformed type " + quoted(word));
    return *t;
  }

  VType result_type(std::string_view word) const {
    std::optional<VType> t = type(word);
    if (!t) fail("malformed type " + quoted(word));
    return *t;
  }

  // Strips the quotes from a quoted label-like word, so "\"main\"" gives main. The size test
  // rejects "\"\"".
  std::string name(std::string_view word) const {
    if (word.size() < 3 || word.front() != '"' || word.back() != '"' ||
        !is_label_name(word.substr(1, word.size() - 2)))
      fail("malformed name " + std::string(word));
    return std::string(word.substr(1, word.size() - 2));
  }

  void expect_words(const std::vector<std::string_view>& words, std::size_t min, std::size_t max) const {
    // words includes the pseudo-instruction itself, so ".const int 5" counts as 3.
    if (words.size() < min || words.size() > max) fail("wrong number of operands for " + quoted(words[0]));
  }

  // The result is read from words[first] and the parameters from the words after it up to end,
  // exclusive.
  Signature signature(const std::vector<std::string_view>& words, std::size_t first, std::size_t end) const {
    Signature sig;
    sig.result = result_type(words[first]);
    for (std::size_t i = first + 1; i < end; ++i) sig.params.push_back(value_type(words[i]));
    return sig;
  }

  void read_pseudo(const std::vector<std::string_view>& words) {
    const std::string_view what = words[0];
    // The largest size_t, so the word count has no upper bound.
    constexpr std::size_t kMany = static_cast<std::size_t>(-1);
    if (what == ".const") {
      expect_words(words, 3, 3);
      module_.constants.push_back(constant(value_type(words[1]), words[2]));
    } else if (what == ".global") {
      expect_words(words, 2, 2);
      module_.globals.push_back(value_type(words[1]));
    } else if (what == ".importvar") {
      expect_words(words, 3, 3);
      module_.import_vars.push_back({name(words[1]), value_type(words[2]), line_});
    } else if (what == ".importfun") {
      expect_words(words, 3, kMany);
      module_.import_funs.push_back({name(words[1]), signature(words, 2, words.size()), line_});
    } else if (what == ".exportvar") {
      expect_words(words, 3, 3);
      module_.export_vars.push_back({name(words[1]), index(words[2], what), line_});
    } else if (what == ".exportfun") {
      expect_words(words, 4, kMany);
      // The last word is the label, so the signature stops one word short of it. Four words is the
      // minimum: name, result and label.
      module_.export_funs.push_back(
          {name(words[1]), signature(words, 2, words.size() - 1), label_operand(words.back()), line_});
    } else {
      fail("unknown pseudo-instruction " + quoted(what));
    }
  }

  Constant constant(VType t, std::string_view word) const {
    const std::string text(word);
    switch (t) {
      case VType::Bool:
        // Only exactly "true" or "false" is accepted.
        if (text == "true") return {t, 1};
        if (text == "false") return {t, 0};
        break;
      case VType::Int: {
        std::int32_t value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // A signed decimal that must use the whole word; a value out of the 32-bit range sets ec
        // and fails.
        if (ec == std::errc() && end == text.data() + text.size()) return {t, int_bits(value)};
        break;
      }
      case VType::Float: {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // strtod skips leading whitespace and accepts forms such as "inf", "nan" and hexadecimal,
        // so only the whole-word and first-character checks limit what is accepted.
        if (!text.empty() && end == text.c_str() + text.size() && !is_blank(text[0])) return {t, float_bits(value)};
        break;
      }
      // Reached by array types, which value_type lets through, as in ".const int[] 3".
      default: fail("malformed type " + quoted(vtype_name(t)));
    }
    // Reached by a break, when the text does not parse as the stated type.
    fail("malformed constant " + quoted(word));
  }

  Module module_;
  std::uint32_t line_ = 0;
  // Maps each label name to its index in label_names, label_at and label_use_line.
  std::unordered_map<std::string, std::uint32_t> label_ids_;
};

}  // namespace

// A fresh Reader per call keeps line numbers and label ids from carrying over between files.
Module read_module(std::string file, std::string_view text) { return Reader(std::move(file)).read(text); }

}  // namespace fernvm
