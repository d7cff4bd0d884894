/*
 * Brings the modules of a compile up and down in mirrored order, without parsing anything itself.
 * The caller runs global_init beforehand, as main does, although phases_teardown ends with
 * global_deinit.
 */
#include "driver/phases.h"

#include "compiler/parser.h"
#include "core/scope.h"
#include "icode/icm.h"
#include "icode/tempgen.h"
#include "lexer/ib.h"
#include "lexer/indentstack.h"
#include "lexer/lex.h"
#include "report/global.h"

namespace tami {

void phases_setup(const std::string& inputName) {
  ib_init();
  ib_include(inputName);
  indentstack_init();
  scope_init();
  icm_init();
  tempgen_init();
  lex_init();
  parser_init();
}

void phases_teardown() {
  parser_deinit();
  lex_deinit();
  tempgen_deinit();
  icm_deinit();
  scope_deinit();
  indentstack_deinit();
  ib_deinit();
  global_deinit();
}

}  // namespace tami
