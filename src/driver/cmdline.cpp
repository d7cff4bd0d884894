// Option words are compared with k_same, so an empty argument ends the
// process with the text library's terminal message, as the walk defines.
#include "driver/cmdline.h"

#include <cstdio>

#include "core/k.h"
#include "report/err.h"
#include "report/global.h"
#include "report/messages.h"

namespace tami {

namespace {

// Stands for a name not given yet. It cannot be an empty string, because the last check in
// cmdline_parse hands inputName to k_same, and an empty text there would end the process before
// P03 is reported. Without -k, outputName keeps this text, so that field means something only when
// writeIntermediate is true.
constexpr const char* kSentinel = "I AM EMPTY!!";

constexpr const char* kUsage[] = {
    "Usage: tami [ options ] [ filename ]",
    "",
    "Options          | Description                               ",
    "-----------------+-------------------------------------------",
    " -a, --about     | display release and contact info          ",
    " -l, --license   | display distribution license              ",
    " -v, --verbose   | print verbose information                 ",
    " -f, --fast      | execute fast, without debug information   ",
    " -k X, --kelto X | output Kelto intermediate file, do not run",
    "",
    "Filename                                                     ",
    "-------------------------------------------------------------",
    " * filename of Tamrel source file                            ",
    " * extension can be omitted (.tam)                           ",
};

constexpr const char* kAbout[] = {
    "",
    "========================= Tamrel Interpreter (TAMI) =========================",
    "",
    "Notice:  Copyright (c) 2004-2026 The TAMI developers",
    "E-mail:  tami@example.org",
    "Website: https://www.example.org/tami",
    "",
    "TAMI Version: 1.00.0310 (4 Feb 2004)",
    "Tamrel Spec:  1.00 (4 Feb 2004)",
    "Kelto Spec:   1.00 (4 Feb 2004)",
};

constexpr const char* kLicense[] = {
    "",
    "Copyright (c) 2004-2026 The TAMI developers",
    "",
    "Permission is hereby granted, free of charge, to any person obtaining a",
    "copy of this software and associated documentation files (the",
    "\"Software\"), to deal in the Software without restriction, including",
    "without limitation the rights to use, copy, modify, merge, publish,",
    "distribute, sublicense, and/or sell copies of the Software, and to",
    "permit persons to whom the Software is furnished to do so, subject to",
    "the following conditions: the above copyright notice and this",
    "permission notice shall be included in all copies or substantial",
    "portions of the Software.",
    "",
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR",
    "IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,",
    "FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE",
    "TAMI DEVELOPERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER",
    "IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN",
    "CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.",
    "",
    "Except as contained in this notice, the name of The TAMI developers shall",
    "not be used in advertising or otherwise to promote the sale, use or other",
    "dealings in this Software without prior written authorization from The",
    "TAMI developers.",
};

// Takes the array by reference so that N is deduced and the loop knows where to stop. It does not
// return, so the calls in cmdline_parse need no break or return after them.
template <std::size_t N>
[[noreturn]] void mShowScreen(const char* const (&lines)[N]) {
  for (const char* line : lines) std::printf("%s\n", line);
  err_endProcess();
}

bool mIs(const char* arg, const char* shortWord, const char* longWord) {
  return k_same(arg, shortWord) || k_same(arg, longWord);
}

}  // namespace

// Goes left to right and stops at the first word that is neither an option nor the value of -k;
// that word is the source file. With "tami -v prog -f", gbVerbose is set and inputName is "prog",
// but -f is not looked at and gbFast is left alone.
cmdline cmdline_parse(int argc, char** argv) {
  cmdline c{kSentinel, kSentinel, false};
  if (argc < 2) mShowScreen(kUsage);
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (mIs(arg, "-a", "--about")) mShowScreen(kAbout);
    if (mIs(arg, "-l", "--license")) mShowScreen(kLicense);
    if (mIs(arg, "-v", "--verbose")) {
      gbVerbose = 1;
      continue;
    }
    if (mIs(arg, "-f", "--fast")) {
      gbFast = 1;
      continue;
    }
    if (mIs(arg, "-k", "--kelto")) {
      // With -k as the last word there is no argv[i + 1] to take: for "tami -k", i is 1 and argc
      // is 2.
      if (i + 1 >= argc) err_fatal_unlocated(msg::P03, "output filename");
      // The increment steps over the value, so the walk does not take it for the source file. The
      // value is used as it stands, even if it starts with '-'; a later -k replaces it.
      c.outputName = argv[++i];
      c.writeIntermediate = true;
      continue;
    }
    // Has to come after the option tests, since the known options start with '-' too. A lone "-"
    // also ends here.
    if (arg[0] == '-') err_fatal_unlocated(msg::P01, arg);
    c.inputName = arg;
    break;
  }
  // Still the sentinel when the words ran out before a source file came, as in "tami -v".
  if (k_same(c.inputName, kSentinel)) err_fatal_unlocated(msg::P03, "input filename");
  return c;
}

}  // namespace tami
