// Test-only helper of windows/test.sh, run at a console under wine: it gives
// the console code pages of its own, runs one command line on that console,
// and says what the console's code pages are once the command has ended.
//
//   console_probe run IN OUT COMMAND...
//       runs COMMAND with this process's standard streams.
//   console_probe break|ctrl-c IN OUT FILE READY COMMAND...
//       runs COMMAND with its standard output on FILE and, once the file
//       READY holds something (the command's own sign that it has printed
//       what it should and runs on), stops it with Ctrl-Break or Ctrl-C.
//
// Ctrl-C goes to the whole console, as a key press sends it; this process
// ignores it. Ctrl-Break goes to the command alone, the way the system
// delivers every control event: a thread started in the process at the
// system's control routine. GenerateConsoleCtrlEvent would do that for a
// process group, but wine implements it for Ctrl-C only, and wine's control
// routine ignores every event in a process started in a group of its own.
//
// It prints "status S pages IN OUT": the command's exit status in hex and the
// console's code pages afterwards.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The command line of argv[first...], each word quoted.
std::string mCommandLine(int argc, char** argv, int first) {
  std::string line;
  for (int i = first; i < argc; ++i) {
    if (!line.empty()) line += ' ';
    line += '"';
    line += argv[i];
    line += '"';
  }
  return line;
}

BOOL WINAPI mIgnore(DWORD) { return TRUE; }

bool mFileHoldsSomething(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return GetFileAttributesExA(path, GetFileExInfoStandard, &data) &&
         (data.nFileSizeLow != 0 || data.nFileSizeHigh != 0);
}

// The system's control routine lies at the same address in every process of
// a session, as the system libraries do.
bool mSendBreak(HANDLE process) {
  HMODULE base = GetModuleHandleA("kernelbase.dll");
  FARPROC routine = base ? GetProcAddress(base, "CtrlRoutine") : nullptr;
  if (routine == nullptr) return false;
  auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(routine));
  HANDLE thread = CreateRemoteThread(process, nullptr, 0, start, reinterpret_cast<void*>(CTRL_BREAK_EVENT), 0, nullptr);
  if (thread == nullptr) return false;
  CloseHandle(thread);
  return true;
}

int mFail(const char* what) {
  std::printf("console_probe: %s failed (error %lu)\n", what, GetLastError());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool run = argc >= 5 && std::strcmp(argv[1], "run") == 0;
  bool brk = argc >= 7 && std::strcmp(argv[1], "break") == 0;
  bool ctrlC = argc >= 7 && std::strcmp(argv[1], "ctrl-c") == 0;
  if (!run && !brk && !ctrlC) {
    std::fprintf(stderr, "usage: console_probe run IN OUT COMMAND... | break|ctrl-c IN OUT FILE READY COMMAND...\n");
    return 2;
  }
  if (!SetConsoleCP(static_cast<UINT>(std::atoi(argv[2]))) ||
      !SetConsoleOutputCP(static_cast<UINT>(std::atoi(argv[3]))))
    return mFail("setting the code pages");

  STARTUPINFOA start{};
  start.cb = sizeof start;
  HANDLE out = INVALID_HANDLE_VALUE;
  if (!run) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    out = CreateFileA(argv[4], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return mFail("creating the output file");
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = out;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  std::string line = mCommandLine(argc, argv, run ? 4 : 6);
  PROCESS_INFORMATION child{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child))
    return mFail("starting the command");

  if (!run) {
    for (int waited = 0; waited < 400 && !mFileHoldsSomething(argv[5]); ++waited) Sleep(50);
    Sleep(200);  // the command's next steps, from its sign to its loop
    if (ctrlC) {
      SetConsoleCtrlHandler(mIgnore, TRUE);
      if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return mFail("sending Ctrl-C");
    } else if (!mSendBreak(child.hProcess)) {
      return mFail("sending Ctrl-Break");
    }
  }
  if (WaitForSingleObject(child.hProcess, 20000) != WAIT_OBJECT_0) {
    TerminateProcess(child.hProcess, 1);
    return mFail("waiting for the command to end");
  }
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  std::printf("status %lx pages %u %u\n", status, GetConsoleCP(), GetConsoleOutputCP());
  return 0;
}
