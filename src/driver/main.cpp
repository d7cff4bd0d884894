// The life of one process: the command line, then fixed phases. Nothing runs
// and nothing is written once the compile has counted an error. Every path
// ends with status 0.
#include "compiler/parser.h"
#include "core/scope.h"
#include "driver/cmdline.h"
#include "driver/err.h"
#include "driver/global.h"
#include "icode/icm.h"
#include "icode/icoutput.h"
#include "icode/tempgen.h"
#include "interp/re.h"
#include "lexer/ib.h"
#include "lexer/indentstack.h"
#include "lexer/lex.h"

int main(int argc, char** argv) {
  using namespace tami;
  global_init();
  cmdline names = cmdline_parse(argc, argv);

  ib_init();
  ib_include(names.inputName);
  indentstack_init();
  scope_init();
  icm_init();
  tempgen_init();
  lex_init();
  parser_init();
  parser_parse();

  // The one decision of the process: any counted error means no run, no file.
  if (gnErrors == 0) {
    icm_reset();
    if (names.writeIntermediate) {
      icoutput(names.outputName);
    } else {
      re_init();
      re_run();
      re_deinit();
    }
  }

  parser_deinit();
  lex_deinit();
  tempgen_deinit();
  icm_deinit();
  scope_deinit();
  indentstack_deinit();
  ib_deinit();
  global_deinit();
  return 0;
}
