// bitCast: std::bit_cast, also where the standard library lacks it (the
// libc++ of the WebAssembly build). Both GCC and Clang build std::bit_cast on
// the same builtin, so the bits are the same either way.
#pragma once

#include <bit>

namespace vesmarel {

#if defined(__cpp_lib_bit_cast)
using std::bit_cast;
#else
template <class To, class From>
requires(sizeof(To) == sizeof(From)) constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif

}  // namespace vesmarel
