#include "native/templates.h"

#include <cstddef>
#include <string>
#ifdef TAMI_CODE_COUNTS
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#endif

#include "core/sym.h"
#include "interp/rules.h"

namespace tami {

namespace {

struct RowTemplate {
  int opcode;
  int variant;
  NtTemplate t;
};
#define TAMI_NT_ROW_ENTRY(op, name, l, r, d) \
  {OP_##op, mTypeBits({T_##l == T_rat, T_##r == T_rat, T_##d == T_rat}), NT_##name},
#define TAMI_NT_ROW_X(op, l, r, d) TAMI_NT_BINARY(TAMI_NT_ROW_ENTRY, op, l, r, d)
const RowTemplate kRows[] = {TAMI_NUMBER_OPERATOR_ROWS(TAMI_NT_ROW_X)};
#undef TAMI_NT_ROW_X
#undef TAMI_NT_ROW_ENTRY

#ifdef TAMI_CODE_COUNTS
// The templates by name, as coverage counts them.
#define TAMI_NT_NAME(name) #name,
#define TAMI_NT_ROW_NAME_STR(op, name, l, r, d) #name,
#define TAMI_NT_ROW_X(op, l, r, d) TAMI_NT_BINARY(TAMI_NT_ROW_NAME_STR, op, l, r, d)
const char* const kNames[NT_COUNT] = {TAMI_NT_TEMPLATES(TAMI_NT_NAME) TAMI_NUMBER_OPERATOR_ROWS(TAMI_NT_ROW_X)};
#undef TAMI_NT_ROW_X

struct TemplateRuns {
  std::array<std::uint64_t, NT_COUNT> runs{};
  ~TemplateRuns() {
    bool ran = false;
    for (unsigned long n : runs) ran = ran || n > 0;
    if (!ran) return;
    std::filesystem::create_directories(TAMI_CODE_COUNTS);
    std::ofstream out(std::string(TAMI_CODE_COUNTS) + "/" + std::to_string(getpid()) + ".native");
    for (int t = 0; t < NT_COUNT; ++t)
      out << "native:" << kNames[t] << " " << runs[static_cast<std::size_t>(t)] << "\n";
  }
};
TemplateRuns mRuns;
#endif

}  // namespace

NtTemplate nt_binaryTemplate(int opcode, int variant) {
  for (const RowTemplate& row : kRows)
    if (row.opcode == opcode && row.variant == variant) return row.t;
  return NT_boundary;
}

#ifdef TAMI_CODE_COUNTS
std::uint64_t* nt_templateCounter(NtTemplate t) { return &mRuns.runs[static_cast<std::size_t>(t)]; }
#endif

}  // namespace tami
