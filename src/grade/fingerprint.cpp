// A routine begins at its `rout` and runs to the next one; what stands before
// the first (global definitions, includes) is a unit too. Within a unit, a run
// of line ends counts as one, so blank lines and lines of comments change
// nothing, while the end of a statement still separates it from the next.
#include "grade/fingerprint.h"

#include <algorithm>

#include "lexer/lex.h"

namespace tami {

namespace {

struct Unit {
  std::vector<int> codes;
  std::vector<int> lines;
};

static_assert(TK_caret < 64, "a token code fits the six bits a k-gram gives it");
static_assert(kFingerprintK * 6 <= 64, "a k-gram's codes fit one 64-bit word");

std::vector<Unit> mUnits(const std::vector<diag::Lexeme>& tokens) {
  std::vector<Unit> units(1);
  for (const diag::Lexeme& t : tokens) {
    if (t.code == TK_rout && !units.back().codes.empty()) units.emplace_back();
    Unit& u = units.back();
    bool lineEnd = t.code == TK_eol;
    if (lineEnd && (u.codes.empty() || u.codes.back() == TK_eol)) continue;
    u.codes.push_back(t.code & 63);
    u.lines.push_back(t.line);
  }
  return units;
}

// The k codes themselves make the k-gram's word, so two k-grams share a word
// only when they are the same; the mix spreads the words evenly, which makes
// the window's least one a fair sample.
std::uint64_t mMix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::vector<std::uint64_t> mKgramHashes(const Unit& u) {
  std::vector<std::uint64_t> hashes;
  if (u.codes.size() < static_cast<std::size_t>(kFingerprintK)) return hashes;
  std::uint64_t word = 0;
  const std::uint64_t mask = (std::uint64_t{1} << (6 * kFingerprintK)) - 1;
  for (std::size_t i = 0; i < u.codes.size(); ++i) {
    word = ((word << 6) | static_cast<std::uint64_t>(u.codes[i])) & mask;
    if (i + 1 >= static_cast<std::size_t>(kFingerprintK)) hashes.push_back(mMix(word));
  }
  return hashes;
}

// The least hash of each window (the rightmost of equal ones), each place
// once; a unit shorter than a window is one window.
void mWinnow(const Unit& u, std::vector<Fingerprint>& out) {
  std::vector<std::uint64_t> hashes = mKgramHashes(u);
  if (hashes.empty()) return;
  std::size_t window = std::min<std::size_t>(kFingerprintWindow, hashes.size());
  std::size_t last = hashes.size();  // none yet
  for (std::size_t start = 0; start + window <= hashes.size(); ++start) {
    std::size_t least = start;
    for (std::size_t i = start + 1; i < start + window; ++i)
      if (hashes[i] <= hashes[least]) least = i;
    if (least == last) continue;
    last = least;
    out.push_back({hashes[least], u.lines[least], u.lines[least + kFingerprintK - 1]});
  }
}

}  // namespace

std::vector<Fingerprint> fingerprint_ofTokens(const std::vector<diag::Lexeme>& tokens) {
  std::vector<Fingerprint> prints;
  for (const Unit& u : mUnits(tokens)) mWinnow(u, prints);
  std::sort(prints.begin(), prints.end(), [](const Fingerprint& a, const Fingerprint& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.firstLine < b.firstLine;
  });
  return prints;
}

std::vector<Fingerprint> fingerprint_ofText(const std::string& text) {
  return fingerprint_ofTokens(diag::lexemes(text));
}

std::vector<std::uint64_t> fingerprint_hashes(const std::vector<Fingerprint>& prints) {
  std::vector<std::uint64_t> hashes;
  for (const Fingerprint& p : prints)
    if (hashes.empty() || hashes.back() != p.hash) hashes.push_back(p.hash);
  return hashes;
}

}  // namespace tami
