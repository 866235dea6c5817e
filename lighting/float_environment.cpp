#include "lighting/float_environment.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace vesmarel {

#if defined(__SSE2__)

namespace {

// MXCSR at processor reset: all six exceptions masked, round to nearest,
// no flush-to-zero, no denormals-are-zero, no flags.
constexpr unsigned int kDefaultMxcsr = 0x1F80;

}  // namespace

StandardFloatingPointMode::StandardFloatingPointMode() : saved_(_mm_getcsr()) { _mm_setcsr(kDefaultMxcsr); }

StandardFloatingPointMode::~StandardFloatingPointMode() { _mm_setcsr(saved_); }

#else

// The default environment: round to nearest, no traps, no flags, and (on
// 64-bit ARM, whose default control register is zero) no flush-to-zero.
StandardFloatingPointMode::StandardFloatingPointMode() : saved_() {
    std::fegetenv(&saved_);
    std::fesetenv(FE_DFL_ENV);
}

StandardFloatingPointMode::~StandardFloatingPointMode() { std::fesetenv(&saved_); }

#endif

}  // namespace vesmarel
