/*
 * Holds one block of pages for machine code and switches it from writable to executable, through
 * VirtualAlloc and VirtualProtect on Windows and mmap and mprotect elsewhere. Callers map, fill
 * the block through data(), then seal; a failure in either step leaves the object empty.
 */
#include "native/xmem.h"

#ifdef _WIN32
#include "core/winapi.h"
#else
#include <sys/mman.h>
#endif

namespace tami {

#ifdef _WIN32
bool ExecMemory::map(std::size_t size) {
  release();
  void* p = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (p == nullptr) return false;
  mData = static_cast<std::uint8_t*>(p);
  mSize = size;
  return true;
}

bool ExecMemory::seal() {
  DWORD old = 0;
  if (mData == nullptr || !VirtualProtect(mData, mSize, PAGE_EXECUTE_READ, &old)) {
    release();
    return false;
  }
  // Windows asks for this after code is written, so that the processor doesn't run stale
  // instructions.
  FlushInstructionCache(GetCurrentProcess(), mData, mSize);
  mSealed = true;
  return true;
}

void ExecMemory::release() {
  // MEM_RELEASE requires a size of 0 and frees the whole reservation.
  if (mData != nullptr) VirtualFree(mData, 0, MEM_RELEASE);
  mData = nullptr;
  mSize = 0;
  mSealed = false;
}
#else
bool ExecMemory::map(std::size_t size) {
  release();
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  mData = static_cast<std::uint8_t*>(p);
  mSize = size;
  return true;
}

bool ExecMemory::seal() {
  if (mData == nullptr || mprotect(mData, mSize, PROT_READ | PROT_EXEC) != 0) {
    release();
    return false;
  }
  mSealed = true;
  return true;
}

void ExecMemory::release() {
  // munmap needs the length, so mSize is cleared only afterwards.
  if (mData != nullptr) munmap(mData, mSize);
  mData = nullptr;
  mSize = 0;
  mSealed = false;
}
#endif

}  // namespace tami
