// The instruction store. Owns every statement; operands point at symbols owned
// by the symbol list. Written while compiling, switched once to reading, never
// back. The capacity is reserved up front, so a statement never moves while the
// store lives: the interpreter keeps pointers to them across jumps.
#include "icode/icm.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/k.h"
#include "core/scope.h"
#include "core/sym.h"
#include "report/err.h"
#include "report/global.h"
#include "report/messages.h"

namespace tami {

namespace {

// The mnemonics come from the opcode list itself, so codes and names cannot
// drift apart; `or_` and `and_` lose the underscore that keeps them clear of
// the C++ alternative tokens.
template <std::size_t N>
struct mMnemonic {
  char text[N] = {};
  constexpr explicit mMnemonic(const char (&name)[N]) {
    for (std::size_t k = 0; k < N; ++k) text[k] = name[k];
    if (N >= 2 && text[N - 2] == '_') text[N - 2] = '\0';
  }
};

#define X(name) constexpr mMnemonic<sizeof(#name)> mMnemonic_##name{#name};
TAMI_OPCODES(X)
#undef X

// The store's own state, reset with one assignment: 0 while the store is
// written, 1 once it is read (icm_reset).
struct IcmState {
  int mReset = 0;
};
IcmState mIcm;

// k_trim refuses an empty text; an empty line piece stays empty.
std::string mTrimmed(std::string_view text) { return text.empty() ? std::string() : k_trim(text); }

// An index the reading operations accept: gxLast itself is the end of the store.
void mCheckReadIndex(int i) {
  if (i < 0 || i > gxLast || i >= kMaxInstructions + 1) err_fatal(msg::I04);
}

void mCheckWritable() {
  if (mIcm.mReset != 0) err_fatal(msg::I01);
  if (gxCurr + 1 > kMaxInstructions) err_fatal(msg::I04);
}

// A str literal named after the current file, as both symbols of a line
// instruction are.
sym* mPositionLiteral(std::string_view value) {
  std::unique_ptr<sym> s = sym_new(gsCurrentFilename);
  sym_set_str(s.get(), REP_literal, 0, value);
  return scope_add_symbol_to_list(std::move(s));
}

}  // namespace

const char* const gvsTACStrings[OP_COUNT] = {
#define X(name) mMnemonic_##name.text,
    TAMI_OPCODES(X)
#undef X
};

std::vector<statement> gvProgram;
int gxCurr = 0;
int gxLast = 0;

void icm_init() {
  gvProgram.clear();
  gvProgram.reserve(kMaxInstructions);
  gxCurr = 0;
  gxLast = 0;
  mIcm = {};
}

void icm_deinit() {
  std::vector<statement>().swap(gvProgram);
  gxCurr = 0;
  gxLast = 0;
  mIcm = {};
}

int icm_put(statement s) {
  mCheckWritable();
  gvProgram.push_back(s);
  ++gxLast;
  return gxCurr++;
}

void icm_replace(int index, statement s) {
  if (mIcm.mReset != 0) err_fatal(msg::I01);
  if (index < 0 || index >= gxLast) err_fatal(msg::I04);
  gvProgram[static_cast<std::size_t>(index)] = s;
}

void icm_reset() {
  gxCurr = 0;
  mIcm.mReset = 1;
}

int icm_isReadMode() { return mIcm.mReset; }

std::unique_ptr<Aside> icm_setAside() { return aside_of(gvProgram, gxCurr, gxLast, mIcm); }

int icm_goto(int i) {
  if (mIcm.mReset != 1) err_fatal(msg::I03);
  mCheckReadIndex(i);
  gxCurr = i;
  return i;
}

statement* icm_getnext() {
  if (mIcm.mReset != 1) err_fatal(msg::I02);
  if (gxCurr >= gxLast) return nullptr;
  return &gvProgram[static_cast<std::size_t>(gxCurr++)];
}

statement* icm_get(int i) {
  if (mIcm.mReset != 1) err_fatal(msg::I02);
  mCheckReadIndex(i);
  if (i == gxLast) return nullptr;
  return &gvProgram[static_cast<std::size_t>(i)];
}

void icm_putline(const std::string& lineText) {
  // A full store ends the process even in fast mode, where nothing is stored.
  mCheckWritable();
  if (gbFast) return;
  sym* file = mPositionLiteral(gsCurrentFilename);
  sym* text = mPositionLiteral(mTrimmed(lineText));
  statement line = statement_new(OP_line, file, text, nullptr);
  line.lineno = gnCurrentLine;
  icm_put(line);
}

}  // namespace tami
