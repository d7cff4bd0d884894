// The native tier through the engine's library: a compiled program runs
// through the translated code where the tier is built and not once it is
// switched off, both ways give the same output, and what a translation of a
// program at the store's limit costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "icode/icm.h"
#include "interp/decoded.h"
#include "interp/re.h"
#include "native/nt.h"
#include "report/err.h"

#include "compile_fixture.h"
#include "disassembler.h"

#ifdef __linux__
#include <sys/resource.h>
#endif

namespace tami {
namespace {

#if defined(__x86_64__) && !defined(TAMI_NO_NATIVE) && !defined(TAMI_TRACE) && !defined(__EMSCRIPTEN__)
constexpr bool kTierBuilt = true;
#else
constexpr bool kTierBuilt = false;
#endif
// Whether a time measured here means anything: an optimised build without
// a sanitizer's checks (make test, not make test-asan or make coverage).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMI_TEST_SANITIZED 1
#endif
#endif
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && !defined(TAMI_TEST_SANITIZED)
constexpr bool kTimedBuild = true;
#else
constexpr bool kTimedBuild = false;
#endif
// Whether a test can run under a limit of its address space: Linux, without
// a sanitizer, which needs far more of it than the limit leaves.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(TAMI_TEST_SANITIZED)
constexpr bool kCanLimitMemory = true;
#else
constexpr bool kCanLimitMemory = false;
#endif

class Native : public compiletest::Compile {
 protected:
  void TearDown() override {
    nt_setEnabled(true);
    Compile::TearDown();
  }

  // Compiles source and runs it as the driver does, with the tier on or off;
  // what the run wrote to standard output.
  std::string Run(const std::string& source, bool tier, bool fast = false) {
    mCompile(source, fast);
    EXPECT_EQ(gnErrors, 0) << source;
    nt_setEnabled(tier);
    icm_reset();
    re_setTier(nt_tier());
    re_init();
    ::testing::internal::CaptureStdout();
    re_run();
    std::fflush(stdout);  // the run hands its writes over as it ends
    std::string out = ::testing::internal::GetCapturedStdout();
    re_deinit();
    return out;
  }

  // Source gives output with the tier and without, in both modes, and the
  // translation's figure stat is expected.
  void ExpectTheSameOutputs(const char* what, const char* source, const char* output, std::size_t NativeStats::*stat,
                            std::size_t expected) {
    for (bool fast : {false, true}) {
      SCOPED_TRACE(std::string(what) + (fast ? ", fast mode" : ""));
      EXPECT_EQ(Run(source, true, fast), output);
      if (kTierBuilt) {
        EXPECT_EQ(nt_stats().*stat, expected);
      }
      EXPECT_EQ(Run(source, false, fast), output);
    }
  }
};

const char* const kCountUp =
    "rout main\n"
    "  def i: int\n"
    "  loop i < 1000\n"
    "    i <- i + 1\n"
    "  _prim_cout str i & nl\n";

const char* const kSquares =
    "rout square: int (x: int)\n"
    "  return x * x\n"
    "rout main\n"
    "  _prim_cout str square(12) & nl\n";

TEST_F(Native, ARunGoesThroughTheTierWhereItIsBuiltAndNotOnceItIsOff) {
  EXPECT_EQ(Run(kSquares, true), "144\n");
  const NativeStats squares = nt_stats();
  EXPECT_EQ(Run(kCountUp, true), "1000\n");
  const NativeStats countUp = nt_stats();
  if (kTierBuilt) {
    EXPECT_GT(countUp.entries, 0u);
    EXPECT_GT(countUp.codeBytes, 0u);
    // The text conversion, the join and the write go through the interpreter.
    EXPECT_GT(countUp.boundaryEntries, 0u);
    EXPECT_LT(countUp.boundaryEntries, countUp.entries);
    EXPECT_NE(squares.entries, countUp.entries);
  } else {
    EXPECT_EQ(countUp.entries, 0u);
    EXPECT_EQ(countUp.codeBytes, 0u);
  }
  // Off, the same program translates nothing: the figures are not its own.
  EXPECT_EQ(Run(kSquares, false), "144\n");
  if (kTierBuilt) {
    EXPECT_NE(nt_stats().entries, squares.entries);
  }
}

struct Program {
  const char* what;
  const char* source;
  const char* output;
};

const Program kPrograms[] = {
    {"recursion, its locals and live temporaries kept",
     "rout fib: int (n: int)\n"
     "  cond n < 2\n"
     "    return n\n"
     "  return fib(n - 1) + fib(n - 2)\n"
     "rout main\n"
     "  def i: int\n"
     "  loop i <= 20\n"
     "    _prim_cout str fib(i) & \" \"\n"
     "    i <- i + 5\n",
     "0 5 55 610 6765 "},
    {"int results at the edges: overflow, and division and mod by -1",
     "rout main\n"
     "  def big: int <- 2147483647\n"
     "  def least: int <- 0 - big - 1\n"
     "  def m: int <- -1\n"
     "  _prim_cout str (big + 1) & \" \" & str (big * 2) & \" \" & str (least - 1) & nl\n"
     "  _prim_cout str (least / m) & \" \" & str (least mod m) & \" \" & str (7 / m) & \" \" & str (-7 mod 3) & nl\n",
     "-2147483648 -2147483648 -2147483648\n-2147483648 0 -7 -1\n"},
    {"rat results: an overflow, a nan and its comparisons, a negative zero, the int store",
     "rout main\n"
     "  def huge: rat <- rat \"3e38\"\n"
     "  def inf: rat <- huge * huge\n"
     "  def nan: rat <- inf - inf\n"
     "  def zero: rat\n"
     "  _prim_cout inf\n"
     "  _prim_cout -zero\n"
     "  _prim_cout \" \" & str (nan = nan) & str (nan <> nan) & str (nan < 1) & str (nan or 0) & nl\n"
     "  def n: int <- nan\n"
     "  def w: rat <- 16777217\n"
     "  _prim_cout str n & \" \" & str int inf & \" \" & str w & \" \" & str (7 / 2.0) & nl\n",
     "inf-0.000000 0101\n-2147483648 -2147483648 16777216 3.5\n"},
    {"compare-and-branch in nested loops: the primes below 100",
     "rout main\n"
     "  def n: int <- 2\n"
     "  def d: int\n"
     "  def count: int\n"
     "  def prime: int\n"
     "  loop n < 100\n"
     "    prime <- 1\n"
     "    d <- 2\n"
     "    loop d * d <= n\n"
     "      cond n mod d = 0\n"
     "        prime <- 0\n"
     "      d <- d + 1\n"
     "    count <- count + prime\n"
     "    n <- n + 1\n"
     "  _prim_cout str count & nl\n",
     "25\n"},
    {"calls of 0, 3, 4 and 5 arguments of mixed types",
     "rout zero: int\n"
     "  return 9\n"
     "rout three: int (a: int, b: int, c: int)\n"
     "  return a * 100 + b * 10 + c\n"
     "rout four: rat (a: int, b: rat, c: int, d: rat)\n"
     "  return a * 1000 + b * 100 + c * 10 + d\n"
     "rout five: rat (a: int, b: rat, c: int, d: rat, e: int)\n"
     "  def keep: rat <- four(a, b, c, d)\n"
     "  return keep * 10 + e\n"
     "rout main\n"
     "  def t: int <- three(1, 2, 3)\n"
     "  _prim_cout str zero() & \" \" & str t & \" \" & str four(1, 2.5, 3, 4.5) & \" \" & str five(1, 2.0, 3, 4.0, 5) "
     "& nl\n",
     "9 123 1284.5 12345\n"},
    {"texts between the numbers: each through the interpreter, the run going on natively",
     "rout main\n"
     "  def s: str\n"
     "  def i: int <- 3\n"
     "  loop i > 0\n"
     "    s <- s & str i & \",\"\n"
     "    i <- i - 1\n"
     "  cond s = \"3,2,1,\"\n"
     "    _prim_cout s & str (i ^ 2 + 2 ^ 10) & nl\n",
     "3,2,1,1024\n"},
    {"gotos, globals and a routine without a return",
     "def total: int\n"
     "rout add(n: int)\n"
     "  total <- total + n\n"
     "rout main\n"
     "  def i: int <- 4\n"
     "  #again add i\n"
     "  i <- i - 1\n"
     "  cond i > 0\n"
     "    goto again\n"
     "  _prim_cout str total & nl\n",
     "10\n"},
};

TEST_F(Native, EachProgramGivesTheSameOutputWithAndWithoutTheTier) {
  for (const Program& p : kPrograms) {
    for (bool fast : {false, true}) {
      SCOPED_TRACE(std::string(p.what) + (fast ? ", fast mode" : ""));
      EXPECT_EQ(Run(p.source, true, fast), p.output);
      if (kTierBuilt) {
        EXPECT_GT(nt_stats().entries, 0u) << "the tier did not translate the program";
      }
      EXPECT_EQ(Run(p.source, false, fast), p.output);
    }
  }
}

// Which int overflow tests the translation leaves out: only those of a
// sum, difference or product whose operands' ranges it proves keep the
// result in range, here the steps of counters compared with their bounds.
// Where the proof must not hold, the test stays and the overflow still gives
// the int minimum.
// A program, what it prints, and a figure of its translation.
struct ProvedCase {
  const char* what;
  const char* source;
  const char* output;
  std::size_t figure;
};

const ProvedCase kRangeCases[] = {
    {"a counter stepped by one up to the int maximum",
     "rout main\n"
     "  def i: int <- 2147483640\n"
     "  loop i < 2147483647\n"
     "    i <- i + 1\n"
     "  _prim_cout str i & nl\n",
     "2147483647\n", 1},
    {"a counter stepped down by one to the int minimum",
     "rout main\n"
     "  def i: int <- -2147483645\n"
     "  loop i > -2147483648\n"
     "    i <- i - 1\n"
     "  _prim_cout str i & nl\n",
     "-2147483648\n", 1},
    {"a bound that allows the int maximum",
     "rout main\n"
     "  def i: int <- 2147483645\n"
     "  def n: int\n"
     "  loop n < 5\n"
     "    cond i <= 2147483647\n"
     "      i <- i + 1\n"
     "    _prim_cout str i & \" \"\n"
     "    n <- n + 1\n",
     "2147483646 2147483647 -2147483648 -2147483647 -2147483646 ", 1},
    {"a step of two from below the int maximum",
     "rout main\n"
     "  def i: int <- 2147483644\n"
     "  def n: int\n"
     "  loop n < 3\n"
     "    cond i < 2147483647\n"
     "      i <- i + 2\n"
     "    _prim_cout str i & \" \"\n"
     "    n <- n + 1\n",
     "2147483646 -2147483648 -2147483646 ", 1},
    {"the bound changed inside the loop",
     "rout main\n"
     "  def i: int <- 2147483645\n"
     "  def b: int <- 2147483646\n"
     "  loop i <= b\n"
     "    b <- 2147483647\n"
     "    i <- i + 1\n"
     "    cond i < 0\n"
     "      _prim_cout \"wrapped \" & str i & nl\n"
     "      i <- 0\n"
     "      b <- -1\n",
     "wrapped -2147483648\n", 0},
    {"a goto into the loop",
     "rout main\n"
     "  def i: int <- 2147483647\n"
     "  goto inside\n"
     "  loop i < 10\n"
     "    #inside i <- i + 1\n"
     "    cond i < 0\n"
     "      _prim_cout \"wrapped \" & str i & nl\n"
     "      i <- 10\n"
     "  _prim_cout str i & nl\n",
     "wrapped -2147483648\n10\n", 0},
    {"a step that is not a constant",
     "rout main\n"
     "  def i: int <- 50\n"
     "  def s: int <- 2147483600\n"
     "  loop i < 100\n"
     "    i <- i + s\n"
     "    _prim_cout str i & \" \"\n",
     "-2147483648 -48 2147483552 ", 0},
    {"the product of a counter with itself",
     "rout main\n"
     "  def i: int <- 46339\n"
     "  loop i < 46342\n"
     "    _prim_cout str (i * i) & \" \"\n"
     "    i <- i + 1\n",
     "2147302921 2147395600 -2147483648 ", 1},
    // Every return meets at every return site: no range crosses a call.
    {"a counter that a routine called in the loop writes",
     "def g: int\n"
     "rout bump\n"
     "  g <- 2147483647\n"
     "rout main\n"
     "  def n: int\n"
     "  loop n < 2\n"
     "    cond g < 5\n"
     "      bump\n"
     "      g <- g + 1\n"
     "    _prim_cout str g & \" \"\n"
     "    n <- n + 1\n",
     "-2147483648 -2147483648 ", 0},
};

TEST_F(Native, AnOverflowTestIsLeftOutOnlyWhereTheOperandsRangesProveItCannotFire) {
  for (const ProvedCase& c : kRangeCases)
    ExpectTheSameOutputs(c.what, c.source, c.output, &NativeStats::overflowChecksDropped, c.figure);
}

// Which saves of a caller's locals move no value: the push and the pop of
// a local that no one reads after the call (in fib, n after the second call;
// a goto out of a routine keeps the discipline of the stack), the top moved
// by the whole block still. The same outputs with and without the tier.
const ProvedCase kSaveCases[] = {
    {"n dead after the second call of fib",
     "rout fib: int (n: int)\n"
     "  cond n < 2\n"
     "    return n\n"
     "  return fib(n - 1) + fib(n - 2)\n"
     "rout main\n"
     "  _prim_cout str fib(15) & nl\n",
     "610\n", 2},
    {"every local read after each call",
     "rout sum: int (n: int)\n"
     "  def k: int <- n * 2\n"
     "  cond n = 0\n"
     "    return 0\n"
     "  def s: int <- sum(n - 1)\n"
     "  return s + n + k\n"
     "rout main\n"
     "  _prim_cout str sum(10) & nl\n",
     "165\n", 0},
    {"a goto out of three activations, their returns after main's",
     "rout r(n: int)\n"
     "  def keep: int <- n * 10 + 1\n"
     "  cond n = 3\n"
     "    goto out\n"
     "  r(n + 1)\n"
     "  _prim_cout str keep & \" \"\n"
     "rout main\n"
     "  def turns: int\n"
     "  r(0)\n"
     "  #out _prim_cout str turns & \" \"\n"
     "  turns <- turns + 1\n",
     "0 21 11 1 0 ", 2},
};

TEST_F(Native, ASavedLocalThatNoOneReadsAfterTheCallMovesNoValue) {
  for (const ProvedCase& c : kSaveCases)
    ExpectTheSameOutputs(c.what, c.source, c.output, &NativeStats::savesLeftOut, c.figure);
}

// The dump of a translation: an entry a line under its decoded name and its
// template, then its instructions' bytes, which the disassembler must read
// as the same instructions, one for one, over the whole code.
struct DumpedCode {
  std::vector<std::string> entries;  // "index code template"
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> lengths;  // of each instruction line
};

DumpedCode ReadDump(const std::string& dump) {
  DumpedCode d;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] != ' ') {
      if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) d.entries.push_back(line);
      continue;
    }
    std::istringstream hex(line);
    std::size_t n = 0;
    for (std::string b; hex >> b; ++n) d.bytes.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
    d.lengths.push_back(n);
  }
  return d;
}

TEST_F(Native, TheDumpListsEachEntryWithItsTemplateAndTheInstructionsADisassemblerReads) {
  mCompile(kSquares);
  ASSERT_EQ(gnErrors, 0);
  icm_reset();
  re_init();
  re_decode(false);
  const std::string dump = nt_dump();
  const std::string decoded = re_dumpDecoded();
  re_deinit();
  if (!kTierBuilt) {
    EXPECT_EQ(dump, "");
    return;
  }
  DumpedCode d = ReadDump(dump);
  // Every entry once, with the decoded form's name of its code.
  std::istringstream names(decoded);
  std::size_t count = 0;
  for (std::string line; std::getline(names, line); ++count) {
    std::string index = line.substr(0, line.find(' '));
    std::string name = line.substr(index.size() + 1, line.find(' ', index.size() + 1) - index.size() - 1);
    auto listed = std::find_if(d.entries.begin(), d.entries.end(),
                               [&](const std::string& e) { return e.rfind(index + " " + name + " ", 0) == 0; });
    EXPECT_NE(listed, d.entries.end()) << "entry " << index << " " << name << " is not in the dump:\n" << dump;
  }
  EXPECT_EQ(d.entries.size(), count);
  // The templates of a call with its frame, the product and the way back.
  for (const char* t : {" frame", " mult_iii", " ret", " boundary"})
    EXPECT_NE(dump.find(std::string(t) + "\n"), std::string::npos) << t << " in:\n" << dump;
  if (!disasm::HaveDisassembler()) GTEST_SKIP() << "objdump was not found when the build was configured";
  disasm::TempFolder folder;
  ASSERT_FALSE(folder.path.empty()) << "cannot make a temporary folder";
  const std::string file = (folder.path / "code.bin").string();
  disasm::WriteCode(file, d.bytes);
  std::string error;
  auto listing = disasm::Disassemble({file}, error);
  ASSERT_TRUE(listing.has_value()) << error;
  const std::vector<disasm::Insn>& insns = (*listing)[file];
  ASSERT_EQ(insns.size(), d.lengths.size());
  for (std::size_t k = 0; k < insns.size(); ++k) {
    EXPECT_EQ(insns[k].length, d.lengths[k]) << "instruction " << k << ": " << insns[k].text;
    EXPECT_EQ(insns[k].text.find("(bad)"), std::string::npos) << "instruction " << k;
  }
}

// The instructions each line entry of the program's translation has, in
// entry order.
std::vector<std::size_t> LineEntryLengths(const std::string& dump) {
  std::vector<std::size_t> lengths;
  bool inLine = false;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != ' ') {
      inLine = std::isdigit(static_cast<unsigned char>(line[0])) && line.size() > 5 &&
               line.compare(line.size() - 5, 5, " line") == 0;
      if (inLine) lengths.push_back(0);
    } else if (inLine) {
      ++lengths.back();
    }
  }
  return lengths;
}

// A line entry writes nothing where every call out it reaches before the
// next line knows its line (a loop's lines, a routine's first): only the
// last line run before a return, which the call outs after the return
// cannot know, records itself (main's last line too, which the stop follows,
// unless a call's return comes after it).
TEST_F(Native, ALineWritesNothingWhereTheTranslationKnowsItAtEveryCallOut) {
  if (!kTierBuilt) GTEST_SKIP() << "the tier is not built here";
  std::vector<std::size_t> recording;
  std::string dumps;
  for (const char* source : {kCountUp, kSquares}) {
    mCompile(source);
    ASSERT_EQ(gnErrors, 0);
    icm_reset();
    re_setTier(nt_tier());
    re_init();
    re_decode(false);
    const std::string dump = nt_dump();
    dumps += dump;
    const std::vector<std::size_t> lengths = LineEntryLengths(dump);
    re_deinit();
    ASSERT_FALSE(lengths.empty()) << source;
    recording.push_back(lengths.size() - static_cast<std::size_t>(std::count(lengths.begin(), lengths.end(), 0u)));
  }
  EXPECT_EQ(recording[0], 1u) << "a loop, and the write main returns from\n" << dumps;
  EXPECT_EQ(recording[1], 1u) << "the line square returns from, the last before main's return too\n" << dumps;
}

// The translation's dump of the program just compiled, decoded as a run
// decodes it.
std::string DecodedDump() {
  icm_reset();
  re_setTier(nt_tier());
  re_init();
  re_decode(false);
  std::string dump = nt_dump();
  re_deinit();
  return dump;
}

// The figures of the dump's first line: values in registers, spills.
std::pair<int, int> RegisterFigures(const std::string& dump) {
  int in = -1;
  int spills = -1;
  std::sscanf(dump.c_str(), "registers %d spills %d", &in, &spills);
  return {in, spills};
}

// A loop with more values live at once than there are registers: those that
// find none stay in their symbols, and the dump counts them. A loop with few
// keeps them all.
TEST_F(Native, TheDumpCountsTheValuesThatFindNoRegister) {
  if (!kTierBuilt) GTEST_SKIP() << "the tier is not built here";
  std::string many = "rout main\n  def n: int\n";
  std::string body;
  for (int k = 0; k < 12; ++k) {
    many += "  def i" + std::to_string(k) + ": int\n  def r" + std::to_string(k) + ": rat\n";
    body += "    i" + std::to_string(k) + " <- i" + std::to_string((k + 1) % 12) + " + n\n";
    body += "    r" + std::to_string(k) + " <- r" + std::to_string((k + 5) % 12) + " * 0.5 + r" + std::to_string(k) +
            "\n";
  }
  many += "  loop n < 10\n" + body + "    n <- n + 1\n  _prim_cout str i3 & str r7 & nl\n";
  mCompile(many, true);
  ASSERT_EQ(gnErrors, 0);
  const auto [inRegisters, spills] = RegisterFigures(DecodedDump());
  // Five general and thirteen XMM registers for 25 values and the temporaries.
  EXPECT_GE(inRegisters, 16);
  EXPECT_GT(spills, 5);
  mCompile(kCountUp, true);
  ASSERT_EQ(gnErrors, 0);
  const auto [few, none] = RegisterFigures(DecodedDump());
  EXPECT_GT(few, 0);
  EXPECT_EQ(none, 0);
}

// A loop's carried rats stay in their registers: no instruction of the loop
// body, from the first operation to the jump back, writes memory.
TEST_F(Native, ALoopsCarriedRatsStayInRegisters) {
  if (!kTierBuilt) GTEST_SKIP() << "the tier is not built here";
  if (!disasm::HaveDisassembler()) GTEST_SKIP() << "objdump was not found when the build was configured";
  const char* const source =
      "rout main\n"
      "  def x: rat <- 0.5\n"
      "  def y: rat <- 0.25\n"
      "  def k: int\n"
      "  loop k < 100\n"
      "    x <- x * y + 1.0\n"
      "    y <- y + x * 0.5\n"
      "    k <- k + 1\n"
      "  _prim_cout str x & str y & nl\n";
  mCompile(source);
  ASSERT_EQ(gnErrors, 0);
  const std::string dump = DecodedDump();
  // The instructions of each entry, from the first mult to the jump.
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> lengths;
  bool inBody = false;
  bool ended = false;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line) && !ended;) {
    if (!line.empty() && line[0] != ' ') {
      inBody = inBody || line.find(" mult_rrr") != std::string::npos;
      ended = inBody && line.size() > 5 && line.compare(line.size() - 5, 5, " jump") == 0;
      continue;
    }
    if (!inBody) continue;
    std::istringstream hex(line);
    std::size_t n = 0;
    for (std::string b; hex >> b; ++n) bytes.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
    lengths.push_back(n);
  }
  ASSERT_TRUE(ended) << dump;
  disasm::TempFolder folder;
  ASSERT_FALSE(folder.path.empty()) << "cannot make a temporary folder";
  const std::string file = (folder.path / "loop.bin").string();
  disasm::WriteCode(file, bytes);
  std::string error;
  auto listing = disasm::Disassemble({file}, error);
  ASSERT_TRUE(listing.has_value()) << error;
  const std::vector<disasm::Insn>& insns = (*listing)[file];
  ASSERT_EQ(insns.size(), lengths.size());
  int rats = 0;
  for (const disasm::Insn& insn : insns) {
    const std::string operands = insn.text.substr(insn.text.find(' ') + 1);
    EXPECT_NE(operands.rfind("DWORD PTR", 0), 0u) << "a store in the loop: " << insn.text << "\n" << dump;
    if (insn.text.find("ss ") != std::string::npos) ++rats;
  }
  EXPECT_GT(rats, 3) << dump;
}

// A program as large as the store holds, of the kinds of statement a
// learner writes: numbers of both types, conds, calls and texts.
std::string LargeProgram(int blocks) {
  std::string source =
      "rout step: int (a: int, b: rat)\n"
      "  return a + int b\n"
      "rout main\n"
      "  def x: int\n"
      "  def r: rat <- 0.5\n"
      "  def s: str\n";
  for (int k = 0; k < blocks; ++k) {
    source +=
        "  x <- x + 3\n"
        "  r <- r * 0.5 + x\n"
        "  cond x > r\n"
        "    x <- step(x, r) mod 1000\n";
    if (k % 16 == 0) source += "  s <- str x\n";
  }
  source += "  _prim_cout s & nl\n";
  return source;
}

TEST_F(Native, TranslationTimePerThousandInstructions) {
  if (!kTierBuilt) GTEST_SKIP() << "the tier is not built here";
  const std::string source = LargeProgram(650);
  double best = 1e9;
  std::size_t entries = 0;
  std::size_t bytes = 0;
  const int runs = kTimedBuild ? 5 : 1;
  for (int run = 0; run < runs; ++run) {
    Run(source, true);
    best = std::min(best, nt_stats().seconds);
    entries = nt_stats().entries;
    bytes = nt_stats().codeBytes;
  }
  ASSERT_GT(entries, static_cast<std::size_t>(kMaxInstructions) * 3 / 4) << "the program fills most of the store";
  const double msPerThousand = best * 1e3 / (static_cast<double>(entries) / 1000.0);
  std::cout << "translation: " << msPerThousand << " ms per 1,000 instructions (" << entries << " entries, " << bytes
            << " bytes of code, best of " << runs << ")\n";
  RecordProperty("translation_us_per_1000", static_cast<int>(msPerThousand * 1000));
  // Timings are not tests: only a bound far above any machine's figure, and
  // only where the build is timed as it ships.
  if (kTimedBuild) {
    EXPECT_LT(msPerThousand, 50.0);
  }
}

#ifdef __linux__
// The address space this process holds, in bytes.
std::size_t AddressSpaceNow() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
  return 0;
}

// Runs the program compiled last with the tier on, decoded first, under a
// limit of the address space the process then holds and room bytes more,
// and ends the process with what the tier translated and what the run
// printed on stderr.
[[noreturn]] void RunUnderMemoryLimit(std::size_t room) {
  nt_setEnabled(true);
  icm_reset();
  re_setTier(nt_tier());
  re_init();
  re_decode(false);
  ::testing::internal::CaptureStdout();
  // The driver's end of a run out of memory.
  std::set_new_handler([] {
    std::fputs("K_ERROR: TERMINAL ERROR IN: k_new\n", stderr);
    std::_Exit(0);
  });
  const rlim_t limit = AddressSpaceNow() + room;
  const rlimit cap{limit, limit};
  if (setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(1);
  re_run();
  re_flushOutputs();
  const std::string out = ::testing::internal::GetCapturedStdout();
  std::fprintf(stderr, "translated %zu, printed %s", nt_stats().entries, out.c_str());
  std::_Exit(0);
}

// Where memory runs out while the tier translates, the interpreter runs the
// program: the run is given, beside what it holds once decoded, half the
// code the translation writes, which the interpreter needs none of.
TEST_F(Native, OutOfMemoryWhileTranslatingLeavesTheRunToTheInterpreter) {
  if (!kTierBuilt || !kCanLimitMemory) GTEST_SKIP() << "the tier is not built here, or no memory limit can be set";
  const std::string source = LargeProgram(650);
  const std::string expected = Run(source, false);
  ASSERT_EQ(Run(source, true), expected);
  const std::size_t codeBytes = nt_stats().codeBytes;
  ASSERT_GT(codeBytes, 0u);
  EXPECT_EXIT(RunUnderMemoryLimit(codeBytes / 2), ::testing::ExitedWithCode(0),
              "^translated 0, printed " + expected + "$");
}
#endif

}  // namespace
}  // namespace tami
