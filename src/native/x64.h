#pragma once
// A small x86-64 encoder: the instruction forms the native tier's templates
// use, one row each in TAMI_X64_FORMS, and an assembler that writes them into
// a growing buffer with forward and backward labels. Nothing here knows
// Tamrel; the translator (nt.cpp) says what to emit.
//
// A form is an opcode with its mandatory prefix, its REX.W bit and the shape
// of its operands; every form goes through the same writers: one of the
// prefixes and REX, one of the opcode, one of ModRM/SIB and displacements,
// so the addressing rules (RSP and R12 need a SIB byte, RBP and R13 a
// displacement, registers 8 to 15 a REX bit) live in one place.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tami {

enum X64Reg : std::uint8_t {
  X64_RAX,
  X64_RCX,
  X64_RDX,
  X64_RBX,
  X64_RSP,
  X64_RBP,
  X64_RSI,
  X64_RDI,
  X64_R8,
  X64_R9,
  X64_R10,
  X64_R11,
  X64_R12,
  X64_R13,
  X64_R14,
  X64_R15,
};
// The SSE registers share the numbering: XMM0 is 0.
enum X64Xmm : std::uint8_t {
  X64_XMM0,
  X64_XMM1,
  X64_XMM2,
  X64_XMM3,
  X64_XMM4,
  X64_XMM5,
  X64_XMM6,
  X64_XMM7,
  X64_XMM8,
  X64_XMM9,
  X64_XMM10,
  X64_XMM11,
  X64_XMM12,
  X64_XMM13,
  X64_XMM14,
  X64_XMM15,
};

// Condition codes, as the low nibble of Jcc, SETcc and CMOVcc.
enum X64Cond : std::uint8_t {
  X64_O,
  X64_NO,
  X64_B,
  X64_AE,
  X64_E,
  X64_NE,
  X64_BE,
  X64_A,
  X64_S,
  X64_NS,
  X64_P,
  X64_NP,
  X64_L,
  X64_GE,
  X64_LE,
  X64_G,
};

// [base + index * scale + disp], or [rip + disp] (rip: the displacement is
// from the end of the instruction). No index: index is X64_RSP, which the
// SIB byte reads as none.
struct X64Mem {
  X64Reg base = X64_RAX;
  std::int32_t disp = 0;
  X64Reg index = X64_RSP;
  std::uint8_t scale = 1;
  bool rip = false;
};

// The operand shapes: reg is the ModRM reg field (or the /digit of ext),
// rm a register or memory; Imm8/Imm32 an immediate after them; O the register
// in the opcode's low bits; Rel32 a branch displacement; Cc a condition code
// added to the opcode's last byte. Each assembler call writes the shapes its
// comment names; a form of another shape is refused (see X64Asm::complete).
enum X64Shape : std::uint8_t {
  X64S_RegRm,    // op reg, r/m
  X64S_RmImm8,   // op r/m, imm8 (/digit)
  X64S_RmImm32,  // op r/m, imm32 (/digit)
  X64S_Rm,       // op r/m (/digit)
  X64S_OImm32,   // op reg, imm32 (reg in the opcode)
  X64S_OImm64,   // op reg, imm64 (reg in the opcode)
  X64S_O,        // op reg (reg in the opcode)
  X64S_None,     // op
  X64S_Rel32,    // op rel32
  X64S_RegRmCc,  // opcc reg, r/m
  X64S_RmCc,     // opcc r/m (/digit)
  X64S_Rel32Cc,  // opcc rel32
};

// Which register operands of a form are 8-bit: those numbered 4 to 7 are
// SPL..DIL only with a REX prefix (an empty one if nothing else needs it), and
// AH..BH without. A 32-bit register beside a byte one (movzx) needs none.
enum X64ByteRegs : std::uint8_t { X64B_None, X64B_Rm, X64B_RegRm };

// X(name, prefix, rex_w, opcode length, opcode bytes (two; the second unused
// for a one-byte opcode), /digit or -1, shape,
// byte_registers) with prefix 0 (none), 0x66, 0xF2 or 0xF3, and
// byte_registers 0 (X64B_None), X64B_Rm or X64B_RegRm.
// clang-format off
#define TAMI_X64_FORMS(X)                                        \
  X(mov_r32_rm,      0,    0, 1, 0x8B, 0x00,       -1, X64S_RegRm, 0)  \
  X(mov_rm_r32,      0,    0, 1, 0x89, 0x00,       -1, X64S_RegRm, 0)  \
  X(mov_r64_rm,      0,    1, 1, 0x8B, 0x00,       -1, X64S_RegRm, 0)  \
  X(mov_rm_r64,      0,    1, 1, 0x89, 0x00,       -1, X64S_RegRm, 0)  \
  X(mov_rm32_imm32,  0,    0, 1, 0xC7, 0x00,        0, X64S_RmImm32, 0) \
  X(mov_r32_imm32,   0,    0, 1, 0xB8, 0x00,       -1, X64S_OImm32, 0) \
  X(mov_r64_imm64,   0,    1, 1, 0xB8, 0x00,       -1, X64S_OImm64, 0) \
  X(movsxd_r64_rm,   0,    1, 1, 0x63, 0x00,       -1, X64S_RegRm, 0)  \
  X(movzx_r32_rm8,   0,    0, 2, 0x0F, 0xB6, -1, X64S_RegRm, X64B_Rm)  \
  X(lea_r64_m,       0,    1, 1, 0x8D, 0x00,       -1, X64S_RegRm, 0)  \
  X(lea_r32_m,       0,    0, 1, 0x8D, 0x00,       -1, X64S_RegRm, 0)  \
  X(add_r32_rm,      0,    0, 1, 0x03, 0x00,       -1, X64S_RegRm, 0)  \
  X(sub_r32_rm,      0,    0, 1, 0x2B, 0x00,       -1, X64S_RegRm, 0)  \
  X(sub_r64_rm,      0,    1, 1, 0x2B, 0x00,       -1, X64S_RegRm, 0)  \
  X(imul_r32_rm,     0,    0, 2, 0x0F, 0xAF, -1, X64S_RegRm, 0)  \
  X(xor_r32_rm,      0,    0, 1, 0x33, 0x00,       -1, X64S_RegRm, 0)  \
  X(or_r32_rm,       0,    0, 1, 0x0B, 0x00,       -1, X64S_RegRm, 0)  \
  X(and_r8_rm8,      0,    0, 1, 0x22, 0x00,       -1, X64S_RegRm, X64B_RegRm)  \
  X(cmp_r32_rm,      0,    0, 1, 0x3B, 0x00,       -1, X64S_RegRm, 0)  \
  X(cmp_r64_rm,      0,    1, 1, 0x3B, 0x00,       -1, X64S_RegRm, 0)  \
  X(test_rm32_r32,   0,    0, 1, 0x85, 0x00,       -1, X64S_RegRm, 0)  \
  X(test_rm64_r64,   0,    1, 1, 0x85, 0x00,       -1, X64S_RegRm, 0)  \
  X(add_rm64_imm32,  0,    1, 1, 0x81, 0x00,        0, X64S_RmImm32, 0) \
  X(sub_rm64_imm32,  0,    1, 1, 0x81, 0x00,        5, X64S_RmImm32, 0) \
  X(and_rm32_imm32,  0,    0, 1, 0x81, 0x00,        4, X64S_RmImm32, 0) \
  X(add_rm32_imm32,  0,    0, 1, 0x81, 0x00,        0, X64S_RmImm32, 0) \
  X(sub_rm32_imm32,  0,    0, 1, 0x81, 0x00,        5, X64S_RmImm32, 0) \
  X(xor_rm32_imm32,  0,    0, 1, 0x81, 0x00,        6, X64S_RmImm32, 0) \
  X(cmp_rm32_imm8,   0,    0, 1, 0x83, 0x00,        7, X64S_RmImm8, 0)  \
  X(cmp_rm32_imm32,  0,    0, 1, 0x81, 0x00,        7, X64S_RmImm32, 0) \
  X(cmp_rm64_imm32,  0,    1, 1, 0x81, 0x00,        7, X64S_RmImm32, 0) \
  X(add_rm64_imm8,   0,    1, 1, 0x83, 0x00,        0, X64S_RmImm8, 0)  \
  X(sub_rm64_imm8,   0,    1, 1, 0x83, 0x00,        5, X64S_RmImm8, 0)  \
  X(add_rm32_imm8,   0,    0, 1, 0x83, 0x00,        0, X64S_RmImm8, 0)  \
  X(sar_rm32_imm8,   0,    0, 1, 0xC1, 0x00,        7, X64S_RmImm8, 0)  \
  X(shr_rm32_imm8,   0,    0, 1, 0xC1, 0x00,        5, X64S_RmImm8, 0)  \
  X(shr_rm64_imm8,   0,    1, 1, 0xC1, 0x00,        5, X64S_RmImm8, 0)  \
  X(neg_rm32,        0,    0, 1, 0xF7, 0x00,        3, X64S_Rm, 0)      \
  X(idiv_rm32,       0,    0, 1, 0xF7, 0x00,        7, X64S_Rm, 0)      \
  X(inc_rm64,        0,    1, 1, 0xFF, 0x00,        0, X64S_Rm, 0)      \
  X(cdq,             0,    0, 1, 0x99, 0x00,       -1, X64S_None, 0)    \
  X(cmovcc_r32_rm,   0,    0, 2, 0x0F, 0x40, -1, X64S_RegRmCc, 0)  \
  X(setcc_rm8,       0,    0, 2, 0x0F, 0x90,  0, X64S_RmCc, X64B_Rm)      \
  X(jcc_rel32,       0,    0, 2, 0x0F, 0x80, -1, X64S_Rel32Cc, 0)  \
  X(jmp_rel32,       0,    0, 1, 0xE9, 0x00,       -1, X64S_Rel32, 0)  \
  X(jmp_rm64,        0,    0, 1, 0xFF, 0x00,        4, X64S_Rm, 0)      \
  X(call_rm64,       0,    0, 1, 0xFF, 0x00,        2, X64S_Rm, 0)      \
  X(push_r64,        0,    0, 1, 0x50, 0x00,       -1, X64S_O, 0)       \
  X(pop_r64,         0,    0, 1, 0x58, 0x00,       -1, X64S_O, 0)       \
  X(ret,             0,    0, 1, 0xC3, 0x00,       -1, X64S_None, 0)    \
  X(cvtss2sd_x_rm,   0xF3, 0, 2, 0x0F, 0x5A, -1, X64S_RegRm, 0)  \
  X(cvtsd2ss_x_rm,   0xF2, 0, 2, 0x0F, 0x5A, -1, X64S_RegRm, 0)  \
  X(cvtsi2sd_x_rm32, 0xF2, 0, 2, 0x0F, 0x2A, -1, X64S_RegRm, 0)  \
  X(cvtsi2ss_x_rm32, 0xF3, 0, 2, 0x0F, 0x2A, -1, X64S_RegRm, 0)  \
  X(cvttss2si_r32_rm, 0xF3, 0, 2, 0x0F, 0x2C, -1, X64S_RegRm, 0) \
  X(cvttsd2si_r32_rm, 0xF2, 0, 2, 0x0F, 0x2C, -1, X64S_RegRm, 0) \
  X(addsd_x_rm,      0xF2, 0, 2, 0x0F, 0x58, -1, X64S_RegRm, 0)  \
  X(mulsd_x_rm,      0xF2, 0, 2, 0x0F, 0x59, -1, X64S_RegRm, 0)  \
  X(subsd_x_rm,      0xF2, 0, 2, 0x0F, 0x5C, -1, X64S_RegRm, 0)  \
  X(divsd_x_rm,      0xF2, 0, 2, 0x0F, 0x5E, -1, X64S_RegRm, 0)  \
  X(ucomisd_x_rm,    0x66, 0, 2, 0x0F, 0x2E, -1, X64S_RegRm, 0)  \
  X(xorpd_x_rm,      0x66, 0, 2, 0x0F, 0x57, -1, X64S_RegRm, 0)  \
  X(movss_x_rm,      0xF3, 0, 2, 0x0F, 0x10, -1, X64S_RegRm, 0)  \
  X(movss_rm_x,      0xF3, 0, 2, 0x0F, 0x11, -1, X64S_RegRm, 0)  \
  X(movaps_x_rm,     0,    0, 2, 0x0F, 0x28, -1, X64S_RegRm, 0)  \
  X(movups_x_rm,     0,    0, 2, 0x0F, 0x10, -1, X64S_RegRm, 0)  \
  X(movups_rm_x,     0,    0, 2, 0x0F, 0x11, -1, X64S_RegRm, 0)  \
  X(addss_x_rm,      0xF3, 0, 2, 0x0F, 0x58, -1, X64S_RegRm, 0)  \
  X(mulss_x_rm,      0xF3, 0, 2, 0x0F, 0x59, -1, X64S_RegRm, 0)  \
  X(subss_x_rm,      0xF3, 0, 2, 0x0F, 0x5C, -1, X64S_RegRm, 0)  \
  X(divss_x_rm,      0xF3, 0, 2, 0x0F, 0x5E, -1, X64S_RegRm, 0)  \
  X(ucomiss_x_rm,    0,    0, 2, 0x0F, 0x2E, -1, X64S_RegRm, 0)  \
  X(xorps_x_rm,      0,    0, 2, 0x0F, 0x57, -1, X64S_RegRm, 0)  \
  X(movd_x_rm32,     0x66, 0, 2, 0x0F, 0x6E, -1, X64S_RegRm, 0)  \
  X(movd_rm32_x,     0x66, 0, 2, 0x0F, 0x7E, -1, X64S_RegRm, 0)
// clang-format on

struct X64Form {
  const char* name;
  std::uint8_t prefix;
  bool rexW;
  std::uint8_t opcode[2];
  std::uint8_t opcodeLength;
  std::int8_t digit;
  X64Shape shape;
  X64ByteRegs byteRegisters;
};

#define TAMI_X64_FORM_ENUM(name, prefix, w, length, b0, b1, digit, shape, byteregs) X64F_##name,
enum X64FormId : int { TAMI_X64_FORMS(TAMI_X64_FORM_ENUM) X64F_COUNT };
#undef TAMI_X64_FORM_ENUM

// The row of a form.
const X64Form& x64_form(X64FormId id);

// A position in the code that branches may name before it is bound.
struct X64Label {
  int id = -1;
};

// The assembler: instructions appended to code(), branches to labels patched
// when the label is bound (or at once when it already is).
class X64Asm {
 public:
  // reg, r/m forms (RegRm; reg may be an XMM register's number).
  void rr(X64FormId form, int reg, X64Reg rm);
  void rm(X64FormId form, int reg, const X64Mem& mem);
  // r/m forms with a /digit (Rm, RmImm8, RmImm32), with or without an
  // immediate (an imm8 must fit a signed byte).
  void r(X64FormId form, X64Reg rm, std::int32_t imm = 0);
  void m(X64FormId form, const X64Mem& mem, std::int32_t imm = 0);
  // A condition-coded form (RegRmCc): its condition added to the opcode's
  // last byte; setcc (RmCc) likewise.
  void rrcc(X64FormId form, X64Cond cc, int reg, X64Reg rm);
  void setcc(X64Cond cc, X64Reg rm8);
  // Register-in-opcode forms: O, and the moves of an immediate.
  void o(X64FormId form, X64Reg reg);
  void oimm32(X64Reg reg, std::uint32_t imm);
  void oimm64(X64Reg reg, std::uint64_t imm);
  void none(X64FormId form);

  X64Label label();
  void bind(X64Label l);
  bool bound(X64Label l) const { return mLabels[static_cast<std::size_t>(l.id)] >= 0; }
  std::size_t offsetOf(X64Label l) const { return static_cast<std::size_t>(mLabels[static_cast<std::size_t>(l.id)]); }
  // Rel32 and Rel32Cc forms.
  void jmp(X64Label l);
  void jcc(X64Cond cc, X64Label l);
  // lea reg, [rip + the label] (a table's address).
  void ripLea(X64Reg reg, X64Label l);

  std::size_t size() const { return mCode.size(); }
  const std::vector<std::uint8_t>& code() const { return mCode; }
  // Whether every label that a branch names is bound, and no call was given
  // a form of another shape (which writes nothing).
  bool complete() const;
  // Keeps the offset at which each instruction begins, from now on (the
  // dump's: what a disassembler reads as one instruction).
  void keepStarts() { mKeepStarts = true; }
  // Room for bytes of code, made at once: no copy while the code grows.
  void reserve(std::size_t bytes) { mCode.reserve(bytes); }
  const std::vector<std::size_t>& starts() const { return mStarts; }

 private:
  // Whether the form has one of the shapes a call writes; if not, the call
  // writes nothing and the code is not complete.
  bool fits(const X64Form& f, std::initializer_list<X64Shape> shapes);
  // The same for an r/m form with a /digit and its immediate.
  bool fitsDigit(const X64Form& f, std::int32_t imm);
  // The writers: prefix and REX (rexBits the W, R, X and B bits the operands
  // need), the opcode with add on its last byte, ModRM with the register or
  // memory operand, the immediates and branch displacements.
  void prefixes(const X64Form& f, int rexBits, bool emptyRexNeeded);
  void opcode(const X64Form& f, std::uint8_t add);
  void modrm(int reg, int rmReg, const X64Mem* mem, const X64Label* ripTarget);
  void emitForm(const X64Form& f, int reg, int rmReg, const X64Mem* mem, std::uint8_t opcodeAdd,
                const X64Label* ripTarget = nullptr);
  void emitO(const X64Form& f, X64Reg reg);
  // The low 8 bits of an int or unsigned value.
  template <typename T>
  void byte(T b) {
    mCode.push_back(static_cast<std::uint8_t>(b));
  }
  void imm32(std::uint32_t v);
  void rel32To(X64Label l);
  void begin();
  std::vector<std::uint8_t> mCode;
  // Each label's bound offset; or, while it is not bound, -1 where no rel32
  // names it yet, else -2 minus the offset of the last rel32 that names it,
  // whose four bytes hold the offset of the one before (or -1) until the
  // bind patches them all (the displacement is from the offset + 4). The
  // chain lives in the code itself, so a label costs four bytes, however
  // many branches name it.
  std::vector<std::int32_t> mLabels;
  std::size_t mPendingCount = 0;
  bool mMisfit = false;
  bool mKeepStarts = false;
  std::vector<std::size_t> mStarts;
};

}  // namespace tami
