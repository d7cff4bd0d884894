// The life of one process: the command line, then fixed phases. Nothing runs
// and nothing is written once the compile has counted an error. Every path
// ends with status 0.
#include "compiler/parser.h"
#include "driver/cmdline.h"
#include "driver/err.h"
#include "driver/global.h"
#include "driver/phases.h"
#include "icode/icm.h"
#include "icode/icoutput.h"
#include "interp/re.h"

int main(int argc, char** argv) {
  using namespace tami;
  global_init();
  cmdline names = cmdline_parse(argc, argv);

  phases_setup(names.inputName);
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

  phases_teardown();
  return 0;
}
