// Positions without stores. A report names the last line entry run, which
// the interpreter reads from the position cells (ReTierCells::line, file)
// only when it is called: so translated code writes them only where it calls
// out (a boundary entry, a slow path, the stop), and a line entry itself
// writes nothing where the translation can tell, at every call out its code
// can reach before the next line entry, which line ran last.
//
// The state of an entry is the line entry that ran last on every path to it,
// or kFromLast where paths of different lines meet (a routine's return
// sites, the top of a loop entered from the loop's end): there the call out
// writes the cells from the last line that recorded itself (mPosition), and
// each line entry from which such a call out can be reached records itself,
// one store of its offset. The first translation finds which entries call
// out (their code is the same in both), the second writes the positions.
#include "native/translator.h"

#ifdef TAMI_NATIVE_TIER
#include <cstddef>

#include "icode/icm.h"

namespace tami {

namespace {

// The last line entry that recorded itself, as its offset from the first
// entry; negative before any.
struct PositionState {
  std::int32_t lastLine = -1;
};
PositionState mPosition;

constexpr int kUnreached = -2;
constexpr int kFromLast = -1;

int mJoin(int was, int comes) {
  if (was == kUnreached || was == comes) return comes;
  return comes == kUnreached ? was : kFromLast;
}

// The offsets, within an entry, of a line entry's statement and file key.
constexpr auto kLineStatement = static_cast<std::int32_t>(offsetof(rinst, st));
constexpr auto kLineFile = static_cast<std::int32_t>(offsetof(rinst, c));

}  // namespace

bool nt_isLine(const rinst& e) { return re_isLined(e.code) || kCodes[e.code].family == FAM_line; }

// Where the code of entry k goes next, besides a report: each entry it can
// run next (the template's and its slow path's, which the interpreter's
// handler of the entry gives), and whether it can go back to any return
// site. False where that is not known from the entries (a generic transfer).
bool Translator::successors(int k, NextEntries& next) const {
  const rinst& e = mEntries.first[k];
  next = {};
  if (re_isLined(e.code)) {
    next.to[0] = k + 1;
    return true;
  }
  const CodeInfo& info = kCodes[e.code];
  switch (info.family) {
    case FAM_end:
    case FAM_stop: return true;
    case FAM_jump:
    case FAM_call: next.to[0] = indexOf(e.t); return true;
    case FAM_cond:
      next.to[0] = indexOf(e.t);
      next.to[1] = indexOf(e.f);
      return true;
    case FAM_ret:
    case FAM_pushRet: next.returns = true; return true;
    case FAM_frameCall:
      if (nt_framesInOne(e)) {
        const rinst* call = &e + e.n + e.m;
        next.to[0] = indexOf(call->t) + e.n;
        return true;
      }
      break;
    case FAM_generic: {
      const int op = gvProgram[static_cast<std::size_t>(k)].opcode;
      if (op == OP_jump || op == OP_cond || op == OP_call || op == OP_ret) return false;
      break;
    }
    case FAM_binary:
      if (info.follow == FOLLOW_pushRet) {
        next.returns = true;
        return true;
      }
      break;
    default: break;
  }
  if (k + 1 < mEntries.count) next.to[0] = k + 1;
  return true;
}

// The state of each entry (forward from the start and the return sites),
// then which line entries record themselves (backward from each call out
// whose state is kFromLast). Where a transfer is not known, every line
// records itself and every call out reads the last.
void Translator::findFlow() {
  const auto n = static_cast<std::size_t>(mEntries.count);
  mFlow = {};
  mFlow.next.resize(n);
  std::vector<NextEntries>& next = mFlow.next;
  for (std::size_t k = 0; k < n; ++k) {
    if (!successors(static_cast<int>(k), next[k])) {
      mFlow = {};
      return;
    }
    if (next[k].returns) mFlow.returning.push_back(static_cast<int>(k));
  }
  std::vector<int>& firstBefore = mFlow.firstBefore;
  firstBefore.assign(n + 1, 0);
  for (std::size_t k = 0; k < n; ++k)
    for (int s : next[k].to)
      if (s >= 0) ++firstBefore[static_cast<std::size_t>(s) + 1];
  for (std::size_t k = 0; k < n; ++k) firstBefore[k + 1] += firstBefore[k];
  mFlow.before.resize(static_cast<std::size_t>(firstBefore[n]));
  std::vector<int> filled(firstBefore.begin(), firstBefore.end() - 1);
  for (std::size_t k = 0; k < n; ++k)
    for (int s : next[k].to)
      if (s >= 0) mFlow.before[static_cast<std::size_t>(filled[static_cast<std::size_t>(s)]++)] = static_cast<int>(k);
  mFlow.known = true;
}

void Translator::findPositions(int start, const std::vector<bool>& callsOut) {
  const auto n = static_cast<std::size_t>(mEntries.count);
  if (!mFlow.known) {
    mPositionAt.assign(n, kFromLast);
    mLineRecords.assign(n, true);
    return;
  }
  mPositionAt.assign(n, kUnreached);
  mLineRecords.assign(n, false);
  const std::vector<NextEntries>& next = mFlow.next;
  // Forward: each entry's state.
  std::vector<int> work;
  auto reach = [&](int k, int state) {
    int& at = mPositionAt[static_cast<std::size_t>(k)];
    const int joined = mJoin(at, state);
    if (joined == at) return;
    at = joined;
    work.push_back(k);
  };
  reach(start, kFromLast);
  for (std::size_t k = 0; k < n; ++k)
    if (isReturnSite(static_cast<int>(k))) reach(static_cast<int>(k), kFromLast);
  while (!work.empty()) {
    const auto k = static_cast<std::size_t>(work.back());
    work.pop_back();
    const int out = nt_isLine(mEntries.first[k]) ? static_cast<int>(k) : mPositionAt[k];
    for (int s : next[k].to)
      if (s >= 0) reach(s, out);
  }
  // Backward: whether, from the start of an entry, a call out that reads the
  // last line can come before the next line entry. The entries before each
  // (but the returns before a return site, which are all the returning
  // entries).
  const std::vector<int>& firstBefore = mFlow.firstBefore;
  const std::vector<int>& before = mFlow.before;
  std::vector<bool> reads(n, false);
  bool returnsRead = false;
  auto mark = [&](int k) {
    if (reads[static_cast<std::size_t>(k)]) return;
    reads[static_cast<std::size_t>(k)] = true;
    work.push_back(k);
  };
  auto markBefore = [&](int p) {
    if (nt_isLine(mEntries.first[p]))
      mLineRecords[static_cast<std::size_t>(p)] = true;
    else
      mark(p);
  };
  for (std::size_t k = 0; k < n; ++k)
    if (!nt_isLine(mEntries.first[k]) && callsOut[k] && mPositionAt[k] == kFromLast) mark(static_cast<int>(k));
  while (!work.empty()) {
    const auto k = static_cast<std::size_t>(work.back());
    work.pop_back();
    for (int j = firstBefore[k]; j < firstBefore[k + 1]; ++j) markBefore(before[static_cast<std::size_t>(j)]);
    if (!returnsRead && isReturnSite(static_cast<int>(k))) {
      returnsRead = true;
      for (int r : mFlow.returning) markBefore(r);
    }
  }
}

bool Translator::isReturnSite(int k) const {
  if (k < 1 || k >= mEntries.count) return false;
  const rinst& call = mEntries.first[k - 1];
  return !re_isLined(call.code) && kCodes[call.code].family == FAM_call;
}

// A line entry that records itself: one store of its offset.
void Translator::recordLine(int k) {
  if (!mLineRecords.empty() && mLineRecords[static_cast<std::size_t>(k)])
    a.m(X64F_mov_rm32_imm32, mem(&mPosition.lastLine), k << kEntryShift);
}

// Before a call out of entry k: the position cells as the interpreter would
// hold them, from the line the translation knows or from the last that
// recorded itself. Uses rax and rcx.
void Translator::writePosition(int k) {
  if (mPositionAt.empty()) return;
  const int at = mPositionAt[static_cast<std::size_t>(k)];
  if (at >= 0) {
    const rinst& l = mEntries.first[at];
    a.oimm64(X64_RAX, reinterpret_cast<std::uintptr_t>(l.st));
    a.rm(X64F_mov_rm_r64, X64_RAX, mem(mCells.line));
    a.oimm64(X64_RAX, reinterpret_cast<std::uintptr_t>(l.c));
    a.rm(X64F_mov_rm_r64, X64_RAX, mem(mCells.file));
    return;
  }
  X64Label none = a.label();
  a.rm(X64F_movsxd_r64_rm, X64_RAX, mem(&mPosition.lastLine));
  a.rr(X64F_test_rm64_r64, X64_RAX, X64_RAX);
  a.jcc(X64_S, none);
  a.rm(X64F_mov_r64_rm, X64_RCX, X64Mem{kEntries, kLineStatement, X64_RAX, 1});
  a.rm(X64F_mov_rm_r64, X64_RCX, mem(mCells.line));
  a.rm(X64F_mov_r64_rm, X64_RCX, X64Mem{kEntries, kLineFile, X64_RAX, 1});
  a.rm(X64F_mov_rm_r64, X64_RCX, mem(mCells.file));
  a.bind(none);
}

// The prologue's: no line has recorded itself in this run yet.
void Translator::resetLastLine() { a.m(X64F_mov_rm32_imm32, mem(&mPosition.lastLine), -1); }

CallsOut nt_entriesCallingOut(int start) {
  Translator probe(start, {});
  if (!probe.translate()) return {};
  return {probe.callsOut(), probe.assembler().size()};
}

}  // namespace tami
#endif
