// The run loop's specialised handlers. Each binary, set and neg instruction is
// checked against its family's generic handler (run_data.cpp, which the
// interpreter's own tests pin down) for every combination of operand and
// destination types over values at the edges; the other tests cover what the
// decoded form decides once before the run: transfer targets, labels that a
// run can rewrite, the file of line instructions, operands that alias.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/routine.h"
#include "core/sym.h"
#include "icode/icm.h"
#include "icode/statement.h"
#include "interp/decoded.h"
#include "interp/interp_internal.h"
#include "interp/re.h"
#include "interp/rstack.h"
#include "native/nt.h"
#include "native/templates.h"
#include "report/err.h"
#include "report/global.h"
#include "store_fixture.h"

namespace tami {
namespace {

using namespace storetest;

// The run loop's own handlers: the native tier, where it is built, is
// switched off but where a test asks for it.
class Decoded : public HandBuiltStore {
 protected:
  Decoded() { native = false; }
  sym* Int(std::int32_t v) {
    sym* s = Var(T_int, "i");
    s->i = v;
    return s;
  }
  sym* Rat(float v) {
    sym* s = Var(T_rat, "r");
    s->r = v;
    return s;
  }
  sym* Label(int index, const char* name = "here") { return FixedLabel(index, 1, name); }
  sym* Rout(const char* name, int entry) { return RoutineAt(name, entry); }
};

// A number operand of the grid: an int or a rat value.
struct Num {
  bool isRat;
  std::int32_t i;
  float r;
};
Num I(std::int32_t v) { return {false, v, 0}; }
Num R(float v) { return {true, 0, v}; }

std::string Show(const Num& n) { return n.isRat ? std::to_string(n.r) + "r" : std::to_string(n.i); }

const Num kGrid[] = {
    I(0),     I(1),       I(-1),      I(2),           I(3),        I(-7),   I(7),     I(46341),       I(-65536),
    I(32768), I(kIntMax), I(kIntMin), I(kIntMin + 1), I(16777217), R(0.0f), R(-0.0f), R(0.5f),        R(-2.5f),
    R(3.9f),  R(1e-30f),  R(3e38f),   R(-3e38f),      R(kInf),     R(kNan), R(-kNan), R(16777216.0f), R(2147483648.0f),
};

// Whether the generic handler would end the run: division and mod by zero.
bool DividesByZero(int op, const Num& b) {
  if (op == OP_div) return b.isRat ? b.r == 0.0f : b.i == 0;
  if (op == OP_mod) return b.isRat ? mToInt(b.r) == 0 : b.i == 0;
  return false;
}

// The results of an operation in the sequences that fuse it, as bits.
struct Fusions {
  std::uint32_t result, taken, popped, set, returned, passed;
  bool operator==(const Fusions&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Fusions& f) {
  return out << "{" << f.result << " " << f.taken << " " << f.popped << " " << f.set << " " << f.returned << " "
             << f.passed << "}";
}

class Differential : public Decoded {
 protected:
  sym* Of(const Num& n) { return n.isRat ? Rat(n.r) : intLiterals ? Literal(n.i) : Int(n.i); }
  // Int operands as literals, whose values the tier may read before the run.
  bool intLiterals = false;
  // A run meant for the native tier went through translated code, where the
  // tier is built: a translation it refused would leave the interpreter
  // agreeing with itself.
  static void ExpectTranslated(HandlerSet set) {
    if (set == kNative && nt_tier() != nullptr) {
      EXPECT_GT(nt_stats().entries, 0u) << "the tier did not translate";
    }
  }
  // The destination's 32 value bits after the generic handler runs
  // `op d, a, b`, and after the decoded run of the same instruction.
  std::uint32_t Generic(int op, int destType, const Num& a, const Num& b, bool unary) {
    return Through(kFamily, op, destType, a, b, unary);
  }
  std::uint32_t Fast(int op, int destType, const Num& a, const Num& b, bool unary) {
    return Through(kDecoded, op, destType, a, b, unary);
  }
  std::uint32_t Native(int op, int destType, const Num& a, const Num& b, bool unary) {
    return Through(kNative, op, destType, a, b, unary);
  }
  std::uint32_t Through(HandlerSet set, int op, int destType, const Num& a, const Num& b, bool unary) {
    Fresh();
    bool wasNative = native;
    familyOnly = set == kFamily;
    native = set == kNative;
    sym* d = Var(destType, "d");
    Put(op, d, Of(a), unary ? nullptr : Of(b));
    Put(OP_stop);
    Go();
    ExpectTranslated(set);
    familyOnly = false;
    native = wasNative;
    return destType == T_rat ? Bits(d->r) : static_cast<std::uint32_t>(d->i);
  }

  // `op d, a, b` in each sequence that the decoded form fuses into one entry
  // (with the cond of its result, a push of it, the set of it into a variable
  // of setType, its push and a ret, its push as the argument of a frame
  // call), the results read back as bits: the result, the branch taken, the
  // value popped back, the value set, returned, passed.
  static std::uint32_t BitsOf(const sym* v) { return v->type == T_rat ? Bits(v->r) : static_cast<std::uint32_t>(v->i); }
  // lined: a line instruction before each operation, so that the lined
  // entries run them.
  Fusions Fused(int op, int destType, int setType, const Num& a, const Num& b, HandlerSet through, bool lined) {
    Fresh();
    bool wasNative = native;
    familyOnly = through == kFamily;
    native = through == kNative;
    sym* d = Var(destType, "d");
    sym* taken = Int(0);
    sym* popped = Var(destType, "p");
    sym* set = Var(setType, "e");
    sym* returned = Var(destType, "t");
    sym* passed = Var(destType, "a");
    sym* result = Rout("result", 0);
    sym* take = Rout("take", 0);
    sym* branch = Label(0);
    sym* after = Label(0);
    auto operation = [&] {
      if (lined) Line("t.tam", Next());
      Put(op, d, Of(a), Of(b));
    };
    Put(OP_call, result);
    Put(OP_popr, returned);
    operation();
    Put(OP_cond, d, branch, after);
    branch->i = Put(OP_set, taken, Int(1));
    after->i = Next();
    operation();
    Put(OP_pushr, d);
    Put(OP_popr, popped);
    operation();
    Put(OP_set, set, d);
    operation();
    Put(OP_pushr, d);
    Put(OP_call, take);
    operation();  // alone
    Put(OP_stop);
    result->rout->entry = Next();
    operation();
    Put(OP_pushr, d);
    Put(OP_ret);
    take->rout->entry = Put(OP_popr, passed);
    Put(OP_ret);
    Go();
    ExpectTranslated(through);
    familyOnly = false;
    native = wasNative;
    return {BitsOf(d), BitsOf(taken), BitsOf(popped), BitsOf(set), BitsOf(returned), BitsOf(passed)};
  }
};

TEST_F(Differential, FusedOperationsMatchTheFamilyHandlersForEveryTypeMix) {
  for (int index = 0; index < kBinaryOps; ++index) {
    int op = mBinaryOpcode(index);
    for (const Num& a : kGrid) {
      for (const Num& b : kGrid) {
        if (DividesByZero(op, b)) continue;
        for (int dest : {T_int, T_rat}) {
          for (int setType : {T_int, T_rat}) {
            for (bool lined : {false, true}) {
              SCOPED_TRACE(std::string(gvsTACStrings[op]) + " " + Show(a) + " " + Show(b) + " into " +
                           gvsTypeStrings[dest] + ", set into " + gvsTypeStrings[setType] + (lined ? ", lined" : ""));
              Fusions want = Fused(op, dest, setType, a, b, kFamily, lined);
              EXPECT_EQ(Fused(op, dest, setType, a, b, kDecoded, lined), want);
              EXPECT_EQ(Fused(op, dest, setType, a, b, kNative, lined), want);
            }
          }
        }
      }
    }
  }
}

// Each number row of the operators through both tiers, named by the template
// that computes it natively and the rule of rules.h it restates (as
// native/templates.h declares them): a change to that rule changes what the
// family and decoded handlers give, and fails this row's native run.
struct OperatorRowCase {
  int op;
  bool leftRat, rightRat, destRat;
};
const OperatorRowCase kNumberRows[] = {
#define TAMI_ROW_CASE(op, l, r, d) {OP_##op, T_##l == T_rat, T_##r == T_rat, T_##d == T_rat},
    TAMI_NUMBER_OPERATOR_ROWS(TAMI_ROW_CASE)
#undef TAMI_ROW_CASE
};
void PrintTo(const OperatorRowCase& row, std::ostream* out) {
  *out << gvsTACStrings[row.op] << (row.leftRat ? " rat" : " int") << (row.rightRat ? " rat" : " int")
       << (row.destRat ? " into rat" : " into int");
}
std::string RowName(const ::testing::TestParamInfo<OperatorRowCase>& info) {
  const OperatorRowCase& row = info.param;
  NtTemplate t = nt_binaryTemplate(row.op, mTypeBits({row.leftRat, row.rightRat, row.destRat}));
  if (t == NT_boundary) {  // pow: the interpreter's in both tiers
    const char letters[] = {row.leftRat ? 'r' : 'i', row.rightRat ? 'r' : 'i', row.destRat ? 'r' : 'i', 0};
    return std::string(gvsTACStrings[row.op]) + "_" + letters + "_interpreted";
  }
  return std::string(nt_templateName(t)) + "_" + nt_templateRule(t);
}

class NativeRow : public Differential, public ::testing::WithParamInterface<OperatorRowCase> {};

TEST_P(NativeRow, GivesWhatItsRuleGives) {
  const OperatorRowCase& row = GetParam();
  const int dest = row.destRat ? T_rat : T_int;
  for (bool literals : {false, true}) {
    intLiterals = literals;
    for (const Num& a : kGrid) {
      if (a.isRat != row.leftRat) continue;
      for (const Num& b : kGrid) {
        if (b.isRat != row.rightRat || DividesByZero(row.op, b)) continue;
        SCOPED_TRACE(std::string(gvsTACStrings[row.op]) + " " + Show(a) + " " + Show(b) +
                     (literals ? ", ints as literals" : ""));
        Fusions want = Fused(row.op, dest, dest, a, b, kFamily, false);
        EXPECT_EQ(Fused(row.op, dest, dest, a, b, kDecoded, false), want);
        EXPECT_EQ(Fused(row.op, dest, dest, a, b, kNative, false), want);
      }
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Rows, NativeRow, ::testing::ValuesIn(kNumberRows), RowName);

// set and neg the same way, each row of types under its template and rule.
struct UnaryRowCase {
  int op;
  bool srcRat, destRat;
  NtTemplate t;
};
const UnaryRowCase kUnaryRows[] = {
    {OP_set, false, false, NT_set_ii}, {OP_set, false, true, NT_set_ir}, {OP_set, true, false, NT_set_ri},
    {OP_set, true, true, NT_set_rr},   {OP_neg, false, false, NT_neg_i}, {OP_neg, true, true, NT_neg_r},
};
void PrintTo(const UnaryRowCase& row, std::ostream* out) {
  *out << gvsTACStrings[row.op] << (row.srcRat ? " rat" : " int") << (row.destRat ? " into rat" : " into int");
}
class NativeUnaryRow : public Differential, public ::testing::WithParamInterface<UnaryRowCase> {};

TEST_P(NativeUnaryRow, GivesWhatItsRuleGives) {
  const UnaryRowCase& row = GetParam();
  const int dest = row.destRat ? T_rat : T_int;
  for (const Num& a : kGrid) {
    if (a.isRat != row.srcRat) continue;
    SCOPED_TRACE(std::string(gvsTACStrings[row.op]) + " " + Show(a));
    std::uint32_t want = Generic(row.op, dest, a, a, true);
    EXPECT_EQ(Fast(row.op, dest, a, a, true), want);
    EXPECT_EQ(Native(row.op, dest, a, a, true), want);
  }
}
std::string UnaryRowName(const ::testing::TestParamInfo<UnaryRowCase>& info) {
  return std::string(nt_templateName(info.param.t)) + "_" + nt_templateRule(info.param.t);
}
INSTANTIATE_TEST_SUITE_P(Rows, NativeUnaryRow, ::testing::ValuesIn(kUnaryRows), UnaryRowName);

// mFloatExact's argument, on the operands where the tier relies on it: rats
// and int literals of at most 2^24 in magnitude, computed in single
// precision, give the rat that double precision narrowed gives (the generic
// handler's mArithOf and conv_narrow, into a rat); one step beyond, a rat no
// longer holds the int.
TEST_F(Differential, SinglePrecisionGivesTheNarrowedDoubleOnFloatExactOperands) {
  EXPECT_TRUE(mFloatExact(1 << 24) && mFloatExact(-(1 << 24)) && mFloatExact(0));
  EXPECT_FALSE(mFloatExact((1 << 24) + 1) || mFloatExact(-(1 << 24) - 1) || mFloatExact(kIntMin));
  EXPECT_NE(static_cast<double>(mToRat((1 << 24) + 1)), (1 << 24) + 1.0);
  std::vector<float> values;
  for (const Num& n : kGrid)
    if (n.isRat || mFloatExact(n.i)) values.push_back(n.isRat ? n.r : mToRat(n.i));
  for (float x : {1.1f, -0.3f, 16777215.0f, 1e-38f, 0.1f, 3.4e38f}) values.push_back(x);
  for (float x : values) {
    for (float y : values) {
      // Which of two nans a result keeps is the order of the operands, the
      // templates' concern (the rows above), not precision's.
      if (std::isnan(x) && std::isnan(y)) continue;
      SCOPED_TRACE(std::to_string(x) + " " + std::to_string(y));
      EXPECT_EQ(Bits(x + y), Generic(OP_add, T_rat, R(x), R(y), false));
      EXPECT_EQ(Bits(x - y), Generic(OP_sub, T_rat, R(x), R(y), false));
      EXPECT_EQ(Bits(x * y), Generic(OP_mult, T_rat, R(x), R(y), false));
      if (y != 0.0f) {
        EXPECT_EQ(Bits(x / y), Generic(OP_div, T_rat, R(x), R(y), false));
      }
      EXPECT_EQ(Bits(x < y ? 1.0f : 0.0f), Generic(OP_lt, T_rat, R(x), R(y), false));
      EXPECT_EQ(Bits(x == y ? 1.0f : 0.0f), Generic(OP_eq, T_rat, R(x), R(y), false));
    }
  }
}

TEST_F(Differential, BinaryOperationsMatchTheGenericHandlerForEveryTypeMix) {
  const int ops[] = {OP_add, OP_sub, OP_mult, OP_div,  OP_mod,  OP_pow, OP_eq,
                     OP_neq, OP_lt,  OP_gt,   OP_lteq, OP_gteq, OP_or_, OP_and_};
  for (int op : ops) {
    for (const Num& a : kGrid) {
      for (const Num& b : kGrid) {
        if (DividesByZero(op, b)) continue;
        for (int dest : {T_int, T_rat}) {
          SCOPED_TRACE(std::string(gvsTACStrings[op]) + " " + Show(a) + " " + Show(b) + " into " +
                       gvsTypeStrings[dest]);
          std::uint32_t want = Generic(op, dest, a, b, false);
          EXPECT_EQ(Fast(op, dest, a, b, false), want);
          EXPECT_EQ(Native(op, dest, a, b, false), want);
        }
      }
    }
  }
}

TEST_F(Differential, SetAndNegMatchTheGenericHandlerForEveryTypeMix) {
  for (int op : {OP_set, OP_neg}) {
    for (const Num& a : kGrid) {
      for (int dest : {T_int, T_rat}) {
        SCOPED_TRACE(std::string(gvsTACStrings[op]) + " " + Show(a) + " into " + gvsTypeStrings[dest]);
        std::uint32_t want = Generic(op, dest, a, a, true);
        EXPECT_EQ(Fast(op, dest, a, a, true), want);
        EXPECT_EQ(Native(op, dest, a, a, true), want);
      }
    }
  }
}

// A few results spelled out, so that the table above does not merely agree
// with a generic handler that might have drifted.
TEST_F(Differential, EdgeResultsOfTheIntHandlers) {
  struct Row {
    int op;
    Num a, b;
    int dest;
    std::uint32_t want;
  };
  const Row rows[] = {
      {OP_mult, I(-65536), I(32768), T_int, static_cast<std::uint32_t>(kIntMin)},  // exactly in range
      {OP_mult, I(kIntMax), I(kIntMax), T_int, static_cast<std::uint32_t>(kIntMin)},
      {OP_mult, I(46341), I(46341), T_rat, Bits(2147488281.0f)},
      {OP_add, I(kIntMax), I(1), T_rat, Bits(2147483648.0f)},
      {OP_sub, I(kIntMin), I(kIntMax), T_int, static_cast<std::uint32_t>(kIntMin)},
      {OP_div, I(kIntMin), I(-1), T_int, static_cast<std::uint32_t>(kIntMin)},
      {OP_div, I(kIntMin), I(-1), T_rat, Bits(2147483648.0f)},
      {OP_div, I(-7), I(2), T_rat, Bits(-3.5f)},
      {OP_div, I(kIntMax), I(-2), T_int, static_cast<std::uint32_t>(-1073741823)},
      {OP_mod, I(-7), I(-2), T_int, static_cast<std::uint32_t>(-1)},
      {OP_mod, I(kIntMin), I(-1), T_rat, Bits(0.0f)},
      {OP_lt, I(16777217), R(16777216.0f), T_int, 0},
      {OP_gt, I(16777217), R(16777216.0f), T_int, 1},
      {OP_add, R(16777216.0f), I(1), T_rat, Bits(16777216.0f)},
      {OP_add, R(16777216.0f), I(1), T_int, 16777217},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(gvsTACStrings[row.op]) + " " + Show(row.a) + " " + Show(row.b));
    EXPECT_EQ(Fast(row.op, row.dest, row.a, row.b, false), row.want);
    EXPECT_EQ(Native(row.op, row.dest, row.a, row.b, false), row.want);
    Fusions fused = Fused(row.op, row.dest, row.dest, row.a, row.b, kDecoded, false);
    EXPECT_EQ(fused.result, row.want);
    EXPECT_EQ(fused.popped, row.want);
    EXPECT_EQ(fused.set, row.want);
    EXPECT_EQ(fused.returned, row.want);
    EXPECT_EQ(fused.passed, row.want);
    EXPECT_EQ(fused.taken, row.want != 0 ? 1u : 0u);
  }
}

// ---- operands that alias the destination ----

TEST_F(Decoded, OperandsAreReadBeforeTheDestinationIsWritten) {
  sym* x = Int(5);
  sym* y = Int(3);
  sym* z = Int(-4);
  sym* q = Rat(1.5f);
  sym* s = Str("ab");
  Put(OP_add, x, x, y);   // x = 8
  Put(OP_sub, y, x, y);   // y = 5
  Put(OP_mult, z, z, z);  // z = 16
  Put(OP_div, y, z, y);   // y = 3
  Put(OP_mod, x, x, y);   // x = 2
  Put(OP_mult, q, q, q);  // q = 2.25
  Put(OP_lt, q, x, q);    // q = 1 (2 < 2.25)
  Put(OP_cat, s, s, s);
  Put(OP_stop);
  Go();
  EXPECT_EQ(x->i, 2);
  EXPECT_EQ(y->i, 3);
  EXPECT_EQ(z->i, 16);
  EXPECT_EQ(q->r, 1.0f);
  EXPECT_EQ(s->s, "abab");
}

// ---- transfers decided once ----

// Such a cond, and a call to an entry beyond the store, stay generic entries:
// the native tier too runs them through their family's handler.
TEST_F(Decoded, AnOutOfRangeCondTargetMattersOnlyWhenTaken) {
  for (bool tier : {false, true}) {
    SCOPED_TRACE(tier ? "through the native tier" : "through the run loop");
    Fresh();
    native = tier;
    sym* c = Int(1);
    Put(OP_cond, c, Label(2), Label(99));
    Put(OP_stop);
    Put(OP_cout, Str("true branch"));  // 2
    Put(OP_stop);
    EXPECT_EQ(GoOutput(), "true branch");

    Fresh();
    Put(OP_cout, Str("before "));
    Put(OP_cond, Rat(0.0f), Label(3), Label(99));
    Put(OP_stop);
    Put(OP_stop);
    EXPECT_EXIT(GoOutput(), ::testing::ExitedWithCode(0),
                "I04: Current intermediate code index out of bounds\n\\*\\* Fatal");
  }
}

TEST_F(Decoded, ACallToAnEntryBeyondTheStoreIsI04WhenItRuns) {
  for (bool tier : {false, true}) {
    SCOPED_TRACE(tier ? "through the native tier" : "through the run loop");
    Fresh();
    native = tier;
    Put(OP_cout, Str("a"));
    Put(OP_call, Rout("broken", 50));
    Put(OP_stop);
    EXPECT_EXIT(GoOutput(), ::testing::ExitedWithCode(0), "I04: Current intermediate code index out of bounds");

    Fresh();
    Put(OP_jump, Label(3));
    Put(OP_call, Rout("broken", 50));  // never runs
    Put(OP_stop);
    Put(OP_cout, Str("fine"));  // 3
    Put(OP_stop);
    EXPECT_EQ(GoOutput(), "fine");
  }
}

// A label variable popped from a stack holds whatever index was pushed, so
// a jump through it cannot be decoded to a fixed target: it stays a generic
// entry, which the native tier runs through its family's handler.
TEST_F(Decoded, AJumpThroughARewrittenLabelGoesWhereTheLabelNowPoints) {
  for (bool tier : {false, true}) {
    Fresh();
    native = tier;
    sym* where = Label(4, "where");
    Put(OP_pushl, Label(6, "other"));
    Put(OP_popl, where);
    Put(OP_jump, where);
    Put(OP_stop);
    Put(OP_cout, Str("old target"));  // 4
    Put(OP_stop);
    Put(OP_cout, Str("new target"));  // 6
    Put(OP_stop);
    EXPECT_EQ(GoOutput(), "new target") << (tier ? "through the native tier" : "through the run loop");
  }
}

// A set into a label is no set of a number or a text: it stays a generic
// entry, whose handler leaves the destination as it was, in both tiers.
TEST_F(Decoded, ASetIntoALabelLeavesItAsItWas) {
  for (bool tier : {false, true}) {
    SCOPED_TRACE(tier ? "through the native tier" : "through the run loop");
    Fresh();
    native = tier;
    sym* where = Label(3, "where");
    Put(OP_set, where, Label(5, "other"));
    Put(OP_cout, Str("after the set"));
    Put(OP_stop);
    EXPECT_EQ(GoOutput(), "after the set");
    EXPECT_EQ(where->i, 3);
  }
}

// A text operation on operands of other types has no code of its own: it
// stays a generic entry, which reads every operand's text and stores a
// comparison by the destination's type, in both tiers.
TEST_F(Decoded, TextOperationsOnOtherTypesRunAsGenericEntries) {
  for (bool tier : {false, true}) {
    SCOPED_TRACE(tier ? "through the native tier" : "through the run loop");
    Fresh();
    native = tier;
    sym* same = Int(7);
    sym* differ = Int(7);
    sym* joined = Int(5);
    Put(OP_seq, same, Str("ab"), Str("ab"));
    Put(OP_sneq, differ, Str("ab"), Str("ab"));
    Put(OP_cat, joined, Str("ab"), Str("cd"));
    Put(OP_cout, joined);
    Put(OP_stop);
    EXPECT_EQ(GoOutput(), "5");
    EXPECT_EQ(same->i, 1);
    EXPECT_EQ(differ->i, 0);
    EXPECT_EQ(joined->i, 5);
    EXPECT_EQ(joined->s, "abcd");
  }
}

// A routine is neither a number nor a text: its push stays a generic entry,
// whose push reports that a routine cannot be copied, in both tiers.
TEST_F(Decoded, APushOfARoutineIsFX31InBothTiers) {
  for (bool tier : {false, true}) {
    SCOPED_TRACE(tier ? "through the native tier" : "through the run loop");
    Fresh();
    native = tier;
    Put(OP_cout, Str("a"));
    Put(OP_pushl, Rout("work", 0));
    Put(OP_stop);
    EXPECT_EXIT(GoOutput(), ::testing::ExitedWithCode(0), "FX31: Cannot clone a routine");
  }
}

// What a debugger reads of outer calls: the local stack as the run left it,
// the newest entry on top.
TEST_F(Decoded, TheLocalStackHoldsWhatTheRunLeftOnIt) {
  for (bool tier : {false, true}) {
    SCOPED_TRACE(tier ? "through the native tier" : "through the run loop");
    Fresh();
    native = tier;
    Put(OP_pushl, Int(7));
    Put(OP_pushl, Rat(2.5f));
    Put(OP_pushl, Str("kept"));
    Put(OP_stop);
    Go();
    const rstack& locals = re_localStack();
    ASSERT_EQ(rstack_count(locals), 3);
    EXPECT_EQ(locals.top[-3].type, T_int);
    EXPECT_EQ(locals.top[-3].bits, 7u);
    EXPECT_EQ(locals.top[-2].type, T_rat);
    EXPECT_EQ(locals.top[-2].bits, Bits(2.5f));
    EXPECT_EQ(locals.top[-1].type, T_str);
    EXPECT_EQ(locals.texts, std::vector<std::string>{"kept"});
  }
}

TEST_F(Decoded, CallsAndReturnsNestAndTheStopLeavesTheCursorAfterIt) {
  sym* n = Int(3);
  sym* sum = Int(0);
  sym* down = Rout("down", 2);
  Put(OP_call, down);
  Put(OP_stop);
  Put(OP_add, sum, sum, n);  // 2: down
  Put(OP_sub, n, n, Int(1));
  sym* done = Label(7);
  Put(OP_cond, n, Label(5), done);
  Put(OP_call, down);  // 5
  Put(OP_ret);
  Put(OP_ret);  // 7
  Go();
  EXPECT_EQ(sum->i, 6);
  EXPECT_EQ(gxCurr, 2);
}

TEST_F(Decoded, AStoreStillBeingWrittenIsI02) {
  Put(OP_stop);
  re_init();
  EXPECT_EXIT(re_run(), ::testing::ExitedWithCode(0), "I02");
}

// ---- line instructions ----

// Every line instruction has a file symbol of its own, equal names or not.
TEST_F(Decoded, ReportsNameTheFileOfTheLastLineRunAcrossFileChanges) {
  sym* k = Int(0);
  Line("main.tam", 1);  // 0
  Line("lib.tam", 10);
  Line("main.tam", 2);
  Put(OP_add, k, k, Int(1));
  Put(OP_cond, Int(0), Label(0), Label(6));  // 4
  Put(OP_stop);
  Line("lib.tam", 11);  // 6
  Put(OP_cond, k, Label(8), Label(0));
  Line("main.tam", 3);  // 8
  Put(OP_div, k, k, Int(0));
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "^\\*\\* Error \\(main\\.tam:3\\) R03: Divide by zero attempted\n");

  Fresh();
  Line("main.tam", 1);
  Line("lib.tam", 10);
  Put(OP_stop);
  Go();
  EXPECT_EQ(gsCurrentFilename, "lib.tam");
  EXPECT_EQ(gnCurrentLine, 10);
}

// A line runs together with the entry after it, a run of pushes or pops
// too; running off the end after a line reports that line.
TEST_F(Decoded, ALineRunsWithTheEntryAfterIt) {
  sym* w = Int(0);
  sym* x = Int(0);
  sym* y = Rat(0.0f);
  sym* z = Int(0);
  Line("t.tam", 1);
  Put(OP_pushr, Int(1));
  Put(OP_pushr, Rat(2.5f));
  Put(OP_pushr, Int(3));
  Put(OP_pushr, Int(4));
  Line("t.tam", 2);
  Put(OP_popr, w);
  Line("t.tam", 3);
  Put(OP_popr, x);
  Put(OP_popr, y);
  Line("t.tam", 4);
  Put(OP_popr, z);
  Put(OP_stop);
  Go();
  EXPECT_EQ(re_dumpDecoded(),
            "0 line+pushes4\n1 pushes4 run 4\n2 pushes3 run 3\n3 pushes2 run 2\n4 pushes1 run 1\n"
            "5 line+pop\n6 pop\n7 line+popRun\n8 popRun run 2\n9 pop\n10 line+pop\n11 pop\n12 stop\n"
            "13 end\n");
  EXPECT_EQ(w->i, 4);
  EXPECT_EQ(x->i, 3);
  EXPECT_EQ(y->r, 2.5f);
  EXPECT_EQ(z->i, 1);
  EXPECT_EQ(gnCurrentLine, 4);

  Fresh();
  gsCurrentFilename = "t.tam";
  Put(OP_cout, Str("ran "));
  Line("t.tam", 7);
  EXPECT_EXIT(GoOutput(), ::testing::ExitedWithCode(0), "^\\*\\* Error \\(t\\.tam:7\\) R06");
}

TEST_F(Decoded, AnEmptyStoreIsR06AtThePositionTheCompilerLeft) {
  gsCurrentFilename = "prog.tam";
  gnCurrentLine = 9;
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "^\\*\\* Error \\(prog\\.tam:9\\) R06");
}

// ---- stacks ----

TEST_F(Decoded, PopsOfInlineValuesCheckTheTypeOnTheStack) {
  sym* r = Rat(0.0f);
  sym* l = Label(0);
  Put(OP_pushr, Rat(-0.0f));
  Put(OP_pushr, Label(5));
  Put(OP_popr, l);
  Put(OP_popr, r);
  Put(OP_stop);
  Go();
  EXPECT_EQ(l->i, 5);
  EXPECT_EQ(Bits(r->r), Bits(-0.0f));

  Fresh();
  Put(OP_pushl, Rat(1.0f));
  Put(OP_popl, Int(0));
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "R04: Destination of pop must match type on stack: rat\n");
}

// An instruction without a code of its own reaches the native tier as a
// generic entry, each family's through a call site of its own (a cond and a
// call that stay generic are above): a nop does nothing either way.
TEST_F(Decoded, ANopDoesNothingThroughTheRunLoopAndThroughTheNativeTier) {
  for (bool tier : {false, true}) {
    Fresh();
    native = tier;
    Put(OP_nop);
    Put(OP_cout, Str("after a nop"));
    Put(OP_stop);
    EXPECT_EQ(GoOutput(), "after a nop") << (tier ? "through the native tier" : "through the run loop");
  }
}

// A fatal report where a caller takes the reports (the diagnostics) throws;
// met on the tier's way back, the exception must not unwind through the
// translated code: the tier keeps it and throws it again once that code has
// returned, and the run's state is torn down as after any run.
struct Quiet final : err_sink {
  int fatals = 0;
  void report(int, const char*, const char*) override {}
  void continued(const char*, const char*) override {}
  void fatal() override { ++fatals; }
  void particular(const std::string&) override {}
  void mend(const std::string&) override {}
  void amend(const std::string&, const std::string&) override {}
  std::size_t mark() override { return 0; }
  void placeAt(std::size_t) override {}
};

TEST_F(Decoded, AFatalReportThatUnwindsLeavesTheNativeTierBeforeItUnwinds) {
  native = true;
  sym* zero = Int(0);
  sym* n = Int(7);
  Put(OP_cout, Str("before"));
  Put(OP_div, n, n, zero);
  Put(OP_cout, Str("never"));
  Put(OP_stop);
  Quiet sink;
  err_setSink(&sink);
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(Go(), err_unwind);
  std::fflush(stdout);
  std::string out = ::testing::internal::GetCapturedStdout();
  err_setSink(nullptr);
  nt_setEnabled(true);
  EXPECT_EQ(sink.fatals, 1);
  EXPECT_EQ(out.find("never"), std::string::npos) << out;
}

}  // namespace
}  // namespace tami
