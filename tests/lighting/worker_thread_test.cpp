// The threads of a run: what their work throws reaches the thread that joins
// them, and the signals that end a run politely never reach them.
#include "lighting/worker_thread.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>

#include "project/files/interruptions.h"
#endif

namespace vesmarel {
namespace {

TEST(WorkerThread, HandsWhatItsWorkThrewToTheJoiningThread) {
    WorkerThread worker([] { throw std::bad_alloc(); });
    EXPECT_THROW(worker.join(), std::bad_alloc);
    EXPECT_NO_THROW(worker.join()) << "thrown once";
}

TEST(WorkerThread, EndsQuietlyWhenNobodyAsksWhatItThrew) {
    const WorkerThread worker([] { throw std::runtime_error("dropped"); });
}

#ifndef _WIN32
TEST(WorkerThread, StartsWithTheInterruptSignalsBlockedAndLeavesItsStarterAlone) {
    sigset_t before;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
    sigset_t seen;
    WorkerThread worker([&seen] { ::pthread_sigmask(SIG_SETMASK, nullptr, &seen); });
    worker.join();
    for (const int signal : kInterruptSignals) EXPECT_EQ(sigismember(&seen, signal), 1) << "signal " << signal;
    sigset_t after;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
    for (const int signal : kInterruptSignals) EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal));
}
#endif

}  // namespace
}  // namespace vesmarel
