/*
 * Checks the text listing that icoutput makes from the stored intermediate code, and what it does
 * when the file can't be written. Each test fills the store through put and putLine, switches it
 * to reading and compares the written file byte for byte, or expects a fatal report in a child
 * process. The operand symbols belong to the scope and the statements hold only pointers to them.
 * The list of opened sources is passed along so that an output path naming one of them can be
 * refused.
 */
#include "icode/icoutput.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "core/routine.h"
#include "core/scope.h"
#include "core/sym.h"
#include "icode/icm.h"
#include "lexer/ib.h"
#include "report/global.h"

namespace tami {
namespace {

constexpr const char* kP06 = "P06: Error writing file";

// Reads in binary so that the comparison sees the exact bytes. A file that can't be opened gives
// an empty string.
std::string mRead(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Icoutput : public ::testing::Test {
 protected:
  void SetUp() override {
    global_init();
    ib_init();
    scope_init();
    icm_init();
    std::string tmpl = (std::filesystem::temp_directory_path() / "icoutput_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // The statements point at symbols owned by the scope, so the store goes before the scope.
    icm_deinit();
    scope_deinit();
    ib_deinit();
    global_deinit();
    std::filesystem::remove_all(dir);
  }

  sym* literal(int type) {
    std::unique_ptr<sym> s = sym_new("");
    sym_set(s.get(), REP_literal, type, 0);
    // Ownership moves to the scope here; the returned pointer is good until scope_deinit.
    return scope_add_symbol_to_list(std::move(s));
  }
  sym* intLit(int v) {
    sym* s = literal(T_int);
    s->i = v;
    return s;
  }
  sym* strLit(std::string_view v) {
    sym* s = literal(T_str);
    s->s = v;
    return s;
  }
  // The jump target is kept in the symbol's integer field and printed as it stands.
  sym* label(int target) {
    sym* s = literal(T_label);
    s->i = target;
    return s;
  }
  sym* variable(std::string_view name, int type) {
    std::unique_ptr<sym> s = sym_new(name);
    sym_set(s.get(), REP_identifier, type, 0);
    return scope_add_symbol_to_list(std::move(s));
  }
  sym* routineSym(std::string_view name, int entry) {
    std::unique_ptr<sym> s = sym_new(name);
    sym_set(s.get(), REP_literal, T_routine, 0);
    s->rout = std::make_unique<routine>();
    // The listing shows this number in brackets after the name, so entry 3 of main prints as
    // main(3).
    s->rout->entry = entry;
    return scope_add_symbol_to_list(std::move(s));
  }
  void put(int opcode, sym* a = nullptr, sym* b = nullptr, sym* c = nullptr) {
    icm_put(statement_new(opcode, a, b, c));
  }
  // Builds the statement by hand instead of through icm_putline, so that file, text and line
  // number can be chosen without an open source.
  void putLine(std::string_view file, std::string_view text, int lineno) {
    statement s = statement_new(OP_line, strLit(file), strLit(text), nullptr);
    s.lineno = lineno;
    icm_put(s);
  }

  // Switches the store to reading, writes it to the named file and reads it back.
  std::string listing(const char* name) {
    // icoutput refuses a store that is still in write mode.
    icm_reset();
    icoutput((dir / name).string(), ib_sourceFiles());
    return mRead(dir / name);
  }

  std::filesystem::path dir;
};

// Records are numbered from 1, so main(3) points at the third statement, which has store index 2.
// Most operands are followed by a blank, and a record without operands still ends in the blank
// after its mnemonic. A line record continues with an empty line and then the source text.
TEST_F(Icoutput, WritesTheTwoLineProgram) {
  put(OP_call, routineSym("main", 3));
  put(OP_stop);
  putLine("t.tam", "rout main", 1);
  putLine("t.tam", "_prim_cout \"hi\"", 2);
  put(OP_cout, strLit("hi"));
  put(OP_ret);
  EXPECT_EQ(listing("t.kel"),
            "1\tcall main(3)\n"
            "2\tstop \n"
            "3\tline \"t.tam\" 1\n"
            "\n"
            "rout main\n"
            "4\tline \"t.tam\" 2\n"
            "\n"
            "_prim_cout \"hi\"\n"
            "5\tcout \"hi\" \n"
            "6\tret \n");
  // The listing is read through the store's own cursor, which ends up behind the last statement.
  EXPECT_EQ(gxCurr, gxLast);
}

// The mnemonics come from the opcode names: the logical operators lose the
// underscore that keeps them clear of the C++ alternative tokens, and the
// first and last opcodes print like any other.
TEST_F(Icoutput, MnemonicsAreTheOpcodeNamesWithoutTheGuardUnderscore) {
  sym* r = variable("r", T_rat);
  put(OP_or_, r, r, r);
  put(OP_and_, r, r, r);
  put(OP_nop);
  put(OP_fio, r);
  put(OP_xsr, r, variable("s", T_str));
  EXPECT_EQ(listing("m.kel"),
            "1\tor r r r \n"
            "2\tand r r r \n"
            "3\tnop \n"
            "4\tfio r \n"
            "5\txsr r s \n");
}

// Identifiers print by name whatever their type; literals, labels and
// routines by value.
TEST_F(Icoutput, OperandTexts) {
  sym* x = variable("x", T_int);
  put(OP_set, x, intLit(7));
  // Written as a subtraction because 2147483648 does not fit an int, so the smallest value can't
  // be negated from a literal.
  put(OP_set, intLit(-2147483647 - 1));
  put(OP_mult, variable("__i0", T_int), variable("count", T_rat), intLit(0));
  put(OP_cond, variable("r", T_rat), label(11), label(14));
  put(OP_jump, label(0));
  put(OP_cat, variable("s", T_str), strLit(""), strLit("a \"b\" c"));
  // A routine operand has no blank after its closing bracket, hence "f(12)x".
  put(OP_call, routineSym("f", 12), x);
  // Void and null literals print nothing at all, not even their blank, so only x is left.
  put(OP_pushr, literal(T_void), literal(T_null), x);
  putLine("", "", 0);
  EXPECT_EQ(listing("o.kel"),
            "1\tset x 7 \n"
            "2\tset -2147483648 \n"
            "3\tmult __i0 count 0 \n"
            "4\tcond r 11 14 \n"
            "5\tjump 0 \n"
            "6\tcat s \"\" \"a \"b\" c\" \n"
            "7\tcall f(12)x \n"
            "8\tpushr x \n"
            "9\tline \"\" 0\n"
            "\n"
            "\n");
}

// The value goes out with ten decimals, then trailing zeros, a bare point and a leading zero are
// dropped: 3.0 gives 3 and 0.25 gives .25. The float nearest to 0.1 is about 0.10000000149, which
// rounds to .1000000015.
TEST_F(Icoutput, RatsShowTenDecimalsWithoutTrailingZeros) {
  const std::pair<float, const char*> rows[] = {
      {0.0f, "0"}, {2.5f, "2.5"}, {3.0f, "3"}, {0.25f, ".25"}, {-2.0f, "-2"}, {0.1f, ".1000000015"},
  };
  for (const auto& [value, text] : rows) {
    sym* r = literal(T_rat);
    r->r = value;
    put(OP_cout, r);
  }
  icm_reset();
  icoutput((dir / "r.kel").string(), ib_sourceFiles());
  std::string expected;
  int number = 1;
  for (const auto& row : rows) expected += std::to_string(number++) + "\tcout " + row.second + " \n";
  EXPECT_EQ(mRead(dir / "r.kel"), expected);
}

TEST_F(Icoutput, ReplacesAnExistingFile) {
  // Longer than the two new records, so any old text that was not cut off would show at the end.
  std::ofstream(dir / "old.kel") << "a much longer text than the program's two records\n";
  put(OP_nop);
  put(OP_stop);
  EXPECT_EQ(listing("old.kel"), "1\tnop \n2\tstop \n");
}

TEST_F(Icoutput, RefusesAStoreInWriteMode) {
  put(OP_stop);
  EXPECT_EXIT(icoutput((dir / "w.kel").string(), ib_sourceFiles()), ::testing::ExitedWithCode(0),
              "I02: Intermediate code read attempt before reset");
}

TEST_F(Icoutput, AFileThatCannotBeCreatedIsFatal) {
  put(OP_stop);
  icm_reset();
  // The parent directory does not exist. The second check below names a directory itself, which
  // can't be opened for writing either.
  std::string path = (dir / "missing" / "x.kel").string();
  EXPECT_EXIT(
      icoutput(path, ib_sourceFiles()), ::testing::ExitedWithCode(0),
      "^\\*\\* Error P06: Error writing file: " + path + "\n\\*\\* Fatal Error: Terminating program\\.\\.\\.\n$");
  EXPECT_EXIT(icoutput(dir.string(), ib_sourceFiles()), ::testing::ExitedWithCode(0), kP06);
}

// A write cut short (here by a file size limit) leaves no truncated file.
TEST_F(Icoutput, APartlyWrittenFileIsRemoved) {
  // 200 records take 1892 bytes, far above the 64 allowed below.
  for (int k = 0; k < 200; ++k) put(OP_stop);
  icm_reset();
  std::string path = (dir / "cut.kel").string();
  // The limit is set inside the child, so it does not bind the test process. With SIGXFSZ ignored
  // the write fails with an error instead of killing the child, and icoutput gets to report it and
  // remove the file.
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small{};
        small.rlim_cur = small.rlim_max = 64;
        setrlimit(RLIMIT_FSIZE, &small);
        icoutput(path, ib_sourceFiles());
      },
      ::testing::ExitedWithCode(0), kP06);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Icoutput, AFullDeviceIsReportedAndKept) {
  struct stat before {};
  // Opening /dev/full succeeds and only writing fails, for lack of space. Removing the target
  // after a failed write is right for a regular file, but would delete the device in a run with
  // the rights to do so.
  if (stat("/dev/full", &before) != 0) GTEST_SKIP() << "no /dev/full";
  for (int k = 0; k < 10; ++k) put(OP_stop);
  icm_reset();
  EXPECT_EXIT(icoutput("/dev/full", ib_sourceFiles()), ::testing::ExitedWithCode(0), "P06: Error writing file: /dev/full");
  struct stat after {};
  ASSERT_EQ(stat("/dev/full", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  // The same device number shows that the node was not replaced by another one.
  EXPECT_EQ(after.st_rdev, before.st_rdev);
}

TEST_F(Icoutput, NeverOverwritesASourceFile) {
  std::filesystem::path source = dir / "prog.tam";
  std::ofstream(source) << "rout main\n";
  // A hard link is the same file under an unrelated name, so comparing paths would not notice it.
  // The third target is the source again, spelled with "/./".
  std::filesystem::create_hard_link(source, dir / "link.kel");
  ib_include(source.string());
  put(OP_stop);
  icm_reset();
  for (const std::filesystem::path& target : {source, dir / "link.kel", dir / "." / "prog.tam"}) {
    SCOPED_TRACE(target);
    EXPECT_EXIT(icoutput(target.string(), ib_sourceFiles()), ::testing::ExitedWithCode(0),
                "^\\*\\* Error P07: Output file is a source file: " + target.string() + "\n");
  }
  // Opening the target for writing would already have emptied it, so the refusal has to come
  // before that.
  EXPECT_EQ(mRead(source), "rout main\n");
}

}  // namespace
}  // namespace tami
