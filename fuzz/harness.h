#pragma once
// The in-process pipeline that the fuzz targets share: one input's sources are
// written to a scratch folder, compiled, written as Kelto code and run with a
// scripted standard input, then every module is torn down so that the next
// input starts from a clean state. A fatal end unwinds to here (fuzz_stop).
#include <cstddef>
#include <cstdint>
#include <string>

namespace tami {

// Thrown by fuzz_end; caught by fuzz_check. Fuzz build only.
struct fuzz_stop {};

// Creates the scratch folder and makes it the current directory, writes the
// scripted standard input, sends standard output to /dev/null. Rewrites the
// fuzzer's relative path arguments to absolute ones (LLVMFuzzerInitialize's).
// TAMI_FUZZ_TIER=interp in the environment switches the native tier off.
void fuzz_setup(int* argc, char*** argv);
// Writes one source file (name relative to the scratch folder; "lib/x" lands in
// its lib folder) and protects it from being overwritten by the running program.
void fuzz_write(const std::string& name, const std::uint8_t* data, std::size_t size);
// Compiles mainName (in fast mode, as -f, when fast is set), writes the Kelto
// file and runs it when the compile counted no error. With TAMI_FUZZ_REPEAT=1 in the environment, compiles the same
// input a second time and aborts when the two compiles disagree: state left behind by a module's deinit shows up as a
// difference.
void fuzz_check(const std::string& mainName, bool fast);
// Removes every file of the scratch folder: the sources and whatever the
// program wrote, so no input sees files of an earlier one.
void fuzz_clean();

}  // namespace tami
