// Lookups follow one order on every system, so that the same kit behaves the
// same on Linux and on Windows: an explicit setting, then PATH, then what was
// installed or built beside the checker and the kit.
#include "check/kit.h"

#include "check/proc.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tami {

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char kPathSeparator = ';';
#else
constexpr char kPathSeparator = ':';
#endif

// Follows symbolic links, and a path that is missing or cannot be examined counts as no program.
bool mIsProgram(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
#ifdef _WIN32
  return true;
#else
  return access(p.c_str(), X_OK) == 0;
#endif
}

// An unset variable and one set to nothing both come back empty, so callers using this treat TAMI=
// as not set.
std::string mEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool mIsExercise(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p / "cases", ec);
}

// Links are resolved and the path need not exist. Runs start in a folder of their own, so a
// relative path kept from here would point elsewhere by then. On an error the path comes back
// unchanged.
fs::path mAbsolute(const fs::path& p) {
  std::error_code ec;
  fs::path full = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return ec ? p : full;
}

// Where an installed or built checker finds the kit: beside it in the Windows
// folder, in the source tree above the build folder, or in the installed documentation.
std::vector<fs::path> mKitCandidates(const fs::path& selfDir) {
  // Order is priority. With selfDir /opt/t/bin the search goes through /opt/t/bin/exercises,
  // /opt/t/exercises and /opt/t/share/doc/tami/exercises, after TAMI_EXERCISES if set.
  std::vector<fs::path> kits;
  if (std::string set = mEnv("TAMI_EXERCISES"); !set.empty()) kits.emplace_back(set);
  kits.push_back(selfDir / "exercises");
  kits.push_back(selfDir.parent_path() / "exercises");
  kits.push_back(selfDir.parent_path() / "share" / "doc" / "tami" / "exercises");
  return kits;
}

#ifdef _WIN32
std::string mQuote(const std::string& word) { return "\"" + word + "\""; }
#else
// A word the shell takes as it is.
std::string mQuote(const std::string& word) {
  // An empty word must be quoted too, or the shell would drop it.
  if (!word.empty() &&
      word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+=:,") ==
          std::string::npos)
    return word;
  std::string out = "'";
  // No escape works inside single quotes, so each quote in the word closes the string, adds an
  // escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
#endif

}  // namespace

std::optional<CaseLimits> kit_limits(std::string& problem) {
  CaseLimits limits;
  // Read without mEnv, so a CHECK_TIMEOUT set to nothing is refused, whereas an empty CHECK_MEMORY
  // keeps the default.
  if (const char* set = std::getenv("CHECK_TIMEOUT")) {
    std::string seconds = set;
    char* end = nullptr;
    limits.seconds = std::strtod(set, &end);
    // Trailing text such as the s of 5s leaves end short of the terminator. The negated comparison
    // also refuses NaN, and the upper bound infinity.
    if (end == set || *end != '\0' || !(limits.seconds > 0) || limits.seconds > 1e6) {
      problem = "CHECK_TIMEOUT must be a number of seconds, not " + seconds;
      return std::nullopt;
    }
  }
  // The length and digit tests come before std::stoul, which would throw on a value out of range
  // or without digits.
  if (std::string megabytes = mEnv("CHECK_MEMORY"); !megabytes.empty()) {
    // A whole number of megabytes, at least what tami needs to start.
    if (megabytes.size() > 7 || megabytes.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(megabytes) < 16) {
      problem = "CHECK_MEMORY must be a whole number of megabytes, 16 or more, not " + megabytes;
      return std::nullopt;
    }
    // Widened before the shift: where unsigned long has 32 bits, 4096 shifted by 20 would wrap to
    // 0.
    limits.memoryBytes = std::uintmax_t(std::stoul(megabytes)) << 20;
  }
  return limits;
}

std::optional<fs::path> kit_findOnPath(const std::string& name) {
  std::string path = mEnv("PATH");
  // For /a::/b the entries start at 0, 3 and 4; the empty one at 3 is skipped, and start = 7 ends
  // the loop.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = std::min(path.find(kPathSeparator, start), path.size());
    fs::path dir = path.substr(start, end - start);
    if (!dir.empty() && mIsProgram(dir / name)) return mAbsolute(dir / name);
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<fs::path> kit_findTami(const fs::path& selfDir, const fs::path& kitDir) {
  // A TAMI that is set decides alone: if it names no program the search fails rather than quietly
  // running another tami.
  if (std::string set = mEnv("TAMI"); !set.empty())
    return mIsProgram(set) ? std::optional<fs::path>(mAbsolute(set)) : std::nullopt;
  if (auto onPath = kit_findOnPath(kTamiName)) return onPath;
  for (const fs::path& dir : {selfDir, kitDir.parent_path() / "build"})
    if (mIsProgram(dir / kTamiName)) return mAbsolute(dir / kTamiName);
  return std::nullopt;
}

std::optional<fs::path> kit_findExercise(const std::string& arg, const fs::path& selfDir, fs::path& kitDir) {
  if (mIsExercise(arg)) {
    // Made absolute before its parent is taken, since a bare name like sum has an empty parent
    // path.
    fs::path exercise = mAbsolute(arg);
    kitDir = exercise.parent_path();
    return exercise;
  }
  for (const fs::path& kit : mKitCandidates(selfDir)) {
    if (!mIsExercise(kit / arg)) continue;
    kitDir = mAbsolute(kit);
    return mAbsolute(kit / arg);
  }
  return std::nullopt;
}

std::vector<CaseSpec> kit_cases(const fs::path& exercise) {
  std::vector<CaseSpec> cases;
  std::error_code ec;
  // A cases folder that cannot be opened yields an empty list, not an exception.
  for (const fs::directory_entry& entry : fs::directory_iterator(exercise / "cases", ec)) {
    if (!entry.is_directory(ec)) continue;
    CaseSpec c{entry.path().filename().string(), entry.path(), {}, {}};
    if (fs::is_regular_file(c.dir / "stdin", ec)) c.stdinPath = c.dir / "stdin";
    for (const fs::directory_entry& file : fs::directory_iterator(c.dir / "expected_files", ec))
      c.expectedFiles.push_back(file.path().filename().string());
    std::sort(c.expectedFiles.begin(), c.expectedFiles.end());
    cases.push_back(std::move(c));
  }
  // Directory order is unspecified, so sorting keeps reports the same between runs. Names compare
  // as text: case10 comes before case2.
  std::sort(cases.begin(), cases.end(), [](const CaseSpec& a, const CaseSpec& b) { return a.name < b.name; });
  return cases;
}

std::string kit_read(const fs::path& path, std::uintmax_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  std::string chunk(1 << 16, '\0');
  // The last read falls short and fails the stream, but gcount still tells what arrived: 100000
  // bytes come as 65536, then 34464.
  while (in && bytes.size() < limit) {
    in.read(chunk.data(), static_cast<std::streamsize>(std::min<std::uintmax_t>(chunk.size(), limit - bytes.size())));
    bytes.append(chunk, 0, static_cast<std::size_t>(in.gcount()));
  }
  return bytes;
}

bool kit_write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

KitWorkDir::~KitWorkDir() {
  std::error_code ec;
  if (!path.empty()) fs::remove_all(path, ec);
}

// Call only once proc_interrupted is nonzero. Neither the signal nor std::exit unwinds the
// caller's stack, so the folder is removed here and not left to the destructor.
void kit_endInterrupted(KitWorkDir& work) {
  std::cout.flush();
  std::error_code ec;
  fs::remove_all(work.path, ec);
  work.path.clear();
  int signal = proc_interrupted();
  // The default action must be back before the raise, or the checker's own handler would just note
  // the signal and return.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::exit(128 + signal);
}

std::optional<fs::path> kit_makeWorkDir() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) return std::nullopt;
  std::random_device random;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    fs::path dir = base / ("tami-check-" + std::to_string(random()));
    // True only when the folder was newly made, so a name already taken leads to another attempt.
    if (fs::create_directory(dir, ec)) return mAbsolute(dir);
  }
  return std::nullopt;
}

std::string kit_replayCommand(const CaseSpec& c, const fs::path& tami, const fs::path& solution) {
  std::string run = mQuote(tami.string()) + " " + mQuote(solution.string());
  if (!c.stdinPath.empty()) run += " < " + mQuote(c.stdinPath.string());
  std::error_code ec;
  if (!fs::is_directory(c.dir / "files", ec)) return run;
    // The program runs on a copy of the case's files, as it did here, so that
    // what it writes lands outside the kit.
#ifdef _WIN32
  std::string copy = "%TEMP%\\replay-" + c.name;
  return "xcopy /e /i /q " + mQuote((c.dir / "files").string()) + " " + mQuote(copy) + " && cd /d " + mQuote(copy) +
         " && " + run;
#else
  std::string copy = "/tmp/replay-" + c.name;
  // An old copy goes first, because cp -R into an existing folder would nest the files one level
  // down. The input redirection applies to tami alone, after the cd, so its path has to be
  // absolute.
  return "rm -rf " + mQuote(copy) + " && cp -R " + mQuote((c.dir / "files").string()) + " " + mQuote(copy) + " && cd " +
         mQuote(copy) + " && " + run;
#endif
}

}  // namespace tami
