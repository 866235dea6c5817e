// The signals that ask a program to end politely: SIGINT (Ctrl-C), SIGTERM
// and SIGHUP (the terminal closed). A save removes its temporary file before
// they end the program and holds them back while an in-place write has the
// only whole copy of the old file; the threads of a run block them, so that
// they reach the main thread alone, the one that saves.
#pragma once

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>

namespace vesmarel {

inline constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds those signals back on the calling thread while it lives; a thread
// started meanwhile starts with them blocked.
class InterruptsHeld {
public:
    InterruptsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int s : kInterruptSignals) sigaddset(&held, s);
        ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~InterruptsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t previous_;
};

}  // namespace vesmarel
#else
namespace vesmarel {

// Windows has no signals: console events come on threads of their own.
struct InterruptsHeld {};

}  // namespace vesmarel
#endif
