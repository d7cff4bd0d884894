#pragma once
// A program's fingerprints, for finding programs that are one program with
// the names, the literals, the comments, the blanks and the order of the
// routines changed. The lexer's tokens stand for what they are, not what they
// say (every name is one token, every literal of a type another), comments and
// blanks never reach them, and each routine is a unit of its own, so that
// moving a routine moves its fingerprints with it. Of the hashes of every k
// tokens in a row, winnowing (Schleimer, Wilkerson and Aiken, 2003) keeps the
// least of each window of w: any run of kFingerprintGuarantee tokens that two
// programs share gives both at least one fingerprint in common.
#include <cstdint>
#include <string>
#include <vector>

#include "diag/diag.h"

namespace tami {

inline constexpr int kFingerprintK = 6;
inline constexpr int kFingerprintWindow = 4;
inline constexpr int kFingerprintGuarantee = kFingerprintK + kFingerprintWindow - 1;

struct Fingerprint {
  std::uint64_t hash = 0;
  int firstLine = 0, lastLine = 0;  // the lines of its k tokens, from 0
};

// Every fingerprint of a program, sorted by hash; a hash found at several
// places is there once for each.
std::vector<Fingerprint> fingerprint_ofTokens(const std::vector<diag::Lexeme>& tokens);
// The same from a program's text, through the lexer (not reentrant).
std::vector<Fingerprint> fingerprint_ofText(const std::string& text);
// The distinct hashes of fingerprints sorted by hash.
std::vector<std::uint64_t> fingerprint_hashes(const std::vector<Fingerprint>& prints);

}  // namespace tami
