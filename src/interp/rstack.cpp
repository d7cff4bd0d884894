// The local and return stacks. An entry keeps only what a pop can hand back
// (its type and value): a popped value lands in a variable that keeps its own
// name and codes, so the copied name of an entry would never be read.
#include "interp/rstack.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "core/sym.h"
#include "report/err.h"
#include "report/messages.h"

namespace tami {

namespace {

constexpr std::size_t kFirstEntries = 64;

// The address of the 32 value bits of a value held there, or null.
const void* mCellOf(const sym& v) {
  switch (v.type) {
    case T_label:
    case T_int: return &v.i;
    case T_rat: return &v.r;
    default: return nullptr;
  }
}

}  // namespace

void rstack_new(rstack& s) { s = rstack{}; }

void rstack_del(rstack& s) { rstack_new(s); }

template <typename T>
void rstack_growArray(GrowingArray<T>& array, std::size_t entries) {
  static_assert(std::is_trivially_copyable_v<T>);
  T* old = array.release();
  void* grown = std::realloc(old, entries * sizeof(T));
  if (grown == nullptr) {
    array.reset(old);
    k_error(0, "k_new");
    return;
  }
  array.reset(static_cast<T*>(grown));
}
template void rstack_growArray(GrowingArray<rentry>&, std::size_t);
template void rstack_growArray(GrowingArray<std::int32_t>&, std::size_t);

void rstack_grow(rstack& s) {
  std::size_t count = static_cast<std::size_t>(s.top - s.base.get());
  std::size_t capacity = static_cast<std::size_t>(s.end - s.base.get());
  std::size_t wanted = std::max(kFirstEntries, capacity * 2);
  rstack_growArray(s.base, wanted);
  s.top = s.base.get() + count;
  s.end = s.base.get() + wanted;
}

void rstack_push(rstack& s, const sym& v) {
  if (v.type == T_routine) err_fatal(msg::FX31);
  static const std::uint32_t none = 0;
  const void* cell = mCellOf(v);
  if (v.type == T_str) s.texts.push_back(v.s);
  rstack_push32(s, cell != nullptr ? cell : &none, v.type);
}

int rstack_peektype(const rstack& s) { return s.top == s.base.get() ? static_cast<int>(T_null) : s.top[-1].type; }

void rstack_pop(rstack& s, sym& d) {
  if (s.top == s.base.get()) return;
  switch (s.top[-1].type) {
    case T_label:
    case T_int: return rstack_pop32(s, &d.i);
    case T_rat: return rstack_pop32(s, &d.r);
    case T_str:
      d.s = std::move(s.texts.back());
      s.texts.pop_back();
      break;
    default: break;
  }
  --s.top;
}

long rstack_count(const rstack& s) { return static_cast<long>(s.top - s.base.get()); }

}  // namespace tami
