#pragma once
// The raw bits of a rat and back. Some standard libraries that TAMI is built
// with (the WebAssembly one among them) lack std::bit_cast; the compiler's
// builtin does the same for trivially copyable types of equal size.
#include <type_traits>
#if __has_include(<bit>)
#include <bit>
#endif

namespace tami {

template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From));
  static_assert(std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>);
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<To>(from);
#else
  return __builtin_bit_cast(To, from);
#endif
}

}  // namespace tami
