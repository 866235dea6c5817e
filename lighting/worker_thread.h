// The threads that a run starts besides the one that runs it.
#pragma once

#include <exception>
#include <functional>
#include <thread>

namespace vesmarel {

// A thread that starts with SIGINT, SIGTERM and SIGHUP blocked, so that
// those signals reach the thread that started the run alone: it is the one
// that saves, and it holds them back while an in-place write has the only
// whole copy of the old file. What the work throws (memory that ran out) is
// handed to the thread that joins it, instead of ending the process.
class WorkerThread {
public:
    // Starts `work`; throws std::system_error when no thread can be started.
    explicit WorkerThread(std::function<void()> work);
    // Waits for the work; what it threw is dropped unless join() took it.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Waits for the work to end and throws again what it threw.
    void join();

private:
    std::exception_ptr thrown_;
    std::thread thread_;
};

}  // namespace vesmarel
