// The floating-point mode the lighting runs in.
#pragma once

namespace vesmarel {

// Puts the thread's SSE arithmetic into the IEEE default mode for the
// object's lifetime: round to nearest even, subnormals kept (neither
// flush-to-zero nor denormals-are-zero), every exception masked. Code loaded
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
    unsigned int saved_;
};

}  // namespace vesmarel
