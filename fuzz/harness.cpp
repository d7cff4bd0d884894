// The in-process pipeline of the fuzz targets. The process keeps one scratch
// folder: sources and whatever the fuzzed program writes live in its run/
// folder, the Kelto file and the scripted standard input beside it, out of the
// program's reach (it may write bare file names only, see __wrap_fopen).
#include "fuzz/harness.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "compiler/parser.h"
#include "core/scope.h"
#include "core/sym.h"
#include "driver/phases.h"
#include "icode/icm.h"
#include "icode/icoutput.h"
#include "icode/tempgen.h"
#include "interp/re.h"
#include "lexer/ib.h"
#include "lexer/indentstack.h"
#include "native/nt.h"
#include "report/err.h"
#include "report/fuzzhook.h"
#include "report/global.h"

namespace fs = std::filesystem;

namespace tami {

long gnFuzzSteps = 0;

[[noreturn]] void fuzz_end() { throw fuzz_stop{}; }

namespace {

// A few lines of every kind the console reader meets: numbers, an empty line
// (skipped by cin), text with blanks, a quote; then the end of input.
constexpr const char* kScriptedInput = "5\n\n-3\nhello world\n2.5\n\"q\"\n2147483647\n0\n";

std::string mRoot;    // the scratch folder
std::string mRunDir;  // current directory while fuzzing
std::string mStdinPath;
std::string mKeltoPath;
bool mRepeat = false;
// While the program runs, its files may only be bare names that are not sources.
bool mGuard = false;
std::vector<std::string> mProtected;

enum Stage { STAGE_compile, STAGE_write, STAGE_run, STAGE_done };

struct mOutcome {
  Stage stage = STAGE_compile;
  bool fatal = false;
  int compileErrors = 0;
  std::string kelto;  // the written Kelto file, empty when none was written
};

bool mRefusedWrite(const char* path) {
  if (std::strchr(path, '/') != nullptr) return true;
  for (const std::string& name : mProtected)
    if (name == path) return true;
  return false;
}

std::string mReadWhole(const std::string& path) {
  std::string text;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return text;
  std::string chunk(4096, '\0');
  std::size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) text.append(chunk, 0, n);
  std::fclose(f);
  return text;
}

void mRemoveRoot() {
  std::error_code ec;
  if (!mRoot.empty()) fs::remove_all(mRoot, ec);
}

[[noreturn]] void mSetupFailed(const char* what) {
  std::fprintf(stderr, "fuzz harness: cannot %s: %s\n", what, std::strerror(errno));
  std::abort();
}

// The fuzzer's own arguments, kept alive for the rest of the process.
std::vector<std::string> mArgTexts;
std::vector<char*> mArgPointers;

bool mIsPathFlag(const std::string& arg, std::size_t& valueAt) {
  for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-merge_control_file=",
                           "-features_dir=", "-seed_inputs="}) {
    std::size_t length = std::strlen(flag);
    if (arg.compare(0, length, flag) == 0) {
      valueAt = length;
      return true;
    }
  }
  return false;
}

// The harness leaves the starting folder, so the fuzzer's relative paths
// (inputs, corpus folders, artifact prefix) are made absolute first, and
// findings go to the starting folder unless an artifact prefix was given.
void mAbsoluteArguments(int* argc, char*** argv, const std::string& start) {
  bool prefixGiven = false;
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    std::size_t valueAt = 0;
    if (i > 0 && mIsPathFlag(arg, valueAt)) {
      if (arg.compare(0, 17, "-artifact_prefix=") == 0) prefixGiven = true;
      if (arg.size() > valueAt && arg[valueAt] != '/') arg.insert(valueAt, start + "/");
    } else if (i > 0 && !arg.empty() && arg[0] != '-' && arg[0] != '/') {
      arg = start + "/" + arg;
    }
    mArgTexts.push_back(std::move(arg));
  }
  if (!prefixGiven) mArgTexts.push_back("-artifact_prefix=" + start + "/");
  for (std::string& text : mArgTexts) mArgPointers.push_back(text.data());
  mArgPointers.push_back(nullptr);
  *argc = static_cast<int>(mArgTexts.size());
  *argv = mArgPointers.data();
}

[[noreturn]] void mNotClean(const char* module) {
  std::fprintf(stderr, "fuzz harness: %s is not clean after its deinit\n", module);
  std::abort();
}

// What every module's deinit must leave behind, as far as its header shows it.
void mCheckClean() {
  if (scope_symbol_count() != 0 || scope_depth() != 0) mNotClean("scope");
  if (indentstack_count() != 0 || indentstack_peek() != 0) mNotClean("indentstack");
  for (int type : {T_int, T_rat, T_str})
    if (tempgen_count(type) != 0) mNotClean("tempgen");
  if (!gvProgram.empty() || gxCurr != 0 || gxLast != 0 || icm_isReadMode()) mNotClean("icm");
  if (ib_get() != kLineUsedUp || !ib_sourceFiles().empty() || !ib_currentLine().empty()) mNotClean("ib");
  if (!gsCurrentFilename.empty()) mNotClean("global");
}

// One life of the process as main runs it, except that the Kelto file is
// written and then, with run set, the same store is also run.
mOutcome mPass(const std::string& mainName, bool fast, bool run) {
  mOutcome out;
  std::remove(mKeltoPath.c_str());
  gnFuzzSteps = 0;
  bool running = false;
  global_init();
  gbFast = fast ? 1 : 0;
  try {
    phases_setup(mainName);
    parser_parse();
    out.compileErrors = gnErrors;
    if (gnErrors == 0) {
      out.stage = STAGE_write;
      icm_reset();
      icoutput(mKeltoPath, ib_sourceFiles());
      if (run) {
        out.stage = STAGE_run;
        icm_goto(0);  // the writer read the store to its end
        if (std::freopen(mStdinPath.c_str(), "r", stdin) == nullptr) mSetupFailed("reopen stdin");
        running = true;
        re_init();
        mGuard = true;
        re_run();
      }
    }
    out.stage = STAGE_done;
  } catch (const fuzz_stop&) {
    out.fatal = true;
    if (out.stage == STAGE_compile) out.compileErrors = gnErrors;
  }
  mGuard = false;
  // Every module is torn down whatever stage the input reached, also after a
  // fatal end in the middle of set-up: each deinit must cope with that.
  if (running) re_deinit();
  phases_teardown();
  mCheckClean();
  if (mRepeat) out.kelto = mReadWhole(mKeltoPath);
  return out;
}

bool mSameCompile(const mOutcome& a, const mOutcome& b) {
  bool aCompileFatal = a.fatal && a.stage == STAGE_compile;
  bool bCompileFatal = b.fatal && b.stage == STAGE_compile;
  bool aWriteFatal = a.fatal && a.stage == STAGE_write;
  bool bWriteFatal = b.fatal && b.stage == STAGE_write;
  return aCompileFatal == bCompileFatal && aWriteFatal == bWriteFatal && a.compileErrors == b.compileErrors &&
         a.kelto == b.kelto;
}

// The tier the driver registers; TAMI_FUZZ_TIER=interp runs every input
// without it, so that the fuzz smoke covers both tiers; unset or "native"
// registers it as tami does. A build without the tier has only the
// interpreter.
void mPickTier() {
  const char* tier = std::getenv("TAMI_FUZZ_TIER");
  if (tier == nullptr || std::strcmp(tier, "native") == 0) return re_setTier(nt_tier());
  if (std::strcmp(tier, "interp") != 0) {
    std::fprintf(stderr, "fuzz harness: TAMI_FUZZ_TIER is \"%s\"; it may be native or interp\n", tier);
    std::abort();
  }
}

}  // namespace

void fuzz_setup(int* argc, char*** argv) {
  std::error_code ec;
  std::string start = fs::current_path(ec).string();
  if (ec) mSetupFailed("find the current folder");
  mAbsoluteArguments(argc, argv, start);
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tami-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) mSetupFailed("make the scratch folder");
  mRoot = pattern;
  std::atexit(mRemoveRoot);
  mRunDir = mRoot + "/run";
  mStdinPath = mRoot + "/stdin";
  mKeltoPath = mRoot + "/out.kel";
  fs::create_directories(mRunDir + "/lib", ec);
  if (ec) mSetupFailed("make the run folder");
  fs::current_path(mRunDir, ec);
  if (ec) mSetupFailed("enter the run folder");
  std::FILE* in = std::fopen(mStdinPath.c_str(), "w");
  if (in == nullptr || std::fputs(kScriptedInput, in) < 0 || std::fclose(in) != 0)
    mSetupFailed("write the scripted input");
  if (std::freopen("/dev/null", "w", stdout) == nullptr) mSetupFailed("silence stdout");
  const char* repeat = std::getenv("TAMI_FUZZ_REPEAT");
  mRepeat = repeat != nullptr && std::strcmp(repeat, "1") == 0;
  mPickTier();
}

void fuzz_write(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::string path = mRunDir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) mSetupFailed("write a source file");
  if (size > 0 && std::fwrite(data, 1, size, f) != size) mSetupFailed("write a source file");
  if (std::fclose(f) != 0) mSetupFailed("write a source file");
  mProtected.push_back(name);
}

void fuzz_check(const std::string& mainName, bool fast) {
  mOutcome first = mPass(mainName, fast, true);
  if (!mRepeat) return;
  mOutcome second = mPass(mainName, fast, false);
  if (mSameCompile(first, second)) return;
  std::fprintf(stderr,
               "fuzz harness: the same input compiled differently the second time\n"
               "  first:  stage %d fatal %d errors %d kelto %zu bytes\n"
               "  second: stage %d fatal %d errors %d kelto %zu bytes\n",
               first.stage, first.fatal, first.compileErrors, first.kelto.size(), second.stage, second.fatal,
               second.compileErrors, second.kelto.size());
  std::abort();
}

void fuzz_clean() {
  mProtected.clear();
  std::error_code ec;
  for (const std::string& dir : {mRunDir, mRunDir + "/lib"}) {
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code ignored;
      if (it->path().filename() == "lib" && it->is_directory(ignored)) continue;
      fs::remove_all(it->path(), ignored);
    }
    ec.clear();
  }
}

}  // namespace tami

// Linked with --wrap=fopen: the fuzzed program opens files by names it made up,
// and the fuzzer runs as whatever user started it, so while the program runs a
// write may only create a bare name in the run folder, never a source file.
// A refused open is the program's ordinary "cannot be opened" case.
extern "C" std::FILE* __real_fopen(const char* path, const char* mode);
extern "C" std::FILE* __wrap_fopen(const char* path, const char* mode) {
  bool writes = std::strpbrk(mode, "wa+") != nullptr;
  if (tami::mGuard && writes && tami::mRefusedWrite(path)) {
    errno = EACCES;
    return nullptr;
  }
  return __real_fopen(path, mode);
}
