// A run is polled rather than waited for: between polls the checker measures
// the output already written and the time spent, so one loop enforces every
// limit. On Linux the program runs in a process group of its own, which every
// stop reaches (a confining wrapper's children included), and the checker is
// their subreaper, so a program that outlives its wrapper is still waited for.
#include "check/proc.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include "core/winapi.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif
#endif

namespace tami {

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t gbInterrupted = 0;

extern "C" void mOnInterrupt(int signal) { gbInterrupted = signal; }

double mSecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Short at first, so that a quick program costs little waiting; a long run is
// polled every 10 ms.
void mPause(int& polls) {
  std::this_thread::sleep_for(std::chrono::microseconds(polls < 20 ? 200 : 10000));
  ++polls;
}

// Why a run still going must stop, or exited while none of the limits is
// reached; the later reasons win over the earlier ones.
ProcEnd mLimitReached(const ProcRequest& request, Clock::time_point start, std::uintmax_t written) {
  ProcEnd stop = ProcEnd::exited;
  if (gbInterrupted) stop = ProcEnd::interrupted;
  if (written > request.maxOutputBytes) stop = ProcEnd::outputCut;
  if (mSecondsSince(start) > request.timeLimitSeconds) stop = ProcEnd::timedOut;
  return stop;
}

#ifdef _WIN32

// The command line a Windows program splits back into argv: quotes around an
// argument with blanks, backslashes doubled only where a quote follows them.
std::string mQuoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, '\\');
  return out + "\"";
}

HANDLE mOpenInherited(const std::filesystem::path& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  std::wstring name = path.empty() ? std::wstring(L"NUL") : path.wstring();
  return CreateFileW(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::uintmax_t mSizeOf(HANDLE file) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(file, &size) ? static_cast<std::uintmax_t>(size.QuadPart) : 0;
}

// Ctrl-Break first, which lets the program deliver what it printed; then, after
// the grace period, the end it cannot refuse.
void mStop(const PROCESS_INFORMATION& pi) {
  GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pi.dwProcessId);
  if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(kStopGraceSeconds * 1000)) == WAIT_OBJECT_0) return;
  TerminateProcess(pi.hProcess, 1);
  WaitForSingleObject(pi.hProcess, INFINITE);
}

// The job a program runs in holds its memory cap (processor time is left to
// the wall clock here: a job's own end would show as a bare exit status); the
// job is closed, and whatever is left of it ended, with the run.
struct JobHandle {
  HANDLE job = nullptr;
  ~JobHandle() {
    if (job) CloseHandle(job);
  }
};

JobHandle mLimitedJob(const ProcRequest& request, const PROCESS_INFORMATION& pi) {
  JobHandle handle{CreateJobObjectW(nullptr, nullptr)};
  if (!handle.job) return handle;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (request.memoryLimitBytes > 0) {
    limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(request.memoryLimitBytes);
  }
  SetInformationJobObject(handle.job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  AssignProcessToJobObject(handle.job, pi.hProcess);
  return handle;
}

ProcResult mWatch(const ProcRequest& request, const PROCESS_INFORMATION& pi, HANDLE out) {
  Clock::time_point start = Clock::now();
  for (int polls = 0;; mPause(polls)) {
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(pi.hProcess, &code);
      return {ProcEnd::exited, static_cast<int>(code), {}};
    }
    ProcEnd stop = mLimitReached(request, start, mSizeOf(out));
    if (stop == ProcEnd::exited) continue;
    mStop(pi);
    return {stop, 0, {}};
  }
}

#else

void mResetSignalsInChild() {
  for (int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void mLimit(int resource, std::uintmax_t value) {
  rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  setrlimit(resource, &limit);
}

// The rules bind this process and all it runs; without them it must not run at all.
void mRestrictSelf(int ruleset, int report) {
#ifdef __linux__
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0) return;
#else
  (void)ruleset;
#endif
  int e = errno;
  (void)!write(report, &e, sizeof e);
  _exit(127);
}

// Between fork and exec only async-signal-safe calls: the argument vector and
// every path were made ready before the fork. An exec that fails reports its
// errno through the pipe whose write end the exec would have closed.
[[noreturn]] void mExecChild(const ProcRequest& request, char* const* argv, int in, int out, int err, int report) {
  setpgid(0, 0);
  mResetSignalsInChild();
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(request.cwd.c_str()) != 0) {
    int e = errno;
    (void)!write(report, &e, sizeof e);
    _exit(127);
  }
  // One byte past the cap, so that a file of exactly the cap is allowed and a
  // longer one is known as such.
  mLimit(RLIMIT_FSIZE, request.maxOutputBytes + 1);
  // A program ended by a signal leaves no core file among the files it wrote.
  mLimit(RLIMIT_CORE, 0);
  if (request.memoryLimitBytes > 0) mLimit(RLIMIT_AS, request.memoryLimitBytes);
  if (request.cpuLimitSeconds > 0) {
    auto seconds = static_cast<rlim_t>(std::ceil(request.cpuLimitSeconds));
    // SIGXCPU at the soft limit, and a second later the end no handler can delay.
    rlimit cpu{seconds, seconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
  }
  if (request.landlockRuleset >= 0) mRestrictSelf(request.landlockRuleset, report);
  execv(argv[0], argv);
  int e = errno;
  (void)!write(report, &e, sizeof e);
  _exit(127);
}

ProcResult mEndOf(int status) {
  if (WIFSIGNALED(status)) return {ProcEnd::signalled, WTERMSIG(status), {}};
  return {ProcEnd::exited, WEXITSTATUS(status), {}};
}

// Waits up to the grace period for every process of the group, then kills
// what is left of it.
void mReapGroup(pid_t group) {
  Clock::time_point start = Clock::now();
  for (int polls = 0;; mPause(polls)) {
    pid_t done = waitpid(-group, nullptr, WNOHANG);
    if (done < 0) return;  // no child of the group is left
    if (done > 0) continue;
    if (mSecondsSince(start) > kStopGraceSeconds) {
      kill(-group, SIGKILL);
      while (waitpid(-group, nullptr, 0) > 0) {}
      return;
    }
  }
}

// A descriptor that becomes readable when the process ends (Linux 5.3 on),
// closed with the watch; -1 where the system has none.
struct ExitWatch {
  int fd = -1;
  explicit ExitWatch(pid_t pid) {
#if defined(__linux__) && defined(SYS_pidfd_open)
    fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
#endif
  }
  ~ExitWatch() {
    if (fd >= 0) close(fd);
  }
};

// As mPause, but back at once when the process ends, so that a run costs no
// more than it takes however it falls between two polls.
void mPauseFor(const ExitWatch& watch, int& polls) {
  if (watch.fd < 0) return mPause(polls);
  pollfd ended{watch.fd, POLLIN, 0};
  timespec wait{0, polls < 20 ? 200'000 : 10'000'000};
  ppoll(&ended, 1, &wait, nullptr);
  ++polls;
}

ProcResult mWatch(const ProcRequest& request, pid_t pid, int out) {
  Clock::time_point start = Clock::now();
  ExitWatch watch(pid);
  for (int polls = 0;; mPauseFor(watch, polls)) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      mReapGroup(pid);
      return mEndOf(status);
    }
    struct stat st {};
    std::uintmax_t written = fstat(out, &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
    ProcEnd stop = mLimitReached(request, start, written);
    if (stop == ProcEnd::exited) continue;
    // SIGTERM lets the program deliver what it printed so far.
    kill(-pid, stop == ProcEnd::timedOut ? SIGTERM : SIGKILL);
    mReapGroup(pid);
    return {stop, 0, {}};
  }
}

struct Descriptors {
  int in = -1, out = -1, err = -1, report[2] = {-1, -1};
  ~Descriptors() {
    for (int fd : {in, out, err, report[0], report[1]})
      if (fd >= 0) close(fd);
  }
};

#endif

#ifdef _WIN32
UINT mSavedOutputCodePage = 0;
extern "C" void mRestoreCodePage() { SetConsoleOutputCP(mSavedOutputCodePage); }
#endif

}  // namespace

int proc_interrupted() { return gbInterrupted; }

#ifdef _WIN32

void proc_init() {
  mSavedOutputCodePage = GetConsoleOutputCP();
  if (mSavedOutputCodePage != 0 && SetConsoleOutputCP(CP_UTF8)) std::atexit(mRestoreCodePage);
  SetConsoleCtrlHandler(
      [](DWORD) -> BOOL {
        gbInterrupted = SIGINT;
        return TRUE;
      },
      TRUE);
}

ProcResult proc_run(const ProcRequest& request) {
  std::string line;
  for (const std::string& arg : request.argv) {
    if (!line.empty()) line += ' ';
    line += mQuoteArgument(arg);
  }
  HANDLE in = mOpenInherited(request.stdinPath, false);
  HANDLE out = mOpenInherited(request.stdoutPath, true);
  HANDLE err = mOpenInherited(request.stderrPath, true);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  std::string cwd = request.cwd.string();
  ProcResult result;
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE)
    result.problem = "cannot open the case's input or output files";
  else if (!CreateProcessA(request.argv[0].c_str(), line.data(), nullptr, nullptr, TRUE,
                           CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, nullptr, cwd.c_str(), &si, &pi))
    result.problem = "cannot start " + request.argv[0] + " (error " + std::to_string(GetLastError()) + ")";
  else {
    JobHandle job = mLimitedJob(request, pi);
    ResumeThread(pi.hThread);
    result = mWatch(request, pi, out);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  for (HANDLE h : {in, out, err})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return result;
}

std::string proc_signalName(int signal) { return "signal " + std::to_string(signal); }

std::filesystem::path proc_selfPath(const char* argv0) {
  std::wstring name(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
  if (n == 0 || n >= name.size()) return std::filesystem::absolute(argv0);
  name.resize(n);
  return std::filesystem::path(name);
}

#else

void proc_init() {
#ifdef __linux__
  prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
  // A signal the checker was started ignoring (a background job's SIGINT) stays ignored.
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    if (std::signal(signal, mOnInterrupt) == SIG_IGN) std::signal(signal, SIG_IGN);
}

ProcResult proc_run(const ProcRequest& request) {
  std::vector<std::string> args = request.argv;
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Descriptors fd;
  fd.in = open(request.stdinPath.empty() ? "/dev/null" : request.stdinPath.c_str(), O_RDONLY | O_CLOEXEC);
  fd.out = open(request.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  fd.err = open(request.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd.in < 0 || fd.out < 0 || fd.err < 0 || pipe2(fd.report, O_CLOEXEC) != 0)
    return {ProcEnd::notStarted, 0, std::string("cannot open the case's files: ") + std::strerror(errno)};
  pid_t pid = fork();
  if (pid < 0) return {ProcEnd::notStarted, 0, std::string("cannot start a process: ") + std::strerror(errno)};
  if (pid == 0) mExecChild(request, argv.data(), fd.in, fd.out, fd.err, fd.report[1]);
  // Also set here, so that a stop sent before the child ran its setpgid reaches it.
  setpgid(pid, pid);
  close(fd.report[1]);
  fd.report[1] = -1;
  int childErrno = 0;
  if (read(fd.report[0], &childErrno, sizeof childErrno) == sizeof childErrno) {
    waitpid(pid, nullptr, 0);
    return {ProcEnd::notStarted, 0, "cannot run " + request.argv[0] + ": " + std::strerror(childErrno)};
  }
  return mWatch(request, pid, fd.out);
}

std::string proc_signalName(int signal) {
  const char* name = sigabbrev_np(signal);
  return name ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

std::filesystem::path proc_selfPath(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::absolute(argv0) : self;
}

#endif

}  // namespace tami
