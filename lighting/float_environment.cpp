#include "lighting/float_environment.h"

#if !defined(__SSE2__)
#error "the lighting computes with SSE2 and sets its control register"
#endif
#include <xmmintrin.h>

namespace vesmarel {
namespace {

// MXCSR at processor reset: all six exceptions masked, round to nearest,
// no flush-to-zero, no denormals-are-zero, no flags.
constexpr unsigned int kDefaultMxcsr = 0x1F80;

}  // namespace

StandardFloatingPointMode::StandardFloatingPointMode() : saved_(_mm_getcsr()) { _mm_setcsr(kDefaultMxcsr); }

StandardFloatingPointMode::~StandardFloatingPointMode() { _mm_setcsr(saved_); }

}  // namespace vesmarel
