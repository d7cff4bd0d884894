#pragma once
// The symbol: every name and value of the system. int, label and rat values
// live inside the record; a str value is an owned std::string (empty = absent);
// a routine symbol owns its routine record.
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

namespace tami {

struct routine;

enum Representation : int { REP_null = 0, REP_identifier = 1, REP_literal = 2 };
// clang-format off
enum Type : int {
  T_null = 0, T_void = 1, T_polymorphic = 2, T_routine = 3,
  T_label = 4, T_int = 5, T_rat = 6, T_str = 7,
};
// clang-format on
// Every report and listing names a type by indexing this table with its code,
// so the codes stay dense and in the table's order.
inline constexpr const char* gvsTypeStrings[] = {"<null>", "void", "polymorphic", "routine",
                                                 "label",  "int",  "rat",         "str"};
static_assert(std::size(gvsTypeStrings) == T_str + 1);
static_assert(std::string_view(gvsTypeStrings[T_label]) == "label" &&
              std::string_view(gvsTypeStrings[T_int]) == "int" && std::string_view(gvsTypeStrings[T_rat]) == "rat" &&
              std::string_view(gvsTypeStrings[T_str]) == "str" &&
              std::string_view(gvsTypeStrings[T_routine]) == "routine" &&
              std::string_view(gvsTypeStrings[T_void]) == "void");

struct sym {
  int representation = REP_null;
  int type = T_null;
  int fixed = 0;
  std::int32_t i = 0;             // int value, or a label's instruction index
  float r = 0.0f;                 // rat value
  std::string s;                  // str value; empty means absent
  std::unique_ptr<routine> rout;  // routine record of a routine symbol
  sym* next = nullptr;            // next sym in a hash bucket
  std::string name;               // empty means no name
  bool temp = false;              // a compiler temporary (never recognised by its name)

  sym();
  ~sym();
  sym(const sym&) = delete;
  sym& operator=(const sym&) = delete;
};

std::unique_ptr<sym> sym_new(std::string_view name);
// Stores the codes and the zero value of the type; a routine gets a new empty record.
void sym_set(sym* s, int representation, int type, int fixed);
// With an initial value: types label and int take v; routine is fatal FX31.
void sym_set_int(sym* s, int representation, int type, int fixed, std::int32_t v);
void sym_set_rat(sym* s, int representation, int fixed, float v);
void sym_set_str(sym* s, int representation, int fixed, std::string_view v);
// A copy with the same codes, value and name; a routine is fatal FX31.
std::unique_ptr<sym> sym_copy(const sym& s);

}  // namespace tami
