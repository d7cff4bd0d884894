#pragma once
// A whole check of an exercise for a caller in C or JavaScript (the page's
// WebAssembly module): the cases and what their runs left, as named byte
// strings; the result as the lines tami-check prints for them, in JSON text.
#ifdef __cplusplus
extern "C" {
#endif

// keys[i] names values[i], which holds lengths[i] bytes (NUL bytes allowed),
// read in order:
//   "time_limit" seconds, as text: the limit the runs had (else the default);
//   "compile" starts the compile's run, "case" NAME starts a case;
//   a case's "stdin", "stdin_name" (where it is, named when too long to
//   show) and "expected_stdout"; "file" NAME starts a file it expects, with
//   its "expected" bytes and the bytes "written" by the run (none: not written);
//   a run's "end" (ended, timedOut, outputCut, fileCut, signalled, aborted,
//   notStarted), "status", "end_text" (the signal, why it did not start,
//   how it aborted), "out" and "err", and "out_lost" where what a stopped
//   run printed was lost with it.
// The cases of a program that does not compile need no run: "compiled" says
// whether to run them. Returns JSON text {"lines": [...], "passed": N,
// "total": N, "compiled": B} that the caller gives back to tami_check_free;
// null when memory runs out.
char* tami_check_json(int count, const char* const* keys, const char* const* values, const int* lengths);
void tami_check_free(char* json);
// The limits a caller enforces itself: the time a case may take, and the
// bytes it may print.
double tami_check_time_limit(void);
double tami_check_output_limit(void);

#ifdef __cplusplus
}
#endif
