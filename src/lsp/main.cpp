// tamils, the Tamrel language server: the protocol over standard input and
// output (messages framed by a Content-Length header), or with --check FILE
// the diagnostics of one program on standard output.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "core/sysfile.h"
#include "lsp/check.h"
#include "lsp/server.h"

#ifndef TAMI_DOCS_URL
#define TAMI_DOCS_URL "file:///usr/local/share/doc/tami/reports.md"
#endif

namespace {

// A message larger than this is read past and dropped, so no client can make
// the server hold more; a 50 MB line fits with room.
constexpr std::size_t kMaxMessage = std::size_t{256} << 20;
constexpr std::size_t kMaxHeaderLine = 4096;

// One header line without its CR LF; false at the end of input.
bool mHeaderLine(std::string& line) {
  line.clear();
  for (int c = std::getchar(); c != EOF; c = std::getchar()) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    if (line.size() < kMaxHeaderLine) line += static_cast<char>(c);
  }
  return false;
}

bool mStartsCaseless(const std::string& line, const char* prefix) {
  std::size_t n = std::strlen(prefix);
  if (line.size() <= n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
  return true;
}

// The length a header block gives, or -1 when it names none; false at the end of input.
bool mReadHeaders(long long& length) {
  length = -1;
  std::string line;
  for (;;) {
    if (!mHeaderLine(line)) return false;
    if (line.empty()) return true;
    constexpr const char* kName = "content-length:";
    if (mStartsCaseless(line, kName)) {
      char* end = nullptr;
      long long n = std::strtoll(line.c_str() + std::strlen(kName), &end, 10);
      length = n >= 0 ? n : -1;
    }
  }
}

void mSend(const std::string& body) {
  std::printf("Content-Length: %zu\r\n\r\n", body.size());
  std::fwrite(body.data(), 1, body.size(), stdout);
  std::fflush(stdout);
}

int mServe() {
  tami::lsp::Server server(mSend, TAMI_DOCS_URL);
  std::string body;
  long long length = 0;
  while (!server.exited() && mReadHeaders(length)) {
    if (length < 0) continue;
    bool tooLarge = static_cast<unsigned long long>(length) > kMaxMessage;
    body.clear();
    for (long long i = 0; i < length; ++i) {
      int c = std::getchar();
      if (c == EOF) return server.exitStatus();
      if (!tooLarge) body += static_cast<char>(c);
    }
    server.handle(tooLarge ? std::string_view("{") : std::string_view(body));
    if (body.capacity() > (std::size_t{1} << 20)) std::string().swap(body);
  }
  return server.exitStatus();
}

}  // namespace

int main(int argc, char** argv) {
  // Content-Length counts bytes: no line-end translation on any system.
  tami::sysfile_binaryStandardStreams();
  if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
    tami::diag::Result r = tami::diag::diagnose(argv[2], nullptr, tami::diag::Unit::utf8);
    tami::diag::markLibrary(r);
    bool errors = tami::lsp::printCheck(std::cout, r);
    std::cout.flush();
    return errors ? 1 : 0;
  }
  if (argc != 1) {
    std::fprintf(stderr,
                 "usage: tamils            (the language server, on standard input and output)\n"
                 "       tamils --check FILE\n"
                 "         prints FILE:LINE:COLUMN: error|warning|hint NAME: TEXT, columns counted in\n"
                 "         bytes from 1 (as Vim's errorformat reads them); exits 1 after an error, else 0\n");
    return 2;
  }
  return mServe();
}
