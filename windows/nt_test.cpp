// The native tier under this system's calling convention: a run goes through
// translated code (the argument in rcx, the home area, the registers this
// convention keeps for its caller) and gives what the interpreter gives; its
// memory, from VirtualAlloc and VirtualProtect, is never writable and
// executable at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/winapi.h"
#include "interp/re.h"
#include "native/nt.h"
#include "store_fixture.h"

namespace tami {
namespace {

using namespace storetest;

class Tier : public HandBuiltStore {
 public:
  std::string GoOutputOf() { return GoOutput(); }

 protected:
  void TearDown() override {
    nt_setEnabled(true);
    HandBuiltStore::TearDown();
  }

  // The output of the store through the tier, after checking that the tier
  // translated it and ran it (a translation that fails, or memory the
  // system will not make executable, leaves the time unset and the
  // interpreter running), and the output through the interpreter alone.
  struct Runs {
    std::string native;
    std::string interpreted;
  };
  Runs BothTiers() {
    Runs runs;
    nt_setEnabled(true);
    runs.native = GoOutput();
    NativeStats stats = nt_stats();
    EXPECT_GT(stats.entries, 0u);
    EXPECT_GT(stats.seconds, 0.0) << "the tier did not run the program";
    // The output goes through the interpreter; the rest is translated.
    EXPECT_LT(stats.boundaryEntries, stats.entries);
    nt_setEnabled(false);
    runs.interpreted = GoOutput();
    return runs;
  }
};

// Recursion five thousand calls deep: calls and returns through the explicit
// stacks (grown on the way, through the interpreter), a local saved across
// each call, a comparison into a rat fused with its cond.
TEST_F(Tier, RecursionRunsTranslated) {
  sym* sum = RoutineAt("sum", 0);
  sym* n = Var(T_int, "n");
  sym* below = Var(T_int, "below");
  sym* done = Var(T_rat, "done");
  sym* total = Var(T_int, "total");
  Put(OP_pushr, Literal(5000));
  Put(OP_call, sum);
  Put(OP_popr, total);
  Put(OP_cout, total);
  Put(OP_stop);
  sum->rout->entry = Next();  // sum(n) = n + sum(n - 1), sum(0) = 0
  Put(OP_popr, n);
  Put(OP_lt, done, n, Literal(1));
  sym* last = FixedLabel(0, 0, "last");
  sym* deeper = FixedLabel(0, 0, "deeper");
  Put(OP_cond, done, last, deeper);
  last->i = Next();
  Put(OP_pushr, Literal(0));
  Put(OP_ret);
  deeper->i = Next();
  Put(OP_sub, below, n, Literal(1));
  Put(OP_pushr, below);
  Put(OP_pushl, n);
  Put(OP_call, sum);
  Put(OP_popl, n);
  Put(OP_popr, total);
  Put(OP_add, total, total, n);
  Put(OP_pushr, total);
  Put(OP_ret);
  Runs runs = BothTiers();
  EXPECT_EQ(runs.native, "12502500");
  EXPECT_EQ(runs.interpreted, runs.native);
}

// Rat arithmetic in the XMM registers the convention lets a callee change,
// and an int converted into a rat, in a loop of translated entries.
TEST_F(Tier, RatArithmeticRunsTranslated) {
  sym* i = Var(T_int, "i");
  sym* x = Var(T_rat, "x");
  sym* y = Var(T_rat, "y");
  sym* t = Var(T_rat, "t");
  Put(OP_set, x, Literal(0.25f));  // each run starts afresh
  Put(OP_set, i, Literal(0));
  Put(OP_lt, t, i, Literal(7));  // 2: the test
  Put(OP_cond, t, FixedLabel(4, 1, "body"), FixedLabel(9, 1, "end"));
  Put(OP_set, y, i);  // 4: the body
  Put(OP_mult, y, y, Literal(1.5f));
  Put(OP_add, x, x, y);
  Put(OP_add, i, i, Literal(1));
  Put(OP_jump, FixedLabel(2, 1, "test"));
  Put(OP_cout, x);  // 9
  Put(OP_cout, Str(" "));
  Put(OP_div, x, x, Literal(0.5f));
  Put(OP_cout, x);
  Put(OP_stop);
  Runs runs = BothTiers();
  EXPECT_EQ(runs.native, "31.750000 63.500000");
  EXPECT_EQ(runs.interpreted, runs.native);
}

// A run that keeps more rats in registers than xmm0 to xmm5, from code that
// holds values of its own in xmm6 to xmm15 across the run, which this
// convention keeps for a caller: they are the same after it.
Tier* mKeptXmmTest = nullptr;
std::string mKeptXmmOutput;
extern "C" void mRunKeptXmmStore() { mKeptXmmOutput = mKeptXmmTest->GoOutputOf(); }

TEST_F(Tier, TheRegistersTheConventionKeepsAreTheSameAfterARun) {
  std::vector<sym*> rats;
  for (int k = 0; k < 14; ++k) rats.push_back(Var(T_rat, "r"));
  sym* i = Var(T_int, "i");
  for (sym* r : rats) Put(OP_set, r, Literal(0.0f));  // each run starts afresh
  Put(OP_set, i, Literal(0));
  sym* t = Var(T_rat, "t");
  const int top = Put(OP_lt, t, i, Literal(5));
  sym* end = FixedLabel(0, 1, "end");
  Put(OP_cond, t, FixedLabel(top + 2, 1, "body"), end);
  for (int k = 0; k < 14; ++k) Put(OP_add, rats[k], rats[(k + 1) % 14], Literal(0.5f));
  Put(OP_add, i, i, Literal(1));
  Put(OP_jump, FixedLabel(top, 1, "test"));
  end->i = Next();
  Put(OP_cout, rats[3]);
  Put(OP_stop);
  nt_setEnabled(false);
  const std::string interpreted = GoOutput();
  nt_setEnabled(true);
  // Two doubles a register.
  alignas(16) double in[20], out[20];
  for (int k = 0; k < 20; ++k) in[k] = 1.25 + k, out[k] = 0;
  mKeptXmmTest = this;
  void (*run)() = &mRunKeptXmmStore;
  asm volatile(
      "movups 0(%[in]), %%xmm6\n movups 16(%[in]), %%xmm7\n movups 32(%[in]), %%xmm8\n"
      "movups 48(%[in]), %%xmm9\n movups 64(%[in]), %%xmm10\n movups 80(%[in]), %%xmm11\n"
      "movups 96(%[in]), %%xmm12\n movups 112(%[in]), %%xmm13\n movups 128(%[in]), %%xmm14\n"
      "movups 144(%[in]), %%xmm15\n"
      "sub $32, %%rsp\n call *%[run]\n add $32, %%rsp\n"
      "movups %%xmm6, 0(%[out])\n movups %%xmm7, 16(%[out])\n movups %%xmm8, 32(%[out])\n"
      "movups %%xmm9, 48(%[out])\n movups %%xmm10, 64(%[out])\n movups %%xmm11, 80(%[out])\n"
      "movups %%xmm12, 96(%[out])\n movups %%xmm13, 112(%[out])\n movups %%xmm14, 128(%[out])\n"
      "movups %%xmm15, 144(%[out])\n"
      :
      : [in] "b"(in), [out] "S"(out), [run] "D"(run)
      : "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
        "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory", "cc");
  ASSERT_GT(nt_stats().seconds, 0.0) << "the tier did not run the program";
  EXPECT_EQ(mKeptXmmOutput, interpreted);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(out[k], in[k]) << "xmm" << (k / 2 + 6);
}

// The committed regions of the process that can run code, and whether each
// can also be written.
struct CodeRegion {
  const void* base;
  bool image;
  bool writable;
};
std::vector<CodeRegion> CodeRegions() {
  std::vector<CodeRegion> found;
  MEMORY_BASIC_INFORMATION m;
  for (const char* p = nullptr; VirtualQuery(p, &m, sizeof m) == sizeof m;
       p = static_cast<const char*>(m.BaseAddress) + m.RegionSize) {
    if (m.State != MEM_COMMIT) continue;
    const DWORD access = m.Protect & 0xff;
    const bool writable = access == PAGE_EXECUTE_READWRITE || access == PAGE_EXECUTE_WRITECOPY;
    if (writable || access == PAGE_EXECUTE || access == PAGE_EXECUTE_READ)
      found.push_back({m.BaseAddress, m.Type == MEM_IMAGE, writable});
  }
  return found;
}
std::size_t PrivateCode(const std::vector<CodeRegion>& regions) {
  std::size_t n = 0;
  for (const CodeRegion& r : regions) n += r.image ? 0 : 1;
  return n;
}

// W^X: the translated code is a region of its own that can run and cannot
// be written, no region of the process can be both, and the region is given
// back when the run's state is.
TEST_F(Tier, TheCodeCanRunAndNeverBeWritten) {
  const std::size_t before = PrivateCode(CodeRegions());
  sym* x = Var(T_int, "x");
  Put(OP_add, x, x, Literal(2));
  Put(OP_cout, x);
  Put(OP_stop);
  EXPECT_EQ(GoOutput(), "2");
  ASSERT_GT(nt_stats().seconds, 0.0) << "the tier did not run the program";
  std::vector<CodeRegion> during = CodeRegions();
  EXPECT_EQ(PrivateCode(during), before + 1);
  for (const CodeRegion& r : during) EXPECT_FALSE(r.writable) << r.base << " can be written and run";
  re_deinit();
  EXPECT_EQ(PrivateCode(CodeRegions()), before);
}

}  // namespace
}  // namespace tami
