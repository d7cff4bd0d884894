/*
 * Expands the template lists of templates.h into a table of names, a table of rules and a table of
 * number rows searched by opcode and type variant. The first two follow the order of the
 * NtTemplate enum, so a template's value is its index in both; a list added to one must be added
 * to the others at the same place. With TAMI_CODE_COUNTS defined, a static object also holds one
 * run counter per template and writes them out when it is destroyed at process exit.
 */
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
#include "interp/tier.h"

namespace tami {

namespace {

#define TAMI_NT_NAME(name) #name,
#define TAMI_NT_RULE_NAME(name, rule) #name,
#define TAMI_NT_ROW_NAME_STR(op, name, rule, l, r, d) #name,
#define TAMI_NT_ROW_X(op, l, r, d) TAMI_NT_BINARY(TAMI_NT_ROW_NAME_STR, op, l, r, d)
const char* const kNames[NT_COUNT] = {TAMI_NT_CONTROL_TEMPLATES(TAMI_NT_NAME) TAMI_NT_RULE_TEMPLATES(TAMI_NT_RULE_NAME)
                                          TAMI_NUMBER_OPERATOR_ROWS(TAMI_NT_ROW_X)};
#undef TAMI_NT_ROW_X

#define TAMI_NT_NO_RULE(name) "",
#define TAMI_NT_RULE_STR(name, rule) #rule,
#define TAMI_NT_ROW_RULE_STR(op, name, rule, l, r, d) TAMI_NT_STRING(rule),
// The second macro lets the argument expand before # sees it: stringized directly, the rule of
// add_iii would read "TAMI_NT_SHAPE_RULE_iii(add)" instead of "mIntArithOf".
#define TAMI_NT_STRING(rule) #rule
#define TAMI_NT_ROW_X(op, l, r, d) TAMI_NT_BINARY(TAMI_NT_ROW_RULE_STR, op, l, r, d)
const char* const kRules[NT_COUNT] = {TAMI_NT_CONTROL_TEMPLATES(TAMI_NT_NO_RULE) TAMI_NT_RULE_TEMPLATES(
    TAMI_NT_RULE_STR) TAMI_NUMBER_OPERATOR_ROWS(TAMI_NT_ROW_X)};
#undef TAMI_NT_ROW_X

}  // namespace

// Every rule a template names is a function of rules.h or rstack.h: a name
// that is not one fails to compile here.
namespace nt_rules {
#define TAMI_NT_RULE_USING(name, rule) using ::tami::rule;
#define TAMI_NT_ROW_RULE_USING(op, name, rule, l, r, d) TAMI_NT_USING(rule)
#define TAMI_NT_USING(rule) using ::tami::rule;
#define TAMI_NT_ROW_X(op, l, r, d) TAMI_NT_BINARY(TAMI_NT_ROW_RULE_USING, op, l, r, d)
// Several rows name the same rule, which is fine: a using-declaration may be repeated at namespace
// scope.
TAMI_NT_RULE_TEMPLATES(TAMI_NT_RULE_USING)
TAMI_NUMBER_OPERATOR_ROWS(TAMI_NT_ROW_X)
#undef TAMI_NT_ROW_X
}  // namespace nt_rules

namespace {

struct RowTemplate {
  int opcode;
  int variant;
  NtTemplate t;
};
// For add of two ints into a rat only the third flag is true, and the entry holds NT_add_iir.
#define TAMI_NT_ROW_ENTRY(op, name, rule, l, r, d) \
  {OP_##op, mTypeBits({T_##l == T_rat, T_##r == T_rat, T_##d == T_rat}), NT_##name},
#define TAMI_NT_ROW_X(op, l, r, d) TAMI_NT_BINARY(TAMI_NT_ROW_ENTRY, op, l, r, d)
const RowTemplate kRows[] = {TAMI_NUMBER_OPERATOR_ROWS(TAMI_NT_ROW_X)};
#undef TAMI_NT_ROW_X
#undef TAMI_NT_ROW_ENTRY

#ifdef TAMI_CODE_COUNTS
struct TemplateRuns {
  std::array<std::uint64_t, NT_COUNT> runs{};
  ~TemplateRuns() {
    bool ran = false;
    for (unsigned long n : runs) ran = ran || n > 0;
    // A process that ran no template leaves no file; the others are kept apart by process id.
    if (!ran) return;
    // A confined run may not make the folder: its counts are then lost, silently.
    std::error_code ec;
    std::filesystem::create_directories(TAMI_CODE_COUNTS, ec);
    std::ofstream out(std::string(TAMI_CODE_COUNTS) + "/" + std::to_string(getpid()) + ".native");
    for (int t = 0; t < NT_COUNT; ++t)
      out << "native:" << kNames[t] << " " << runs[static_cast<std::size_t>(t)] << "\n";
  }
};
TemplateRuns mRuns;
#endif

}  // namespace

// An operation without a row, such as pow, gets NT_boundary, so callers need no separate failure
// value.
NtTemplate nt_binaryTemplate(int opcode, int variant) {
  for (const RowTemplate& row : kRows)
    if (row.opcode == opcode && row.variant == variant) return row.t;
  return NT_boundary;
}

const char* nt_templateName(NtTemplate t) { return kNames[t]; }
const char* nt_templateRule(NtTemplate t) { return kRules[t]; }

#ifdef TAMI_CODE_COUNTS
// The counter lies in a static array, so its address stays valid while the process runs its code.
std::uint64_t* nt_templateCounter(NtTemplate t) { return &mRuns.runs[static_cast<std::size_t>(t)]; }
#endif

}  // namespace tami
