#pragma once
// What a tier that runs the decoded form in place of the run loop may use of
// the interpreter, and nothing more: the decoded entries (what each names and
// the codes that say how it runs), the cells of the run's state that
// translated code reads and writes in place (the stacks' tops and limits, the
// position a line records), the one call that runs an entry as the loop
// would, the family handlers of generic entries, and the state a stop leaves.
// What any entry computes is in rules.h, which a tier reads beside this.
//
// The driver chooses the tier (re_setTier in re.h); the interpreter calls it
// through ReTier only and knows nothing else of it.
#include <cstdint>
#include <string>

#include "icode/operators.h"
#include "icode/statement.h"
#include "interp/rstack.h"
#include "interp/rules.h"

namespace tami {

struct sym;

// What a binary entry also runs: nothing, the cond of ip[1] on the result,
// the push of ip[1], the set of ip[1] from the result into an int or a rat,
// the push of ip[1] and the ret of ip[2], or the frame call of ip[1].
enum Follow : int {
  FOLLOW_none,
  FOLLOW_cond,
  FOLLOW_push,
  FOLLOW_setInt,
  FOLLOW_setRat,
  FOLLOW_pushRet,
  FOLLOW_frame,
  FOLLOW_COUNT
};

// The kind of work of a code; with its variant (the operand types' bits,
// or a run's length) and, for a binary code, its opcode and follow, the code.
enum Family : int {
  FAM_end,
  FAM_stop,
  FAM_generic,
  FAM_line,
  FAM_jump,
  FAM_cond,  // variant: the condition is a rat
  FAM_call,
  FAM_ret,
  FAM_pushes,   // variant: the run's length less one
  FAM_pushRet,  // a push and the ret after it
  FAM_pop,
  FAM_popRun,  // a run of pops of any length, a return site's above all
  FAM_frameCall,
  FAM_set,  // variant: mTypeBits(source rat, destination rat)
  FAM_neg,  // the same
  FAM_xir,
  FAM_xri,
  FAM_binary,  // variant: mTypeBits(left rat, right rat, destination rat)
  FAM_text,    // variant: a TextWork
  FAM_COUNT
};

// The text and I/O instructions with a code of their own: none of them can
// report, so none brings the report position up to date first (a fio that
// might runs as the generic entry does).
enum TextWork : int {
  TEXT_cat,      // cat of three texts
  TEXT_catSet,   // cat into a temporary, then the set from it, its one reader
  TEXT_set,      // set of a text
  TEXT_setTemp,  // set of a text from a temporary, its one reader
  TEXT_xis,      // xis
  TEXT_xsi,      // xsi
  TEXT_asc,      // asc
  TEXT_cout,     // cout
  TEXT_seqCond,  // seq or sneq of two texts, then the cond of its result
  TEXT_sneqCond,
  TEXT_seq,  // seq or sneq of two texts into a rat
  TEXT_sneq,
  TEXT_push,  // a push or a pop of a text
  TEXT_pop,
  TEXT_fio,        // fio: the read or write of a line, or else the family's
  TEXT_xisCatSet,  // xis into a temporary, then a catSet that it is an operand of
  TEXT_WORKS
};

// A run of pushes: at most kLongestRun, unrolled, so that a run has no
// branch of its own to predict. A longer run of the compiler's is a chain of
// such runs.
inline constexpr int kLongestRun = 4;
// The most arguments a frame call passes: the most a routine takes.
inline constexpr int kFrameArgs = 32;

// The codes, each X(name, handler, family, variant); end and stop are the
// loop's own. Then every number row of kOperatorRows in one code per Follow:
// TAMI_BINARY_X(op, l, r, d, shape, follow), l, r, d the left, right and
// destination types as 0 (int) or 1 (rat), shape the same as letters (iir),
// follow the Follow's name. TAMI_BINARY_X is defined by the list's user.
// clang-format off
#define TAMI_LOOP_CODES(X) X(end, none, FAM_end, 0) X(stop, none, FAM_stop, 0)
#define TAMI_PLAIN_CODES(X)                                                       \
  X(generic, mRunDecodedGeneric, FAM_generic, 0)                                  \
  X(line, mRunDecodedLine, FAM_line, 0)                                           \
  X(jump, mRunDecodedJump, FAM_jump, 0)                                           \
  X(condInt, mRunDecodedCondInt, FAM_cond, (mTypeBits({false})))                  \
  X(condRat, mRunDecodedCondRat, FAM_cond, (mTypeBits({true})))                   \
  X(call, mRunDecodedCall, FAM_call, 0)                                           \
  X(ret, mRunDecodedRet, FAM_ret, 0)                                              \
  X(pushes1, (mRunDecodedPushes<END_next, 1>), FAM_pushes, 0)                     \
  X(pushes2, (mRunDecodedPushes<END_next, 2>), FAM_pushes, 1)                     \
  X(pushes3, (mRunDecodedPushes<END_next, 3>), FAM_pushes, 2)                     \
  X(pushes4, (mRunDecodedPushes<END_next, 4>), FAM_pushes, 3)                     \
  X(pushRet, (mRunDecodedPushes<END_ret, 1>), FAM_pushRet, 0)                     \
  X(pop, mRunDecodedPop, FAM_pop, 0)                                              \
  X(popRun, mRunDecodedPopRun, FAM_popRun, 0)                                     \
  X(frameCall, mRunDecodedFrameCall, FAM_frameCall, 0)                            \
  X(set_ii, (mRunDecodedSet<false, false>), FAM_set, (mTypeBits({false, false}))) \
  X(set_ir, (mRunDecodedSet<false, true>), FAM_set, (mTypeBits({false, true})))   \
  X(set_ri, (mRunDecodedSet<true, false>), FAM_set, (mTypeBits({true, false})))   \
  X(set_rr, (mRunDecodedSet<true, true>), FAM_set, (mTypeBits({true, true})))     \
  X(neg_ii, (mRunDecodedNeg<false>), FAM_neg, (mTypeBits({false, false})))        \
  X(neg_rr, (mRunDecodedNeg<true>), FAM_neg, (mTypeBits({true, true})))           \
  X(xir, mRunDecodedXir, FAM_xir, 0)                                              \
  X(xri, mRunDecodedXri, FAM_xri, 0)                                              \
  X(cat, mRunDecodedCat, FAM_text, TEXT_cat)                                      \
  X(catSet, mRunDecodedCatSet, FAM_text, TEXT_catSet)                             \
  X(setText, mRunDecodedSetText, FAM_text, TEXT_set)                              \
  X(setTextTemp, mRunDecodedSetTextTemp, FAM_text, TEXT_setTemp)                  \
  X(xis, mRunDecodedXis, FAM_text, TEXT_xis)                                      \
  X(xsi, mRunDecodedXsi, FAM_text, TEXT_xsi)                                      \
  X(asc, mRunDecodedAsc, FAM_text, TEXT_asc)                                      \
  X(cout, mRunDecodedCout, FAM_text, TEXT_cout)                                   \
  X(seqCond, (mRunDecodedTextCompare<true, true>), FAM_text, TEXT_seqCond)        \
  X(sneqCond, (mRunDecodedTextCompare<false, true>), FAM_text, TEXT_sneqCond)     \
  X(seq, (mRunDecodedTextCompare<true, false>), FAM_text, TEXT_seq)               \
  X(sneq, (mRunDecodedTextCompare<false, false>), FAM_text, TEXT_sneq)            \
  X(pushText, mRunDecodedPushText, FAM_text, TEXT_push)                           \
  X(popText, mRunDecodedPopText, FAM_text, TEXT_pop)                              \
  X(fio, mRunDecodedFio, FAM_text, TEXT_fio)                                      \
  X(xisCatSet, mRunDecodedXisCatSet, FAM_text, TEXT_xisCatSet)
#define TAMI_RAT_BIT_int 0
#define TAMI_RAT_BIT_rat 1
#define TAMI_TYPE_LETTER_int i
#define TAMI_TYPE_LETTER_rat r
#define TAMI_BINARY_FOLLOWS(op, l, r, d, lt, rt, dt)                                             \
  TAMI_BINARY_X(op, l, r, d, lt##rt##dt, none) TAMI_BINARY_X(op, l, r, d, lt##rt##dt, cond)      \
  TAMI_BINARY_X(op, l, r, d, lt##rt##dt, push) TAMI_BINARY_X(op, l, r, d, lt##rt##dt, setInt)    \
  TAMI_BINARY_X(op, l, r, d, lt##rt##dt, setRat) TAMI_BINARY_X(op, l, r, d, lt##rt##dt, pushRet) \
  TAMI_BINARY_X(op, l, r, d, lt##rt##dt, frame)
#define TAMI_BINARY_SHAPED(op, l, r, d, lt, rt, dt) TAMI_BINARY_FOLLOWS(op, l, r, d, lt, rt, dt)
#define TAMI_BINARY_ROW(op, l, r, d)                                                                 \
  TAMI_BINARY_SHAPED(op, TAMI_RAT_BIT_##l, TAMI_RAT_BIT_##r, TAMI_RAT_BIT_##d, TAMI_TYPE_LETTER_##l, \
                     TAMI_TYPE_LETTER_##r, TAMI_TYPE_LETTER_##d)
#define TAMI_BINARY_CODES() TAMI_NUMBER_OPERATOR_ROWS(TAMI_BINARY_ROW)
// clang-format on
static_assert(FOLLOW_COUNT == 7, "TAMI_BINARY_FOLLOWS lists every Follow");

#define TAMI_CODE_ENUM(name, handler, family, variant) K_##name,
#define TAMI_BINARY_X(op, l, r, d, shape, follow) K_##op##_##shape##_##follow,
enum DecodedCode : std::uint16_t {
  TAMI_LOOP_CODES(TAMI_CODE_ENUM) TAMI_PLAIN_CODES(TAMI_CODE_ENUM) TAMI_BINARY_CODES() K_COUNT
};
#undef TAMI_CODE_ENUM
#undef TAMI_BINARY_X

// What a code is: its name (the dump's), family, variant and, for a binary
// code, its opcode and follow.
struct CodeInfo {
  const char* name;
  Family family;
  int variant;
  int opcode = OP_nop;
  int follow = FOLLOW_none;
};
#define TAMI_CODE_INFO(name, handler, family, variant) {#name, family, variant},
#define TAMI_BINARY_X(op, l, r, d, shape, follow)                                                        \
  {#op "_" #shape TAMI_FOLLOW_SUFFIX_##follow, FAM_binary, mTypeBits({l == 1, r == 1, d == 1}), OP_##op, \
   FOLLOW_##follow},
#define TAMI_FOLLOW_SUFFIX_none ""
#define TAMI_FOLLOW_SUFFIX_cond "+cond"
#define TAMI_FOLLOW_SUFFIX_push "+push"
#define TAMI_FOLLOW_SUFFIX_setInt "+setInt"
#define TAMI_FOLLOW_SUFFIX_setRat "+setRat"
#define TAMI_FOLLOW_SUFFIX_pushRet "+pushRet"
#define TAMI_FOLLOW_SUFFIX_frame "+frame"
inline constexpr CodeInfo kCodes[K_COUNT] = {TAMI_LOOP_CODES(TAMI_CODE_INFO) TAMI_PLAIN_CODES(TAMI_CODE_INFO)
                                                 TAMI_BINARY_CODES()};
#undef TAMI_CODE_INFO
#undef TAMI_BINARY_X

// One entry per instruction plus one for the end of the store: 32 bytes with
// 8-byte pointers, so that two share a cache line (20 in WebAssembly). Its
// code names a handler chosen by opcode and operand types (a symbol's type
// never changes during a run).
struct rinst {
  std::uint16_t code = 0;
  std::uint16_t n = 0;    // the length of a run of pushes or pops; a frame call's arguments
  std::int16_t type = 0;  // push, pop: the type of the value
  std::uint16_t m = 0;    // a frame call: the locals it saves; a run of pops: those from the first's stack
  sym* a = nullptr;       // operand 1
  union {
    sym* b = nullptr;     // operand 2
    const rinst* t;       // jump, call: the target; cond: the true branch
    const statement* st;  // line: the instruction itself
    void* cell;           // push, pop: the 32 value bits of operand 1
  };
  union {
    sym* c = nullptr;  // operand 3
    const rinst* f;    // cond: the false branch
    rstack* stack;     // push, pop: the stack
  };
};
static_assert(sizeof(rinst) == 8 + 3 * sizeof(void*));

// A lined code: a line entry that runs the entry of code after it; the
// code after the line of a lined code.
constexpr int re_linedCode(int code) { return K_COUNT + code; }
constexpr bool re_isLined(int code) { return code >= K_COUNT; }
constexpr int re_unlinedCode(int lined) { return lined - K_COUNT; }
// The name of a code or a lined code ("line+" and the code's): what the
// dumps of the decoded form show (decode.cpp).
std::string re_codeName(int code);

// ---- the tier's side of a run ----

// A tier, as the driver registers it: run translates the decoded form and
// runs it from the entry start to a stop (false, with nothing run, where the
// tier does not apply); caught keeps the exception being handled, which must
// not unwind through the tier's code, for run to throw again; reset gives
// back what the last translation made.
struct ReTier {
  bool (*run)(int start);
  void (*caught)();
  void (*reset)();
};

// The decoded form of the run: its entries in store order, the end entry
// last.
struct ReEntries {
  const rinst* first = nullptr;
  int count = 0;
};
ReEntries re_tierEntries();

// The cells of the run's state that translated code reads and writes in
// place. near is the run's state itself, from which these cells (and, as a
// rule, the program's symbols) lie within a 32-bit displacement; the stack
// that an entry names (rinst::stack) is one of the two, whose own cells are
// its top and end and rstack_baseCell of its array.
struct ReTierCells {
  const void* near = nullptr;
  rstack* localStack = nullptr;
  rstack* returnStack = nullptr;
  // The call stack: return positions as entry indices, 4 bytes each.
  std::int32_t* const* callBase = nullptr;
  std::int32_t** callTop = nullptr;
  std::int32_t* const* callLimit = nullptr;  // a push here must grow it first, or report
  // The position of the last line entry run, as a line entry records it.
  const statement** line = nullptr;
  const void** file = nullptr;
};
ReTierCells re_tierCells();

// Runs the entry at ip as the run loop would and gives the entry to run
// next: the tier's one way into the interpreter. An exception is handed to
// the tier's caught, and the result is null.
const rinst* re_tierEntry(const rinst* ip);
// The same for a generic entry of this opcode, a function of its own per
// family (no dispatch on the opcode).
using ReEntryHandler = const rinst* (*)(const rinst*);
ReEntryHandler re_tierFamilyEntry(int opcode);
// The same for an entry of a text code (FAM_text in TAMI_PLAIN_CODES), the
// only plain codes the tier hands to the interpreter: its own handler without
// the dispatch of re_tierEntry; null for any other code.
ReEntryHandler re_tierCodeEntry(int code);
// The state a stop at this entry leaves: the cursor after it, the position
// brought up to date.
void re_stopAt(const rinst* stop);

}  // namespace tami