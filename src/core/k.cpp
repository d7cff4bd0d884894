// The text library. Texts are std::string; the classic "null" answers are
// std::nullopt. Every misuse that used to be undefined is either one of the
// two terminal errors (k_same, k_new) or an out-of-range answer.
#include "core/k.h"

#include <algorithm>
#include <cmath>

#include "core/conv.h"
#include "report/err.h"

namespace tami {

namespace {

bool mIsBlank(char c) { return static_cast<signed char>(c) <= 32; }

}  // namespace

int k_same(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) k_error(0, "k_same");
  return a == b ? 1 : 0;
}

int k_char(std::string_view text, int pos) {
  if (pos < 0 || static_cast<std::size_t>(pos) >= text.size()) return 0;
  return static_cast<signed char>(text[static_cast<std::size_t>(pos)]);
}

int k_posc(std::string_view text, char c, int start) {
  if (start < 0 || static_cast<std::size_t>(start) >= text.size()) return -1;
  std::size_t at = text.find(c, static_cast<std::size_t>(start));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

int k_poss(std::string_view text, std::string_view pattern, int start) {
  if (start < 0 || static_cast<std::size_t>(start) >= text.size()) return -1;
  if (pattern.size() > text.size()) return -1;
  // The comparison is k_same's, which refuses an empty pattern.
  if (pattern.empty()) k_error(0, "k_same");
  std::size_t at = text.find(pattern, static_cast<std::size_t>(start));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

int k_inSet(char c, std::string_view set) { return set.find(c) != std::string_view::npos ? 1 : 0; }

std::optional<std::string> k_sub(std::string_view text, int start, int end) {
  if (start < 0 || static_cast<std::size_t>(start) > text.size() || end < start) return std::nullopt;
  // An end past the text is a caller's fault; keep to the text rather than read beyond it.
  std::size_t stop = std::min(static_cast<std::size_t>(end), text.size());
  return std::string(text.substr(static_cast<std::size_t>(start), stop - static_cast<std::size_t>(start)));
}

std::string k_trim(std::string_view text) {
  if (text.empty()) k_error(0, "k_new");
  std::size_t first = 0;
  while (first < text.size() && mIsBlank(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && mIsBlank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

std::optional<std::string> k_swap(std::string_view text, std::string_view from, std::string_view to) {
  if (from.size() != to.size()) return std::nullopt;
  std::string out(text);
  // Pairs apply in order to the already replaced character: a->b, b->c turns a into c.
  for (char& c : out)
    for (std::size_t j = 0; j < from.size(); ++j)
      if (c == from[j]) c = to[j];
  return out;
}

static_assert(kMaxFloatDigits <= kMaxFixedDigits);

std::string k_float(float x, int digits) {
  if (x == 0.0f) return "0";
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  std::string fixed;
  conv_appendFixed(fixed, x, std::clamp(digits, 0, kMaxFloatDigits));

  std::string_view body(fixed);
  bool negative = !body.empty() && body.front() == '-';
  if (negative) body.remove_prefix(1);
  std::size_t point = body.find('.');
  std::string_view whole = body.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : body.substr(point + 1);
  if (whole.find_first_not_of('0') == std::string_view::npos &&
      fraction.find_first_not_of('0') == std::string_view::npos)
    return "0";

  std::string out;
  out.reserve(body.size() + 2);
  if (negative) out += '-';
  if (whole != "0") out += whole;  // below 1 there is no "0" before the point
  out += '.';
  out += fraction;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

std::string k_int(int n) { return conv_is(n); }

}  // namespace tami
