// STUB: to be replaced by the text library.
#include "core/k.h"
namespace tami {
int k_same(std::string_view a, std::string_view b) { return a == b; }
int k_char(std::string_view, int) { return 0; }
int k_posc(std::string_view, char, int) { return -1; }
int k_poss(std::string_view, std::string_view, int) { return -1; }
int k_inSet(char, std::string_view) { return 0; }
std::optional<std::string> k_sub(std::string_view, int, int) { return std::nullopt; }
std::string k_trim(std::string_view t) { return std::string(t); }
std::optional<std::string> k_swap(std::string_view, std::string_view, std::string_view) { return std::nullopt; }
std::string k_float(float, int) { return "0"; }
std::string k_int(int n) { return std::to_string(n); }
}  // namespace tami
