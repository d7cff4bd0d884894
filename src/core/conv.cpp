// STUB
#include "core/conv.h"
namespace tami {
std::string conv_is(int n) { return std::to_string(n); }
std::string conv_fs(float) { return "0"; }
std::string conv_cs(char c) { return c ? std::string(1, c) : std::string(); }
const char* conv_bs(int b) { return b ? "1" : "0"; }
int conv_si(const char*) { return 0; }
float conv_sf(const char*) { return 0; }
int conv_sb(const char*) { return 0; }
int conv_xsi(std::string_view) { return 0; }
float conv_xsr(std::string_view) { return 0; }
}  // namespace tami
