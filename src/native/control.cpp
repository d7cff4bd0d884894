// The templates of transfers and stacks: line, stop, jump, cond, call, ret,
// the pushes and pops, the frame call, and the boundary, which hands an entry
// to the interpreter. Each is chosen, with what it reads and writes, in
// controlTemplate; the stack work restates rstack.h's (rstack_push32,
// rstack_popIf, rstack_pushBlock, rstack_popBlock) and the call stack's
// re.cpp's, and every case those leave to the interpreter (a stack to grow,
// a pop of another type or from an empty stack, the call-depth limit, a
// return with no call) goes through the way back.
#include "native/translator.h"

#ifdef TAMI_NATIVE_TIER
#include <algorithm>

#include "core/sym.h"
#include "icode/icm.h"

namespace tami {

Template Translator::controlTemplate(int, const rinst& e) const {
  const Template push{NT_push, &Translator::push, ACCESS_push};
  const Template pop{NT_pop, &Translator::pop, ACCESS_pop};
  if (re_isLined(e.code)) return {NT_line, &Translator::line, ACCESS_none};
  const CodeInfo& info = kCodes[e.code];
  switch (info.family) {
    case FAM_stop: return {NT_stop, &Translator::stop};
    case FAM_line: return {NT_line, &Translator::line, ACCESS_none};
    case FAM_jump: return {NT_jump, &Translator::jump, ACCESS_none};
    case FAM_cond: return {NT_cond, &Translator::cond, ACCESS_a};
    case FAM_call: return {NT_call, &Translator::call};
    case FAM_ret: return {NT_ret, &Translator::ret};
    case FAM_pushes:
      for (int j = 1; j < e.n; ++j)
        if ((&e)[j].stack != e.stack) return push;
      return e.n == 1 ? push : Template{NT_pushRun, &Translator::pushRun, ACCESS_pushRun};
    case FAM_pushRet: return push;
    case FAM_frameCall:
      // Up to four arguments, held in registers.
      static_assert(std::size(kArgRegs) == 4, "nt_framesInOne");
      if (!nt_framesInOne(e)) return push;
      return {NT_frame, &Translator::frame};
    case FAM_pop: return pop;
    case FAM_popRun: return e.m <= 1 ? pop : Template{NT_popRun, &Translator::popRun, ACCESS_popRun};
    default: break;
  }
  return {NT_boundary, &Translator::boundaryEntry};
}

// ---- control ----

// A line writes the position cells only where a call out needs it to
// (position.cpp).
void Translator::line(int k, const rinst&) { recordLine(k); }

void Translator::stop(int k, const rinst&) {
  mCallsOut[static_cast<std::size_t>(k)] = true;
  writePosition(k);
  storeTops();
  a.rm(X64F_lea_r64_m, X64_RAX, X64Mem{kEntries, k << kEntryShift});
  a.jmp(mExit);
}

void Translator::jump(int, const rinst& e) { a.jmp(bodyAt(e.t)); }

// The branch of a cond on the 32 bits in eax: mIsTrueBits.
void Translator::branchOnEax(const rinst& c) {
  a.rr(X64F_test_rm32_r32, X64_RAX, X64_RAX);
  branch(X64_NE, c);
}

// The two ways of a cond taken by a branch on cc from a fused operation: the
// cond's own entry is then reached only by jumps, so it goes out of line,
// and the entry after it follows here, often one of the two ways.
void Translator::branch(X64Cond cc, const rinst& c) {
  mDeferNext = true;
  const rinst* next = &c + 1;
  if (c.t == next) return a.jcc(static_cast<X64Cond>(cc ^ 1), bodyAt(c.f));
  a.jcc(cc, bodyAt(c.t));
  if (c.f != next) a.jmp(bodyAt(c.f));
}

// Restates mIsTrueBits: a condition of either type is true when its 32 bits
// are not all zero.
void Translator::cond(int, const rinst& e) {
  if (readRegOf(e.a) >= 0) {
    loadBits(X64_RAX, e.a);
    a.rr(X64F_test_rm32_r32, X64_RAX, X64_RAX);
  } else {
    a.m(X64F_cmp_rm32_imm8, cellOf(e.a), 0);
  }
  a.jcc(X64_NE, bodyAt(e.t));
  a.jmp(bodyAt(e.f));
}

// Restates mEnterCall (interp_internal.h); the limit, where the stack must
// grow or report, is the interpreter's.
void Translator::call(int k, const rinst& e) {
  a.rm(X64F_cmp_r64_rm, kCallTop, mem(mCells.callLimit));
  a.jcc(X64_E, slow(k));
  a.m(X64F_mov_rm32_imm32, X64Mem{kCallTop, 0}, k + 1);
  a.r(X64F_add_rm64_imm8, kCallTop, 4);
  a.jmp(at(e.t));
}

// Restates mLeaveCall; a return with no call is the interpreter's report.
// The return position is compared with the return sites of the routine the
// ret is in, each a jump straight to its code; any other goes through the
// table.
void Translator::ret(int k, const rinst&) {
  a.rm(X64F_cmp_r64_rm, kCallTop, mem(mCells.callBase));
  a.jcc(X64_E, slow(k));
  a.r(X64F_sub_rm64_imm8, kCallTop, 4);
  a.rm(X64F_movsxd_r64_rm, X64_RAX, X64Mem{kCallTop, 0});
  for (int site : likelyReturns(k)) {
    a.r(X64F_cmp_rm32_imm32, X64_RAX, site);
    a.jcc(X64_E, mAt[static_cast<std::size_t>(site)]);
  }
  a.m(X64F_jmp_rm64, X64Mem{kTable, 0, X64_RAX, 8});
}

// The return sites of the calls of the routine whose entry is the last
// before entry k, those within the routine first (the recursion's), at most
// kMostDirectReturns.
const std::vector<int>& Translator::likelyReturns(int k) {
  if (!mReturnsFound) findLikelyReturns();
  auto owner = std::upper_bound(mRoutineEntries.begin(), mRoutineEntries.end(), k);
  if (owner == mRoutineEntries.begin()) return mNoReturns;
  return mReturnsOf[static_cast<std::size_t>(owner - mRoutineEntries.begin() - 1)];
}

void Translator::findLikelyReturns() {
  mReturnsFound = true;
  for (int c = 0; c + 1 < mEntries.count; ++c)
    if (isReturnSite(c + 1)) mRoutineEntries.push_back(indexOf(mEntries.first[c].t));
  std::sort(mRoutineEntries.begin(), mRoutineEntries.end());
  mRoutineEntries.erase(std::unique(mRoutineEntries.begin(), mRoutineEntries.end()), mRoutineEntries.end());
  mReturnsOf.assign(mRoutineEntries.size(), {});
  std::vector<std::vector<int>> outside(mRoutineEntries.size());
  for (int c = 0; c + 1 < mEntries.count; ++c) {
    if (!isReturnSite(c + 1)) continue;
    const int callee = indexOf(mEntries.first[c].t);
    const auto at = static_cast<std::size_t>(std::lower_bound(mRoutineEntries.begin(), mRoutineEntries.end(), callee) -
                                             mRoutineEntries.begin());
    const bool inside = c >= callee && (at + 1 == mRoutineEntries.size() || c < mRoutineEntries[at + 1]);
    (inside ? mReturnsOf[at] : outside[at]).push_back(c + 1);
  }
  for (std::size_t r = 0; r < mReturnsOf.size(); ++r) {
    std::vector<int>& sites = mReturnsOf[r];
    sites.insert(sites.end(), outside[r].begin(), outside[r].end());
    if (sites.size() > kMostDirectReturns) sites.resize(kMostDirectReturns);
  }
}

// ---- stacks ----

X64Reg Translator::topOf(const rstack* s) const { return s == mCells.localStack ? kLocalTop : kReturnTop; }

// Restates rstack_push32.
void Translator::push(int k, const rinst& e) {
  X64Reg top = topOf(e.stack);
  a.rm(X64F_cmp_r64_rm, top, mem(&e.stack->end));
  a.jcc(X64_E, slow(k));
  if (!deadValue(&e)) {
    loadCellBits(X64_RCX, e);
    a.rm(X64F_mov_rm_r32, X64_RCX, X64Mem{top, 0});
  }
  if (!surePush(&e)) a.m(X64F_mov_rm32_imm32, X64Mem{top, 4}, e.type);
  a.r(X64F_add_rm64_imm8, top, 8);
}

// Restates rstack_popIf: a pop onto an empty stack or of another type is the
// interpreter's report; a return site's pop of a local that the local
// stack's discipline proves on top, of its type (live.cpp), checks neither.
void Translator::pop(int k, const rinst& e) {
  X64Reg top = topOf(e.stack);
  if (!surePop(&e)) {
    X64Label fails = slow(k);
    a.rm(X64F_cmp_r64_rm, top, mem(rstack_baseCell(e.stack->base)));
    a.jcc(X64_E, fails);
    a.m(X64F_cmp_rm32_imm32, X64Mem{top, -4}, e.type);
    a.jcc(X64_NE, fails);
  }
  if (!deadValue(&e)) {
    a.rm(X64F_mov_r32_rm, X64_RCX, X64Mem{top, -8});
    storeCellBits(X64_RCX, e);
  }
  a.r(X64F_sub_rm64_imm8, top, 8);
}

// Room for bytes more on the stack whose top is in top, or the slow path.
void Translator::needRoom(X64Reg top, const rstack& s, int bytes, X64Label slowPath) {
  a.rm(X64F_lea_r64_m, X64_RAX, X64Mem{top, bytes});
  a.rm(X64F_cmp_r64_rm, X64_RAX, mem(&s.end));
  a.jcc(X64_A, slowPath);
}

// Restates rstack_pushBlock: the pushes of entries[0] .. entries[n-1] onto
// the stack whose top is in top, room made already; scratch is the register
// the values pass through. A value no one reads is not written, nor a type
// no pop checks (live.cpp).
void Translator::pushBlock(X64Reg top, const rinst* entries, int n, X64Reg scratch) {
  for (int j = 0; j < n; ++j) {
    if (!deadValue(&entries[j])) {
      loadCellBits(scratch, entries[j]);
      a.rm(X64F_mov_rm_r32, scratch, X64Mem{top, 8 * j});
    }
    if (!surePush(&entries[j])) a.m(X64F_mov_rm32_imm32, X64Mem{top, 8 * j + 4}, entries[j].type);
  }
  a.r(X64F_add_rm64_imm32, top, 8 * n);
}

// A run of pushes onto one stack: room made once, the top moved once.
void Translator::pushRun(int k, const rinst& e) {
  X64Reg top = topOf(e.stack);
  needRoom(top, *e.stack, 8 * e.n, slow(k));
  pushBlock(top, &e, e.n, X64_RDX);
  a.jmp(bodyOf(k + e.n));
}

// Restates rstack_popBlock: the head of a run of pops that takes from one
// stack (a return site's locals), the types checked, then the values moved
// and the top moved once. Where the stack holds too few or a type differs,
// the interpreter runs the pops one by one up to the report; where the
// discipline proves the block (live.cpp), nothing is checked.
void Translator::popRun(int k, const rinst& e) {
  const int m = e.m;
  X64Reg top = topOf(e.stack);
  bool sure = true;
  for (int j = 0; j < m; ++j) sure = sure && surePop(&e + j);
  if (!sure) {
    X64Label fails = slow(k);
    a.rr(X64F_mov_r64_rm, X64_RCX, top);
    a.rm(X64F_sub_r64_rm, X64_RCX, mem(rstack_baseCell(e.stack->base)));
    a.r(X64F_cmp_rm64_imm32, X64_RCX, 8 * m);
    a.jcc(X64_B, fails);
    for (int j = 0; j < m; ++j) {
      a.m(X64F_cmp_rm32_imm32, X64Mem{top, -8 * j - 4}, (&e)[j].type);
      a.jcc(X64_NE, fails);
    }
  }
  for (int j = 0; j < m; ++j) {
    if (deadValue(&e + j)) continue;
    a.rm(X64F_mov_r32_rm, X64_RDX, X64Mem{top, -8 * j - 8});
    storeCellBits(X64_RDX, (&e)[j]);
  }
  a.r(X64F_sub_rm64_imm32, top, 8 * m);
  a.jmp(bodyOf(k + m));
}

// Restates the run loop's frame call (mFrameCallOf): the argument pushes,
// the local pushes, the call and the routine's parameter pops in one
// template. Both stacks are checked for room first, so the interpreter can
// run the whole entry instead where one must grow.
void Translator::frame(int k, const rinst& e) {
  const int args = e.n;
  const int locals = e.m;
  X64Label grow = slow(k);
  if (locals > 0) needRoom(kLocalTop, *mCells.localStack, 8 * locals, grow);
  a.rm(X64F_cmp_r64_rm, kCallTop, mem(mCells.callLimit));
  a.jcc(X64_E, grow);
  const rinst* ip = &e;
  for (int j = 0; j < args; ++j) a.rm(X64F_mov_r32_rm, kArgRegs[j], mem(ip[j].cell));
  const rinst* local = ip + args;
  if (locals > 0) pushBlock(kLocalTop, local, locals, X64_R9);
  const rinst* callEntry = local + locals;
  a.m(X64F_mov_rm32_imm32, X64Mem{kCallTop, 0}, indexOf(callEntry) + 1);
  a.r(X64F_add_rm64_imm8, kCallTop, 4);
  // The routine's pops take the arguments from the top: the last pushed first.
  const rinst* params = callEntry->t;
  for (int j = 0; j < args; ++j) a.rm(X64F_mov_rm_r32, kArgRegs[args - 1 - j], mem(params[j].cell));
  a.jmp(at(params + args));
}

// ---- the way back ----

// An entry the tier does not translate: the interpreter runs it (a generic
// entry straight through its family's handler), then the entry it names.
void Translator::boundaryEntry(int k, const rinst& e) {
  ++mBoundaryEntries;
  // A generic entry goes straight to its family's handler, any other to its code's.
  ReEntryHandler handler = re_tierCodeEntry(e.code);
  if (e.code == K_generic) handler = re_tierFamilyEntry(gvProgram[static_cast<std::size_t>(k)].opcode);
  boundary(k, k + 1 < mEntries.count, handler);
}

// The entry k run by the interpreter, then the entry it names: the next one
// without a table lookup where the code falls through to it. handler: the
// function that runs the entry; null for re_tierEntry.
void Translator::boundary(int k, bool nextFallsThrough, ReEntryHandler handler) {
  mCallsOut[static_cast<std::size_t>(k)] = true;
  writePosition(k);
  a.rm(X64F_lea_r64_m, kArg, X64Mem{kEntries, k << kEntryShift});
  if (handler == nullptr) handler = &re_tierEntry;
  a.oimm64(X64_RAX, reinterpret_cast<std::uintptr_t>(handler));
  callOut(X64_RAX);
  if (nextFallsThrough) {
    a.rm(X64F_lea_r64_m, X64_RCX, X64Mem{kEntries, (k + 1) << kEntryShift});
    a.rr(X64F_cmp_r64_rm, X64_RAX, X64_RCX);
    a.jcc(X64_E, mAt[static_cast<std::size_t>(k) + 1]);
  }
  dispatchRax();
}

}  // namespace tami
#endif
