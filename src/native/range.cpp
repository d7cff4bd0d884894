// The ranges of int values proved before the run, and the overflow tests
// they make needless. A branch on a comparison of two ints tells, on each
// of its ways, a range of each operand (i < 100: i is at most 99), which
// holds until an instruction may write the operand; where ways meet, the
// range that holds is the smallest that covers every way's. An int sum,
// difference or product whose operands' ranges keep its result in range
// (mIntArithFits in rules.h) is written without its overflow test.
//
// The ways are those of the translation's positions (Translator::successors):
// every transfer the entries name, every return to every return site, and
// the start. A value that a way from elsewhere brings (a goto into a loop, a
// return, the table) takes that way's range, unknown where nothing is
// proved there; where some transfer is not known from the entries, nothing
// is proved. So a counter compared with a bound and stepped by a constant is
// proved where the compare is the one way to the step, and a bound changed
// in the loop, a step that is not a constant, a product of two counters or
// a counter at the edge of the int range are not.
#include "native/range.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/sym.h"
#include "icode/icm.h"
#include "native/translator.h"

#ifdef TAMI_NATIVE_TIER
namespace tami {

NtWritten nt_writtenOperands(const statement& st) {
  const int op = st.opcode;
  const bool readsOnly = op == OP_pushl || op == OP_pushr || op == OP_cond || op == OP_cout || op == OP_jump ||
                         op == OP_call || op == OP_line;
  if (readsOnly) return {};
  const bool writesFirstOnly = op == OP_set || op == OP_neg || mBinaryIndex(op) >= 0 || (op >= OP_xir && op <= OP_xsr);
  if (writesFirstOnly) return {{st.operand1, nullptr, nullptr}, true};
  return {{st.operand1, st.operand2, st.operand3}, op == OP_popl || op == OP_popr};
}

namespace {

using Range = NtRange;
using Fact = NtFact;
// What holds on the way into an entry: reached, where some way leads there,
// and the ranges known, by symbol.
struct RangeState {
  bool reached = false;
  std::vector<Fact> facts;
};

std::vector<Fact>::const_iterator mFind(const std::vector<Fact>& facts, const sym* s) {
  auto at = std::lower_bound(facts.begin(), facts.end(), s, [](const Fact& f, const sym* v) { return f.s < v; });
  return at != facts.end() && at->s == s ? at : facts.end();
}

void mForget(std::vector<Fact>& facts, const sym* s) {
  auto at = mFind(facts, s);
  if (at != facts.end()) facts.erase(at);
}

void mKnow(std::vector<Fact>& facts, const sym* s, Range r) {
  mForget(facts, s);
  if (r.lo <= kIntMin && r.hi >= kIntMax) return;
  auto at = std::lower_bound(facts.begin(), facts.end(), s, [](const Fact& f, const sym* v) { return f.s < v; });
  facts.insert(at, {s, r});
}

// The state of a way met with what holds at an entry; whether that changed.
bool mMeet(RangeState& at, const RangeState& comes) {
  if (!at.reached) {
    at = comes;
    return true;
  }
  bool changed = false;
  std::vector<Fact> kept;
  for (const Fact& f : at.facts) {
    auto other = mFind(comes.facts, f.s);
    if (other == comes.facts.end()) {
      changed = true;
      continue;
    }
    Range r{std::min(f.r.lo, other->r.lo), std::max(f.r.hi, other->r.hi)};
    changed = changed || r.lo != f.r.lo || r.hi != f.r.hi;
    kept.push_back({f.s, r});
  }
  at.facts = std::move(kept);
  return changed;
}

// x op y holds: both ranges narrowed; false where they cannot both hold.
bool mNarrow(int op, Range& x, Range& y) {
  switch (op) {
    case OP_lt:
      x.hi = std::min(x.hi, y.hi - 1);
      y.lo = std::max(y.lo, x.lo + 1);
      break;
    case OP_lteq:
      x.hi = std::min(x.hi, y.hi);
      y.lo = std::max(y.lo, x.lo);
      break;
    case OP_gt:
      x.lo = std::max(x.lo, y.lo + 1);
      y.hi = std::min(y.hi, x.hi - 1);
      break;
    case OP_gteq:
      x.lo = std::max(x.lo, y.lo);
      y.hi = std::min(y.hi, x.hi);
      break;
    case OP_eq:
      x.lo = y.lo = std::max(x.lo, y.lo);
      x.hi = y.hi = std::min(x.hi, y.hi);
      break;
    default: break;
  }
  return x.lo <= x.hi && y.lo <= y.hi;
}

// The comparison that holds where the one of op fails.
int mNegated(int op) {
  switch (op) {
    case OP_lt: return OP_gteq;
    case OP_lteq: return OP_gt;
    case OP_gt: return OP_lteq;
    case OP_gteq: return OP_lt;
    case OP_eq: return OP_neq;
    default: return OP_eq;
  }
}

bool mIsComparison(int op) { return op >= OP_eq && op <= OP_gteq; }

}  // namespace

// The range of an int operand where facts hold: a constant's value, or what
// is known of a variable.
NtRange Translator::rangeOf(const std::vector<NtFact>& facts, const sym* s) const {
  std::int32_t v = 0;
  if (constantInt(s, v)) return {v, v};
  auto at = mFind(facts, s);
  return at != facts.end() ? at->r : Range{};
}

// The comparison of two ints whose result the cond of entry k branches on:
// the entry before it computes it and is the one way into it.
const statement* Translator::comparisonBefore(int k, const std::vector<int>& ways) const {
  const rinst& e = mEntries.first[k];
  if (k < 1 || k >= gxLast || re_isLined(e.code) || kCodes[e.code].family != FAM_cond) return nullptr;
  if (ways[static_cast<std::size_t>(k)] != 1) return nullptr;
  const statement& cond = gvProgram[static_cast<std::size_t>(k)];
  const statement& cmp = gvProgram[static_cast<std::size_t>(k) - 1];
  if (cond.opcode != OP_cond || !mIsComparison(cmp.opcode) || cmp.operand1 != cond.operand1) return nullptr;
  if (cmp.operand2->type != T_int || cmp.operand3->type != T_int) return nullptr;
  if (cmp.operand1 == cmp.operand2 || cmp.operand1 == cmp.operand3) return nullptr;
  return &cmp;
}

// What entry k may write: its instruction's operands, and for a frame call
// in one template the parameters it writes in place of the routine's pops.
void Translator::forgetWritten(int k, std::vector<NtFact>& facts) const {
  if (k >= gxLast) return;
  for (const sym* s : nt_writtenOperands(gvProgram[static_cast<std::size_t>(k)]).s)
    if (s != nullptr) mForget(facts, s);
  const rinst& e = mEntries.first[k];
  if (re_isLined(e.code) || kCodes[e.code].family != FAM_frameCall || !nt_framesInOne(e)) return;
  const int params = indexOf((&e)[e.n + e.m].t);
  for (int j = 0; j < e.n && params + j < gxLast; ++j)
    for (const sym* s : nt_writtenOperands(gvProgram[static_cast<std::size_t>(params + j)]).s)
      if (s != nullptr) mForget(facts, s);
}

// The facts of one way of a cond after cmp, where op holds; false where the
// way cannot be taken.
bool Translator::afterComparison(const statement& cmp, int op, std::vector<NtFact>& facts) const {
  Range x = rangeOf(facts, cmp.operand2);
  Range y = rangeOf(facts, cmp.operand3);
  if (!mNarrow(op, x, y)) return false;
  std::int32_t v = 0;
  if (!constantInt(cmp.operand2, v)) mKnow(facts, cmp.operand2, x);
  if (!constantInt(cmp.operand3, v)) mKnow(facts, cmp.operand3, y);
  return true;
}

void Translator::findOverflowFree() {
  const auto n = static_cast<std::size_t>(mEntries.count);
  mOverflowFree.assign(n, false);
  mOverflowChecksDropped = 0;
  if (!mFlow.known) return;
  const std::vector<NextEntries>& next = mFlow.next;
  // How many ways lead into each entry; one from elsewhere for the start
  // and each return site.
  std::vector<int> ways(n, 0);
  std::vector<int> returnSites;
  for (std::size_t k = 0; k < n; ++k) {
    ways[k] = mFlow.waysInto(static_cast<int>(k));
    if (isReturnSite(static_cast<int>(k))) {
      returnSites.push_back(static_cast<int>(k));
      ways[k] += 2;
    }
  }
  ways[static_cast<std::size_t>(mStart)] += 2;
  std::vector<RangeState> in(n);
  std::vector<int> work;
  auto arrive = [&](int to, const RangeState& s) {
    if (mMeet(in[static_cast<std::size_t>(to)], s)) work.push_back(to);
  };
  arrive(mStart, RangeState{true, {}});
  // Each state only loses facts or widens them to bounds it has seen, so
  // this ends; the budget bounds the time of a pathological program.
  std::size_t budget = 64 * n + 4096;
  while (!work.empty()) {
    if (budget-- == 0) return mOverflowFree.assign(n, false);
    const int k = work.back();
    work.pop_back();
    RangeState out = in[static_cast<std::size_t>(k)];
    forgetWritten(k, out.facts);
    const NextEntries& to = next[static_cast<std::size_t>(k)];
    if (const statement* cmp = comparisonBefore(k, ways)) {
      for (int way = 0; way < 2; ++way) {
        RangeState taken = out;
        if (afterComparison(*cmp, way == 0 ? cmp->opcode : mNegated(cmp->opcode), taken.facts))
          arrive(to.to[way], taken);
      }
    } else {
      for (int s : to.to)
        if (s >= 0) arrive(s, out);
    }
    if (to.returns)
      for (int r : returnSites) arrive(r, out);
  }
  for (std::size_t k = 0; k < n && static_cast<int>(k) < gxLast; ++k) {
    const rinst& e = mEntries.first[k];
    const statement& st = gvProgram[k];
    if (!in[k].reached || re_isLined(e.code) || kCodes[e.code].family != FAM_binary || kCodes[e.code].variant != 0 ||
        kCodes[e.code].opcode != st.opcode)
      continue;
    const Range x = rangeOf(in[k].facts, st.operand2);
    const Range y = rangeOf(in[k].facts, st.operand3);
    mOverflowFree[k] = mIntArithFits(st.opcode, x.lo, x.hi, y.lo, y.hi);
    if (mOverflowFree[k]) ++mOverflowChecksDropped;
  }
}

}  // namespace tami
#endif
