// The encoder's one writer of prefixes, REX, ModRM, SIB and displacements.
#include "native/x64.h"

#include <cstring>

namespace tami {

namespace {

#define TAMI_X64_FORM_ROW(name, prefix, w, length, b0, b1, digit, shape, byteregs) \
  X64Form{#name, prefix, w != 0, {b0, b1}, length, digit, shape, static_cast<X64ByteRegs>(byteregs)},
const X64Form kForms[X64F_COUNT] = {TAMI_X64_FORMS(TAMI_X64_FORM_ROW)};
#undef TAMI_X64_FORM_ROW

bool mFits8(std::int32_t v) { return v >= -128 && v <= 127; }

// As a byte register, the number of SPL..DIL, which without REX is AH..BH.
bool mIsSplToDil(int reg) { return reg >= 4 && reg < 8; }

// The SIB scale field holds the power of two: 8 gives 3, and 1 gives 0 by the default.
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

// Lowest byte first, as x86 reads it: 0x12345678 goes out as 78 56 34 12.
void X64Asm::imm32(std::uint32_t v) {
  for (int k = 0; k < 4; ++k) byte(v >> (8 * k));
}

// prefix, REX, opcode (its last byte plus opcodeAdd), then ModRM with reg and
// either the register rmReg (mem null) or the memory operand.
void X64Asm::emitForm(const X64Form& f, int reg, int rmReg, const X64Mem* mem, std::uint8_t opcodeAdd) {
  // A mandatory prefix must come before REX, which counts only directly in front of the opcode.
  if (f.prefix != 0) byte(f.prefix);
  int b = mem ? (mem->rip ? 0 : mem->base >> 3) : rmReg >> 3;
  int x = mem && !mem->rip ? mem->index >> 3 : 0;
  // REX carries bit 3 of each register number, ModRM and SIB the low three. For mov_r64_rm with
  // reg R9 and rm RAX this is 8 | 4, so the bytes are 4C 8B C8.
  int rex = (f.rexW ? 8 : 0) | ((reg >> 3) << 2) | (x << 1) | b;
  bool byteNeedsRex = (f.byteRegisters == X64B_RegRm && mIsSplToDil(reg)) ||
                      (f.byteRegisters != X64B_None && !mem && mIsSplToDil(rmReg));
  if (rex != 0 || byteNeedsRex) byte(0x40 | rex);
  for (int k = 0; k + 1 < f.opcodeLength; ++k) byte(f.opcode[k]);
  byte(f.opcode[f.opcodeLength - 1] + opcodeAdd);
  int regBits = (reg & 7) << 3;
  if (!mem) return byte(0xC0 | regBits | (rmReg & 7));
  if (mem->rip) {
    byte(0x05 | regBits);
    return imm32(static_cast<std::uint32_t>(mem->disp));
  }
  // An rm field of 4 means that a SIB byte follows, so a base whose low bits are 4 (RSP, R12)
  // needs one even without an index.
  bool sib = mem->index != X64_RSP || (mem->base & 7) == 4;
  // With mod 0, base bits of 5 would mean no base register, so [rbp] is written with mod 1 and a
  // zero byte. A displacement of 127 still fits mod 1; 128 takes mod 2 and four bytes.
  int mod = (mem->disp == 0 && (mem->base & 7) != 5) ? 0 : mFits8(mem->disp) ? 1 : 2;
  byte((mod << 6) | regBits | (sib ? 4 : (mem->base & 7)));
  if (sib) byte((mScaleBits(mem->scale) << 6) | ((mem->index & 7) << 3) | (mem->base & 7));
  if (mod == 1) byte(static_cast<std::uint32_t>(mem->disp));
  if (mod == 2) imm32(static_cast<std::uint32_t>(mem->disp));
}

void X64Asm::rr(X64FormId form, int reg, X64Reg rmReg) { emitForm(kForms[form], reg, rmReg, nullptr, 0); }
void X64Asm::rm(X64FormId form, int reg, const X64Mem& mem) { emitForm(kForms[form], reg, 0, &mem, 0); }

// The form's /digit fills the reg field. The immediate is written only for the two immediate
// shapes and is ignored for the others.
void X64Asm::r(X64FormId form, X64Reg rmReg, std::int32_t imm) {
  const X64Form& f = kForms[form];
  emitForm(f, f.digit, rmReg, nullptr, 0);
  if (f.shape == X64S_RmImm8) byte(static_cast<std::uint32_t>(imm));
  if (f.shape == X64S_RmImm32) imm32(static_cast<std::uint32_t>(imm));
}

void X64Asm::m(X64FormId form, const X64Mem& mem, std::int32_t imm) {
  const X64Form& f = kForms[form];
  emitForm(f, f.digit, 0, &mem, 0);
  if (f.shape == X64S_RmImm8) byte(static_cast<std::uint32_t>(imm));
  if (f.shape == X64S_RmImm32) imm32(static_cast<std::uint32_t>(imm));
}

// The condition is added to the last opcode byte: cmovcc with X64_E is 0x40 + 4, so 0F 44.
void X64Asm::rrcc(X64FormId form, X64Cond cc, int reg, X64Reg rmReg) {
  emitForm(kForms[form], reg, rmReg, nullptr, cc);
}
void X64Asm::setcc(X64Cond cc, X64Reg rm8) { emitForm(kForms[X64F_setcc_rm8], 0, rm8, nullptr, cc); }

void X64Asm::o(X64FormId form, X64Reg reg) {
  // 0x41 is REX.B alone, for R8 to R15. push and pop need no REX.W, as they work on 64 bits by
  // default.
  if (reg >= 8) byte(0x41);
  byte(kForms[form].opcode[0] + (reg & 7));
}
void X64Asm::oimm32(X64Reg reg, std::uint32_t imm) {
  if (reg >= 8) byte(0x41);
  byte(kForms[X64F_mov_r32_imm32].opcode[0] + (reg & 7));
  imm32(imm);
}
void X64Asm::oimm64(X64Reg reg, std::uint64_t imm) {
  byte(0x48 | (reg >> 3));
  byte(kForms[X64F_mov_r64_imm64].opcode[0] + (reg & 7));
  imm32(static_cast<std::uint32_t>(imm));
  imm32(static_cast<std::uint32_t>(imm >> 32));
}
void X64Asm::none(X64FormId form) {
  const X64Form& f = kForms[form];
  for (int k = 0; k < f.opcodeLength; ++k) byte(f.opcode[k]);
}

X64Label X64Asm::label() {
  mLabels.push_back(-1);
  mPending.emplace_back();
  return X64Label{static_cast<int>(mLabels.size() - 1)};
}

// Patches the branches that were waiting for this label; later ones find the offset at once.
// Binding a label again would not move the branches already written.
void X64Asm::bind(X64Label l) {
  auto id = static_cast<std::size_t>(l.id);
  mLabels[id] = static_cast<long>(mCode.size());
  for (std::size_t at : mPending[id]) {
    // The processor counts from the end of the rel32: a field at 1 and a label bound at 20 give 20
    // - 5 = 15.
    auto rel = static_cast<std::int32_t>(static_cast<long>(mCode.size()) - static_cast<long>(at + 4));
    std::memcpy(&mCode[at], &rel, sizeof rel);
  }
  mPendingCount -= mPending[id].size();
  mPending[id] = {};
}

void X64Asm::rel32To(X64Label l) {
  auto id = static_cast<std::size_t>(l.id);
  long target = mLabels[id];
  std::size_t at = mCode.size();
  // Four zero bytes hold the place, so that the field exists to be patched now or by bind. It must
  // end its instruction, since the displacement is taken from at + 4.
  imm32(0);
  if (target < 0) {
    mPending[id].push_back(at);
    ++mPendingCount;
    return;
  }
  auto rel = static_cast<std::int32_t>(target - static_cast<long>(at + 4));
  std::memcpy(&mCode[at], &rel, sizeof rel);
}

void X64Asm::jmp(X64Label l) {
  byte(kForms[X64F_jmp_rel32].opcode[0]);
  rel32To(l);
}

// The rel32 form is used even for near targets, so the length is fixed before the target is known.
void X64Asm::jcc(X64Cond cc, X64Label l) {
  byte(kForms[X64F_jcc_rel32].opcode[0]);
  byte(kForms[X64F_jcc_rel32].opcode[1] + cc);
  rel32To(l);
}

void X64Asm::ripLea(X64Reg reg, X64Label l) {
  // lea reg, [rip + rel32]: REX.W, 8D, ModRM 00 reg 101, then the rel32.
  byte(0x48 | ((reg >> 3) << 2));
  byte(kForms[X64F_lea_r64_m].opcode[0]);
  byte(0x05 | ((reg & 7) << 3));
  rel32To(l);
}

// While this is false, some rel32 still holds its zero placeholder and would lead to the next
// instruction instead of its label.
bool X64Asm::complete() const { return mPendingCount == 0; }

}  // namespace tami
