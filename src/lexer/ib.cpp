// The include stack. Each buffer reads its whole file when it is opened and
// closes it at once, so an include chain needs memory, never descriptors; the
// file is then handed out in line pieces exactly as a C line read of 255 bytes
// would cut it, end-of-file flag included, because line numbers depend on it.
// The main file's buffer stays on the stack until ib_deinit.
#include "lexer/ib.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/sysfile.h"
#include "report/err.h"
#include "report/global.h"
#include "report/messages.h"

namespace tami {

namespace {

struct mBuffer {
  std::string data;      // the whole file, CR before LF already dropped
  std::size_t next = 0;  // where the next line read starts in data
  bool eof = false;      // the stream has reported its end
  std::string path;
  std::string lineBuf;  // the current piece, cut at its first NUL
  int pos = 0;
  int ch = 0;
  int savedLine = 0;
  std::optional<fileid> id;  // none where the system cannot name the file
};

// The include stack's own state, in one place; ib_deinit resets it by
// assigning a fresh one.
struct IbState {
  std::vector<std::unique_ptr<mBuffer>> mBufferStack;
  mBuffer* mBufferStackTop = nullptr;  // the last element of mBufferStack, or null
  // Slot 0 is the empty prefix and stands for the name itself.
  std::vector<std::string> mDirectories;
  std::vector<fileid> mSourceFiles;
};
IbState mIb;

int mCharAt(const std::string& text, int pos) {
  if (pos >= static_cast<int>(text.size())) return kLineUsedUp;
  return static_cast<unsigned char>(text[static_cast<std::size_t>(pos)]);
}

}  // namespace

std::size_t ib_pieceEnd(std::string_view data, std::size_t start) {
  std::size_t limit = std::min(data.size(), start + static_cast<std::size_t>(kLinePiece));
  std::size_t newline = data.substr(0, limit).find('\n', start);
  return newline == std::string_view::npos ? limit : newline + 1;
}

namespace {

// A line read: up to 255 bytes, stopping after a newline. Like the C library,
// the end-of-file flag is set only by a read that ran out of bytes before it
// was satisfied, so a full 255-byte last piece leaves it clear.
bool mReadPiece(mBuffer& b) {
  std::size_t size = b.data.size();
  if (b.next >= size) {
    b.eof = true;
    return false;
  }
  std::size_t start = b.next;
  std::size_t end = ib_pieceEnd(b.data, start);
  bool done = b.data[end - 1] == '\n';
  if (!done && end - start < static_cast<std::size_t>(kLinePiece)) b.eof = true;
  b.next = end;
  // A NUL ends the text as the line reader's caller sees it.
  std::string_view piece = std::string_view(b.data).substr(start, end - start);
  b.lineBuf.assign(piece.substr(0, piece.find('\0')));
  return true;
}

// Reads the next piece of the top buffer, or leaves an exhausted include.
// Returns the new current character: kEndOfInput once the main file is exhausted.
int mPopLine() {
  if (mIb.mBufferStackTop == nullptr) return kLineUsedUp;
  mBuffer& b = *mIb.mBufferStackTop;
  b.pos = 0;
  if (b.eof) {
    if (mIb.mBufferStack.size() == 1) return kEndOfInput;
    mIb.mBufferStack.pop_back();
    mIb.mBufferStackTop = mIb.mBufferStack.back().get();
    gnCurrentLine = mIb.mBufferStackTop->savedLine - 1;
    gsCurrentFilename = mIb.mBufferStackTop->path;
    return mIb.mBufferStackTop->ch;
  }
  if (!mReadPiece(b)) {
    b.lineBuf.clear();
    return kLineUsedUp;
  }
  return mCharAt(b.lineBuf, 0);
}

// An open buffer keeps the identity of its file on disk; one that was never
// saved gets one from its path, so an include cycle through it is still found.
int mReadOverlay(const std::string& path, mBuffer& b) {
  int answer = gfnSourceOverlay ? gfnSourceOverlay(path, b.data) : OVERLAY_disk;
  if (answer != OVERLAY_text) return answer;
  b.id = sysfile_idOfPath(path);
  if (!b.id) b.id = fileid{~std::uint64_t{0}, std::hash<std::string>{}(path)};
  return OVERLAY_text;
}

// Regular files and pipes can be read to their end; a directory or a device
// counts as a file that cannot be opened. A read error ends the file there.
bool mReadFile(const std::string& path, mBuffer& b) {
  if (int answer = mReadOverlay(path, b); answer != OVERLAY_disk) return answer == OVERLAY_text;
  int fd = sysfile_openForReading(path);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
    ::close(fd);
    return false;
  }
  b.id = sysfile_idOfDescriptor(fd);
  // Read straight into the buffer; one spare byte past a regular file's size
  // lets the first read already see its end.
  std::size_t used = 0;
  std::size_t room = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096;
  b.data.assign(room, '\0');
  for (;;) {
    if (used == b.data.size()) b.data.resize(b.data.size() * 2);
    // Windows' read takes an unsigned int count: one piece of at most 1 GB.
    unsigned piece = static_cast<unsigned>(std::min<std::size_t>(b.data.size() - used, std::size_t{1} << 30));
    auto n = ::read(fd, b.data.data() + used, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  b.data.resize(used);
  ::close(fd);
  return true;
}

// Tries name, name.tam, then both behind each registered prefix in order.
bool mOpenCandidates(const std::string& name, mBuffer& b) {
  for (const std::string& prefix : mIb.mDirectories) {
    for (const char* extension : {"", ".tam"}) {
      std::string candidate = prefix + name + extension;
      if (!mReadFile(candidate, b)) continue;
      b.path = std::move(candidate);
      return true;
    }
  }
  return false;
}

// A prefix already in the list is not added again: trying it a second time in
// the same search could only fail again, so the search finds the same file,
// and many includes through one folder stay linear.
void mRegisterPrefix(std::string_view prefix) {
  for (const std::string& known : mIb.mDirectories)
    if (known == prefix) return;
  mIb.mDirectories.emplace_back(prefix);
}

bool mIsOnStack(const mBuffer& b) {
  if (!b.id) return false;
  for (const auto& open : mIb.mBufferStack)
    if (open->id == b.id) return true;
  return false;
}

// The buffer becomes the top of the stack, at its first piece.
void mPush(std::unique_ptr<mBuffer> b) {
  ib_dropCarriageReturns(b->data);
  gsCurrentFilename = b->path;
  mIb.mBufferStack.push_back(std::move(b));
  mIb.mBufferStackTop = mIb.mBufferStack.back().get();
  mIb.mBufferStackTop->ch = mPopLine();
}

void mRecordSource(const mBuffer& b) {
  if (!b.id) return;
  for (const fileid& known : mIb.mSourceFiles)
    if (known == *b.id) return;
  mIb.mSourceFiles.push_back(*b.id);
}

}  // namespace

void ib_init() {
  ib_deinit();
  mIb.mDirectories.emplace_back();
}

void ib_deinit() { mIb = IbState{}; }

void ib_include(const std::string& name) {
  // The includer's place, given back when the file cannot be read, so that a
  // compile going on past that report (the diagnostics only) reads on there.
  const int line = gnCurrentLine;
  std::string file = gsCurrentFilename;
  if (mIb.mBufferStackTop != nullptr) mIb.mBufferStackTop->savedLine = gnCurrentLine;
  gnCurrentLine = 1;
  gsCurrentFilename = name;
  // Registered before any attempt, and kept for every later include.
  std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) mRegisterPrefix(std::string_view(name).substr(0, slash + 1));

  auto b = std::make_unique<mBuffer>();
  bool opened = mOpenCandidates(name, *b);
  // Including a file that is still being read would never end.
  bool cycle = opened && mIsOnStack(*b);
  if (!opened || cycle) {
    gnCurrentLine = line;
    gsCurrentFilename = std::move(file);
  }
  if (!opened) {
    err(ERR_unlocated, msg::P04, name.c_str());
    errm(msg::P04_cont, nullptr);
    erre_fatal();
  }
  if (cycle) err_fatal_unlocated(msg::P05, name.c_str());
  mRecordSource(*b);
  mPush(std::move(b));
}

void ib_includeText(const std::string& name, std::string text) {
  if (mIb.mBufferStackTop != nullptr) mIb.mBufferStackTop->savedLine = gnCurrentLine;
  gnCurrentLine = 1;
  auto b = std::make_unique<mBuffer>();
  b->data = std::move(text);
  b->path = name;
  mPush(std::move(b));
}

std::unique_ptr<Aside> ib_setAside() { return aside_of(mIb); }

int (*gfnSourceOverlay)(const std::string& path, std::string& data) = nullptr;

void ib_dropCarriageReturns(std::string& data) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') continue;
    data[out++] = data[i];
  }
  data.resize(out);
}

int ib_column() { return mIb.mBufferStackTop ? mIb.mBufferStackTop->pos : 0; }

int ib_get() { return mIb.mBufferStackTop ? mIb.mBufferStackTop->ch : kLineUsedUp; }

void ib_seek() {
  if (mIb.mBufferStackTop == nullptr) return;
  mBuffer& b = *mIb.mBufferStackTop;
  if (b.ch == kEndOfInput) return;
  if (b.ch == kLineUsedUp) {
    int c = mPopLine();
    // After leaving an include the top is the including buffer.
    mIb.mBufferStackTop->ch = c;
    return;
  }
  ++b.pos;
  b.ch = mCharAt(b.lineBuf, b.pos);
}

int mCheckForInclude() {
  if (ib_get() != '$') return 0;
  ib_seek();
  std::string name;
  // The end of input ends the name too: the input ends there, after the included file.
  for (int c = ib_get(); c != kLineUsedUp && c != kEndOfInput; c = ib_get()) {
    name += static_cast<char>(c);
    ib_seek();
  }
  if (!name.empty() && name.back() == '\n') name.pop_back();
  ib_include(name);
  return 1;
}

std::string ib_currentLine() { return mIb.mBufferStackTop ? mIb.mBufferStackTop->lineBuf : std::string(); }

const std::vector<fileid>& ib_sourceFiles() { return mIb.mSourceFiles; }

}  // namespace tami
