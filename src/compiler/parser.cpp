// STUB
#include "compiler/parser.h"
namespace tami {
routine* gCurrRout = nullptr;
void parser_init() {}
void parser_deinit() {}
void parser_parse() {}
}  // namespace tami
