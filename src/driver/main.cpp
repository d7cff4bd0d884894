// The life of one process: the command line, then fixed phases. Nothing runs
// and nothing is written once the compile has counted an error. Every path
// ends with status 0.
#include <new>

#include "compiler/parser.h"
#include "core/console.h"
#include "core/sysfile.h"
#include "driver/cmdline.h"
#include "driver/interrupt.h"
#include "driver/phases.h"
#include "icode/icm.h"
#include "icode/icoutput.h"
#include "interp/re.h"
#include "lexer/ib.h"
#include "native/nt.h"
#include "report/err.h"
#include "report/global.h"
#include "trace/trace.h"

namespace {

// A program can ask for more memory than the machine has (a text doubled in a
// loop, deep recursion with many locals). End with the text library's terminal
// report and everything written so far flushed, rather than an abort.
void mOutOfMemory() { tami::k_error(0, "k_new"); }

#ifdef TAMI_TRACE
// The recording build's recorder: the step recording's hooks, which the
// interpreter calls through this alone.
const tami::ReRecorder kRecorder{&tami::trace_line, &tami::trace_landing, &tami::trace_return, &tami::trace_value};
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace tami;
  std::set_new_handler(mOutOfMemory);
  sysfile_binaryStandardStreams();
  console_setup();
  global_init();
  cmdline names = cmdline_parse(argc, argv);

  phases_setup(names.inputName);
  parser_parse();

  // The one decision of the process: any counted error means no run, no file.
  if (gnErrors == 0) {
    icm_reset();
    if (names.writeIntermediate) {
      icoutput(names.outputName, ib_sourceFiles());
    } else {
      re_setTier(nt_tier());
#ifdef TAMI_TRACE
      re_setRecorder(&kRecorder);
      trace_setValueText(&re_coutText);
      trace_setHandOver(&re_handOverOutputs);
#endif
      re_init();
      interrupt_install();
      re_run();
      TAMI_TRACE_END();
      re_deinit();
    }
  }

  phases_teardown();
  return 0;
}
