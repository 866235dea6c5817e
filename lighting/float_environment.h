// The floating-point mode the lighting runs in.
#pragma once

#if !defined(__SSE2__)
#include <cfenv>
#endif

namespace vesmarel {

// Puts the thread's floating-point arithmetic into the IEEE default mode for
// the object's lifetime: round to nearest even, subnormals kept (neither
// flush-to-zero nor denormals-are-zero), every exception masked. On x86 that
// is the SSE control register, which the lighting's arithmetic uses; on other
// processors the C library's default environment, which on 64-bit ARM is the
// same mode. Code loaded
// into a process (drivers, shell extensions of the file choosers) can leave
// another mode behind, and the colours must not depend on it. The caller's
// mode, flags included, comes back on destruction. Both are out of line, so
// that the compiler moves no arithmetic across the switch.
class StandardFloatingPointMode {
public:
    StandardFloatingPointMode();
    ~StandardFloatingPointMode();
    StandardFloatingPointMode(const StandardFloatingPointMode&) = delete;
    StandardFloatingPointMode& operator=(const StandardFloatingPointMode&) = delete;

private:
#if defined(__SSE2__)
    unsigned int saved_;  // MXCSR
#else
    std::fenv_t saved_;
#endif
};

}  // namespace vesmarel
