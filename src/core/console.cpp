// Windows keeps the code pages of a console for every process attached to it
// (the cmd.exe the learner typed into among them): what this run changes it
// puts back, whichever way the run ends. Only the output's code page changes:
// typed text is read as UTF-16, which no code page touches, so the input's
// stays as the other processes on the console expect it.
#include "core/console.h"

#ifdef _WIN32
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "core/winapi.h"
#endif

namespace tami {

#ifdef _WIN32

namespace {

// An output instruction's text up to this size reaches the console in one write.
inline constexpr std::size_t kOutputBuffer = 65536;

struct ConsoleState {
  UINT outputPage = 0;  // 0: the process has no console, nothing to put back
  bool isInput = false;
  bool isOutput = false;
  bool inputEnded = false;  // a Ctrl-Z or a failed read: the console gives no more
};
ConsoleState mConsole;

// Runs before the C library flushes its streams at exit: what is still
// buffered for the console goes out under UTF-8 first.
void mRestoreAtExit() {
  std::fflush(stdout);
  console_restore();
}

// One line as ReadConsoleW delivers it, "\r\n" at its end, in pieces when it
// is longer than the buffer. A Ctrl-C pressed meanwhile makes the read return
// nothing: the control handler ends the run, or, where Ctrl-C is ignored, the
// read goes on.
std::wstring mReadWideLine(HANDLE input) {
  std::wstring line;
  std::array<wchar_t, 1024> piece{};
  while (line.empty() || line.back() != L'\n') {
    DWORD got = 0;
    SetLastError(ERROR_SUCCESS);
    if (!ReadConsoleW(input, piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr)) break;
    if (got == 0 && GetLastError() == ERROR_OPERATION_ABORTED) continue;
    if (got == 0) break;
    line.append(piece.data(), got);
  }
  if (line.empty() || line.back() != L'\n') mConsole.inputEnded = true;
  return line;
}

void mAppendUtf8(std::string& out, const std::wstring& text) {
  if (text.empty()) return;
  int length = static_cast<int>(text.size());
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return;
  std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(bytes));
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data() + start, bytes, nullptr, nullptr);
}

}  // namespace

void console_setup() {
  UINT output = GetConsoleOutputCP();
  if (output == 0) return;
  mConsole.outputPage = output;
  DWORD mode = 0;
  mConsole.isInput = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  mConsole.isOutput = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  // The C library leaves a console's stdout unbuffered and writes it a byte at a time.
  if (mConsole.isOutput) std::setvbuf(stdout, nullptr, _IOFBF, kOutputBuffer);
  SetConsoleOutputCP(CP_UTF8);
  std::atexit(mRestoreAtExit);
}

bool console_showOutput() { return !mConsole.isOutput || std::fflush(stdout) == 0; }

void console_restore() {
  if (mConsole.outputPage != 0) SetConsoleOutputCP(mConsole.outputPage);
}

bool console_isInput() { return mConsole.isInput; }

bool console_readLine(std::string& out) {
  out.clear();
  if (mConsole.inputEnded) return false;
  if (!console_lineOf(mReadWideLine(GetStdHandle(STD_INPUT_HANDLE)), out)) mConsole.inputEnded = true;
  return !out.empty();
}

bool console_lineOf(const std::wstring& typed, std::string& out) {
  out.clear();
  std::size_t ctrlZ = typed.find(L'\x1a');
  if (ctrlZ != std::wstring::npos) {
    mAppendUtf8(out, typed.substr(0, ctrlZ));
    return false;
  }
  bool crlf = typed.size() >= 2 && typed.compare(typed.size() - 2, 2, L"\r\n") == 0;
  mAppendUtf8(out, crlf ? typed.substr(0, typed.size() - 2) + L'\n' : typed);
  return true;
}

#else

void console_setup() {}

#endif

}  // namespace tami
