// Every form of the encoder's table, encoded with operands at the edges of the
// addressing rules and read back by the system's disassembler: the text of
// each instruction must be the one written here, each instruction must take
// the bytes the disassembler gives it, and each case the number of bytes
// written here (so a displacement or immediate wider than it needs is caught
// even where the text reads the same). A form added to the table without a
// case fails EveryFormHasACase.
#include "native/x64.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "disassembler.h"

namespace tami {
namespace {

using namespace disasm;

namespace fs = std::filesystem;

// The r/m operand of a case; Back and Ahead are instead a label bound before
// or after the instruction (a branch's target, or ripLea's).
struct Rm {
  // None is for forms without an r/m operand, such as push, whose register sits in the opcode, or
  // cdq. Reg uses the field reg and Mem the field mem; for Back and Ahead neither is read, as
  // mEmit makes the label.
  enum Kind { None, Reg, Mem, Back, Ahead } kind = None;
  X64Reg reg = X64_RAX;
  X64Mem mem{};
};
Rm reg(X64Reg r) { return {Rm::Reg, r, {}}; }
// The ModRM byte holds a register number and the form decides which register file it means, so an
// XMM register travels in the type of the general ones: xmm9 is passed as the number 9.
Rm xmm(X64Xmm x) { return {Rm::Reg, static_cast<X64Reg>(x), {}}; }
// RSP as the index means no index: the SIB byte cannot name rsp as one, as its code there stands
// for none. R12 shares its low three bits with rsp but is a real index, which the rows with r12*8
// and r12*1 show.
Rm mem(X64Reg base, std::int32_t disp, X64Reg index = X64_RSP, std::uint8_t scale = 1) {
  return {Rm::Mem, X64_RAX, X64Mem{base, disp, index, scale, false}};
}
// The last member selects addressing relative to rip, and base and index are then mere fillers.
// disp counts from the end of the instruction: a 6-byte mov at offset 0 with disp 0x10 reads 0x16,
// as its row says.
Rm rip(std::int32_t disp) { return {Rm::Mem, X64_RAX, X64Mem{X64_RAX, disp, X64_RSP, 1, true}}; }
const Rm kNone{};
// kBack's target is already bound when the branch is written; kAhead's is not, so its displacement
// must be patched in by bind.
const Rm kBack{Rm::Back, X64_RAX, {}};
const Rm kAhead{Rm::Ahead, X64_RAX, {}};

// One row: what to encode and what it must read back as. Rows are matched by position, so a row's
// place in kCases is also the number of its code file and of its entry in the emitted list.
struct Case {
  X64FormId form;
  // -1 where the form has no such operand. mEmitInstruction casts it all the same, but the calls
  // for those forms do not take it.
  int reg;  // the ModRM reg operand (an XMM register's number for SSE forms), or the register in the opcode
  Rm rm;
  // Wide enough for the 64-bit move and for an unsigned 32-bit value such as UINT32_MAX; the forms
  // chosen by shape get it as a signed 32-bit number.
  std::int64_t imm;  // the immediate, or the condition of a condition-coded form
  // Size of the whole case, with the ret of a label case: a jump back is ret (1) and jmp (5), so
  // 6. The rows around 127 and 128 turn on it: mov ecx,[rax+0x7f] is opcode, ModRM and an 8-bit
  // displacement, 3 bytes, while 0x80 no longer fits a signed byte and needs 32 bits, 6 bytes.
  std::size_t bytes;
  // The disassembler's text of each instruction, whitespace runs read as one
  // space. A case with a label has a ret before (Back) or after (Ahead) the
  // instruction, so that the displacement is not zero either way.
  std::vector<std::string> text;
};

// clang-format off
const Case kCases[] = {
    // The addressing rules, on one form: they live in one writer.
    {X64F_mov_r32_rm, X64_RAX, reg(X64_RCX), 0, 2, {"mov eax,ecx"}},
    {X64F_mov_r32_rm, X64_R15, reg(X64_R8), 0, 3, {"mov r15d,r8d"}},
    {X64F_mov_r32_rm, X64_RAX, mem(X64_RSP, 0), 0, 3, {"mov eax,DWORD PTR [rsp]"}},
    {X64F_mov_r32_rm, X64_R9, mem(X64_R12, 0x10), 0, 5, {"mov r9d,DWORD PTR [r12+0x10]"}},
    {X64F_mov_r32_rm, X64_RAX, mem(X64_RBP, 0), 0, 3, {"mov eax,DWORD PTR [rbp+0x0]"}},
    {X64F_mov_r32_rm, X64_RAX, mem(X64_R13, 0), 0, 4, {"mov eax,DWORD PTR [r13+0x0]"}},
    {X64F_mov_r32_rm, X64_RCX, mem(X64_RAX, 127), 0, 3, {"mov ecx,DWORD PTR [rax+0x7f]"}},
    {X64F_mov_r32_rm, X64_RCX, mem(X64_RAX, 128), 0, 6, {"mov ecx,DWORD PTR [rax+0x80]"}},
    {X64F_mov_r32_rm, X64_RCX, mem(X64_RAX, -128), 0, 3, {"mov ecx,DWORD PTR [rax-0x80]"}},
    {X64F_mov_r32_rm, X64_RCX, mem(X64_RAX, -129), 0, 6, {"mov ecx,DWORD PTR [rax-0x81]"}},
    {X64F_mov_r32_rm, X64_RAX, mem(X64_RBX, 0, X64_RCX, 8), 0, 3, {"mov eax,DWORD PTR [rbx+rcx*8]"}},
    {X64F_mov_r32_rm, X64_RDX, mem(X64_R14, 127, X64_R15, 8), 0, 5, {"mov edx,DWORD PTR [r14+r15*8+0x7f]"}},
    {X64F_mov_r32_rm, X64_RAX, mem(X64_RBP, 0, X64_R12, 8), 0, 5, {"mov eax,DWORD PTR [rbp+r12*8+0x0]"}},
    {X64F_mov_r32_rm, X64_RAX, mem(X64_R13, -129, X64_RAX, 2), 0, 8, {"mov eax,DWORD PTR [r13+rax*2-0x81]"}},
    {X64F_mov_r32_rm, X64_RAX, mem(X64_RSP, 0, X64_RAX, 4), 0, 3, {"mov eax,DWORD PTR [rsp+rax*4]"}},
    {X64F_mov_r32_rm, X64_RAX, mem(X64_RAX, 0, X64_R12, 1), 0, 4, {"mov eax,DWORD PTR [rax+r12*1]"}},
    {X64F_mov_r32_rm, X64_RAX, rip(0x10), 0, 6, {"mov eax,DWORD PTR [rip+0x10] # 0x16"}},
    {X64F_mov_r32_rm, X64_R8, rip(-7), 0, 7, {"mov r8d,DWORD PTR [rip+0xfffffffffffffff9] # 0x0"}},

    {X64F_mov_rm_r32, X64_R8, reg(X64_RAX), 0, 3, {"mov eax,r8d"}},
    {X64F_mov_rm_r32, X64_RCX, mem(X64_R12, -128), 0, 5, {"mov DWORD PTR [r12-0x80],ecx"}},
    {X64F_mov_r64_rm, X64_RAX, reg(X64_R15), 0, 3, {"mov rax,r15"}},
    {X64F_mov_r64_rm, X64_R11, mem(X64_RSP, 128), 0, 8, {"mov r11,QWORD PTR [rsp+0x80]"}},
    {X64F_mov_rm_r64, X64_RAX, mem(X64_R13, 0), 0, 4, {"mov QWORD PTR [r13+0x0],rax"}},
    {X64F_mov_rm_r64, X64_R10, reg(X64_RSP), 0, 3, {"mov rsp,r10"}},
    {X64F_mov_rm32_imm32, -1, mem(X64_RAX, 0), INT32_MIN, 6, {"mov DWORD PTR [rax],0x80000000"}},
    {X64F_mov_rm32_imm32, -1, mem(X64_R9, 8, X64_RCX, 8), INT32_MAX, 9, {"mov DWORD PTR [r9+rcx*8+0x8],0x7fffffff"}},
    {X64F_mov_rm32_imm32, -1, reg(X64_R10), -1, 7, {"mov r10d,0xffffffff"}},
    {X64F_mov_r32_imm32, X64_RAX, kNone, 0, 5, {"mov eax,0x0"}},
    {X64F_mov_r32_imm32, X64_R15, kNone, UINT32_MAX, 6, {"mov r15d,0xffffffff"}},
    {X64F_mov_r32_imm32, X64_RDI, kNone, 0x80000000, 5, {"mov edi,0x80000000"}},
    {X64F_mov_r64_imm64, X64_RAX, kNone, 0x1122334455667788, 10, {"movabs rax,0x1122334455667788"}},
    {X64F_mov_r64_imm64, X64_R15, kNone, INT64_MIN + 1, 10, {"movabs r15,0x8000000000000001"}},
    {X64F_mov_r64_imm64, X64_R8, kNone, -1, 10, {"movabs r8,0xffffffffffffffff"}},
    {X64F_movsxd_r64_rm, X64_RAX, mem(X64_RAX, 0), 0, 3, {"movsxd rax,DWORD PTR [rax]"}},
    {X64F_movsxd_r64_rm, X64_R12, reg(X64_R13), 0, 3, {"movsxd r12,r13d"}},

    // A byte register numbered 4 to 7 is spl..dil with a REX prefix and
    // ah..bh without; a 32-bit register beside it needs none.
    {X64F_movzx_r32_rm8, X64_RAX, reg(X64_RAX), 0, 3, {"movzx eax,al"}},
    {X64F_movzx_r32_rm8, X64_RAX, reg(X64_RSI), 0, 4, {"movzx eax,sil"}},
    {X64F_movzx_r32_rm8, X64_RCX, reg(X64_RDI), 0, 4, {"movzx ecx,dil"}},
    {X64F_movzx_r32_rm8, X64_RSI, reg(X64_RAX), 0, 3, {"movzx esi,al"}},
    {X64F_movzx_r32_rm8, X64_R9, reg(X64_R8), 0, 4, {"movzx r9d,r8b"}},
    {X64F_movzx_r32_rm8, X64_RDI, mem(X64_RSP, 0), 0, 4, {"movzx edi,BYTE PTR [rsp]"}},
    {X64F_and_r8_rm8, X64_RAX, reg(X64_RCX), 0, 2, {"and al,cl"}},
    {X64F_and_r8_rm8, X64_RDI, reg(X64_RSI), 0, 3, {"and dil,sil"}},
    {X64F_and_r8_rm8, X64_RBX, reg(X64_RBP), 0, 3, {"and bl,bpl"}},
    {X64F_and_r8_rm8, X64_R8, reg(X64_RSP), 0, 3, {"and r8b,spl"}},
    {X64F_and_r8_rm8, X64_RSI, mem(X64_RAX, 0), 0, 3, {"and sil,BYTE PTR [rax]"}},
    {X64F_setcc_rm8, -1, reg(X64_RAX), X64_E, 3, {"sete al"}},
    {X64F_setcc_rm8, -1, reg(X64_RSI), X64_O, 4, {"seto sil"}},
    {X64F_setcc_rm8, -1, reg(X64_RDI), X64_G, 4, {"setg dil"}},
    {X64F_setcc_rm8, -1, reg(X64_RSP), X64_B, 4, {"setb spl"}},
    {X64F_setcc_rm8, -1, reg(X64_R8), X64_NP, 4, {"setnp r8b"}},
    {X64F_setcc_rm8, -1, reg(X64_R15), X64_A, 4, {"seta r15b"}},

    {X64F_lea_r64_m, X64_RAX, mem(X64_R12, 0x10), 0, 5, {"lea rax,[r12+0x10]"}},
    {X64F_lea_r64_m, X64_R14, mem(X64_RDI, -129, X64_RSI, 8), 0, 8, {"lea r14,[rdi+rsi*8-0x81]"}},
    {X64F_lea_r64_m, X64_RAX, kBack, 0, 8, {"ret", "lea rax,[rip+0xfffffffffffffff8] # 0x0"}},
    {X64F_lea_r64_m, X64_R13, kAhead, 0, 8, {"lea r13,[rip+0x1] # 0x8", "ret"}},
    {X64F_lea_r32_m, X64_RDX, mem(X64_RCX, 1), 0, 3, {"lea edx,[rcx+0x1]"}},
    {X64F_lea_r32_m, X64_R8, mem(X64_R13, 0, X64_R9, 2), 0, 5, {"lea r8d,[r13+r9*2+0x0]"}},

    {X64F_add_r32_rm, X64_RAX, reg(X64_RCX), 0, 2, {"add eax,ecx"}},
    {X64F_add_r32_rm, X64_R10, mem(X64_RBP, -128), 0, 4, {"add r10d,DWORD PTR [rbp-0x80]"}},
    {X64F_sub_r32_rm, X64_RCX, reg(X64_R11), 0, 3, {"sub ecx,r11d"}},
    {X64F_sub_r32_rm, X64_RAX, mem(X64_RSP, 4), 0, 4, {"sub eax,DWORD PTR [rsp+0x4]"}},
    {X64F_sub_r64_rm, X64_RAX, reg(X64_R14), 0, 3, {"sub rax,r14"}},
    {X64F_sub_r64_rm, X64_R10, reg(X64_R9), 0, 3, {"sub r10,r9"}},
    {X64F_imul_r32_rm, X64_RAX, reg(X64_RCX), 0, 3, {"imul eax,ecx"}},
    {X64F_imul_r32_rm, X64_R15, mem(X64_R12, 0), 0, 5, {"imul r15d,DWORD PTR [r12]"}},
    {X64F_xor_r32_rm, X64_RAX, reg(X64_RAX), 0, 2, {"xor eax,eax"}},
    {X64F_xor_r32_rm, X64_R10, mem(X64_R13, 0), 0, 4, {"xor r10d,DWORD PTR [r13+0x0]"}},
    {X64F_or_r32_rm, X64_RAX, reg(X64_RCX), 0, 2, {"or eax,ecx"}},
    {X64F_or_r32_rm, X64_R8, reg(X64_RDI), 0, 3, {"or r8d,edi"}},
    {X64F_cmp_r32_rm, X64_RAX, reg(X64_RCX), 0, 2, {"cmp eax,ecx"}},
    {X64F_cmp_r32_rm, X64_RAX, mem(X64_R13, 128), 0, 7, {"cmp eax,DWORD PTR [r13+0x80]"}},
    {X64F_cmp_r64_rm, X64_RAX, reg(X64_RCX), 0, 3, {"cmp rax,rcx"}},
    {X64F_cmp_r64_rm, X64_R10, rip(0), 0, 7, {"cmp r10,QWORD PTR [rip+0x0] # 0x7"}},
    {X64F_test_rm32_r32, X64_RAX, reg(X64_RAX), 0, 2, {"test eax,eax"}},
    {X64F_test_rm32_r32, X64_R9, reg(X64_RCX), 0, 3, {"test ecx,r9d"}},
    {X64F_test_rm64_r64, X64_RAX, reg(X64_RAX), 0, 3, {"test rax,rax"}},
    {X64F_test_rm64_r64, X64_RDX, reg(X64_R12), 0, 3, {"test r12,rdx"}},

    // Immediates at their bounds; a 64-bit operation sign-extends its imm8 or imm32.
    {X64F_add_rm64_imm32, -1, reg(X64_RSP), INT32_MAX, 7, {"add rsp,0x7fffffff"}},
    {X64F_add_rm64_imm32, -1, reg(X64_R9), INT32_MIN, 7, {"add r9,0xffffffff80000000"}},
    {X64F_sub_rm64_imm32, -1, reg(X64_RSP), 0x88, 7, {"sub rsp,0x88"}},
    {X64F_sub_rm64_imm32, -1, mem(X64_R12, 0), -1, 8, {"sub QWORD PTR [r12],0xffffffffffffffff"}},
    {X64F_and_rm32_imm32, -1, reg(X64_RAX), INT32_MAX, 6, {"and eax,0x7fffffff"}},
    {X64F_and_rm32_imm32, -1, reg(X64_R11), 0x3F800000, 7, {"and r11d,0x3f800000"}},
    {X64F_add_rm32_imm32, -1, reg(X64_R9), 1, 7, {"add r9d,0x1"}},
    {X64F_add_rm32_imm32, -1, reg(X64_RDI), -1, 6, {"add edi,0xffffffff"}},
    {X64F_sub_rm32_imm32, -1, reg(X64_R15), 100000, 7, {"sub r15d,0x186a0"}},
    {X64F_sub_rm32_imm32, -1, reg(X64_RAX), 3, 6, {"sub eax,0x3"}},
    {X64F_xor_rm32_imm32, -1, reg(X64_RAX), INT32_MIN, 6, {"xor eax,0x80000000"}},
    {X64F_xor_rm32_imm32, -1, mem(X64_RBP, 0), 1, 7, {"xor DWORD PTR [rbp+0x0],0x1"}},
    {X64F_cmp_rm32_imm8, -1, reg(X64_RDX), 1, 3, {"cmp edx,0x1"}},
    {X64F_cmp_rm32_imm8, -1, reg(X64_R8), -128, 4, {"cmp r8d,0xffffff80"}},
    {X64F_cmp_rm32_imm8, -1, mem(X64_RAX, -4), 127, 4, {"cmp DWORD PTR [rax-0x4],0x7f"}},
    {X64F_cmp_rm32_imm32, -1, mem(X64_RAX, -4), 128, 7, {"cmp DWORD PTR [rax-0x4],0x80"}},
    {X64F_cmp_rm32_imm32, -1, reg(X64_R15), -129, 7, {"cmp r15d,0xffffff7f"}},
    {X64F_cmp_rm64_imm32, -1, reg(X64_R10), INT32_MAX, 7, {"cmp r10,0x7fffffff"}},
    // The immediate follows the displacement, and the target is taken from its end.
    {X64F_cmp_rm64_imm32, -1, rip(0), 1, 11, {"cmp QWORD PTR [rip+0x0],0x1 # 0xb"}},
    {X64F_add_rm64_imm8, -1, reg(X64_RAX), 4, 4, {"add rax,0x4"}},
    {X64F_add_rm64_imm8, -1, reg(X64_R10), -128, 4, {"add r10,0xffffffffffffff80"}},
    {X64F_sub_rm64_imm8, -1, reg(X64_RAX), 8, 4, {"sub rax,0x8"}},
    {X64F_sub_rm64_imm8, -1, mem(X64_R13, 0), 127, 5, {"sub QWORD PTR [r13+0x0],0x7f"}},
    {X64F_add_rm32_imm8, -1, reg(X64_RCX), -1, 3, {"add ecx,0xffffffff"}},
    {X64F_add_rm32_imm8, -1, reg(X64_R12), 127, 4, {"add r12d,0x7f"}},
    {X64F_sar_rm32_imm8, -1, reg(X64_RDX), 31, 3, {"sar edx,0x1f"}},
    {X64F_sar_rm32_imm8, -1, reg(X64_R9), 1, 4, {"sar r9d,0x1"}},
    {X64F_shr_rm32_imm8, -1, reg(X64_RDX), 30, 3, {"shr edx,0x1e"}},
    {X64F_shr_rm32_imm8, -1, reg(X64_R11), 1, 4, {"shr r11d,0x1"}},
    {X64F_shr_rm64_imm8, -1, reg(X64_RAX), 3, 4, {"shr rax,0x3"}},
    {X64F_shr_rm64_imm8, -1, reg(X64_R15), 63, 4, {"shr r15,0x3f"}},

    {X64F_neg_rm32, -1, reg(X64_RAX), 0, 2, {"neg eax"}},
    {X64F_neg_rm32, -1, reg(X64_R13), 0, 3, {"neg r13d"}},
    {X64F_neg_rm32, -1, mem(X64_RSP, 0), 0, 3, {"neg DWORD PTR [rsp]"}},
    {X64F_idiv_rm32, -1, reg(X64_RCX), 0, 2, {"idiv ecx"}},
    {X64F_idiv_rm32, -1, mem(X64_R12, 8), 0, 5, {"idiv DWORD PTR [r12+0x8]"}},
    {X64F_inc_rm64, -1, reg(X64_R8), 0, 3, {"inc r8"}},
    {X64F_inc_rm64, -1, rip(0x100), 0, 7, {"inc QWORD PTR [rip+0x100] # 0x107"}},
    {X64F_cdq, -1, kNone, 0, 1, {"cdq"}},
    {X64F_cmovcc_r32_rm, X64_RAX, reg(X64_RCX), X64_O, 3, {"cmovo eax,ecx"}},
    {X64F_cmovcc_r32_rm, X64_RAX, reg(X64_R8), X64_NE, 4, {"cmovne eax,r8d"}},
    {X64F_cmovcc_r32_rm, X64_R9, reg(X64_R10), X64_G, 4, {"cmovg r9d,r10d"}},

    {X64F_jcc_rel32, -1, kBack, X64_O, 7, {"ret", "jo 0x0"}},
    {X64F_jcc_rel32, -1, kAhead, X64_G, 7, {"jg 0x7", "ret"}},
    {X64F_jcc_rel32, -1, kAhead, X64_BE, 7, {"jbe 0x7", "ret"}},
    {X64F_jmp_rel32, -1, kBack, 0, 6, {"ret", "jmp 0x0"}},
    {X64F_jmp_rel32, -1, kAhead, 0, 6, {"jmp 0x6", "ret"}},
    {X64F_jmp_rm64, -1, reg(X64_RAX), 0, 2, {"jmp rax"}},
    {X64F_jmp_rm64, -1, reg(X64_R11), 0, 3, {"jmp r11"}},
    {X64F_jmp_rm64, -1, mem(X64_R14, 0, X64_RAX, 8), 0, 4, {"jmp QWORD PTR [r14+rax*8]"}},
    {X64F_call_rm64, -1, reg(X64_RAX), 0, 2, {"call rax"}},
    {X64F_call_rm64, -1, reg(X64_R12), 0, 3, {"call r12"}},
    {X64F_call_rm64, -1, mem(X64_RBP, 0), 0, 3, {"call QWORD PTR [rbp+0x0]"}},
    {X64F_push_r64, X64_RBX, kNone, 0, 1, {"push rbx"}},
    {X64F_push_r64, X64_R15, kNone, 0, 2, {"push r15"}},
    {X64F_pop_r64, X64_RBP, kNone, 0, 1, {"pop rbp"}},
    {X64F_pop_r64, X64_R12, kNone, 0, 2, {"pop r12"}},
    {X64F_ret, -1, kNone, 0, 1, {"ret"}},

    // The mandatory prefix comes before REX.
    {X64F_cvtss2sd_x_rm, X64_XMM1, xmm(X64_XMM3), 0, 4, {"cvtss2sd xmm1,xmm3"}},
    {X64F_cvtss2sd_x_rm, X64_XMM2, mem(X64_R12, 0), 0, 6, {"cvtss2sd xmm2,DWORD PTR [r12]"}},
    {X64F_cvtsd2ss_x_rm, X64_XMM0, xmm(X64_XMM0), 0, 4, {"cvtsd2ss xmm0,xmm0"}},
    {X64F_cvtsd2ss_x_rm, X64_XMM3, mem(X64_R13, 0), 0, 6, {"cvtsd2ss xmm3,QWORD PTR [r13+0x0]"}},
    {X64F_cvtsi2sd_x_rm32, X64_XMM1, mem(X64_RSP, 8), 0, 6, {"cvtsi2sd xmm1,DWORD PTR [rsp+0x8]"}},
    {X64F_cvtsi2sd_x_rm32, X64_XMM0, reg(X64_R9), 0, 5, {"cvtsi2sd xmm0,r9d"}},
    {X64F_cvtsi2ss_x_rm32, X64_XMM2, reg(X64_RAX), 0, 4, {"cvtsi2ss xmm2,eax"}},
    {X64F_cvtsi2ss_x_rm32, X64_XMM0, mem(X64_R8, -129), 0, 9, {"cvtsi2ss xmm0,DWORD PTR [r8-0x81]"}},
    {X64F_cvttss2si_r32_rm, X64_RAX, mem(X64_RAX, 0), 0, 4, {"cvttss2si eax,DWORD PTR [rax]"}},
    {X64F_cvttss2si_r32_rm, X64_R10, xmm(X64_XMM1), 0, 5, {"cvttss2si r10d,xmm1"}},
    {X64F_cvttsd2si_r32_rm, X64_RAX, xmm(X64_XMM3), 0, 4, {"cvttsd2si eax,xmm3"}},
    {X64F_cvttsd2si_r32_rm, X64_R15, mem(X64_RBP, 127), 0, 6, {"cvttsd2si r15d,QWORD PTR [rbp+0x7f]"}},
    {X64F_addsd_x_rm, X64_XMM0, xmm(X64_XMM1), 0, 4, {"addsd xmm0,xmm1"}},
    {X64F_addsd_x_rm, X64_XMM1, mem(X64_R12, 0x10), 0, 7, {"addsd xmm1,QWORD PTR [r12+0x10]"}},
    {X64F_mulsd_x_rm, X64_XMM2, xmm(X64_XMM3), 0, 4, {"mulsd xmm2,xmm3"}},
    {X64F_mulsd_x_rm, X64_XMM0, mem(X64_RAX, 0, X64_RCX, 8), 0, 5, {"mulsd xmm0,QWORD PTR [rax+rcx*8]"}},
    {X64F_subsd_x_rm, X64_XMM3, xmm(X64_XMM0), 0, 4, {"subsd xmm3,xmm0"}},
    {X64F_subsd_x_rm, X64_XMM0, rip(8), 0, 8, {"subsd xmm0,QWORD PTR [rip+0x8] # 0x10"}},
    {X64F_divsd_x_rm, X64_XMM0, xmm(X64_XMM1), 0, 4, {"divsd xmm0,xmm1"}},
    {X64F_divsd_x_rm, X64_XMM1, mem(X64_R13, 128), 0, 9, {"divsd xmm1,QWORD PTR [r13+0x80]"}},
    {X64F_ucomisd_x_rm, X64_XMM1, xmm(X64_XMM2), 0, 4, {"ucomisd xmm1,xmm2"}},
    {X64F_ucomisd_x_rm, X64_XMM0, mem(X64_RSP, 0), 0, 5, {"ucomisd xmm0,QWORD PTR [rsp]"}},
    {X64F_xorpd_x_rm, X64_XMM0, xmm(X64_XMM0), 0, 4, {"xorpd xmm0,xmm0"}},
    {X64F_xorpd_x_rm, X64_XMM2, mem(X64_R9, 0), 0, 5, {"xorpd xmm2,XMMWORD PTR [r9]"}},
    {X64F_movss_x_rm, X64_XMM0, mem(X64_R14, 0x12345678), 0, 9, {"movss xmm0,DWORD PTR [r14+0x12345678]"}},
    {X64F_movss_x_rm, X64_XMM1, xmm(X64_XMM2), 0, 4, {"movss xmm1,xmm2"}},
    {X64F_movss_rm_x, X64_XMM0, mem(X64_R11, 0), 0, 5, {"movss DWORD PTR [r11],xmm0"}},
    {X64F_movss_rm_x, X64_XMM2, mem(X64_RSP, 8), 0, 6, {"movss DWORD PTR [rsp+0x8],xmm2"}},
    {X64F_movss_rm_x, X64_XMM15, mem(X64_R14, 0x100), 0, 9, {"movss DWORD PTR [r14+0x100],xmm15"}},
    {X64F_movaps_x_rm, X64_XMM0, xmm(X64_XMM9), 0, 4, {"movaps xmm0,xmm9"}},
    {X64F_movaps_x_rm, X64_XMM12, xmm(X64_XMM1), 0, 4, {"movaps xmm12,xmm1"}},
    {X64F_movups_x_rm, X64_XMM6, mem(X64_RSP, 40), 0, 5, {"movups xmm6,XMMWORD PTR [rsp+0x28]"}},
    {X64F_movups_rm_x, X64_XMM15, mem(X64_RSP, 184), 0, 9, {"movups XMMWORD PTR [rsp+0xb8],xmm15"}},
    {X64F_addss_x_rm, X64_XMM0, xmm(X64_XMM1), 0, 4, {"addss xmm0,xmm1"}},
    {X64F_addss_x_rm, X64_XMM0, mem(X64_R14, -4), 0, 6, {"addss xmm0,DWORD PTR [r14-0x4]"}},
    {X64F_mulss_x_rm, X64_XMM0, xmm(X64_XMM1), 0, 4, {"mulss xmm0,xmm1"}},
    {X64F_subss_x_rm, X64_XMM3, mem(X64_RBP, 0), 0, 5, {"subss xmm3,DWORD PTR [rbp+0x0]"}},
    {X64F_divss_x_rm, X64_XMM0, xmm(X64_XMM1), 0, 4, {"divss xmm0,xmm1"}},
    {X64F_ucomiss_x_rm, X64_XMM1, xmm(X64_XMM2), 0, 3, {"ucomiss xmm1,xmm2"}},
    {X64F_ucomiss_x_rm, X64_XMM0, mem(X64_R12, 0), 0, 5, {"ucomiss xmm0,DWORD PTR [r12]"}},
    {X64F_xorps_x_rm, X64_XMM2, xmm(X64_XMM2), 0, 3, {"xorps xmm2,xmm2"}},
    {X64F_movd_x_rm32, X64_XMM0, reg(X64_RCX), 0, 4, {"movd xmm0,ecx"}},
    {X64F_movd_x_rm32, X64_XMM1, reg(X64_R10), 0, 5, {"movd xmm1,r10d"}},
    {X64F_movd_rm32_x, X64_XMM0, reg(X64_RAX), 0, 4, {"movd eax,xmm0"}},
    {X64F_movd_rm32_x, X64_XMM3, reg(X64_R11), 0, 5, {"movd r11d,xmm3"}},
    {X64F_movd_rm32_x, X64_XMM1, mem(X64_R12, -128), 0, 7, {"movd DWORD PTR [r12-0x80],xmm1"}},
};
// clang-format on

// The one assembler call that writes the instruction of a case.
void mEmitInstruction(X64Asm& a, const Case& c, X64Label target) {
  // The table's entry tells the shape of the form, by which most cases find their call below.
  const X64Form& f = x64_form(c.form);
  auto r = static_cast<X64Reg>(c.reg);
  // imm carries the condition in the setcc, cmovcc and jcc rows and a number in the others; both
  // casts are made, and the form decides which one is used.
  auto cc = static_cast<X64Cond>(c.imm);
  auto imm = static_cast<std::int32_t>(c.imm);
  bool toLabel = c.rm.kind == Rm::Back || c.rm.kind == Rm::Ahead;
  // Forms whose operands need a call of their own come first: an immediate beside a register in
  // the opcode, a condition, or a label. They return at once; the rest go on to the choice by
  // shape.
  switch (c.form) {
    case X64F_mov_r32_imm32: return a.oimm32(r, static_cast<std::uint32_t>(c.imm));
    case X64F_mov_r64_imm64: return a.oimm64(r, static_cast<std::uint64_t>(c.imm));
    case X64F_setcc_rm8: return a.setcc(cc, c.rm.reg);
    case X64F_cmovcc_r32_rm: return a.rrcc(c.form, cc, c.reg, c.rm.reg);
    case X64F_jcc_rel32: return a.jcc(cc, target);
    case X64F_jmp_rel32: return a.jmp(target);
    case X64F_lea_r64_m:
      // This lea has two kinds of source. With a label it is written relative to rip; with a
      // memory operand it breaks out and is handled as an ordinary reg, r/m form.
      if (toLabel) return a.ripLea(r, target);
      break;
    default: break;
  }
  // Beyond this point an r/m operand is either a register or memory, and the assembler has calls
  // for both: rr and r for a register, rm and m for memory.
  bool inRegister = c.rm.kind == Rm::Reg;
  switch (f.shape) {
    case X64S_RegRm: return inRegister ? a.rr(c.form, c.reg, c.rm.reg) : a.rm(c.form, c.reg, c.rm.mem);
    case X64S_RmImm8:
    case X64S_RmImm32:
    // A form without an immediate comes here too; its rows hold 0 in imm, which is passed along.
    case X64S_Rm: return inRegister ? a.r(c.form, c.rm.reg, imm) : a.m(c.form, c.rm.mem, imm);
    case X64S_O: return a.o(c.form, r);
    case X64S_None: return a.none(c.form);
    // Reached by a shape that has no call above, as when the table gains one. Nothing is written
    // then, and the failure names the form.
    default: ADD_FAILURE() << "no assembler call writes " << f.name;
  }
}

// The case's code, and the length of each of its instructions as written.
struct Emitted {
  std::vector<std::uint8_t> code;
  std::vector<std::size_t> lengths;
};

// Encodes a case into an assembler of its own. starts collects the offset at which each
// instruction begins and, at the end, the total size, so the lengths are the differences of
// neighbours: for a jump back, 0, 1 and 6 give 1 and 5.
Emitted mEmit(const Case& c) {
  X64Asm a;
  // Made for each case, though those without a label never bind it. complete() is still expected
  // to hold for them: it asks for branches waiting for a label, not for labels without a place.
  X64Label target = a.label();
  std::vector<std::size_t> starts;
  // The ret puts a byte between label and instruction: the target is at 0 and the instruction at
  // 1. The displacement is then the instruction's length plus one, negated, so the 7-byte lea
  // holds -8.
  if (c.rm.kind == Rm::Back) {
    a.bind(target);
    starts.push_back(a.size());
    a.none(X64F_ret);
  }
  starts.push_back(a.size());
  mEmitInstruction(a, c, target);
  // Here the label is bound after the ret, one byte beyond the instruction's end, and the
  // displacement is 1. It is filled in by bind, when the instruction is already in the code.
  if (c.rm.kind == Rm::Ahead) {
    starts.push_back(a.size());
    a.none(X64F_ret);
    a.bind(target);
  }
  // Incomplete code would mean that a branch was left unpatched or that a call refused its form.
  EXPECT_TRUE(a.complete()) << x64_form(c.form).name;
  starts.push_back(a.size());
  Emitted e{a.code(), {}};
  for (std::size_t k = 1; k < starts.size(); ++k) e.lengths.push_back(starts[k] - starts[k - 1]);
  return e;
}

// Walks the ids below X64F_COUNT with EXPECT rather than ASSERT, so one run lists all forms that
// lack a row.
TEST(X64, EveryFormHasACase) {
  std::vector<bool> covered(X64F_COUNT, false);
  for (const Case& c : kCases) covered[static_cast<std::size_t>(c.form)] = true;
  for (int id = 0; id < X64F_COUNT; ++id)
    EXPECT_TRUE(covered[static_cast<std::size_t>(id)])
        << x64_form(static_cast<X64FormId>(id)).name << " has no case in kCases";
}

// Writes the code of each case to its own file and disassembles them in one call. Separate files
// start each case at offset 0, so the addresses in the texts do not depend on the rows before it.
TEST(X64, EveryFormReadsBackAsWritten) {
  // Without objdump there is nothing to compare with, so the test is skipped; EveryFormHasACase
  // does not need it and still runs.
  if (!HaveDisassembler()) GTEST_SKIP() << "objdump was not found when the build was configured";
  TempFolder folder;
  ASSERT_FALSE(folder.path.empty()) << "cannot make a temporary folder";
  std::vector<Emitted> emitted;
  std::vector<std::string> files;
  for (const Case& c : kCases) {
    emitted.push_back(mEmit(c));
    // files.size() is read before the push, so the names run 0.bin, 1.bin and on, and files[k],
    // emitted[k] and kCases[k] belong together.
    files.push_back((folder.path / (std::to_string(files.size()) + ".bin")).string());
    WriteCode(files.back(), emitted.back().code);
  }
  std::string error;
  auto listing = Disassemble(files, error);
  ASSERT_TRUE(listing) << error;
  for (std::size_t k = 0; k < std::size(kCases); ++k) {
    const Case& c = kCases[k];
    SCOPED_TRACE(std::string(x64_form(c.form).name) + ": " + c.text.back());
    std::vector<std::string> texts;
    std::vector<std::size_t> lengths;
    for (const Insn& insn : (*listing)[files[k]]) {
      texts.push_back(insn.text);
      lengths.push_back(insn.length);
    }
    // The three checks catch different errors. Texts compare meaning; lengths compare where the
    // encoder and the disassembler see each instruction end; the total catches a longer encoding
    // that both agree on, such as a 32-bit displacement for [rbp+0x0], which would read the same.
    EXPECT_EQ(texts, c.text);
    EXPECT_EQ(lengths, emitted[k].lengths);
    EXPECT_EQ(emitted[k].code.size(), c.bytes);
  }
}

// Binding a label patches every branch written to it, and only those: the
// others stay pending until their own label is bound.
TEST(X64, BindPatchesTheBranchesToItsLabelOnly) {
  if (!HaveDisassembler()) GTEST_SKIP() << "objdump was not found when the build was configured";
  X64Asm a;
  // The layout is jmp first at 0 (5 bytes), jne second at 5 (6) and je first at 11 (6), which puts
  // first at 17, or 0x11. Then ret at 17 and the last jmp at 18 end at 23, or 0x17, where second
  // is bound.
  X64Label first = a.label(), second = a.label();
  a.jmp(first);
  a.jcc(X64_NE, second);
  a.jcc(X64_E, first);
  // Three branches are waiting here, two for first and one for second.
  EXPECT_FALSE(a.complete());
  a.bind(first);
  a.none(X64F_ret);
  // Binding first patched two of them; the jne still waits for second.
  EXPECT_FALSE(a.complete());
  // first has its place by now, so this jump can get its displacement as it is written and adds
  // nothing to what is pending.
  a.jmp(first);
  // Bound at the very end of the code, one past the last byte. A target there is enough for this
  // test, as the code is read back and not run.
  a.bind(second);
  EXPECT_TRUE(a.complete());
  EXPECT_EQ(a.offsetOf(first), 0x11u);

  TempFolder folder;
  ASSERT_FALSE(folder.path.empty()) << "cannot make a temporary folder";
  std::string file = (folder.path / "labels.bin").string();
  WriteCode(file, a.code());
  std::string error;
  auto listing = Disassemble({file}, error);
  ASSERT_TRUE(listing) << error;
  std::vector<std::string> texts;
  for (const Insn& insn : (*listing)[file]) texts.push_back(insn.text);
  // The jumps forward to first and the jump back to it read the same, since the disassembler
  // prints targets and not displacements: the jmp at 0 holds 12 and the one at 18 holds -6.
  EXPECT_EQ(texts, (std::vector<std::string>{"jmp 0x11", "jne 0x17", "je 0x11", "ret", "jmp 0x11"}));
}

// A call given a form of a shape it does not write (or an imm8 beyond a
// byte) writes nothing, and the code is never complete after it, so that a
// translation made with it is not used.
TEST(X64, ACallGivenAFormOfAnotherShapeWritesNothingAndTheCodeIsIncomplete) {
  struct Misuse {
    const char* what;
    // A plain function pointer: the lambdas below capture nothing, so they convert to it.
    void (*write)(X64Asm& a);
  };
  // Static, so that the lambdas can name it without a capture.
  static const X64Mem kAt{X64_RAX, 8};
  // Most rows pair a call with a form it cannot encode. Two have a fitting form and an immediate
  // one step outside a signed byte, 128 and -129, which would turn into -128 and 127 if they were
  // cut to eight bits.
  const Misuse misuses[] = {
      {"rr, an r/m-immediate form", [](X64Asm& a) { a.rr(X64F_add_rm64_imm32, X64_RAX, X64_RCX); }},
      {"rm, a register-in-opcode form", [](X64Asm& a) { a.rm(X64F_push_r64, X64_RAX, kAt); }},
      {"rr, a condition-coded form", [](X64Asm& a) { a.rr(X64F_cmovcc_r32_rm, X64_RAX, X64_RCX); }},
      {"r, a reg, r/m form", [](X64Asm& a) { a.r(X64F_mov_r32_rm, X64_RAX); }},
      {"m, a branch", [](X64Asm& a) { a.m(X64F_jmp_rel32, kAt); }},
      {"r, an imm8 of 128", [](X64Asm& a) { a.r(X64F_add_rm64_imm8, X64_RAX, 128); }},
      {"m, an imm8 of -129", [](X64Asm& a) { a.m(X64F_cmp_rm32_imm8, kAt, -129); }},
      {"rrcc, a form without a condition", [](X64Asm& a) { a.rrcc(X64F_mov_r32_rm, X64_E, X64_RAX, X64_RCX); }},
      {"o, a reg, r/m form", [](X64Asm& a) { a.o(X64F_mov_r32_rm, X64_RAX); }},
      {"none, a form with an operand", [](X64Asm& a) { a.none(X64F_neg_rm32); }},
  };
  for (const Misuse& misuse : misuses) {
    SCOPED_TRACE(misuse.what);
    // A fresh assembler per row, or the first misuse would leave complete() false for those that
    // follow.
    X64Asm a;
    misuse.write(a);
    EXPECT_EQ(a.size(), 0u);
    // A later valid call still writes its byte, so the size alone would hide the misuse;
    // complete() has to stay false.
    a.none(X64F_ret);
    EXPECT_EQ(a.size(), 1u);
    EXPECT_FALSE(a.complete());
  }
  // The bounds themselves, 127 and -128, are accepted, so the refusals above begin exactly one
  // step further out.
  X64Asm fine;
  fine.r(X64F_add_rm64_imm8, X64_RAX, 127);
  fine.m(X64F_cmp_rm32_imm8, kAt, -128);
  EXPECT_TRUE(fine.complete());
}

}  // namespace
}  // namespace tami
