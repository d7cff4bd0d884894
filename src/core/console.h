#pragma once
// The console, where a person reads and types the program's text. A terminal
// on Linux passes UTF-8 bytes both ways already; a Windows console shows and
// gives text in its code page, so there the run shows its output under UTF-8,
// puts the console's own code page back when the process ends, and reads
// typed lines as the UTF-16 the console holds them in.
#include <string>

namespace tami {

// Makes a console the process has show UTF-8, and arranges that every end
// through std::exit puts its code page back.
void console_setup();

#ifdef _WIN32
// Shows what the last output instruction wrote, when standard output is a
// console. There it is buffered, so that a text reaches the console in one
// write: a console decodes each write on its own, and a character whose UTF-8
// bytes arrive in two writes shows as two wrong ones. False when the write failed.
bool console_showOutput();
// Puts back the code page console_setup found. Safe to call more than once,
// and from a console control handler (it takes no lock of the C library).
void console_restore();
// Whether standard input is a console, which console_readLine must read: the
// bytes the C library reads there under code page 65001 are not what was typed.
bool console_isInput();
// The next line typed at the console, as console_lineOf gives it. Returns
// false when the console's input was already at its end.
bool console_readLine(std::string& out);
// What a line typed at the console gives the program: its text as the
// console delivers it (UTF-16, "\r\n" at its end) in UTF-8 with "\n" for the
// "\r\n"; only the text before a Ctrl-Z, which ends the console's input, as the
// C library's text mode has it. Returns false when the input ends there.
bool console_lineOf(const std::wstring& typed, std::string& out);
#else
inline bool console_showOutput() { return true; }
inline void console_restore() {}
// A terminal gives the bytes typed, and the C library reads them.
inline bool console_isInput() { return false; }
inline bool console_readLine(std::string& out) {
  out.clear();
  return false;
}
#endif

}  // namespace tami
