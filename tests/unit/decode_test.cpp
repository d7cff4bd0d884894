// What the decoder makes of a store: the entries of canonical compiled
// sequences, as re_dumpDecoded lists them, and the codes of single instructions
// of the shapes a compiled program has or never has. The run of each code is
// held against the family handlers in re_decoded_test.cpp and
// re_frame_test.cpp; here a fusion that stops happening, or happens where it
// should not, fails.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/sym.h"
#include "icode/icm.h"
#include "icode/statement.h"
#include "interp/decoded.h"
#include "interp/interp_internal.h"

#include "compile_fixture.h"
#include "store_fixture.h"

namespace tami {
namespace {

class DecodedForm : public compiletest::Compile {
 protected:
  // The dump of source's store compiled with -f (fast) or with line records.
  std::string Decoded(const std::string& source, bool fast) {
    mCompile(source, fast);
    EXPECT_EQ(gnErrors, 0);
    re_decode(false);
    return re_dumpDecoded();
  }
};

struct Sequence {
  const char* what;
  const char* source;
  bool fast;
  const char* entries;
};

// Every compiled program begins with the call of main and the stop; a
// routine's code begins with the pops of its parameters.
const Sequence kSequences[] = {
    {"a call with arguments and locals; its return site",
     "rout f: int (a: int, b: rat)\n"
     "  return a\n"
     "rout main\n"
     "  def x: int <- 1\n"
     "  def y: rat <- 2.0\n"
     "  x <- f(x, y)\n",
     true,
     // The frame call stands at the first argument push and enters f after
     // its pops; the pushes keep their entries, the return site's pops (the
     // two locals, then the result) are one run. The routine's end pushes its
     // default result and returns, after the return statement's push and ret.
     "0 call to 8\n1 stop\n2 popRun run 2\n3 pop\n4 pushRet\n5 ret\n6 pushRet\n7 ret\n8 set_ii\n9 set_rr\n"
     "10 frameCall args 2 locals 2\n11 pushes3 run 3\n12 pushes2 run 2\n13 pushes1 run 1\n14 call to 2\n"
     "15 popRun run 3\n16 popRun run 2\n17 pop\n18 set_ii\n19 ret\n20 end\n"},
    {"x <- a + b",
     "rout main\n"
     "  def a: int, b: int, x: rat\n"
     "  x <- a + b\n",
     // The definition sets each variable to zero first.
     true, "0 call to 2\n1 stop\n2 set_ii\n3 set_ii\n4 set_rr\n5 add_iii+setRat\n6 set_ir\n7 ret\n8 end\n"},
    {"a loop test",
     "rout main\n"
     "  def i: int <- 0\n"
     "  loop i < 10\n"
     "    i <- i + 1\n",
     true,
     "0 call to 2\n1 stop\n2 set_ii\n3 lt_iir+cond\n4 condRat to 5 else 8\n5 add_iii+setInt\n6 set_ii\n"
     "7 jump to 3\n8 ret\n9 end\n"},
    {"return a * b; an argument computed in place",
     "rout m: rat (a: rat, b: int)\n"
     "  return a * b\n"
     "rout main\n"
     "  def r: rat <- 1.5\n"
     "  r <- m(r, 2 + 3)\n",
     true,
     "0 call to 9\n1 stop\n2 popRun run 2\n3 pop\n4 mult_rir+pushRet\n5 pushRet\n6 ret\n7 pushRet\n8 ret\n"
     "9 set_rr\n10 add_iii+frame\n11 frameCall args 2 locals 1\n12 pushes2 run 2\n13 pushes1 run 1\n"
     "14 call to 2\n15 popRun run 2\n16 pop\n17 set_rr\n18 ret\n19 end\n"},
    {"a line before a statement; a jump into the middle of a fused sequence",
     "rout main\n"
     "  def x: int\n"
     "  goto ahead\n"
     "  #back x <- 1\n"
     "  #ahead x <- 2\n"
     "  goto back\n",
     false,
     // A line before a line runs alone. A label stands after its
     // statement's line: the jumps land on the second entry of a lined pair.
     "0 call to 3\n1 stop\n2 line\n3 line+set_ii\n4 set_ii\n5 line+jump\n6 jump to 10\n7 line+set_ii\n"
     "8 set_ii\n9 line+set_ii\n10 set_ii\n11 line+jump\n12 jump to 8\n13 ret\n14 end\n"},
    {"texts built, set and compared",
     "rout main\n"
     "  def t: str <- \"a\"\n"
     "  def n: int <- 5\n"
     "  t <- t & str n\n"
     "  def u: str <- str n\n"
     "  cond t = \"a5\"\n"
     "    _prim_cout t & u\n",
     true,
     // A cat into a temporary runs with the set from it, its one reader, and
     // with the xis before it whose temporary it reads; a set from a
     // temporary alone takes its storage; a text comparison runs with the
     // cond of its truth.
     "0 call to 2\n1 stop\n2 setText\n3 set_ii\n4 xisCatSet\n5 catSet\n6 setTextTemp\n7 xis\n8 setTextTemp\n"
     "9 seqCond\n10 condRat to 11 else 13\n11 cat\n12 cout\n13 ret\n14 end\n"},
};

TEST_F(DecodedForm, CanonicalSequencesDecodeToTheirFusedEntries) {
  for (const Sequence& s : kSequences) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(Decoded(s.source, s.fast), s.entries);
  }
}

// ---- single instructions ----

class Codes : public storetest::HandBuiltStore {
 protected:
  // The name of the code of `op d, x, y` with operands of these types.
  std::string CodeOf(int op, int d, int x, int y) {
    Fresh();
    Put(op, Var(d), Var(x), y == T_null ? nullptr : Var(y));
    Put(OP_stop);
    re_decode(false);
    std::string dump = re_dumpDecoded();
    return dump.substr(2, dump.find('\n') - 2);
  }
};

TEST_F(Codes, OnlyTheShapesACompiledProgramHasAreSpecialised) {
  struct Row {
    int op, d, x, y;
    const char* code;
  };
  const Row rows[] = {
      {OP_add, T_int, T_int, T_int, "add_iii"},   {OP_add, T_rat, T_int, T_int, "generic"},  // int + int is an int
      {OP_sub, T_rat, T_rat, T_int, "sub_rir"},   {OP_div, T_int, T_rat, T_rat, "generic"},
      {OP_mod, T_int, T_int, T_int, "mod_iii"},   {OP_mod, T_int, T_rat, T_int, "generic"},  // mod takes ints only
      {OP_pow, T_rat, T_rat, T_int, "pow_rir"},   {OP_pow, T_rat, T_int, T_rat, "generic"},  // an exponent is an int
      {OP_lt, T_rat, T_int, T_rat, "lt_irr"},     {OP_lt, T_int, T_int, T_int, "generic"},   // a comparison gives a rat
      {OP_and_, T_rat, T_rat, T_rat, "and__rrr"}, {OP_add, T_label, T_int, T_int, "generic"},
      {OP_add, T_int, T_label, T_int, "generic"}, {OP_cat, T_str, T_str, T_str, "cat"},
      {OP_cat, T_str, T_int, T_str, "generic"},   {OP_seq, T_rat, T_str, T_str, "seq"},
      {OP_sneq, T_rat, T_str, T_str, "sneq"},     {OP_seq, T_int, T_str, T_str, "generic"},  // a truth is a rat
      {OP_xis, T_str, T_int, T_null, "xis"},      {OP_xis, T_str, T_rat, T_null, "generic"},
      {OP_xsi, T_int, T_str, T_null, "xsi"},      {OP_xsi, T_label, T_str, T_null, "generic"},
      {OP_asc, T_int, T_rat, T_null, "asc"},      {OP_cout, T_rat, T_null, T_null, "cout"},  // any types
      {OP_set, T_rat, T_int, T_null, "set_ir"},   {OP_set, T_int, T_rat, T_null, "set_ri"},
      {OP_set, T_str, T_str, T_null, "setText"},  {OP_set, T_str, T_int, T_null, "generic"},
      {OP_fio, T_int, T_int, T_str, "fio"},       {OP_pushr, T_str, T_int, T_null, "pushText"},
      {OP_popl, T_str, T_int, T_null, "popText"}, {OP_neg, T_rat, T_rat, T_null, "neg_rr"},
      {OP_neg, T_int, T_rat, T_null, "generic"},  // neg keeps its operand's type
      {OP_nop, T_int, T_int, T_null, "generic"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(gvsTACStrings[row.op]) + " " + gvsTypeStrings[row.d] + ", " + gvsTypeStrings[row.x] +
                 ", " + (row.y == T_null ? "-" : gvsTypeStrings[row.y]));
    EXPECT_EQ(CodeOf(row.op, row.d, row.x, row.y), row.code);
  }
}

// Every code has a name of its own; re_codeOf finds each code by what it is.
TEST(CodeTable, EveryCodeIsNamedOnceAndFoundByWhatItIs) {
  std::set<std::string> names;
  for (int code = 0; code < K_COUNT; ++code) {
    const CodeInfo& info = kCodes[code];
    EXPECT_TRUE(names.insert(info.name).second) << info.name;
    EXPECT_EQ(re_codeOf(info.family, info.variant, info.opcode, info.follow), code) << info.name;
  }
  EXPECT_EQ(re_codeOf(FAM_binary, mTypeBits({false, false, true}), OP_add), K_generic);
  EXPECT_EQ(re_codeOf(FAM_binary, 0, OP_cat), K_generic);
  EXPECT_EQ(re_codeOf(FAM_pushes, kLongestRun), K_generic);
}

}  // namespace
}  // namespace tami
