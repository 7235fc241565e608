/*
 * Checks the assembly printer and the output file writer. The helpers build function nodes in one
 * shared tree, and the instr2str and assembly_text wrappers hand that tree to the printer, because
 * .exportfun and .importfun lines print signatures taken from it. The printing tests cover single
 * instruction texts, comment padding, the order of directives after the code, and whether the
 * pieces from write_assembly and AssemblyPrinterThread join into the same text as assembly_text.
 * The file tests check that write_output_file replaces a file with mode 0666 less the umask, and
 * that on failure it throws SystemError and leaves no file behind. Some tests change the global
 * args.verbose, the umask, a file size limit or a signal handler, and set them back before they
 * end.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <limits>
#include <sstream>

#include "globals/args.h"
#include "output/assembly.h"
#include "base/errors.h"
#include "output/files.h"

namespace fern {
namespace {

using namespace instr;

Symbol sym(const char* s) { return Symbol::intern(s); }
constexpr InstrType int_t() { return InstrType::Int; }
constexpr InstrType float_t() { return InstrType::Float; }
constexpr InstrType bool_t() { return InstrType::Bool; }

// The tree that the functions of .exportfun and .importfun lines live in.
tree::Tree& functions() {
  // A function-local static, so every test and every instruction built here use the same tree, and
  // node ids made in one call stay valid in later ones.
  static tree::Tree t;
  return t;
}

tree::ListId params_of(std::initializer_list<tree::TypeId> types) {
  std::vector<tree::NodeId> out;
  // Each parameter is named p; the expected texts show only the parameter types, in order.
  for (tree::TypeId t : types) out.push_back(functions().add(tree::Param{.type = t, .name = sym("p")}));
  return functions().add_list(out);
}

tree::TypeId array_of(tree::TypeId base) { return functions().array_type(base); }

// .exportfun and .importfun print the signature of the function's node.
tree::NodeId fun_def(const char* name, tree::TypeId result, std::initializer_list<tree::TypeId> params,
                     const char* label) {
  // An empty block serves as the body; the expected texts show only the result type, the parameter
  // types and the label.
  const tree::NodeId body = functions().add(tree::Block{.items = functions().add_list({})});
  const tree::NodeId f = functions().add(
      tree::FunDef{.exported = true, .type = result, .name = sym(name), .params = params_of(params), .body = body});
  // The label is the last word of the .exportfun line: fun_def("f", int, {int, float[]}, "f")
  // prints .exportfun "f" int int float[] f.
  functions().set_label(f, sym(label));
  return f;
}

tree::NodeId fun_dec(const char* name, tree::TypeId result, std::initializer_list<tree::TypeId> params) {
  return functions().add(tree::FunDec{.type = result, .name = sym(name), .params = params_of(params)});
}

// These wrappers pass the shared function tree, so the tests can name only the instructions.
std::string instr2str(const Instr& i) { return fern::instr2str(i, functions()); }
std::string assembly_text(const InstrList& list) { return std::string(fern::assembly_text(list, functions())); }

TEST(Assembly, InstructionTexts) {
  struct Case {
    Instr instr;
    const char* text;
  } cases[] = {
      {LoadVar{int_t(), Scope::current(), 2}, "    iload_2"},
      {LoadVar{int_t(), Scope::current(), 3}, "    iload_3"},
      {LoadVar{int_t(), Scope::current(), 4}, "    iload 4"},
      {LoadVar{int_t(), Scope::global(), 0}, "    iloadg 0"},
      {LoadVar{float_t(), Scope::external(), 1}, "    floade 1"},
      {LoadVar{InstrType::IntArray, Scope::relative(2), 0}, "    aloadn 2 0"},
      {StoreVar{int_t(), Scope::relative(1), 3}, "    istoren 1 3"},
      {StoreVar{bool_t(), Scope::current(), 0}, "    bstore 0"},
      {LoadConst{float_t(), 7}, "    floadc 7"},
      {LoadImm{ConstValue::boolean(true)}, "    bloadc_t"},
      {LoadImm{ConstValue::boolean(false)}, "    bloadc_f"},
      {LoadImm{ConstValue::integer(1)}, "    iloadc_1"},
      {LoadImm{ConstValue::integer(-1)}, "    iloadc_m1"},
      {LoadImm{ConstValue::floating(1.0)}, "    floadc_1"},
      {LoadImm{ConstValue::floating(0.0)}, "    floadc_0"},
      {Operation{Operator::Mod, int_t()}, "    irem"},
      {Operation{Operator::Lt, float_t()}, "    flt"},
      {Operation{Operator::Not, bool_t()}, "    bnot"},
      {Convert{int_t(), float_t()}, "    i2f"},
      {Convert{float_t(), int_t()}, "    f2i"},
      {Inc{1, 2}, "    iinc 1 2"},
      {Dec{1, 2}, "    idec 1 2"},
      {Inc1{4}, "    iinc_1 4"},
      {Dec1{0}, "    idec_1 0"},
      {Isr{Scope::current()}, "    isr"},
      {Isr{Scope::local()}, "    isrl"},
      {Isr{Scope::global()}, "    isrg"},
      {Isr{Scope::relative(2)}, "    isrn 2"},
      {Jsr{{true, 0, {}}}, "    jsre 0"},
      {Jsr{{false, 2, sym("__main_f")}}, "    jsr 2 __main_f"},
      {Esr{3}, "    esr 3"},
      {Ret{InstrType::Void}, "    return"},
      {Ret{float_t()}, "    freturn"},
      {Branch{true, sym("3_while")}, "    branch_t 3_while"},
      {Branch{false, sym("2_end")}, "    branch_f 2_end"},
      {Jump{sym("1_else")}, "    jump 1_else"},
      {Pop{int_t()}, "    ipop"},
      {NewArray{bool_t()}, "    bnewa"},
      {LoadArray{float_t()}, "    floada"},
      {StoreArray{int_t()}, "    istorea"},
      {Label{sym("main")}, "main:"},
      {Comment{"global var \"x\" at index 0"}, "; global var \"x\" at index 0"},
      {ExportVar{sym("x"), 1}, ".exportvar \"x\" 1"},
      {ExportFun{fun_def("f", tree::kIntType, {tree::kIntType, array_of(tree::kFloatType)}, "f")}, ".exportfun \"f\" int int float[] f"},
      {ImportVar{sym("v"), InstrType::IntArray}, ".importvar \"v\" int[]"},
      {ImportFun{fun_dec("report", tree::kVoidType, {tree::kIntType})}, ".importfun \"report\" void int"},
      {ConstDef{ConstValue::integer(42)}, ".const int 42"},
      {ConstDef{ConstValue::floating(3.0)}, ".const float 3.0"},
      {GlobalVar{InstrType::BoolArray}, ".global bool[]"},
  };
  // Streaming c.text names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(instr2str(c.instr), c.text) << c.text;
}

TEST(Assembly, InlineCommentsArePaddedToTheCommentColumn) {
  EXPECT_EQ(instr2str(commented(LoadVar{int_t(), Scope::current(), 0}, "n")), "    iload_0                ; n");
  EXPECT_EQ(instr2str(commented(EmptyLine{}, "}")), "                           ; }");
  const std::string long_text = "    jsr 12 __a_very_long_label_name";
  EXPECT_EQ(instr2str(commented(Jsr{{false, 12, sym("__a_very_long_label_name")}}, "c")), long_text + " ; c");
  EXPECT_EQ(instr2str(commented(ConstDef{ConstValue::integer(42)}, "index 0")), ".const int 42              ; index 0");
}

TEST(Assembly, InvalidTypesAndOperatorsAreFatal) {
  EXPECT_THROW(instr2str(Pop{InstrType::Invalid}), FatalError);
  EXPECT_THROW(instr2str(Operation{Operator::And, bool_t()}), FatalError);
}

// The code lines (comment, label, empty line) keep their order. The directives follow, grouped by
// kind: const, exportvar, exportfun, global, importfun, importvar. Within a kind they keep their
// input order (5 before 7), and a ConstDef keeps its inline comment.
TEST(Assembly, TrailerSortedStablyByKind) {
  InstrList list = {
      Comment{"start"},
      ImportFun{fun_dec("b", tree::kVoidType, {})},
      ExportVar{sym("x"), 0},
      Label{sym("main")},
      GlobalVar{int_t()},
      commented(ConstDef{ConstValue::integer(5)}, "index 0"),
      ImportVar{sym("a"), int_t()},
      ExportFun{fun_def("main", tree::kIntType, {}, "main")},
      EmptyLine{},
      ConstDef{ConstValue::integer(7)},
  };
  EXPECT_EQ(assembly_text(list),
            "; start\n"
            "main:\n"
            "\n"
            ".const int 5               ; index 0\n"
            ".const int 7\n"
            ".exportvar \"x\" 0\n"
            ".exportfun \"main\" int main\n"
            ".global int\n"
            ".importfun \"b\" void\n"
            ".importvar \"a\" int\n");
  // A list with no directives prints only its own lines.
  EXPECT_EQ(assembly_text({Label{sym("l")}}), "l:\n");  // nothing appended
}

// At verbosity 0 a Comment is dropped, an EmptyLine that carries a comment disappears whole, an
// instruction loses only its comment, and a plain EmptyLine stays.
TEST(Assembly, VerbosityZeroDropsComments) {
  args.verbose = 0;
  InstrList list = {Comment{"c"}, commented(EmptyLine{}, "x"), commented(Ret{int_t()}, "return 1;"),
                             EmptyLine{}};
  EXPECT_EQ(assembly_text(list), "    ireturn\n\n");
  // args is global, so later tests would see verbosity 0 without this reset; a failing EXPECT does
  // not stop the test, so the reset still runs.
  args.verbose = 1;
}

// Each float prints as the shortest text that reads back to the same double. Whole values keep
// ".0", and 0.1 + 0.2 needs all 17 digits.
TEST(Assembly, ConstantFloatsReadBackExactly) {
  EXPECT_EQ(exact_float_text(2.5), "2.5");
  EXPECT_EQ(exact_float_text(3.0), "3.0");
  EXPECT_EQ(exact_float_text(1e20), "1e+20");
  EXPECT_EQ(exact_float_text(-0.0), "-0.0");
  EXPECT_EQ(exact_float_text(3.14159265358979), "3.14159265358979");
  EXPECT_EQ(exact_float_text(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(exact_float_text(1.0 / 3.0), "0.3333333333333333");
  EXPECT_EQ(exact_float_text(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(instr2str(ConstDef{ConstValue::floating(0.1 + 0.2)}), ".const float 0.30000000000000004");
  // Comments keep the source printer's form.
  EXPECT_EQ(instr2str(commented(LoadConst{float_t(), 0}, "0.3")), "    floadc 0               ; 0.3");
}

std::string temp_path(const char* name) { return ::testing::TempDir() + name; }

// The unlink clears any file left by an earlier run. Under umask 022 the mode is 0666 & ~022 =
// 0644. The second, shorter write must replace the first completely, leaving no tail of "first
// version, longer".
TEST(OutputFile, WritesAndReplacesWithMode0666LessTheUmask) {
  const std::string path = temp_path("out.s");
  ::unlink(path.c_str());
  const mode_t old = ::umask(022);
  write_output_file(path, "first version, longer\n");
  write_output_file(path, "second\n");
  ::umask(old);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "second\n");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Writing to a directory and writing into a missing directory must both throw. /dev/full refuses
// every write, so that case runs only where the device is writable.
TEST(OutputFile, FailuresLeaveNoFileAndSpareDevices) {
  EXPECT_THROW(write_output_file(::testing::TempDir(), "x"), SystemError);  // a directory
  EXPECT_THROW(write_output_file("/nonexistent/dir/out.s", "x"), SystemError);
  if (::access("/dev/full", W_OK) == 0) {
    EXPECT_THROW(write_output_file("/dev/full", std::string(1 << 16, 'x')), SystemError);
    // Even after the failed write, the device file must still exist.
    EXPECT_EQ(::access("/dev/full", F_OK), 0);  // a device is never removed
  }
}

// The limit is 100 bytes and the write is 1000. Going past the limit raises SIGXFSZ, which ends
// the process by default, so the signal is ignored and the write fails with an error instead. Both
// the limit and the handler are restored before the check.
TEST(OutputFile, APartlyWrittenFileIsRemoved) {
  // A file size limit makes the write fail part way, as a full disk would.
  const std::string path = temp_path("partial.s");
  ::unlink(path.c_str());
  struct rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(write_output_file(path, std::string(1000, 'x')), SystemError);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

// The mkdir result is ignored, because the directory may remain from an earlier run.
TEST(OutputFile, AFileLeftUncommittedChangesNothing) {
  // What a failure part way through the assembly leaves: the old file as
  // it was, and no temporary file beside it.
  const std::string dir = temp_path("uncommitted/");
  ::mkdir(dir.c_str(), 0777);
  const std::string path = dir + "out.s";
  write_output_file(path, "old\n");
  {
    // The file receives two writes and then goes out of scope with no further call.
    OutputFile file(path);
    file.write("new, ");
    file.write("in pieces\n");
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "old\n");
  // The loop counts the directory entries, leaving out "." and "..". A count of 1 means only out.s
  // is there and no temporary file remains.
  int entries = 0;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) entries += e->d_name[0] != '.' || std::string(e->d_name).size() > 2;
    ::closedir(d);
  }
  EXPECT_EQ(entries, 1);
}

// With 200000 commented lines the writer must call the sink more than once, and the pieces in call
// order must equal the whole text.
TEST(Assembly, PiecesMakeTheWholeText) {
  InstrList list;
  for (int i = 0; i < 200000; ++i) list.push_back(commented(LoadConst{int_t(), i}, "a constant"));
  list.push_back(ExportVar{sym("x"), 0});
  std::string pieces;
  int count = 0;
  write_assembly(list, functions(), [&](std::string_view piece) {
    pieces += piece;
    ++count;
  });
  EXPECT_GT(count, 1);
  EXPECT_EQ(pieces, assembly_text(list));
}

// Stretches of every size, handed to the printing thread one by one,
// make the text that one printer in line makes of them all.
TEST(Assembly, APrinterOnAThreadMakesTheSameText) {
  // A GlobalVar every 1000 lines spreads directives across many stretches, and the thread must
  // still gather them into one trailer. The stretch sizes run 1, 2, …, 97, then start again at 1
  // (size % 97 + 1).
  InstrList list;
  for (int i = 0; i < 150000; ++i) {
    list.push_back(LoadConst{int_t(), i});
    if (i % 1000 == 0) list.push_back(GlobalVar{int_t()});
  }
  std::string text;
  AssemblyPrinterThread printer(functions(), [&](std::string_view piece) { text += piece; });
  for (std::size_t at = 0, size = 1; at < list.size(); at += size, size = size % 97 + 1)
    printer.print(std::span<const Instr>(list.data() + at, std::min(size, list.size() - at)));
  // finish comes before the comparison, so all the text has reached the sink by then.
  printer.finish();
  EXPECT_EQ(text, assembly_text(list));
}

InstrList constants(int count) {
  InstrList list;
  for (int i = 0; i < count; ++i) list.push_back(LoadConst{int_t(), i});
  return list;
}

// A preparation that drops the last line of every stretch.
std::size_t drop_last_line(std::span<Instr> code) { return code.size() - 1; }

// The preparation runs on each stretch on its own.
TEST(Assembly, APrinterOnAThreadPreparesEachStretchOnItsOwn) {
  // Stretches of 1 to 13 lines: each loses its last line, so a 1-line stretch adds nothing to the
  // expected list.
  const InstrList list = constants(100000);
  InstrList expected;
  std::string text;
  AssemblyPrinterThread printer(functions(), [&](std::string_view piece) { text += piece; }, drop_last_line);
  for (std::size_t at = 0, size = 1; at < list.size(); at += size, size = size % 13 + 1) {
    const std::span<const Instr> stretch(list.data() + at, std::min(size, list.size() - at));
    printer.print(stretch);
    expected.append(stretch.data(), stretch.size() - 1);
  }
  printer.finish();
  EXPECT_EQ(text, assembly_text(expected));
}

// take() hands a stretch of a batch or more over as it is, after the
// batch begun before it; the lines it is given are cleared either way.
TEST(Assembly, APrinterOnAThreadTakesLongStretchesWhole) {
  const InstrList list = constants(60000);
  InstrList expected;
  std::string text;
  AssemblyPrinterThread printer(functions(), [&](std::string_view piece) { text += piece; }, drop_last_line);
  // The sizes mix small stretches with large ones, so take() meets both a partly filled batch and
  // stretches long enough to pass over whole.
  const std::size_t sizes[] = {5000, 3, 1, 12000, 4096, 7, 4095, 20000};
  std::size_t at = 0;
  for (std::size_t k = 0; at < list.size(); ++k) {
    const std::size_t size = std::min(sizes[k % std::size(sizes)], list.size() - at);
    InstrList stretch;
    stretch.append(list.data() + at, size);
    printer.take(stretch);
    // take() leaves the given list empty, whether it copies the lines or keeps them.
    EXPECT_TRUE(stretch.empty());
    // Every taken stretch, long or short, still has its last line dropped, which shows the
    // preparation ran on each one.
    expected.append(list.data() + at, size - 1);
    at += size;
  }
  printer.finish();
  EXPECT_EQ(text, assembly_text(expected));
}

// The invalid Pop sits after 100000 good lines, so the failure may come out of a later print or
// out of finish; both calls are inside EXPECT_THROW.
TEST(Assembly, AFailureOnThePrintingThreadReachesTheCaller) {
  InstrList list;
  for (int i = 0; i < 100000; ++i) list.push_back(LoadConst{int_t(), i});
  list.push_back(Pop{InstrType::Invalid});
  for (int i = 0; i < 100000; ++i) list.push_back(LoadConst{int_t(), i});
  AssemblyPrinterThread printer(functions(), [](std::string_view) {});
  EXPECT_THROW(
      {
        for (std::size_t at = 0; at < list.size(); at += 10)
          printer.print(std::span<const Instr>(list.data() + at, std::min<std::size_t>(10, list.size() - at)));
        printer.finish();
      },
      FatalError);
}

}  // namespace
}  // namespace fern
