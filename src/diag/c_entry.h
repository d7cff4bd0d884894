#pragma once
// The diagnostics for a caller in C or JavaScript (the page's WebAssembly
// module): the files as names and texts, the result as JSON text.
#ifdef __cplusplus
extern "C" {
#endif

// names[0], texts[0] is the program, the others the files it may include;
// unit: 8, 16 or 32, the code unit columns are counted in. Returns JSON text
// {"reports": [...], "warnings": [...], "symbols": [...], "parts": [...]}
// that the caller gives back to tami_diagnostics_free.
char* tami_diagnostics_json(int count, const char* const* names, const char* const* texts, int unit);
void tami_diagnostics_free(char* json);

#ifdef __cplusplus
}

#include <string>

#include "diag/diag.h"

namespace tami::diag {
// The JSON text of a result, as the entry gives it.
std::string resultJson(const Result& r);
}  // namespace tami::diag
#endif
