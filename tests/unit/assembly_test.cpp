#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <limits>
#include <sstream>

#include "globals/args.h"
#include "phases/print/assembly.h"
#include "types/error.h"
#include "util/io.h"

namespace fern {
namespace {

using namespace instr;

Symbol sym(const char* s) { return Symbol::intern(s); }
const Type* int_t() { return Type::int_type(); }
const Type* float_t() { return Type::float_type(); }
const Type* bool_t() { return Type::bool_type(); }

NodeList params_of(std::initializer_list<const Type*> types) {
  std::vector<const Node*> out;
  for (const Type* t : types) out.push_back(make<Param>(t, sym("p"), AnnList{}));
  return list_of(out);
}

// .exportfun and .importfun print the signature of the function's node.
const FunDef* fun_def(const char* name, const Type* result, std::initializer_list<const Type*> params,
                      const char* label) {
  const Node* body = make<Block>(NodeList{});
  return make<FunDef>(true, result, sym(name), params_of(params), body, AnnList{}.with_label(sym(label)))->as<FunDef>();
}

const FunDec* fun_dec(const char* name, const Type* result, std::initializer_list<const Type*> params) {
  return make<FunDec>(result, sym(name), params_of(params), AnnList{})->as<FunDec>();
}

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
      {LoadVar{Type::array(int_t()), Scope::relative(2), 0}, "    aloadn 2 0"},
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
      {Ret{Type::void_type()}, "    return"},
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
      {ExportFun{fun_def("f", int_t(), {int_t(), Type::array(float_t())}, "f")}, ".exportfun \"f\" int int float[] f"},
      {ImportVar{sym("v"), Type::array(int_t())}, ".importvar \"v\" int[]"},
      {ImportFun{fun_dec("report", Type::void_type(), {int_t()})}, ".importfun \"report\" void int"},
      {ConstDef{ConstValue::integer(42)}, ".const int 42"},
      {ConstDef{ConstValue::floating(3.0)}, ".const float 3.0"},
      {GlobalVar{Type::array(bool_t())}, ".global bool[]"},
  };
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
  EXPECT_THROW(instr2str(Pop{Type::unknown_type()}), FatalError);
  EXPECT_THROW(instr2str(Operation{Operator::And, bool_t()}), FatalError);
}

TEST(Assembly, TrailerSortedStablyByKind) {
  std::vector<Instr> list = {
      Comment{"start"},
      ImportFun{fun_dec("b", Type::void_type(), {})},
      ExportVar{sym("x"), 0},
      Label{sym("main")},
      GlobalVar{int_t()},
      commented(ConstDef{ConstValue::integer(5)}, "index 0"),
      ImportVar{sym("a"), int_t()},
      ExportFun{fun_def("main", int_t(), {}, "main")},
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
  EXPECT_EQ(assembly_text({Label{sym("l")}}), "l:\n");  // nothing appended
}

TEST(Assembly, VerbosityZeroDropsComments) {
  args.verbose = 0;
  std::vector<Instr> list = {Comment{"c"}, commented(EmptyLine{}, "x"), commented(Ret{int_t()}, "return 1;"),
                             EmptyLine{}};
  EXPECT_EQ(assembly_text(list), "    ireturn\n\n");
  args.verbose = 1;
}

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

TEST(OutputFile, FailuresLeaveNoFileAndSpareDevices) {
  EXPECT_THROW(write_output_file(::testing::TempDir(), "x"), SystemError);  // a directory
  EXPECT_THROW(write_output_file("/nonexistent/dir/out.s", "x"), SystemError);
  if (::access("/dev/full", W_OK) == 0) {
    EXPECT_THROW(write_output_file("/dev/full", std::string(1 << 16, 'x')), SystemError);
    EXPECT_EQ(::access("/dev/full", F_OK), 0);  // a device is never removed
  }
}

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

}  // namespace
}  // namespace fern
