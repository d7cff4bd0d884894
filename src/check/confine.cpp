// The confined file system is built from nothing: an empty root, made read-only
// once every bind is in place, holding the system's libraries, the readable
// folders and the one writable folder, so that a path the program invents
// leads nowhere it can write. Standard input and output are descriptors opened
// by the checker, outside.
#include "check/confine.h"

#include "check/kit.h"
#include "check/proc.h"

namespace tami {

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// Read-only, for a dynamically linked tami (the sanitizer builds): the
// libraries and the loader's cache. On a merged /usr the top folders are links.
void mAddSystem(std::vector<std::string>& args) {
  args.insert(args.end(), {"--ro-bind", "/usr", "/usr"});
  for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    std::error_code ec;
    if (fs::is_symlink(top, ec))
      args.insert(args.end(), {"--symlink", fs::read_symlink(top, ec).string(), top});
    else if (fs::is_directory(top, ec))
      args.insert(args.end(), {"--ro-bind", top, top});
  }
  args.insert(args.end(), {"--ro-bind-try", "/etc/ld.so.cache", "/etc/ld.so.cache"});
  args.insert(args.end(), {"--dev-bind", "/dev/null", "/dev/null", "--proc", "/proc"});
}

std::string mFirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  return line.empty() ? "no message" : line;
}
#endif

}  // namespace

Confinement confine_probe(const fs::path& tami, const fs::path& scratch) {
#ifdef _WIN32
  (void)tami;
  (void)scratch;
  return {{}, "Windows has no confinement the checker can use"};
#else
  std::optional<fs::path> bwrap = kit_findOnPath("bwrap");
  if (!bwrap) return {{}, "bubblewrap (bwrap) is not installed; on Debian: apt-get install bubblewrap"};
  Confinement tried{*bwrap, {}};
  ProcRequest probe;
  probe.argv = confine_wrap(tried, {tami.string(), "-a"}, scratch, {});
  probe.cwd = scratch;
  probe.stdoutPath = scratch / "probe.out";
  probe.stderrPath = scratch / "probe.err";
  probe.timeLimitSeconds = 10;
  probe.maxOutputBytes = kMaxOutputBytes;
  ProcResult result = proc_run(probe);
  std::string err = kit_read(probe.stderrPath);
  bool works = result.end == ProcEnd::exited && result.code == 0 && err.empty() && !kit_read(probe.stdoutPath).empty();
  std::error_code ec;
  fs::remove(probe.stdoutPath, ec);
  fs::remove(probe.stderrPath, ec);
  if (works) return tried;
  return {{},
          "bubblewrap cannot run here (" + mFirstLine(err.empty() ? result.problem : err) +
              "); user namespaces may be turned off"};
#endif
}

std::vector<std::string> confine_wrap(const Confinement& confinement, const std::vector<std::string>& argv,
                                      const fs::path& writable, const std::vector<fs::path>& readable) {
  if (confinement.tool.empty()) return argv;
#ifdef _WIN32
  (void)writable;
  (void)readable;
  return argv;
#else
  std::vector<std::string> args{confinement.tool.string(), "--unshare-all"};
  mAddSystem(args);
  args.insert(args.end(), {"--ro-bind", argv[0], argv[0]});
  for (const fs::path& dir : readable) args.insert(args.end(), {"--ro-bind", dir.string(), dir.string()});
  args.insert(args.end(), {"--bind", writable.string(), writable.string(), "--chdir", writable.string()});
  args.insert(args.end(), {"--remount-ro", "/", "--"});
  args.insert(args.end(), argv.begin(), argv.end());
  return args;
#endif
}

}  // namespace tami
