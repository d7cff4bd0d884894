#pragma once
// A run stopped from outside (Ctrl-C, a time limit, a closed terminal) still
// delivers what the program wrote before it was stopped: standard output and
// the program's files are flushed, then the process ends by the same signal
// with its default action, so the shell sees the status it expects.

namespace tami {

// Starts watching for SIGINT, SIGTERM and SIGHUP (on Windows, the console's
// Ctrl-C, Ctrl-Break and close events); a signal tami inherited as ignored
// stays ignored. Called once, by main, before the run; the compile and the
// listing need none of it. Nothing is done inside a signal handler: a thread
// of its own waits for the signal and flushes under the streams' own locks.
void interrupt_install();

}  // namespace tami
