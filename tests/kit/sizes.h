#pragma once
// Byte sizes for readable test figures.
#include <cstdint>

namespace skv_test {

inline constexpr uint64_t KiB = 1ull << 10;
inline constexpr uint64_t MiB = 1ull << 20;
inline constexpr uint64_t GiB = 1ull << 30;

} // namespace skv_test
