/*
 * Turns a byte stream into message bodies, and wraps bodies for sending. Reading goes down from
 * messages through header lines to single bytes, taken from one buffer that is refilled when used
 * up. Bytes beyond the current message wait there, so one Reader must serve the whole stream.
 */
#include "dap/protocol.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace tami::dap {

bool Reader::mByte(char& c) {
  if (mAt == mBuffer.size()) {
    mBuffer.resize(65536);
    std::size_t n = mSource(mContext, mBuffer.data(), mBuffer.size());
    mBuffer.resize(n);
    mAt = 0;
    if (n == 0) return false;
  }
  c = mBuffer[mAt++];
  return true;
}

bool Reader::mHeaderLine(std::string& line) {
  line.clear();
  char c = 0;
  while (mByte(c)) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    // A longer line is still read to its line feed; only the excess characters are dropped.
    if (line.size() < kMaxHeaderLine) line += c;
  }
  return false;
}

long long protocol_contentLength(const std::string& line) {
  constexpr const char* kName = "content-length:";
  const std::size_t n = std::strlen(kName);
  if (line.size() <= n) return -1;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) return -1;
  std::size_t k = n;
  while (k < line.size() && line[k] == ' ') ++k;
  if (k == line.size() || !std::isdigit(static_cast<unsigned char>(line[k]))) return -1;
  long long v = 0;
  for (; k < line.size() && std::isdigit(static_cast<unsigned char>(line[k])); ++k) {
    if (v > static_cast<long long>(kMaxMessage)) return static_cast<long long>(kMaxMessage) + 1;
    v = v * 10 + (line[k] - '0');
  }
  return v;
}

bool Reader::next(std::string& body) {
  for (;;) {
    long long length = -1;
    std::string line;
    for (;;) {
      if (!mHeaderLine(line)) return false;
      if (line.empty()) break;
      long long n = protocol_contentLength(line);
      // Other headers give -1 and leave the length alone; of two valid lengths the later one
      // counts.
      if (n >= 0) length = n;
    }
    // Without a length there is no body to pass over, so the next header block follows directly.
    if (length < 0) continue;
    const bool tooLarge = static_cast<unsigned long long>(length) > kMaxMessage;
    body.clear();
    char c = 0;
    for (long long i = 0; i < length; ++i) {
      if (!mByte(c)) return false;
      if (!tooLarge) body += c;
    }
    if (!tooLarge) return true;
  }
}

std::string protocol_frame(const std::string& body) {
  // The length counts bytes, not characters: a body of {} is announced as 2.
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace tami::dap
