#pragma once
// A run-time stack of value copies: the local and the return stack. Entries
// are compact (a type code and the 32 value bits) in one contiguous array; the
// texts of str entries sit in a second array in stack order, so a push copies
// a text once and a pop moves it out without a copy.
#include <cstdint>
#include <string>
#include <vector>

namespace tami {

struct sym;

struct rentry {
  std::uint32_t bits = 0;  // int, label or rat bits; 0 for other types
  std::int32_t type = 0;
};

struct rstack {
  std::vector<rentry> entries;     // oldest first
  std::vector<std::string> texts;  // one per str entry, in the same order
};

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

}  // namespace tami
