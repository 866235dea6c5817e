// Bytes that a field of a project record takes in the file.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "project/format/project_format.h"

namespace vesmarel {

// The size of a fixed-width field, or 0 for a field whose size varies (a
// TokenString).
template <typename T>
inline constexpr std::size_t kFieldSize = std::is_integral_v<T> ? sizeof(T) : 0;
template <>
inline constexpr std::size_t kFieldSize<RawFloat> = 4;
template <typename T, std::size_t N>
inline constexpr std::size_t kFieldSize<std::array<T, N>> = N* kFieldSize<T>;

// Stands for a fixed-width field of type T where its size alone matters.
template <typename T>
struct SizeOnly {};
template <typename T>
inline constexpr std::size_t kFieldSize<SizeOnly<T>> = kFieldSize<T>;

template <typename... Fields>
inline constexpr bool kAllFixedSize = ((kFieldSize<Fields> > 0) && ...);

}  // namespace vesmarel
