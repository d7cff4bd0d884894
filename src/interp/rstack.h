#pragma once
// A run-time stack of value copies: the local and the return stack. Entries
// are compact (the 32 value bits and a type code) in one contiguous array that
// grows by doubling, out of the way of a push that fits; the texts of str
// entries sit in a second array in stack order, so a push copies a text once
// and a pop moves it out without a copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tami {

struct sym;

// The arrays of the run-time stacks are malloc blocks that grow by realloc,
// in place where the system can: a deep recursion then never holds the old
// and the new array at once, nor copies them. Out of memory is k_new's
// terminal error, as for any other allocation.
struct FreeBlock {
  void operator()(void* block) const { std::free(block); }
};
template <typename T>
using GrowingArray = std::unique_ptr<T[], FreeBlock>;
template <typename T>
void rstack_growArray(GrowingArray<T>& array, std::size_t entries);  // rstack.cpp

struct rentry {
  std::uint32_t bits = 0;  // int, label or rat bits; 0 for other types
  std::int32_t type = 0;
};
// A tier's code pushes and pops entries in place: 8 bytes, the type after the
// bits.
static_assert(sizeof(rentry) == 8 && offsetof(rentry, bits) == 0 && offsetof(rentry, type) == 4);

struct rstack {
  GrowingArray<rentry> base;       // oldest first
  rentry* top = nullptr;           // one past the newest entry
  rentry* end = nullptr;           // one past the last allocated entry
  std::vector<std::string> texts;  // one per str entry, in the same order
};

// The cell that holds the address of a growing array's first entry, which a
// tier's code compares a top with: the array's owner is that one pointer.
static_assert(sizeof(GrowingArray<rentry>) == sizeof(rentry*) && sizeof(GrowingArray<std::int32_t>) == sizeof(void*));
template <typename T>
T* const* rstack_baseCell(const GrowingArray<T>& array) {
  return reinterpret_cast<T* const*>(&array);
}

void rstack_new(rstack& s);  // empties the stack and gives its memory back
void rstack_del(rstack& s);
// Pushes a copy of v's value under v's type; a routine is fatal FX31.
void rstack_push(rstack& s, const sym& v);
// The type of the top entry; 0 ("<null>") when the stack is empty.
int rstack_peektype(const rstack& s);
// Moves the top entry's value into d, which keeps its own name and codes.
// The caller has checked the type; on an empty stack nothing happens.
void rstack_pop(rstack& s, sym& d);
long rstack_count(const rstack& s);
// Makes room for at least one more entry (doubling the array).
void rstack_grow(rstack& s);

// The stack work of the run loop's pushes, pops, frame calls and return
// sites goes inline into its handlers, whatever the compiler's estimate of
// their size, which moves with unrelated changes: a call of its own costs
// about as much as the work.
#if defined(__GNUC__)
#define TAMI_STACK_INLINE inline __attribute__((always_inline))
#else
#define TAMI_STACK_INLINE inline
#endif

// The push and pop of a value held in 32 bits (int, label, rat), given the
// address of those bits: what every push and pop of such a value does. The
// bits go through a local first, so that the compiler knows the store into
// the stack cannot change the stack's own top.
TAMI_STACK_INLINE void rstack_push32(rstack& s, const void* cell, std::int32_t type) {
  std::uint32_t bits;
  std::memcpy(&bits, cell, sizeof bits);
  if (s.top == s.end) rstack_grow(s);
  *s.top++ = rentry{bits, type};
}
// The caller has checked that the top entry exists and has the type wanted.
TAMI_STACK_INLINE void rstack_pop32(rstack& s, void* cell) {
  --s.top;
  std::memcpy(cell, &s.top->bits, sizeof(std::uint32_t));
}
TAMI_STACK_INLINE bool rstack_topIs(const rstack& s, std::int32_t type) {
  return s.top != s.base.get() && s.top[-1].type == type;
}
// The pop into cell when the top has the type; false, and nothing popped,
// when it has another or the stack is empty.
TAMI_STACK_INLINE bool rstack_popIf(rstack& s, void* cell, std::int32_t type) {
  if (!rstack_topIs(s, type)) return false;
  rstack_pop32(s, cell);
  return true;
}

// The pushes of count values in one block, and their pops: entries[k].cell
// holds the k-th value's 32 bits, entries[k].type its type (the records of
// the run loop's pushes and pops). Room is made once for the pushes. The pops
// take the top into entries[0] and go down; they are all done when the stack
// holds count entries of the types wanted, else none is, and the result is
// false. A return site's pops of the caller's locals are such a block.
template <typename Entry>
TAMI_STACK_INLINE void rstack_pushBlock(rstack& s, const Entry* entries, int count) {
  while (s.end - s.top < count) rstack_grow(s);
  rentry* top = s.top;
  for (int k = 0; k < count; ++k) {
    std::uint32_t bits;
    std::memcpy(&bits, entries[k].cell, sizeof bits);
    top[k] = rentry{bits, entries[k].type};
  }
  s.top = top + count;
}
template <typename Entry>
TAMI_STACK_INLINE bool rstack_popBlock(rstack& s, const Entry* entries, int count) {
  const rentry* top = s.top;
  if (top - s.base.get() < count) return false;
  for (int k = 0; k < count; ++k)
    if (top[-1 - k].type != entries[k].type) return false;
  for (int k = 0; k < count; ++k) std::memcpy(entries[k].cell, &top[-1 - k].bits, sizeof top->bits);
  s.top -= count;
  return true;
}

}  // namespace tami
