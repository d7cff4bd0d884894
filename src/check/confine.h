#pragma once
// Confinement of a case: the program may write only inside its case folder and
// read only that folder, the exercise and the folder of its own source (where
// its includes are), besides the system's libraries; it has no network. On
// Linux through bubblewrap, tried once before the first case; elsewhere, or
// where bubblewrap cannot run, cases run unconfined and the checker says so.
#include <filesystem>
#include <string>
#include <vector>

namespace tami {

struct Confinement {
  std::filesystem::path tool;  // empty: unconfined
  std::string why;             // why the cases run unconfined
};

// Tries tami under confinement in `scratch`; the tool when that works.
Confinement confine_probe(const std::filesystem::path& tami, const std::filesystem::path& scratch);
// The command that runs argv confined (argv itself when unconfined).
std::vector<std::string> confine_wrap(const Confinement& confinement, const std::vector<std::string>& argv,
                                      const std::filesystem::path& writable,
                                      const std::vector<std::filesystem::path>& readable);

}  // namespace tami
