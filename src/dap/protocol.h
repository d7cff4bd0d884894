#pragma once
// The protocol's framing: a message is a header block (Content-Length: N,
// then an empty line, lines ended by CR LF) and N bytes of JSON, both ways.
#include <cstddef>
#include <mutex>
#include <string>

namespace tami::dap {

// A message larger than this is read past and dropped, so no client can make
// the adapter hold more.
inline constexpr std::size_t kMaxMessage = std::size_t{64} << 20;
inline constexpr std::size_t kMaxHeaderLine = 4096;

// Reads framed messages from a byte source.
class Reader {
 public:
  // more(buffer, size): reads at most size bytes, returns how many; 0 at the end.
  using Source = std::size_t (*)(void* context, char* buffer, std::size_t size);
  Reader(Source source, void* context) : mSource(source), mContext(context) {}
  // The next message's body; false at the end of input. A block without a
  // length, or with one too large, gives no message and is skipped.
  bool next(std::string& body);

 private:
  bool mByte(char& c);
  bool mHeaderLine(std::string& line);
  Source mSource;
  void* mContext;
  std::string mBuffer;
  std::size_t mAt = 0;
};

// The length a header line gives, or -1.
long long protocol_contentLength(const std::string& line);

// Frames a body.
std::string protocol_frame(const std::string& body);

}  // namespace tami::dap
