#pragma once
// The Kelto instruction set and the instruction record. Operands point at
// symbols owned by the symbol list; an instruction never owns them.

namespace tami {

struct sym;

// clang-format off
#define TAMI_OPCODES(X)                                                           \
  X(nop) X(line) X(jump) X(stop) X(cond) X(call) X(ret) X(xir) X(xis) X(xri)     \
  X(xrs) X(xsi) X(xsr) X(set) X(pushl) X(popl) X(pushr) X(popr) X(add) X(sub)    \
  X(mult) X(div) X(mod) X(pow) X(neg) X(rand) X(eq) X(neq) X(lt) X(gt) X(lteq)   \
  X(gteq) X(or_) X(and_) X(cat) X(seq) X(sneq) X(cin) X(cout) X(asc) X(fio)
// clang-format on

enum Opcode : int {
#define X(name) OP_##name,
  TAMI_OPCODES(X)
#undef X
      OP_COUNT
};
static_assert(OP_COUNT == 41);

extern const char* const gvsTACStrings[OP_COUNT];

struct statement {
  int opcode = OP_nop;
  sym* operand1 = nullptr;
  sym* operand2 = nullptr;
  sym* operand3 = nullptr;
  int lineno = 0;
};

inline statement statement_new(int opcode, sym* a, sym* b, sym* c) { return statement{opcode, a, b, c, 0}; }

}  // namespace tami
