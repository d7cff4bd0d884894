// The encoder's writers of prefixes, REX, opcodes, ModRM, SIB, displacements
// and immediates, which every form goes through.
#include "native/x64.h"

#include <cstring>
#include <limits>

namespace tami {

namespace {

#define TAMI_X64_FORM_ROW(name, prefix, w, length, b0, b1, digit, shape, byteregs) \
  X64Form{#name, prefix, w != 0, {b0, b1}, length, digit, shape, static_cast<X64ByteRegs>(byteregs)},
// Indexed by X64FormId, which expands the same list, so rows and ids cannot get out of step.
const X64Form kForms[X64F_COUNT] = {TAMI_X64_FORMS(TAMI_X64_FORM_ROW)};
#undef TAMI_X64_FORM_ROW

bool mFits8(std::int32_t v) { return v >= -128 && v <= 127; }

// As a byte register, the number of SPL..DIL, which without REX is AH..BH.
bool mIsSplToDil(int reg) { return reg >= 4 && reg < 8; }

// The SIB byte holds the scale as its base-2 logarithm: 8 becomes 3, and 1 takes the default, 0.
std::uint8_t mScaleBits(std::uint8_t scale) {
  switch (scale) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return 0;
  }
}

}  // namespace

const X64Form& x64_form(X64FormId id) { return kForms[id]; }

// The REX prefix and its bits: W a 64-bit operand, R the high bit of ModRM's
// reg, X that of SIB's index, B that of ModRM's r/m, SIB's base or the
// register in the opcode.
constexpr std::uint8_t kRex = 0x40;
constexpr int kRexW = 8;
constexpr int kRexR = 4;
constexpr int kRexX = 2;
constexpr int kRexB = 1;
// The high bit of a register's number, which REX carries.
int mHigh(int reg) { return (reg >> 3) & 1; }

// Called from prefixes(), before an instruction's first byte, so an instruction must go through
// prefixes() exactly once for the starts to be right.
void X64Asm::begin() {
  if (mKeepStarts) mStarts.push_back(mCode.size());
}

// A misfit is never cleared: callers can go on emitting and ask complete() once at the end.
bool X64Asm::fits(const X64Form& f, std::initializer_list<X64Shape> shapes) {
  for (X64Shape s : shapes)
    if (f.shape == s) return true;
  mMisfit = true;
  return false;
}

// The processor sign-extends an arithmetic imm8, so 200 would be read as -56; it is refused before
// any byte is written.
bool X64Asm::fitsDigit(const X64Form& f, std::int32_t imm) {
  if (!fits(f, {X64S_Rm, X64S_RmImm8, X64S_RmImm32})) return false;
  if (f.shape != X64S_RmImm8 || mFits8(imm)) return true;
  mMisfit = true;
  return false;
}

// Lowest byte first, the order x86 reads immediates and displacements in.
void X64Asm::imm32(std::uint32_t v) {
  for (int k = 0; k < 4; ++k) byte(v >> (8 * k));
}

// The order is fixed by the architecture: the mandatory prefix comes first, since a REX counts
// only directly before the opcode.
void X64Asm::prefixes(const X64Form& f, int rexBits, bool emptyRexNeeded) {
  begin();
  if (f.prefix != 0) byte(f.prefix);
  if (f.rexW) rexBits |= kRexW;
  if (rexBits != 0 || emptyRexNeeded) byte(kRex | rexBits);
}

// The last byte carries a condition or a register's low bits: jcc is 0F 80, so with X64_E (4) it
// becomes 0F 84.
void X64Asm::opcode(const X64Form& f, std::uint8_t add) {
  for (int k = 0; k + 1 < f.opcodeLength; ++k) byte(f.opcode[k]);
  byte(f.opcode[f.opcodeLength - 1] + add);
}

// ModRM with reg and either the register rmReg (mem null) or the memory
// operand, then SIB and the displacement (a rip operand's to ripTarget when
// given).
void X64Asm::modrm(int reg, int rmReg, const X64Mem* mem, const X64Label* ripTarget) {
  int regBits = (reg & 7) << 3;
  if (!mem) return byte(0xC0 | regBits | (rmReg & 7));
  if (mem->rip) {
    byte(0x05 | regBits);
    // The displacement counts from the end of its own four bytes, which is the instruction's end
    // only if no immediate follows, as in ripLea's lea.
    if (ripTarget != nullptr) return rel32To(*ripTarget);
    return imm32(static_cast<std::uint32_t>(mem->disp));
  }
  // An r/m of 4 announces a SIB byte instead of naming RSP or R12, so those bases need one even
  // without an index.
  bool sib = mem->index != X64_RSP || (mem->base & 7) == 4;
  // Mod 0 with base bits 5 does not mean [rbp] or [r13], so these get mod 1 and a zero byte.
  // Otherwise the shortest displacement is taken: none for 0, one byte for 127, four for 128.
  int mod = (mem->disp == 0 && (mem->base & 7) != 5) ? 0 : mFits8(mem->disp) ? 1 : 2;
  byte((mod << 6) | regBits | (sib ? 4 : (mem->base & 7)));
  if (sib) byte((mScaleBits(mem->scale) << 6) | ((mem->index & 7) << 3) | (mem->base & 7));
  if (mod == 1) byte(static_cast<std::uint32_t>(mem->disp));
  if (mod == 2) imm32(static_cast<std::uint32_t>(mem->disp));
}

void X64Asm::emitForm(const X64Form& f, int reg, int rmReg, const X64Mem* mem, std::uint8_t opcodeAdd,
                      const X64Label* ripTarget) {
  int b = mem ? (mem->rip ? 0 : mHigh(mem->base)) : mHigh(rmReg);
  int x = mem && !mem->rip ? mHigh(mem->index) : 0;
  int rexBits = (mHigh(reg) ? kRexR : 0) | (x ? kRexX : 0) | (b ? kRexB : 0);
  // Without any REX, setcc on RSI (6) would write DH. Only register operands matter here: a memory
  // operand's base and index are addresses, not byte registers.
  bool byteNeedsRex = (f.byteRegisters == X64B_RegRm && mIsSplToDil(reg)) ||
                      (f.byteRegisters != X64B_None && !mem && mIsSplToDil(rmReg));
  prefixes(f, rexBits, byteNeedsRex);
  opcode(f, opcodeAdd);
  modrm(reg, rmReg, mem, ripTarget);
}

// The register has no ModRM field, so its high bit goes into REX.B: push of R12 gives 41 54.
void X64Asm::emitO(const X64Form& f, X64Reg reg) {
  prefixes(f, mHigh(reg) ? kRexB : 0, false);
  opcode(f, static_cast<std::uint8_t>(reg & 7));
}

void X64Asm::rr(X64FormId form, int reg, X64Reg rmReg) {
  if (fits(kForms[form], {X64S_RegRm})) emitForm(kForms[form], reg, rmReg, nullptr, 0);
}
void X64Asm::rm(X64FormId form, int reg, const X64Mem& mem) {
  if (fits(kForms[form], {X64S_RegRm})) emitForm(kForms[form], reg, 0, &mem, 0);
}

void X64Asm::r(X64FormId form, X64Reg rmReg, std::int32_t imm) {
  const X64Form& f = kForms[form];
  if (!fitsDigit(f, imm)) return;
  // The form's /digit takes the place of a register in ModRM's reg field; the immediate must come
  // after ModRM, SIB and displacement.
  emitForm(f, f.digit, rmReg, nullptr, 0);
  if (f.shape == X64S_RmImm8) byte(static_cast<std::uint32_t>(imm));
  if (f.shape == X64S_RmImm32) imm32(static_cast<std::uint32_t>(imm));
}

void X64Asm::m(X64FormId form, const X64Mem& mem, std::int32_t imm) {
  const X64Form& f = kForms[form];
  if (!fitsDigit(f, imm)) return;
  emitForm(f, f.digit, 0, &mem, 0);
  if (f.shape == X64S_RmImm8) byte(static_cast<std::uint32_t>(imm));
  if (f.shape == X64S_RmImm32) imm32(static_cast<std::uint32_t>(imm));
}

void X64Asm::rrcc(X64FormId form, X64Cond cc, int reg, X64Reg rmReg) {
  if (fits(kForms[form], {X64S_RegRmCc})) emitForm(kForms[form], reg, rmReg, nullptr, cc);
}
void X64Asm::setcc(X64Cond cc, X64Reg rm8) { emitForm(kForms[X64F_setcc_rm8], 0, rm8, nullptr, cc); }

void X64Asm::o(X64FormId form, X64Reg reg) {
  if (fits(kForms[form], {X64S_O})) emitO(kForms[form], reg);
}
void X64Asm::oimm32(X64Reg reg, std::uint32_t imm) {
  // Writing a 32-bit register clears the upper half of the 64-bit one, so this also loads a
  // zero-extended 64-bit value.
  emitO(kForms[X64F_mov_r32_imm32], reg);
  imm32(imm);
}
void X64Asm::oimm64(X64Reg reg, std::uint64_t imm) {
  emitO(kForms[X64F_mov_r64_imm64], reg);
  imm32(static_cast<std::uint32_t>(imm));
  imm32(static_cast<std::uint32_t>(imm >> 32));
}
void X64Asm::none(X64FormId form) {
  const X64Form& f = kForms[form];
  if (!fits(f, {X64S_None})) return;
  prefixes(f, 0, false);
  opcode(f, 0);
}

X64Label X64Asm::label() {
  mLabels.push_back(-1);
  return X64Label{static_cast<int>(mLabels.size() - 1)};
}

namespace {
// Whether the code has grown past what a rel32 and a label's offset reach.
bool mBeyondRel32(std::size_t size) { return size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()); }
}  // namespace

void X64Asm::bind(X64Label l) {
  auto id = static_cast<std::size_t>(l.id);
  if (mBeyondRel32(mCode.size())) {
    mMisfit = true;
    return;
  }
  const auto here = static_cast<std::int32_t>(mCode.size());
  // Undoes the -2 - offset encoding to get the last rel32 that names the label. With rel32s at 10
  // and 30 the label holds -32, the slot at 30 holds 10 and the slot at 10 holds -1. Binding at 50
  // writes 50 - 34 = 16, then 50 - 14 = 36, and stops at -1.
  std::int32_t at = mLabels[id] == -1 ? -1 : -2 - mLabels[id];
  while (at >= 0) {
    std::int32_t before = 0;
    // The link must be read before the displacement overwrites it; memcpy because the slot may be
    // unaligned.
    std::memcpy(&before, &mCode[static_cast<std::size_t>(at)], sizeof before);
    const std::int32_t rel = here - (at + 4);
    std::memcpy(&mCode[static_cast<std::size_t>(at)], &rel, sizeof rel);
    --mPendingCount;
    at = before;
  }
  mLabels[id] = here;
}

void X64Asm::rel32To(X64Label l) {
  auto id = static_cast<std::size_t>(l.id);
  const std::int32_t target = mLabels[id];
  const std::size_t at = mCode.size();
  // The test includes the four bytes about to be written, as the displacement is taken from their
  // end. The zero only keeps the instruction's length, since the misfit already makes the code
  // incomplete.
  if (mBeyondRel32(at + 4)) {
    mMisfit = true;
    imm32(0);
    return;
  }
  const auto here = static_cast<std::int32_t>(at);
  if (target < 0) {
    // The new slot takes over the old head of the chain and then becomes the head itself; -1 is
    // passed on as the chain's end.
    imm32(static_cast<std::uint32_t>(target == -1 ? -1 : -2 - target));
    mLabels[id] = -2 - here;
    // Counts rel32s rather than labels; bind() takes one off for each slot it patches.
    ++mPendingCount;
    return;
  }
  // A backward branch is finished at once: a jmp at offset 0 to itself has its slot at 1 and gets
  // 0 - 5 = -5.
  imm32(static_cast<std::uint32_t>(target - (here + 4)));
}

// The displacement is four bytes whatever the distance, so binding a label later never moves code
// already written.
void X64Asm::jmp(X64Label l) {
  const X64Form& f = kForms[X64F_jmp_rel32];
  prefixes(f, 0, false);
  opcode(f, 0);
  rel32To(l);
}

void X64Asm::jcc(X64Cond cc, X64Label l) {
  const X64Form& f = kForms[X64F_jcc_rel32];
  prefixes(f, 0, false);
  opcode(f, cc);
  rel32To(l);
}

// The operand only selects rip addressing: with the label passed along, modrm() takes the
// displacement from it and ignores disp.
void X64Asm::ripLea(X64Reg reg, X64Label l) {
  X64Mem rip{};
  rip.rip = true;
  emitForm(kForms[X64F_lea_r64_m], reg, 0, &rip, 0, &l);
}

bool X64Asm::complete() const { return mPendingCount == 0 && !mMisfit; }

}  // namespace tami
