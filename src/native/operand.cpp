// What each template declares it reads and writes and where its code goes
// on to (what the allocator of regs.cpp reads); where a template finds its
// operands and leaves its result: the register the allocator gave the value
// in this entry, or its symbol; and
// the labels of each entry's code, the write-backs before a call out and the
// stubs that load the values in registers where the table enters an entry.
#include "native/translator.h"

#ifdef TAMI_NATIVE_TIER
#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "core/sym.h"

namespace tami {

namespace {

// Loops deeper than this weigh no more.
constexpr int kDeepest = 6;

int mFind(std::vector<int>& parent, int k) {
  while (parent[static_cast<std::size_t>(k)] != k) {
    parent[static_cast<std::size_t>(k)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(k)])];
    k = parent[static_cast<std::size_t>(k)];
  }
  return k;
}

}  // namespace

// ---- what each template declares ----

void Translator::operandsOf(int k, const Template& t, Operands& o) const {
  const rinst& e = mEntries.first[k];
  o.reads.clear();
  o.writes.clear();
  switch (t.access) {
    case ACCESS_a: o.reads.push_back(e.a); break;
    case ACCESS_b_a:
      o.reads.push_back(e.b);
      o.writes.push_back(e.a);
      break;
    case ACCESS_bc_a:
      o.reads.push_back(e.b);
      o.reads.push_back(e.c);
      o.writes.push_back(e.a);
      break;
    case ACCESS_push: o.reads.push_back(e.a); break;
    case ACCESS_pop: o.writes.push_back(e.a); break;
    case ACCESS_pushRun:
      for (int j = 0; j < e.n; ++j) o.reads.push_back((&e)[j].a);
      break;
    case ACCESS_popRun:
      for (int j = 0; j < e.m; ++j) o.writes.push_back((&e)[j].a);
      break;
    default: break;
  }
}

// The entries the code of entry k goes on to within translated code.
void Translator::successorsIn(int k, const Template& t, std::vector<int>& to) const {
  const rinst& e = mEntries.first[k];
  to.clear();
  if (t.access == ACCESS_barrier) return;
  if (t.thenBranch || t.emit == &Translator::compareAndBranch) {
    const rinst& c = mEntries.first[k + 1];
    to = {indexOf(c.t), indexOf(c.f)};
    return;
  }
  switch (t.name) {
    case NT_jump: to = {indexOf(e.t)}; return;
    case NT_cond: to = {indexOf(e.t), indexOf(e.f)}; return;
    default: break;
  }
  const int next = k + (t.access == ACCESS_pushRun ? e.n : t.access == ACCESS_popRun ? e.m : 1);
  if (next < mEntries.count) to = {next};
}

// Whether entry k's template has a slow path: the stacks' pushes and pops,
// a division by a variable.
bool Translator::mayCallOut(int k, const Template& t) const {
  const rinst& e = mEntries.first[k];
  switch (t.access) {
    case ACCESS_push:
    case ACCESS_pop:
    case ACCESS_pushRun:
    case ACCESS_popRun: return true;
    case ACCESS_bc_a: break;
    default: return false;
  }
  if (kCodes[e.code].family != FAM_binary) return false;
  const int op = kCodes[e.code].opcode;
  int shift = 0;
  if (op == OP_mod) return kCodes[e.code].variant == 0 && !constantPowerOfTwo(e.c, shift);
  return op == OP_div && (kCodes[e.code].variant != 0 || !constantPowerOfTwo(e.c, shift));
}

// An int or rat variable (or temporary): a literal stays where it is.
bool Translator::inRegisters(const sym* s) const {
  return s != nullptr && (s->type == T_int || s->type == T_rat) && s->representation == REP_identifier;
}

// The allocator's view of every entry (regs.h), from the templates'
// declarations: its operands' values, where it goes on to, whether it is a
// barrier or has a slow path, its weight by the loops around it; then its
// groups, and the labels of the bodies the table does not enter directly.
void Translator::allocate() {
  const auto n = static_cast<std::size_t>(mEntries.count);
  std::vector<RegsNode> nodes(n);
  std::vector<const sym*> values;
  std::unordered_map<const sym*, int> number;
  auto valueOf = [&](const sym* s) {
    if (!inRegisters(s)) return -1;
    auto [it, fresh] = number.try_emplace(s, static_cast<int>(values.size()));
    if (fresh) values.push_back(s);
    return it->second;
  };
  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  std::vector<int> depth(n + 1, 0);
  mRegs.mCallsOut.assign(n, false);
  mRegs.mBarrier.assign(n, false);
  std::vector<int> pool;
  Operands o;
  std::vector<int> to;
  for (std::size_t k = 0; k < n; ++k) {
    const int ki = static_cast<int>(k);
    const Template t = templateOf(ki, mEntries.first[k]);
    RegsNode& node = nodes[k];
    operandsOf(ki, t, o);
    node.from = static_cast<int>(pool.size());
    for (const sym* s : o.reads)
      if (int v = valueOf(s); v >= 0) pool.push_back(v);
    node.writesFrom = static_cast<int>(pool.size());
    for (const sym* s : o.writes)
      if (int v = valueOf(s); v >= 0) pool.push_back(v);
    node.to = static_cast<int>(pool.size());
    if ((t.name == NT_set_ii || t.name == NT_set_rr) && node.writesFrom > node.from)
      node.copyFrom = pool[static_cast<std::size_t>(node.from)];
    const bool branches = t.thenBranch || t.emit == &Translator::compareAndBranch;
    if (branches && !o.writes.empty() && o.writes[0] != nullptr && o.writes[0]->temp)
      node.consumedAfter = valueOf(o.writes[0]);
    node.barrier = t.access == ACCESS_barrier;
    node.callsOut = mayCallOut(ki, t);
    node.writesThrough = t.access == ACCESS_pop || t.access == ACCESS_popRun;
    mRegs.mCallsOut[k] = node.callsOut;
    mRegs.mBarrier[k] = node.barrier;
    successorsIn(ki, t, to);
    for (std::size_t j = 0; j < to.size() && j < 2; ++j) {
      const int s = to[j];
      node.next[j] = s;
      parent[static_cast<std::size_t>(mFind(parent, s))] = mFind(parent, ki);
      if (s <= ki) ++depth[static_cast<std::size_t>(s)], --depth[k + 1];
    }
  }
  // The groups, in entry order, and each entry's weight by its loops.
  std::unordered_map<int, int> groupOfRoot;
  std::vector<std::vector<int>> groups;
  int d = 0;
  for (std::size_t k = 0; k < n; ++k) {
    d += depth[k];
    nodes[k].weight = 1;
    for (int j = 0; j < std::min(d, kDeepest); ++j) nodes[k].weight *= 10;
    auto [it, fresh] = groupOfRoot.try_emplace(mFind(parent, static_cast<int>(k)), static_cast<int>(groups.size()));
    if (fresh) groups.emplace_back();
    groups[static_cast<std::size_t>(it->second)].push_back(static_cast<int>(k));
  }
  mRegs.mLists.assign(n, {});
  // Every operand the plan lists is one of the pool's: room for all at
  // once, not a chain of doublings, each left behind in the heap.
  mRegs.mOperands.reserve(pool.size());
  regs_allocate(mRegs, nodes, values, pool, groups);
  mRegs.mValues = std::move(values);
  mBody.assign(n, X64Label{});
  for (std::size_t k = 0; k < n; ++k)
    if (mRegs.mBarrier[k] ? !mRegs.storesAt(static_cast<int>(k)).empty() : !mRegs.loadsAt(static_cast<int>(k)).empty())
      mBody[k] = a.label();
}

// ---- the operands' places ----

// A value's register where the template reads it, and where it writes it;
// a value the template did not declare but which is in a register here is a
// fault (the template would read or write its stale symbol).
int Translator::readRegOf(const sym* s) {
  if (!mAllocates || mAccess == ACCESS_barrier || s == nullptr) return -1;
  if (declared(s)) return mRegs.readReg(mEntry, s);
  for (const RegsPlace& p : mRegs.loadsAt(mEntry)) mRegFault = mRegFault || mRegs.symOf(p) == s;
  return -1;
}

int Translator::writeRegOf(const sym* s) {
  if (!mAllocates || mAccess == ACCESS_barrier || s == nullptr) return -1;
  if (declared(s)) return mRegs.writeReg(mEntry, s);
  for (const RegsPlace& p : mRegs.loadsAt(mEntry)) mRegFault = mRegFault || mRegs.symOf(p) == s;
  return -1;
}

bool Translator::declared(const sym* s) const {
  return std::find(mDeclared.reads.begin(), mDeclared.reads.end(), s) != mDeclared.reads.end() ||
         std::find(mDeclared.writes.begin(), mDeclared.writes.end(), s) != mDeclared.writes.end();
}

void Translator::operand(X64FormId form, int reg, const sym* s) {
  const int r = readRegOf(s);
  if (r >= 0)
    a.rr(form, reg, static_cast<X64Reg>(r));
  else
    a.rm(form, reg, cellOf(s));
}

void Translator::loadInt(X64Reg dst, const sym* s) {
  const int r = readRegOf(s);
  if (r < 0) return a.rm(X64F_mov_r32_rm, dst, cellOf(s));
  if (r != dst) a.rr(X64F_mov_r32_rm, dst, static_cast<X64Reg>(r));
}

void Translator::storeInt(X64Reg src, const sym* s) {
  const int r = writeRegOf(s);
  if (r < 0) return a.rm(X64F_mov_rm_r32, src, cellOf(s));
  if (r != src) a.rr(X64F_mov_r32_rm, r, src);
}

void Translator::loadRat(X64Xmm dst, const sym* s) {
  const int r = readRegOf(s);
  if (r < 0) return a.rm(X64F_movss_x_rm, dst, cellOf(s));
  if (r != dst) a.rr(X64F_movaps_x_rm, dst, static_cast<X64Reg>(r));
}

void Translator::storeRat(X64Xmm src, const sym* s) {
  const int r = writeRegOf(s);
  if (r < 0) return a.rm(X64F_movss_rm_x, src, cellOf(s));
  if (r != src) a.rr(X64F_movaps_x_rm, r, static_cast<X64Reg>(src));
}

void Translator::loadBits(X64Reg dst, const sym* s) {
  const int r = s->type == T_rat ? readRegOf(s) : -1;
  if (r >= 0) return a.rr(X64F_movd_rm32_x, r, dst);
  loadInt(dst, s);
}

void Translator::storeBits(X64Reg src, const sym* s) {
  if (s->type != T_rat) return storeInt(src, s);
  const int r = writeRegOf(s);
  if (r >= 0) return a.rr(X64F_movd_x_rm32, r, src);
  a.rm(X64F_mov_rm_r32, src, cellOf(s));
}

void Translator::loadCellBits(X64Reg dst, const rinst& e) {
  if (e.a != nullptr && nt_cellOf(e.a) == e.cell) return loadBits(dst, e.a);
  a.rm(X64F_mov_r32_rm, dst, mem(e.cell));
}

// A pop writes its value through: into its symbol, and into its register
// where it has one and is read after (so a routine's parameters, popped once
// and read often, are never written back).
void Translator::storeCellBits(X64Reg src, const rinst& e) {
  a.rm(X64F_mov_rm_r32, src, mem(e.cell));
  if (e.a == nullptr || nt_cellOf(e.a) != e.cell) return;
  const int r = writeRegOf(e.a);
  if (r < 0 || !mRegs.writeLive(mEntry, e.a)) return;
  a.rr(e.a->type == T_rat ? X64F_movd_x_rm32 : X64F_mov_r32_rm, r, src);
}

// ---- where entries begin ----

X64Label Translator::bodyOf(int k) {
  const X64Label body = mBody.empty() ? X64Label{} : mBody[static_cast<std::size_t>(k)];
  return body.id >= 0 ? body : mAt[static_cast<std::size_t>(k)];
}

// Entry k's labels: a barrier's body writes back its dirty values, and the
// table enters it after them (memory holds every value there); any other
// entry's body expects its live values in their registers, and the table
// enters it through a stub that loads them (loadStubs).
void Translator::bindEntry(int k, const Template& t) {
  const X64Label body = bodyOf(k);
  if (body.id == mAt[static_cast<std::size_t>(k)].id) return a.bind(body);
  a.bind(body);
  if (t.access != ACCESS_barrier) return;
  writeBack(k);
  a.bind(mAt[static_cast<std::size_t>(k)]);
}

void Translator::writeBack(int k) {
  for (const RegsPlace& p : mRegs.storesAt(k)) {
    const sym* s = mRegs.symOf(p);
    a.rm(s->type == T_rat ? X64F_movss_rm_x : X64F_mov_rm_r32, p.reg, cellOf(s));
  }
}

void Translator::loadStubs() {
  for (std::size_t k = 0; k < mBody.size(); ++k) {
    if (mBody[k].id < 0 || mRegs.mBarrier[k]) continue;
    a.bind(mAt[k]);
    for (const RegsPlace& p : mRegs.loadsAt(static_cast<int>(k))) {
      const sym* s = mRegs.symOf(p);
      a.rm(s->type == T_rat ? X64F_movss_x_rm : X64F_mov_r32_rm, p.reg, cellOf(s));
    }
    a.jmp(mBody[k]);
  }
}

// Windows' callee keeps xmm6 to xmm15: the prologue saves them above the
// home area where the allocator uses them, the epilogue restores them.
void Translator::saveKeptXmm([[maybe_unused]] bool save) {
#ifdef _WIN32
  if (!mRegs.usesKeptXmm()) return;
  for (int x = kFirstKeptXmm; x <= X64_XMM15; ++x) {
    const X64Mem slot{X64_RSP, 40 + 16 * (x - kFirstKeptXmm)};
    a.rm(save ? X64F_movups_rm_x : X64F_movups_x_rm, x, slot);
  }
#endif
}

}  // namespace tami
#endif
