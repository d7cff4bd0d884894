// Console and file input and output, random numbers and character codes. The
// file table owns the program's open files; a fatal end leaves them to the
// process exit, which flushes and closes them. Texts read from the console or
// a file end at their first NUL byte: a str value never holds one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "core/bits.h"
#include "core/console.h"
#include "core/conv.h"
#include "core/gather.h"
#include "core/rng.h"
#include "core/sym.h"
#include "core/sysfile.h"
#include "icode/statement.h"
#include "interp/interp_internal.h"
#include "interp/re.h"
#include "report/err.h"
#include "report/messages.h"

namespace tami {

namespace {

inline constexpr int kMaxFiles = 32;
// A file line arrives in pieces of at most this many bytes, its line end
// included when it fits.
inline constexpr std::size_t kMaxFileLine = 255;

enum FileOp : int { FIO_openRead = 0, FIO_openWrite = 1, FIO_close = 2, FIO_read = 3, FIO_write = 4 };
enum FileMode : int { MODE_read = 0, MODE_write = 1 };

struct mFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// A file being written gathers its writes in front of its stream's buffer;
// declared after the stream, so that it hands them over before the close.
struct rfile {
  std::unique_ptr<std::FILE, mFileCloser> stream;  // null: the slot is empty
  int mode = MODE_read;
  std::unique_ptr<gather> out;  // MODE_write only
};

// Guards the file table's slots against the interrupt watcher, which flushes
// the open files from its own thread; declared before the table, so that it
// outlives it.
std::mutex mFilesLock;

// The state of input and output, reset with one assignment, which closes the
// files still open.
struct IoState {
  std::array<rfile, kMaxFiles> mFiles;
  bool mStdinEnded = false;  // once standard input is used up, cin reads no more
  std::string mLine;         // the line being read; keeps its storage between reads
  std::string mText;         // the text of a non-str operand
};
IoState mIo;

// Every console write of a run goes through here. Destroyed after the exit
// guard below and before the files: at the exit, what waits is handed over
// before the C library flushes the streams.
gather mOut(stdout);

// Destroyed before the table at the process exit: from then on the watcher
// leaves the files to the exit, which flushes and closes them itself.
struct IoExitGuard {
  bool closing = false;
  ~IoExitGuard() {
    std::lock_guard<std::mutex> hold(mFilesLock);
    closing = true;
  }
};
IoExitGuard mIoExit;

// A write to standard output that fails (its reader has gone, the disk is
// full) ends the run as a fatal end does, without a report: nothing printed
// after it could reach anyone, and the program's files are flushed and closed.
void mWritten(bool ok) {
  if (!ok) err_endProcess();
}

void mCutAtNul(std::string& text) {
  std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
}

// Reads the next line of f into out, its line end included, however long.
// Returns false when the input was already at its end.
bool mGetLine(std::FILE* f, std::string& out) {
  out.clear();
  bytereader bytes(f);
  int c = 0;
  while ((c = bytes.next()) != EOF) {
    out.push_back(static_cast<char>(c));
    if (c == '\n') return true;
  }
  return !out.empty();
}

// A byte of a stream being read. Only the running thread touches one (the
// watcher flushes the streams being written), so it is read without the
// stream's lock where the C library has the call.
int mNextByte(std::FILE* f) {
#ifdef _WIN32
  return std::getc(f);
#else
  return getc_unlocked(f);
#endif
}

// The next piece of a file line into out: up to its line end, included, or
// kMaxFileLine bytes, and of those the ones before the first NUL byte.
void mGetFilePiece(std::FILE* f, std::string& out) {
  std::array<char, kMaxFileLine> piece;
  std::size_t n = 0;
  while (n < piece.size()) {
    int c = mNextByte(f);
    if (c == EOF) break;
    piece[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  const void* nul = std::memchr(piece.data(), '\0', n);
  out.assign(piece.data(), nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - piece.data()) : n);
}

// The next line of standard input, its line end included; false at its end.
// A console's typed text is read as the console gives it, not as bytes.
bool mGetStdinLine(std::string& line) {
  if (console_isInput()) return console_readLine(line);
  return mGetLine(stdin, line);
}

// The next console line that is not empty, without its line end; false (and
// an empty line) at the end of standard input.
bool mGetConsoleLine(std::string& line) {
  while (!mIo.mStdinEnded) {
    if (!mGetStdinLine(line)) {
      mIo.mStdinEnded = true;
      break;
    }
    if (line.back() == '\n') line.pop_back();
    mCutAtNul(line);
    if (!line.empty()) return true;
  }
  line.clear();
  return false;
}

// The text of any operand: a str as it is, a number by the str conversion.
const std::string& mTextOf(const sym& v) {
  if (v.type == T_str) return v.s;
  if (v.type == T_int)
    mStoreDecimal(mIo.mText, v.i);
  else if (v.type == T_rat)
    mIo.mText = conv_fs(v.r);
  else
    mIo.mText.clear();
  return mIo.mText;
}

// A line of text into a variable of any type: a number as xsi or xsr reads it.
// A str takes the line's storage and leaves its own behind for the next read.
void mStoreLine(sym& d, std::string& line) {
  if (d.type == T_str)
    d.s.swap(line);
  else if (d.type == T_int)
    d.i = conv_xsi(line);
  else if (d.type == T_rat)
    d.r = conv_xsr(line);
}

void mStoreIndex(sym& handle, int index) {
  if (handle.type == T_int)
    handle.i = index;
  else if (handle.type == T_rat)
    handle.r = static_cast<float>(index);
  else if (handle.type == T_str)
    mStoreDecimal(handle.s, index);
}

void mOpen(sym& handle, const sym& name, int op) {
  int slot = 0;
  while (slot < kMaxFiles && mIo.mFiles[static_cast<std::size_t>(slot)].stream) ++slot;
  if (slot == kMaxFiles) err_fatal(msg::R07);
  // The handle is written before the name is read: both may be one variable.
  mStoreIndex(handle, slot);
  const std::string& path = mTextOf(name);
  std::FILE* f = std::fopen(path.c_str(), op == FIO_openRead ? "rb" : "wb");
  if (f == nullptr) err_fatal(msg::R08, path.empty() ? nullptr : path.c_str());
  rfile& file = mIo.mFiles[static_cast<std::size_t>(slot)];
  std::lock_guard<std::mutex> hold(mFilesLock);
  file.stream.reset(f);
  file.mode = op == FIO_openRead ? MODE_read : MODE_write;
  if (file.mode == MODE_write) file.out = std::make_unique<gather>(f);
}

// The open file of handle h, or null after R09.
rfile* mOpenFile(std::int32_t h) {
  if (h < 0 || h >= kMaxFiles || !mIo.mFiles[static_cast<std::size_t>(h)].stream) {
    err_counted(msg::R09);
    return nullptr;
  }
  return &mIo.mFiles[static_cast<std::size_t>(h)];
}

// The open file of handle h in the given mode, or null after R09 or R10.
rfile* mFileFor(std::int32_t h, int mode) {
  rfile* file = mOpenFile(h);
  if (file == nullptr || file->mode == mode) return file;
  err_counted(msg::R10);
  return nullptr;
}

void mClose(std::int32_t h) {
  rfile* file = mOpenFile(h);
  if (file == nullptr) return;
  std::lock_guard<std::mutex> hold(mFilesLock);
  file->out.reset();
  file->stream.reset();
}

void mRead(std::int32_t h, sym& t) {
  rfile* file = mFileFor(h, MODE_read);
  if (file == nullptr) return;
  mGetFilePiece(file->stream.get(), mIo.mLine);
  mStoreLine(t, mIo.mLine);
}

void mWrite(std::int32_t h, const sym& t) {
  rfile* file = mFileFor(h, MODE_write);
  if (file == nullptr) return;
  file->out->write(mTextOf(t));
}

}  // namespace

void mIoReset() {
  mOut.handOver();
  std::lock_guard<std::mutex> hold(mFilesLock);
  for (rfile& file : mIo.mFiles) file.out.reset();  // before the assignment closes the streams
  mIo = {};
}

void re_handOverOutputs() {
  mOut.handOver();
  std::lock_guard<std::mutex> hold(mFilesLock);
  for (rfile& file : mIo.mFiles)
    if (file.out) file.out->handOver();
}

void re_handOverConsole() { mOut.handOver(); }

// The watcher's: see gather.h for the handoff of what waits. The table's
// lock is taken before any stream's gathering, here as everywhere.
void re_flushOutputs() {
  std::lock_guard<std::mutex> hold(mFilesLock);
  if (!mIoExit.closing) mOut.stop();
  std::fflush(stdout);
  if (mIoExit.closing) return;
  for (rfile& file : mIo.mFiles)
    if (file.out) {
      file.out->stop();
      std::fflush(file.stream.get());
    }
}

// At the end of standard input the destination gets the empty text, 0 or
// 0.0, and the run goes on.
void mRunConsoleInput() {
  // A read may flush a line-buffered standard output, which must hold
  // everything written before it.
  re_handOverConsole();
#ifdef __EMSCRIPTEN__
  // In the browser a read waits on the page, which shows only what was
  // flushed: a prompt without a line end must be out before. Natively the
  // order of a merged output and report stream stays as it always was.
  mWritten(std::fflush(stdout) == 0);
#endif
  mGetConsoleLine(mIo.mLine);
  mStoreLine(*mRun.mSM->operand1, mIo.mLine);
}

void re_coutText(const sym& v, std::string& out) {
  if (v.type == T_int)
    mStoreDecimal(out, v.i);
  else if (v.type == T_rat)
    out = conv_fixed(v.r);
  else if (v.type == T_str)
    out = v.s;
  else
    out.clear();
}

void mRunConsoleOutput() { mWriteOut(*mRun.mSM->operand1); }

void mWriteOut(const sym& v) {
  // A str is written from its own storage, a number from its text.
  const std::string* text = &v.s;
  if (v.type != T_str) {
    re_coutText(v, mIo.mText);
    text = &mIo.mText;
  }
  mWritten(mOut.write(*text));
  mWritten(console_showOutput());
}

// Only a str destination can hold a character; any other keeps its value.
void mRunASCIIConversion() { mAscInto(*mRun.mSM->operand1, *mRun.mSM->operand2); }

void mAscInto(sym& d, const sym& s) {
  if (d.type != T_str) return;
  std::uint32_t code = 0;
  if (s.type == T_str)
    code = s.s.empty() ? 0 : static_cast<unsigned char>(s.s[0]);
  else if (s.type == T_rat)
    code = bit_cast<std::uint32_t>(s.r);
  else
    code = static_cast<std::uint32_t>(s.i);
  char byte = static_cast<char>(code & 0xffu);
  if (byte == '\0')
    d.s.clear();
  else
    d.s.assign(1, byte);
}

void mRunRandom() {
  sym& d = *mRun.mSM->operand1;
  if (d.type == T_int) d.i = rng_next();
}

bool mFileLineIo(const sym& opcode, const sym& handle, sym& text) {
  std::int32_t op = mIntOf(opcode);
  if (op != FIO_read && op != FIO_write) return false;
  std::int32_t h = mIntOf(handle);
  if (h < 0 || h >= kMaxFiles) return false;
  rfile& file = mIo.mFiles[static_cast<std::size_t>(h)];
  if (!file.stream || file.mode != (op == FIO_read ? MODE_read : MODE_write)) return false;
  if (op == FIO_read)
    mRead(h, text);
  else
    mWrite(h, text);
  return true;
}

// The operation and the handle are read as ints whatever their types.
void mRunFileIO() {
  std::int32_t op = mIntOf(*mRun.mSM->operand1);
  sym& handle = *mRun.mSM->operand2;
  switch (op) {
    case FIO_openRead:
    case FIO_openWrite: return mOpen(handle, *mRun.mSM->operand3, op);
    case FIO_close: return mClose(mIntOf(handle));
    case FIO_read: return mRead(mIntOf(handle), *mRun.mSM->operand3);
    case FIO_write: return mWrite(mIntOf(handle), *mRun.mSM->operand3);
    default: return;
  }
}

}  // namespace tami
