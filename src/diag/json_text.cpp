/*
 * Builds JSON by appending to one string, with a single flag to decide where commas go. Keys,
 * values and opening brackets first pass through separate(), which writes the comma if one is due,
 * and strings then go through mEscaped. There is no stack of open brackets, because closing one
 * always means that its parent now has a member. The caller must therefore pair the brackets and
 * write a key before each value in an object.
 */
#include "diag/json_text.h"

namespace tami::diag {

namespace {

// The length of a well-formed UTF-8 sequence at text[at], or 0.
std::size_t mValidSequence(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c = byte(at);
  std::size_t length = c < 0x80                   ? 1
                       : (c >= 0xC2 && c <= 0xDF) ? 2
                       : (c >= 0xE0 && c <= 0xEF) ? 3
                       : (c >= 0xF0 && c <= 0xF4) ? 4
                                                  : 0;
  // The size is tested before the following bytes are read, so a sequence cut off by the end of
  // the text gives 0.
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  // No overlong three- or four-byte forms, no surrogates, nothing past U+10FFFF.
  if (c == 0xE0 && byte(at + 1) < 0xA0) return 0;
  // ED A0 80 would be U+D800, the first surrogate.
  if (c == 0xED && byte(at + 1) >= 0xA0) return 0;
  if (c == 0xF0 && byte(at + 1) < 0x90) return 0;
  // F4 90 80 80 would be U+110000, one past the last character.
  if (c == 0xF4 && byte(at + 1) >= 0x90) return 0;
  return length;
}

void mEscaped(std::string& out, std::string_view text) {
  static const char* const kHex = "0123456789abcdef";
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    std::size_t length = mValidSequence(text, at);
    if (length == 0) {
      out += "\\ufffd";  // a byte that is no character
      ++at;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  out += '"';
}

}  // namespace

// For {"a":1,"b":2} the bracket sets mFirst, so "a" gets no comma. key() sets it again for the 1,
// and the 1 leaves it false, so "b" gets one.
void JsonText::separate() {
  if (!mFirst) mOut += ',';
  mFirst = false;
}

JsonText& JsonText::open(char bracket) {
  separate();
  mOut += bracket;
  mFirst = true;
  return *this;
}
JsonText& JsonText::close(char bracket) {
  mOut += bracket;
  mFirst = false;
  return *this;
}
JsonText& JsonText::beginObject() { return open('{'); }
JsonText& JsonText::endObject() { return close('}'); }
JsonText& JsonText::beginArray() { return open('['); }
JsonText& JsonText::endArray() { return close(']'); }
JsonText& JsonText::key(std::string_view name) {
  separate();
  mEscaped(mOut, name);
  mOut += ':';
  mFirst = true;  // the value follows without a comma
  return *this;
}
JsonText& JsonText::value(std::string_view text) {
  separate();
  mEscaped(mOut, text);
  return *this;
}
JsonText& JsonText::value(int number) {
  separate();
  mOut += std::to_string(number);
  return *this;
}
JsonText& JsonText::value(bool truth) {
  separate();
  mOut += truth ? "true" : "false";
  return *this;
}

}  // namespace tami::diag
