// bubblewrap builds the confined file system from nothing: an empty root, made
// read-only once every bind is in place, holding the system's libraries, the
// readable folders and the one writable folder, so that a path the program
// invents leads nowhere it can write. Landlock keeps the real file system and
// refuses every access the rules do not grant. Either way standard input and
// output are descriptors the checker opened, outside.
#include "check/confine.h"

#include <cstdlib>

#include "check/kit.h"

#if defined(__linux__) && __has_include(<linux/landlock.h>)
// Set at build time, when the Landlock header is found. Whether the running kernel offers Landlock
// is a separate question, which mLandlockAbi asks at run time.
#define TAMI_HAVE_LANDLOCK 1
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tami {

namespace {

namespace fs = std::filesystem;

// The system's libraries and the loader's cache, for a dynamically linked tami
// (the sanitizer builds); on a merged /usr the top folders are links.
constexpr const char* kSystemFolders[] = {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};

// Returns the command that replaces argv: bwrap's options, then "--", then argv unchanged. bwrap
// carries out its file system options in the order given, so their order here matters.
std::vector<std::string> mBubblewrap(const fs::path& tool, const std::vector<std::string>& argv,
                                     const fs::path& writable, const std::vector<fs::path>& readable) {
  std::vector<std::string> args{tool.string(), "--unshare-all"};
  for (const char* top : kSystemFolders) {
    std::error_code ec;
    // The link test comes first because is_directory follows links and would also accept a linked
    // /bin. Such a link is made again with its own target, say usr/bin, which then resolves inside
    // the bound /usr. A folder that this machine lacks adds no option.
    if (fs::is_symlink(top, ec))
      args.insert(args.end(), {"--symlink", fs::read_symlink(top, ec).string(), top});
    else if (fs::is_directory(top, ec))
      args.insert(args.end(), {"--ro-bind", top, top});
  }
  // The "-try" form skips a missing cache, where plain --ro-bind would make bwrap fail.
  args.insert(args.end(), {"--ro-bind-try", "/etc/ld.so.cache", "/etc/ld.so.cache"});
  // A plain bind does not allow device access, so /dev/null needs --dev-bind.
  args.insert(args.end(), {"--dev-bind", "/dev/null", "/dev/null", "--proc", "/proc"});
  args.insert(args.end(), {"--ro-bind", argv[0], argv[0]});
  for (const fs::path& dir : readable) args.insert(args.end(), {"--ro-bind", dir.string(), dir.string()});
  // This bind follows the readable ones, so a writable folder that lies inside a readable one is
  // mounted on top of it and stays writable.
  args.insert(args.end(), {"--bind", writable.string(), writable.string(), "--chdir", writable.string()});
  // The remount touches only the root mount itself, not the mounts below it, so the writable
  // folder keeps its rights. It comes last because bwrap must still create mount points in the
  // root for the binds above.
  args.insert(args.end(), {"--remount-ro", "/", "--"});
  args.insert(args.end(), argv.begin(), argv.end());
  return args;
}

#ifdef TAMI_HAVE_LANDLOCK

int mLandlockAbi() {
  // With a null attribute, size 0 and the version flag, the call creates no ruleset but returns
  // the ABI version. A kernel without Landlock, or with it turned off, gives an error, which
  // becomes 0.
  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

// Every access to files this kernel's Landlock can refuse; what is not handled stays allowed.
std::uint64_t mHandledRights(int abi) {
  std::uint64_t rights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
                         LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                         LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                         LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                         LANDLOCK_ACCESS_FS_MAKE_SYM;
  // A kernel refuses a whole ruleset that names a right it does not know, so later rights are
  // added only from the ABI that brought them.
  if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
  if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
#endif
  return rights;
}

constexpr std::uint64_t kReadRights = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
// For rules on a single file: the kernel rejects a rule that gives directory rights, such as
// READ_DIR, to something that is not a directory.
constexpr std::uint64_t kFileRights = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE;

// A path that does not exist (a system folder this machine lacks) grants nothing.
void mAllow(int ruleset, const fs::path& path, std::uint64_t rights) {
  // O_PATH is enough to name the place in a rule and does not open the file for reading or
  // writing.
  int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return;
  landlock_path_beneath_attr rule{rights, fd};
  syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
  close(fd);
}

// Builds the ruleset but does not enforce it on this process; confine_apply hands its descriptor
// on in the request. The rights of all rules that cover a path add up, so the order of the mAllow
// calls does not matter.
ConfineRules mLandlock(const fs::path& program, const fs::path& writable, const std::vector<fs::path>& readable) {
  int abi = mLandlockAbi();
  std::uint64_t handled = mHandledRights(abi);
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = handled;
  long fd = syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0);
  if (fd < 0) return ConfineRules(-1);
  int ruleset = static_cast<int>(fd);
  for (const char* top : kSystemFolders) mAllow(ruleset, top, kReadRights | LANDLOCK_ACCESS_FS_EXECUTE);
  mAllow(ruleset, "/etc/ld.so.cache", LANDLOCK_ACCESS_FS_READ_FILE);
  mAllow(ruleset, "/proc", kReadRights);
  mAllow(ruleset, "/dev/null", kFileRights);
  mAllow(ruleset, program, LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_EXECUTE);
  for (const fs::path& dir : readable) mAllow(ruleset, dir, kReadRights);
  mAllow(ruleset, writable, handled);
  return ConfineRules(ruleset);
}

#endif

#ifndef _WIN32

// Without a newline, find gives npos and the whole text is kept: "a\nb" gives "a", and an empty
// first line gives "no message".
std::string mFirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  return line.empty() ? "no message" : line;
}

// Runs tami -a confined the given way: the way works when tami prints its about screen and nothing else.
std::string mTry(const Confinement& confinement, const fs::path& tami, const fs::path& scratch,
                 std::uintmax_t memoryBytes = 0) {
  ProcRequest probe;
  probe.memoryLimitBytes = memoryBytes;
  probe.argv = {tami.string(), "-a"};
  probe.cwd = scratch;
  probe.stdoutPath = scratch / "probe.out";
  probe.stderrPath = scratch / "probe.err";
  probe.timeLimitSeconds = 10;
  probe.maxOutputBytes = kMaxOutputBytes;
  // Called once argv is set, since it may rewrite argv. The result must stay in a variable until
  // proc_run returns, because its destructor closes the ruleset descriptor.
  ConfineRules rules = confine_apply(confinement, probe, scratch, {});
  ProcResult result = proc_run(probe);
  std::string err = kit_read(probe.stderrPath);
  bool works = result.end == ProcEnd::exited && result.code == 0 && err.empty() && !kit_read(probe.stdoutPath).empty();
  std::error_code ec;
  fs::remove(probe.stdoutPath, ec);
  fs::remove(probe.stderrPath, ec);
  if (works) return {};
  // What was written to standard error explains a failure best; proc_run's own account serves when
  // that is empty.
  return mFirstLine(err.empty() ? result.problem : err);
}

// Why bubblewrap does not confine here, or empty when it does.
std::string mWhyNotBubblewrap(const fs::path& tami, const fs::path& scratch, Confinement& found) {
  std::optional<fs::path> bwrap = kit_findOnPath("bwrap");
  if (!bwrap) return "bubblewrap (bwrap) is not installed (on Debian: apt-get install bubblewrap)";
  Confinement tried{ConfineKind::bubblewrap, *bwrap, {}};
  std::string problem = mTry(tried, tami, scratch);
  // Only a successful try is stored, so after a failure confine_probe still sees no way found and
  // goes on.
  if (problem.empty()) found = tried;
  return problem.empty() ? "" : "bubblewrap cannot run here (" + problem + "; user namespaces may be turned off)";
}

// Same contract as mWhyNotBubblewrap: an empty result means that found has been set.
std::string mWhyNotLandlock(const fs::path& tami, const fs::path& scratch, Confinement& found) {
#ifdef TAMI_HAVE_LANDLOCK
  if (mLandlockAbi() < 1) return "this kernel offers no Landlock";
  Confinement tried{ConfineKind::landlock, {}, {}};
  std::string problem = mTry(tried, tami, scratch);
  if (problem.empty()) found = tried;
  return problem.empty() ? "" : "Landlock does not work here (" + problem + ")";
#else
  (void)tami;
  (void)scratch;
  (void)found;
  return "this checker was built without Landlock";
#endif
}

#endif

}  // namespace

// A descriptor of -1 stands for no ruleset, and nothing is closed.
ConfineRules::~ConfineRules() {
#ifdef TAMI_HAVE_LANDLOCK
  if (mFd >= 0) close(mFd);
#endif
}

Confinement confine_probe(const fs::path& tami, const fs::path& scratch, ConfineKind first) {
#ifdef _WIN32
  (void)tami;
  (void)scratch;
  (void)first;
  return {ConfineKind::none, {}, "Windows has no confinement the checker can use"};
#else
  // "bwrap" or "landlock" rules out the other way; unset or any other value leaves both open.
  const char* only = std::getenv("CHECK_CONFINE");
  std::string choice = only ? only : "";
  Confinement found;
  std::vector<std::string> whyNot;
  // Each of the two lambdas does nothing once a way has been found, so the calls below can simply
  // follow one another.
  auto tryBubblewrap = [&] {
    if (found.kind == ConfineKind::none && choice != "landlock")
      whyNot.push_back(mWhyNotBubblewrap(tami, scratch, found));
  };
  auto tryLandlock = [&] {
    if (found.kind == ConfineKind::none && choice != "bwrap") whyNot.push_back(mWhyNotLandlock(tami, scratch, found));
  };
  if (first == ConfineKind::landlock) tryLandlock();
  tryBubblewrap();
  tryLandlock();
  if (found.kind != ConfineKind::none) return found;
  for (const std::string& why : whyNot) {
    if (!found.why.empty()) found.why += ", and ";
    found.why += why;
  }
  return found;
#endif
}

std::string confine_probeMemory(const Confinement& confinement, const fs::path& tami, const fs::path& scratch,
                                std::uintmax_t bytes) {
#ifdef _WIN32
  (void)confinement;
  (void)tami;
  (void)scratch;
  (void)bytes;
  return {};
#else
  std::string problem = mTry(confinement, tami, scratch, bytes);
  // The shift turns bytes into whole MB: 268435456 >> 20 is 256.
  return problem.empty() ? ""
                         : "tami does not start within " + std::to_string(bytes >> 20) + " MB (" + problem +
                               "; a sanitizer build reserves far more address space)";
#endif
}

// Call this before proc_run, with the program's path in argv[0], and keep the result until the run
// is over. bubblewrap works through a new argv, Landlock through the descriptor in the request;
// with no confinement the request stays as it was.
ConfineRules confine_apply(const Confinement& confinement, ProcRequest& request, const fs::path& writable,
                           const std::vector<fs::path>& readable) {
  if (confinement.kind == ConfineKind::bubblewrap)
    request.argv = mBubblewrap(confinement.tool, request.argv, writable, readable);
#ifdef TAMI_HAVE_LANDLOCK
  if (confinement.kind == ConfineKind::landlock) {
    ConfineRules rules = mLandlock(request.argv[0], writable, readable);
    request.landlockRuleset = rules.fd();
    return rules;
  }
#endif
  return ConfineRules(-1);
}

}  // namespace tami
