#pragma once
// Memory for translated code: mapped readable and writable, filled, then
// sealed readable and executable, and never writable again. A system that
// refuses either step leaves the block empty, and the caller runs without it.
#include <cstddef>
#include <cstdint>

namespace tami {

class ExecMemory {
 public:
  ExecMemory() = default;
  ~ExecMemory() { release(); }
  ExecMemory(const ExecMemory&) = delete;
  ExecMemory& operator=(const ExecMemory&) = delete;

  // A fresh writable block of at least size bytes; false where the system
  // gives none. Gives back any block held before.
  bool map(std::size_t size);
  std::uint8_t* data() const { return mData; }
  // Makes the block executable and read-only; false (and the block given
  // back) where the system refuses.
  bool seal();
  bool sealed() const { return mSealed; }
  void release();

 private:
  std::uint8_t* mData = nullptr;
  std::size_t mSize = 0;
  bool mSealed = false;
};

}  // namespace tami
