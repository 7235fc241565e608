/*
 * Links loaded modules into one Program through a fixed sequence of passes. The first pass gives
 * each module's code and globals a base offset in shared arrays. Later passes record exported
 * functions and variables by name, give a function id to each exported or called label, resolve
 * each import to another module's export or to a built-in, and rewrite module-local operands into
 * program-wide indices. The order is required, because each pass reads tables that the earlier
 * passes fill. Every failure throws LoadError naming a module's file and line.
 */
#include "linker.h"

#include <map>
#include <string>
#include <unordered_map>

#include "verifier.h"

namespace fernvm {
namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string location(const std::string& file, std::uint32_t line) { return file + ":" + std::to_string(line); }

// Where an exported name is defined.
struct Export {
  // Index into modules_ of the exporting module.
  std::uint32_t module;
  bool is_function;
  std::uint32_t index;  // into the module's export_funs or export_vars
};

// What an import resolves to.
struct FunTarget {
  // True when id indexes builtins(); otherwise id indexes program_.functions.
  bool builtin;
  std::uint32_t id;  // function or built-in
};

// Keeps all per-pass tables as members. link moves program_ out, so a Linker links only once.
class Linker {
 public:
  explicit Linker(std::vector<Module> modules) : modules_(std::move(modules)) {}

  Program link() {
    lay_out();
    check_exports();
    collect_exports();
    // Every module's functions get ids before any import is resolved, because resolve_function
    // looks up the function ids of other modules.
    for (std::uint32_t m = 0; m < modules_.size(); ++m) define_functions(m);
    // Imports are resolved before code is emitted, because resolve reads import_funs_ and
    // import_vars_ for the module.
    for (std::uint32_t m = 0; m < modules_.size(); ++m) resolve_imports(m);
    for (std::uint32_t m = 0; m < modules_.size(); ++m) emit_code(m);
    find_entry_points();
    verify(program_);
    // Runs after verify because it reads each function's results field, which the linker itself
    // never sets.
    check_exported_results();
    return std::move(program_);
  }

 private:
  [[noreturn]] void fail(std::uint32_t m, std::uint32_t line, const std::string& message) const {
    throw LoadError(modules_[m].file, line, message);
  }

  // Every module's code and globals get a place in the program's arrays.
  void lay_out() {
    // The totals are size_t, so the size check below sees the true sum rather than a wrapped
    // 32-bit value.
    std::size_t code = 0, globals = 0;
    for (const Module& m : modules_) {
      code_base_.push_back(static_cast<std::uint32_t>(code));
      global_base_.push_back(static_cast<std::uint32_t>(globals));
      // Two modules of 10 and 4 instructions get bases 0 and 11, and the program holds 16 entries
      // with both End sentinels.
      code += m.code.size() + 1;  // and the End sentinel
      globals += m.globals.size();
      program_.files.push_back(m.file);
      program_.globals.insert(program_.globals.end(), m.globals.begin(), m.globals.end());
    }
    // Operands are later cast to int32, so no program-wide index may exceed 0x7fffffff.
    if (code > 0x7fffffff || globals > 0x7fffffff) fail(0, 0, "program too large");
  }

  // Exported globals are checked first, because resolve_variable later indexes exporter.globals
  // with them without a check.
  void check_exports() const {
    for (std::uint32_t m = 0; m < modules_.size(); ++m) {
      for (const ExportVar& e : modules_[m].export_vars) {
        if (static_cast<std::size_t>(e.global) >= modules_[m].globals.size())
          fail(m, e.line, "exported global " + std::to_string(e.global) + " does not exist");
      }
    }
  }

  void collect_exports() {
    for (std::uint32_t m = 0; m < modules_.size(); ++m) {
      const Module& mod = modules_[m];
      for (std::uint32_t i = 0; i < mod.export_funs.size(); ++i) {
        // __init is kept out of the export tables; find_entry_points reads it directly from each
        // module's export_funs.
        if (mod.export_funs[i].name == "__init") continue;  // every module may have its own
        add_export(mod.export_funs[i].name, {m, true, i}, mod.export_funs[i].line);
      }
      for (std::uint32_t i = 0; i < mod.export_vars.size(); ++i)
        add_export(mod.export_vars[i].name, {m, false, i}, mod.export_vars[i].line);
    }
  }

  // Finds the line of an earlier export, for the duplicate-export message.
  std::uint32_t export_line(const Export& e) const {
    const Module& mod = modules_[e.module];
    return e.is_function ? mod.export_funs[e.index].line : mod.export_vars[e.index].line;
  }

  void add_export(const std::string& name, Export e, std::uint32_t line) {
    // try_emplace keeps the first export under the name, so a second one fails and the message
    // names both places.
    auto [it, added] = (e.is_function ? fun_exports_ : var_exports_).try_emplace(name, e);
    if (!added) {
      const Export& first = it->second;
      fail(e.module, line,
           "duplicate export " + quoted(name) + " (first exported at " +
               location(modules_[first.module].file, export_line(first)) + ")");
    }
  }

  // Returns one id per (module, label). The first sighting appends a Function; later ones must
  // agree on the parameter count, so a label exported with 3 parameters but called with 2
  // arguments fails at the call.
  std::uint32_t function_for(std::uint32_t m, std::uint32_t label, std::uint32_t params, std::uint32_t line) {
    auto [it, added] = function_ids_.try_emplace({m, label}, static_cast<std::uint32_t>(program_.functions.size()));
    if (added) {
      Function f;
      f.label = modules_[m].label_names[label];
      f.module = m;
      f.params = params;
      program_.functions.push_back(f);
    } else if (program_.functions[it->second].params != params) {
      fail(m, line,
           quoted(modules_[m].label_names[label]) + " is called with " + std::to_string(params) +
               " arguments but takes " + std::to_string(program_.functions[it->second].params));
    }
    return it->second;
  }

  // Functions are the labels that exports and calls name; an esr right
  // after such a label belongs to the call.
  void define_functions(std::uint32_t m) {
    Module& mod = modules_[m];
    for (const ExportFun& e : mod.export_funs)
      function_for(m, e.label, static_cast<std::uint32_t>(e.sig.params.size()), e.line);
    for (std::size_t i = 0; i < mod.code.size(); ++i) {
      const Code& c = mod.code[i];
      if (c.op == Op::CallLabel)
        function_for(m, static_cast<std::uint32_t>(c.b), static_cast<std::uint32_t>(c.a), mod.lines[i]);
    }
    // One extra slot, because a label may sit at the end of the code, where the End sentinel goes.
    std::vector<bool> entry(mod.code.size() + 1, false);
    // function_ids_ is ordered by (module, label), so lower_bound({m, 0}) reaches all of module
    // m's functions as one run.
    for (auto it = function_ids_.lower_bound({m, 0}); it != function_ids_.end() && it->first.first == m; ++it) {
      const auto& [key, id] = *it;
      Function& f = program_.functions[id];
      const auto at = static_cast<std::size_t>(mod.label_at[key.second]);
      entry[at] = true;
      f.locals = f.params;
      f.entry = code_base_[m] + static_cast<std::uint32_t>(at);
      // An esr at the entry adds its count to the locals, and the entry moves past it. With 2
      // parameters and esr 3, locals is 5 and entry is base + at + 1.
      if (at < mod.code.size() && mod.code[at].op == Op::Enter) {
        f.locals += static_cast<std::uint32_t>(mod.code[at].a);
        f.enters = true;
        ++f.entry;
      }
    }
    // A function that nothing calls or exports still has its esr; it never
    // runs, and neither does the esr.
    std::vector<bool> labelled(mod.code.size() + 1, false);
    for (const std::int64_t at : mod.label_at) labelled[static_cast<std::size_t>(at)] = true;
    for (std::size_t i = 0; i < mod.code.size(); ++i) {
      if (mod.code[i].op != Op::Enter) continue;
      // An esr is allowed at a function's entry or right after any label, which covers functions
      // nothing calls or exports.
      if (!entry[i] && !labelled[i]) fail(m, mod.lines[i], "esr must directly follow the label of a function");
      // Its count now lives in Function::locals. Turning it into Nop keeps every later offset, and
      // so label_at, unchanged.
      mod.code[i].op = Op::Nop;
    }
  }

  // An export of another module by that name: of the kind asked for, or
  // else of the other kind (which the caller reports).
  const Export* find_export(const std::string& name, bool function, std::uint32_t importer) const {
    // The importer's own exports are skipped, so a module never resolves an import to itself.
    for (const auto* table : {function ? &fun_exports_ : &var_exports_, function ? &var_exports_ : &fun_exports_}) {
      auto it = table->find(name);
      if (it != table->end() && it->second.module != importer) return &it->second;
    }
    return nullptr;
  }

  void resolve_imports(std::uint32_t m) {
    const Module& mod = modules_[m];
    std::vector<FunTarget> funs;
    for (const ImportFun& imp : mod.import_funs) funs.push_back(resolve_function(m, imp));
    std::vector<std::uint32_t> vars;
    for (const ImportVar& imp : mod.import_vars) vars.push_back(resolve_variable(m, imp));
    // Modules are resolved in order 0, 1, ..., so import_funs_[m] and import_vars_[m] line up with
    // module m, indexed by import position.
    import_funs_.push_back(std::move(funs));
    import_vars_.push_back(std::move(vars));
  }

  FunTarget resolve_function(std::uint32_t m, const ImportFun& imp) {
    // An export by this name takes precedence over a built-in of the same name.
    if (const Export* e = find_export(imp.name, true, m)) {
      const Module& exporter = modules_[e->module];
      if (!e->is_function)
        fail(m, imp.line, "imported function " + quoted(imp.name) + " is a variable in " + exporter.file);
      const ExportFun& ef = exporter.export_funs[e->index];
      if (!(ef.sig == imp.sig))
        fail(m, imp.line,
             "type mismatch for " + quoted(imp.name) + ": imported as " + signature_text(imp.sig) +
                 ", exported as " + signature_text(ef.sig) + " at " + location(exporter.file, ef.line));
      // at() succeeds because define_functions registered every exported label of every module.
      return {false, function_ids_.at({e->module, ef.label})};
    }
    const auto& table = builtins();
    for (std::uint32_t b = 0; b < table.size(); ++b) {
      if (imp.name != table[b].name) continue;
      if (!(table[b].sig == imp.sig))
        fail(m, imp.line,
             "type mismatch for " + quoted(imp.name) + ": imported as " + signature_text(imp.sig) +
                 ", built in as " + signature_text(table[b].sig));
      return {true, b};
    }
    // fail never returns, so no value follows it.
    fail(m, imp.line, "unresolved import " + quoted(imp.name));
  }

  std::uint32_t resolve_variable(std::uint32_t m, const ImportVar& imp) {
    const Export* e = find_export(imp.name, false, m);
    if (e == nullptr) fail(m, imp.line, "unresolved import " + quoted(imp.name));
    const Module& exporter = modules_[e->module];
    if (e->is_function)
      fail(m, imp.line, "imported variable " + quoted(imp.name) + " is a function in " + exporter.file);
    const ExportVar& ev = exporter.export_vars[e->index];
    const VType type = exporter.globals[static_cast<std::size_t>(ev.global)];
    if (type != imp.type)
      fail(m, imp.line,
           "type mismatch for " + quoted(imp.name) + ": imported as " + vtype_name(imp.type) + ", exported as " +
               vtype_name(type) + " at " + location(exporter.file, ev.line));
    // The program-wide cell is the exporter's global base plus its local index.
    return global_base_[e->module] + static_cast<std::uint32_t>(ev.global);
  }

  // A load or store of a global cell must agree with the cell's type; the
  // prefix `a` stands for an array of any element type.
  void check_cell_type(std::uint32_t m, std::uint32_t line, const Code& c, VType cell) const {
    // Operand b of a global access carries the VType it expects.
    const auto expected = static_cast<VType>(c.b);
    const bool ok = is_array(expected) ? is_array(cell) : expected == cell;
    if (!ok)
      fail(m, line,
           std::string("type mismatch: ") + (is_array(expected) ? "an array" : vtype_name(expected)) +
               " access to a variable of type " + vtype_name(cell));
  }

  std::uint32_t global_cell(std::uint32_t m, std::uint32_t line, const Code& c) const {
    const Module& mod = modules_[m];
    if (static_cast<std::size_t>(c.a) >= mod.globals.size())
      fail(m, line, "global " + std::to_string(c.a) + " does not exist");
    check_cell_type(m, line, c, mod.globals[static_cast<std::size_t>(c.a)]);
    return global_base_[m] + static_cast<std::uint32_t>(c.a);
  }

  std::uint32_t imported_cell(std::uint32_t m, std::uint32_t line, const Code& c) const {
    const Module& mod = modules_[m];
    if (static_cast<std::size_t>(c.a) >= mod.import_vars.size())
      fail(m, line, "imported variable " + std::to_string(c.a) + " does not exist");
    check_cell_type(m, line, c, mod.import_vars[static_cast<std::size_t>(c.a)].type);
    // This is the program-wide cell already computed in resolve_variable.
    return import_vars_[m][static_cast<std::size_t>(c.a)];
  }

  const Constant& constant(std::uint32_t m, std::uint32_t line, std::uint64_t index, VType expected) const {
    const Module& mod = modules_[m];
    if (index >= mod.constants.size()) fail(m, line, "constant " + std::to_string(index) + " does not exist");
    const Constant& k = mod.constants[static_cast<std::size_t>(index)];
    if (k.type != expected)
      fail(m, line,
           "constant " + std::to_string(index) + " is " + vtype_name(k.type) + ", not " + vtype_name(expected));
    return k;
  }

  Code resolve(std::uint32_t m, std::uint32_t line, Code c) const {
    const Module& mod = modules_[m];
    switch (c.op) {
      case Op::LoadConst: {
        const Constant& k = constant(m, line, static_cast<std::uint64_t>(c.a), static_cast<VType>(c.b));
        // The constant's bits become the immediate operand of a Push.
        return {Op::Push, 0, k.bits};
      }
      case Op::IncConst:
      case Op::DecConst: {
        const std::uint32_t amount = static_cast<std::uint32_t>(constant(m, line, c.b, VType::Int).bits);
        // Unsigned negation gives the decrement as a 32-bit two's-complement step: amount 5
        // becomes 0xFFFFFFFB, which is -5.
        return {Op::Inc, c.a, c.op == Op::IncConst ? amount : 0u - amount};
      }
      case Op::LoadGlobal:
      case Op::LoadGlobalRef:
      case Op::StoreGlobal:
      case Op::StoreGlobalRef: return {c.op, static_cast<std::int32_t>(global_cell(m, line, c)), 0};
      // Imported variables become ordinary global accesses on the exporter's cell.
      case Op::LoadImport: return {Op::LoadGlobal, static_cast<std::int32_t>(imported_cell(m, line, c)), 0};
      case Op::LoadImportRef: return {Op::LoadGlobalRef, static_cast<std::int32_t>(imported_cell(m, line, c)), 0};
      case Op::StoreImport: return {Op::StoreGlobal, static_cast<std::int32_t>(imported_cell(m, line, c)), 0};
      case Op::StoreImportRef:
        return {Op::StoreGlobalRef, static_cast<std::int32_t>(imported_cell(m, line, c)), 0};
      case Op::CallLabel:
        // at() succeeds because define_functions registered every CallLabel of the module.
        return {Op::Call, static_cast<std::int32_t>(function_ids_.at({m, static_cast<std::uint32_t>(c.b)})), 0};
      case Op::CallImport: {
        if (static_cast<std::size_t>(c.a) >= mod.import_funs.size())
          fail(m, line, "imported function " + std::to_string(c.a) + " does not exist");
        const FunTarget t = import_funs_[m][static_cast<std::size_t>(c.a)];
        // Calls through imports become either a Builtin call or a direct Call, depending on the
        // resolved target.
        return {t.builtin ? Op::Builtin : Op::Call, static_cast<std::int32_t>(t.id), 0};
      }
      case Op::BranchTrue:
      case Op::BranchFalse:
      case Op::Jump: {
        // A module offset plus the module's code base gives the program-wide target address.
        const auto at = mod.label_at[static_cast<std::size_t>(c.a)];
        return {c.op, static_cast<std::int32_t>(code_base_[m] + static_cast<std::uint32_t>(at)), 0};
      }
      default: return c;
    }
  }

  void emit_code(std::uint32_t m) {
    const Module& mod = modules_[m];
    for (std::size_t i = 0; i < mod.code.size(); ++i) {
      // code, code_module and code_line grow together, one entry per instruction, so any address
      // indexes all three.
      program_.code.push_back(resolve(m, mod.lines[i], mod.code[i]));
      program_.code_module.push_back(m);
      program_.code_line.push_back(mod.lines[i]);
    }
    // The sentinel counted by lay_out's +1. It takes the module's last line, or 0 if the module
    // has no code.
    program_.code.push_back({Op::End, 0, 0});
    program_.code_module.push_back(m);
    program_.code_line.push_back(mod.lines.empty() ? 0 : mod.lines.back());
  }

  // Each module's __init in command-line order, then the one main.
  void find_entry_points() {
    // Initializers run in module order.
    for (std::uint32_t m = 0; m < modules_.size(); ++m) {
      for (const ExportFun& e : modules_[m].export_funs) {
        if (e.name != "__init") continue;
        if (!e.sig.params.empty() || e.sig.result != VType::Void)
          fail(m, e.line, "\"__init\" must take no parameters and return void");
        program_.inits.push_back(function_ids_.at({m, e.label}));
      }
    }
    auto it = fun_exports_.find("main");
    if (it == fun_exports_.end()) throw LoadError("", 0, "no module exports \"main\"");
    const Export& e = it->second;
    const ExportFun& ef = modules_[e.module].export_funs[e.index];
    if (!ef.sig.params.empty() || (ef.sig.result != VType::Int && ef.sig.result != VType::Void))
      fail(e.module, ef.line, "\"main\" must take no parameters and return int or void");
    // The duplicate-export check leaves at most one "main" in fun_exports_.
    program_.main = function_ids_.at({e.module, ef.label});
  }

  // What a function's code returns must be what its export declares, or
  // callers in other modules would find a different stack.
  void check_exported_results() const {
    for (std::uint32_t m = 0; m < modules_.size(); ++m) {
      for (const ExportFun& e : modules_[m].export_funs) {
        const Function& f = program_.functions[function_ids_.at({m, e.label})];
        // A non-void export must leave exactly one value; a void export must leave none.
        const int declared = e.sig.result == VType::Void ? 0 : 1;
        // A negative result count is not checked.
        if (f.results >= 0 && f.results != declared)
          fail(m, e.line,
               quoted(e.name) + (declared ? " is declared to return a value but returns none"
                                          : " is declared void but returns a value"));
      }
    }
  }

  std::vector<Module> modules_;
  Program program_;
  // Indexed by module: the program address of its first instruction, and the index of its first
  // global.
  std::vector<std::uint32_t> code_base_, global_base_;
  // Functions and variables have names of their own: one of each may share
  // a name.
  std::unordered_map<std::string, Export> fun_exports_, var_exports_;
  // An ordered map, so that define_functions can scan one module's functions with lower_bound.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> function_ids_;  // (module, label)
  // import_funs_[m][i] is the target of module m's i-th imported function.
  std::vector<std::vector<FunTarget>> import_funs_;
  // import_vars_[m][i] is the program-wide global cell of module m's i-th imported variable.
  std::vector<std::vector<std::uint32_t>> import_vars_;
};

}  // namespace

Program link(std::vector<Module> modules) { return Linker(std::move(modules)).link(); }

}  // namespace fernvm
