// The local and return stacks. An entry keeps only what a pop can hand back
// (its type and value): a popped value lands in a variable that keeps its own
// name and codes, so the copied name of an entry would never be read.
#include "interp/rstack.h"

#include "core/bits.h"
#include <utility>

#include "core/sym.h"
#include "driver/err.h"
#include "driver/messages.h"

namespace tami {

void rstack_new(rstack& s) {
  std::vector<rentry>().swap(s.entries);
  std::vector<std::string>().swap(s.texts);
}

void rstack_del(rstack& s) { rstack_new(s); }

void rstack_push(rstack& s, const sym& v) {
  std::uint32_t bits = 0;
  switch (v.type) {
    case T_routine:
      err_fatal(msg::FX31);
    case T_label:
    case T_int:
      bits = static_cast<std::uint32_t>(v.i);
      break;
    case T_rat:
      bits = bit_cast<std::uint32_t>(v.r);
      break;
    case T_str:
      s.texts.push_back(v.s);
      break;
    default:
      break;
  }
  s.entries.push_back(rentry{bits, v.type});
}

int rstack_peektype(const rstack& s) {
  return s.entries.empty() ? static_cast<int>(T_null) : s.entries.back().type;
}

void rstack_pop(rstack& s, sym& d) {
  if (s.entries.empty()) return;
  rentry top = s.entries.back();
  s.entries.pop_back();
  std::uint32_t bits = top.bits;
  switch (top.type) {
    case T_label:
    case T_int:
      d.i = static_cast<std::int32_t>(bits);
      break;
    case T_rat:
      d.r = bit_cast<float>(bits);
      break;
    case T_str:
      d.s = std::move(s.texts.back());
      s.texts.pop_back();
      break;
    default:
      break;
  }
}

long rstack_count(const rstack& s) { return static_cast<long>(s.entries.size()); }

}  // namespace tami
