#pragma once
// Writes to a C stream gathered in front of its buffer. A piece that the
// stream's buffer would take without writing anything (it fits in the room
// the buffer has left and, on a line-buffered stream, ends no line) waits
// here; any other piece first hands over what waits, then goes to the stream
// itself. So the stream writes the same bytes at the same pieces as it would
// piece by piece, and a failed write shows at the same piece, while most
// pieces cost a copy and no call. Where the C library does not tell a
// buffer's room (Windows), every piece goes straight to the stream.
//
// Everything else that writes to the stream, and a read of standard input
// (which flushes a line-buffered standard output), first calls handOver, so
// that the stream has everything before it.
//
// The handoff to the interrupt watcher, which delivers the output from its
// own thread while the run goes on: the running thread copies a piece into
// the waiting bytes and then publishes their new count with a release store,
// which costs it no lock and no fence. The watcher (stop) takes the lock that
// every handover holds, reads the count with an acquire load and hands over
// the bytes published so far: the running thread only ever writes beyond
// them, and empties them only under the lock. The watcher keeps the lock: the
// run's next handover waits until the signal ends the process, so nothing
// written after the bytes delivered can reach the stream before them, and
// what reaches it is a prefix of what the run writes.
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>

namespace tami {

class gather {
 public:
  // Gathers in front of f, which the caller keeps open while this lives.
  explicit gather(std::FILE* f);
  ~gather();  // hands over what waits
  gather(const gather&) = delete;
  gather& operator=(const gather&) = delete;

  // Writes a piece; false when the stream failed to take it or what waited.
  bool write(std::string_view piece);
  // Gives the stream what waits, which its buffer takes without a write.
  void handOver();
  // The interrupt watcher's, from its thread: hands over what the running
  // thread has published and holds every later handover back for good.
  void stop();
  std::FILE* stream() const { return mStream; }

 private:
  bool mWaits(std::string_view piece) const;
  bool mGiveWaiting();
  void mLearnRoom();

  std::FILE* mStream;
  std::unique_ptr<char[]> mWaiting;  // as many bytes as the stream's buffer holds
  std::size_t mCapacity = 0;
  std::atomic<std::size_t> mFill{0};  // written by the running thread only
  std::size_t mRoom = 0;              // what the buffer takes without a write, less mFill
  bool mLines = false;                // the stream is line-buffered
  std::mutex mLock;                   // held by every handover, and by the watcher for good
};

}  // namespace tami
