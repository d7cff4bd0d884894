// The saves of a caller's locals that no one reads. A routine's locals are
// shared among its activations, so the compiler saves every local it has
// around each call (the pushes before the call, the pops of the return site
// after it). A local that is not live after its pop at the return site (on
// every way on, it is written before it is read, or the program ends) needs
// neither its value popped nor, where nothing else can pop the slot, its
// value pushed. Both stacks keep their shape: the top moves by the whole
// block, so every limit, report and the memory a deep recursion holds stay
// as they were.
//
// Liveness runs backward over the ways of Translator::successors (a return
// leads to every return site). It follows the symbols that some push of a
// local saves; an instruction reads every operand it names but the one it
// only computes into, and writes for certain only that one (and a pop its
// destination). Where some transfer is not known from the entries, every
// value is saved.
//
// A slot's push is left out only where the local stack keeps its discipline
// in every run: each run of local pushes ends at a call, each run of local
// pops follows one and restores the same locals in the other order, and no
// way but the one before enters either run (nor the call) but the returns
// into a return site. Then the only pop of a slot is the one of its call's
// return site: a goto that leaves a routine leaves its block below the
// blocks of later calls, and the return that comes back to its call at last
// finds it on top.
#include <cstdint>
#include <vector>

#include "core/sym.h"
#include "icode/icm.h"
#include "native/range.h"
#include "native/translator.h"

#ifdef TAMI_NATIVE_TIER

namespace tami {

namespace {

// The most symbols followed: a local beyond them is always saved.
constexpr std::size_t kMostFollowed = 4096;

using Bits = std::vector<std::uint64_t>;

bool mHas(const Bits& b, int s) { return s >= 0 && (b[static_cast<std::size_t>(s) / 64] >> (s % 64) & 1u) != 0; }
void mSet(Bits& b, int s, bool on) {
  if (s < 0) return;
  const std::uint64_t bit = std::uint64_t{1} << (s % 64);
  if (on)
    b[static_cast<std::size_t>(s) / 64] |= bit;
  else
    b[static_cast<std::size_t>(s) / 64] &= ~bit;
}

}  // namespace

int Translator::followedIndex(const sym* s) const {
  auto at = mFollowed.find(s);
  return at == mFollowed.end() ? -1 : at->second;
}

// Entry k's effect on what is live: the symbols it writes for certain taken
// out of live (the way on), then those it reads put in.
void Translator::liveThrough(int k, std::vector<std::uint64_t>& live) const {
  if (k >= gxLast) return;
  const statement& st = gvProgram[static_cast<std::size_t>(k)];
  const rinst& e = mEntries.first[k];
  if (!re_isLined(e.code) && kCodes[e.code].family == FAM_frameCall && nt_framesInOne(e)) {
    // The parameters written, then the arguments and locals read.
    const int params = indexOf((&e)[e.n + e.m].t);
    for (int j = 0; j < e.n && params + j < gxLast; ++j)
      mSet(live, followedIndex(gvProgram[static_cast<std::size_t>(params + j)].operand1), false);
    for (int j = 0; j < e.n + e.m; ++j)
      mSet(live, followedIndex(gvProgram[static_cast<std::size_t>(k + j)].operand1), true);
    return;
  }
  const NtWritten w = nt_writtenOperands(st);
  if (w.first) mSet(live, followedIndex(st.operand1), false);
  // A pop reads nothing; a computation reads its other operands, which may
  // name the destination too.
  if (!w.first || w.s[1] == nullptr)
    for (const sym* s : {st.operand2, st.operand3})
      if (s != nullptr) mSet(live, followedIndex(s), true);
  if (!w.first)
    if (st.operand1 != nullptr) mSet(live, followedIndex(st.operand1), true);
}

// The first entry of the run of local pushes that ends at entry call, or -1
// where there is none; pushes or pops counted into n.
int Translator::localRunBefore(int call, int& n) const {
  n = 0;
  while (call - n - 1 >= 0 && gvProgram[static_cast<std::size_t>(call - n - 1)].opcode == OP_pushl) ++n;
  return call - n;
}

// Whether the local stack keeps its discipline (see above).
bool Translator::localStackDisciplined(const std::vector<int>& ways) const {
  std::vector<bool> inRun(static_cast<std::size_t>(gxLast), false);
  for (int k = 0; k < gxLast; ++k) {
    if (gvProgram[static_cast<std::size_t>(k)].opcode != OP_call) continue;
    int pushes = 0;
    const int first = localRunBefore(k, pushes);
    for (int j = first; j <= k; ++j) {
      inRun[static_cast<std::size_t>(j)] = true;
      if (j > first && ways[static_cast<std::size_t>(j)] != 1) return false;
    }
    for (int j = 0; j < pushes; ++j) {
      const int pop = k + 1 + j;
      if (pop >= gxLast || gvProgram[static_cast<std::size_t>(pop)].opcode != OP_popl) return false;
      if (gvProgram[static_cast<std::size_t>(pop)].operand1 != gvProgram[static_cast<std::size_t>(k - 1 - j)].operand1)
        return false;
      if (ways[static_cast<std::size_t>(pop)] != (j == 0 ? 0 : 1)) return false;
      inRun[static_cast<std::size_t>(pop)] = true;
    }
    if (k + 1 + pushes < gxLast && gvProgram[static_cast<std::size_t>(k + 1 + pushes)].opcode == OP_popl) return false;
  }
  for (int k = 0; k < gxLast; ++k) {
    const int op = gvProgram[static_cast<std::size_t>(k)].opcode;
    if ((op == OP_pushl || op == OP_popl) && !inRun[static_cast<std::size_t>(k)]) return false;
  }
  return !inRun[static_cast<std::size_t>(mStart)] || gvProgram[static_cast<std::size_t>(mStart)].opcode != OP_popl;
}

void Translator::findDeadSaves() {
  const auto n = static_cast<std::size_t>(mEntries.count);
  mDeadValue.assign(n, false);
  mSureSlot.assign(n, false);
  mSavesLeftOut = 0;
  mFollowed.clear();
  for (int k = 0; k < gxLast; ++k) {
    const statement& st = gvProgram[static_cast<std::size_t>(k)];
    if (st.opcode == OP_pushl && mFollowed.size() < kMostFollowed)
      mFollowed.emplace(st.operand1, static_cast<int>(mFollowed.size()));
  }
  if (mFollowed.empty() || !mFlow.known) return;
  const std::vector<NextEntries>& next = mFlow.next;
  const std::vector<int>& beforeAt = mFlow.firstBefore;
  const std::vector<int>& before = mFlow.before;
  // The ways into each entry, one from elsewhere for the start.
  std::vector<int> ways(n, 0);
  for (std::size_t k = 0; k < n; ++k) ways[k] = mFlow.waysInto(static_cast<int>(k));
  ++ways[static_cast<std::size_t>(mStart)];
  const std::size_t words = (mFollowed.size() + 63) / 64;
  std::vector<Bits> in(n, Bits(words, 0));
  // What is live into any return site, where every return leads.
  Bits atReturns(words, 0);
  std::vector<int> work;
  std::vector<bool> queued(n, true);
  for (std::size_t k = 0; k < n; ++k) work.push_back(static_cast<int>(k));
  auto queue = [&](int p) {
    if (queued[static_cast<std::size_t>(p)]) return;
    queued[static_cast<std::size_t>(p)] = true;
    work.push_back(p);
  };
  while (!work.empty()) {
    const auto k = static_cast<std::size_t>(work.back());
    work.pop_back();
    queued[k] = false;
    Bits live = next[k].returns ? atReturns : Bits(words, 0);
    for (int s : next[k].to)
      if (s >= 0)
        for (std::size_t w = 0; w < words; ++w) live[w] |= in[static_cast<std::size_t>(s)][w];
    liveThrough(static_cast<int>(k), live);
    if (live == in[k]) continue;
    in[k] = std::move(live);
    for (int b = beforeAt[k]; b < beforeAt[k + 1]; ++b) queue(before[static_cast<std::size_t>(b)]);
    if (!isReturnSite(static_cast<int>(k))) continue;
    Bits grown = atReturns;
    for (std::size_t w = 0; w < words; ++w) grown[w] |= in[k][w];
    if (grown == atReturns) continue;
    atReturns = std::move(grown);
    for (int r : mFlow.returning) queue(r);
  }
  markDeadSaves(in, ways);
}

// A pop into a local that is dead after it loads nothing; where the
// discipline holds, the push of its slot writes nothing. There every pop of
// a return site finds its call's block on top, of its own types, and checks
// neither, so no one reads the type of a slot the translated code pushes:
// its push writes only a live value (a text's push and pop, the
// interpreter's, write and check their own slots).
void Translator::markDeadSaves(const std::vector<std::vector<std::uint64_t>>& liveIn, const std::vector<int>& ways) {
  const bool pushesToo = localStackDisciplined(ways);
  for (int k = 0; k < gxLast; ++k) {
    if (gvProgram[static_cast<std::size_t>(k)].opcode != OP_call) continue;
    int pushes = 0;
    localRunBefore(k, pushes);
    for (int j = 0; j < pushes && k + 2 + j < mEntries.count; ++j) {
      const int pop = k + 1 + j;
      mSureSlot[static_cast<std::size_t>(pop)] = pushesToo;
      mSureSlot[static_cast<std::size_t>(k - 1 - j)] = pushesToo;
      const int s = followedIndex(gvProgram[static_cast<std::size_t>(pop)].operand1);
      if (s < 0 || gvProgram[static_cast<std::size_t>(pop)].opcode != OP_popl ||
          mHas(liveIn[static_cast<std::size_t>(pop) + 1], s))
        continue;
      mDeadValue[static_cast<std::size_t>(pop)] = true;
      ++mSavesLeftOut;
      if (!pushesToo) continue;
      mDeadValue[static_cast<std::size_t>(k - 1 - j)] = true;
      ++mSavesLeftOut;
    }
  }
}

}  // namespace tami
#endif
