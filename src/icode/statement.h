#pragma once
// The Kelto instruction set and the instruction record. Operands point at
// symbols owned by the symbol list; an instruction never owns them.

namespace tami {

struct sym;

// Each opcode with its effect; a, b, c are operands 1 to 3, "the stack" of
// pushl/popl is the local stack, of pushr/popr the return stack.
// clang-format off
#define TAMI_OPCODES(X)                                                                     \
  X(nop)   /* nothing */                                                                    \
  X(line)  /* records itself: run-time reports name its file a and line */                  \
  X(jump)  /* continues at the index held by label a */                                     \
  X(stop)  /* ends the run */                                                               \
  X(cond)  /* continues at label b if a is true (not all bits zero), else at label c */     \
  X(call)  /* pushes the next index on the call stack, continues at routine a's entry */    \
  X(ret)   /* continues at the index popped from the call stack */                          \
  X(xir)   /* a = b, the int b stored as a rat */                                           \
  X(xis)   /* a = the decimal text of the int b */                                          \
  X(xri)   /* a = the rat b truncated to an int */                                          \
  X(xrs)   /* a = the text of the rat b */                                                  \
  X(xsi)   /* a = the int read from the text b */                                           \
  X(xsr)   /* a = the rat read from the text b */                                           \
  X(set)   /* a = b under a's store rule */                                                 \
  X(pushl) /* pushes a copy of a on the local stack */                                      \
  X(popl)  /* pops the local stack into a, which must have the top's type */                \
  X(pushr) /* pushes a copy of a on the return stack */                                     \
  X(popr)  /* pops the return stack into a, which must have the top's type */               \
  X(add)   /* a = b + c */                                                                  \
  X(sub)   /* a = b - c */                                                                  \
  X(mult)  /* a = b * c */                                                                  \
  X(div)   /* a = b / c; c zero is fatal */                                                 \
  X(mod)   /* a = b mod c on ints, the sign of b; c zero is fatal */                        \
  X(pow)   /* a = b to the power c */                                                       \
  X(neg)   /* a = -b */                                                                     \
  X(rand)  /* a = the next random int, where a is an int */                                 \
  X(eq)    /* a = 1 if b = c, else 0 */                                                     \
  X(neq)   /* a = 1 if b != c, else 0 */                                                    \
  X(lt)    /* a = 1 if b < c, else 0 */                                                     \
  X(gt)    /* a = 1 if b > c, else 0 */                                                     \
  X(lteq)  /* a = 1 if b <= c, else 0 */                                                    \
  X(gteq)  /* a = 1 if b >= c, else 0 */                                                    \
  X(or_)   /* a = 1 if b or c is not zero, else 0 */                                        \
  X(and_)  /* a = 1 if b and c are both not zero, else 0 */                                 \
  X(cat)   /* a = the text b followed by the text c */                                      \
  X(seq)   /* a = 1 if the texts b and c are equal, else 0 */                               \
  X(sneq)  /* a = 1 if the texts b and c differ, else 0 */                                  \
  X(cin)   /* reads a line of the console into a */                                         \
  X(cout)  /* writes the value of a to the console */                                       \
  X(asc)   /* a = the character of code b (a text b: of its first byte's code) */           \
  X(fio)   /* file operation a (open, close, read, write) on handle b, c */
// clang-format on

enum Opcode : int {
#define X(name) OP_##name,
  TAMI_OPCODES(X)
#undef X
      OP_COUNT
};
static_assert(OP_COUNT == 41);

extern const char* const gvsTACStrings[OP_COUNT];

// Whether an instruction is one that an expression's operators compile to (a
// conversion, a binary operator, a negation): it computes a from b and c and
// changes nothing else, but for a run-time report.
constexpr bool statement_isOperation(int opcode) {
  switch (opcode) {
    case OP_xir:
    case OP_xis:
    case OP_xri:
    case OP_xrs:
    case OP_xsi:
    case OP_xsr:
    case OP_add:
    case OP_sub:
    case OP_mult:
    case OP_div:
    case OP_mod:
    case OP_pow:
    case OP_neg:
    case OP_eq:
    case OP_neq:
    case OP_lt:
    case OP_gt:
    case OP_lteq:
    case OP_gteq:
    case OP_or_:
    case OP_and_:
    case OP_cat:
    case OP_seq:
    case OP_sneq: return true;
    default: return false;
  }
}

struct statement {
  int opcode = OP_nop;
  sym* operand1 = nullptr;
  sym* operand2 = nullptr;
  sym* operand3 = nullptr;
  int lineno = 0;
};

inline statement statement_new(int opcode, sym* a, sym* b, sym* c) { return statement{opcode, a, b, c, 0}; }

}  // namespace tami
