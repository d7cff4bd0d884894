// The gathering of writes in front of a C stream's buffer (gather.h). The
// room of the buffer comes from the C library's own accounting of it, where
// it tells it: glibc and musl (the WebAssembly build's) both do.
#include "core/gather.h"

#include <cstring>
#if !defined(_WIN32) && __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#define TAMI_BUFFER_ROOM 1
#endif

namespace tami {

gather::gather(std::FILE* f) : mStream(f) {}

gather::~gather() { handOver(); }

// After a write to the stream itself: how much its buffer now takes without
// writing. Learnt again after every such write, since the first one is what
// gives a stream its buffer, and a line-buffered one empties it at each line.
void gather::mLearnRoom() {
#ifdef TAMI_BUFFER_ROOM
  std::size_t size = __fbufsize(mStream);
  std::size_t pending = __fpending(mStream);
  mLines = __flbf(mStream) != 0;
  if (size > mCapacity) {
    mWaiting = std::make_unique<char[]>(size);
    mCapacity = size;
  }
  mRoom = pending < size ? size - pending : 0;
#endif
}

// A piece waits where the stream's buffer would take it without a write.
bool gather::mWaits(std::string_view piece) const {
  if (mFill.load(std::memory_order_relaxed) + piece.size() > mRoom) return false;
  return !mLines || piece.find('\n') == std::string_view::npos;
}

bool gather::write(std::string_view piece) {
  if (piece.empty()) return true;  // the stream would do nothing with it either
  if (mWaits(piece)) {
    std::size_t fill = mFill.load(std::memory_order_relaxed);
    std::memcpy(mWaiting.get() + fill, piece.data(), piece.size());
    mFill.store(fill + piece.size(), std::memory_order_release);
    return true;
  }
  std::lock_guard<std::mutex> hold(mLock);
  bool ok = mGiveWaiting();
  ok = std::fwrite(piece.data(), 1, piece.size(), mStream) == piece.size() && ok;
  mLearnRoom();
  return ok;
}

// Under the lock: what waits, to the stream, whose buffer takes it without a write.
bool gather::mGiveWaiting() {
  std::size_t fill = mFill.load(std::memory_order_relaxed);
  if (fill == 0) return true;
  bool ok = std::fwrite(mWaiting.get(), 1, fill, mStream) == fill;
  mFill.store(0, std::memory_order_relaxed);
  mRoom -= fill;
  return ok;
}

void gather::handOver() {
  if (mFill.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard<std::mutex> hold(mLock);
  mGiveWaiting();
}

void gather::stop() {
  mLock.lock();  // never given back: see gather.h
  std::size_t fill = mFill.load(std::memory_order_acquire);
  if (fill > 0) std::fwrite(mWaiting.get(), 1, fill, mStream);
}

}  // namespace tami
