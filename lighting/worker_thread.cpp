/*
 * Runs work on a new thread created while an InterruptsHeld is alive, and keeps what the work
 * throws for join to rethrow.
 */
#include "lighting/worker_thread.h"

#include <utility>

#include "project/files/interruptions.h"

namespace vesmarel {

WorkerThread::WorkerThread(std::function<void()> work) {
    [[maybe_unused]] const InterruptsHeld held;
    thread_ = std::thread([this, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            thrown_ = std::current_exception();
        }
    });
}

WorkerThread::~WorkerThread() {
    if (thread_.joinable()) thread_.join();
}

void WorkerThread::join() {
    if (thread_.joinable()) thread_.join();
    // std::exchange clears the stored exception, so a second join throws nothing.
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
}

}  // namespace vesmarel
