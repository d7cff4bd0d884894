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
// handler of the entry gives). returns: it can go back to any return site.
// False where that is not known from the entries (a generic transfer).
bool Translator::successors(int k, std::vector<int>& next, bool& returns) const {
  const rinst& e = mEntries.first[k];
  next.clear();
  returns = false;
  if (re_isLined(e.code)) {
    next.push_back(k + 1);
    return true;
  }
  const CodeInfo& info = kCodes[e.code];
  switch (info.family) {
    case FAM_end:
    case FAM_stop: return true;
    case FAM_jump: next.push_back(indexOf(e.t)); return true;
    case FAM_cond:
      next.push_back(indexOf(e.t));
      next.push_back(indexOf(e.f));
      return true;
    case FAM_call: next.push_back(indexOf(e.t)); return true;
    case FAM_ret:
    case FAM_pushRet: returns = true; return true;
    case FAM_frameCall:
      if (nt_framesInOne(e)) {
        const rinst* call = &e + e.n + e.m;
        next.push_back(indexOf(call->t) + e.n);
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
        returns = true;
        return true;
      }
      break;
    default: break;
  }
  if (k + 1 < mEntries.count) next.push_back(k + 1);
  return true;
}

// The state of each entry (forward from the start and the return sites),
// then which line entries record themselves (backward from each call out
// whose state is kFromLast). Where a transfer is not known, every line
// records itself and every call out reads the last.
void Translator::findPositions(int start, const std::vector<bool>& callsOut) {
  const int n = mEntries.count;
  mPositionAt.assign(static_cast<std::size_t>(n), kUnreached);
  mLineRecords.assign(static_cast<std::size_t>(n), false);
  std::vector<std::vector<int>> next(static_cast<std::size_t>(n));
  std::vector<bool> returns(static_cast<std::size_t>(n), false);
  std::vector<int> returnSites;
  for (int k = 0; k < n; ++k) {
    bool r = false;
    if (!successors(k, next[static_cast<std::size_t>(k)], r)) {
      mPositionAt.assign(static_cast<std::size_t>(n), kFromLast);
      mLineRecords.assign(static_cast<std::size_t>(n), true);
      return;
    }
    returns[static_cast<std::size_t>(k)] = r;
    const rinst& e = mEntries.first[k];
    if (!re_isLined(e.code) && kCodes[e.code].family == FAM_call && k + 1 < n) returnSites.push_back(k + 1);
  }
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
  for (int site : returnSites) reach(site, kFromLast);
  while (!work.empty()) {
    const int k = work.back();
    work.pop_back();
    const int out = nt_isLine(mEntries.first[k]) ? k : mPositionAt[static_cast<std::size_t>(k)];
    for (int s : next[static_cast<std::size_t>(k)]) reach(s, out);
  }
  // Backward: whether, from the start of an entry, a call out that reads the
  // last line can come before the next line entry.
  std::vector<std::vector<int>> before(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    for (int s : next[static_cast<std::size_t>(k)]) before[static_cast<std::size_t>(s)].push_back(k);
    if (returns[static_cast<std::size_t>(k)])
      for (int site : returnSites) before[static_cast<std::size_t>(site)].push_back(k);
  }
  std::vector<bool> reads(static_cast<std::size_t>(n), false);
  auto mark = [&](int k) {
    if (reads[static_cast<std::size_t>(k)]) return;
    reads[static_cast<std::size_t>(k)] = true;
    work.push_back(k);
  };
  for (int k = 0; k < n; ++k)
    if (!nt_isLine(mEntries.first[k]) && callsOut[static_cast<std::size_t>(k)] &&
        mPositionAt[static_cast<std::size_t>(k)] == kFromLast)
      mark(k);
  while (!work.empty()) {
    const int k = work.back();
    work.pop_back();
    for (int p : before[static_cast<std::size_t>(k)]) {
      if (nt_isLine(mEntries.first[p]))
        mLineRecords[static_cast<std::size_t>(p)] = true;
      else
        mark(p);
    }
  }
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

std::vector<bool> nt_entriesCallingOut(int start) {
  Translator probe(start, {});
  if (!probe.translate()) return {};
  return probe.callsOut();
}

}  // namespace tami
#endif
