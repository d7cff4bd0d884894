#pragma once
// The teacher's kit as the checker sees it: where tami and the exercises are,
// what a case folder holds, and the scratch folder the cases run in.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "check/judge.h"  // kMaxOutputBytes

namespace tami {

inline constexpr const char* kTamiName =
#ifdef _WIN32
    "tami.exe";
#else
    "tami";
#endif

// The caps of one case, CHECK_TIMEOUT seconds and CHECK_MEMORY megabytes.
struct CaseLimits {
  double seconds = kDefaultTimeLimitSeconds;
  std::uintmax_t memoryBytes = std::uintmax_t(512) << 20;
};
// The caps the environment sets; nullopt with `problem` set when one is not a number.
std::optional<CaseLimits> kit_limits(std::string& problem);

// A case is a folder cases/NAME holding stdin (optional), files/ (copied into
// an empty folder the program runs in), expected_stdout and expected_files/.
struct CaseSpec {
  std::string name;
  std::filesystem::path dir;
  std::filesystem::path stdinPath;  // empty when the case has no stdin
  std::vector<std::string> expectedFiles;
};

std::optional<std::filesystem::path> kit_findOnPath(const std::string& name);
// TAMI=..., else PATH, else beside the checker, else the build folder beside the kit.
std::optional<std::filesystem::path> kit_findTami(const std::filesystem::path& selfDir,
                                                  const std::filesystem::path& kitDir);
// The folder of the exercise named or given as a path, or nullopt; `kitDir` is set to the folder that holds the
// exercises.
std::optional<std::filesystem::path> kit_findExercise(const std::string& arg, const std::filesystem::path& selfDir,
                                                      std::filesystem::path& kitDir);
std::vector<CaseSpec> kit_cases(const std::filesystem::path& exercise);
// At most `limit` bytes of the file; empty when it cannot be read.
std::string kit_read(const std::filesystem::path& path, std::uintmax_t limit = kMaxOutputBytes + 1);
bool kit_write(const std::filesystem::path& path, const std::string& bytes);
// A new empty folder under the system's temporary folder; nullopt on failure.
std::optional<std::filesystem::path> kit_makeWorkDir();
// Removes the scratch folder on every way out.
struct KitWorkDir {
  std::filesystem::path path;
  ~KitWorkDir();
};
// Ends as the signal that asked for it would have, once the scratch folder is
// gone: for the checker and the grader after a Ctrl-C or SIGTERM.
[[noreturn]] void kit_endInterrupted(KitWorkDir& work);
// The one command that replays a case by hand, from any folder.
std::string kit_replayCommand(const CaseSpec& c, const std::filesystem::path& tami,
                              const std::filesystem::path& solution);

}  // namespace tami
