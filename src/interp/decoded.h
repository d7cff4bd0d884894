#pragma once
// The decoded form of the store, private to src/interp: one entry per
// instruction plus one for the end of the store (the entries and their codes
// are in tier.h, which a tier reads), each naming the handler of the run
// loop (run_loop.cpp) that runs it. decode.cpp chooses the codes, once
// before a run, by opcode and by the types of the operands, so that running an
// entry tests no type and reads no opcode; anything else a handler would have
// to decide at run time goes to the generic code, which runs the family's
// mRun handler exactly as a fetch from the store would.
//
// Fused entries run a sequence the compiler always emits in one dispatch; the
// patterns are the rows of kFusions in decode.cpp. A fused entry has the
// effects of its instructions in their order and stands at the index of the
// first one: the entries of the others stay as they are, so a transfer into
// the middle of a fused sequence runs the rest of it from there.
#include <string>
#include <vector>

#include "interp/tier.h"

namespace tami {

// The decoded form's state, reset with one assignment.
struct DecodedState {
  std::vector<rinst> mDecoded;
  const rinst* mEntries = nullptr;  // mDecoded's first entry
  // A label whose index a run can never change: no instruction of the store
  // can write the index of any label.
  bool mLabelsAreFixed = true;
};
extern DecodedState mDec;

// Whether a line entry and the entry after it run in one dispatch (the loop's
// label dispatch has a lined twin of every code).
#if defined(__GNUC__) && !defined(TAMI_SWITCH_DISPATCH)
#define TAMI_LABEL_DISPATCH 1
inline constexpr bool kLinesFuse = true;
#else
inline constexpr bool kLinesFuse = false;
#endif

#ifdef TAMI_CODE_COUNTS
// The coverage build's count of the runs of a code or a lined code, written
// when the process ends into a file of its own in the folder that
// TAMI_CODE_COUNTS names: a line "name count" for each. `make coverage`
// lists from these files the codes that no test runs.
void mCountRun(int code);
#endif

// The code of a family with a variant, and of a binary opcode with a follow,
// or K_generic when there is none: the one computation of a code number.
int re_codeOf(Family family, int variant, int opcode = OP_nop, int follow = FOLLOW_none);

// Decodes gvProgram into mDec; familyOnly decodes every instruction but the
// stop to the generic code, and fuses nothing.
void re_decode(bool familyOnly);
// The decoded store, an entry a line: its index, the name of its code (after
// "line+" for a lined code), the length of a run, the arguments and locals
// of a frame call, the targets of a jump, a call or a cond. What the
// decoder's tests compare.
std::string re_dumpDecoded();

}  // namespace tami
