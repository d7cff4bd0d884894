#pragma once
// Confinement of a case: the program may write only inside its case folder and
// read only that folder, the exercise and the folder of its own source (where
// its includes are), besides the system's libraries. On Linux through
// bubblewrap (an empty root of its own, no network), else through Landlock
// (the kernel's own rules on paths, for an unprivileged process), whichever
// works first when tried once before the cases; elsewhere, or where neither
// works, the cases run unconfined and the checker says so.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "check/proc.h"

namespace tami {

enum class ConfineKind { none, bubblewrap, landlock };

struct Confinement {
  ConfineKind kind = ConfineKind::none;
  std::filesystem::path tool;  // bwrap
  std::string why;             // why the cases run unconfined
};

// The Landlock rules of one run: a descriptor the child restricts itself
// with, closed when the run is over.
class ConfineRules {
 public:
  explicit ConfineRules(int fd = -1) : mFd(fd) {}
  ConfineRules(ConfineRules&& other) noexcept : mFd(other.mFd) { other.mFd = -1; }
  ConfineRules& operator=(ConfineRules&&) = delete;
  ~ConfineRules();
  int fd() const { return mFd; }

 private:
  int mFd;
};

// Tries tami under each confinement in `scratch`, in order (bubblewrap, then
// Landlock, unless `first` is Landlock); CHECK_CONFINE=bwrap or =landlock tries
// only that one.
Confinement confine_probe(const std::filesystem::path& tami, const std::filesystem::path& scratch,
                          ConfineKind first = ConfineKind::bubblewrap);
// Why tami cannot run under a memory cap of `bytes` here, or empty when it can.
std::string confine_probeMemory(const Confinement& confinement, const std::filesystem::path& tami,
                                const std::filesystem::path& scratch, std::uintmax_t bytes);
// Makes request.argv (argv[0] the program) run confined; keep the result until the run is over.
ConfineRules confine_apply(const Confinement& confinement, ProcRequest& request, const std::filesystem::path& writable,
                           const std::vector<std::filesystem::path>& readable);

}  // namespace tami
