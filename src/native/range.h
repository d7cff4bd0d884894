#pragma once
// What an instruction may write, as the translation's analyses read it
// (range.cpp): the ranges of int values proved before the run, and the
// constants that no instruction writes (nt.cpp).
#include <cstdint>
#include <limits>

#include "icode/statement.h"

namespace tami {

struct sym;

// The operands an instruction may write: none for those that only read
// (the pushes, cond, cout, the transfers, line), the first for those that
// compute into it, every operand for the rest (the pops, the reads, the file
// operations), which is never less than they write. first: the first operand
// is written whenever the instruction ends without a report (it computes
// into it, or pops into it).
struct NtWritten {
  const sym* s[3] = {nullptr, nullptr, nullptr};
  bool first = false;
};
NtWritten nt_writtenOperands(const statement& st);

// A range of int values, and one known of a symbol.
struct NtRange {
  std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  std::int64_t hi = std::numeric_limits<std::int32_t>::max();
};
struct NtFact {
  const sym* s;
  NtRange r;
};

}  // namespace tami
