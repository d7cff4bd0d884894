#pragma once
// A store built by hand, for driving the interpreter without the compiler:
// syms owned by the test, instructions appended as the compiler would, and
// the run started as the driver starts it: through the native tier where it
// is built, through the decoded handlers with native off, or, with
// familyOnly set, through the family handlers alone.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/routine.h"
#include "core/sym.h"
#include "icode/icm.h"
#include "icode/statement.h"
#include "interp/interp_internal.h"
#include "interp/re.h"
#include "native/nt.h"
#include "report/global.h"

namespace tami::storetest {

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

inline std::uint32_t Bits(float x) { return std::bit_cast<std::uint32_t>(x); }

class HandBuiltStore : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override {
    re_deinit();
    icm_deinit();
    global_deinit();
  }

  // A new empty store, for tables that run one program per row.
  void Fresh() {
    re_deinit();
    global_init();
    icm_init();
    syms.clear();
  }

  sym* Own(std::unique_ptr<sym> s) {
    syms.push_back(std::move(s));
    return syms.back().get();
  }
  sym* Var(int type, const char* name = "v") {
    sym* s = Own(sym_new(name));
    sym_set(s, REP_identifier, type, 0);
    return s;
  }
  sym* Literal(std::int32_t v) {
    sym* s = Own(sym_new("int literal"));
    sym_set_int(s, REP_literal, T_int, 1, v);
    return s;
  }
  sym* Literal(float v) {
    sym* s = Own(sym_new("rat literal"));
    sym_set_rat(s, REP_literal, 1, v);
    return s;
  }
  sym* Str(const std::string& v) {
    sym* s = Own(sym_new("\"str literal\""));
    sym_set_str(s, REP_literal, 1, v);
    return s;
  }
  sym* FixedLabel(int index, int fixed, const char* name) {
    sym* s = Own(sym_new(name));
    sym_set_int(s, REP_literal, T_label, fixed, index);
    return s;
  }
  sym* RoutineAt(const char* name, int entry) {
    sym* s = Own(sym_new(name));
    sym_set(s, REP_literal, T_routine, 0);
    if (!s->rout) s->rout = std::make_unique<routine>();
    s->rout->entry = entry;
    return s;
  }
  int Put(int op, sym* a = nullptr, sym* b = nullptr, sym* c = nullptr) { return icm_put(statement_new(op, a, b, c)); }
  void Line(const char* file, int lineno) {
    statement s = statement_new(OP_line, Str(file), Str("source text"), nullptr);
    s.lineno = lineno;
    icm_put(s);
  }
  int Next() const { return gxCurr; }

  void Go() {
    icm_reset();
    re_setTier(nt_tier());
    re_init();
    nt_setEnabled(native);
    mRunStore(gxCurr, familyOnly);
    nt_setEnabled(true);
  }
  std::string GoOutput() {
    ::testing::internal::CaptureStdout();
    Go();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }

  std::vector<std::unique_ptr<sym>> syms;
  bool familyOnly = false;
  bool native = true;
};

// The ways a run can go: the run loop's decoded handlers, the family
// handlers alone, the native tier (the decoded handlers where it is not built).
enum HandlerSet : int { kDecoded, kFamily, kNative };
// A suite run through each handler set: they must agree on every test.
class EachHandlerSet : public HandBuiltStore, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    HandBuiltStore::SetUp();
    familyOnly = GetParam() == kFamily;
    native = GetParam() == kNative;
  }
};
inline const auto kEachHandlerSet = ::testing::Values(kDecoded, kFamily, kNative);
inline std::string HandlerSetName(const ::testing::TestParamInfo<int>& info) {
  return info.param == kFamily ? "Family" : info.param == kNative ? "Native" : "Decoded";
}

}  // namespace tami::storetest
